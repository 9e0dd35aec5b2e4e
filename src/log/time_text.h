#pragma once

#include <cstdint>
#include <string>

#include "common/local_time.h"
#include "log/regional_formats.h"

namespace tarvelin {

// Hours, minutes and seconds in the long time format.
std::string FormatLongTime(int hour, int minute, int second, const RegionalFormats& formats);

// The short date; then, unless the time is exactly midnight to the second,
// a blank and the long time.
std::string FormatTimeStamp(const LocalDateTime& t, const RegionalFormats& formats);
// The short date, a blank and the long time, midnight too: for a table
// whose column of times must not hold a bare date now and then.
std::string FormatDateAndTime(const LocalDateTime& t, const RegionalFormats& formats);

// A span of time in microseconds as hours, minutes and seconds with the
// locale's separator and hour digits, never with an AM/PM designator: a
// duration is no time of day. Rounded to whole milliseconds (ties to even),
// then the seconds truncated; the hours count on past 24. A negative span
// shows its magnitude. With two-digit hours 25 h 5 s shows as 25:00:05
// and 2.999 s as 00:00:02.
std::string FormatDuration(std::int64_t span_us, const RegionalFormats& formats);

}  // namespace tarvelin
