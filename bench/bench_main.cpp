// The benchmark driver: runs the real main window, WebKit adapter and core
// in this process against the local test server, next to two floors (curl
// and a bare WebKitGTK probe), and measures the real program's start-up.
// scripts/bench starts it with a display, a session bus and its arguments.

#include <gtkmm.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/error_message.h"
#include "app/main_window.h"
#include "bench_support.h"
#include "settings_save_bench.h"
#include "headless_bench.h"
#include "history_bench.h"
#include "report_bench.h"
#include "record/journal.h"
#include "record/picture_store.h"
#include "statistics_chart_bench.h"

// After every gtkmm header: Xlib's macros clash with glibmm's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvelin::bench {
namespace {

const char* const kEndText = "\tEnde der Downloadaktion";
const char* const kAbortText = "\t\t\tAbbruch der Aktion";
const char* const kLoadingText = "\tLade ";

struct Options {
  std::string server_script, probe, program, out;
  bool quick = false;
  std::string only;  // the one step to run, by its name; all when empty
};

// One line of the results table.
struct Row {
  std::string figure;
  std::string value;   // median, or the single value
  std::string spread;  // min–max over the runs
  std::string runs;
  std::string target;
  std::string verdict;  // "met", "missed" or ""
};

// Numbers with a full stop, whatever locale the program runs in.
std::string Fixed(double v, int digits) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << std::fixed << std::setprecision(digits) << v;
  return s.str();
}

std::vector<double> Numbers(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  std::istringstream s(text);
  s.imbue(std::locale::classic());
  std::vector<double> v;
  for (double d; s >> d;) v.push_back(d);
  return v;
}

Row MakeRow(const std::string& figure, const Summary& s, int digits, const std::string& unit,
            const std::string& target = "", int met = -1) {
  Row r{figure, Fixed(s.median, digits) + " " + unit, Fixed(s.min, digits) + "–" + Fixed(s.max, digits),
        std::to_string(s.runs), target, ""};
  if (met >= 0) r.verdict = met ? "met" : "**missed**";
  return r;
}

// The window under measurement, with its log watched: when each end line
// arrives, and the abort time set for the next address before the pass
// reads it (the abort field is read anew for every address).
class WindowUnderTest {
 public:
  WindowUnderTest() : window_(std::make_unique<MainWindow>()) {
    window_->show();
    window_->LogView().get_buffer()->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) { OnLogText(text.raw()); }, true);
    RunFor(100);
  }
  ~WindowUnderTest() {
    window_.reset();
    RunFor(100);
  }

  MainWindow& window() { return *window_; }

  // The address list and each address's abort time in minutes.
  void SetList(const std::vector<std::string>& addresses, std::vector<int> abort_minutes = {}) {
    std::string text;
    for (const auto& a : addresses) text += a + "\n";
    window_->AddressList().get_buffer()->set_text(text);
    abort_plan_ = std::move(abort_minutes);
    next_address_ = 0;
    ApplyAbortTime();
  }

  // Starts a series as the user would, which runs its first pass at once;
  // its timer is set too far out to fire, so Pass() runs the later passes
  // as the timer's ticks would, each with the view its wake-up made
  // (PrepareAndWait).
  void StartSeries() {
    window_->IntervalField().Entry().set_text("100000");
    window_->OnStartClicked();
  }

  // The series timer's wake-up before the next pass, and the lead it
  // gives the view made then.
  void PrepareAndWait() {
    window_->PrepareTimedPass();
    RunFor(MeasurementSeries::kPrepareLeadMs);
  }

  // Runs one pass as the series timer would; its wall time in ms.
  double Pass() {
    loading_times_.clear();
    end_times_.clear();
    aborts_ = 0;
    loading_lines_ = 0;
    const double start = NowMs();
    window_->RunTimedPass();
    return NowMs() - start;
  }

  const std::vector<double>& end_times() const { return end_times_; }
  const std::vector<double>& loading_times() const { return loading_times_; }
  int aborts() const { return aborts_; }
  int loading_lines() const { return loading_lines_; }

 private:
  void OnLogText(const std::string& text) {
    if (text.find(kLoadingText) != std::string::npos) {
      ++loading_lines_;
      loading_times_.push_back(NowMs());
    }
    if (text.find(kAbortText) != std::string::npos) ++aborts_;
    if (text.find(kEndText) == std::string::npos) return;
    end_times_.push_back(NowMs());
    ++next_address_;
    ApplyAbortTime();
  }

  void ApplyAbortTime() {
    if (abort_plan_.empty()) return;
    const int n = static_cast<int>(abort_plan_.size());
    window_->AbortField().Entry().set_text(std::to_string(abort_plan_[static_cast<size_t>(next_address_ % n)]));
  }

  std::unique_ptr<MainWindow> window_;
  std::vector<int> abort_plan_;
  int next_address_ = 0;
  std::vector<double> loading_times_;
  std::vector<double> end_times_;
  int aborts_ = 0;
  int loading_lines_ = 0;
};

void Progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("check failed: " + what);
}

// --- per-address overhead ---------------------------------------------------

double CurlPerAddressMs(const LocalServer& server, int pages) {
  std::vector<std::string> argv{"curl", "--silent", "--show-error", "--fail", "--write-out", "%{time_total}\n"};
  for (int i = 0; i < pages; ++i) {
    for (const std::string suffix : {"", ".css", ".png"}) {
      argv.push_back("--output");
      argv.push_back("/dev/null");
      argv.push_back(server.Url("/small/" + std::to_string(i) + suffix));
    }
  }
  double total_s = 0;
  int transfers = 0;
  for (double t : Numbers(RunProgram(argv))) {
    total_s += t;
    ++transfers;
  }
  Require(transfers == pages * 3, "curl fetched every part");
  return total_s * 1000 / pages;
}

struct ProbeRun {
  double view_ms = 0;
  std::vector<double> cold, warm;
  double pause = 0;  // one load after a second of idle, in the warm view
  double finished_at = 0;
};

ProbeRun RunProbe(const Options& o, const LocalServer& server, int pages, bool one_round = false) {
  std::vector<std::string> argv{o.probe};
  if (one_round) argv.push_back("--one-round");
  argv.push_back(server.Url("/small/warmup"));
  for (int i = 0; i < pages; ++i) argv.push_back(server.Url("/small/" + std::to_string(i)));
  std::istringstream out(RunProgram(argv));
  ProbeRun run;
  std::string line;
  while (std::getline(out, line)) {
    const std::string kind = line.substr(0, line.find(' '));
    const std::vector<double> values = Numbers(line.substr(kind.size()));
    if (kind == "view" && !values.empty()) run.view_ms = values[0];
    if (kind == "cold") run.cold = values;
    if (kind == "warm") run.warm = values;
    if (kind == "pause" && !values.empty()) run.pause = values[0];
    if (kind == "finished_at" && !values.empty()) run.finished_at = values[0];
  }
  Require(static_cast<int>(run.cold.size()) == pages && static_cast<int>(run.warm.size()) == (one_round ? 0 : pages),
          "the probe loaded every page");
  return run;
}

void MeasureEndLineLatency(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  Progress("end line after the server's last byte");
  WindowUnderTest w;
  w.SetList({server.Url("/small/0")}, {1});
  w.Pass();  // the network process starts with the first pass
  std::vector<double> latency, probe_latency;
  for (int run = 0; run < (o.quick ? 5 : 15); ++run) {
    server.ResetCounts();
    w.Pass();
    Require(w.end_times().size() == 1 && w.aborts() == 0, "one small page loads");
    Require(server.RequestCount("/small/0.png") == 1, "the image is fetched at every pass");
    latency.push_back(w.end_times()[0] - server.LastByteMs());

    server.ResetCounts();
    const ProbeRun probe = RunProbe(o, server, 1, true);
    probe_latency.push_back(probe.finished_at - server.LastByteMs());
  }
  rows.push_back(MakeRow("End line after the server's last byte (small page with stylesheet and image, new view)",
                         Summarise(latency), 1, "ms"));
  rows.push_back(MakeRow("  the probe: \"finished\" after the server's last byte, same page, new view",
                         Summarise(probe_latency), 1, "ms"));
}

double Sum(const std::vector<double>& v, size_t from = 0) {
  double s = 0;
  for (size_t i = from; i < v.size(); ++i) s += v[i];
  return s;
}

// Every part of every page was fetched `times` times since the last reset.
bool AllFetched(const LocalServer& server, int pages, int times) {
  for (int i = 0; i < pages; ++i)
    for (const std::string suffix : {"", ".css", ".png"})
      if (server.RequestCount("/small/" + std::to_string(i) + suffix) != times) return false;
  return true;
}

// Sentences under the table that a figure alone does not say.
std::vector<std::string> notes;

void MeasureTwentyPages(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  Progress("20 small pages: our pass, the probe and curl");
  constexpr int kPages = 20;
  WindowUnderTest w;
  std::vector<std::string> list;
  for (int i = 0; i < kPages; ++i) list.push_back(server.Url("/small/" + std::to_string(i)));
  w.SetList({server.Url("/small/warmup")}, {1});
  // The series' first pass starts the network process, as the probe's
  // warm-up load does, and makes the view of the next pass.
  w.StartSeries();
  w.SetList(list, {1});

  std::vector<double> pass, pass_first, pass_rest, first_measured, rest_measured, first_ratio, probe_cold, probe_first, probe_rest, probe_warm, probe_view, probe_pause,
      probe_pause_ratio, curl,
      ratio, ratio_rest, own;
  // The first address's figure spreads widely from run to run (a moment of
  // other work on two cores doubles it); its median needs many runs.
  for (int run = 0; run < (o.quick ? 4 : 15); ++run) {
    server.ResetCounts();
    curl.push_back(CurlPerAddressMs(server, kPages));
    Require(AllFetched(server, kPages, 1), "curl fetched every part once");

    server.ResetCounts();
    const ProbeRun probe = RunProbe(o, server, kPages);
    Require(AllFetched(server, kPages, 2), "the probe fetched every part at every load");
    const double probe_ms = probe.view_ms + Sum(probe.cold);
    probe_cold.push_back(probe_ms / kPages);
    probe_first.push_back(probe.view_ms + probe.cold[0]);
    probe_rest.push_back(Sum(probe.cold, 1) / (kPages - 1));
    probe_warm.push_back(Sum(probe.warm) / kPages);
    probe_view.push_back(probe.view_ms);
    probe_pause.push_back(probe.pause);
    probe_pause_ratio.push_back(probe.pause / (Sum(probe.warm) / kPages));

    server.ResetCounts();
    // The series timer's wake-up before the tick, when the next view
    // starts up.
    w.PrepareAndWait();
    const double start = NowMs();
    const double pass_ms = w.Pass();
    Require(static_cast<int>(w.end_times().size()) == kPages && w.aborts() == 0, "every page of the pass loaded");
    Require(AllFetched(server, kPages, 1), "our pass fetched every part once");
    const auto& ends = w.end_times();
    pass.push_back(pass_ms / kPages);
    pass_first.push_back(ends[0] - start);
    pass_rest.push_back((ends.back() - ends[0]) / (kPages - 1));
    // What the log measures: from each loading line to its end line.
    const auto& loads = w.loading_times();
    double rest_sum = 0;
    for (int i = 1; i < kPages; ++i) rest_sum += ends[i] - loads[i];
    first_measured.push_back(ends[0] - loads[0]);
    rest_measured.push_back(rest_sum / (kPages - 1));
    first_ratio.push_back((ends[0] - loads[0]) / (rest_sum / (kPages - 1)));
    ratio.push_back(pass_ms / probe_ms);
    ratio_rest.push_back(((ends.back() - ends[0]) / (kPages - 1)) / (Sum(probe.cold, 1) / (kPages - 1)));
    own.push_back((pass_ms - probe_ms) / kPages);
  }
  rows.push_back(MakeRow("Our pass of 20 small pages in a series, per address (pass time / 20)", Summarise(pass), 1,
                         "ms"));
  rows.push_back(MakeRow("  its first address, from the pass's start (the view made 10 s before)",
                         Summarise(pass_first), 1, "ms"));
  rows.push_back(MakeRow("  addresses 2–20, each", Summarise(pass_rest), 1, "ms"));
  rows.push_back(MakeRow("  first address as the log measures it (loading line to end line)", Summarise(first_measured),
                         1, "ms"));
  rows.push_back(MakeRow("  addresses 2–20 as the log measures them, each", Summarise(rest_measured), 1, "ms"));
  const Summary fr = Summarise(first_ratio);
  rows.push_back(MakeRow("Ratio: first address / addresses 2–20, as measured", fr, 2, "×", "≤ 1.5", fr.median <= 1.5));
  rows.push_back(MakeRow("Probe, one new view, 20 loads, per address", Summarise(probe_cold), 1, "ms"));
  rows.push_back(MakeRow("  its first load (creating the view and its web process included)", Summarise(probe_first),
                         1, "ms"));
  rows.push_back(MakeRow("  creating the view alone", Summarise(probe_view), 2, "ms"));
  rows.push_back(MakeRow("  loads 2–20, each", Summarise(probe_rest), 1, "ms"));
  rows.push_back(MakeRow("Probe, the same 20 pages again in the same view, per address", Summarise(probe_warm), 1,
                         "ms"));
  rows.push_back(MakeRow("  then one more load in that view after a second of idle", Summarise(probe_pause), 1, "ms"));
  rows.push_back(MakeRow("Ratio, the probe alone: a load after a second of idle / its loads back to back",
                         Summarise(probe_pause_ratio), 2, "×"));
  rows.push_back(MakeRow("curl, per address (page, stylesheet and image)", Summarise(curl), 2, "ms"));
  const Summary r = Summarise(ratio);
  rows.push_back(MakeRow("Ratio: our pass (view made ahead) / probe (one new view)", r, 2, "×", "≤ 1.3",
                         r.median <= 1.3));
  rows.push_back(MakeRow("Ratio: our addresses 2–20 / probe loads 2–20", Summarise(ratio_rest), 2, "×"));
  const Summary own_s = Summarise(own);
  rows.push_back(MakeRow("Our own time per address (pass − probe) / 20", own_s, 1, "ms", "about 20 ms",
                         own_s.median <= 20));
  const double first = Summarise(first_measured).median, rest = Summarise(rest_measured).median;
  notes.push_back("A new view per pass, made ahead: every pass still gets a browser instance of its own, but it is "
                  "made, its web process started and its network session used on a page of the program's own, "
                  "10 s before the pass, so the first address of a pass "
                  "took " + Fixed(first, 1) + " ms as the log measures it against " + Fixed(rest, 1) +
                  " ms for each further one. The probe pays the view and its web process in its first load (" +
                  Fixed(Summarise(probe_first).median, 0) + " ms), which is why our pass can be faster than the "
                  "probe's; address for address (2–20) the comparison is the ratio of the loads alone. Each of "
                  "our addresses also first clears the page before it (an empty page), so that nothing of that "
                  "page can be credited to the next address. The first address of a pass always follows the "
                  "minutes between passes, and a pause alone slows the next load: the bare engine, in a view "
                  "warm from 40 loads, took " + Fixed(Summarise(probe_pause_ratio).median, 2) +
                  " times as long for a load after a second of idle as for its loads back to back.");
}

// --- pictures and paint times ----------------------------------------------

// Twenty error pages in a pass, each of which gets a picture, with pictures
// on and off; and the time from each end line to the next loading line,
// in which the pass waits for the page's timing and its paint times (a
// frame after the load event) before it starts the next address.
void MeasureSnapshotRows(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  Progress("pictures of 20 error pages: a pass with pictures on and off");
  constexpr int kPages = 20;
  WindowUnderTest w;
  MeasurementSeries& series = w.window().Series();
  const Journal& journal = w.window().MeasurementJournal();
  // The window's own store, with its limit: the pictures' cost as a user pays it.
  PictureStore pictures(journal.Folder(), kDefaultPictureLimitMb * kBytesPerMb);
  auto pictures_on = [&] { series.EnableSnapshots([&journal] { return journal.PicturesFolder(); }, pictures); };
  std::vector<std::string> list;
  // Small 404 pages of an address each ("Nicht gefunden"): each gets a picture.
  for (int i = 0; i < kPages; ++i) list.push_back(server.Url("/fehlt/" + std::to_string(i)));
  w.SetList({server.Url("/small/warmup")}, {1});
  w.StartSeries();
  w.SetList(list, {1});

  std::vector<double> on, off, ratio, per_picture, after_end;
  for (int run = 0; run < (o.quick ? 3 : 9); ++run) {
    for (bool with_pictures : {true, false}) {
      if (with_pictures) pictures_on();
      else series.DisableSnapshots();
      RunFor(1000);
      const double pass_ms = w.Pass();
      Require(static_cast<int>(w.end_times().size()) == kPages && w.aborts() == 0, "every page of the pass loaded");
      (with_pictures ? on : off).push_back(pass_ms / kPages);
      if (!with_pictures) {
        const auto& ends = w.end_times();
        const auto& loads = w.loading_times();
        for (int i = 0; i + 1 < kPages; ++i) after_end.push_back(loads[i + 1] - ends[i]);
      }
    }
    ratio.push_back(on.back() / off.back());
    per_picture.push_back(on.back() - off.back());
  }
  // A picture alone: the view still shows the pass's last error page.
  std::vector<double> one_picture;
  for (int i = 0; i < (o.quick ? 5 : 20); ++i) {
    bool done = false;
    std::optional<std::int64_t> bytes;
    const double start = NowMs();
    w.window().EmbeddedBrowser().TakeSnapshot(journal.Folder() + "/bench-bild.png",
                                              [&](std::optional<std::int64_t> b) { done = true, bytes = b; });
    RunUntil([&] { return done; }, 5000);
    Require(done && bytes, "the picture was written");
    one_picture.push_back(NowMs() - start);
  }
  std::filesystem::remove(journal.Folder() + "/bench-bild.png");
  const std::size_t taken = [&] {
    std::size_t n = 0;
    for (const MeasurementRecord& r : w.window().Records()) n += r.snapshot.has_value();
    return n;
  }();
  Require(taken >= static_cast<std::size_t>(kPages), "the passes with pictures on took them");
  rows.push_back(MakeRow("Pass of 20 error pages, pictures on, per address", Summarise(on), 1, "ms"));
  rows.push_back(MakeRow("  the same, pictures off, per address", Summarise(off), 1, "ms"));
  rows.push_back(MakeRow("  a picture's cost: (on − off) per address", Summarise(per_picture), 1, "ms"));
  rows.push_back(MakeRow("A picture alone: the engine's snapshot of the view, scaled and written as PNG",
                         Summarise(one_picture), 1, "ms"));
  rows.push_back(MakeRow("Ratio: pass with a picture of every address / without", Summarise(ratio), 2, "×"));
  rows.push_back(MakeRow("End line to the next loading line (the page's timing and paint times read, the next "
                         "address started), each",
                         Summarise(after_end), 1, "ms"));
}

// --- CPU while waiting --------------------------------------------------------

void MeasureCpuWhileWaiting(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  const double window_ms = o.quick ? 5'000 : 30'000;
  const int runs = o.quick ? 1 : 3;
  Progress("CPU while one address waits " + Fixed(window_ms / 1000, 0) + " s, " + std::to_string(runs) + " runs");
  std::vector<double> cpu_s, share;
  for (int run = 0; run < runs; ++run) {
    WindowUnderTest w;
    w.SetList({server.Url("/hang")}, {1});
    double cpu0 = 0, t0 = 0, cpu1 = 0, t1 = 0;
    // Measured from one second after Start, when the load is under way.
    Glib::signal_timeout().connect_once([&] { cpu0 = CpuSeconds(), t0 = NowMs(); }, 1000);
    Glib::signal_timeout().connect_once(
        [&] {
          cpu1 = CpuSeconds(), t1 = NowMs();
          w.window().OnCancelClicked();
        },
        static_cast<unsigned>(1000 + window_ms));
    w.window().OnStartClicked();
    Require(t1 > t0 && w.loading_lines() == 1 && w.aborts() == 0, "the pass waited and was cancelled");
    cpu_s.push_back(cpu1 - cpu0);
    share.push_back((cpu1 - cpu0) * 1000 / (t1 - t0) * 100);
  }
  rows.push_back(MakeRow("CPU of our process while one address waits " + Fixed(window_ms / 1000, 0) +
                             " s for a server that never answers",
                         Summarise(cpu_s), 3, "CPU s"));
  const Summary s = Summarise(share);
  rows.push_back(MakeRow("  as a share of one core", s, 2, "%", "≤ 5 %", s.median <= 5));
}

// --- memory over a long series ------------------------------------------------

int WebProcesses() {
  int n = 0;
  for (const ChildProcess& c : Children()) n += c.program == "WebKitWebProcess";
  return n;
}

std::string MemoryText(const TreeMemory& m) {
  auto mb = [](long kb) { return Fixed(Mb(kb), 0); };
  return mb(m.PssKb()) + " MB PSS (" + mb(m.program.pss_kb) + " / " + mb(m.web.pss_kb) + " / " +
         mb(m.network.pss_kb) + "); resident " + mb(m.RssKb()) + " MB (" + mb(m.program.rss_kb) + " / " +
         mb(m.web.rss_kb) + " / " + mb(m.network.rss_kb) + "); " + std::to_string(m.web.processes) + " web + " +
         std::to_string(m.network.processes) + " network processes";
}

// The rows of one way of running over a long series: the memory while it
// waits after each sampled pass, and its growth to the last sample from
// the middle one (the first passes fill the engine's and the toolkit's
// caches once) and from the first.
void MemoryRows(const std::string& what, const std::map<int, TreeMemory>& at, double goal_mb,
                std::vector<Row>& rows) {
  for (const auto& [pass, m] : at) {
    Require(m.pss_known, "the PSS of every process");
    const bool first = pass == at.begin()->first;
    rows.push_back({what + " while waiting after pass " + std::to_string(pass) +
                        ": all processes (program / web / network)",
                    MemoryText(m), "", "1", first ? "≤ " + Fixed(goal_mb, 0) + " MB PSS" : "",
                    first ? (Mb(m.PssKb()) <= goal_mb ? "met" : "**missed**") : ""});
  }
  const auto& [first_pass, first] = *at.begin();
  const auto& [mid_pass, mid] = *std::next(at.begin());
  const auto& [last_pass, last] = *at.rbegin();
  auto growth = [](long from, long to) { return (static_cast<double>(to) / static_cast<double>(from) - 1) * 100; };
  auto row = [&](int from_pass, const TreeMemory& from, const std::string& prefix, bool goal) {
    const double pss_growth = growth(from.PssKb(), last.PssKb());
    rows.push_back({prefix + "growth from pass " + std::to_string(from_pass) + " to pass " + std::to_string(last_pass) +
                        ", PSS (resident)",
                    Fixed(pss_growth, 1) + " % (" + Fixed(growth(from.RssKb(), last.RssKb()), 1) + " %)", "", "1",
                    goal ? "≤ 5 %" : "", goal ? (pss_growth <= 5 ? "met" : "**missed**") : ""});
  };
  row(mid_pass, mid, what + ": ", true);
  row(first_pass, first, "  ", false);
}

void MeasureMemory(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  const int passes = o.quick ? 20 : 200;
  const std::vector<int> samples = o.quick ? std::vector<int>{1, 10, 20} : std::vector<int>{1, 50, 200};
  Progress("memory over " + std::to_string(passes) + " passes of a mixed list, window and headless");
  const std::string refused = RefusedUrl();
  const std::vector<std::string> list{server.Url("/frames"), server.Url("/redirect/3"), server.Url("/slow?s=0.2"),
                                      server.Url("/small/1"),  server.Url("/hang"),       refused,
                                      server.Url("/dialogs"),  server.Url("/plain")};
  // Headless first: this process has then held no window yet, as the
  // program without a window never does.
  // Without the page that never answers and the refused one: a run
  // without a window has one abort time for all its addresses, and each
  // would wait it out.
  std::vector<std::string> headless_list = list;
  std::erase(headless_list, server.Url("/hang"));
  std::erase(headless_list, refused);
  const std::map<int, TreeMemory> headless_at = MeasureHeadlessSeriesMemory(headless_list, passes, samples);
  for (const auto& [pass, m] : headless_at)
    Progress("  headless after pass " + std::to_string(pass) + ": " + MemoryText(m));
  MemoryRows("Headless series in this process", headless_at, 150, rows);

  std::map<int, TreeMemory> window_at;
  std::optional<TreeMemory> made_at_the_end;
  int most_web_processes = 0;
  int open_files_mid = 0, open_files_last = 0;
  {
    WindowUnderTest w;
    w.SetList(list, {1, 1, 1, 1, 0, 0, 1, 1});
    w.StartSeries();
    for (int pass = 1; pass <= passes; ++pass) {
      if (pass > 1) {
        // The series timer's wake-up and then its tick; the lead is
        // shortened, it only has to let the view start up.
        w.window().PrepareTimedPass();
        RunFor(1500);
        w.Pass();
      }
      Require(static_cast<int>(w.end_times().size()) == static_cast<int>(list.size()),
              "every address of the mixed list ended");
      most_web_processes = std::max(most_web_processes, WebProcesses());
      if (std::find(samples.begin(), samples.end(), pass) == samples.end()) continue;
      RunFor(1000);  // lets a process that is on its way out go
      window_at[pass] = MeasureTreeMemory();
      if (pass == samples[1]) open_files_mid = OpenFiles();
      if (pass == samples[2]) open_files_last = OpenFiles();
      Progress("  window after pass " + std::to_string(pass) + ": " + MemoryText(window_at[pass]));
      if (pass == 1) {
        // What the window held before the view was made shortly before
        // its pass: the next pass's, made as the pass ended, beside the
        // last page's.
        w.window().PrepareTimedPass();
        RunFor(2500);
        made_at_the_end = MeasureTreeMemory();
      }
    }
    w.window().OnCancelClicked();
  }
  RunFor(500);
  MemoryRows("Window", window_at, 250, rows);
  rows.push_back({"  before: the window after pass 1 with the next pass's view made as the pass ended",
                  MemoryText(*made_at_the_end), "", "1", "", ""});
  rows.push_back({"Open files of the window's process after pass " + std::to_string(samples[1]) + " / " +
                      std::to_string(samples[2]),
                  std::to_string(open_files_mid) + " / " + std::to_string(open_files_last), "", "1",
                  "last ≤ middle + 4", open_files_last <= open_files_mid + 4 ? "met" : "**missed**"});
  rows.push_back({"Most web processes alive right after any pass of the window", std::to_string(most_web_processes),
                  "", std::to_string(passes), "≤ 1", most_web_processes <= 1 ? "met" : "**missed**"});

}

// --- log growth -----------------------------------------------------------------

std::string LogLine(int i) {
  return "24.05.2025 14:03:" + std::to_string(10 + i % 50) + "\tLade http://www.example.org/seite/" +
         std::to_string(i);
}

void Drain(double limit_ms) {
  auto context = Glib::MainContext::get_default();
  const double end = NowMs() + limit_ms;
  while (context->pending() && NowMs() < end) context->iteration(false);
}

void MeasureLogGrowth(const Options& o, std::vector<Row>& rows) {
  const int runs = o.quick ? 1 : 3;
  const int appends = o.quick ? 30 : 100;
  Progress("log growth, " + std::to_string(runs) + " runs");
  const std::vector<int> sizes{1'000, 10'000, 100'000};
  std::map<int, std::vector<double>> call_ms, cpu_ms;
  std::vector<double> save_s;
  const std::string dir = Glib::build_filename(Glib::get_tmp_dir(), "tarvelin-bench-" + std::to_string(::getpid()));
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string path = Glib::build_filename(dir, "log.txt");
  for (int run = 0; run < runs; ++run) {
    WindowUnderTest w;
    auto buffer = w.window().LogView().get_buffer();
    int lines = 0;
    for (int size : sizes) {
      std::string text;
      for (; lines < size - appends; ++lines) text += LogLine(lines) + "\n";
      buffer->insert(buffer->end(), text);
      Drain(60'000);  // the pane lays out the new lines in the background
      RunFor(300);

      // The CPU the process spends anyway over the same time, to subtract.
      double idle_cpu = CpuSeconds();
      RunFor(appends * 20.0);
      idle_cpu = CpuSeconds() - idle_cpu;

      std::vector<double> calls;
      const double cpu0 = CpuSeconds();
      for (int i = 0; i < appends; ++i, ++lines) {
        const double t0 = NowMs();
        w.window().AppendLog(LogLine(lines));
        calls.push_back(NowMs() - t0);
        // A pass appends from inside the main loop; layout and drawing of
        // the new line follow in it, and count as part of the append.
        RunFor(20);
      }
      const double cpu = CpuSeconds() - cpu0 - idle_cpu;
      call_ms[size].push_back(Summarise(calls).median);
      cpu_ms[size].push_back(std::max(0.0, cpu) * 1000 / appends);
    }
    Require(static_cast<int>(w.window().LogLines().size()) == sizes.back(), "the pane holds every line");
    const double t0 = NowMs();
    w.window().SaveLogTo(path);
    save_s.push_back((NowMs() - t0) / 1000);
  }
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
  for (int size : sizes) {
    rows.push_back(MakeRow("Append at " + std::to_string(size) + " lines: the call", Summarise(call_ms[size]), 3, "ms"));
    rows.push_back(MakeRow("Append at " + std::to_string(size) + " lines: CPU with layout and drawing",
                           Summarise(cpu_ms[size]), 3, "ms"));
  }
  std::vector<double> call_ratio, cpu_ratio;
  for (int run = 0; run < runs; ++run) {
    call_ratio.push_back(call_ms[100'000][run] / call_ms[1'000][run]);
    cpu_ratio.push_back(cpu_ms[100'000][run] / cpu_ms[1'000][run]);
  }
  const Summary call_r = Summarise(call_ratio), cpu_r = Summarise(cpu_ratio);
  rows.push_back(MakeRow("Append cost ratio 100,000 / 1,000 lines: the call", call_r, 2, "×", "≤ 2", call_r.median <= 2));
  rows.push_back(MakeRow("Append cost ratio 100,000 / 1,000 lines: CPU with layout and drawing", cpu_r, 2, "×", "≤ 2",
                         cpu_r.median <= 2));
  const Summary save = Summarise(save_s);
  rows.push_back(MakeRow("Save of a 100,000-line log", save, 3, "s", "< 0.5 s", save.median < 0.5));
}

// --- settings at close -------------------------------------------------------------

void MeasureSettingsSaveAtClose(const Options& o, std::vector<Row>& rows) {
  for (const SettingsSaveFigures& f : MeasureSettingsSave(o.quick)) {
    const std::string n = f.addresses == 10'000 ? "10,000" : f.addresses == 1'000 ? "1,000" : std::to_string(f.addresses);
    const Summary s{f.save_ms.median / 1000, f.save_ms.min / 1000, f.save_ms.max / 1000, f.save_ms.runs};
    rows.push_back(f.addresses == 10'000 ? MakeRow("Settings save at close, " + n + " addresses", s, 3, "s", "< 0.2 s",
                                                   s.median < 0.2)
                                         : MakeRow("Settings save at close, " + n + " addresses", s, 3, "s"));
    rows.push_back(MakeRow("  the real window: close() until it is gone, save included", f.close_ms, 1, "ms"));
  }
}

// --- headless ------------------------------------------------------------------------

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
  rows.push_back(MakeRow("Headless memory while waiting, all its processes: PSS", f.headless_pss_mb, 0, "MB",
                         "≤ 150 MB", f.headless_pss_mb.median <= 150));
  rows.push_back(MakeRow("  resident, all its processes", f.headless_rss_mb, 0, "MB"));
  rows.push_back(MakeRow("  resident: the program", f.headless_self_mb, 0, "MB"));
  rows.push_back(MakeRow("  resident: its web processes", f.headless_web_mb, 0, "MB"));
  rows.push_back(MakeRow("  resident: its network processes", f.headless_network_mb, 0, "MB"));
  rows.push_back(MakeRow("Headless: process start to the first pass's last end line", f.headless_start_to_end_ms, 0,
                         "ms"));
  rows.push_back(MakeRow("/metrics with 1,000 addresses: one scrape over HTTP", f.scrape_ms, 1, "ms"));
  const Summary one_run{0, 0, 0, 1};
  Summary size = one_run;
  size.median = size.min = size.max = f.scrape_kb;
  rows.push_back(MakeRow("  its size, kB (" + std::to_string(f.scrape_series) + " series)", size, 0, "kB"));
  Summary memory = one_run;
  memory.median = memory.min = memory.max = f.metrics_memory_mb;
  rows.push_back(MakeRow("  the metrics' memory for 1,000 addresses", memory, 1, "MB"));
}

// --- journal ------------------------------------------------------------------------

void MeasureJournalAppend(const Options& o, std::vector<Row>& rows) {
  Progress("journal: one record and one log line appended and synced");
  std::string folder = Glib::build_filename(Glib::get_tmp_dir(), "tarvelin-journal-XXXXXX");
  Require(g_mkdtemp(folder.data()) != nullptr, "a temporary folder for the journal");
  std::string failure;
  Journal journal(folder, [&failure](const std::string& message) { failure = message; });
  journal.Begin(LocalDateTimeFromWallMicroseconds(g_get_real_time()));
  AddressMeasurement m;
  m.address = "http://127.0.0.1:8080/small/1";
  m.duration_us = 12'345;
  m.first_document_us = 12'000;
  const MeasurementRecord record = MakeRecord(m, LoadDetails{});
  std::vector<double> record_ms, line_ms;
  for (int i = 0; i < (o.quick ? 20 : 200); ++i) {
    double start = NowMs();
    journal.AppendRecord(record);
    record_ms.push_back(NowMs() - start);
    start = NowMs();
    journal.AppendLogLine("12.12.2026 14:05:09\tEnde der Downloadaktion; Dauer: 00:00:00");
    line_ms.push_back(NowMs() - start);
  }
  journal.End();
  Require(failure.empty(), "the journal wrote every append: " + failure);
  rows.push_back(MakeRow("Journal append with sync: one record", Summarise(record_ms), 2, "ms"));
  rows.push_back(MakeRow("Journal append with sync: one log line", Summarise(line_ms), 2, "ms"));
  std::filesystem::remove_all(folder);
}

// --- statistics and chart ----------------------------------------------------------

void MeasureStatisticsAndChartRows(const Options& o, std::vector<Row>& rows) {
  Progress("statistics and chart at 1,000 to 200,000 records");
  for (const StatisticsChartFigures& f : MeasureStatisticsAndChart(o.quick)) {
    const std::string n = f.records == 200'000   ? "200,000"
                          : f.records == 100'000 ? "100,000"
                          : f.records == 10'000  ? "10,000"
                                                 : "1,000";
    const bool big = f.records >= 100'000;
    rows.push_back(big ? MakeRow("Statistics update after a record, " + n + " records", f.update_ms, 4, "ms",
                                 "< 5 ms", f.update_ms.median < 5)
                       : MakeRow("Statistics update after a record, " + n + " records", f.update_ms, 4, "ms"));
    rows.push_back(big ? MakeRow("Chart redraw (800 × 400), " + n + " records", f.redraw_ms, 1, "ms", "< 30 ms",
                                 f.redraw_ms.median < 30)
                       : MakeRow("Chart redraw (800 × 400), " + n + " records", f.redraw_ms, 1, "ms"));
    if (f.zoom_ms.runs > 0)
      rows.push_back(MakeRow("Chart zoom step with its redraw (800 × 400), " + n + " records", f.zoom_ms, 1, "ms",
                             "< 16 ms", f.zoom_ms.median < 16));
    if (f.pan_ms.runs > 0)
      rows.push_back(MakeRow("Chart drag step over 7 days with its redraw (800 × 400), " + n + " records", f.pan_ms,
                             1, "ms", "< 16 ms", f.pan_ms.median < 16));
  }
}

// --- history ----------------------------------------------------------------------

void MeasureHistoryReadRows(const Options& o, std::vector<Row>& rows) {
  Progress("reading a month of journals back: 30 days of 20 addresses every 5 minutes");
  const HistoryReadFigures f = MeasureHistoryRead(o.quick);
  const Summary read{f.read_median_s, f.read_min_s, f.read_max_s, f.runs};
  rows.push_back(MakeRow("History read: " + std::to_string(f.records) + " records in " + std::to_string(f.files) +
                             " journals, " + Fixed(f.megabytes, 0) + " MB",
                         read, 3, "s", "< 1 s", read.median < 1));
  const Summary one_run{0, 0, 0, 1};
  Summary resident = one_run;
  resident.median = resident.min = resident.max = f.resident_added_mb;
  rows.push_back(MakeRow("  resident memory added, records held (" + std::to_string(f.record_size) +
                             " bytes a record, each text once)",
                         resident, 0, "MB", "< 100 MB", resident.median < 100));
  Summary peak = one_run;
  peak.median = peak.min = peak.max = f.peak_added_mb;
  rows.push_back(MakeRow("  the highest it was while reading", peak, 0, "MB"));
  Summary heap = one_run;
  heap.median = heap.min = heap.max = f.heap_added_mb;
  rows.push_back(MakeRow("  heap held by the records (malloc's count)", heap, 0, "MB", "< 100 MB", heap.median < 100));
}

void MeasureReportRows(const Options& o, std::vector<Row>& rows) {
  Progress("writing the report of a week: 7 days of 20 addresses every 5 minutes");
  const ReportFigures f = MeasureReportWrite(o.quick);
  const Summary write{f.write_median_s, f.write_min_s, f.write_max_s, f.runs};
  rows.push_back(MakeRow("Report of 7 days written as PDF: " + std::to_string(f.records) + " records, " +
                             std::to_string(f.outages) + " outages, " + std::to_string(f.failed_loads) +
                             " failed loads in its appendix",
                         write, 3, "s", "< 2 s", write.median < 2));
  Summary size{f.pdf_megabytes, f.pdf_megabytes, f.pdf_megabytes, 1};
  rows.push_back(MakeRow("  its PDF (" + std::to_string(f.pages) + " A4 pages)", size, 2, "MB", "< 2 MB",
                         size.median < 2));
}

// --- start-up ---------------------------------------------------------------------


int IgnoreXError(Display*, XErrorEvent*) { return 0; }  // a window may go before we read its name

std::string WindowName(Display* display, ::Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

bool Exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// Waits for our child pid to end; false when it did not within limit_ms.
bool WaitForExit(pid_t pid, double limit_ms) {
  const double end = NowMs() + limit_ms;
  while (NowMs() < end) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    ::usleep(10'000);
  }
  return false;
}

// Starts the real program and waits for its main window to be mapped on
// the display; ms from just before the process is created. Then closes the
// window as the user would and checks that its browser processes go too.
double StartOnce(const Options& o, Display* display, int& left_behind) {
  const ::Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drops what came before

  const double start = NowMs();
  pid_t pid = 0;
  // The benchmark runs as root on test machines; a person never needs it.
  char allow_root[] = "--allow-root";
  char* argv[] = {const_cast<char*>(o.program.c_str()), allow_root, nullptr};
  if (posix_spawn(&pid, o.program.c_str(), nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start " + o.program);

  double shown = -1;
  ::Window main_window = 0;
  while (shown < 0 && NowMs() - start < 20'000) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && WindowName(display, event.xmap.window).rfind("Tarvelin Protokoll", 0) == 0) {
        shown = NowMs() - start;
        main_window = event.xmap.window;
      }
    }
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    if (shown < 0) ::poll(&p, 1, 20);
  }
  XSelectInput(display, root, NoEventMask);
  ::usleep(300'000);

  std::vector<pid_t> browser;
  for (const ChildProcess& c : Children(pid))
    if (c.program.rfind("WebKit", 0) == 0) browser.push_back(c.pid);
  if (main_window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = main_window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, main_window, False, NoEventMask, &close);
    XFlush(display);
  }
  if (!WaitForExit(pid, 10'000)) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid, 5'000);
    throw std::runtime_error("the program did not end when its window was closed");
  }
  const double end = NowMs() + 5'000;
  for (pid_t b : browser)
    while (Exists(b) && NowMs() < end) ::usleep(10'000);
  for (pid_t b : browser) {
    if (Exists(b)) {
      ++left_behind;
      ::kill(b, SIGKILL);
    }
  }
  if (shown < 0) throw std::runtime_error("the main window did not appear within 20 s");
  return shown;
}

void MeasureStartUp(const Options& o, std::vector<Row>& rows) {
  const int runs = o.quick ? 2 : 7;
  Progress("start-up of the program, " + std::to_string(runs) + " runs");
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("cannot open the display");
  XSetErrorHandler(&IgnoreXError);
  std::vector<double> ms;
  int left_behind = 0;
  for (int run = 0; run < runs; ++run) ms.push_back(StartOnce(o, display, left_behind));
  XCloseDisplay(display);
  const Summary s = Summarise(ms);
  rows.push_back(MakeRow("Start-up: process start to the main window mapped", s, 0, "ms", "< 1000 ms", s.median < 1000));
  rows.push_back({"Browser processes left running 5 s after the window was closed", std::to_string(left_behind), "",
                  std::to_string(runs), "0", left_behind == 0 ? "met" : "**missed**"});
}

// --- the report --------------------------------------------------------------------

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&now));
  return buf;
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

std::string Table(const std::vector<Row>& rows) {
  std::string t =
      "| Figure | Median | Spread (min–max) | Runs | Target | |\n"
      "|---|---|---|---|---|---|\n";
  for (const Row& r : rows)
    t += "| " + r.figure + " | " + r.value + " | " + r.spread + " | " + r.runs + " | " + r.target + " | " + r.verdict +
         " |\n";
  return t;
}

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

std::vector<std::string> Args(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace

int Main(int argc, char** argv) {
  Options o;
  const auto args = Args(argc, argv);
  for (size_t i = 0; i < args.size(); ++i) {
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
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tarvelin_bench: no display; run it through scripts/bench\n");
    return 1;
  }
  // Sets up gtkmm's wrappers on the GTK just started; never run.
  static auto app = Gtk::Application::create("org.example.TarvelinProtokoll.Bench", Gio::APPLICATION_NON_UNIQUE);
  std::vector<std::string> errors;
  SetErrorMessageSinkForTesting([&](const std::string& text) {
    errors.push_back(text);
    std::fprintf(stderr, "bench: the program reported: %s\n", text.c_str());
  });

  const double begin = NowMs();
  // Other work on the machine shows in the spread; the figure says how much.
  std::string load_at_start;
  std::getline(std::ifstream("/proc/loadavg"), load_at_start);
  load_at_start = load_at_start.substr(0, load_at_start.find(' '));
  std::vector<Row> rows;
  bool failed = false;
  {
    LocalServer server(o.server_script);
    using Step = std::function<void()>;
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
    if (!o.only.empty() &&
        std::none_of(steps.begin(), steps.end(), [&](const auto& step) { return step.first == o.only; })) {
      std::fprintf(stderr, "tarvelin_bench: no step named %s\n", o.only.c_str());
      return 2;
    }
    for (const auto& [name, step] : steps) {
      if (!o.only.empty() && name != o.only) continue;
      try {
        step();
      } catch (const std::exception& e) {
        failed = true;
        rows.push_back({std::string("**Measurement failed**: ") + e.what(), "", "", "", "", ""});
        Progress(std::string("FAILED: ") + e.what());
      } catch (const Glib::Error& e) {
        failed = true;
        rows.push_back({"**Measurement failed**: " + e.what().raw(), "", "", "", "", ""});
        Progress("FAILED: " + e.what().raw());
      }
    }
  }
  if (!errors.empty()) {
    failed = true;
    rows.push_back({"**Error messages shown by the program**: " + std::to_string(errors.size()) + ", first: " +
                        errors.front(),
                    "", "", "", "", ""});
  }

  utsname uts{};
  uname(&uts);
  std::ostringstream report;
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
  if (!notes.empty()) {
    report << "\n";
    for (const std::string& n : notes) report << n << "\n";
  }
  report << kMethod;
  std::cout << report.str() << std::flush;
  if (!o.out.empty()) {
    std::ofstream out(o.out);
    out << report.str();
    if (!out) {
      std::fprintf(stderr, "tarvelin_bench: cannot write %s\n", o.out.c_str());
      return 1;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace tarvelin::bench

int main(int argc, char** argv) { return tarvelin::bench::Main(argc, argv); }
