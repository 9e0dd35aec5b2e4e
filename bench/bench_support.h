#pragma once

// Pieces of the benchmark driver that are no measurement: the local web
// server, waiting in the main loop, reading processes, statistics.

#include <glibmm.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvelin::bench {

// tests/gui/test_server.py on 127.0.0.1, ended with this object.
class LocalServer {
 public:
  explicit LocalServer(const std::string& script);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  std::string Url(const std::string& path) const;
  std::string Fetch(const std::string& path) const;
  int RequestCount(const std::string& path) const { return std::stoi(Fetch("/__count?path=" + path)); }
  void ResetCounts() const { Fetch("/__reset"); }
  // CLOCK_MONOTONIC milliseconds at which the latest response's last byte
  // went out, on the same clock as NowMs.
  double LastByteMs() const { return std::stod(Fetch("/__last")) / 1e6; }

 private:
  int port_ = 0;
  GPid pid_ = 0;
  int stdin_fd_ = -1;
};

// An address whose connection is refused: a port of 127.0.0.1 that was
// free a moment ago.
std::string RefusedUrl();

// Milliseconds on the monotonic clock (CLOCK_MONOTONIC, as Python's
// time.monotonic uses).
double NowMs();
// CPU seconds (user and system, all threads) of this process.
double CpuSeconds();

// Runs the main loop, blocking between events, until done holds or
// limit_ms passed; false on time-out.
bool RunUntil(const std::function<bool()>& done, double limit_ms);
void RunFor(double ms);

// A child process of ours: its id, what runs in it and its resident memory.
struct ChildProcess {
  pid_t pid;
  std::string program;  // file name of the executable
  long rss_kb;
};
// The running child processes of parent (of this process by default).
std::vector<ChildProcess> Children(pid_t parent = 0);
long RssKb(pid_t pid);

// Runs argv to its end; its standard output, or throws when it fails.
std::string RunProgram(const std::vector<std::string>& argv);

struct Summary {
  double median = 0, min = 0, max = 0;
  int runs = 0;
};
Summary Summarise(std::vector<double> values);

}  // namespace tarvelin::bench
