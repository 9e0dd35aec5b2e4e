#pragma once

#include <optional>
#include <string_view>

namespace tarvelin {

// Whole numbers as the numeric fields and the settings file write them:
// leading blanks, then an optional sign and decimal digits within the
// signed 32-bit range, or up to eight hex digits after "$", "x" or "0x"
// taken as a 32-bit pattern. nullopt when the text is anything else.
std::optional<int> ParseInteger(std::string_view text);

// ParseInteger's number, except that decimal digits beyond the signed
// 32-bit range are a number too, held at the nearer end of that range.
std::optional<int> ParseIntegerSaturating(std::string_view text);

}  // namespace tarvelin
