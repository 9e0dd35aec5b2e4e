#pragma once

// Pieces of the benchmark driver that are no measurement: the local web
// server, waiting in the main loop, reading processes, statistics, numbers
// as text, progress and checks.

#include <glibmm.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "local_web.h"

namespace tarvelin::bench {

using testing::Children;
using testing::HttpGet;
using testing::ChildProcess;
using testing::LocalServer;
using testing::RssKb;
using testing::PssKb;
using testing::OpenFiles;
inline std::string RefusedUrl() { return testing::RefusedAddress(); }

// Milliseconds on the monotonic clock (CLOCK_MONOTONIC, as Python's
// time.monotonic uses).
double NowMs();
// CPU seconds (user and system, all threads) of this process.
double CpuSeconds();

// Runs the main loop, blocking between events, until done holds or
// limit_ms passed; false on time-out.
bool RunUntil(const std::function<bool()>& done, double limit_ms);
void RunFor(double ms);

// Runs argv to its end; its standard output, or throws when it fails.
std::string RunProgram(const std::vector<std::string>& argv);

// The memory of a process and of the browser's processes below it, by
// kind: proportional set size (a shared library's pages split among the
// processes that map it, so nothing is counted twice) and resident size.
struct TreeMemory {
  struct Kind {
    long pss_kb = 0, rss_kb = 0;
    int processes = 0;
  };
  Kind program, web, network;
  bool pss_known = true;  // every process told its PSS
  long PssKb() const { return program.pss_kb + web.pss_kb + network.pss_kb; }
  long RssKb() const { return program.rss_kb + web.rss_kb + network.rss_kb; }
};
// pid: this process by default.
TreeMemory MeasureTreeMemory(pid_t pid = 0);
double Mb(long kb);

struct Summary {
  double median = 0, min = 0, max = 0;
  int runs = 0;
};
Summary Summarise(std::vector<double> values);

// Numbers with a full stop, whatever locale the program runs in.
std::string Fixed(double v, int digits);
// The numbers in a program's output, read with a decimal comma or point.
std::vector<double> Numbers(std::string text);

// A line on standard error, "bench: text".
void Progress(const std::string& text);
// Throws std::runtime_error("check failed: what") unless condition holds;
// the step it is in is reported failed.
void Require(bool condition, const std::string& what);

}  // namespace tarvelin::bench
