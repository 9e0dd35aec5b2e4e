// The cost of our pass against two floors: the end line's delay after the
// server's last byte, and a pass of 20 small pages against a bare
// WebKitGTK probe (one new view) and curl.

#include <sstream>
#include <string>
#include <vector>

#include "bench_steps.h"
#include "window_under_test.h"

namespace tarvelin::bench {
namespace {

// Runs one curl process for all pages, each page with its stylesheet and image, so later transfers
// can reuse the connection. --write-out prints time_total once per transfer, one per line; their
// sum divided by the page count gives a time per address. With 20 pages that is 60 transfers.
double CurlPerAddressMs(const LocalServer& server, int pages) {
  std::vector<std::string> argv{"curl", "--silent", "--show-error", "--fail", "--write-out", "%{time_total}\n"};
  for (int i = 0; i < pages; ++i) {
    for (const std::string suffix : {"", ".css", ".png"}) {
      // curl pairs each --output with the next address, so every transfer needs one of its own.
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
  // Any count but three per page, such as a part curl skipped, fails the benchmark.
  Require(transfers == pages * 3, "curl fetched every part");
  return total_s * 1000 / pages;
}

struct ProbeRun {
  double view_ms = 0;
  std::vector<double> cold, warm;
  double pause = 0;  // one load after a second of idle, in the warm view
  double finished_at = 0;
};

// The warm-up address comes first and is not among the figures. The probe prints one line per
// kind, its name followed by numbers. With one_round it is expected to report no warm loads, and
// the cold loads must match the page count.
ProbeRun RunProbe(const Options& o, const LocalServer& server, int pages, bool one_round = false) {
  std::vector<std::string> argv{o.probe};
  if (one_round) argv.push_back("--one-round");
  argv.push_back(server.Url("/small/warmup"));
  for (int i = 0; i < pages; ++i) argv.push_back(server.Url("/small/" + std::to_string(i)));
  std::istringstream out(RunProgram(argv));
  ProbeRun run;
  std::string line;
  while (std::getline(out, line)) {
    // The kind is the text up to the first space; a line with no space becomes its kind with no
    // numbers after it.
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

// from skips the first values: Sum(v, 1) leaves out the first load.
double Sum(const std::vector<double>& v, size_t from = 0) {
  double s = 0;
  for (size_t i = from; i < v.size(); ++i) s += v[i];
  return s;
}

// Every part of every page was fetched `times` times since the last reset.
bool AllFetched(const LocalServer& server, int pages, int times) {
  // Requires the count to be exactly times: a part fetched once too often fails just as a missing
  // one does.
  for (int i = 0; i < pages; ++i)
    for (const std::string suffix : {"", ".css", ".png"})
      if (server.RequestCount("/small/" + std::to_string(i) + suffix) != times) return false;
  return true;
}

}  // namespace

void MeasureEndLineLatency(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  Progress("end line after the server's last byte");
  WindowUnderTest w;
  w.SetList({server.Url("/small/0")}, {1});
  // This first pass is not measured; the timed passes then start with the network process already
  // running.
  w.Pass();  // the network process starts with the first pass
  std::vector<double> latency, probe_latency;
  for (int run = 0; run < (o.quick ? 5 : 15); ++run) {
    // Counts are reset before each measurement, so the last byte taken is the one of this page
    // alone.
    server.ResetCounts();
    w.Pass();
    Require(w.end_times().size() == 1 && w.aborts() == 0, "one small page loads");
    Require(server.RequestCount("/small/0.png") == 1, "the image is fetched at every pass");
    latency.push_back(w.end_times()[0] - server.LastByteMs());

    server.ResetCounts();
    // The probe measures the same page with one new view and a single round, giving its own delay
    // after the last byte to compare.
    const ProbeRun probe = RunProbe(o, server, 1, true);
    probe_latency.push_back(probe.finished_at - server.LastByteMs());
  }
  rows.push_back(MakeRow("End line after the server's last byte (small page with stylesheet and image, new view)",
                         Summarise(latency), 1, "ms"));
  rows.push_back(MakeRow("  the probe: \"finished\" after the server's last byte, same page, new view",
                         Summarise(probe_latency), 1, "ms"));
}

// Each run measures curl, then the probe, then one of our passes over the same 20 pages, resetting
// the server's counts before each so their fetch checks stay apart. A run's ratios compare our
// pass with the probe run just before it.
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
  // From here on every pass loads the 20 pages; the warm-up list served only the series' first
  // pass.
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
    // The probe loads every page twice, a cold round and then a warm one, so every part is fetched
    // twice.
    Require(AllFetched(server, kPages, 2), "the probe fetched every part at every load");
    // The probe's whole cost is creating its view plus its cold loads; the warm-up load is not
    // included.
    const double probe_ms = probe.view_ms + Sum(probe.cold);
    probe_cold.push_back(probe_ms / kPages);
    probe_first.push_back(probe.view_ms + probe.cold[0]);
    probe_rest.push_back(Sum(probe.cold, 1) / (kPages - 1));
    probe_warm.push_back(Sum(probe.warm) / kPages);
    probe_view.push_back(probe.view_ms);
    probe_pause.push_back(probe.pause);
    // A pause load divided by the mean back-to-back warm load: 30 ms against 15 ms gives 2.
    probe_pause_ratio.push_back(probe.pause / (Sum(probe.warm) / kPages));

    server.ResetCounts();
    // The series timer's wake-up before the tick, when the next view
    // starts up.
    w.PrepareAndWait();
    // The start is taken after the wake-up, so pass_first counts the pass alone and not the wait
    // before it.
    const double start = NowMs();
    const double pass_ms = w.Pass();
    Require(static_cast<int>(w.end_times().size()) == kPages && w.aborts() == 0, "every page of the pass loaded");
    Require(AllFetched(server, kPages, 1), "our pass fetched every part once");
    const auto& ends = w.end_times();
    pass.push_back(pass_ms / kPages);
    pass_first.push_back(ends[0] - start);
    // The span between the first and the last end lines, divided by 19, is the mean time of
    // addresses 2–20.
    pass_rest.push_back((ends.back() - ends[0]) / (kPages - 1));
    // What the log measures: from each loading line to its end line.
    const auto& loads = w.loading_times();
    double rest_sum = 0;
    // Starts at 1: the first address's time is kept apart because it follows the pause between
    // passes.
    for (int i = 1; i < kPages; ++i) rest_sum += ends[i] - loads[i];
    first_measured.push_back(ends[0] - loads[0]);
    rest_measured.push_back(rest_sum / (kPages - 1));
    first_ratio.push_back((ends[0] - loads[0]) / (rest_sum / (kPages - 1)));
    ratio.push_back(pass_ms / probe_ms);
    // Both sides leave out the first address, so the view the probe creates in its first load does
    // not weigh on this ratio.
    ratio_rest.push_back(((ends.back() - ends[0]) / (kPages - 1)) / (Sum(probe.cold, 1) / (kPages - 1)));
    // What our pass costs above the bare engine, per address: a pass of 600 ms against a probe of
    // 400 ms gives 10 ms.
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
  // Met when the first address takes at most one and a half times as long as each further one.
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
  // The note below quotes the medians across all runs.
  const double first = Summarise(first_measured).median, rest = Summarise(rest_measured).median;
  AddNote("A new view per pass, made ahead: every pass still gets a browser instance of its own, but it is "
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

}  // namespace tarvelin::bench
