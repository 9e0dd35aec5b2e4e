/*
 * Writes a reading in one of the fixed formats with snprintf. Fields are zero-padded to two or
 * four digits but never cut, so a wider or negative value still appears in full.
 */
#include "common/time_format.h"

#include <cstdio>

namespace tarvelin {

std::string FormatTime(const LocalDateTime& t, TimeFormat format) {
  // Room for every field at its widest (an int of 11 characters), so that
  // even a damaged reading is written whole.
  char text[96] = "";
  switch (format) {
    case TimeFormat::DateTime:
      std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                    t.second);
      break;
    case TimeFormat::Date: std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.day, t.month, t.year); break;
    case TimeFormat::DayMonth: std::snprintf(text, sizeof text, "%02d.%02d.", t.day, t.month); break;
    case TimeFormat::DayMonthTime:
      std::snprintf(text, sizeof text, "%02d.%02d. %02d:%02d:%02d", t.day, t.month, t.hour, t.minute, t.second);
      break;
    case TimeFormat::HoursMinutes: std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute); break;
    case TimeFormat::IsoDate: std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day); break;
    case TimeFormat::IsoMinutes:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
      break;
  }
  // A format value outside the enum writes nothing and returns "".
  return text;
}

}  // namespace tarvelin
