#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// The value axis of the chart: load time in seconds.
//
// Linear from 0 unless the slowest value is more than kLogarithmicFactor
// times the median of all values (of an even count the upper of the middle
// two); then logarithmic, so that a few slow
// outliers (or one slow address beside fast ones) do not squeeze the rest
// into a flat line at the bottom. On the logarithmic axis values below
// kLogarithmicFloorS (the engine's resolution, 1 ms) are drawn at it, and
// the axis runs over whole decades around the values.
//
// Ticks: linear at 0 and the multiples of a step of 1, 2 or 5 times a
// power of ten, the smallest that keeps them min_spacing_px apart, the
// axis ending at the first tick at or above the largest value and its
// head-room; logarithmic at 1, 2 and 5 of each decade where those fit, else at every
// decade, else every k-th. Labels carry the decimals the step needs.
//
// Head-room: the largest value lies at least kHeadRoom of the height below
// the top edge (the axis ends at the next tick, or decade, beyond), so the
// slowest load never draws along the frame.
inline constexpr double kLogarithmicFactor = 10.0;
inline constexpr double kHeadRoom = 0.05;
inline constexpr double kLogarithmicFloorS = 0.001;

struct ValueTick {
  double value = 0;  // seconds
  std::string label;
};

struct ValueScale {
  bool logarithmic = false;
  double low = 0;   // seconds at the bottom edge
  double high = 1;  // seconds at the top edge
  std::vector<ValueTick> ticks;  // from low to high

  // Set once by ChooseValueScale for the logarithmic axis: Fraction runs
  // for every point of every redraw.
  double log10_low = 0;
  double log10_high = 0;

  // Where the value lies between the bottom (0) and the top (1) edge;
  // values outside the axis land outside 0..1.
  double Fraction(double seconds) const;
};

// From the values to show, in seconds (none: a linear axis 0..1 s).
ValueScale ChooseValueScale(std::vector<double> seconds, double pixels, double min_spacing_px,
                            std::string_view decimal_mark);

}  // namespace tarvelin
