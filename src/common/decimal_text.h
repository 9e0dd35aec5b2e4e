#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

// A number with a fixed count of decimals and the decimal mark given, e.g.
// FormatDecimal(1.5, 3, ",") is "1,500". No grouping of thousands. The mark
// is a parameter, not the C library's LC_NUMERIC, because a GTK program runs
// with the user's locale set and printf would then put whatever that locale
// says, or nothing we can test. Rounds half away from zero; throws
// std::invalid_argument for a value that is not finite.
std::string FormatDecimal(double value, int decimals, std::string_view decimal_mark);

// The decimal mark of the process's LC_NUMERIC locale, "." when it has none.
std::string LocaleDecimalMark();

}  // namespace tarvelin
