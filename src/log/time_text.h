#pragma once

#include <string>

#include "common/local_time.h"
#include "log/regional_formats.h"

namespace tarvelin {

// Hours, minutes and seconds in the long time format.
std::string FormatLongTime(int hour, int minute, int second, const RegionalFormats& formats);

// The short date; then, unless the time is exactly midnight to the second,
// a blank and the long time.
std::string FormatTimeStamp(const LocalDateTime& t, const RegionalFormats& formats);

// The span between two clock readings shown as a time of day: rounded to
// whole milliseconds (ties to even), its magnitude, whole days dropped, the
// seconds truncated. 25 h 5 s shows as 1 h 5 s; 2.999 s as 2 s.
std::string FormatDuration(const LocalDateTime& start, const LocalDateTime& end, const RegionalFormats& formats);

}  // namespace tarvelin
