#include "metrics/metrics_endpoint.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <prometheus/exposer.h>
#include <prometheus/registry.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <optional>
#include <vector>

#include "metrics/load_metrics.h"

namespace tarvelin {
namespace {

struct Resolved {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string numeric_host;
};

std::string HostPortText(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

[[noreturn]] void Fail(const std::string& host, int port, const std::string& reason) {
  throw MetricsEndpointError("Metriken: " + HostPortText(host, port) + " l\xC3\xA4sst sich nicht \xC3\xB6" "ffnen (" +
                             reason + ")");
}

// The HTTP server takes numeric addresses only; a name is resolved here,
// once, to its first address. IPv4 first: "localhost" should mean
// 127.0.0.1, where scrape configurations look, even where ::1 comes first.
Resolved Resolve(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (error != 0) {
    hints.ai_family = AF_UNSPEC;
    error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  }
  if (error != 0) Fail(host, port, ::gai_strerror(error));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  Resolved resolved;
  std::memcpy(&resolved.address, found->ai_addr, found->ai_addrlen);
  resolved.length = found->ai_addrlen;
  char numeric[NI_MAXHOST];
  if (::getnameinfo(found->ai_addr, found->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) != 0)
    Fail(host, port, "keine Adresse");
  resolved.numeric_host = numeric;
  return resolved;
}

// The HTTP server says only that it could not start. Binding the same
// address ourselves finds the system's reason ("Address already in use").
std::string WhyNoBind(const Resolved& resolved) {
  const int fd = ::socket(resolved.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // As the HTTP server does, so a port in TIME_WAIT is no reason here either.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&resolved.address), resolved.length) != 0)
    return std::strerror(errno);
  return "der HTTP-Server startet nicht";
}

// Opens a connection to the endpoint and drops it at once, without
// waiting: it only has to wake the server's listening thread.
void Knock(const sockaddr_storage& address, socklen_t length) {
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
}

void SetPort(sockaddr_storage& address, int port) {
  if (address.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(static_cast<std::uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in&>(address).sin_port = htons(static_cast<std::uint16_t>(port));
  }
}

}  // namespace

struct MetricsEndpoint::Server {
  std::unique_ptr<prometheus::Exposer> exposer;
  int port = 0;
  Resolved listening;  // where to knock at shutdown
};

MetricsEndpoint::MetricsEndpoint(const std::string& host, int port, const LoadMetrics& metrics)
    : server_(std::make_unique<Server>()) {
  if (port < 0 || port > 65535) Fail(host, port, "kein Port");
  const Resolved resolved = Resolve(host, port);
  try {
    // Two threads: Prometheus scrapes one at a time; a second serves a
    // person's look with curl meanwhile.
    server_->exposer = std::make_unique<prometheus::Exposer>(HostPortText(resolved.numeric_host, port), 2);
  } catch (const std::exception&) {
    Fail(host, port, WhyNoBind(resolved));
  }
  server_->exposer->RegisterCollectable(RegistryOf(metrics));
  const std::vector<int> ports = server_->exposer->GetListeningPorts();
  server_->port = ports.empty() ? port : ports.front();
  server_->listening = resolved;
  SetPort(server_->listening.address, server_->port);
}

MetricsEndpoint::~MetricsEndpoint() {
  // The HTTP server's listening thread looks for the stop only between
  // waits of 2 s for a connection, so stopping it would take up to 2 s:
  // too long for a program that must end soon after SIGTERM. Connections
  // knocking meanwhile end each wait at once.
  std::atomic<bool> stopped = false;
  std::thread knocker([this, &stopped] {
    while (!stopped) {
      Knock(server_->listening.address, server_->listening.length);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  server_->exposer.reset();
  stopped = true;
  knocker.join();
}

int MetricsEndpoint::Port() const { return server_->port; }

}  // namespace tarvelin
