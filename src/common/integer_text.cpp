#include "common/integer_text.h"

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
  return static_cast<std::int32_t>(pattern);
}

// Decimal digits after an optional sign. Beyond the signed 32-bit range
// the text is no number, or with saturate the nearer end of the range.
std::optional<int> ParseDecimal(std::string_view text, bool saturate) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // One more than the largest magnitude: every longer text is beyond the
  // range, and the sum stays far from overflowing.
  constexpr std::int64_t kBeyond = std::int64_t{std::numeric_limits<int>::max()} + 2;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kBeyond);
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
    if (!saturate) return std::nullopt;
    return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  }
  return static_cast<int>(value);
}

std::optional<int> ParseNumber(std::string_view text, bool saturate) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X'))
    return ParseHex(text.substr(1));
  if (text.starts_with("0x") || text.starts_with("0X")) return ParseHex(text.substr(2));
  return ParseDecimal(text, saturate);
}

}  // namespace

std::optional<int> ParseInteger(std::string_view text) { return ParseNumber(text, false); }

std::optional<int> ParseIntegerSaturating(std::string_view text) { return ParseNumber(text, true); }

}  // namespace tarvelin
