#pragma once

#include <glibmm/dispatcher.h>

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "history/history_reader.h"

namespace tarvelin {

// Reads records on a thread of its own, so that a month of journals never
// holds up the window or a series, and hands progress and the result to
// the main loop. One reading at a time: a new one stops the one before,
// whose result is then never delivered.
class HistoryReading {
 public:
  // What one reading covers, in this order: every *.jsonl of each folder,
  // each file by itself.
  using Sources = std::vector<std::string>;
  // Both run on the main loop's thread. done gets one RecordHistory per
  // source, in the order given.
  using Progress = std::function<void(int percent)>;
  using Done = std::function<void(std::vector<RecordHistory> read)>;

  HistoryReading(Progress progress, Done done);
  // Stops a reading in progress and waits for its thread, which looks at
  // the stop request after every megabyte.
  ~HistoryReading();
  HistoryReading(const HistoryReading&) = delete;
  HistoryReading& operator=(const HistoryReading&) = delete;

  void Start(Sources sources, TimeSpan span);
  // Gives a reading in progress up: its result never arrives.
  void Stop();
  // A reading runs whose result has not reached the main loop yet.
  bool Running() const { return running_; }

 private:
  void OnWorkerNews();

  Progress progress_;
  Done done_;
  bool running_ = false;
  // Between the reading thread and the main loop, under mutex_.
  std::mutex mutex_;
  unsigned generation_ = 0;
  int percent_ = -1;
  std::optional<std::vector<RecordHistory>> result_;
  // Made on the main loop's thread; the worker only emits.
  Glib::Dispatcher news_;
  std::jthread worker_;
};

}  // namespace tarvelin
