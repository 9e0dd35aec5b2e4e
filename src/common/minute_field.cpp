/*
 * Applies the minute limits to a field's text, reading it with ParseIntegerSaturating so that huge
 * numbers clamp rather than count as no number. Correcting and stepping both return text, never a
 * bare value.
 */
#include "common/minute_field.h"

#include <algorithm>
#include <cstdint>

#include "common/integer_text.h"

namespace tarvelin {

int MinuteFieldValue(std::string_view text) { return ParseIntegerSaturating(text).value_or(kMinuteFieldMin); }

std::string CorrectMinuteFieldText(const std::string& text) {
  std::optional<int> number = ParseIntegerSaturating(text);
  // Text that is no number, or that is already within the limits, comes back as typed, spaces and
  // sign included.
  if (!number || (*number >= kMinuteFieldMin && *number <= kMinuteFieldMax)) return text;
  return std::to_string(std::clamp(*number, kMinuteFieldMin, kMinuteFieldMax));
}

std::string StepMinuteFieldText(std::string_view text, int delta) {
  // Widened before adding, so a delta added to the maximum int cannot overflow.
  std::int64_t next = std::int64_t{MinuteFieldValue(text)} + delta;
  return std::to_string(std::clamp<std::int64_t>(next, kMinuteFieldMin, kMinuteFieldMax));
}

bool IsMinuteFieldInputChar(char32_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c < 0x20 || c == 0x7F;
}

}  // namespace tarvelin
