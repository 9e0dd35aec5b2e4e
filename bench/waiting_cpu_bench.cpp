// The CPU of our process while one address waits for a server that never
// answers.

#include <glibmm.h>

#include <string>
#include <vector>

#include "bench_steps.h"
#include "window_under_test.h"

namespace tarvelin::bench {

// Each run uses a fresh window that waits on the server's /hang path with an abort time of 1
// minute, longer than the longest wait (31 s), so aborts() must stay 0.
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
    // The two timers fire while this call runs, and the second one cancels the pass, so the check
    // below sees both samples taken.
    w.window().OnStartClicked();
    Require(t1 > t0 && w.loading_lines() == 1 && w.aborts() == 0, "the pass waited and was cancelled");
    cpu_s.push_back(cpu1 - cpu0);
    // CPU seconds over wall milliseconds as a percentage; for example, 0.3 s over 30,000 ms gives
    // 0.3 × 1000 / 30000 × 100 = 1 %.
    share.push_back((cpu1 - cpu0) * 1000 / (t1 - t0) * 100);
  }
  rows.push_back(MakeRow("CPU of our process while one address waits " + Fixed(window_ms / 1000, 0) +
                             " s for a server that never answers",
                         Summarise(cpu_s), 3, "CPU s"));
  const Summary s = Summarise(share);
  // Only this row has a limit, and it is judged on the median of the runs.
  rows.push_back(MakeRow("  as a share of one core", s, 2, "%", "≤ 5 %", s.median <= 5));
}

}  // namespace tarvelin::bench
