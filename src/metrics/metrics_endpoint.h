#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace tarvelin {

class LoadMetrics;

// The endpoint could not be opened: the port is taken, the host is none of
// this machine's addresses, or it cannot be resolved. The message is one
// line for the user: "Metriken: 127.0.0.1:9464 lässt sich nicht öffnen
// (Address already in use)".
class MetricsEndpointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Serves LoadMetrics at http://HOST:PORT/metrics for as long as it lives,
// from threads of its own. The metrics must outlive the endpoint.
class MetricsEndpoint {
 public:
  // host: an IPv4 or IPv6 address or a name (resolved once, here). Port 0
  // lets the system choose a free port (see Port). Throws
  // MetricsEndpointError.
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

}  // namespace tarvelin
