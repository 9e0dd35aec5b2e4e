#pragma once

namespace tarvelin {

// The series timer: the owner's tick handler runs every given number of
// minutes until Stop; starting it again restarts the interval.
class SeriesTimer {
 public:
  virtual ~SeriesTimer() = default;
  virtual void Start(int minutes) = 0;
  virtual void Stop() = 0;
};

}  // namespace tarvelin
