/*
 * Tests the status line of a measurement series, the time its next pass is due, and the progress a
 * running series reports. SeriesStatusText is fed hand-built SeriesProgress values, and
 * NextPassTime is fed elapsed milliseconds from a 10:00 start. ProgressRig wires a
 * MeasurementSeries to fakes: FakeFields supplies the addresses and minutes and, registered as
 * listener, collects every reported SeriesProgress in order. The series tests call RunPass, Start,
 * OnTimer and Cancel directly, then read that collected list by index.
 */
#include "series/series_progress.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "series/measurement_series.h"
#include "test_support.h"

namespace tarvelin::testing {
namespace {

// Short names for the page events in the scripts given to FakeBrowser.
constexpr auto Nav = PageEvent::Navigation;
constexpr auto Doc = PageEvent::DocumentComplete;

// Every time falls on one fixed day, so most checks compare only hour and minute, and the midnight
// case checks the day separately.
LocalDateTime At(int hour, int minute, int second = 0) { return LocalDateTime{2026, 12, 12, hour, minute, second, 0}; }

TEST(SeriesStatusTextTest, TextsForEachState) {
  using State = SeriesProgress::State;
  struct Row {
    const char* name;
    SeriesProgress progress;
    std::size_t records;
    const char* folder;
    const char* text;
  };
  // With no series, the text gives the record count in singular or plural and adds the journal
  // folder only when one is given. A running series gives pass, address out of count and next
  // pass, and drops the address part when the list is empty. A cancel shows its time cut to
  // minutes, so 00:07:59 reads 00:07, followed by the idle text.
  const Row rows[] = {
      {"before any series", {}, 0, "/home/u/.local/state/tarvelin-protokoll",
       "0 Messwerte in diesem Lauf · Journal: /home/u/.local/state/tarvelin-protokoll"},
      {"one record, no journal folder", {}, 1, "", "1 Messwert in diesem Lauf"},
      {"running", {State::Running, 3, 2, 5, At(14, 35), std::nullopt}, 12, "/j",
       "Durchgang 3 · Adresse 2 von 5 · nächster Durchgang um 14:35"},
      {"running over an empty list", {State::Running, 1, 0, 0, At(9, 5), std::nullopt}, 0, "/j",
       "Durchgang 1 · nächster Durchgang um 09:05"},
      {"cancelled", {State::Cancelled, 4, 0, 0, std::nullopt, At(0, 7, 59)}, 20, "/j",
       "Test abgebrochen um 00:07 · 20 Messwerte in diesem Lauf · Journal: /j"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SeriesStatusText(row.progress, row.records, row.folder), row.text);
  }
}

TEST(NextPassTimeTest, NextPointOfTheGridFromTheSeriesStart) {
  struct Row {
    std::int64_t elapsed_ms;
    int interval;
    LocalDateTime next;
  };
  // The rows agree with start + interval × (floor(elapsed / interval) + 1). For example, 17
  // minutes at interval 5 gives floor(17/5) = 3, so the next tick is the fourth, at 10:20. A
  // negative reading is taken as 0 and an interval of 0 as one minute.
  const Row rows[] = {
      {0, 5, At(10, 5)},                  // during the first pass
      {299'999, 5, At(10, 5)},            // just before the tick
      {300'000, 5, At(10, 10)},           // the tick itself started the second pass
      {17 * 60'000, 5, At(10, 20)},       // a long pass skipped the ticks at 10:05 to 10:15
      {-5, 5, At(10, 5)},                 // a clock reading before the start counts as the start
      {1'000, 0, At(10, 1)},              // an interval below one minute is one minute
      {23 * 3'600'000LL, 60, At(10, 0)},  // across midnight
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.elapsed_ms);
    const LocalDateTime next = NextPassTime(At(10, 0), row.elapsed_ms, row.interval);
    EXPECT_EQ(next.hour, row.next.hour);
    EXPECT_EQ(next.minute, row.next.minute);
  }
  // At 23 hours and interval 60 the next tick is 24 hours on, at 10:00 of the following day, so
  // the day moves from 12 to 13.
  EXPECT_EQ(NextPassTime(At(10, 0), 23 * 3'600'000LL, 60).day, 13);
}

// A series on fakes that tells its progress to the fields.
struct ProgressRig {
  FakeClock clock;
  FakePump pump{clock};
  FakeBrowser browser{pump};
  FakeFields fields;
  MeasurementSeries series{browser, clock, pump, fields, fields, GermanFormats()};
  ProgressRig() { series.AddListener(fields); }
};

TEST(SeriesProgressTest, SeriesReportsEachAddressAndTheCancel) {
  ProgressRig rig;
  // The structured binding depends on these five public members in this order.
  auto& [clock, pump, browser, fields, series] = rig;
  // The empty address in the middle still counts towards the three addresses reported.
  fields.addresses = {"http://a.test/", "", "http://c.test/"};
  fields.abort_minutes = 0;
  fields.interval_minutes = 15;

  // A pass run on its own, outside Start, reports no progress at all.
  series.RunPass();
  EXPECT_TRUE(fields.progress.empty()) << "a pass outside a series shows no series";

  series.Start();
  series.OnTimer();
  series.Cancel();

  // The indices match three reports per pass, one per address including the empty one, for the
  // start pass and the timer pass, plus one for the cancel.
  ASSERT_EQ(fields.progress.size(), 7u);
  const SeriesProgress& second = fields.progress[1];
  EXPECT_EQ(second.state, SeriesProgress::State::Running);
  EXPECT_EQ(second.pass, 1);
  EXPECT_EQ(second.address, 2);
  EXPECT_EQ(second.addresses, 3);
  ASSERT_TRUE(second.next_pass.has_value());
  EXPECT_EQ(second.next_pass->minute, 15) << "the series started at 10:00 with an interval of 15";
  EXPECT_EQ(fields.progress[3].pass, 2);
  EXPECT_EQ(fields.progress[6].state, SeriesProgress::State::Cancelled);
  EXPECT_TRUE(fields.progress[6].cancelled_at.has_value());
}

// The next pass after a long pass is the next tick still ahead, not the skipped one.
TEST(SeriesProgressTest, APassThatRunsPastItsTickNamesTheTickThatWillCome) {
  ProgressRig rig;
  auto& [clock, pump, browser, fields, series] = rig;
  fields.addresses = {"http://a.test/"};
  fields.abort_minutes = 2;
  fields.interval_minutes = 1;
  // The first pass of the series, at its start, takes 70 s: the tick a
  // minute after the start falls while it runs and is skipped.
  browser.pages["http://a.test/"] = {{Nav, 0, ""}, {Doc, 70'000, "A"}};
  series.Start();

  ASSERT_GE(fields.progress.size(), 2u);
  // The start minute is taken from the first report, whose next pass is one interval after the
  // start, so the test does not depend on where the fake clock begins.
  const int start_minute = fields.progress.front().next_pass->minute - 1;
  EXPECT_EQ(fields.progress.front().next_pass->minute, start_minute + 1) << "shown as the pass begins";
  ASSERT_TRUE(fields.progress.back().next_pass);
  EXPECT_EQ(fields.progress.back().state, SeriesProgress::State::Running);
  // 70 s into a series with a one-minute interval, floor(70/60) + 1 = 2 gives start + 2.
  EXPECT_EQ(fields.progress.back().next_pass->minute, start_minute + 2) << "the tick that will come";
  EXPECT_EQ(fields.progress.back().address, 1) << "still the pass's own progress";
}

}  // namespace
}  // namespace tarvelin::testing
