/*
 * Checks the history span choices. Each span's display text must map back to the same span. The
 * window ShownTime returns must hold its earliest instant and the current time, and nothing an
 * hour earlier. RangeOfSpan must start at that same instant, read on the local clock of that
 * moment, even when the UTC offset changed in between, and it must always end at now.
 */
#include "history/history_span.h"

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

// Builds a wall-clock reading one hour east of UTC, setting only year, month, day and hour, so the
// rows' times differ by whole hours.
LocalDateTime At(int day, int hour, int month = 12) {
  LocalDateTime t;
  t.year = 2026;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.utc_offset_seconds = 3600;
  return t;
}

TEST(HistorySpanTest, EachChoiceReadsBackFromItsTextAndCoversItsTime) {
  const LocalDateTime now = At(13, 12);
  const LocalDateTime program_start = At(13, 9);
  struct Row {
    HistorySpan span;
    const char* text;
    LocalDateTime inside;
    LocalDateTime outside;
  };
  // Each inside time is the span's earliest held instant and each outside time lies one hour
  // before it. For Day, now is 12:00 on day 13, so 12:00 on day 12 is held and 11:00 is not. Month
  // reaches back to the same hour thirty days earlier in the previous month.
  const Row rows[] = {
      {HistorySpan::SinceStart, "seit Programmstart", At(13, 9), At(13, 8)},
      {HistorySpan::Day, "24 Stunden", At(12, 12), At(12, 11)},
      {HistorySpan::Week, "7 Tage", At(6, 12), At(6, 11)},
      {HistorySpan::Month, "30 Tage", At(13, 12, 11), At(13, 11, 11)},
      {HistorySpan::All, "alles", At(1, 0), At(1, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(HistorySpanText(row.span), row.text);
    EXPECT_EQ(HistorySpanOfText(row.text), row.span);
    const TimeSpan shown = ShownTime(row.span, now, program_start);
    EXPECT_TRUE(shown.Holds(row.inside));
    EXPECT_TRUE(shown.Holds(now)) << "records arriving now belong to every span";
    // All has no lower bound, so its outside time is not checked.
    if (row.span != HistorySpan::All) {
      EXPECT_FALSE(shown.Holds(row.outside));
    }
  }
  // The text lookup is exact: the lowercase spelling maps to no span.
  EXPECT_EQ(HistorySpanOfText("7 tage"), std::nullopt) << "a hand-edited value that names nothing";
  EXPECT_EQ(kDefaultHistorySpan, HistorySpan::Week);
}

TEST(HistorySpanTest, RangesBeginAtTheInstantBackOnTheClockOfThatMoment) {
  // Summer time in the test's zone from 14.12.2026 on.
  const UtcOffsetAt offset_at = [](const LocalDateTime& wall) {
    // From day 14 the clock is two hours ahead of UTC. Now, 12:00 at +2, is 10:00 UTC. A day back
    // is 10:00 UTC on day 13, which reads 11:00 at +1.
    return wall.month == 12 && wall.day >= 14 ? 7200 : 3600;
  };
  LocalDateTime now = At(14, 12);
  now.utc_offset_seconds = 7200;
  const LocalDateTime program_start = At(14, 9);
  struct Row {
    HistorySpan span;
    std::optional<LocalDateTime> from;
  };
  const Row rows[] = {
      {HistorySpan::SinceStart, program_start},
      {HistorySpan::Day, At(13, 11)},
      {HistorySpan::Week, At(7, 11)},
      {HistorySpan::Month, At(14, 11, 11)},
      {HistorySpan::All, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(HistorySpanText(row.span));
    // The range's start is a local reading computed with offset_at; All has no start.
    const SpanRange range = RangeOfSpan(row.span, now, program_start, offset_at);
    EXPECT_EQ(range.from, row.from);
    EXPECT_EQ(range.to, now);
    // The pages show from the same instant on.
    if (row.from) {
      // ShownTime counts in UTC microseconds, so its start must equal the range's local start
      // converted back to UTC.
      EXPECT_EQ(ShownTime(row.span, now, program_start).from_utc_us, UtcMicroseconds(*row.from));
    }
  }
}

}  // namespace
}  // namespace tarvelin
