#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chart/chart_legend.h"
#include "chart/chart_viewport.h"
#include "chart/running_median.h"
#include "chart/time_axis.h"
#include "chart/value_axis.h"
#include "outage/outages.h"
#include "record/measurement_record.h"

namespace tarvelin {

// The load-time chart as plain data: what to draw where, in pixels of the
// drawing area (origin top left, y down), so that the painter only draws
// and everything that decides what the chart shows is tested here.

// Which of a load's times the chart draws.
enum class ChartMeasure {
  FirstDocument,  // "Erstes Dokument": the first document arrived, as the log shows it
  FirstPaint,     // "Erste Anzeige": the page first drew something
  PageLoad,       // "Seite geladen": the page and everything it includes
};
inline constexpr ChartMeasure kChartMeasures[] = {ChartMeasure::FirstDocument, ChartMeasure::FirstPaint,
                                                  ChartMeasure::PageLoad};
// The name the choice shows and the settings keep, and back; nullopt for a
// name it does not know.
const char* ChartMeasureText(ChartMeasure measure);
std::optional<ChartMeasure> ChartMeasureOfText(std::string_view text);

// One record as the chart needs it. The times are seconds, for loads with
// outcome Loaded, each where the record has it.
struct ChartSample {
  std::int64_t wall_us = 0;  // the load's start, LocalDateTime::WallMicroseconds
  std::int64_t series_start_us = 0;  // the series it belongs to; a new series breaks the line
  std::uint32_t series = 0;  // the address, in first-seen order
  std::uint32_t run = 0;  // the address in this series, Start to Cancel: ChartData::RunInterval
  std::optional<double> first_document_s;
  std::optional<double> first_paint_s;
  std::optional<double> page_load_s;
  std::string problem;  // ResultText when aborted or failed, else empty: such a record gets a mark
  std::uint32_t picture = 0;  // its picture: ChartData::Picture; 0 for none

  std::optional<double> Seconds(ChartMeasure measure) const;
};

// The records since start (or Reset), kept compact: the chart is laid out
// afresh for every redraw, from those in view. An empty line's record and
// a load the user cancelled are left out: neither says anything about the
// connection.
class ChartData {
 public:
  void Add(const MeasurementRecord& record);
  void Reset();

  bool empty() const { return samples_.empty(); }
  const std::vector<ChartSample>& Samples() const { return samples_; }
  const std::vector<std::string>& Addresses() const { return addresses_; }
  // The picture's name (the record's snapshot) of a sample's number.
  const std::string& Picture(std::uint32_t number) const { return pictures_[number - 1]; }
  // False once a record started before an earlier one (a clock set back);
  // the layout then sorts.
  bool InTimeOrder() const { return in_time_order_; }
  // The earliest and the latest start; nullopt while empty.
  std::optional<TimeRange> Extent() const;

  // How far apart a series measured an address (a sample's run), in
  // microseconds. The record does not say, so it is the median time from
  // one load of the address to its next in that series: what the series
  // did most often, which the odd long gap (the computer asleep) or a pass
  // that ran over its tick does not move. nullopt while the address was
  // measured only once in the series.
  std::optional<std::int64_t> RunInterval(std::uint32_t run) const;
  std::size_t RunCount() const { return runs_.size(); }

  // Where the connection was down (OutageTracker): from the first load of
  // the first pass in which every load failed to the first load that
  // succeeded after it, or while it lasts to its last failed load's end.
  std::vector<TimeRange> Outages() const;

 private:
  struct Run {
    RunningMedian spacing_us;
    std::int64_t last_wall_us = 0;
  };

  std::vector<ChartSample> samples_;
  std::vector<std::string> addresses_;
  std::vector<std::string> pictures_;
  std::unordered_map<std::string, std::uint32_t> series_of_address_;
  bool in_time_order_ = true;
  std::int64_t earliest_us_ = 0, latest_us_ = 0;
  std::map<std::pair<std::int64_t, std::uint32_t>, std::uint32_t> run_of_series_address_;
  std::vector<Run> runs_;
  OutageTracker outages_;
};

struct ChartOptions {
  ChartMeasure measure = ChartMeasure::FirstDocument;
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
  // A line breaks where one load of an address follows its last by more
  // than this many times its series' interval: nothing was measured there.
  double gap_intervals = 2;
  // An outage band is at least this wide, so that one failed pass shows
  // in a chart over weeks.
  double min_outage_px = 3;

  // The legend stands right of the plot, never over the data; false hides it.
  bool show_legend = true;
  double legend_gap = 10;  // between the plot and the legend
  double legend_row_height = 16;
  double legend_swatch = 24;  // the line sample before each label
  double legend_padding = 4;
  // At most this share of the width and at most legend_max_width pixels;
  // longer addresses are shortened (ShortenLabels).
  double legend_max_share = 0.3;
  double legend_max_width = 280;
  TextWidth text_width;  // EstimatedTextWidth when empty
};

struct ChartPoint {
  double x = 0, y = 0;
};

struct ChartRect {
  double left = 0, top = 0, width = 0, height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
  bool Contains(double x, double y) const { return x >= left && x <= right() && y >= top && y <= bottom(); }
};

struct ChartAxisTick {
  double position = 0;  // x for time ticks, y for value ticks
  std::string label;
};

// An address's line, thinned to the extremes of each pixel column: the
// smallest and the largest value of the column, in the order they were
// measured, so a spike or a dip as narrow as one load still shows. The
// line breaks at a load without a value (aborted), where a new series
// began, and where the address was not measured for more than
// gap_intervals times its interval in that series (RunInterval); a
// segment of one point is a lone measurement, to draw as a dot. Points may lie beyond the plot's
// left and right edges, where a line runs out of the view; the painter
// clips them.
struct ChartLine {
  std::size_t series = 0;
  ChartColour colour;
  ChartDash dash = ChartDash::Solid;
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
  // The pictures of its loads (their records' snapshot), in time order.
  std::vector<std::string> pictures;
};

// A stretch where every address failed, shaded over the plot's height.
struct ChartBand {
  double left = 0, right = 0;
};

struct ChartLegendEntry {
  std::string label;  // the address, shortened to fit the legend
  std::string address;
  ChartColour colour;
  ChartDash dash = ChartDash::Solid;
};

struct ChartLayout {
  ChartRect plot;
  bool has_data = false;  // false: nothing to plot, show an empty frame
  std::int64_t from_wall_us = 0;  // the time at plot.left
  std::int64_t to_wall_us = 0;    // the time at plot.right()
  ValueScale value_scale;
  std::vector<ChartAxisTick> time_ticks;
  std::vector<ChartAxisTick> value_ticks;
  std::vector<ChartBand> outages;  // from left to right, within the plot
  std::vector<ChartLine> lines;  // one per address, in legend order
  std::vector<ChartMark> marks;  // from left to right
  // Every address, in the order they appeared; the first legend_rows are
  // listed in legend_area, one row of legend_row_height each, then
  // legend_more ("+ 12 weitere") when not all fit. legend_area is empty
  // when the legend is hidden.
  std::vector<ChartLegendEntry> legend;
  ChartRect legend_area;
  double legend_row_height = 0;
  double legend_padding = 0;  // the line sample starts this far in, its label as far after it
  double legend_swatch = 0;   // the line sample's length
  std::size_t legend_rows = 0;
  std::string legend_more;
};

// The chart of the data for a drawing area of width x height pixels, over
// the part of the clock the viewport shows (everything by default: the
// first to the last load's start, at least one minute). The value axis
// fits the loads in view.
ChartLayout LayOutChart(const ChartData& data, const ChartViewport& viewport, double width, double height,
                        const ChartOptions& options = {});
ChartLayout LayOutChart(const ChartData& data, double width, double height, const ChartOptions& options = {});

// Where the pointer's x lies across the plot: 0 at its left, 1 at its
// right edge, beyond those outside it. For zooming around the pointer.
double PlotFraction(const ChartLayout& layout, double x);

// The mark under the pointer, if one lies within tolerance_px of it.
std::optional<std::size_t> HitMark(const ChartLayout& layout, double x, double y, double tolerance_px = 3);

// The hover text of the legend row under the pointer: the whole address,
// or for "+ N weitere" the addresses not listed (the first
// legend_hidden_texts of them, then "… und N weitere").
std::optional<std::string> LegendText(const ChartLayout& layout, double x, double y,
                                      std::size_t hidden_texts = 20);

}  // namespace tarvelin
