/*
 * Turns calendar readings into microseconds since 1970-01-01 of the same wall clock and back,
 * using day counts per 400-year cycle of the Gregorian calendar. It also checks that a reading is
 * one a clock can show, builds C library calendar fields from a reading, writes offsets as text
 * and gives the UTC instant of a reading. WallMicroseconds and LocalDateTimeFromWallMicroseconds
 * are exact inverses for any date the day count can reach. The offset plays no part until
 * UtcMicroseconds subtracts it.
 */
#include "common/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace tarvelin {
namespace {

// Equal to kDayUs in the header.
constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Counts years from March, so that February, and any leap day, is the last month of a year.
  // Worked for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 +
  // 135080 − 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr int kMaxUtcOffsetSeconds = 18 * 3600;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Valid only for month 1..12, which indexes kDays directly.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsPossibleReading(const LocalDateTime& t) {
  // The month is tested before the day, so the && chain calls DaysInMonth only with a month in
  // 1..12.
  return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
         t.second >= 0 && t.second <= 59 && t.microsecond >= 0 && t.microsecond <= 999'999 &&
         t.utc_offset_seconds >= -kMaxUtcOffsetSeconds && t.utc_offset_seconds <= kMaxUtcOffsetSeconds;
}

std::int64_t LocalDateTime::WallMicroseconds() const {
  // hour is widened first, so the whole product is computed in 64 bits.
  std::int64_t time_of_day = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1'000'000 + microsecond;
  return DaysFromCivil(year, month, day) * kMicrosPerDay + time_of_day;
}

LocalDateTime LocalDateTimeFromWallMicroseconds(std::int64_t us) {
  // Division truncates toward zero, so a negative remainder is moved into [0, day). Example: us =
  // −1 gives days −1 and rest kMicrosPerDay − 1, which is 1969-12-31 23:59:59.999999.
  std::int64_t days = us / kMicrosPerDay;
  std::int64_t rest = us % kMicrosPerDay;
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  // Counts from the same March-based origin that DaysFromCivil subtracts, and floors the era for
  // days before it.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  LocalDateTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next calendar year in the March-based count.
  t.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (t.month <= 2));
  t.microsecond = static_cast<int>(rest % 1'000'000);
  rest /= 1'000'000;
  t.second = static_cast<int>(rest % 60);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.hour = static_cast<int>(rest / 3600);
  return t;
}

std::tm CalendarFields(const LocalDateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return tm;
}

std::string UtcOffsetText(int utc_offset_seconds) {
  // Rounds to the nearest minute. 3630 s gives 61 minutes ("+01:01"); 3629 s gives 60 ("+01:00").
  const int minutes = (std::abs(utc_offset_seconds) + 30) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", utc_offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::int64_t UtcMicroseconds(const LocalDateTime& time) {
  // A wall reading of 12:00 with offset 3600 is 11:00 UTC.
  return time.WallMicroseconds() - std::int64_t{time.utc_offset_seconds} * 1'000'000;
}

}  // namespace tarvelin
