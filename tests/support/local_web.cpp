/*
 * Starts a Python test server as a child process, talks HTTP/1.0 to it over blocking loopback
 * sockets, and reads /proc to describe this process's descendants. The constructor learns the
 * server's port from the server's first output line. Url, Fetch and the header's counters all
 * build on that port, and Fetch goes through HttpGet, which goes through HttpExchange. Children
 * reads every process's parent once, then walks down from a root level by level. LiveWebProcesses
 * and ResidentKbWithBrowser filter its list by program name.
 */
#include "local_web.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvelin::testing {

LocalServer::LocalServer(const std::string& script, const std::vector<std::string>& args) {
  // The interpreter comes first, then the script, then args in their given order.
  std::vector<std::string> argv{"/usr/bin/python3", script};
  argv.insert(argv.end(), args.begin(), args.end());
  int stdout_fd = -1;
  // Standard input stays piped for the server's whole life, while standard output is piped only
  // until the port is read; standard error is not captured.
  Glib::spawn_async_with_pipes(std::string(), argv, Glib::SPAWN_DEFAULT, Glib::SlotSpawnChildSetup(), &pid_,
                               &stdin_fd_, &stdout_fd, nullptr);
  std::string line;
  char c = 0;
  while (::read(stdout_fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(stdout_fd);
  // The first line is read byte by byte up to the newline or the end of output, so "8123\n" gives
  // port 8123; std::stoi throws when that line holds no number.
  port_ = std::stoi(line);
}

// The server's input is closed first, then SIGTERM follows; waitpid reaps the child so that no
// zombie is left behind.
LocalServer::~LocalServer() {
  ::close(stdin_fd_);  // the server ends when its input closes
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string LocalServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The response ends only when the server closes the connection, which an HTTP/1.0 exchange without
// keep-alive does. Throws std::runtime_error when the connect fails or the request is not written
// whole.
std::string HttpExchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("127.0.0.1:" + std::to_string(port) + " unreachable");
  }
  // One write must take the whole request; a partial write counts as a failure.
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    throw std::runtime_error("127.0.0.1:" + std::to_string(port) + ": request not sent");
  }
  std::string response;
  char buf[65536];
  // Reads until end of stream or a read error; in either case it returns what arrived so far.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) response.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return response;
}

std::string HttpGet(int port, const std::string& path) {
  const std::string response = HttpExchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  const auto body = response.find("\r\n\r\n");
  // The body starts after the first blank line, and the status is not looked at, so an error
  // page's body is returned too. "HTTP/1.0 200 OK\r\n\r\n42" gives "42", and a response with no
  // blank line gives "".
  return body == std::string::npos ? "" : response.substr(body + 4);
}

std::string LocalServer::Fetch(const std::string& path) const { return HttpGet(port_, path); }

// Port 0 lets the kernel pick a free port, and getsockname reads it back. The socket never listens
// and is closed, so connecting there is refused until something else binds that port.
std::string RefusedAddress() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // Only a line that starts with "VmRSS:" counts. std::stol skips the blanks and stops at " kB",
  // so "VmRSS:   10240 kB" gives 10240; the result is 0 when the file or the line is missing.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

long PssKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  // "Pss:" matches only at the start of a line, so lines such as "Pss_Anon:" are passed over.
  while (std::getline(rollup, line))
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return -1;
}

std::vector<ChildProcess> Children(pid_t parent_of) {
  // Every live process and its parent, read once.
  struct Entry {
    pid_t pid, parent;
  };
  std::vector<Entry> all;
  DIR* proc = ::opendir("/proc");
  if (!proc) return {};
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    // Only all-digit entries are processes; the rest of /proc is skipped.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat_file("/proc/" + name + "/stat");
    std::string stat;
    std::getline(stat_file, stat);
    // The command name is in parentheses and may hold blanks: the state
    // and the parent's id follow the last closing one.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // close + 2 skips ") ", so "1234 (Web Content) S 1200 …" gives state 'S' and parent 1200.
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Zombies, which have exited but are not yet reaped, are left out.
    if (state != 'Z') all.push_back({std::stoi(name), parent});
  }
  ::closedir(proc);

  // Down the tree from parent_of: with the sandbox on, bubblewrap stands
  // between the browser and its web processes.
  std::vector<pid_t> parents{parent_of ? parent_of : ::getpid()};
  std::vector<ChildProcess> found;
  // parents grows while it is walked, hence the index rather than an iterator: each child found is
  // searched for children of its own later, level by level.
  for (size_t next = 0; next < parents.size(); ++next) {
    for (const Entry& e : all) {
      if (e.parent != parents[next]) continue;
      parents.push_back(e.pid);
      char exe[4096];
      // readlink writes no terminating zero, so n gives the length.
      const ssize_t n = ::readlink(("/proc/" + std::to_string(e.pid) + "/exe").c_str(), exe, sizeof exe - 1);
      std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
      // A sandboxed process may hide its executable from other users; its
      // first argument still names it.
      if (program.empty()) std::getline(std::ifstream("/proc/" + std::to_string(e.pid) + "/cmdline"), program, '\0');
      // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole name stays;
      // "/usr/lib/x/WebKitWebProcess" becomes "WebKitWebProcess".
      program = program.substr(program.rfind('/') + 1);
      found.push_back({e.pid, program, RssKb(e.pid)});
    }
  }
  return found;
}

int LiveWebProcesses() {
  int count = 0;
  // A match adds 1 and any other program adds 0.
  for (const ChildProcess& c : Children()) count += c.program == "WebKitWebProcess";
  return count;
}

int OpenFiles(pid_t pid) {
  // Both 0 and this process's own id mean this process.
  const bool own = pid == 0 || pid == ::getpid();
  DIR* fds = ::opendir(("/proc/" + std::to_string(own ? ::getpid() : pid) + "/fd").c_str());
  if (!fds) return -1;
  int count = 0;
  while (dirent* entry = ::readdir(fds)) count += entry->d_name[0] != '.';
  ::closedir(fds);
  // Reading our own folder holds one more while it is read.
  return own ? count - 1 : count;
}

long ResidentKbWithBrowser() {
  // Only descendants whose program name begins with "WebKit" are added, so a bubblewrap between
  // them is not counted.
  long total = RssKb(::getpid());
  for (const ChildProcess& c : Children())
    if (c.program.starts_with("WebKit")) total += c.rss_kb;
  return total;
}

}  // namespace tarvelin::testing
