#pragma once

#include "record/journal.h"
#include "series/series_listener.h"

namespace tarvelin {

// Keeps a series' log lines and records in the journal as they happen, in
// the window and in a headless run alike.
class JournalListener : public SeriesListener {
 public:
  explicit JournalListener(Journal& journal) : journal_(journal) {}

  void SeriesStarted(const LocalDateTime& start) override { journal_.Begin(start); }
  void LogLine(const std::string& line) override { journal_.AppendLogLine(line); }
  void Recorded(const RecordedMeasurement& measurement) override {
    journal_.AppendRecordLine(measurement.JsonLine());
  }

 private:
  Journal& journal_;
};

}  // namespace tarvelin
