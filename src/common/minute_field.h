#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

// The rules of the numeric fields (interval and abort time), which hold
// whole minutes. A field's text is read by ParseIntegerSaturating:
// "99999999999" is far beyond the maximum, not "no number", so the field
// corrects it to the maximum and the series never runs on a value the
// field does not show.
inline constexpr int kMinuteFieldMin = 1;
inline constexpr int kMinuteFieldMax = 100000;

// The field's value: the field number, unclamped (a field that still has
// the focus may hold 0 or 200000), or the minimum when the text is no
// number.
int MinuteFieldValue(std::string_view text);

// The text after the field loses the focus: a field number outside the
// limits becomes the nearer limit; anything else stays as typed.
std::string CorrectMinuteFieldText(const std::string& text);

// The text after one step up (+1) or down (-1), held within the limits.
std::string StepMinuteFieldText(std::string_view text, int delta);

// Typing filter: digits, signs and control characters are accepted.
bool IsMinuteFieldInputChar(char32_t c);

}  // namespace tarvelin
