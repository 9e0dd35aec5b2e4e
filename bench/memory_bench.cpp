// Memory over a long series of a mixed list, without a window and with
// one: every process's, its growth, open files and web processes.

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_steps.h"
#include "headless_bench.h"
#include "window_under_test.h"

namespace tarvelin::bench {
namespace {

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

}  // namespace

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

}  // namespace tarvelin::bench
