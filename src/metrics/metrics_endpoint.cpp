#include "metrics/metrics_endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CivetServer.h>
#include <civetweb.h>
#include <prometheus/exposer.h>
#include <prometheus/registry.h>

#include <algorithm>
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

[[noreturn]] void Fail(const std::string& host, int port, const std::string& reason, bool port_taken = false) {
  throw MetricsEndpointError(
      "Metriken: " + HostPortText(host, port) + " lässt sich nicht öffnen (" + reason + ")", port_taken);
}

// Workers of the HTTP server. Each serves one connection at a time, also
// one that never sends its request; with more workers than a few stray
// connections, Prometheus finds one free. Their stacks are only reserved.
constexpr int kServerThreads = 16;
// How long a connection may take to send its request (and the server to
// send the answer): an idle connection holds its worker no longer than
// this. Prometheus sends its request at once, and a 4 MB answer goes out
// compressed in a fraction of it.
constexpr int kRequestTimeoutMs = 5000;

// The HTTP server takes numeric addresses only; a name is resolved here,
// once, to its first IPv4 address: the HTTP server of Debian 12 is built
// without IPv6, and "localhost" should mean 127.0.0.1, where scrape
// configurations look, even where ::1 comes first.
Resolved Resolve(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (error == EAI_ADDRFAMILY || error == EAI_NODATA || host.find(':') != std::string::npos)
    Fail(host, port, "nur IPv4-Adressen");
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
// address ourselves finds the system's reason (EADDRINUSE); 0 when the
// bind works and the reason lies elsewhere.
int WhyNoBind(const Resolved& resolved) {
  const int fd = ::socket(resolved.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // As the HTTP server does, so a port in TIME_WAIT is no reason here either.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&resolved.address), resolved.length) != 0) return errno;
  return 0;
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

bool IsLoopback(const std::string& numeric_host) {
  in_addr address{};
  return ::inet_pton(AF_INET, numeric_host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The HTTP server's first look at every request: on a loopback address, a
// request for a foreign host name is refused before it reaches /metrics.
// The bound address is read back from the server's own settings, where the
// constructor put it as "127.0.0.1:PORT".
int RefuseForeignHost(mg_connection* connection) noexcept {
  try {
    const std::string listening = mg_get_option(mg_get_context(connection), "listening_ports");
    const std::string bound = listening.substr(0, listening.rfind(':'));
    if (!IsLoopback(bound)) return 0;
    const char* host = mg_get_header(connection, "Host");
    const mg_request_info* request = mg_get_request_info(connection);
    if (host && request && LoopbackHostAllowed(host, bound, request->server_port)) return 0;
  } catch (...) {
    // Refused below: when in doubt, the addresses stay private.
  }
  mg_send_http_error(connection, 403, "%s", "Forbidden: unknown Host\n");
  return 403;
}

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

}  // namespace

bool LoopbackHostAllowed(std::string_view host_header, std::string_view bound_host, int port) {
  std::string_view name = host_header;
  int given_port = port;
  const std::size_t colon = host_header.rfind(':');
  const std::size_t bracket = host_header.rfind(']');
  // In "[::1]" the colons belong to the address; a port follows the bracket.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    name = host_header.substr(0, colon);
    const std::string_view port_text = host_header.substr(colon + 1);
    if (port_text.empty() || port_text.size() > 5 ||
        !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    given_port = std::stoi(std::string(port_text));
  }
  const std::string lower = Lowercase(name);
  return given_port == port && (lower == bound_host || lower == "localhost" || lower == "[::1]");
}

struct MetricsEndpoint::Server {
  std::unique_ptr<prometheus::Exposer> exposer;
  int port = 0;
  Resolved listening;  // where to knock at shutdown
};

MetricsEndpoint::MetricsEndpoint(const std::string& host, int port, const LoadMetrics& metrics)
    : server_(std::make_unique<Server>()) {
  if (port < 0 || port > 65535) Fail(host, port, "kein Port");
  const Resolved resolved = Resolve(host, port);
  CivetCallbacks callbacks;  // copied by the server
  callbacks.begin_request = &RefuseForeignHost;
  try {
    server_->exposer = std::make_unique<prometheus::Exposer>(
        std::vector<std::string>{"listening_ports", HostPortText(resolved.numeric_host, port), "num_threads",
                                 std::to_string(kServerThreads), "request_timeout_ms",
                                 std::to_string(kRequestTimeoutMs)},
        &callbacks);
  } catch (const std::exception&) {
    const int error = WhyNoBind(resolved);
    Fail(host, port, error != 0 ? std::strerror(error) : "der HTTP-Server startet nicht", error == EADDRINUSE);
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
