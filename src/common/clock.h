#pragma once

#include <cstdint>

#include "common/local_time.h"

namespace tarvelin {

// The machine's clocks as the program reads them; tests put a clock of
// their own here, so a series can stand at midnight.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a clock that never jumps (not even when the time of
  // day is set) and does not wrap in any realistic uptime.
  virtual std::int64_t MonotonicMs() = 0;
  // The same clock in microseconds, for durations: they must not jump when
  // the time of day is set or changes to or from summer time.
  virtual std::int64_t MonotonicUs() = 0;
  virtual LocalDateTime Now() = 0;
};

}  // namespace tarvelin
