#pragma once

// Pieces of the benchmark driver that are no measurement: the local web
// server, waiting in the main loop, reading processes, statistics.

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

struct Summary {
  double median = 0, min = 0, max = 0;
  int runs = 0;
};
Summary Summarise(std::vector<double> values);

}  // namespace tarvelin::bench
