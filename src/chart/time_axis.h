#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelin {

// The time axis of the chart, over local wall-clock time in microseconds
// as LocalDateTime::WallMicroseconds counts it.
//
// The step is the smallest of 1, 2, 5, 10, 15 and 30 minutes, 1, 2, 3, 6
// and 12 hours, 1, 2 and 7 days that keeps neighbouring ticks at least
// min_spacing_px apart (beyond that, whole multiples of 7 days). Ticks sit
// on whole multiples of the step on the local clock: 15-minute ticks at
// :00, :15, :30, :45, 6-hour ones at 00:00, 06:00, ..., day ticks at
// midnight, 7-day ones at Monday midnight.
//
// Labels: "HH:MM" for steps under a day, except that midnight shows the
// new day as "DD.MM." so that a chart over several days says which; steps
// of a day and more label every tick "DD.MM.".
struct TimeTick {
  std::int64_t wall_us = 0;
  std::string label;

  friend bool operator==(const TimeTick&, const TimeTick&) = default;
};

struct TimeAxis {
  std::int64_t step_us = 0;
  std::vector<TimeTick> ticks;  // from `from_us` to `to_us`, both included
};

// Throws std::invalid_argument unless from_us < to_us and pixels > 0.
TimeAxis ChooseTimeAxis(std::int64_t from_us, std::int64_t to_us, double pixels, double min_spacing_px);

}  // namespace tarvelin
