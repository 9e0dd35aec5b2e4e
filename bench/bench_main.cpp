// The benchmark driver: runs the real main window, WebKit adapter and core
// in this process against the local test server, next to two floors (curl
// and a bare WebKitGTK probe), and measures the real program's start-up.
// scripts/bench starts it with a display, a session bus and its arguments.
// Each step of figures lives in a file of its own (bench_steps.h).

#include <gtkmm.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/error_message.h"
#include "bench_steps.h"
#include "bench_support.h"
#include "results_table.h"

namespace tarvelin::bench {
namespace {

// The run's date in local time as year-month-day, for the report's heading.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&now));
  return buf;
}

// Returns the text after the colon and its following space on the first "model name" line of
// /proc/cpuinfo; without such a line, or without the file, the fallback text goes into the
// heading.
std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

// The method section, appended as it stands after the table and any notes, so the report tells how
// each row was taken; its opening newline sets it apart from what comes before.
const char* const kMethod = R"md(
## How the figures are taken

- Everything but the start-up runs in one driver process (`build/bench/tarvelin_bench`)
  holding the real main window class, WebKit adapter and core; a pass is
  run by calling the series timer's handler, as a tick would. The pages
  come from `tests/gui/test_server.py` on 127.0.0.1 (TCP_NODELAY set).
- End line after the last byte: the server notes the monotonic time at
  which the last byte of the page's last part went out; the driver notes
  the same clock when the end line enters the log pane.
- 20 small pages: `/small/0` … `/small/19`, each with its own stylesheet
  and image; every run checks from the server's request counts that each
  part was fetched at every load. In each run, curl fetches the 60 parts
  one after another on one connection; the probe (`bench/webkit_probe.cpp`)
  loads the pages in one new view of a bare WebKitGTK, clearing the memory
  and disk caches before each load (the clearing is not timed), then loads
  them again in the same view; then our pass runs, as a pass of a running
  series: Start ran the series' first pass beforehand, and each timed pass
  is preceded by the series timer's wake-up and the 10 s of main loop it
  leads the tick by, in which the view made then starts its web process.
  The probe's network process runs before the timing (one load
  beforehand), so each timed probe round starts one web process. The
  first address "as the log measures it" runs from its loading line to
  its end line; "from the pass's start" includes the Replace of the view
  and its warm-up on the program's own page (served by the program on
  127.0.0.1, so the test server's counts show none of it). 15 runs: the
  first address's figure spreads widely from run to run. After its two
  rounds the probe idles for a second and loads the warm-up page once
  more in the same view: what a pause alone costs the next load.
- Headless: the program is started with `--headless` (and `--allow-root`
  as root) over the same 20 small pages, its first pass (a new browser
  whose web process starts with the pass) from the process's start to
  the last end line, against the window's first pass after Start; memory
  from /proc 2 s after its first pass, while it waits for its next (as
  below); "before" is the program as it was when it made the next pass's
  view as a pass ended. The scrape: `/metrics` of 1,000 addresses with
  one load each, fetched over HTTP on 127.0.0.1.
- Journal: a series' journal in a new folder under the temporary folder;
  each append writes the whole line and syncs the file before it returns,
  as in every pass (where the journal is on: the window's series writes
  its log lines and records to it, in these figures too).
- History: the real journal writes a series a day for 30 days, 20
  addresses every 5 minutes (made-up load times as below, every phase
  set, a title with umlauts), into a new folder in /dev/shm: it syncs
  every line, which on a disk would take many minutes, and the reading
  comes from memory either way, as from the page cache after writing.
  Then the history reader reads the folder back as the window will at
  its start; memory is VmRSS from /proc/self/status after the first
  reading, with its records held, less before it, and VmHWM (reset just
  before) for the highest. The resident size can come out low where the
  reading reuses memory the writing freed, so the heap row counts what
  malloc has handed out (mallinfo2) before and after.
- Report: a week of 20 addresses every 5 minutes made up in memory
  (40,320 records; load times spread log-normally around 0.3 s, one load
  in a hundred aborted, and twice a day three passes in which every name
  lookup failed); the time runs from the records to the PDF renamed into
  place: the report's model, its text, the pages laid out twice (to
  count them, then to draw) and written through Cairo and Pango.
- Statistics and chart: records made up in the core (ten addresses every
  five minutes, load times spread log-normally around 0.3 s, some aborts
  and failures, and now and then three passes in which all failed); the
  update is one record into the per-address statistics and its row read
  back as the table's texts; the redraw lays out the chart of all records
  for 800 × 400 pixels and paints it into an image with the Verlauf
  page's painter. A zoom step is one wheel step (a quarter) around a
  point of the plot with its redraw, 20 in from everything to about a day
  and 20 back out; a drag step moves a 7-day view by about 10 px.
- CPU: user and system time of the driver process (all threads) from 1 s
  after Start to Cancel, while the one address waits for `/hang`, which
  accepts the request and never answers.
- Memory: of the driver and of its child processes WebKitWebProcess and
  WebKitNetworkProcess added up, 1 s after a pass, while the series waits
  for its next: proportional set size (PSS, `Pss` of
  /proc/PID/smaps_rollup: a page shared by several processes counts in
  each by its share, so the libraries the processes share count once)
  and, beside it, the resident set size (VmRSS, where a shared page counts
  in full in every process). PSS also splits pages with processes outside
  the program that map the same libraries (the benchmark driver itself
  beside a headless program it started), so it can come out lower than
  on a machine running the program alone, and it moves with whatever
  else runs (from one sample to the next by up to a fifth here, with
  another build on the machine) while the resident sizes stay within a
  few MB; the resident total is the bound from above. First a series
  without a window in the driver (the core's headless run over an
  offscreen view, as the program builds it), then the window's series; before each pass after the first, the series
  timer's wake-up and 1.5 s for the view it makes, then the tick. "Before"
  is the window after pass 1 with the next pass's view made as the pass
  ended, which was the program's way until then. The list: frames, a
  chain of three redirects, a page taking 0.2 s, a small page, a server
  that never answers and a refused connection (both the window's only,
  with abort time 0, set for each address before the pass reads it: a
  run without a window has one abort time for all its addresses, which
  both would wait out), a page with dialogs and pop-ups, a plain page.
  One run, for time.
- Pictures: twenty 404 pages (`/fehlt/0` …), each of which gets a
  picture, in passes of the window's series with pictures on and off in
  turn; per address, the pass time / 20. "A picture alone" times
  `TakeSnapshot` of the view, from the call to its answer (the engine's
  snapshot of the visible area, scaled to at most 800 px, written as PNG
  and renamed into place).
- Log growth: the pane is filled to the size, then 100 lines are appended
  with 20 ms of main loop after each; "the call" is the median time of
  `AppendLog` itself, "CPU with layout and drawing" the process's CPU time
  over the appends less the CPU of an equal idle time, per append.
- Settings save at close: `SettingsStore::Save` over an existing
  settings file holding the same list (100, 1,000 or 10,000 addresses
  and an empty last line), as the window's close calls it; then the real
  window with that list, from `close()` until it is gone.
- Start-up: the real program is started with a fresh settings folder; the
  time runs from just before the process is created to the X server's map
  notification for the main window. The window is then closed as a user
  would, and its browser processes must end within 5 s.
)md";

// The arguments without the program's own name in argv[0].
std::vector<std::string> Args(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace

// Parses the options, checks for a display, runs each step in turn against one local test server,
// then writes the report to standard output and, with --out, to a file. The exit status is 2 for
// bad usage or an unknown step, and 1 for no display, a failed step, messages from the program or
// an output file that can't be written; otherwise it is 0.
int Main(int argc, char** argv) {
  Options o;
  const auto args = Args(argc, argv);
  for (size_t i = 0; i < args.size(); ++i) {
    // Returns the next argument and moves i past it, so a value is never read again as an option.
    // An option at the end gets an empty string, which fails the check below for the three
    // required paths. Unknown arguments are skipped silently.
    auto value = [&] { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (args[i] == "--server") o.server_script = value();
    else if (args[i] == "--probe") o.probe = value();
    else if (args[i] == "--program") o.program = value();
    else if (args[i] == "--out") o.out = value();
    else if (args[i] == "--quick") o.quick = true;
    else if (args[i] == "--only") o.only = value();
  }
  // A table of one step must not pass for the whole table.
  if (o.server_script.empty() || o.probe.empty() || o.program.empty() || (!o.only.empty() && !o.out.empty())) {
    std::fprintf(stderr, "usage: tarvelin_bench --server test_server.py --probe webkit_probe --program tarvelin-protokoll"
                         " [--out results.md] [--quick] [--only STEP]\n"
                         "steps: latency twenty cpu memory log startup settings statistics journal history headless report\n");
    // Status 2 keeps a usage error apart from a failed measurement, which gives 1.
    return 2;
  }
  // GTK gets no command-line arguments here; without a display the driver stops before any step or
  // server starts.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tarvelin_bench: no display; run it through scripts/bench\n");
    return 1;
  }
  // Sets up gtkmm's wrappers on the GTK just started; never run.
  static auto app = Gtk::Application::create("org.example.TarvelinProtokoll.Bench", Gio::APPLICATION_NON_UNIQUE);
  // The sink keeps each text the program reports and also echoes it to standard error. After the
  // steps, the kept texts are counted into the table and make the run a failure.
  std::vector<std::string> errors;
  SetErrorMessageSinkForTesting([&](const std::string& text) {
    errors.push_back(text);
    std::fprintf(stderr, "bench: the program reported: %s\n", text.c_str());
  });

  // The start of the whole run on the monotonic clock; the heading gives the span in minutes.
  const double begin = NowMs();
  // Other work on the machine shows in the spread; the figure says how much.
  std::string load_at_start;
  // Only the first field of /proc/loadavg, the one-minute load average, is kept, as text, for the
  // heading.
  std::getline(std::ifstream("/proc/loadavg"), load_at_start);
  load_at_start = load_at_start.substr(0, load_at_start.find(' '));
  std::vector<Row> rows;
  // Set by any reason for a non-zero exit: a step that threw, or error messages from the program.
  bool failed = false;
  {
    // The server lives only in this block, so it is gone before the report is put together.
    LocalServer server(o.server_script);
    using Step = std::function<void()>;
    // The steps run in this order and add their rows in it; the name is what --only matches.
    const std::vector<std::pair<std::string, Step>> steps{
        {"latency", [&] { MeasureEndLineLatency(o, server, rows); }},
        {"twenty", [&] { MeasureTwentyPages(o, server, rows); }},
        {"cpu", [&] { MeasureCpuWhileWaiting(o, server, rows); }},
        {"memory", [&] { MeasureMemory(o, server, rows); }},
        {"log", [&] { MeasureLogGrowth(o, rows); }},
        {"startup", [&] { MeasureStartUp(o, rows); }},
        {"settings", [&] { MeasureSettingsSaveAtClose(o, rows); }},
        {"statistics", [&] { MeasureStatisticsAndChartRows(o, rows); }},
        {"journal", [&] { MeasureJournalAppend(o, rows); }},
        {"history", [&] { MeasureHistoryReadRows(o, rows); }},
        {"headless", [&] { MeasureHeadlessRows(o, server, rows); }},
        {"report", [&] { MeasureReportRows(o, rows); }},
        {"pictures", [&] { MeasureSnapshotRows(o, server, rows); }},
    };
    // An unknown --only name stops the run with status 2 before any step has run.
    if (!o.only.empty() &&
        std::none_of(steps.begin(), steps.end(), [&](const auto& step) { return step.first == o.only; })) {
      std::fprintf(stderr, "tarvelin_bench: no step named %s\n", o.only.c_str());
      return 2;
    }
    // Each step runs unless --only names another. A step that throws adds a failure row in place
    // of its figures, and the next step still runs.
    for (const auto& [name, step] : steps) {
      if (!o.only.empty() && name != o.only) continue;
      try {
        step();
      } catch (const std::exception& e) {
        failed = true;
        // The failure text fills the first of the row's six cells; the rest stay empty.
        rows.push_back({std::string("**Measurement failed**: ") + e.what(), "", "", "", "", ""});
        Progress(std::string("FAILED: ") + e.what());
      } catch (const Glib::Error& e) {
        failed = true;
        rows.push_back({"**Measurement failed**: " + e.what().raw(), "", "", "", "", ""});
        Progress("FAILED: " + e.what().raw());
      }
    }
  }
  // A message from the program marks the run failed even when every step took its figures; the row
  // gives the count and the first text.
  if (!errors.empty()) {
    failed = true;
    rows.push_back({"**Error messages shown by the program**: " + std::to_string(errors.size()) + ", first: " +
                        errors.front(),
                    "", "", "", "", ""});
  }

  // The kernel release for the heading; uts starts zeroed, so an unfilled field is an empty
  // string.
  utsname uts{};
  uname(&uts);
  std::ostringstream report;
  // The heading gives the date, cores online, CPU model, the WebKitGTK and GTK versions found at
  // run time, the kernel, the run's length and the load at its start, followed by the rows as a
  // table. The length is in minutes with one decimal: 754,000 ms / 60,000 gives "12.6".
  report << "# Benchmark results\n\n"
         << "Made by `scripts/bench`" << (o.quick ? " --quick (fewer and shorter runs)" : "") << " on " << Today()
         << ": " << sysconf(_SC_NPROCESSORS_ONLN) << " cores (" << CpuModel() << "), WebKitGTK "
         << webkit_get_major_version() << "." << webkit_get_minor_version() << "." << webkit_get_micro_version()
         << ", GTK " << gtk_get_major_version() << "." << gtk_get_minor_version() << "." << gtk_get_micro_version()
         << ", Linux " << uts.release << ", under Xvfb without a GPU. The whole run took "
         << Fixed((NowMs() - begin) / 60'000, 1) << " minutes; the load average when it began was " << load_at_start
         << ".\n\n"
         << "Each figure is the median of its runs, with the lowest and the highest run as the spread.\n\n"
         << Table(rows);
  // The notes the steps left, if any, one per line after a blank line.
  if (!Notes().empty()) {
    report << "\n";
    for (const std::string& n : Notes()) report << n << "\n";
  }
  report << kMethod;
  // The report goes to standard output in every case, so it is seen even when the file can't be
  // written.
  std::cout << report.str() << std::flush;
  if (!o.out.empty()) {
    // A failure to open or to write leaves the stream failed, which the check below catches; the
    // file is written even when steps failed.
    std::ofstream out(o.out);
    out << report.str();
    if (!out) {
      std::fprintf(stderr, "tarvelin_bench: cannot write %s\n", o.out.c_str());
      return 1;
    }
  }
  // Status 1 when a step failed or the program reported errors, though the report was still
  // written.
  return failed ? 1 : 0;
}

}  // namespace tarvelin::bench

// The entry point; all the work is done in Main.
int main(int argc, char** argv) { return tarvelin::bench::Main(argc, argv); }
