#pragma once

#include <string>

#include "common/local_time.h"

namespace tarvelin {

// The program's fixed ways of writing a time, whatever the user's regional
// formats (those are the log's, in log/time_text.h): the German ones of
// the statistics, the chart and the report, and the ISO ones that the
// report's span fields read back and its file names carry. Zero-padded;
// the offset is never shown (see UtcOffsetText).
enum class TimeFormat {
  DateTime,      // "07.12.2026 14:05:09"
  Date,          // "07.12.2026"
  DayMonth,      // "07.12."
  DayMonthTime,  // "07.12. 14:05:09"
  HoursMinutes,  // "14:05"
  IsoDate,       // "2026-12-07"
  IsoMinutes,    // "2026-12-07 14:05"
};

std::string FormatTime(const LocalDateTime& t, TimeFormat format);

}  // namespace tarvelin
