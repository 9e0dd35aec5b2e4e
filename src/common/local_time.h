#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <string>

namespace tarvelin {

// The units of WallMicroseconds and UtcMicroseconds. A day is 24 hours of
// the wall clock; across a change of the zone's offset it is not the time
// that passes.
inline constexpr std::int64_t kSecondUs = 1'000'000;
inline constexpr std::int64_t kHourUs = 3600 * kSecondUs;
inline constexpr std::int64_t kDayUs = 24 * kHourUs;

// A reading of the local wall clock. Microseconds are kept so that a
// duration can be rounded to whole milliseconds the way users expect
// (2.9996 s is 3 s on the log).
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  // East of UTC, as the zone was at that moment (3600 for CET, 7200 in
  // summer). The record's ISO 8601 times need it; a reading built from wall
  // microseconds knows no zone and says 0.
  int utc_offset_seconds = 0;

  // Microseconds since 1970-01-01 00:00 of the same wall clock; differences
  // of two readings are wall-clock spans, as the log shows them. The offset
  // plays no part.
  std::int64_t WallMicroseconds() const;

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Days in the month (1..12) of the Gregorian calendar: 29 for February of
// a leap year.
int DaysInMonth(int year, int month);

// Whether a clock can show the reading, as read back from a file: a date
// of the calendar with a four-digit year (1 to 9999, as ISO 8601 writes
// it), a time of day without a leap second (the system clock never shows
// :60), and an offset of at most 18 hours either way. Today's zones span
// -12:00 to +14:00; the local mean times of old dates stay within 18 hours
// too, and further out an offset is nothing but a damaged text.
bool IsPossibleReading(const LocalDateTime& t);

// The instant a wall-clock reading stands for, by its offset from UTC:
// microseconds since 1970-01-01 00:00 UTC.
std::int64_t UtcMicroseconds(const LocalDateTime& time);

// An offset from UTC as ISO 8601 writes it: "+01:00", "-03:30". ISO 8601
// offsets have no seconds; only historic zones have any, and the nearest
// minute is as close as the format can say.
std::string UtcOffsetText(int utc_offset_seconds);

// The local zone's offset from UTC at a wall-clock reading, in seconds
// east; the program asks the system, a test says.
using UtcOffsetAt = std::function<int(const LocalDateTime& wall)>;
// A stretch of time, [from, to), in instants (UtcMicroseconds); a record
// lies in it when its start does. Instants, not wall-clock readings, so
// that the hour the end of summer time repeats is read once, not twice.
struct TimeSpan {
  std::int64_t from_utc_us = std::numeric_limits<std::int64_t>::min();
  std::int64_t to_utc_us = std::numeric_limits<std::int64_t>::max();

  static TimeSpan All() { return {}; }
  static TimeSpan Between(const LocalDateTime& from, const LocalDateTime& to) {
    return {UtcMicroseconds(from), UtcMicroseconds(to)};
  }
  bool Holds(const LocalDateTime& time) const {
    const std::int64_t t = UtcMicroseconds(time);
    return t >= from_utc_us && t < to_utc_us;
  }
};

// Inverse of WallMicroseconds, for tests and fakes.
LocalDateTime LocalDateTimeFromWallMicroseconds(std::int64_t us);

// The reading as the C library's calendar fields, with summer time left
// for the library to decide (tm_isdst = -1).
std::tm CalendarFields(const LocalDateTime& t);

}  // namespace tarvelin
