#pragma once

// What the window tests, the soak test and the benchmark share: the local
// web server on 127.0.0.1 and a look at the browser's processes.

#include <glibmm.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvelin::testing {

// tests/gui/test_server.py on 127.0.0.1, ended with this object. args go
// to the script after its name (--tls CERT KEY serves HTTPS).
class LocalServer {
 public:
  explicit LocalServer(const std::string& script, const std::vector<std::string>& args = {});
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  // The body of a GET of path.
  std::string Fetch(const std::string& path) const;
  int RequestCount(const std::string& path) const { return std::stoi(Fetch("/__count?path=" + path)); }
  void ResetCounts() const { Fetch("/__reset"); }
  // Every path requested since ResetCounts, one line each: the count, a
  // blank, the path; in the order of the paths.
  std::string RequestedPaths() const { return Fetch("/__paths"); }
  // CLOCK_MONOTONIC milliseconds at which the latest response's last byte
  // went out.
  double LastByteMs() const { return std::stod(Fetch("/__last")) / 1e6; }

 private:
  int port_ = 0;
  GPid pid_ = 0;
  int stdin_fd_ = -1;
};

// One HTTP/1.0 request to 127.0.0.1:port, sent as it stands; the whole
// response. Blocks: the server must not run on this thread's main loop.
std::string HttpExchange(int port, const std::string& request);
// The body of a GET of path from 127.0.0.1:port.
std::string HttpGet(int port, const std::string& path);

// An address whose connection is refused: a port of 127.0.0.1 that was
// free a moment ago.
std::string RefusedAddress();

// A child process: its id, the file name of what runs in it, its resident
// memory.
struct ChildProcess {
  pid_t pid;
  std::string program;
  long rss_kb;
};
// The running processes that parent (this process by default) started,
// directly or through others: with the sandbox on, the browser's web
// processes are started through bubblewrap.
std::vector<ChildProcess> Children(pid_t parent = 0);
long RssKb(pid_t pid);
// Proportional set size (shared pages split among the processes sharing
// them) from /proc/PID/smaps_rollup, in kB; -1 where the kernel has none.
long PssKb(pid_t pid);
// Web processes of the browser that this process started.
int LiveWebProcesses();
// The files, sockets and pipes a process (this one by default) holds open.
int OpenFiles(pid_t pid = 0);
// Resident memory of this process and of the browser's processes it
// started (web, network), in kB.
long ResidentKbWithBrowser();

}  // namespace tarvelin::testing
