#include "app/history_reading.h"

#include <exception>
#include <utility>

namespace tarvelin {

HistoryReading::HistoryReading(Progress progress, Done done)
    : progress_(std::move(progress)), done_(std::move(done)) {
  news_.connect(sigc::mem_fun(*this, &HistoryReading::OnWorkerNews));
}

HistoryReading::~HistoryReading() {
  // Before the dispatcher goes: the thread may still emit until it ends.
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void HistoryReading::Start(Sources sources, TimeSpan span) {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  unsigned generation;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    percent_ = 0;
    result_.reset();
  }
  running_ = true;
  worker_ = std::jthread([this, generation, sources = std::move(sources), span](std::stop_token stop) {
    int last_percent = -1;
    std::vector<RecordHistory> read;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Each source its equal share of the way.
      auto progress = [&](double fraction) {
        const int percent = static_cast<int>((static_cast<double>(i) + fraction) * 100 / sources.size());
        // Once a percent, not once a block: the main loop has better to do.
        if (percent == last_percent) return;
        last_percent = percent;
        {
          std::lock_guard lock(mutex_);
          if (generation != generation_) return;
          percent_ = percent;
        }
        news_.emit();
      };
      RecordHistory history;
      try {
        history = ReadRecordSource(sources[i], span, progress, stop);
      } catch (const std::exception& e) {
        // Out of memory, say: the window goes on with what it has.
        history = RecordHistory{};
        history.notices.push_back({HistoryNoticeKind::Unreadable, sources[i], 0, 0, e.what()});
      }
      if (history.cancelled) return;
      read.push_back(std::move(history));
    }
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      result_ = std::move(read);
    }
    news_.emit();
  });
}

void HistoryReading::Stop() {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  // A result the thread handed over before it saw the stop is dropped too.
  ++generation_;
  result_.reset();
  running_ = false;
}

void HistoryReading::OnWorkerNews() {
  std::optional<std::vector<RecordHistory>> result;
  int percent;
  {
    std::lock_guard lock(mutex_);
    result = std::exchange(result_, std::nullopt);
    percent = percent_;
  }
  if (result) {
    running_ = false;
    done_(std::move(*result));
  } else if (running_) {
    progress_(percent);
  }
}

}  // namespace tarvelin
