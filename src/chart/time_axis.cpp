/*
 * Picks the step and positions of the time axis ticks. ChooseTimeAxis turns the pixel width into
 * pixels per microsecond, takes the first step in kSteps whose ticks are at least min_spacing_px
 * apart and otherwise uses whole weeks. It then walks from the first multiple of the step at or
 * after from_us up to to_us, labelling each tick through Label.
 */
#include "chart/time_axis.h"

#include <algorithm>
#include <stdexcept>

#include "common/local_time.h"
#include "common/time_format.h"

namespace tarvelin {
namespace {

constexpr std::int64_t kMinute = 60'000'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kWeek = 7 * kDay;
// 1970-01-01 was a Thursday; week ticks count from Monday 1970-01-05.
constexpr std::int64_t kFirstMonday = 4 * kDay;

constexpr std::int64_t kSteps[] = {1 * kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute,
                                   30 * kMinute, 1 * kHour,  2 * kHour,   3 * kHour,    6 * kHour,
                                   12 * kHour,   1 * kDay,   2 * kDay,    kWeek};

// Rounds towards negative infinity: -7 / 2 gives -4, not -3, so ticks before the epoch still land
// on multiples of the step.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::string Label(std::int64_t wall_us, std::int64_t step_us) {
  const LocalDateTime t = LocalDateTimeFromWallMicroseconds(wall_us);
  const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0 && t.microsecond == 0;
  // Steps of a day or more, and any tick at exactly midnight, get a day-and-month label.
  return FormatTime(t, step_us >= kDay || midnight ? TimeFormat::DayMonth : TimeFormat::HoursMinutes);
}

}  // namespace

TimeAxis ChooseTimeAxis(std::int64_t from_us, std::int64_t to_us, double pixels, double min_spacing_px) {
  if (!(from_us < to_us) || !(pixels > 0)) throw std::invalid_argument("ChooseTimeAxis: empty span");
  const double pixels_per_us = pixels / static_cast<double>(to_us - from_us);
  TimeAxis axis;
  for (std::int64_t step : kSteps) {
    if (static_cast<double>(step) * pixels_per_us >= min_spacing_px) {
      axis.step_us = step;
      break;
    }
  }
  if (axis.step_us == 0) {
    // Needing 2.3 weeks of width gives 2 + 1 = 3 weeks per tick.
    const double weeks = min_spacing_px / (static_cast<double>(kWeek) * pixels_per_us);
    axis.step_us = kWeek * std::max<std::int64_t>(1, static_cast<std::int64_t>(weeks) + 1);
  }
  // Days and hours divide evenly into the clock from 1970 on; weeks begin
  // on a Monday.
  const std::int64_t origin = axis.step_us % kWeek == 0 ? kFirstMonday : 0;
  // Ceiling of (from_us - origin) / step: with 15-minute steps and from_us at 10:07, the first
  // tick is 10:15.
  std::int64_t tick = origin + FloorDiv(from_us - origin + axis.step_us - 1, axis.step_us) * axis.step_us;
  // Ticks at to_us itself are included.
  for (; tick <= to_us; tick += axis.step_us) axis.ticks.push_back({tick, Label(tick, axis.step_us)});
  return axis;
}

}  // namespace tarvelin
