#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "metrics/load_metrics.h"
#include "series/series_listener.h"

namespace tarvelin {

// Counts a series into the metrics that /metrics serves.
class MetricsListener : public SeriesListener {
 public:
  using Report = std::function<void(const std::string& message)>;

  // report hears, once for each list, that addresses beyond the limit of
  // exported ones were left out.
  MetricsListener(LoadMetrics& metrics, Report report) : metrics_(metrics), report_(std::move(report)) {}

  void SeriesStarted(const LocalDateTime&) override { metrics_.SetSeriesRunning(true); }
  void SeriesEnded() override { metrics_.SetSeriesRunning(false); }
  void PassStarted(int pass, const std::vector<std::string>& addresses) override;
  void Recorded(const RecordedMeasurement& measurement) override { metrics_.Record(measurement.Record()); }

 private:
  LoadMetrics& metrics_;
  Report report_;
  std::size_t reported_left_out_ = 0;
};

}  // namespace tarvelin
