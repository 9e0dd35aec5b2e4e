/*
 * Passes each pass's address list on to the metrics, and tells the user about addresses beyond the
 * export limit only when their number changes.
 */
#include "metrics/metrics_listener.h"

#include "metrics/metric_names.h"

namespace tarvelin {

void MetricsListener::PassStarted(int, const std::vector<std::string>& addresses) {
  metrics_.UseAddressList(addresses);
  metrics_.PassStarted();
  // Once for a list, not once a pass.
  const std::size_t left_out = metrics_.LeftOutCount();
  // An unchanged count stays silent, but a drop to 0 is remembered, so the same overflow returning
  // later is reported again.
  if (left_out != reported_left_out_ && left_out > 0 && report_)
    report_("Metriken: nur die ersten " + std::to_string(metric_names::kMaxExportedAddresses) +
            " Adressen erhalten Zeitreihen; " + std::to_string(left_out) + " weitere fehlen (" +
            std::string(metric_names::kAddressesLeftOut) + ")");
  reported_left_out_ = left_out;
}

}  // namespace tarvelin
