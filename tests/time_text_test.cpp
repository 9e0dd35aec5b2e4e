/*
 * Tests RegionalFormats, built from a locale's five time strings, and the texts made with it: time
 * stamps, date with time, and durations, plus the wall-clock round trip of LocalDateTime. The
 * helpers build fixed formats so that results do not depend on installed locales; only
 * InstalledLocales reads real ones.
 */
#include "log/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarvelin {
namespace {

// "%T" is %H:%M:%S, which means 24 hours, leading zeros and ":".
RegionalFormats German() { return RegionalFormats::FromLangInfo({"%d.%m.%Y", "%T", "", "", ""}); }
// "%r" together with a 12-hour pattern and AM/PM gives a 12-hour format with the designator after
// the time.
RegionalFormats UnitedStates() {
  return RegionalFormats::FromLangInfo({"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"});
}
// Designator first and an hour without leading zero, as some Asian locales write it.
RegionalFormats DesignatorFirst() {
  return RegionalFormats::FromLangInfo({"%Y-%m-%d", "%p %l:%M:%S", "%p %l:%M:%S", "AM", "PM"});
}
// "%H.%M.%S" makes "." the time separator.
RegionalFormats Finnish() { return RegionalFormats::FromLangInfo({"%d.%m.%Y", "%H.%M.%S", "", "", ""}); }

// Every time falls on 12 December 2026, and us is in microseconds.
LocalDateTime At(int h, int m, int s, int us = 0) { return {2026, 12, 12, h, m, s, us}; }

TEST(RegionalFormatsTest, DerivedFromTheLocalesTimeData) {
  struct Row {
    const char* name;
    LangInfo info;
    std::string separator;
    bool leading_zero, twelve_hour, designator_first;
  };
  for (const Row& row : {
           Row{"de_DE", {"%d.%m.%Y", "%T", "", "", ""}, ":", true, false, false},
           Row{"en_US", {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"}, ":", true, true, false},
           Row{"fi_FI", {"%d.%m.%Y", "%H.%M.%S", "", "", ""}, ".", true, false, false},
           Row{"ko_KR style", {"%Y", "%H:%M", "%p %I:%M:%S", "AM", "PM"}, ":", true, false, false},
           Row{"12-hour pattern, no designators", {"%d.%m.%Y", "%I:%M:%S", "", "", ""}, ":", true, false, false},
           Row{"no leading zero", {"%d/%m/%Y", "%-I:%M:%S %p", "", "am", "pm"}, ":", false, true, false},
           Row{"space-padded 24-hour", {"%d/%m/%Y", "%k:%M:%S", "", "", ""}, ":", false, false, false},
           Row{"designator first", {"%Y", "%p %I:%M:%S", "", "AM", "PM"}, ":", true, true, true},
           Row{"no hour field at all", {"%Y", "", "", "", ""}, ":", true, false, false},
       }) {
    // Names the row in any failure within this iteration.
    SCOPED_TRACE(row.name);
    RegionalFormats f = RegionalFormats::FromLangInfo(row.info);
    // The date pattern is taken over unchanged.
    EXPECT_EQ(f.short_date, row.info.date_format);
    EXPECT_EQ(f.time_separator, row.separator);
    EXPECT_EQ(f.hour_leading_zero, row.leading_zero);
    EXPECT_EQ(f.twelve_hour, row.twelve_hour);
    EXPECT_EQ(f.designator_first, row.designator_first);
  }
}

TEST(TimeStampTest, ShortDateThenLongTimeUnlessExactlyMidnight) {
  struct Row {
    const char* name;
    RegionalFormats formats;
    LocalDateTime time;
    const char* shown;
  };
  for (const Row& row : {
           // Midnight is judged to the second: 999'999 microseconds past it still show the date
           // alone, while one second past it shows the time.
           Row{"24-hour", German(), At(9, 5, 3), "12.12.2026 09:05:03"},
           Row{"midnight to the second shows the date alone", German(), At(0, 0, 0, 999'999), "12.12.2026"},
           Row{"one second past midnight", German(), At(0, 0, 1), "12.12.2026 00:00:01"},
           Row{"12-hour morning", UnitedStates(), At(9, 5, 3), "12/12/2026 09:05:03 AM"},
           Row{"12-hour afternoon", UnitedStates(), At(13, 5, 3), "12/12/2026 01:05:03 PM"},
           Row{"12-hour noon", UnitedStates(), At(12, 0, 0), "12/12/2026 12:00:00 PM"},
           Row{"12-hour just before midnight", UnitedStates(), At(23, 59, 59), "12/12/2026 11:59:59 PM"},
           Row{"12-hour just after midnight", UnitedStates(), At(0, 0, 1), "12/12/2026 12:00:01 AM"},
           Row{"designator first, no leading zero", DesignatorFirst(), At(7, 8, 9), "2026-12-12 AM 7:08:09"},
           Row{"locale's own separator", Finnish(), At(17, 30, 0), "12.12.2026 17.30.00"},
       }) {
    EXPECT_EQ(FormatTimeStamp(row.time, row.formats), row.shown) << row.name;
  }
}

// A table's column of times shows the time at midnight too: a bare date
// among times reads as a day without a time.
TEST(TimeStampTest, DateAndTimeShowsMidnight) {
  // Unlike FormatTimeStamp, midnight keeps its time here, and in 12-hour form it reads 12:00:00
  // AM.
  EXPECT_EQ(FormatDateAndTime(At(0, 0, 0), German()), "12.12.2026 00:00:00");
  EXPECT_EQ(FormatDateAndTime(At(9, 5, 3), German()), "12.12.2026 09:05:03");
  EXPECT_EQ(FormatDateAndTime(At(0, 0, 0), UnitedStates()), "12/12/2026 12:00:00 AM");
}

constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kHourUs = 3600 * kSecondUs;

// Microseconds are rounded to milliseconds with ties to even, and the milliseconds are then cut to
// whole seconds. Hours are not wrapped at a day, and no designator or 12-hour hour is used.
TEST(DurationTest, HoursMinutesSecondsWithoutDesignatorRoundedToMillisecondsThenTruncated) {
  struct Row {
    const char* name;
    std::int64_t span_us;
    RegionalFormats formats;
    const char* shown;
  };
  for (const Row& row : {
           // 2'999'500 µs is 2999.5 ms, which rounds to even 3000 and shows 3 s, while 2'998'500
           // µs rounds to 2998 ms and shows 2 s. The magnitude of INT64_MIN,
           // 9'223'372'036'854'775'808 µs, does not fit in int64, yet it rounds to
           // 9'223'372'036'854'776 ms, which is 9'223'372'036'854 s or 2562047788 h and 54 s.
           Row{"3 seconds", 3 * kSecondUs, German(), "00:00:03"},
           Row{"zero", 0, German(), "00:00:00"},
           Row{"2.9996 s rounds up to 3 s", 2'999'600, German(), "00:00:03"},
           Row{"2.9995 s is 2999.5 ms, a tie, rounds to even 3000", 2'999'500, German(), "00:00:03"},
           Row{"2.9985 s is a tie that rounds to even 2998", 2'998'500, German(), "00:00:02"},
           Row{"2.999 s shows 2 s", 2'999'000, German(), "00:00:02"},
           Row{"a negative span shows its magnitude", -5 * kSecondUs, German(), "00:00:05"},
           Row{"just under a day", 24 * kHourUs - kSecondUs, German(), "23:59:59"},
           Row{"25 h 5 s keeps its day", 25 * kHourUs + 5 * kSecondUs, German(), "25:00:05"},
           Row{"100 hours", 100 * kHourUs + 61 * kSecondUs, German(), "100:01:01"},
           Row{"the longest span there is", INT64_MIN, German(), "2562047788:00:54"},
           Row{"12-hour locale, 3 seconds, no AM", 3 * kSecondUs, UnitedStates(), "00:00:03"},
           Row{"12-hour locale, 13 hours, no PM and no 1", 13 * kHourUs, UnitedStates(), "13:00:00"},
           Row{"12-hour locale, 25 h", 25 * kHourUs, UnitedStates(), "25:00:00"},
           Row{"designator first, hour without leading zero", 3 * kSecondUs, DesignatorFirst(), "0:00:03"},
           Row{"designator first, 12 hours", 12 * kHourUs, DesignatorFirst(), "12:00:00"},
           Row{"locale's own separator", 3 * kHourUs + 4 * 60 * kSecondUs, Finnish(), "03.04.00"},
       }) {
    EXPECT_EQ(FormatDuration(row.span_us, row.formats), row.shown) << row.name;
  }
}

// 90'005'000'000 µs is 90005 s, which is 25 h, 0 min and 5 s.
TEST(DurationTest, SpanOverMidnightAndPastADay) {
  EXPECT_EQ(FormatDuration(2'000'000, UnitedStates()), "00:00:02");
  EXPECT_EQ(FormatDuration(90'005'000'000, German()), "25:00:05");
}

// Needs de_DE.UTF-8 and en_US.UTF-8 to be installed, and an unknown locale makes FromLocale throw
// std::runtime_error.
TEST(RegionalFormatsTest, InstalledLocales) {
  struct Row {
    const char* locale;
    const char* stamp;
    const char* duration;
  };
  for (const Row& row : {Row{"de_DE.UTF-8", "12.12.2026 09:05:03", "00:00:03"},
                         Row{"en_US.UTF-8", "12/12/2026 09:05:03 AM", "00:00:03"}}) {
    SCOPED_TRACE(row.locale);
    RegionalFormats f = RegionalFormats::FromLocale(row.locale);
    EXPECT_EQ(FormatTimeStamp(At(9, 5, 3), f), row.stamp);
    EXPECT_EQ(FormatDuration(3'000'000, f), row.duration);
  }
  EXPECT_THROW(RegionalFormats::FromLocale("xx_NOWHERE.UTF-8"), std::runtime_error);
}

// The times cover a leap day, a day before 1970 and 1 March 2100, which follows 28 February
// because 2100 is no leap year.
TEST(LocalDateTimeTest, WallClockRoundTrips) {
  for (const LocalDateTime& t : {LocalDateTime{2026, 12, 12, 10, 0, 0, 1}, LocalDateTime{2024, 2, 29, 23, 59, 59, 999'999},
                                 LocalDateTime{1969, 12, 31, 0, 0, 0, 0}, LocalDateTime{2100, 3, 1, 12, 30, 0, 0}}) {
    // Whole values are compared, so the microseconds must survive the round trip too.
    EXPECT_EQ(LocalDateTimeFromWallMicroseconds(t.WallMicroseconds()), t);
  }
}

}  // namespace
}  // namespace tarvelin
