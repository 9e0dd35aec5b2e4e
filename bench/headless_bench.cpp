/*
 * Compares the real program run with --headless against the in-process main window on 20 small
 * pages of the test server, and times a /metrics scrape over 1,000 addresses. Each run of
 * MeasureHeadless takes both in turn. RunHeadlessProgram starts the program with its own address
 * list, record file and state folder, waits for its 20 JSON records and reads its memory, while
 * RunWindowPass drives a fresh MainWindow through one pass; each pass is reduced to PassFigures,
 * and the runs are summarised. MeasureHeadlessSeriesMemory drives a headless series inside this
 * process, with a timer only the caller advances, and samples memory after chosen passes.
 */
#include "headless_bench.h"

#include <glibmm.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/main_window.h"
#include "browser/webkit_browser.h"
#include "common/system_clock.h"
#include "gtk_support/glib_event_pump.h"
#include "gtk_support/gobject_ptr.h"
#include "headless/headless_run.h"
#include "record/journal.h"
#include "metrics/load_metrics.h"
#include "metrics/metrics_endpoint.h"
#include "bench_steps.h"

namespace tarvelin::bench {
namespace {

// Both pass readers demand exactly this many records, and a pass's span is divided by it.
constexpr int kPages = 20;

// A folder of the run's own under TMPDIR, removed with its contents.
class ScratchFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in the buffer in place, so it works on name's data and
  // path_ is set only afterwards.
  ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "tarvelin-headless-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = name;
  }
  // Errors while removing are ignored, so the destructor never throws.
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Not copyable, so the folder is removed exactly once.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A missing file gives no lines, which the poll for records takes as none written yet.
std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a field of a record's JSON line: a number as written, a
// string without its quotes.
std::string Field(const std::string& json, const std::string& key) {
  // Looks for the first occurrence of "key":. For {"outcome":"loaded","duration_ms":512.3},
  // "outcome" gives loaded and "duration_ms" gives 512.3. A string value ends at the next quote, a
  // number at the next comma or closing brace; a missing key throws.
  const std::string marker = "\"" + key + "\":";
  const std::size_t at = json.find(marker);
  if (at == std::string::npos) throw std::runtime_error("record without " + key);
  std::size_t begin = at + marker.size();
  if (json[begin] == '"') return json.substr(begin + 1, json.find('"', begin + 1) - begin - 1);
  return json.substr(begin, json.find_first_of(",}", begin) - begin);
}

// "2026-12-12T14:05:00.123+01:00" as ms of Unix time.
double IsoMs(const std::string& text) {
  std::tm tm{};
  int ms = 0, offset_h = 0, offset_m = 0;
  char sign = '+';
  // All ten fields, milliseconds and offset included, must be read, or it throws.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms, &sign, &offset_h, &offset_m) != 10)
    throw std::runtime_error("not a time: " + text);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // The offset is taken off the time read as UTC, so 14:05:00.123+01:00 becomes 13:05:00.123 UTC;
  // a minus sign negates both hours and minutes.
  const double offset_s = (offset_h * 3600.0 + offset_m * 60.0) * (sign == '-' ? -1 : 1);
  // timegm reads the fields as UTC, whatever this process's time zone.
  return (static_cast<double>(::timegm(&tm)) - offset_s) * 1000 + ms;
}

// What one pass over the 20 pages measured.
struct PassFigures {
  double per_address_ms = 0;  // series start to the last end, / 20
  double rest_ms = 0;         // addresses 2–20, each, loading to end line
  double last_end_ms = 0;     // Unix time
};

PassFigures FromJsonRecords(const std::vector<std::string>& lines) {
  if (lines.size() != kPages) throw std::runtime_error("the headless pass wrote " + std::to_string(lines.size()) +
                                                       " records, not " + std::to_string(kPages));
  PassFigures f;
  double rest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Field(lines[i], "outcome") != "loaded") throw std::runtime_error("a page of the headless pass did not load");
    if (i > 0) rest += std::stod(Field(lines[i], "duration_ms"));
  }
  f.last_end_ms = IsoMs(Field(lines.back(), "end"));
  f.per_address_ms = (f.last_end_ms - IsoMs(Field(lines.front(), "series"))) / kPages;
  f.rest_ms = rest / (kPages - 1);
  return f;
}

// The same figures from the window's records, whose durations are in µs and whose times are
// wall-clock µs, all turned into ms.
PassFigures FromRecords(const std::vector<MeasurementRecord>& records) {
  if (records.size() != kPages) throw std::runtime_error("the window's pass made " +
                                                         std::to_string(records.size()) + " records");
  PassFigures f;
  double rest = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].outcome != Outcome::Loaded) throw std::runtime_error("a page of the window's pass did not load");
    if (i > 0) rest += static_cast<double>(records[i].duration_us) / 1000;
  }
  f.last_end_ms = static_cast<double>(records.back().end.WallMicroseconds()) / 1000;
  f.per_address_ms = (f.last_end_ms - static_cast<double>(records.front().series.WallMicroseconds()) / 1000) / kPages;
  f.rest_ms = rest / (kPages - 1);
  return f;
}

// The program's first pass, its span from just before it was started to its last end line, and the
// memory of its process tree.
struct HeadlessProgramRun {
  PassFigures pass;
  double start_to_end_ms = 0;
  TreeMemory memory;
};

// The program with --headless over the pages until its first pass has
// ended; then its memory while it waits for the next, then SIGTERM.
HeadlessProgramRun RunHeadlessProgram(const std::string& program, const std::vector<std::string>& pages) {
  ScratchFolder folder;
  {
    std::ofstream list(folder.File("adressen.txt"));
    for (const auto& p : pages) list << p << "\n";
  }
  // The program writes one JSON line per address here, which the poll below counts.
  const std::string records = folder.File("records.jsonl");
  std::vector<std::string> argv{program, "--headless", "--addresses", folder.File("adressen.txt"), "--record", records,
                                "--interval", "100000"};
  // Running as root needs --allow-root.
  if (::geteuid() == 0) argv.push_back("--allow-root");
  // The environment is copied except XDG_STATE_HOME, which points into the scratch folder, so the
  // program's state lands there and is removed with it.
  std::vector<std::string> env = Glib::listenv();
  std::vector<std::string> envp;
  for (const auto& name : env)
    if (name != "XDG_STATE_HOME") envp.push_back(name + "=" + Glib::getenv(name));
  envp.push_back("XDG_STATE_HOME=" + folder.File("state"));

  // Wall-clock time, not NowMs, because the records' end times are Unix time and the two are
  // subtracted.
  const double spawned_ms = static_cast<double>(g_get_real_time()) / 1000;
  GPid pid = 0;
  // SPAWN_DO_NOT_REAP_CHILD keeps the pid valid for reading /proc until the waitpid below; the
  // program's output is discarded.
  Glib::spawn_async(std::string(), argv, envp,
                    Glib::SPAWN_DO_NOT_REAP_CHILD | Glib::SPAWN_STDOUT_TO_DEV_NULL | Glib::SPAWN_STDERR_TO_DEV_NULL,
                    Glib::SlotSpawnChildSetup(), &pid);
  // Declared after the folder, so on every way out, throws included, the program gets SIGTERM and
  // is waited for before the folder is removed.
  struct Reap {
    GPid pid;
    ~Reap() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};

  // Re-reads the record file at each main-loop iteration for up to 120 s; more than 20 lines then
  // fail in FromJsonRecords.
  if (!RunUntil([&] { return FileLines(records).size() >= kPages; }, 120'000))
    throw std::runtime_error("the headless pass did not end within 2 minutes");
  // Whatever the program keeps or makes as a pass ends belongs to what a
  // waiting program holds; a process on its way out has gone by then.
  RunFor(2000);
  HeadlessProgramRun run;
  run.pass = FromJsonRecords(FileLines(records));
  // A start at 1,000 ms and a last end at 4,500 ms Unix time give 3,500 ms.
  run.start_to_end_ms = run.pass.last_end_ms - spawned_ms;
  run.memory = MeasureTreeMemory(pid);
  return run;
}

// The real window's first pass over the pages, started as the Start button
// does; a new window each time, so its browser starts as the headless one's.
PassFigures RunWindowPass(const std::vector<std::string>& pages) {
  // A fresh window for each run, shown and given 100 ms of main loop before its list is set.
  auto window = std::make_unique<MainWindow>();
  window->show();
  RunFor(100);
  std::string text;
  for (const auto& p : pages) text += p + "\n";
  window->AddressList().get_buffer()->set_text(text);
  window->IntervalField().Entry().set_text("100000");
  // The records are read as soon as Start returns; FromRecords throws unless that call left 20
  // loaded records.
  window->OnStartClicked();
  const PassFigures f = FromRecords({window->Records().begin(), window->Records().end()});
  window->OnCancelClicked();
  // The window is destroyed and followed by 300 ms of main loop, so its teardown runs before the
  // next run.
  window.reset();
  RunFor(300);
  return f;
}

void MeasureScrape(bool quick, HeadlessFigures& figures) {
  constexpr int kAddresses = 1000;
  // Bytes handed out by malloc, not the resident size: this process has
  // freed plenty before, which new allocations reuse without growing it.
  const std::size_t before_bytes = ::mallinfo2().uordblks;
  LoadMetrics metrics("bench");
  // The addresses are made after before_bytes is read, so they count in the memory figure too.
  std::vector<std::string> addresses;
  for (int i = 0; i < kAddresses; ++i) addresses.push_back("https://www.example.org/seite/" + std::to_string(i));
  metrics.UseAddressList(addresses);
  metrics.PassStarted();
  metrics.SetSeriesRunning(true);
  for (int i = 0; i < kAddresses; ++i) {
    MeasurementRecord r;
    r.address = addresses[static_cast<std::size_t>(i)];
    r.index = i;
    r.outcome = Outcome::Loaded;
    // Durations grow by 997 µs per index, from 100 ms at index 0 to about 1,096 ms at 999; every
    // tenth record, 100 in all, carries an HTTP 500 failure.
    r.duration_us = 100'000 + 997 * i;
    r.first_document_us = 80'000 + 991 * i;
    r.page_load_us = 90'000 + 983 * i;
    if (i % 10 == 0) r.failure = Failure{FailureKind::Http, "500"};
    metrics.Record(r);
  }
  // The growth in bytes handed out by malloc, in MiB, for the metrics and the address list
  // together.
  figures.metrics_memory_mb = static_cast<double>(::mallinfo2().uordblks - before_bytes) / (1024.0 * 1024.0);

  // Port 0 lets the system choose; Port() gives the one chosen.
  MetricsEndpoint endpoint("127.0.0.1", 0, metrics);
  std::vector<double> times;
  std::string body;
  // 20 timed scrapes, 5 with --quick; only the last body is kept, for the size and the series
  // count.
  for (int i = 0; i < (quick ? 5 : 20); ++i) {
    const double start = NowMs();
    body = HttpGet(endpoint.Port(), "/metrics");
    times.push_back(NowMs() - start);
  }
  figures.scrape_ms = Summarise(times);
  figures.scrape_kb = static_cast<double>(body.size()) / 1024;
  std::istringstream lines(body);
  // Lines starting with '#' and empty lines are skipped; every other line counts as one series.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') ++figures.scrape_series;
}

// The series timer of a series the benchmark drives itself.
class DrivenTimer : public SeriesTimer {
 public:
  // The empty methods leave every pass and wake-up to explicit calls from the benchmark.
  void Start(int) override {}
  void Stop() override {}
  void WakeIn(std::int64_t) override {}
};

}  // namespace

// Runs a headless series in this process for the given number of passes. It returns the memory of
// this process and its WebKit children after each pass listed in samples, keyed by pass number;
// unlisted passes are absent. It throws when a pass didn't start or the browser's callback fired.
std::map<int, TreeMemory> MeasureHeadlessSeriesMemory(const std::vector<std::string>& addresses, int passes,
                                                      const std::vector<int>& samples) {
  ScratchFolder folder;
  // As the program without a window holds its views: off the screen.
  OwnedWidget page_window(GTK_WIDGET(g_object_ref(gtk_offscreen_window_new())));
  GtkWidget* page_area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(page_area, 300, 289);
  gtk_container_add(GTK_CONTAINER(page_window.get()), page_area);
  gtk_widget_show_all(page_window.get());
  SystemClock clock;
  GlibEventPump pump(clock);
  bool handler_failed = false;
  WebKitBrowser browser(GTK_BOX(page_area), [&handler_failed] { handler_failed = true; });
  // Any message from the journal or the run throws and ends the measurement.
  auto report = [](const std::string& message) { throw std::runtime_error("the headless series reported: " + message); };
  Journal journal(folder.File("journal"), report);
  DrivenTimer timer;
  HeadlessRunSettings settings;
  settings.interval_minutes = 100000;
  settings.abort_minutes = 1;
  HeadlessRun run(browser, clock, pump, timer, journal, RegionalFormats::FromLocale(), settings, addresses, nullptr,
                  report);
  std::map<int, TreeMemory> at;
  // Start runs pass 1; each later pass gets the wake-up, 1.5 s for the view made then, and the
  // tick, as in a running series.
  run.Start();
  for (int pass = 1; pass <= passes; ++pass) {
    if (pass > 1) {
      run.OnWakeUp();
      RunFor(1500);  // the view made ahead starts up
      run.OnTimer();
    }
    // After pass n, exactly n passes must have started.
    if (run.PassesStarted() != pass || handler_failed)
      throw std::runtime_error("pass " + std::to_string(pass) + " of the headless series failed");
    if (std::find(samples.begin(), samples.end(), pass) != samples.end()) {
      RunFor(1000);  // lets a process that is on its way out go
      at[pass] = MeasureTreeMemory();
    }
  }
  // The series is stopped before the browser and the offscreen window go out of scope.
  run.Stop();
  return at;
}

HeadlessFigures MeasureHeadless(const std::string& program, LocalServer& server, bool quick) {
  std::vector<std::string> pages;
  for (int i = 0; i < kPages; ++i) pages.push_back(server.Url("/small/" + std::to_string(i)));

  std::vector<double> headless_pass, window_pass, headless_rest, window_rest, ratio, self, web, network, pss, rss,
      start_to_end;
  // 5 runs, 2 with --quick, each taking the headless program first and then the window.
  for (int run = 0; run < (quick ? 2 : 5); ++run) {
    const HeadlessProgramRun h = RunHeadlessProgram(program, pages);
    const PassFigures w = RunWindowPass(pages);
    headless_pass.push_back(h.pass.per_address_ms);
    window_pass.push_back(w.per_address_ms);
    headless_rest.push_back(h.pass.rest_ms);
    window_rest.push_back(w.rest_ms);
    // The ratio within one run, such as 310 ms / 300 ms ≈ 1.03; above 1 the headless pass was
    // slower.
    ratio.push_back(h.pass.per_address_ms / w.per_address_ms);
    self.push_back(Mb(h.memory.program.rss_kb));
    web.push_back(Mb(h.memory.web.rss_kb));
    network.push_back(Mb(h.memory.network.rss_kb));
    // A process of the program without a readable PSS ends the step with an exception.
    if (!h.memory.pss_known) throw std::runtime_error("no PSS of the headless program's processes");
    pss.push_back(Mb(h.memory.PssKb()));
    rss.push_back(Mb(h.memory.RssKb()));
    start_to_end.push_back(h.start_to_end_ms);
  }
  HeadlessFigures f;
  f.headless_pass_per_address_ms = Summarise(headless_pass);
  f.window_pass_per_address_ms = Summarise(window_pass);
  f.headless_rest_ms = Summarise(headless_rest);
  f.window_rest_ms = Summarise(window_rest);
  f.pass_ratio = Summarise(ratio);
  f.headless_self_mb = Summarise(self);
  f.headless_web_mb = Summarise(web);
  f.headless_network_mb = Summarise(network);
  f.headless_pss_mb = Summarise(pss);
  f.headless_rss_mb = Summarise(rss);
  f.headless_start_to_end_ms = Summarise(start_to_end);
  MeasureScrape(quick, f);
  return f;
}

void MeasureHeadlessRows(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  Progress("the program with --headless against the window, and a /metrics scrape");
  const HeadlessFigures f = MeasureHeadless(o.program, server, o.quick);
  rows.push_back(MakeRow("Headless first pass of 20 small pages, per address", f.headless_pass_per_address_ms, 1, "ms"));
  rows.push_back(MakeRow("  the window's first pass of the same pages, per address", f.window_pass_per_address_ms, 1,
                         "ms"));
  rows.push_back(MakeRow("  addresses 2–20 as the log measures them: headless", f.headless_rest_ms, 1, "ms"));
  rows.push_back(MakeRow("  addresses 2–20 as the log measures them: window", f.window_rest_ms, 1, "ms"));
  // Pass against pass on a shared machine: within a tenth is no slower.
  rows.push_back(MakeRow("Ratio: headless pass / window pass", f.pass_ratio, 2, "×", "≤ 1.1 (no slower)",
                         f.pass_ratio.median <= 1.1));
  // The row passes when the median PSS of all the program's processes is at most 150 MB.
  rows.push_back(MakeRow("Headless memory while waiting, all its processes: PSS", f.headless_pss_mb, 0, "MB",
                         "≤ 150 MB", f.headless_pss_mb.median <= 150));
  rows.push_back(MakeRow("  resident, all its processes", f.headless_rss_mb, 0, "MB"));
  rows.push_back(MakeRow("  resident: the program", f.headless_self_mb, 0, "MB"));
  rows.push_back(MakeRow("  resident: its web processes", f.headless_web_mb, 0, "MB"));
  rows.push_back(MakeRow("  resident: its network processes", f.headless_network_mb, 0, "MB"));
  rows.push_back(MakeRow("Headless: process start to the first pass's last end line", f.headless_start_to_end_ms, 0,
                         "ms"));
  rows.push_back(MakeRow("/metrics with 1,000 addresses: one scrape over HTTP", f.scrape_ms, 1, "ms"));
  // The scrape's size and the metrics' memory are taken once, so each Summary has one run with
  // median, lowest and highest equal.
  const Summary one_run{0, 0, 0, 1};
  Summary size = one_run;
  size.median = size.min = size.max = f.scrape_kb;
  rows.push_back(MakeRow("  its size, kB (" + std::to_string(f.scrape_series) + " series)", size, 0, "kB"));
  Summary memory = one_run;
  memory.median = memory.min = memory.max = f.metrics_memory_mb;
  rows.push_back(MakeRow("  the metrics' memory for 1,000 addresses", memory, 1, "MB"));
}

}  // namespace tarvelin::bench
