#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

// The copyright line as the about dialog shows it: year takes the place of
// the first "XXXX" (exact, case-sensitive), written in decimal without
// padding. A caption without the placeholder gets the year in front, with
// no blank in between; a second placeholder, or a fifth X, stays as it is.
std::string FillInCopyrightYear(std::string_view caption, int year);

}  // namespace tarvelin
