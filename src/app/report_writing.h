#pragma once

#include <glibmm/dispatcher.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/report_runner.h"

namespace tarvelin {

// Writes a report on a thread of its own: reading a year of journals and
// laying out its pages takes seconds, and the main loop is the one the
// series measures in. Hands the outcome to the main loop. One report at a
// time; the window waits for it to end before it ends itself.
class ReportWriting {
 public:
  // On the main loop: nullopt when the report was written, otherwise why
  // not (German).
  using Done = std::function<void(std::optional<std::string> problem)>;

  explicit ReportWriting(Done done);
  // Stops a report being written and waits for its thread.
  ~ReportWriting();
  ReportWriting(const ReportWriting&) = delete;
  ReportWriting& operator=(const ReportWriting&) = delete;

  // Starts writing, after stopping one still being written (whose outcome
  // is then never delivered).
  void Start(ReportJob job);
  // A report is being written whose outcome has not reached the main loop.
  bool Running() const { return running_; }

 private:
  void OnWorkerNews();

  Done done_;
  bool running_ = false;
  std::mutex mutex_;  // guards generation_ and result_
  unsigned generation_ = 0;
  std::optional<std::optional<std::string>> result_;
  // Made on the main loop's thread; the worker only emits.
  Glib::Dispatcher news_;
  std::jthread worker_;
};

}  // namespace tarvelin
