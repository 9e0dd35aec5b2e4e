#pragma once

#include <cstdint>

namespace tarvelin {

// The series timer: the owner's tick handler runs every given number of
// minutes until Stop; starting it again restarts the interval. Besides, it
// wakes the owner's prepare handler once at a moment the series names, so
// the next pass's browser can be made shortly before its tick.
class SeriesTimer {
 public:
  virtual ~SeriesTimer() = default;
  virtual void Start(int minutes) = 0;
  // Ends the ticks and a wake-up still to come.
  virtual void Stop() = 0;
  // The prepare handler runs once, delay_ms from now; a wake-up still to
  // come is replaced.
  virtual void WakeIn(std::int64_t delay_ms) = 0;
};

}  // namespace tarvelin
