#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace tarvelin {

// The median of numbers that keep coming, at O(log n) a number: the
// smaller half in a max-heap, the larger in a min-heap. Of an even count
// it is the lower of the middle two.
class RunningMedian {
 public:
  void Add(std::int64_t value) {
    if (lower_.empty() || value <= lower_.top()) {
      lower_.push(value);
    } else {
      upper_.push(value);
    }
    if (lower_.size() > upper_.size() + 1) {
      upper_.push(lower_.top());
      lower_.pop();
    } else if (upper_.size() > lower_.size()) {
      lower_.push(upper_.top());
      upper_.pop();
    }
  }
  bool empty() const { return lower_.empty(); }
  // Only when not empty.
  std::int64_t Median() const { return lower_.top(); }

 private:
  std::priority_queue<std::int64_t> lower_;
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> upper_;
};

}  // namespace tarvelin
