#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/local_time.h"
#include "record/measurement_record.h"
#include "series/series_progress.h"

namespace tarvelin {

// A record as the series hands it to its listeners. Its JSON line is made
// on first demand and then shared, so the journal and a records file do
// not each encode it.
class RecordedMeasurement {
 public:
  explicit RecordedMeasurement(const MeasurementRecord& record) : record_(record) {}
  const MeasurementRecord& Record() const { return record_; }
  // The record as one JSON line, with its line end.
  const std::string& JsonLine() const;

 private:
  const MeasurementRecord& record_;
  mutable std::optional<std::string> json_line_;
};

// Everything a series tells the world, in the order it happens. The
// journal, the window's views, the metrics and the files of a headless run
// each listen; a new use of the measurements is one more listener.
//
// Called from inside a running pass, so a listener must not wait for the
// user; what it throws ends the pass, as any failure of the pass does.
class SeriesListener {
 public:
  virtual ~SeriesListener() = default;
  // Start; start is the series' start, which names its journal.
  virtual void SeriesStarted(const LocalDateTime& /*start*/) {}
  // Cancel (also a headless run's stop or its last pass).
  virtual void SeriesEnded() {}
  // A pass begins with these lines of the address list; pass counts from 1.
  virtual void PassStarted(int /*pass*/, const std::vector<std::string>& /*addresses*/) {}
  // What the series is doing now, for a status bar.
  virtual void ProgressChanged(const SeriesProgress& /*progress*/) {}
  // A line of the log, without its line end.
  virtual void LogLine(const std::string& /*line*/) {}
  // One address of one pass, complete, before the next address begins.
  virtual void Recorded(const RecordedMeasurement& /*measurement*/) {}
  // The pass is over, after its last record: what holds for a whole pass
  // (every address failed) is known now, not only when the next begins.
  // Also after a cancelled pass, which comes after SeriesEnded.
  virtual void PassEnded(int /*pass*/) {}
};

}  // namespace tarvelin
