// The log pane as it grows to 100,000 lines: an append's call and its CPU
// with layout and drawing, and saving the whole log.

#include <glib.h>
#include <glibmm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_steps.h"
#include "window_under_test.h"

namespace tarvelin::bench {
namespace {

std::string LogLine(int i) {
  return "24.05.2025 14:03:" + std::to_string(10 + i % 50) + "\tLade http://www.example.org/seite/" +
         std::to_string(i);
}

void Drain(double limit_ms) {
  auto context = Glib::MainContext::get_default();
  const double end = NowMs() + limit_ms;
  while (context->pending() && NowMs() < end) context->iteration(false);
}

}  // namespace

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

}  // namespace tarvelin::bench
