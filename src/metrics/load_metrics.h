#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "record/measurement_record.h"

namespace prometheus {
class Registry;
}

namespace tarvelin {

// The measurements of one site as Prometheus metrics (names in
// metrics/metric_names.h). Every series carries the label site; those of an
// address also the label address, whose text the exposition escapes.
//
// The label address is the address without its user information
// (AddressLabel): a password must not reach a Prometheus server.
//
// Cardinality: metric_names::kSeriesPerAddress (57) series per address,
// plus 3 per site, whatever the number of passes. 1,000 addresses are
// 57,003 series. Only the first kMaxExportedAddresses addresses of the
// list get series; the rest are left out and counted. An address taken off
// the list (UseAddressList) gives its series up, so memory follows the
// list, not the program's uptime.
//
// Record, PassStarted, SetSeriesRunning and UseAddressList are called from
// one thread (the series'); a scrape may read at any time from another.
class LoadMetrics {
 public:
  explicit LoadMetrics(const std::string& site);
  ~LoadMetrics();
  LoadMetrics(const LoadMetrics&) = delete;
  LoadMetrics& operator=(const LoadMetrics&) = delete;

  // Counts one address's record. A record without an address (an empty
  // line of the list) measures nothing and is left out; one of an address
  // not yet seen adds its series first.
  void Record(const MeasurementRecord& record);
  // A pass begins.
  void PassStarted();
  void SetSeriesRunning(bool running);
  // The addresses the series will measure: those new to the metrics get
  // their counters at zero now, so the first load of each counts in rate();
  // those no longer listed give up their series. Empty addresses are
  // skipped. Addresses beyond the first kMaxExportedAddresses labels are
  // left out.
  void UseAddressList(const std::vector<std::string>& addresses);

  // The addresses that currently have series.
  std::size_t AddressCount() const;
  // The addresses left out for the limit (what the gauge says).
  std::size_t LeftOutCount() const;
  // What /metrics serves, in the Prometheus text format.
  std::string ExpositionText() const;

 private:
  friend std::shared_ptr<prometheus::Registry> RegistryOf(const LoadMetrics& metrics);
  struct State;
  std::unique_ptr<State> state_;
};

// The address as its label shows it: without the user information of
// "scheme://user:password@host/...", and as valid UTF-8.
std::string AddressLabel(const std::string& address);

// The registry behind the metrics, for the endpoint that serves them.
std::shared_ptr<prometheus::Registry> RegistryOf(const LoadMetrics& metrics);

}  // namespace tarvelin
