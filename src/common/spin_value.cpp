/*
 * Reads a spin field's text as a whole number, decimal or hex after "$", "x" or "0x", and keeps
 * the field within kSpinMin..kSpinMax. Unlike the saturating parser, a decimal beyond the 32-bit
 * range is no number, so CorrectSpinText leaves it as typed and SpinValue gives the minimum.
 */
#include "common/spin_value.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tarvelin {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int> ParseHex(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t pattern = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    pattern = pattern << 4 | static_cast<std::uint32_t>(d);
  }
  // The eight digits are a bit pattern: "FFFFFFFF" is −1.
  return static_cast<std::int32_t>(pattern);
}

std::optional<int> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stops as soon as the magnitude passes the largest int + 1, so the 64-bit value never
    // overflows. The + 1 lets "-2147483648" through.
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
    return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<int> ParseSpinNumber(std::string_view text) {
  // Only spaces are skipped; a tab makes the text no number.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X'))
    return ParseHex(text.substr(1));
  if (text.starts_with("0x") || text.starts_with("0X")) return ParseHex(text.substr(2));
  return ParseDecimal(text);
}

int SpinValue(std::string_view text) { return ParseSpinNumber(text).value_or(kSpinMin); }

std::string CorrectSpinText(const std::string& text) {
  std::optional<int> number = ParseSpinNumber(text);
  if (!number || (*number >= kSpinMin && *number <= kSpinMax)) return text;
  return std::to_string(std::clamp(*number, kSpinMin, kSpinMax));
}

std::string StepSpinText(std::string_view text, int delta) {
  // Widened before adding, so a step at either end of the int range cannot overflow.
  std::int64_t next = std::int64_t{SpinValue(text)} + delta;
  return std::to_string(std::clamp<std::int64_t>(next, kSpinMin, kSpinMax));
}

bool IsSpinInputChar(char32_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c < 0x20 || c == 0x7F;
}

}  // namespace tarvelin
