/*
 * Checks MeasurementSeries against fakes: one FakeClock drives a FakePump, and the pump replays
 * each address's scripted page events for FakeBrowser at set monotonic times. FakeFields supplies
 * the addresses, abort minutes and interval, and also collects the log lines, timer and wake-up
 * requests and progress that the series reports. Each test sets fields and page scripts, then
 * calls Start, RunPass, Cancel, OnTimer, OnWakeUp or OnWindowClosing, and compares the log block
 * of each address, the browser's call list and the records handed to listeners. Actions meant to
 * happen during a pass are queued with AtTest first, because a pass runs to its end inside the
 * pump before the call returns.
 */
#include "series/measurement_series.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/address_rule.h"
#include "fakes.h"
#include "test_support.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Short names for the page event kinds in the scripts. Each script entry gives a kind, its time in
// ms after the Navigate call, and a document name; the measurement counts from the Nav entry, so
// {Nav, 5}, {Doc, 3005} measures 3000 ms.
constexpr auto Nav = PageEvent::Navigation;
constexpr auto Doc = PageEvent::DocumentComplete;

// Expected abort line, written when an address's abort time runs out; it has no time stamp, only
// three leading tabs.
const char* const kAbort = "\t\t\tAbbruch der Aktion";

// Expected loading line: the fake clock's fixed date, the wall time of day given here, a tab and
// the address.
std::string Loading(const std::string& time, const std::string& address) {
  return "12.12.2026 " + time + "\tLade " + address;
}
// Expected line for the first completed document, with its name after two tabs; an empty name
// leaves the line ending in the tabs.
std::string Document(const std::string& name) { return "Status/Überschrift\t\t" + name; }
// Expected end line: the time of day the measurement ended and its duration as hh:mm:ss with the
// seconds cut, not rounded.
std::string End(const std::string& time, const std::string& duration) {
  return "12.12.2026 " + time + "\tEnde der Downloadaktion; Dauer: " + duration;
}

// Fixture whose members are built in declaration order, each fake taking a reference to the one
// before, so reordering them would hand a constructor an unbuilt object.
class MeasurementSeriesTest : public ::testing::Test {
 protected:
  FakeClock clock;
  FakePump pump{clock};
  FakeBrowser browser{pump};
  FakeFields fields;
  // The same FakeFields object is passed for two constructor parameters, so one fake plays both
  // roles.
  MeasurementSeries series{browser, clock, pump, fields, fields, GermanFormats()};

  // Registering fields as a listener fills its log, series_running and progress; FreshSeries below
  // skips this step.
  MeasurementSeriesTest() { series.AddListener(fields); }

  // Time on the monotonic clock relative to the moment the test begins.
  std::int64_t t0 = clock.monotonic_ms;
  // Queues an action on the pump for t0 + ms; it runs while the series waits inside the pump, once
  // the fake clock reaches that time.
  void AtTest(std::int64_t ms, std::function<void()> action) { pump.At(t0 + ms, std::move(action)); }
};

TEST_F(MeasurementSeriesTest, NormalLoadWritesLoadingDocumentAndEndLines) {
  fields.addresses = {"http://a.test/"};
  // Nav at 5 ms and Doc at 3005 ms give 3000 ms, shown as 00:00:03, ending at 10:00:03.
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 3005, "Seite A"}};

  series.Start();

  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://a.test/"), Document("Seite A"),
                                      End("10:00:03", "00:00:03")));
  // Each pass first replaces the browser, then every address is preceded by a Stop before its
  // Navigate.
  EXPECT_THAT(browser.calls, ElementsAre("Replace", "Stop", "Navigate http://a.test/"));
  // Start ran the first pass to its end before returning; the series stays active, waiting for its
  // timer.
  EXPECT_FALSE(series.State().pass_running);
  EXPECT_TRUE(series.SeriesActive());
  EXPECT_THAT(browser.errors, IsEmpty());
}

TEST_F(MeasurementSeriesTest, FirstFrameEndsTheMeasurementAndLateFramesOfThatPageWriteNothingLater) {
  fields.addresses = {"http://frames.test/", "http://b.test/"};
  // Two frames complete after the first document; the second page announces
  // its navigation late, so the late frame falls in its first wait.
  browser.pages["http://frames.test/"] = {{Nav, 5, ""}, {Doc, 1000, "Rahmen"}, {Doc, 1010, "Rahmen"}};
  // Frame page: the first Doc at 1000 ms ends it with 995 ms, shown as 00:00:00. b's Navigate
  // comes about 1 s in and its Nav only 500 ms later, so the frame's second Doc at 1010 ms arrives
  // while b is still in its first wait and must be ignored. b then measures 2000 − 500 = 1500 ms,
  // shown as 00:00:01 and ending at 10:00:03.
  browser.pages["http://b.test/"] = {{Nav, 500, ""}, {Doc, 2000, "B"}};

  series.Start();

  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://frames.test/"), Document("Rahmen"),
                                      End("10:00:01", "00:00:00"),
                                      // the late frame belongs to the first page: no line, no end for b
                                      Loading("10:00:01", "http://b.test/"), Document("B"),
                                      End("10:00:03", "00:00:01")));
}

TEST_F(MeasurementSeriesTest, CancelInTheFirstWaitStillLogsTheLoadingAndEndLines) {
  fields.addresses = {"http://silent.test/", "http://b.test/"};
  // The silent page has no script, so no Nav ever comes; the cancel at 2 s ends the first wait.
  AtTest(2000, [&] { series.Cancel(); });

  series.Start();

  // The loading line is written when the first wait ends, here at the cancel, so both lines carry
  // 10:00:02 and the block shows a zero duration.
  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:02", "http://silent.test/"), End("10:00:02", "00:00:00")));
  EXPECT_THAT(browser.calls, ElementsAre("Replace", "Stop", "Navigate http://silent.test/"));
  EXPECT_FALSE(series.State().pass_running);
  EXPECT_FALSE(series.SeriesActive());
  // Cancel ends the series, so no timer is left set for a next pass.
  EXPECT_FALSE(fields.timer_minutes.has_value());
}

TEST_F(MeasurementSeriesTest, CancelInTheSecondWaitEndsTheAddressAndThePass) {
  fields.addresses = {"http://slow.test/", "http://b.test/"};
  browser.pages["http://slow.test/"] = {{Nav, 5, ""}, {Doc, 30'000, "Slow"}};
  // Nav at 5 ms starts the measurement; the cancel at 2500 ms ends it after 2495 ms, shown as
  // 00:00:02.
  AtTest(2500, [&] { series.Cancel(); });

  series.Start();

  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://slow.test/"), End("10:00:02", "00:00:02")));
  // Replace, Stop and Navigate for the slow page only; the cancelled pass never reaches b.
  EXPECT_EQ(browser.calls.size(), 3u) << "no further address is loaded";
}

TEST_F(MeasurementSeriesTest, EmptyListWritesNothingAndTheSeriesStaysActive) {
  // With no addresses the pass writes nothing, but Start still begins the series and reports it as
  // running.
  series.Start();

  EXPECT_THAT(fields.log, IsEmpty());
  EXPECT_TRUE(series.SeriesActive());
  EXPECT_TRUE(fields.series_running);
}

TEST_F(MeasurementSeriesTest, EmptyLineRunsIntoTheDeadlineWithoutLoadingLine) {
  fields.addresses = {""};

  series.Start();

  // An empty address is still navigated to, but no Nav comes, so the first wait runs to the
  // one-minute deadline, and the block has no loading line and a zero duration.
  EXPECT_THAT(fields.log, ElementsAre(kAbort, End("10:01:00", "00:00:00")));
  EXPECT_THAT(browser.calls, ElementsAre("Replace", "Stop", "Navigate "));
}

TEST_F(MeasurementSeriesTest, AbortTimeReachedWritesTheAbortLineBeforeTheEndLine) {
  fields.addresses = {"http://hangs.test/"};
  browser.pages["http://hangs.test/"] = {{Nav, 5, ""}};

  series.Start();

  // The abort time counts from the loading line, 5 ms after the request,
  // so the block shows the whole minute, never 59 s.
  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://hangs.test/"), kAbort, End("10:01:00", "00:01:00")));
  // The waits block until the deadline instead of polling.
  EXPECT_LE(pump.waits, 3);
}

TEST_F(MeasurementSeriesTest, AbortTimeOfZeroOrBelowEndsEveryAddressAtOnce) {
  // Both rows share the fixture, so the log is cleared and the settings are set again for each
  // one. The series is never started; RunPass runs a single pass.
  for (int minutes : {0, -3}) {
    SCOPED_TRACE(minutes);
    fields.log.clear();
    fields.addresses = {"http://a.test/", "http://b.test/"};
    fields.abort_minutes = minutes;
    browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 100, "A"}};

    series.RunPass();

    // With no time to wait, a's Doc at 100 ms is never waited for: each address is loaded and
    // aborted at once, and b needs no script.
    EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://a.test/"), kAbort, End("10:00:00", "00:00:00"),
                                        Loading("10:00:00", "http://b.test/"), kAbort, End("10:00:00", "00:00:00")));
  }
}

TEST_F(MeasurementSeriesTest, DeadlineIsElapsedTimeSoLongUptimeAndLongAbortTimesGiveNoFalseAbort) {
  struct Row {
    const char* name;
    std::int64_t uptime_ms;
    int abort_minutes;
  };
  // Rows: an uptime 10 ms short of 2^32 ms, so the pass crosses that boundary; an abort time whose
  // milliseconds (100000 × 60000) exceed 32 bits, as anything above 71582 minutes does; and 51
  // days of uptime, which is already past 2^32 ms. Wrapping or overflowing arithmetic would fire
  // the deadline early in these cases.
  for (const Row& row : {Row{"tick count past 32 bits", (std::int64_t{1} << 32) - 10, 1},
                         Row{"abort time above 71582 minutes", 10'000, 100'000}, Row{"51 days up", 51LL * 86'400'000, 5}}) {
    SCOPED_TRACE(row.name);
    fields.log.clear();
    clock.monotonic_ms = row.uptime_ms;
    fields.abort_minutes = row.abort_minutes;
    fields.addresses = {"http://a.test/"};
    browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 2000, "A"}};

    series.RunPass();

    ASSERT_EQ(fields.log.size(), 3u);
    // The document line at 2 s shows that the deadline did not fire falsely before the page
    // completed.
    EXPECT_EQ(fields.log[1], Document("A"));
  }
}

TEST_F(MeasurementSeriesTest, ListIsTakenAsItStandsWhenThePassBegins) {
  fields.addresses = {"http://a.test/", "http://b.test/", "http://c.test/"};
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 100, "A"}};
  browser.pages["http://b.test/"] = {{Nav, 5, ""}, {Doc, 100, "B"}};
  browser.pages["http://c.test/"] = {{Nav, 5, ""}, {Doc, 100, "C"}};
  // Lines removed and changed while the pass runs apply from the next pass.
  AtTest(50, [&] { fields.addresses = {"http://x.test/"}; });

  series.RunPass();

  EXPECT_THAT(browser.calls, ElementsAre("Replace", "Stop", "Navigate http://a.test/", "Stop", "Navigate http://b.test/",
                                         "Stop", "Navigate http://c.test/"));
  // Three addresses with three lines each, all loaded from the list read when the pass began.
  EXPECT_EQ(fields.log.size(), 9u);
  EXPECT_EQ(std::count(fields.log.begin(), fields.log.end(), kAbort), 0);
}

TEST_F(MeasurementSeriesTest, DurationIsMeasuredOnTheMonotonicClock) {
  fields.addresses = {"http://a.test/"};
  // Nav at 5 ms and Doc at 20005 ms give 20000 ms on the monotonic clock, whatever the wall clock
  // does.
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 20'005, "A"}};
  struct Row {
    const char* name;
    std::int64_t wall_jump_us;
  };
  for (const Row& row : {Row{"summer time begins", 3'600'000'000}, Row{"summer time ends", -3'600'000'000},
                         Row{"clock set back by a minute", -60'000'000}}) {
    SCOPED_TRACE(row.name);
    fields.log.clear();
    // Halfway through the load the wall clock jumps by the row's amount in microseconds, while the
    // monotonic clock runs on.
    AtTest(10'000, [&, jump = row.wall_jump_us] { clock.wall_us += jump; });

    series.RunPass();

    ASSERT_EQ(fields.log.size(), 3u);
    EXPECT_THAT(fields.log[2], ::testing::EndsWith("Dauer: 00:00:20"));
    // The pump's clock has moved on, so t0 is reset and the next row's AtTest offset counts from
    // its own start.
    t0 = clock.monotonic_ms;
  }
}

TEST_F(MeasurementSeriesTest, DurationRoundsToWholeMillisecondsThenCutsTheSeconds) {
  fields.addresses = {"http://a.test/"};
  struct Row {
    std::int64_t doc_ms, extra_us;
    const char* shown;
  };
  // 2.9996 s rounds to 3.000 s; 2.9994 s to 2.999 s, shown as 2 s.
  for (const Row& row : {Row{2'999, 600, "00:00:03"}, Row{2'999, 400, "00:00:02"}}) {
    fields.log.clear();
    // Nav at 0 puts the measurement start at the Navigate call, so the duration is doc_ms plus the
    // extra microseconds.
    browser.pages["http://a.test/"] = {{Nav, 0, ""}, {Doc, row.doc_ms, "A"}};
    // AtTest takes an offset from t0, so the clock's current offset plus doc_ms schedules the
    // extra microseconds for the moment the Doc event is delivered.
    AtTest(clock.monotonic_ms - t0 + row.doc_ms, [&, extra = row.extra_us] { clock.extra_us = extra; });

    series.RunPass();

    ASSERT_EQ(fields.log.size(), 3u);
    EXPECT_THAT(fields.log[2], ::testing::EndsWith(std::string("Dauer: ") + row.shown));
    // Cleared so the next row starts without leftover microseconds.
    clock.extra_us = 0;
  }
}

// The series and its fakes, fresh for each row of a table.
struct FreshSeries {
  FakeClock clock;
  FakePump pump{clock};
  FakeBrowser browser{pump};
  FakeFields fields;
  MeasurementSeries series{browser, clock, pump, fields, fields, GermanFormats()};
};

TEST_F(MeasurementSeriesTest, NextPassBrowserIsMadeTenSecondsBeforeItsTickOrAtOnceWhenThatHasPassed) {
  struct Row {
    const char* name;
    int interval_minutes;
    std::int64_t pass_ms;  // from Start to the pass's end
    // Rows for a 1-minute interval, where the lead starts at 50 s: a pass ending at 49999 ms asks
    // for a wake-up in 1 ms; one ending at 50 s or later makes the browser at once; one ending at
    // 70 s, past its tick, waits for the 120 s tick's lead, 120000 − 10000 − 70000 = 40000 ms. For
    // 5 minutes: 300000 − 10000 − 3000 = 287000 ms.
    std::optional<std::int64_t> wake_in_ms;  // nullopt: made as the pass ends
  } rows[] = {
      {"interval far longer than the lead", 5, 3'000, 300'000 - 10'000 - 3'000},
      {"pass ends just before the lead begins", 1, 49'999, 1},
      {"pass ends as the lead begins", 1, 50'000, std::nullopt},
      {"pass ends inside the lead", 1, 55'000, std::nullopt},
      {"pass ran over its tick: the next tick's lead", 1, 70'000, 120'000 - 10'000 - 70'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshSeries fresh;
    // Binds the five public members of FreshSeries in declaration order, so each row gets a fresh
    // clock, pump, browser, fields and series.
    auto& [clock, pump, browser, fields, series] = fresh;
    fields.addresses = {"http://a.test/"};
    fields.interval_minutes = row.interval_minutes;
    // Two abort minutes keep a 70-second page from being aborted.
    fields.abort_minutes = 2;
    browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, row.pass_ms, "A"}};

    series.Start();

    EXPECT_EQ(fields.wake_in_ms, row.wake_in_ms);
    // A browser is made as the pass ends exactly when no wake-up was asked for.
    EXPECT_EQ(browser.prepared, !row.wake_in_ms);
    if (row.wake_in_ms) {
      // Advances to the requested wake-up, where OnWakeUp makes the browser ahead of the tick.
      clock.AdvanceTo(clock.monotonic_ms + *row.wake_in_ms);
      series.OnWakeUp();
      EXPECT_TRUE(browser.prepared) << "the wake-up makes it";
    }
    // The tick starts the second pass, which must use the browser made ahead instead of building
    // another.
    series.OnTimer();
    EXPECT_EQ(browser.replaced_by_prepared, 1) << "the second pass took it";
  }
}

TEST_F(MeasurementSeriesTest, ATickALittleEarlyStillMakesTheNextBrowserOnlyShortlyBeforeTheNextTick) {
  // The timer's tick may come up to a second before its grid point; a
  // short pass then ends before that point.
  struct Row {
    const char* name;
    std::int64_t tick_ms;  // when the second pass's tick comes, from Start
    std::int64_t pass_ms;  // how long that pass takes
    // The tick belongs to its grid point even when early. A 59750 ms tick with a 100 ms pass ends
    // at 59850 ms, and the next tick is at 120000, giving 120000 − 10000 − 59850. Taking the next
    // grid point after 59850 as 60000 would put it inside the lead and make the browser at once.
    // The last row ends at 129750 ms, past 120000, so it counts from 180000.
    std::int64_t wake_in_ms;
  } rows[] = {
      {"a quarter second early, a short pass", 59'750, 100, 120'000 - 10'000 - 59'850},
      {"on time", 60'000, 100, 120'000 - 10'000 - 60'100},
      {"late", 60'700, 100, 120'000 - 10'000 - 60'800},
      {"early, and the pass runs over the next tick", 59'750, 70'000, 180'000 - 10'000 - 129'750},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshSeries fresh;
    auto& [clock, pump, browser, fields, series] = fresh;
    fields.addresses = {"http://a.test/"};
    fields.interval_minutes = 1;
    fields.abort_minutes = 2;
    // FreshSeries adds no listener, so this row adds fields to receive the progress checked below.
    series.AddListener(fields);
    browser.pages["http://a.test/"] = {{Nav, 0, ""}, {Doc, 100, "A"}};
    const std::int64_t start = clock.monotonic_ms;
    series.Start();
    clock.AdvanceTo(start + 50'000);
    // The wake-up at 50 s makes the browser for the second pass, which the tick below takes.
    series.OnWakeUp();

    browser.pages["http://a.test/"] = {{Nav, 0, ""}, {Doc, row.pass_ms, "A"}};
    clock.AdvanceTo(start + row.tick_ms);
    // Cleared so the checks below see only what the second pass leaves.
    browser.prepared = false;
    fields.wake_in_ms.reset();
    fields.progress.clear();
    series.OnTimer();

    EXPECT_FALSE(browser.prepared) << "not made as the pass ends, to wait through the interval";
    EXPECT_EQ(fields.wake_in_ms, row.wake_in_ms);
    // The series started at 10:00; this is the pass of 10:01.
    ASSERT_FALSE(fields.progress.empty());
    ASSERT_TRUE(fields.progress.front().next_pass);
    // The pass for the 10:01 grid point reports 10:02 as the next pass while it runs.
    EXPECT_EQ(fields.progress.front().next_pass->minute, 2) << "the next pass shown while this one runs";
  }
}

TEST_F(MeasurementSeriesTest, BrowserIsReleasedAfterEachPassOnlyWhereAsked) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "headless" : "window");
    FreshSeries fresh;
    auto& [clock, pump, browser, fields, series] = fresh;
    series.ReleaseBrowserAfterPasses(release);
    fields.addresses = {"http://a.test/"};
    // With no abort time the address ends at once, so no page script is needed.
    fields.abort_minutes = 0;

    series.Start();
    // A released browser has no current page after the pass; a kept window still shows its last
    // one.
    EXPECT_EQ(browser.current, !release) << "the window keeps its last page";
    EXPECT_FALSE(browser.prepared) << "nothing is made for the next pass yet";
    series.OnWakeUp();
    EXPECT_TRUE(browser.prepared);
    series.OnTimer();
    EXPECT_EQ(browser.current, !release);
    EXPECT_TRUE(fields.wake_in_ms.has_value());
  }
}

TEST_F(MeasurementSeriesTest, NothingIsMadeAheadOutsideASeriesOrAfterItsEnd) {
  fields.addresses = {"http://a.test/"};
  fields.abort_minutes = 0;

  // A lone RunPass belongs to no series, so it neither asks for a wake-up nor makes anything when
  // one comes.
  series.RunPass();
  series.OnWakeUp();
  EXPECT_FALSE(browser.prepared) << "a pass outside a series prepares nothing";
  EXPECT_FALSE(fields.wake_in_ms);

  series.Start();
  ASSERT_TRUE(fields.wake_in_ms);
  series.OnWakeUp();
  series.Cancel();
  EXPECT_FALSE(browser.prepared) << "Cancel drops what was made";
  EXPECT_FALSE(fields.wake_in_ms) << "and the wake-up still to come";
  // A wake-up that arrives after Cancel must not bring the dropped browser back.
  series.OnWakeUp();
  EXPECT_FALSE(browser.prepared) << "a wake-up that was due already makes nothing";

  series.Start();
  series.OnWakeUp();
  // Closing the window ends the series just as Cancel does, dropping the prepared browser and the
  // pending wake-up.
  series.OnWindowClosing();
  EXPECT_FALSE(browser.prepared);
  EXPECT_FALSE(fields.wake_in_ms);
}

TEST_F(MeasurementSeriesTest, WakeUpDuringAPassLeavesItsBrowserAlone) {
  fields.addresses = {"http://a.test/"};
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 3005, "A"}};
  // The wake-up comes 1 s into the pass, while the pass's own browser is in use.
  AtTest(1000, [&] { series.OnWakeUp(); });

  series.Start();

  EXPECT_FALSE(browser.prepared);
  // With the default five-minute interval: 300000 − 10000 − 3005 ms, counted from the pass's end
  // at 3005 ms.
  EXPECT_EQ(fields.wake_in_ms, 300'000 - 10'000 - 3005) << "the pass's end makes the next wake-up";
}

TEST_F(MeasurementSeriesTest, TimerTickDuringAPassLeavesThePassAlone) {
  fields.addresses = {"http://a.test/"};
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 3005, "A"}};
  AtTest(1000, [&] { series.OnTimer(); });

  series.Start();

  // A single replacement shows that the tick started no second pass while the first was running.
  EXPECT_EQ(browser.replacements, 1);
  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://a.test/"), Document("A"), End("10:00:03", "00:00:03")));
}

TEST_F(MeasurementSeriesTest, TimerTickBetweenPassesRunsAPassWithTheListAsItIsThen) {
  fields.addresses = {"http://a.test/"};
  fields.abort_minutes = 0;
  series.Start();
  // Changed after the first pass, so the tick's pass reads the new list.
  fields.addresses = {"http://b.test/"};

  series.OnTimer();

  EXPECT_EQ(browser.replacements, 2);
  EXPECT_EQ(browser.calls.back(), "Navigate http://b.test/");
  // Three lines for a from the first pass and three for b from the second.
  EXPECT_EQ(fields.log.size(), 6u) << "the second pass's block follows the first's";
}

TEST_F(MeasurementSeriesTest, DocumentThatCannotReportItsNameShowsTheErrorAndEndsTheMeasurement) {
  fields.addresses = {"http://image.test/"};
  browser.pages["http://image.test/"] = {{Nav, 5, ""}, {Doc, 1005, "x"}};
  // The fake's document cannot give its name, so reading it fails.
  browser.document_not_html = true;

  series.Start();

  EXPECT_THAT(browser.errors, ElementsAre("Interface not supported."));
  // The failure is shown as a browser error, no document line is written, and the measurement ends
  // at the Doc event, 1000 ms after Nav.
  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://image.test/"), End("10:00:01", "00:00:01")));
}

TEST_F(MeasurementSeriesTest, DocumentWithoutNameGivesALineEndingInTwoTabs) {
  fields.addresses = {"http://untitled.test/"};
  browser.pages["http://untitled.test/"] = {{Nav, 5, ""}, {Doc, 10, ""}};

  series.RunPass();

  EXPECT_EQ(fields.log[1], "Status/Überschrift\t\t");
}

TEST_F(MeasurementSeriesTest, DocumentCompleteOutsideAPassChangesNothing) {
  fields.addresses = {"http://a.test/"};
  fields.abort_minutes = 0;
  series.RunPass();
  const auto log_before = fields.log;
  const PassState before = series.State();

  browser.document_name = "Clicked link";
  // A document completing after the pass, as after a click in the kept window, must not add a line
  // or mark a page as loaded.
  browser.Deliver([](BrowserEvents& h) { h.OnDocumentComplete(); });

  EXPECT_EQ(fields.log, log_before);
  EXPECT_EQ(series.State().page_loaded, before.page_loaded);
}

TEST_F(MeasurementSeriesTest, FailedNavigateRunsIntoTheDeadline) {
  fields.addresses = {"http://refused.test/"};
  // Navigate fails silently, so no Nav ever comes.
  browser.navigate_fails = true;

  series.RunPass();

  // The first wait runs into the deadline, so the loading line is written late with the abort
  // line, and the duration is zero because no navigation began.
  EXPECT_THAT(fields.log, ElementsAre(Loading("10:01:00", "http://refused.test/"), kAbort, End("10:01:00", "00:00:00")));
  EXPECT_THAT(browser.errors, IsEmpty());
}

TEST_F(MeasurementSeriesTest, FailedStopEndsThePassButLaterPassesStillRun) {
  fields.addresses = {"http://a.test/"};
  fields.abort_minutes = 0;
  browser.stop_fails = true;

  // The fake Stop throws and the exception leaves Start, but pass_running must still be cleared,
  // or every later tick would take the pass as still running.
  EXPECT_THROW(series.Start(), std::runtime_error);
  EXPECT_FALSE(series.State().pass_running);

  browser.stop_fails = false;
  series.OnTimer();
  EXPECT_EQ(browser.replacements, 2);
  // The failed pass wrote no lines; these three come from the tick's pass.
  EXPECT_EQ(fields.log.size(), 3u);
}

TEST_F(MeasurementSeriesTest, ListenersAndTimerFollowTheSeries) {
  struct Row {
    const char* moment;
    bool running, timer;
  };
  auto expect = [&](const Row& row) {
    SCOPED_TRACE(row.moment);
    EXPECT_EQ(fields.series_running, row.running);
    EXPECT_EQ(series.SeriesActive(), row.running);
    EXPECT_EQ(fields.timer_minutes.has_value(), row.timer);
  };
  fields.addresses = {"http://a.test/"};
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Doc, 10, "A"}};
  fields.interval_minutes = 7;
  // Checked 7 ms in, while the first pass waits for its document: the series and its timer are
  // already on.
  AtTest(7, [&] { expect({"during the first pass", true, true}); });

  expect({"program start", false, false});
  series.Start();
  expect({"after the first pass", true, true});
  EXPECT_EQ(fields.timer_minutes, 7);
  series.Cancel();
  expect({"after Cancel", false, false});
}

TEST_F(MeasurementSeriesTest, IntervalOutsideTheFieldLimitsIsHeldWithinThem) {
  // Typed intervals are clamped to between 1 and 100000 minutes before the timer is set.
  for (auto [typed, used] : {std::pair{0, 1}, {-5, 1}, {250'000, 100'000}, {30, 30}}) {
    fields.interval_minutes = typed;
    series.Start();
    EXPECT_EQ(fields.timer_minutes, used) << typed;
    series.Cancel();
  }
}

TEST_F(MeasurementSeriesTest, StartAfterCancelRunsTheWholeList) {
  fields.addresses = {"http://a.test/", "http://b.test/"};
  fields.abort_minutes = 0;
  series.Start();
  series.Cancel();
  fields.log.clear();

  series.Start();

  // Two addresses with three lines each: the new series starts again from the first address.
  EXPECT_EQ(fields.log.size(), 6u);
}

TEST_F(MeasurementSeriesTest, ClosingTheWindowEndsARunningPassAtOnce) {
  fields.addresses = {"http://slow.test/", "http://b.test/", "http://c.test/"};
  browser.pages["http://slow.test/"] = {{Nav, 5, ""}};
  // Closing comes 1 s in, while the slow page's second wait has no end in view.
  AtTest(1000, [&] { series.OnWindowClosing(); });

  series.Start();

  // The pass ends at once: no abort line, no later addresses, and no timer for a next pass.
  EXPECT_THAT(fields.log, ElementsAre(Loading("10:00:00", "http://slow.test/"), End("10:00:01", "00:00:00")));
  EXPECT_FALSE(fields.timer_minutes.has_value());
}

// Collects what the series hands on for the journal and the statistics.
class RecordingSink : public SeriesListener {
 public:
  std::vector<LocalDateTime> series_starts;
  std::vector<MeasurementRecord> records;
  // How many log lines stood when each record arrived.
  std::vector<std::size_t> log_lines_then;
  // Set in SetUp before any pass runs, since Recorded reads it.
  const FakeFields* fields = nullptr;

  void SeriesStarted(const LocalDateTime& start) override { series_starts.push_back(start); }
  void Recorded(const RecordedMeasurement& measurement) override {
    records.push_back(measurement.Record());
    log_lines_then.push_back(fields->log.size());
  }
};

class SeriesRecordTest : public MeasurementSeriesTest {
 protected:
  RecordingSink sink;
  // The constructor has already added fields, so the sink is added after it and hears each line
  // after fields has logged it.
  void SetUp() override {
    sink.fields = &fields;
    series.AddListener(sink);
  }
};

TEST_F(SeriesRecordTest, EachAddressGetsOneRecordWithItsOwnOutcomeTimesAndDetails) {
  // A load, an empty line and a page without answer, run in two series, give three records per
  // series.
  fields.addresses = {"http://a.test/", "", "http://silent.test/"};
  // The measurement starts when the engine announces the navigation.
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 1005, "A"}};
  LoadDetails loaded;
  loaded.http_status = 200;
  loaded.final_url = "http://a.test/";
  loaded.title = "A";
  loaded.timing = NavigationTimingEntry{};
  browser.loaded_details["http://a.test/"] = loaded;

  series.Start();
  // Cancel between the Starts, so the second Start begins a new series with its own start time.
  series.Cancel();
  series.Start();

  ASSERT_EQ(sink.series_starts.size(), 2u);
  ASSERT_EQ(sink.records.size(), 6u);
  const MeasurementRecord& a = sink.records[0];
  EXPECT_EQ(a.pass, 1);
  EXPECT_EQ(a.index, 0);
  EXPECT_EQ(a.outcome, Outcome::Loaded);
  // PageLoaded at 1005 ms, counted from Nav at 5 ms, gives 1000000 µs for first document, page
  // load and duration alike.
  EXPECT_EQ(a.first_document_us, 1'000'000);
  EXPECT_EQ(a.page_load_us, 1'000'000);
  EXPECT_EQ(a.duration_us, 1'000'000);
  EXPECT_EQ(a.http_status, 200) << "the details of its own load, taken before the next address";
  EXPECT_EQ(a.title, "A");
  EXPECT_EQ(a.failure, std::nullopt);

  const MeasurementRecord& empty = sink.records[1];
  EXPECT_EQ(empty.index, 1);
  EXPECT_EQ(empty.outcome, Outcome::NoAddress);
  EXPECT_EQ(empty.http_status, std::nullopt) << "nothing of the page before";
  // Its block shows no wait, but the line cost the abort time: the record
  // starts when the wait began and lasts as long as it did.
  EXPECT_EQ(empty.duration_us, 60'000'000);
  EXPECT_EQ(empty.end.WallMicroseconds() - empty.start.WallMicroseconds(), 60'000'000);

  const MeasurementRecord& silent = sink.records[2];
  EXPECT_EQ(silent.outcome, Outcome::Aborted);
  EXPECT_EQ(silent.first_document_us, std::nullopt);
  ASSERT_TRUE(silent.failure.has_value());
  EXPECT_EQ(silent.failure->kind, FailureKind::NoAnswer);

  // A new series counts its passes from one again and names its own start.
  EXPECT_EQ(sink.records[3].pass, 1);
  EXPECT_EQ(sink.records[3].series, sink.series_starts[1]);
  EXPECT_NE(sink.series_starts[0], sink.series_starts[1]);
  // Each record is handed on once its end line is written, before the next
  // address's loading line.
  EXPECT_EQ(sink.log_lines_then[0], 3u);
}

TEST_F(SeriesRecordTest, PageLoadIsNullWhenTheNextAddressStopsThePageFirst) {
  fields.addresses = {"http://frames.test/", "http://b.test/"};
  // The frames page's own load event would come at 2.5 s, after the next
  // address began.
  browser.pages["http://frames.test/"] = {{Nav, 5, ""}, {Doc, 1005, "Rahmen"}, {PageEvent::PageLoaded, 2500, ""}};
  // The frames page's Doc at 1005 ms ends its measurement; b is started around 1 s, so the frames
  // page's load event at 2500 ms would come after b's Stop. b: 705 − 5 = 700 ms.
  browser.pages["http://b.test/"] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 705, "B"}};
  LoadDetails b;
  b.http_status = 200;
  b.timing = NavigationTimingEntry{};
  browser.loaded_details["http://b.test/"] = b;

  series.RunPass();

  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].page_load_us, std::nullopt) << "the next address's stop came first";
  EXPECT_EQ(sink.records[1].page_load_us, 700'000);
  EXPECT_EQ(sink.records[1].first_document_us, 700'000);
  EXPECT_EQ(sink.records[1].pass, 1);
}

TEST_F(SeriesRecordTest, TheRecordWaitsForTheTimingOfTheLoadEventsEnd) {
  fields.addresses = {"http://a.test/", "http://b.test/"};
  // At its load event the page's timing is the one read at
  // DOMContentLoaded; the complete one follows 40 ms later.
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 105, "A"}, {PageEvent::Timing, 145, ""}};
  NavigationTimingEntry early;
  early.response_start = 10;
  early.response_end = 20;
  early.dom_content_loaded_event_end = 50;
  NavigationTimingEntry complete = early;
  complete.load_event_end = 95;
  LoadDetails loaded;
  loaded.http_status = 200;
  loaded.timing = early;
  browser.loaded_details["http://a.test/"] = loaded;
  browser.late_timing["http://a.test/"] = complete;

  series.RunPass();

  ASSERT_EQ(sink.records.size(), 2u);
  // load_event_end 95 minus dom_content_loaded_event_end 50 gives 45 ms, so it comes from the
  // late, complete timing.
  EXPECT_EQ(sink.records[0].phases.load_event_us, 45'000);
  // 105 − 5 ms: the 40 ms spent waiting for the timing is not counted.
  EXPECT_EQ(sink.records[0].duration_us, 100'000) << "the wait is no part of the measurement";
}

TEST_F(SeriesRecordTest, TheRecordWaitsAFrameForThePaintTimesButNotForever) {
  fields.addresses = {"http://a.test/", "http://never.test/", "http://b.test/"};
  NavigationTimingEntry complete;
  complete.response_end = 20;
  complete.dom_content_loaded_event_end = 50;
  complete.load_event_end = 95;
  LoadDetails loaded;
  loaded.http_status = 200;
  loaded.timing = complete;
  for (const char* url : {"http://a.test/", "http://never.test/", "http://b.test/"}) browser.loaded_details[url] = loaded;
  // The page's paint times come a frame after its load event; a page whose
  // script never reports them costs the wait's bound, no more.
  browser.pages["http://a.test/"] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 105, "A"}, {PageEvent::Paint, 125, ""}};
  // The late paint report whose first value appears as the 88000 µs first contentful paint below.
  browser.late_paint["http://a.test/"] = {88.0, std::nullopt, false, true};
  browser.pages["http://never.test/"] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 105, "N"}};
  browser.pages["http://b.test/"] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 105, "B"}};

  const std::int64_t begin = clock.MonotonicMs();
  series.RunPass();

  ASSERT_EQ(sink.records.size(), 3u);
  // The paint arrived within the wait, so its time is kept; never.test gets none.
  EXPECT_EQ(sink.records[0].first_contentful_paint_us, 88'000);
  EXPECT_EQ(sink.records[1].first_contentful_paint_us, std::nullopt);
  EXPECT_EQ(sink.records[0].duration_us, 100'000) << "the wait is no part of the measurement";
  // a: 105 ms and 20 for its paint; never: 105 and the bound; b: 105 and the bound.
  EXPECT_EQ(clock.MonotonicMs() - begin, 125 + 2 * (105 + MeasurementSeries::kTimingWaitMs));
}

TEST_F(SeriesRecordTest, ALoadThatWentWrongGetsItsPictureBeforeTheNextAddressClearsTheView) {
  // 404, a redirect to another host, a plain load and a redirect elsewhere: all but fine.test
  // count as gone wrong and get a picture.
  fields.addresses = {"http://missing.test/", "http://away.test/", "http://fine.test/", "http://login.test/"};
  auto arrived = [](int status, const std::string& final_url) {
    LoadDetails d;
    d.http_status = status;
    d.final_url = final_url;
    d.anything_arrived = true;
    return d;
  };
  browser.loaded_details["http://missing.test/"] = arrived(404, "http://missing.test/");
  browser.loaded_details["http://away.test/"] = arrived(200, "http://login.hotel.test/");
  browser.loaded_details["http://fine.test/"] = arrived(200, "http://fine.test/");
  browser.loaded_details["http://login.test/"] = arrived(200, "http://elsewhere.test/");
  for (const std::string& url : fields.addresses) browser.pages[url] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 105, "T"}};
  std::vector<std::string> notices;
  // Room for one picture of 5000 bytes, not two: each new one makes the
  // one before it go, and every record keeps its name.
  PictureStore store("/journal", 8000, [&](const std::string& message) { notices.push_back(message); });
  series.EnableSnapshots([] { return "/journal/2026-12-12T14-05-00-bilder"; }, store);

  series.RunPass();

  ASSERT_EQ(sink.records.size(), 4u);
  // Names are relative to the store's folder, and the number after the last hyphen is the
  // address's position in the list, counting from one.
  EXPECT_EQ(sink.records[0].snapshot, "2026-12-12T14-05-00-bilder/durchgang-1-adresse-1.png");
  EXPECT_EQ(sink.records[1].snapshot, "2026-12-12T14-05-00-bilder/durchgang-1-adresse-2.png");
  EXPECT_EQ(sink.records[2].snapshot, std::nullopt) << "nothing went wrong";
  EXPECT_EQ(sink.records[3].snapshot, "2026-12-12T14-05-00-bilder/durchgang-1-adresse-4.png");
  // Each new picture pushed out the one before, leaving only the last 5000 bytes, while every
  // record keeps its name.
  EXPECT_EQ(store.TotalBytes(), 5000);
  // The notice comes once, when the store first reaches its limit.
  EXPECT_THAT(notices, ElementsAre("Die Bilder haben 8000 Bytes erreicht: die ältesten werden gelöscht"));
  // Each picture is taken while the page still shows, before the next Stop.
  EXPECT_THAT(browser.calls,
              ElementsAre("Replace", "Stop", "Navigate http://missing.test/",
                          "Snapshot /journal/2026-12-12T14-05-00-bilder/durchgang-1-adresse-1.png", "Stop",
                          "Navigate http://away.test/",
                          "Snapshot /journal/2026-12-12T14-05-00-bilder/durchgang-1-adresse-2.png", "Stop",
                          "Navigate http://fine.test/", "Stop", "Navigate http://login.test/",
                          "Snapshot /journal/2026-12-12T14-05-00-bilder/durchgang-1-adresse-4.png"));

  // A picture larger than the whole store is not named.
  store.SetLimit(100);
  fields.addresses = {"http://missing.test/"};
  const std::size_t named_before = sink.records.size();
  // The same address, now with a store too small for its picture.
  series.RunPass();
  ASSERT_EQ(sink.records.size(), named_before + 1);
  EXPECT_EQ(sink.records.back().snapshot, std::nullopt);
  store.SetLimit(8000);

  // A browser that never answers costs the wait's bound, no more.
  browser.snapshot_delay_ms = -1;
  fields.addresses = {"http://missing.test/"};
  series.EnableSnapshots([] { return "/journal/x-bilder"; }, store);
  const std::size_t records_before = sink.records.size();
  const std::int64_t before = clock.MonotonicMs();
  series.RunPass();
  ASSERT_EQ(sink.records.size(), records_before + 1);
  EXPECT_EQ(sink.records.back().snapshot, std::nullopt);
  // The page's 105 ms, the timing wait that runs out because no timing was given, and the snapshot
  // wait that runs out too.
  EXPECT_EQ(clock.MonotonicMs() - before, 105 + MeasurementSeries::kTimingWaitMs + MeasurementSeries::kSnapshotWaitMs);
}

TEST_F(SeriesRecordTest, APictureThatArrivesAfterTheWaitGaveUpIsRemoved) {
  // A real temporary folder, because this test checks files on disk; mkdtemp fills in the trailing
  // X characters.
  std::string folder = (std::filesystem::temp_directory_path() / "tarvelin-bilder-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  fields.addresses = {"http://missing.test/"};
  LoadDetails missing;
  missing.http_status = 404;
  missing.final_url = "http://missing.test/";
  missing.anything_arrived = true;
  browser.loaded_details["http://missing.test/"] = missing;
  browser.pages["http://missing.test/"] = {{Nav, 5, ""}, {PageEvent::PageLoaded, 105, "T"}};
  browser.snapshot_files = true;
  // Rooted at the folder's parent, so record names begin with the folder's own name.
  PictureStore store(std::filesystem::path(folder).parent_path().string(), 1'000'000);
  series.EnableSnapshots([&] { return folder; }, store);
  auto pictures = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    return names;
  };

  series.RunPass();  // answered in time
  // The second pass's answer is delayed 500 ms past the snapshot wait, so the wait gives up first.
  browser.snapshot_delay_ms = MeasurementSeries::kSnapshotWaitMs + 500;
  series.RunPass();  // answered half a second too late
  // Keeps the pump running for another second, so the late picture arrives and is removed.
  pump.WaitUntil(clock.MonotonicMs() + 1'000);

  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].snapshot, std::filesystem::path(folder).filename().string() + "/durchgang-1-adresse-1.png");
  EXPECT_EQ(sink.records[1].snapshot, std::nullopt);
  EXPECT_THAT(pictures(), ElementsAre("durchgang-1-adresse-1.png")) << "the late picture of pass 2 is gone";
  // Removes the temporary folder and its files.
  std::filesystem::remove_all(folder);
}

TEST_F(SeriesRecordTest, CancelDuringAnAddressRecordsItAsCancelled) {
  fields.addresses = {"http://silent.test/", "http://b.test/"};
  browser.pages["http://silent.test/"] = {{Nav, 5, ""}};
  // Cancel at 2005 ms, 2000 ms after the Nav at 5 ms, while the page never completes.
  AtTest(2005, [&] { series.Cancel(); });

  series.Start();

  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].outcome, Outcome::Cancelled);
  EXPECT_EQ(sink.records[0].duration_us, 2'000'000);
  // A cancelled address is not a failure: it keeps no failure kind, unlike the aborted silent page
  // above.
  EXPECT_EQ(sink.records[0].failure, std::nullopt);
}

}  // namespace
}  // namespace tarvelin::testing

namespace tarvelin::testing {
namespace {

TEST_F(SeriesRecordTest, RefusedAddressesAreNeitherLoadedNorRecordedAndCostNoWait) {
  // An address with a control character in it.
  const std::string control = std::string("http://a.test/\x01") + "x";
  // The prefix puts this one past kMaxAddressBytes.
  const std::string huge = "http://a.test/" + std::string(kMaxAddressBytes, 'a');
  fields.addresses = {control, huge, "http://b.test/"};
  browser.pages["http://b.test/"] = {{Nav, 5, ""}, {Doc, 100, "B"}};

  series.RunPass();

  // Each refused address gets its refusal line and an end line with zero duration, without a
  // loading line and without waiting.
  EXPECT_THAT(fields.log, ElementsAre("\t\t\tAdresse abgelehnt: enthält ein Steuerzeichen",
                                      End("10:00:00", "00:00:00"),
                                      "\t\t\tAdresse abgelehnt: länger als 8192 Bytes",
                                      End("10:00:00", "00:00:00"), Loading("10:00:00", "http://b.test/"),
                                      Document("B"), End("10:00:00", "00:00:00")));
  // Every address still gets its Stop, but only b is navigated to.
  EXPECT_THAT(browser.calls, ElementsAre("Replace", "Stop", "Stop", "Stop", "Navigate http://b.test/"));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].address, "http://b.test/");
}

// Tells every event as a word, to see the order the listeners hear them in.
class EventLog : public SeriesListener {
 public:
  std::vector<std::string> events;

  void SeriesStarted(const LocalDateTime&) override { events.push_back("started"); }
  void SeriesEnded() override { events.push_back("ended"); }
  void PassStarted(int pass, const std::vector<std::string>& addresses) override {
    events.push_back("pass " + std::to_string(pass) + " of " + std::to_string(addresses.size()));
  }
  void ProgressChanged(const SeriesProgress& p) override {
    events.push_back(p.state == SeriesProgress::State::Cancelled ? "cancelled"
                                                                 : "address " + std::to_string(p.address));
  }
  // The line's first word after its last tab: "Lade", "Abbr", "Ende".
  void LogLine(const std::string& line) override { events.push_back(line.substr(line.rfind('\t') + 1, 4)); }
  // Words a record by its address, to see where in the sequence it arrives.
  void Recorded(const RecordedMeasurement& m) override { events.push_back("record " + m.Record().address); }
  void PassEnded(int pass) override { events.push_back("pass " + std::to_string(pass) + " ended"); }
};

TEST_F(MeasurementSeriesTest, EveryListenerHearsTheSeriesInTheOrderItHappens) {
  fields.addresses = {"http://a.test/", "http://b.test/"};
  // No abort time, so each address gives a loading, an abort and an end line at once.
  fields.abort_minutes = 0;
  EventLog first;
  EventLog second;
  series.AddListener(first);
  series.AddListener(second);

  series.Start();
  series.Cancel();

  // Each record comes just after the next address's progress and before its loading line; the
  // cancel's progress comes after the series has ended.
  EXPECT_THAT(first.events, ElementsAre("started", "pass 1 of 2", "address 1", "Lade", "Abbr", "Ende", "address 2",
                                        "record http://a.test/", "Lade", "Abbr", "Ende", "record http://b.test/",
                                        "pass 1 ended", "ended", "cancelled"));
  EXPECT_EQ(second.events, first.events);
  EXPECT_EQ(fields.log.size(), 6u) << "the listener added first still hears every line";

  // A listener taken away hears nothing more.
  series.RemoveListener(second);
  series.Start();
  series.Cancel();
  // The second listener stays at the 15 events of the first series; the first hears the second
  // series too.
  EXPECT_EQ(second.events.size(), 15u);
  EXPECT_GT(first.events.size(), 15u);
}

TEST_F(MeasurementSeriesTest, ARecordIsMadeIntoJsonOnceForAllItsListeners) {
  fields.addresses = {"http://a.test/"};
  fields.abort_minutes = 0;
  // Where each listener found the record's JSON line, and what it said.
  std::vector<const std::string*> lines_seen;
  std::string text;
  // Local listener holding references to the test's vector and string, so both instances write
  // into the same two variables.
  struct JsonReader : SeriesListener {
    std::vector<const std::string*>& seen;
    std::string& text;
    JsonReader(std::vector<const std::string*>& s, std::string& t) : seen(s), text(t) {}
    void Recorded(const RecordedMeasurement& m) override {
      // The address of the string is kept, so the two listeners can be compared by identity.
      seen.push_back(&m.JsonLine());
      text = m.JsonLine();
    }
  } first(lines_seen, text), second(lines_seen, text);
  series.AddListener(first);
  series.AddListener(second);

  series.RunPass();

  ASSERT_EQ(lines_seen.size(), 2u);
  // The same address means the JSON line was built once and shared, not rebuilt for each listener.
  EXPECT_EQ(lines_seen[0], lines_seen[1]) << "the second listener got the line the first one made";
  EXPECT_THAT(text, ::testing::HasSubstr("\"address\":\"http://a.test/\""));
}

}  // namespace
}  // namespace tarvelin::testing
