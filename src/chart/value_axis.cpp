/*
 * Chooses the value axis from the load times to draw. ChooseValueScale drops non-finite values and
 * compares the largest value with the median. It then hands off either to Linear, which rounds a
 * step to 1, 2 or 5 times a power of ten, or to Logarithmic, which covers whole decades. Fraction
 * later maps each value to 0..1 with the bounds these set.
 */
#include "chart/value_axis.h"

#include <algorithm>
#include <cmath>

#include "common/decimal_text.h"

namespace tarvelin {
namespace {

// A step of 0.05 has exponent -2 and gets two decimals; steps of 1 or more get none.
int DecimalsFor(int exponent) { return std::max(0, -exponent); }

ValueScale Linear(double largest, double pixels, double min_spacing_px, std::string_view mark) {
  ValueScale scale;
  if (!(largest > 0)) largest = 1;
  // 200 px with 40 px spacing allows at most 5 ticks above 0.
  const int most_ticks = std::max(1, static_cast<int>(pixels / std::max(1.0, min_spacing_px)));
  const double raw_step = largest / most_ticks;
  // largest 1.3 over 5 ticks: raw step 0.26, exponent -1, and 0.1 and 0.2 fall short, so 0.5 is
  // taken.
  int exponent = static_cast<int>(std::floor(std::log10(raw_step)));
  int mantissa = 10;
  for (int m : {1, 2, 5, 10}) {
    // A little slack so that a raw step of exactly 0.2 is not taken for more.
    if (m * std::pow(10.0, exponent) >= raw_step * (1 - 1e-9)) {
      mantissa = m;
      break;
    }
  }
  // A raw step of 0.96 finds no fit at exponent -1, so the step becomes 1 and needs no decimals.
  if (mantissa == 10) {
    mantissa = 1;
    ++exponent;
  }
  const double step = mantissa * std::pow(10.0, exponent);
  // With step 0.5 and largest 1.3, count is ceil(2.6) = 3 and the axis ends at 1.5; the 1e-9 keeps
  // an exact multiple from adding a tick.
  const int count = std::max(1, static_cast<int>(std::ceil(largest / step - 1e-9)));
  scale.low = 0;
  scale.high = count * step;
  for (int i = 0; i <= count; ++i)
    scale.ticks.push_back({i * step, FormatDecimal(i * step, DecimalsFor(exponent), mark)});
  return scale;
}

ValueScale Logarithmic(double smallest, double largest, double pixels, double min_spacing_px, std::string_view mark) {
  ValueScale scale;
  scale.logarithmic = true;
  // The 1e-9 keeps a value of exactly 0.01 in decade -2 when log10 comes out a hair low.
  int low_exp = static_cast<int>(std::floor(std::log10(smallest) + 1e-9));
  int high_exp = static_cast<int>(std::ceil(std::log10(largest) - 1e-9));
  // At least one decade; the loop after it adds decades until the largest value lies kHeadRoom
  // below the top: 0.002 to 0.9 gives decades -3 to 0, then -3 to 1.
  if (high_exp <= low_exp) high_exp = low_exp + 1;
  while (std::log10(largest) - low_exp > (1 - kHeadRoom) * (high_exp - low_exp)) ++high_exp;
  scale.low = std::pow(10.0, low_exp);
  scale.high = std::pow(10.0, high_exp);
  scale.log10_low = low_exp;
  scale.log10_high = high_exp;
  const double decade_px = pixels / (high_exp - low_exp);
  std::vector<int> mantissas{1};
  int every = 1;
  if (decade_px * std::log10(2.0) >= min_spacing_px) {
    mantissas = {1, 2, 5};  // the narrowest gaps, 1-2 and 5-10, are log10(2) of a decade
  } else if (decade_px < min_spacing_px) {
    // A decade of 15 px with 40 px spacing labels every third decade.
    every = static_cast<int>(std::ceil(min_spacing_px / decade_px));
  }
  for (int e = low_exp; e <= high_exp; e += every) {
    for (int m : mantissas) {
      // The top decade gets only its 1.
      if (e == high_exp && m > 1) break;
      const double value = m * std::pow(10.0, e);
      scale.ticks.push_back({value, FormatDecimal(value, DecimalsFor(e), mark)});
    }
  }
  return scale;
}

}  // namespace

double ValueScale::Fraction(double seconds) const {
  if (!logarithmic) return (seconds - low) / (high - low);
  // Values below the floor, including 0, are drawn at the floor.
  return (std::log10(std::max(seconds, kLogarithmicFloorS)) - log10_low) / (log10_high - log10_low);
}

ValueScale ChooseValueScale(std::vector<double> seconds, double pixels, double min_spacing_px,
                            std::string_view decimal_mark) {
  std::erase_if(seconds, [](double v) { return !std::isfinite(v); });
  // A drawing area not laid out yet is 0 px high; a decade of 0 px would
  // ask for infinitely many decades between ticks.
  pixels = std::max(pixels, 1.0);
  if (seconds.empty()) return Linear(1, pixels, min_spacing_px, decimal_mark);
  const auto middle = seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2);
  std::nth_element(seconds.begin(), middle, seconds.end());
  // The upper median for an even count: cheap, and the rule needs no more.
  const double median = *middle;
  const double largest = *std::max_element(seconds.begin(), seconds.end());
  const double smallest = *std::min_element(seconds.begin(), seconds.end());
  const double floor = kLogarithmicFloorS;
  // Median 0.2 s and largest 3 s differ 15-fold, so the axis is logarithmic; the floor keeps a
  // median of 0 from dividing by zero.
  if (std::max(largest, floor) / std::max(median, floor) > kLogarithmicFactor) {
    return Logarithmic(std::max(smallest, floor), std::max(largest, floor), pixels, min_spacing_px, decimal_mark);
  }
  // Dividing by 0.95 adds the head-room: a largest value of 0.95 s asks Linear for an axis
  // reaching 1 s.
  return Linear(largest / (1 - kHeadRoom), pixels, min_spacing_px, decimal_mark);
}

}  // namespace tarvelin
