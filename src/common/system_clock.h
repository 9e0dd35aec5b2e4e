#pragma once

#include <cstdint>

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

// The local zone's offset from UTC at a reading of the local clock, as the
// C library knows the zone (TZ or /etc/localtime); 0 where it cannot tell.
int LocalUtcOffsetAt(const LocalDateTime& wall);

// What the local clock showed at an instant (microseconds since 1970-01-01
// 00:00 UTC), with the zone's offset of that moment: a time measured in
// another zone, read on this one's clock. The reading in UTC where the C
// library cannot place the instant (beyond its years).
LocalDateTime LocalReadingAt(std::int64_t utc_microseconds);

}  // namespace tarvelin
