#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelin {

// The numeric fields (interval and abort time) hold whole minutes.
inline constexpr int kSpinMin = 1;
inline constexpr int kSpinMax = 100000;

// The number a field's text spells: leading blanks, then an optional sign
// and decimal digits within the signed 32-bit range, or up to eight hex
// digits after "$", "x" or "0x" taken as a 32-bit pattern. nullopt when the
// text is anything else.
std::optional<int> ParseSpinNumber(std::string_view text);

// The number a field's text stands for: ParseSpinNumber's, except that
// decimal digits beyond the signed 32-bit range are a number too, held at
// the nearer end of that range. "99999999999" is far beyond the maximum,
// not "no number", so the field corrects it to the maximum and the series
// never runs on a value the field does not show.
std::optional<int> ParseFieldNumber(std::string_view text);

// The field's value: the field number, unclamped (a field that still has
// the focus may hold 0 or 200000), or the minimum when the text is no
// number.
int SpinValue(std::string_view text);

// The text after the field loses the focus: a field number outside the
// limits becomes the nearer limit; anything else stays as typed.
std::string CorrectSpinText(const std::string& text);

// The text after one step up (+1) or down (-1), held within the limits.
std::string StepSpinText(std::string_view text, int delta);

// Typing filter: digits, signs and control characters are accepted.
bool IsSpinInputChar(char32_t c);

}  // namespace tarvelin
