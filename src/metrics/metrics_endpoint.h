#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvelin {

class LoadMetrics;

// The endpoint could not be opened: the port is taken, the host is none of
// this machine's addresses, or it cannot be resolved. The message is one
// line for the user: "Metriken: 127.0.0.1:9464 lässt sich nicht öffnen
// (Address already in use)". PortTaken tells the first case apart: another
// program or user holds the port, and trying again later does not change
// that, while an address may yet come up with the network.
class MetricsEndpointError : public std::runtime_error {
 public:
  explicit MetricsEndpointError(const std::string& message, bool port_taken = false)
      : std::runtime_error(message), port_taken_(port_taken) {}
  bool PortTaken() const { return port_taken_; }

 private:
  bool port_taken_;
};

// Serves LoadMetrics at http://HOST:PORT/metrics for as long as it lives,
// from threads of its own. The metrics must outlive the endpoint.
//
// Bound to a loopback address, it answers only requests whose Host header
// passes LoopbackHostAllowed, all others get 403: a web page whose name an
// attacker rebinds to 127.0.0.1 must not read the addresses measured here.
// A connection that sends no complete request within a few seconds is
// closed, and there are workers to spare, so a handful of idle connections
// cannot keep a scrape waiting.
class MetricsEndpoint {
 public:
  // host: an IPv4 address or a name (resolved once, here, to its IPv4
  // address: the HTTP server of this system has no IPv6). Port 0 lets the
  // system choose a free port (see Port). Throws MetricsEndpointError.
  MetricsEndpoint(const std::string& host, int port, const LoadMetrics& metrics);
  ~MetricsEndpoint();
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // The port it listens on.
  int Port() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// Whether a request with this Host header may read an endpoint bound to
// the loopback address bound_host (numeric, "127.0.0.1") on port: the
// host must be that address, "localhost" or "[::1]" (any case), and a
// port, if given, the endpoint's. A Host without a port is let through: a
// browser leaves the port out only for port 80, and a page under a
// rebound name sends that name, never one of these.
bool LoopbackHostAllowed(std::string_view host_header, std::string_view bound_host, int port);

}  // namespace tarvelin
