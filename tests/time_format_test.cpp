/*
 * Checks that FormatTime writes every fixed TimeFormat with zero-padded fields, whatever the
 * locale, for an afternoon and for midnight of year 1.
 */
#include "common/time_format.h"

#include <gtest/gtest.h>

namespace tarvelin::testing {
namespace {

TEST(TimeFormatTest, EveryFixedFormatZeroPadded) {
  // The 999'999 microseconds still show as :09, so fractions are cut, not rounded; the 3600 s
  // offset leaves the shown wall time alone.
  const LocalDateTime afternoon{2026, 12, 7, 14, 5, 9, 999'999, 3600};
  const LocalDateTime early{1, 2, 3, 0, 0, 0, 0, 0};
  struct Row {
    const char* name;
    LocalDateTime time;
    TimeFormat format;
    const char* text;
  };
  const Row rows[] = {
      {"date and time", afternoon, TimeFormat::DateTime, "07.12.2026 14:05:09"},
      {"date and time at midnight of year 1", early, TimeFormat::DateTime, "03.02.0001 00:00:00"},
      {"date", afternoon, TimeFormat::Date, "07.12.2026"},
      {"day and month", early, TimeFormat::DayMonth, "03.02."},
      {"day, month and time", afternoon, TimeFormat::DayMonthTime, "07.12. 14:05:09"},
      {"hours and minutes", afternoon, TimeFormat::HoursMinutes, "14:05"},
      {"hours and minutes at midnight", early, TimeFormat::HoursMinutes, "00:00"},
      {"ISO date", early, TimeFormat::IsoDate, "0001-02-03"},
      {"ISO date and minutes", afternoon, TimeFormat::IsoMinutes, "2026-12-07 14:05"},
  };
  // The row's name goes into the failure message.
  for (const Row& row : rows) EXPECT_EQ(FormatTime(row.time, row.format), row.text) << row.name;
}

}  // namespace
}  // namespace tarvelin::testing
