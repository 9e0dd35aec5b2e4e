/*
 * Tests for the chart model: how ChooseTimeAxis picks a tick step and labels for a time span and a
 * width, how ChooseValueScale picks a linear or logarithmic seconds axis, and how LayOutChart
 * turns ChartData into lines, marks, legend entries and outage bands in pixels. Records are built
 * with RecordBuilder at wall-clock moments in March 2025, so each expected pixel follows by hand
 * from the plot width and the times. ChartData::Outages is checked on its own first, then its
 * bands are checked again as shaded pixel ranges in a layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chart/chart_model.h"
#include "chart/time_axis.h"
#include "chart/value_axis.h"
#include "record_builder.h"

namespace tarvelin {
namespace {

using testing::March2025;
using testing::RecordBuilder;

// Collects the tick labels in axis order, so a whole axis compares in one EXPECT_EQ.
std::vector<std::string> Labels(const std::vector<TimeTick>& ticks) {
  std::vector<std::string> labels;
  for (const auto& t : ticks) labels.push_back(t.label);
  return labels;
}

TEST(TimeAxis, StepsFitThePixelsAndTicksSitOnTheClock) {
  // One minute in microseconds, the unit of step_us and of WallMicroseconds.
  constexpr std::int64_t kMinute = 60'000'000;
  struct Row {
    const char* name;
    LocalDateTime from, to;
    double pixels;
    std::int64_t step;
    std::vector<std::string> labels;
  };
  // Each row's step is the first that keeps ticks at least 70 px apart: ten minutes over 600 px
  // give 60 px a minute, so 2 minutes (120 px); an hour over 300 px gives 50 px per 10 minutes, so
  // 15 minutes (75 px); a month over 300 px gives 10 px a day, so a week is exactly 70 px and
  // still allowed. A tick at midnight shows the date instead of a time.
  const Row rows[] = {
      {"ten minutes: 1 min would be 60 px",
       March2025(4, 12, 3, 20),
       March2025(4, 12, 13, 20),
       600,
       2 * kMinute,
       {"12:04", "12:06", "12:08", "12:10", "12:12"}},
      {"an hour in quarters",
       March2025(4, 10, 7),
       March2025(4, 11, 7),
       300,
       15 * kMinute,
       {"10:15", "10:30", "10:45", "11:00"}},
      {"five hours over midnight name the new day",
       March2025(4, 22, 30),
       March2025(5, 3, 30),
       600,
       60 * kMinute,
       {"23:00", "05.03.", "01:00", "02:00", "03:00"}},
      {"three days in half days",
       March2025(3, 8, 0),
       March2025(6, 8, 0),
       600,
       12 * 60 * kMinute,
       {"12:00", "04.03.", "12:00", "05.03.", "12:00", "06.03."}},
      {"three days in days",
       March2025(3, 8, 0),
       March2025(6, 8, 0),
       300,
       24 * 60 * kMinute,
       {"04.03.", "05.03.", "06.03."}},
      {"a month in weeks from Monday",
       March2025(1, 0, 0),
       March2025(31, 0, 0),
       300,
       7 * 24 * 60 * kMinute,
       {"03.03.", "10.03.", "17.03.", "24.03.", "31.03."}},
  };
  for (const Row& row : rows) {
    // The last argument is the least spacing between ticks, in pixels.
    const TimeAxis axis = ChooseTimeAxis(row.from.WallMicroseconds(), row.to.WallMicroseconds(), row.pixels, 70);
    EXPECT_EQ(axis.step_us, row.step) << row.name;
    EXPECT_EQ(Labels(axis.ticks), row.labels) << row.name;
  }
  // A span whose start equals its end has no step to fit and must throw.
  EXPECT_THROW(ChooseTimeAxis(5, 5, 100, 70), std::invalid_argument);
}

TEST(ValueScale, LogarithmicOnlyWhenTheSlowestIsMoreThanTenTimesTheMedian) {
  struct Row {
    const char* name;
    std::vector<double> seconds;
    double pixels;
    bool logarithmic;
    double low, high;
    std::vector<std::string> labels;  // empty: not checked
  };
  // Nine loads of 0.05 s and one of 3 s: the median stays 0.05 s while the slowest is sixty times
  // it.
  const std::vector<double> outlier = {0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 3.0};
  // Worked cases: {0.4, 0.5, 0.6, 2.3} has a median of 0.55 s and a slowest under ten times it, so
  // it stays linear from 0 to 2.5 in steps of 0.5, 60 px apart over 300 px; {1, 1, 10} is exactly
  // ten times and stays linear too. At 120 px only four decades fit, 40 px apart against the 28 px
  // minimum.
  const Row rows[] = {
      {"nothing yet: 0 to 1 s", {}, 300, false, 0, 1, {}},
      {"even loads stay linear, step 0.5",
       {0.4, 0.5, 0.6, 2.3},
       300,
       false,
       0,
       2.5,
       {"0,0", "0,5", "1,0", "1,5", "2,0", "2,5"}},
      {"ten times the median is still linear; 10 s would touch the top, so the axis goes on to 12",
       {1, 1, 10},
       300,
       false,
       0,
       12,
       {}},
      {"an outlier makes it logarithmic",
       outlier,
       300,
       true,
       0.01,
       10,
       {"0,01", "0,02", "0,05", "0,1", "0,2", "0,5", "1", "2", "5", "10"}},
      {"narrow: decades only", outlier, 120, true, 0.01, 10, {"0,01", "0,1", "1", "10"}},
      {"loads under a millisecond sit on the 1 ms floor", {0, 0, 0, 0.5}, 300, true, 0.001, 1, {}},
  };
  for (const Row& row : rows) {
    // The arguments are the loads in seconds, the plot height, the least tick spacing in pixels
    // and the decimal separator the labels use.
    const ValueScale scale = ChooseValueScale(row.seconds, row.pixels, 28, ",");
    EXPECT_EQ(scale.logarithmic, row.logarithmic) << row.name;
    EXPECT_NEAR(scale.low, row.low, 1e-12) << row.name;
    EXPECT_NEAR(scale.high, row.high, 1e-9) << row.name;
    // Asserted so that front() and back() below never read an empty vector.
    ASSERT_FALSE(scale.ticks.empty()) << row.name;
    EXPECT_NEAR(scale.ticks.front().value, row.low, 1e-12) << row.name;
    EXPECT_NEAR(scale.ticks.back().value, row.high, 1e-9) << row.name;
    if (!row.labels.empty()) {
      std::vector<std::string> labels;
      for (const auto& t : scale.ticks) labels.push_back(t.label);
      EXPECT_EQ(labels, row.labels) << row.name;
    }
    if (!row.seconds.empty()) {
      const double largest = *std::max_element(row.seconds.begin(), row.seconds.end());
      // Fraction maps low to 0 and high to 1; the slowest load must stay below the top by at least
      // kHeadRoom of the height.
      EXPECT_LE(scale.Fraction(largest), 1 - kHeadRoom + 1e-12) << row.name << ": head-room above the slowest";
    }
  }
  const ValueScale log = ChooseValueScale(outlier, 300, 28, ",");
  // The log scale spans three decades from 0.01 to 10, and 0.1 is one decade above the bottom, so
  // its fraction is 1/3.
  EXPECT_NEAR(log.Fraction(0.1), 1.0 / 3, 1e-12);
  const ValueScale floored = ChooseValueScale({0, 0, 0, 0.5}, 300, 28, ",");
  EXPECT_NEAR(floored.Fraction(0), 0, 1e-12) << "0 s draws at the 1 ms floor, here the bottom edge";
}

// 1,000 loads one second apart over 100 pixel columns: each column must
// keep exactly the fastest and the slowest of its loads, in the order they
// were measured.
TEST(ChartLayout, ThinningKeepsEachColumnsMinimumAndMaximum) {
  ChartData data;
  const std::int64_t t0 = March2025(4, 12, 0).WallMicroseconds();
  std::vector<double> seconds;
  for (int i = 0; i < 1000; ++i) {
    // (i * 37 % 101) / 100 scatters values from 0 to 1, so the seconds lie between 0.1 and 1.1 and
    // neighbours differ; Loaded takes milliseconds.
    seconds.push_back(0.1 + (i * 37 % 101) / 100.0);
    data.Add(RecordBuilder("http://a/", LocalDateTimeFromWallMicroseconds(t0 + i * 1'000'000LL))
                 .InSeries(March2025(4, 12, 0))
                 .Loaded(seconds.back() * 1000));
  }
  ChartOptions options;
  // Without margins and legend the plot is exactly 100 by 200 px, so point coordinates below are
  // plot coordinates.
  options.margin_left = options.margin_right = options.margin_top = options.margin_bottom = 0;
  options.show_legend = false;  // the plot is the whole area
  const ChartLayout layout = LayOutChart(data, 100, 200, options);
  ASSERT_FALSE(layout.value_scale.logarithmic);
  ASSERT_EQ(layout.lines.size(), 1u);
  ASSERT_EQ(layout.lines[0].segments.size(), 1u);
  const auto& points = layout.lines[0].segments[0];

  // Recomputes each load's column from the layout's own time range, the way time maps to x.
  const double x_per_us = 100.0 / static_cast<double>(layout.to_wall_us - layout.from_wall_us);
  std::map<int, std::pair<double, double>> extremes;  // column: fastest, slowest
  for (int i = 0; i < 1000; ++i) {
    const double x = static_cast<double>(t0 + i * 1'000'000LL - layout.from_wall_us) * x_per_us;
    // The last load lies on the right edge at x = 100, which would be column 100; it is folded
    // into column 99.
    const int column = std::min(99, static_cast<int>(std::floor(x)));
    // try_emplace seeds a new column with this load as both fastest and slowest; for a known
    // column it keeps the pair and the next two lines widen it.
    auto [it, first] = extremes.try_emplace(column, seconds[i], seconds[i]);
    it->second.first = std::min(it->second.first, seconds[i]);
    it->second.second = std::max(it->second.second, seconds[i]);
  }
  ASSERT_EQ(extremes.size(), 100u);
  EXPECT_EQ(points.size(), 200u) << "two points per column";
  EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](auto& a, auto& b) { return a.x < b.x; }))
      << "the points keep the order of measurement";
  // Seconds to a y pixel, with 0 at the top of the 200 px plot.
  const auto y_of = [&](double s) { return 200 * (1 - layout.value_scale.Fraction(s)); };
  for (const auto& [column, range] : extremes) {
    std::set<double> ys;
    for (const auto& p : points)
      if (std::min(99, static_cast<int>(std::floor(p.x))) == column) ys.insert(std::round(p.y * 1e6) / 1e6);
    const std::set<double> expected = {std::round(y_of(range.first) * 1e6) / 1e6,
                                       std::round(y_of(range.second) * 1e6) / 1e6};
    EXPECT_EQ(ys, expected) << "column " << column;
  }
}

// A fast, a slow and a refused address over ten minutes, one pixel per
// second: the marks sit above the plot where the aborts and failures were.
class ChartMarksTest : public ::testing::Test {
 protected:
  // The records run from 14:00 to 14:10 over a 600 px plot, one pixel per second, so a mark's x is
  // 56 plus its seconds after 14:00.
  void SetUp() override {
    const LocalDateTime first = March2025(4, 14, 0);
    const LocalDateTime second = March2025(4, 14, 9);
    Add(RecordBuilder("http://fast/", March2025(4, 14, 0)).InSeries(first).Loaded(50));
    Add(RecordBuilder("http://slow/", March2025(4, 14, 0, 10)).InSeries(first).Loaded(2000));
    Add(RecordBuilder("http://refused/", March2025(4, 14, 0, 20))
            .InSeries(first)
            .Aborted()
            .Failed(FailureKind::Refused));
    Add(RecordBuilder("http://fast/", March2025(4, 14, 2)).InSeries(first).Loaded(60));
    Add(RecordBuilder("http://fast/", March2025(4, 14, 4)).InSeries(first).Aborted());
    Add(RecordBuilder("http://slow/", March2025(4, 14, 5))
            .InSeries(first)
            .Loaded(2500)
            .Failed(FailureKind::Http)
            .Status(404));
    Add(RecordBuilder("http://fast/", March2025(4, 14, 6)).InSeries(first).Loaded(70));
    Add(RecordBuilder("http://fast/", March2025(4, 14, 8)).InSeries(first).Loaded(80));
    // These two refused loads, 0.3 s apart, land at 510.2 and 510.5 px, in one pixel column.
    Add(RecordBuilder("http://refused/", March2025(4, 14, 8, 30, 200'000))
            .InSeries(first)
            .Aborted()
            .Failed(FailureKind::Refused));
    Add(RecordBuilder("http://refused/", March2025(4, 14, 8, 30, 500'000))
            .InSeries(first)
            .Aborted()
            .Failed(FailureKind::NoAnswer));
    // Loads of the second series must not continue the lines of the first.
    Add(RecordBuilder("http://fast/", March2025(4, 14, 10)).InSeries(second).Loaded(90));
    Add(RecordBuilder("http://fast/", March2025(4, 14, 10)).InSeries(second).Cancelled());
    Add(RecordBuilder("", March2025(4, 14, 10)).InSeries(second).NoAddress());
    ChartOptions options;
    // One text per mark; further loads in the same mark are summed up in a trailing count line.
    options.texts_per_mark = 1;
    options.show_legend = false;  // so the plot is 600 px wide
    layout_ = LayOutChart(data_, 56 + 600 + 12, 300, options);  // the default margins around 600 px
  }
  void Add(const MeasurementRecord& r) { data_.Add(r); }

  ChartData data_;
  ChartLayout layout_;
};

TEST_F(ChartMarksTest, MarksStandAboveThePlotAtTheirTimeWithTheirKind) {
  ASSERT_EQ(layout_.marks.size(), 4u);
  // Seconds after 14:00: 20, 240, 300 and 510.2; a shared mark takes the x of its first load. The
  // cancelled load and the record without an address at 14:10 add no mark.
  const double x[] = {56 + 20, 56 + 240, 56 + 300, 56 + 510.2};
  const std::size_t counts[] = {1, 1, 1, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(layout_.marks[i].x, x[i], 1e-6) << i;
    EXPECT_EQ(layout_.marks[i].count, counts[i]) << i;
    // Every mark spans the same 12 px band, ending at y 18.
    EXPECT_EQ(layout_.marks[i].top, 18 - 12) << i;
    EXPECT_EQ(layout_.marks[i].bottom, 18) << i;
  }
  EXPECT_EQ(layout_.marks[0].text, "04.03. 14:00:20  http://refused/: Abbruch, Verbindung abgelehnt");
  EXPECT_EQ(layout_.marks[1].text, "04.03. 14:04:00  http://fast/: Abbruch");
  EXPECT_EQ(layout_.marks[2].text, "04.03. 14:05:00  http://slow/: HTTP 404");
  EXPECT_EQ(layout_.marks[3].text, "04.03. 14:08:30  http://refused/: Abbruch, Verbindung abgelehnt\n… und 1 weitere")
      << "two in one pixel column share a mark";

  // 2 px beside the first mark, inside its band, hits it; the result is the mark's index in marks.
  EXPECT_EQ(HitMark(layout_, 56 + 22, 10), 0u);
  // y 20 lies 2 px below a mark's bottom and still hits.
  EXPECT_EQ(HitMark(layout_, 56 + 299, 20), 2u);
  EXPECT_EQ(HitMark(layout_, 56 + 24, 10), std::nullopt) << "4 px beside it";
  EXPECT_EQ(HitMark(layout_, 56 + 20, 40), std::nullopt) << "inside the plot, below the mark";
}

TEST_F(ChartMarksTest, LinesPerAddressBreakAtAbortsAndNewSeries) {
  ASSERT_EQ(layout_.legend.size(), 3u) << "the empty line and the cancelled load add no series";
  EXPECT_EQ(layout_.legend[0].label, "http://fast/");
  EXPECT_EQ(layout_.legend[2].label, "http://refused/");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout_.lines[i].colour, layout_.legend[i].colour);
    EXPECT_NE(layout_.legend[i].colour, kMarkColour);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(layout_.legend[i].colour, layout_.legend[j].colour);
  }
  // Index 9 gets the colour of index 0.
  EXPECT_EQ(SeriesColour(9), SeriesColour(0)) << "the palette repeats";
  std::set<std::pair<std::tuple<double, double, double>, ChartDash>> styles;
  // The first 36 indices all differ in colour, dash or both.
  for (std::size_t i = 0; i < 36; ++i) {
    const ChartColour c = SeriesColour(i);
    styles.insert({{c.red, c.green, c.blue}, SeriesDash(i)});
  }
  EXPECT_EQ(styles.size(), 36u) << "beyond the palette the dash tells the lines apart";

  const auto& fast = layout_.lines[0].segments;
  ASSERT_EQ(fast.size(), 3u) << "abort at 14:04 and the new series at 14:10 break the line";
  EXPECT_EQ(fast[0].size(), 2u);
  EXPECT_EQ(fast[1].size(), 2u);
  ASSERT_EQ(fast[2].size(), 1u);
  EXPECT_NEAR(fast[2][0].x, 56 + 600, 1e-6);
  EXPECT_EQ(layout_.lines[1].segments.size(), 1u) << "a 404 page has a time: the line goes on";
  EXPECT_TRUE(layout_.lines[2].segments.empty()) << "a refused address has marks, no line";
  EXPECT_TRUE(layout_.value_scale.logarithmic) << "2 s beside 0.05 s";
  for (const auto& segment : fast)
    for (const auto& p : segment) {
      EXPECT_GE(p.y, layout_.plot.top);
      EXPECT_LE(p.y, layout_.plot.bottom());
    }
}

// The same loads drawn by each of their times: the axis fits the times
// drawn, and a load without that time breaks the line as an abort does.
TEST(ChartLayout, DrawsTheChosenMeasure) {
  ChartData data;
  const LocalDateTime series = March2025(4, 9, 0);
  // Each load: first document, first paint (0: none), page load, in ms.
  const double loads[][3] = {{100, 300, 900}, {120, 0, 1000}, {110, 320, 950}, {130, 340, 1100}};
  for (int i = 0; i < 4; ++i) {
    RecordBuilder r("http://a/", March2025(4, 9, i));
    // Loaded takes the first document and page load times in ms; Painted is set only where loads
    // gives one, so load 1 has no first paint.
    r.InSeries(series).Loaded(loads[i][0], loads[i][2]);
    if (loads[i][1] > 0) r.Painted(loads[i][1]);
    data.Add(r);
  }
  struct Row {
    ChartMeasure measure;
    const char* text;
    std::size_t segments;
    double largest_s;
  };
  // Only first paint breaks, at load 1; largest_s is the slowest load of that measure in seconds,
  // e.g. 340 ms for first paint.
  const Row rows[] = {{ChartMeasure::FirstDocument, "Erstes Dokument", 1, 0.13},
                      {ChartMeasure::FirstPaint, "Erste Anzeige", 2, 0.34},
                      {ChartMeasure::PageLoad, "Seite geladen", 1, 1.1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ChartMeasureText(row.measure), std::string(row.text));
    EXPECT_EQ(ChartMeasureOfText(row.text), row.measure);
    ChartOptions options;
    options.measure = row.measure;
    const ChartLayout layout = LayOutChart(data, 400, 300, options);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].segments.size(), row.segments) << "the load that never painted breaks that line";
    EXPECT_GE(layout.value_scale.high, row.largest_s);
    EXPECT_LT(layout.value_scale.high, row.largest_s * 3) << "the axis fits the times drawn";
  }
  EXPECT_EQ(ChartMeasureOfText("Ladezeit"), std::nullopt);
  EXPECT_EQ(ChartOptions{}.measure, ChartMeasure::FirstDocument) << "as the chart has always drawn";
}

// A mark knows the pictures of its loads, for a click to show the first.
TEST(ChartLayout, MarksCarryThePicturesOfTheirLoads) {
  ChartData data;
  const LocalDateTime series = March2025(4, 9, 0);
  auto failed = [&](int minute, std::optional<std::string> snapshot) {
    MeasurementRecord r = RecordBuilder("http://a/", March2025(4, 9, minute)).InSeries(series).Aborted();
    r.snapshot = std::move(snapshot);
    data.Add(r);
  };
  failed(0, std::nullopt);
  failed(30, "bilder/durchgang-2.png");
  data.Add(RecordBuilder("http://b/", March2025(4, 9, 31)).InSeries(series).Loaded(100));
  failed(60, "bilder/durchgang-3.png");
  ChartOptions options;
  options.show_legend = false;
  const ChartLayout layout = LayOutChart(data, 56 + 600 + 12, 300, options);
  ASSERT_EQ(layout.marks.size(), 3u);
  EXPECT_TRUE(layout.marks[0].pictures.empty()) << "a refused load has nothing to show";
  EXPECT_EQ(layout.marks[1].pictures, std::vector<std::string>{"bilder/durchgang-2.png"});
  EXPECT_EQ(layout.marks[2].pictures, std::vector<std::string>{"bilder/durchgang-3.png"});
}

TEST(ChartLayout, NoDataOrNoRoomGivesAnEmptyFrame) {
  EXPECT_FALSE(LayOutChart(ChartData{}, 400, 300).has_data);

  ChartData one;
  one.Add(RecordBuilder("http://a/", March2025(4, 12, 0)).Loaded(500));
  // A 30 by 20 px area leaves no room for a plot, so the layout reports no data.
  EXPECT_FALSE(LayOutChart(one, 30, 20).has_data);

  // Default options here, so the legend is shown beside the plot.
  const ChartLayout layout = LayOutChart(one, 56 + 600 + 12, 300);
  ASSERT_TRUE(layout.has_data);
  EXPECT_EQ(layout.to_wall_us - layout.from_wall_us, 60'000'000) << "a single load gets a minute around it";
  ASSERT_EQ(layout.lines[0].segments.size(), 1u);
  const ChartPoint point = layout.lines[0].segments[0][0];
  EXPECT_NEAR(point.x, layout.plot.left + layout.plot.width / 2, 1e-6) << "in the middle of the plot";
  EXPECT_LE(layout.plot.right(), layout.legend_area.left) << "the legend stands beside the plot";
  EXPECT_FALSE(layout.legend_area.Contains(point.x, point.y)) << "the only point is not under the legend";
  EXPECT_GE(point.y, layout.plot.top + kHeadRoom * layout.plot.height) << "nor on the frame";
}

// The points of each segment of an address's line, segment by segment.
std::vector<std::size_t> SegmentSizes(const ChartLine& line) {
  std::vector<std::size_t> sizes;
  for (const auto& segment : line.segments) sizes.push_back(segment.size());
  return sizes;
}

TEST(ChartLayout, LinesBreakWhereAnAddressWentUnmeasuredForLongerThanTwiceItsInterval) {
  struct Row {
    const char* name;
    std::vector<int> minutes;  // loads of http://a/ in one series, minutes after 08:00
    std::vector<std::size_t> segments;
  };
  const Row rows[] = {
      {"every five minutes: one line", {0, 5, 10, 15, 20}, {5}},
      {"a skipped tick is twice the interval, not more: the line goes on", {0, 5, 10, 20, 25, 30}, {6}},
      {"eleven minutes without a load break it", {0, 5, 10, 21, 26, 31}, {3, 3}},
      {"an hour asleep", {0, 5, 10, 15, 75, 80, 85}, {4, 3}},
      {"the interval is the median: two long gaps do not make it longer", {0, 5, 10, 30, 35, 55, 60, 65}, {3, 2, 3}},
      {"measured twice only: no interval to compare with", {0, 60}, {2}},
      {"every 30 minutes is this address's own pace", {0, 30, 60, 90, 120}, {5}},
  };
  for (const Row& row : rows) {
    ChartData data;
    const auto add = [&](const char* address, int minute, int second) {
      data.Add(RecordBuilder(address, March2025(4, 8 + minute / 60, minute % 60, second))
                   .InSeries(March2025(4, 8, 0))
                   .Loaded(200));
    };
    // Beside it an address measured every five minutes throughout: its
    // pace is not a's.
    for (int minute = 0, next_a = 0; next_a < static_cast<int>(row.minutes.size()); minute += 5) {
      for (; next_a < static_cast<int>(row.minutes.size()) && row.minutes[next_a] <= minute; ++next_a)
        add("http://a/", row.minutes[next_a], 0);
      add("http://b/", minute, 10);
    }
    ChartOptions options;
    options.show_legend = false;
    const ChartLayout layout = LayOutChart(data, 56 + 1200 + 12, 300, options);
    // a's first record comes before b's, and lines[0] is expected to be a's line.
    EXPECT_EQ(SegmentSizes(layout.lines[0]), row.segments) << row.name;
  }
}

// Records of passes: which address, how it ended, in which series and pass.
struct PassLoad {
  int series_hour;  // the series started at this hour on 4 March
  int pass;
  int minute;  // start, minutes after the series' start
  const char* address;
  // How the record ends; RecordOf turns each value into a record.
  enum { kLoaded, kAborted, kRefused, kHttp503, kCancelled, kEmptyLine } outcome;
};

// Builds a record that starts minute minutes into its series and ends 30 s later, in the given
// series and pass; minutes of 60 or more carry into the hour.
MeasurementRecord RecordOf(const PassLoad& load) {
  const LocalDateTime start = March2025(4, load.series_hour + load.minute / 60, load.minute % 60);
  const LocalDateTime end = March2025(4, load.series_hour + load.minute / 60, load.minute % 60, 30);
  RecordBuilder r(load.address, start);
  r.InSeries(March2025(4, load.series_hour, 0)).InPass(load.pass).Ended(end);
  switch (load.outcome) {
    case PassLoad::kLoaded:
      return r.Loaded(100);
    case PassLoad::kAborted:
      return r.Aborted();
    case PassLoad::kRefused:
      return r.Aborted().Failed(FailureKind::Refused);
    case PassLoad::kHttp503:
      return r.Loaded(100).Failed(FailureKind::Http).Status(503);
    case PassLoad::kCancelled:
      return r.Cancelled();
    case PassLoad::kEmptyLine:
      // The empty line is built afresh, so it has no end time or outcome from r.
      return RecordBuilder("", start).InSeries(March2025(4, load.series_hour, 0)).InPass(load.pass).NoAddress();
  }
  // Reached only for a value outside the enumerators.
  return r;
}

TEST(ChartData, OutagesArePassesInWhichEveryAddressFailed) {
  using L = PassLoad;
  struct Row {
    const char* name;
    std::vector<PassLoad> loads;
    // From the first failed pass's start to the next load that succeeded
    // (or while down, to the last failed load's end), as seconds after 8:00.
    std::vector<std::pair<int, int>> outages;
  };
  // Worked rows: in the first, pass 2 starts at minute 5 (300 s) and the next success is at minute
  // 10 (600 s); in the third, no success follows, so the band ends at b's end, minute 1 plus 30 s,
  // 90 s. Bands in different series never merge: 0 to 30 and 3600 to 3630.
  const Row rows[] = {
      {"both refused in pass 2",
       {{8, 1, 0, "a", L::kLoaded}, {8, 1, 1, "b", L::kLoaded},
        {8, 2, 5, "a", L::kRefused}, {8, 2, 6, "b", L::kAborted},
        {8, 3, 10, "a", L::kLoaded}, {8, 3, 11, "b", L::kLoaded}},
       {{300, 600}}},
      {"one address loaded: the connection was up",
       {{8, 1, 0, "a", L::kRefused}, {8, 1, 1, "b", L::kLoaded}},
       {}},
      {"a failed page counts as failed",
       {{8, 1, 0, "a", L::kAborted}, {8, 1, 1, "b", L::kHttp503}},
       {{0, 90}}},
      {"passes that follow one another make one band",
       {{8, 1, 0, "a", L::kLoaded},
        {8, 2, 5, "a", L::kAborted}, {8, 3, 10, "a", L::kAborted}, {8, 4, 15, "a", L::kAborted},
        {8, 5, 20, "a", L::kLoaded}},
       {{300, 1200}}},
      {"a pass between them that loaded parts them",
       {{8, 1, 0, "a", L::kAborted}, {8, 2, 5, "a", L::kLoaded}, {8, 3, 10, "a", L::kAborted}},
       {{0, 300}, {600, 630}}},
      {"the last pass of a series and the first of the next are two bands",
       {{8, 1, 0, "a", L::kAborted}, {9, 2, 0, "a", L::kAborted}},
       {{0, 30}, {3600, 3630}}},
      {"empty lines and cancelled loads do not count either way",
       {{8, 1, 0, "a", L::kAborted}, {8, 1, 1, "", L::kEmptyLine},
        {8, 2, 5, "a", L::kLoaded}, {8, 2, 6, "b", L::kCancelled}},
       {{0, 300}}},
  };
  const std::int64_t eight = March2025(4, 8, 0).WallMicroseconds();
  for (const Row& row : rows) {
    ChartData data;
    for (const PassLoad& load : row.loads) data.Add(RecordOf(load));
    std::vector<std::pair<int, int>> outages;
    for (const TimeRange& r : data.Outages())
      outages.push_back({static_cast<int>((r.from_us - eight) / 1'000'000),
                         static_cast<int>((r.to_us - eight) / 1'000'000)});
    EXPECT_EQ(outages, row.outages) << row.name;
  }
}

TEST(ChartLayout, OutagesShadeThePlotAndShowEvenWhenNarrowerThanAPixel) {
  ChartData data;
  using L = PassLoad;
  // Series at 8:00 and 18:00 span ten hours. The first band runs from pass 2 at minute 20 to pass
  // 4's success at minute 60. Pass 40 at minute 300 is the last failure of its series, so its band
  // is minute 300 to 300.5, half a pixel, widened to min_outage_px around its middle at 300.25.
  for (const PassLoad& load : std::vector<PassLoad>{{8, 1, 0, "a", L::kLoaded},
                                                    {8, 2, 20, "a", L::kRefused},
                                                    {8, 3, 40, "a", L::kAborted},
                                                    {8, 4, 60, "a", L::kLoaded},
                                                    {8, 40, 300, "a", L::kRefused},
                                                    {18, 1, 0, "a", L::kLoaded}})
    data.Add(RecordOf(load));
  ChartOptions options;
  options.show_legend = false;
  const ChartLayout layout = LayOutChart(data, 56 + 600 + 12, 300, options);  // ten hours over 600 px: a pixel a minute
  ASSERT_EQ(layout.outages.size(), 2u);
  EXPECT_NEAR(layout.outages[0].left, 56 + 20, 1e-6) << "from the first failed pass's start";
  EXPECT_NEAR(layout.outages[0].right, 56 + 60, 1e-6) << "to the load that succeeded";
  const double middle = 56 + 300.25;
  EXPECT_NEAR(layout.outages[1].left, middle - options.min_outage_px / 2, 1e-6)
      << "down when the series ended: half a minute, half a pixel";
  EXPECT_NEAR(layout.outages[1].right, middle + options.min_outage_px / 2, 1e-6);
}

}  // namespace
}  // namespace tarvelin
