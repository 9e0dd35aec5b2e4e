/*
 * Tests for ChartViewport, which keeps the visible time range over ChartData::Extent: wheel zoom
 * around a plot fraction, panning by a fraction of the plot width, following the newest records,
 * and showing everything or a chosen range. Each test lays the chart out through the viewport
 * before and after a step and compares the clock times at pixels via PlotFraction, in the
 * coordinates the layout draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/chart_model.h"
#include "chart/chart_viewport.h"
#include "record_builder.h"

namespace tarvelin {
namespace {

using testing::March2025;
using testing::RecordBuilder;

// The chart code's own microsecond constants, so spans compare exactly with its clamps.
constexpr std::int64_t kMinute = kChartMinute;
constexpr std::int64_t kHour = kChartHour;
constexpr std::int64_t kDay = kChartDay;

// Ten days of one address every ten minutes, from 1 March 00:00.
ChartData TenDays() {
  ChartData data;
  const std::int64_t start = March2025(1, 0, 0).WallMicroseconds();
  for (std::int64_t t = start; t <= start + 10 * kDay; t += 10 * kMinute)
    data.Add(RecordBuilder("http://a/", LocalDateTimeFromWallMicroseconds(t)).InSeries(March2025(1, 0, 0)).Loaded(300));
  return data;
}

// The clock time at pixel x of a laid-out chart.
double TimeAt(const ChartLayout& layout, double x) {
  return static_cast<double>(layout.from_wall_us) +
         PlotFraction(layout, x) * static_cast<double>(layout.to_wall_us - layout.from_wall_us);
}

constexpr double kWidth = 900, kHeight = 400;

TEST(ChartViewport, WheelZoomKeepsThePointersTimeUnderThePointer) {
  struct Row {
    const char* name;
    double x;       // the pointer, pixels from the area's left
    double factor;  // > 1 in
    std::int64_t span_us;  // what the view spans afterwards
  };
  const ChartData data = TenDays();
  const std::int64_t all = 10 * kDay;
  // A factor of 2 halves the ten-day span and 0.5 doubles it; factors far past the limits are
  // clamped to the two zoom spans, and the pointer's time must stay within 2 µs.
  const Row rows[] = {
      {"in at the middle", 400, 2, all / 2},
      {"in near the left edge", 70, 4, all / 4},
      {"out near the right edge", 650, 0.5, all * 2},
      {"in by far: stops at two minutes", 300, 1e9, ChartViewport::kMinimumZoomSpanUs},
      {"out by far: stops at 400 days", 500, 1e-9, ChartViewport::kMaximumZoomSpanUs},
  };
  for (const Row& row : rows) {
    ChartViewport viewport;
    const ChartLayout before = LayOutChart(data, viewport, kWidth, kHeight);
    // ZoomAround takes the extent, the pointer's plot fraction and the factor; afterwards the view
    // no longer follows.
    viewport.ZoomAround(data.Extent(), PlotFraction(before, row.x), row.factor);
    const ChartLayout after = LayOutChart(data, viewport, kWidth, kHeight);
    EXPECT_NEAR(TimeAt(after, row.x), TimeAt(before, row.x), 2) << row.name;
    EXPECT_NEAR(static_cast<double>(after.to_wall_us - after.from_wall_us), static_cast<double>(row.span_us), 2)
        << row.name;
    EXPECT_FALSE(viewport.Following()) << row.name;
  }

  // Steps one after the other, in and back out, come back to where they began.
  ChartViewport viewport;
  const ChartLayout first = LayOutChart(data, viewport, kWidth, kHeight);
  // Twenty steps in by 1.25 and twenty out by 1/1.25 at one fraction; 100 µs of drift is allowed.
  for (int i = 0; i < 20; ++i) viewport.ZoomAround(data.Extent(), PlotFraction(first, 333), 1.25);
  for (int i = 0; i < 20; ++i) viewport.ZoomAround(data.Extent(), PlotFraction(first, 333), 1 / 1.25);
  const ChartLayout back = LayOutChart(data, viewport, kWidth, kHeight);
  EXPECT_NEAR(static_cast<double>(back.from_wall_us), static_cast<double>(first.from_wall_us), 100);
  EXPECT_NEAR(static_cast<double>(back.to_wall_us), static_cast<double>(first.to_wall_us), 100);
}

TEST(ChartViewport, DraggingMovesTheTimeWithThePointerUntilTheRecordsWouldLeave) {
  struct Row {
    const char* name;
    double dx;  // pixels the pointer moved
    bool held_back;  // the view stopped before the records left it
  };
  const Row rows[] = {
      {"right: earlier times come in", 120, false},
      {"left: later ones", -300, false},
      {"far right: the first record stays at the right edge", 50'000, true},
      {"far left: the last record stays at the left edge", -50'000, true},
  };
  const ChartData data = TenDays();
  for (const Row& row : rows) {
    ChartViewport viewport;
    // Starts from the newest day, so the view begins against the right end of the records.
    viewport.ShowLatest(kDay);
    const ChartLayout before = LayOutChart(data, viewport, kWidth, kHeight);
    const double x = 400;
    // Pan takes a fraction of the visible width; a pointer moving right shows earlier times, hence
    // the minus sign.
    viewport.Pan(data.Extent(), -row.dx / before.plot.width);
    const ChartLayout after = LayOutChart(data, viewport, kWidth, kHeight);
    EXPECT_EQ(after.to_wall_us - after.from_wall_us, kDay) << row.name << ": the width stays";
    if (!row.held_back) {
      EXPECT_NEAR(TimeAt(after, x + row.dx), TimeAt(before, x), 2) << row.name;
    } else if (row.dx > 0) {
      // Panned far right, the view stops with its right edge on the first record; far left, with
      // its left edge on the last.
      EXPECT_EQ(after.to_wall_us, data.Extent()->from_us) << row.name;
    } else {
      EXPECT_EQ(after.from_wall_us, data.Extent()->to_us) << row.name;
    }
    EXPECT_FALSE(viewport.Following()) << row.name;
  }
}

TEST(ChartViewport, TheNewestSpansFollowNewRecordsAndAChosenRangeStays) {
  ChartData data = TenDays();
  const std::int64_t last = data.Extent()->to_us;
  const auto add_later = [&](std::int64_t after_us) {
    data.Add(RecordBuilder("http://a/", LocalDateTimeFromWallMicroseconds(data.Extent()->to_us + after_us))
                 .InSeries(March2025(1, 0, 0))
                 .Loaded(300));
  };

  ChartViewport viewport;
  EXPECT_EQ(viewport.Visible(data.Extent()), (TimeRange{data.Extent()->from_us, last})) << "everything at first";
  viewport.ShowLatest(kDay);
  EXPECT_TRUE(viewport.Following());
  EXPECT_EQ(viewport.Visible(data.Extent()), (TimeRange{last - kDay, last}));
  add_later(10 * kMinute);
  EXPECT_EQ(viewport.Visible(data.Extent()).to_us, last + 10 * kMinute) << "the right edge stays at the newest";

  viewport.ZoomAround(data.Extent(), 0.5, 2);
  const TimeRange chosen = viewport.Visible(data.Extent());
  add_later(10 * kMinute);
  EXPECT_EQ(viewport.Visible(data.Extent()), chosen) << "a zoomed view stays where it is";

  // After the zoom by 2 the day became 12 h; FollowLatest keeps that width and moves it to the
  // newest record.
  viewport.FollowLatest(data.Extent());
  EXPECT_EQ(viewport.Visible(data.Extent()), (TimeRange{data.Extent()->to_us - 12 * kHour, data.Extent()->to_us}))
      << "Jetzt: the width shown, at the newest record";
  viewport.ShowAll();
  EXPECT_EQ(viewport.Visible(data.Extent()).from_us, data.Extent()->from_us);
}

// From everything (400 days wide) down to two minutes, a step at a time:
// every view has ticks, on whole minutes to whole weeks, with the labels
// its step calls for.
TEST(ChartViewport, TheTimeAxisHasTicksAtEveryZoom) {
  struct Row {
    std::int64_t span_us;
    std::int64_t step_us;  // for a plot of 900 - 56 - 12 = 832 px, ticks at least 80 px apart
    const char* label_kind;  // "time" HH:MM (and DD.MM. at midnight), "day" DD.MM.
  };
  // On 832 px, an hour in 10-minute steps puts ticks 139 px apart, a day in 3-hour steps 104 px,
  // and 400 days in six-week steps 87 px.
  const Row rows[] = {
      {2 * kMinute, kMinute, "time"}, {10 * kMinute, kMinute, "time"}, {kHour, 10 * kMinute, "time"},
      {6 * kHour, kHour, "time"},     {kDay, 3 * kHour, "time"},        {7 * kDay, kDay, "day"},
      {30 * kDay, 7 * kDay, "day"},   {400 * kDay, 6 * 7 * kDay, "day"},
  };
  const ChartData data = TenDays();
  ChartOptions options;
  options.show_legend = false;
  for (const Row& row : rows) {
    ChartViewport viewport;
    const std::int64_t middle = March2025(5, 13, 7).WallMicroseconds();
    // Centred on 13:07, off any whole step, so ticks must be placed on the clock, not at the
    // view's edges.
    viewport.Show({middle - row.span_us / 2, middle + row.span_us / 2});
    const ChartLayout layout = LayOutChart(data, viewport, kWidth, kHeight, options);
    const std::string name = std::to_string(row.span_us / kMinute) + " minutes";
    ASSERT_GE(layout.time_ticks.size(), 2u) << name;
    const double us_per_px = static_cast<double>(row.span_us) / layout.plot.width;
    // The step is read back from the first two tick positions in microseconds, within 1 ms.
    const double step = (layout.time_ticks[1].position - layout.time_ticks[0].position) * us_per_px;
    EXPECT_NEAR(step, static_cast<double>(row.step_us), 1000) << name;
    for (const ChartAxisTick& tick : layout.time_ticks) {
      EXPECT_GE(tick.position, layout.plot.left) << name;
      EXPECT_LE(tick.position, layout.plot.right()) << name;
      // A day label has dots at positions 2 and 5, a time label a colon at 2.
      const bool day_label = tick.label.size() == 6 && tick.label[2] == '.' && tick.label[5] == '.';
      const bool time_label = tick.label.size() == 5 && tick.label[2] == ':';
      EXPECT_TRUE(std::string(row.label_kind) == "day" ? day_label : (time_label || day_label))
          << name << ": " << tick.label;
    }
  }
}

}  // namespace
}  // namespace tarvelin
