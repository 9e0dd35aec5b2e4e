#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/history_reading.h"
#include "common/local_time.h"
#include "history/history_reader.h"
#include "history/history_span.h"
#include "record/record_store.h"

namespace tarvelin {

// The records the window shows besides this run's: those of earlier runs,
// read from the journals for the span chosen, and those of the files the
// user opened; read on a thread of their own, with the notices of what
// was damaged or missing.
class HistoryController {
 public:
  // Both run on the main loop's thread: status_changed when the progress
  // or the notices change, read when the records held are new.
  HistoryController(std::string journal_folder, RecordStore& this_run, const LocalDateTime& program_start,
                    std::function<void()> status_changed, std::function<void()> read);

  // Reads the journals for the span (unless it is this run's alone) and
  // the files opened, anew; a reading in progress is given up.
  void Read(HistorySpan span, const LocalDateTime& now);
  // Takes the files or folders among paths that are there; one that is
  // not is a notice at once. false when none is taken, and so nothing is
  // to be read.
  bool Open(const std::vector<std::string>& paths);

  // The records of earlier runs, and those of the files opened.
  const RecordStore& History() const { return history_; }
  const RecordStore& Opened() const { return opened_; }
  // The files and folders opened, to read again for a report.
  const std::vector<std::string>& OpenedPaths() const { return opened_paths_; }
  // Whether a reading runs, and how far it is; nullopt when none does.
  bool Reading() const { return reading_.Running(); }
  std::optional<int> ReadingPercent() const { return reading_percent_; }
  // What the last opening or, without any, the last reading found wrong,
  // each in full.
  const std::vector<std::string>& Notices() const { return open_notices_.empty() ? history_notices_ : open_notices_; }

 private:
  void OnRead(std::vector<RecordHistory> read);

  std::string journal_folder_;
  RecordStore& this_run_;
  // Records before this start are history; later ones are this run's.
  LocalDateTime program_start_;
  std::function<void()> status_changed_;
  std::function<void()> read_;
  RecordStore history_;
  std::vector<std::string> opened_paths_;
  RecordStore opened_;
  std::optional<int> reading_percent_;
  bool reading_journals_ = false;
  // What reading the records found wrong; and what opening found before
  // any reading (a file that is not there).
  std::vector<std::string> history_notices_;
  std::vector<std::string> open_notices_;
  // Last: its thread ends before what it hands its results to goes.
  HistoryReading reading_{[this](int percent) {
                            reading_percent_ = percent;
                            status_changed_();
                          },
                          [this](std::vector<RecordHistory> read) { OnRead(std::move(read)); }};
};

}  // namespace tarvelin
