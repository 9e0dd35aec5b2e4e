/*
 * Runs one WriteReportJob at a time on a jthread and passes its outcome to the main loop through a
 * Glib dispatcher. Start stops and joins any earlier worker first. A generation counter, guarded
 * by the mutex with the pending result, keeps the outcome of a replaced job from ever being
 * stored.
 */
#include "app/report_writing.h"

#include <utility>

namespace tarvelin {

ReportWriting::ReportWriting(Done done) : done_(std::move(done)) {
  news_.connect(sigc::mem_fun(*this, &ReportWriting::OnWorkerNews));
}

ReportWriting::~ReportWriting() {
  // Before the dispatcher goes: the thread may still emit until it ends.
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void ReportWriting::Start(ReportJob job) {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  unsigned generation;
  {
    std::lock_guard lock(mutex_);
    // Bumped under the lock, so a worker started by an earlier Start sees a different number and
    // stores nothing.
    generation = ++generation_;
    result_.reset();
  }
  running_ = true;
  worker_ = std::jthread([this, generation, job = std::move(job)](std::stop_token stop) mutable {
    std::optional<std::string> problem = WriteReportJob(job, stop);
    if (stop.stop_requested()) return;
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      result_ = std::move(problem);
    }
    news_.emit();
  });
}

void ReportWriting::OnWorkerNews() {
  std::optional<std::optional<std::string>> result;
  {
    std::lock_guard lock(mutex_);
    result = std::exchange(result_, std::nullopt);
  }
  // An empty outer optional means the news was already taken, so nothing is delivered and running_
  // stays as it is.
  if (!result) return;
  running_ = false;
  done_(std::move(*result));
}

}  // namespace tarvelin
