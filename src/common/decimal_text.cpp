/*
 * Formats numbers as decimal text by integer arithmetic on one rounded, scaled value, and reads
 * the decimal mark of the current C locale.
 */
#include "common/decimal_text.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace tarvelin {

std::string FormatDecimal(double value, int decimals, std::string_view decimal_mark) {
  if (!std::isfinite(value)) throw std::invalid_argument("FormatDecimal: the value is not finite");
  if (decimals < 0 || decimals > 9) throw std::invalid_argument("FormatDecimal: decimals out of range");
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Rounds once, half away from zero: 1.25 with 1 decimal scales to 12.5, rounds to 13, and gives
  // "1.3".
  const double scaled = std::round(value * static_cast<double>(scale));
  // Keeps the cast below the int64 limit of about 9.22e18.
  if (std::fabs(scaled) > 9.0e18) throw std::invalid_argument("FormatDecimal: the value is too large");
  const std::int64_t units = static_cast<std::int64_t>(scaled);
  // Negated in unsigned arithmetic, so no signed overflow can occur.
  const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const std::uint64_t whole = magnitude / static_cast<std::uint64_t>(scale);
  std::string text = units < 0 ? "-" : "";
  text += std::to_string(whole);
  if (decimals > 0) {
    std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(scale));
    text += decimal_mark;
    // Leading zeros the fraction's digits lack: 0.0625 with 3 decimals gives 63 units, fraction
    // "63", text "0.063".
    text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text += fraction;
  }
  return text;
}

std::string LocaleDecimalMark() {
  const std::lconv* conventions = std::localeconv();
  const char* mark = conventions ? conventions->decimal_point : nullptr;
  // A missing or empty mark falls back to ".".
  return mark && mark[0] ? mark : ".";
}

}  // namespace tarvelin
