#pragma once

#include "common/clock.h"

namespace tarvelin {

// The machine's clocks: a monotonic one for deadlines, the local wall clock
// (time zone included) for time stamps.
class SystemClock : public Clock {
 public:
  std::int64_t MonotonicMs() override;
  std::int64_t MonotonicUs() override;
  LocalDateTime Now() override;
};

}  // namespace tarvelin
