#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chart/time_axis.h"
#include "chart/value_axis.h"
#include "record/measurement_record.h"

namespace tarvelin {

// The load-time chart as plain data: what to draw where, in pixels of the
// drawing area (origin top left, y down), so that the painter only draws
// and everything that decides what the chart shows is tested here.

struct ChartColour {
  double red = 0, green = 0, blue = 0;  // 0..1, as Cairo takes them

  friend bool operator==(const ChartColour&, const ChartColour&) = default;
};

// One colour per address in the order the addresses appeared, from a fixed
// palette of nine that repeats; none of them is the marks' red.
ChartColour SeriesColour(std::size_t series);
inline constexpr ChartColour kMarkColour{214 / 255.0, 39 / 255.0, 40 / 255.0};

// One record as the chart needs it.
struct ChartSample {
  std::int64_t wall_us = 0;  // the load's start, LocalDateTime::WallMicroseconds
  std::int64_t series_start_us = 0;  // the series it belongs to; a new series breaks the line
  std::uint32_t series = 0;  // the address, in first-seen order
  std::optional<double> seconds;  // to the first document, for loads with outcome Loaded
  std::string problem;  // ResultText when aborted or failed, else empty: such a record gets a mark
};

// The records since start (or Reset), kept compact: the chart is laid out
// afresh for every redraw, from all of them. An empty line's record and a
// load the user cancelled are left out: neither says anything about the
// connection.
class ChartData {
 public:
  void Add(const MeasurementRecord& record);
  void Reset();

  bool empty() const { return samples_.empty(); }
  const std::vector<ChartSample>& Samples() const { return samples_; }
  const std::vector<std::string>& Addresses() const { return addresses_; }
  // False once a record started before an earlier one (a clock set back);
  // the layout then sorts.
  bool InTimeOrder() const { return in_time_order_; }

 private:
  std::vector<ChartSample> samples_;
  std::vector<std::string> addresses_;
  std::unordered_map<std::string, std::uint32_t> series_of_address_;
  bool in_time_order_ = true;
};

struct ChartOptions {
  // Room around the plot for the axis labels; the painter draws value
  // labels right-aligned left of the plot, time labels below it.
  double margin_left = 56;
  double margin_right = 12;
  double margin_top = 18;
  double margin_bottom = 24;
  double mark_height = 12;  // marks stand in the top margin, just above the plot
  double min_time_tick_spacing_px = 80;
  double min_value_tick_spacing_px = 28;
  std::string decimal_mark = ",";
  std::size_t texts_per_mark = 3;  // lines of the hover text before "… und N weitere"
};

struct ChartPoint {
  double x = 0, y = 0;
};

struct ChartRect {
  double left = 0, top = 0, width = 0, height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

struct ChartAxisTick {
  double position = 0;  // x for time ticks, y for value ticks
  std::string label;
};

// An address's line, thinned to the extremes of each pixel column: the
// smallest and the largest value of the column, in the order they were
// measured, so a spike or a dip as narrow as one load still shows. The
// line breaks at a load without a value (aborted) and where a new series
// began; a segment of one point is a lone measurement, to draw as a dot.
struct ChartLine {
  std::size_t series = 0;
  ChartColour colour;
  std::vector<std::vector<ChartPoint>> segments;
};

// The aborted and failed loads of one pixel column, drawn as a short red
// bar from top to bottom at x. The text is for the hover: one line per
// load ("04.03. 14:05:09  http://a.example/: Abbruch, keine Antwort"),
// the first texts_per_mark of them.
struct ChartMark {
  double x = 0;
  double top = 0;
  double bottom = 0;
  std::size_t count = 0;
  std::string text;
};

struct ChartLegendEntry {
  std::string label;  // the address
  ChartColour colour;
};

struct ChartLayout {
  ChartRect plot;
  bool has_data = false;  // false: nothing to plot, show an empty frame
  std::int64_t from_wall_us = 0;  // the time at plot.left
  std::int64_t to_wall_us = 0;    // the time at plot.right()
  ValueScale value_scale;
  std::vector<ChartAxisTick> time_ticks;
  std::vector<ChartAxisTick> value_ticks;
  std::vector<ChartLine> lines;  // one per address, in legend order
  std::vector<ChartMark> marks;  // from left to right
  std::vector<ChartLegendEntry> legend;
};

// The chart of all the data for a drawing area of width x height pixels.
// The time axis spans the first to the last load's start, at least one
// minute.
ChartLayout LayOutChart(const ChartData& data, double width, double height, const ChartOptions& options = {});

// The mark under the pointer, if one lies within tolerance_px of it.
std::optional<std::size_t> HitMark(const ChartLayout& layout, double x, double y, double tolerance_px = 3);

}  // namespace tarvelin
