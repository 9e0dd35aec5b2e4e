/*
 * Shared pieces of the measurement steps: monotonic and CPU clocks, memory of a process tree,
 * waiting in the GLib main loop, running a program to its end, and turning runs and program output
 * into figures and back into text.
 */
#include "bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelin::bench {

// For example, 12 s and 500,000,000 ns give 12,500 ms.
double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// RUSAGE_SELF covers the whole process, so threads started by the program's code count too.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// pid 0 means this process. A process without a readable PSS adds 0 to it and clears pss_known.
// Only children named WebKitWebProcess or WebKitNetworkProcess are added; any other child is
// skipped.
TreeMemory MeasureTreeMemory(pid_t pid) {
  TreeMemory m;
  auto add = [&m](TreeMemory::Kind& kind, pid_t process, long rss_kb) {
    const long pss_kb = PssKb(process);
    if (pss_kb < 0) m.pss_known = false;
    kind.pss_kb += std::max(0L, pss_kb);
    kind.rss_kb += rss_kb;
    ++kind.processes;
  };
  const pid_t self = pid ? pid : ::getpid();
  add(m.program, self, RssKb(self));
  for (const ChildProcess& c : Children(self)) {
    if (c.program == "WebKitWebProcess") add(m.web, c.pid, c.rss_kb);
    if (c.program == "WebKitNetworkProcess") add(m.network, c.pid, c.rss_kb);
  }
  return m;
}

double Mb(long kb) { return static_cast<double>(kb) / 1024; }

bool RunUntil(const std::function<bool()>& done, double limit_ms) {
  auto context = Glib::MainContext::get_default();
  const double end = NowMs() + limit_ms;
  while (!done()) {
    const double left = end - NowMs();
    if (left <= 0) return false;
    // The wake-up caps each blocking iteration at about 51 ms (20.4 ms left gives 21), so done and
    // the limit are checked again even if nothing else happens. It returns false and so fires
    // once; the disconnect removes it when another event woke the loop first.
    auto wake = Glib::signal_timeout().connect([] { return false; }, static_cast<unsigned>(std::min(left, 50.0)) + 1);
    context->iteration(true);
    wake.disconnect();
  }
  return true;
}

void RunFor(double ms) {
  const double end = NowMs() + ms;
  // The extra second in the limit lets the clock condition, not the time-out, end the wait.
  RunUntil([&] { return NowMs() >= end; }, ms + 1000);
}

std::string RunProgram(const std::vector<std::string>& argv) {
  std::string out, err;
  int status = 0;
  try {
    Glib::spawn_sync(std::string(), argv, Glib::SPAWN_SEARCH_PATH, Glib::SlotSpawnChildSetup(), &out, &err, &status);
  } catch (const Glib::Error& e) {
    throw std::runtime_error("cannot run " + argv[0] + ": " + e.what().raw());
  }
  // A failed start and a non-zero or abnormal exit both throw; only the first 2,000 characters of
  // standard error go into the message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed: " + err.substr(0, 2000));
  return out;
}

Summary Summarise(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // {3, 1, 4, 2} sorts to {1, 2, 3, 4}, and the median is 2.5; empty input gives zeros and runs 0.
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  s.runs = static_cast<int>(n);
  return s;
}

std::string Fixed(double v, int digits) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << std::fixed << std::setprecision(digits) << v;
  return s.str();
}

std::vector<double> Numbers(std::string text) {
  // Commas become points before parsing, so "1,5 2,25" gives 1.5 and 2.25; reading stops at the
  // first word that isn't a number.
  std::replace(text.begin(), text.end(), ',', '.');
  std::istringstream s(text);
  s.imbue(std::locale::classic());
  std::vector<double> v;
  for (double d; s >> d;) v.push_back(d);
  return v;
}

void Progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("check failed: " + what);
}

}  // namespace tarvelin::bench
