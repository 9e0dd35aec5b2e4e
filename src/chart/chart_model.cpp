/*
 * Turns measurement records into the chart's drawing data. ChartData::Add keeps each record it
 * does not skip as a compact sample: it numbers addresses in first-seen order, groups samples into
 * runs per series and address, and feeds the outage tracker. A run's median spacing later sets
 * where lines break. For every redraw, LayOutChart places the legend, fixes the visible time range
 * and value scale, and walks the samples once in time order. During that walk LineBuilder thins
 * each address's line to per-column extremes and failures gather into marks per column.
 * PlotFraction, HitMark and LegendText then answer pointer questions against a finished layout.
 */
#include "chart/chart_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/time_format.h"
#include "record/result_text.h"

namespace tarvelin {
namespace {

// One line of a mark's hover text: the start as day, month and time, two spaces, the address, a
// colon and the problem text.
std::string MarkLine(const ChartSample& sample, const std::string& address) {
  const LocalDateTime t = LocalDateTimeFromWallMicroseconds(sample.wall_us);
  return FormatTime(t, TimeFormat::DayMonthTime) + "  " + address + ": " + sample.problem;
}

// The extremes of one series in the current pixel column. "Low" is the
// smallest value, which is the largest y.
struct Column {
  bool open = false;
  int column = 0;
  ChartPoint low, high;
  // The sample indices of low and high, so Flush can emit them in measured order; they are equal
  // when one sample set both.
  std::size_t low_order = 0, high_order = 0;  // which came first
};

// Builds one ChartLine in a single pass: at most one pixel column is open at a time, and a segment
// stays open across columns until Break, so neighbouring columns join into one polyline.
struct LineBuilder {
  // Points into layout.lines, so that vector must not be resized while the builders are in use.
  ChartLine* line = nullptr;
  Column bucket;
  bool segment_open = false;
  // seen stays false until the address's first sample; the two fields after it hold that address's
  // previous sample, which the next one is compared with to decide a break.
  bool seen = false;
  std::int64_t series_start_us = 0;
  std::int64_t last_wall_us = 0;

  void Flush() {
    if (!bucket.open) return;
    // Segments are created only when a column has a point, so a Break followed by a value-less
    // sample leaves no empty segment.
    if (!segment_open) {
      line->segments.emplace_back();
      segment_open = true;
    }
    auto& points = line->segments.back();
    // Example: y 100 at n=5, 80 at n=6, 120 at n=7 give low 120 (order 7) and high 80 (order 6),
    // so 80 is pushed first, then 120.
    const bool low_first = bucket.low_order <= bucket.high_order;
    points.push_back(low_first ? bucket.low : bucket.high);
    // A single point when one sample was both extremes, such as a column holding just one load.
    if (bucket.low_order != bucket.high_order) points.push_back(low_first ? bucket.high : bucket.low);
    bucket.open = false;
  }
  void Break() {
    Flush();
    segment_open = false;
  }
  void Add(int column, ChartPoint point, std::size_t order) {
    // A sample in another column closes the open one before a fresh bucket starts with the point
    // as both its low and its high.
    if (bucket.open && bucket.column != column) Flush();
    if (!bucket.open) {
      bucket = Column{true, column, point, point, order, order};
      return;
    }
    // A larger y is a smaller value; the strict comparisons keep the earlier sample when values
    // tie.
    if (point.y > bucket.low.y) {
      bucket.low = point;
      bucket.low_order = order;
    }
    if (point.y < bucket.high.y) {
      bucket.high = point;
      bucket.high_order = order;
    }
  }
};

}  // namespace

const char* ChartMeasureText(ChartMeasure measure) {
  switch (measure) {
    case ChartMeasure::FirstDocument: return "Erstes Dokument";
    case ChartMeasure::FirstPaint: return "Erste Anzeige";
    case ChartMeasure::PageLoad: return "Seite geladen";
  }
  // Reached only for a value outside the enum, which falls back to the first measure.
  return "Erstes Dokument";
}

std::optional<ChartMeasure> ChartMeasureOfText(std::string_view text) {
  // A linear search over the three display names, so only exactly the texts ChartMeasureText
  // returns map back.
  for (ChartMeasure measure : kChartMeasures)
    if (text == ChartMeasureText(measure)) return measure;
  return std::nullopt;
}

std::optional<double> ChartSample::Seconds(ChartMeasure measure) const {
  switch (measure) {
    case ChartMeasure::FirstDocument: return first_document_s;
    case ChartMeasure::FirstPaint: return first_paint_s;
    case ChartMeasure::PageLoad: return page_load_s;
  }
  // Reached only for a value outside the enum, as in ChartMeasureText.
  return first_document_s;
}

void ChartData::Add(const MeasurementRecord& record) {
  if (record.outcome == Outcome::NoAddress || record.outcome == Outcome::Cancelled) return;
  // try_emplace hands out the next index only for an unseen address, so series numbers follow
  // first appearance and never change.
  const auto [found, is_new] =
      series_of_address_.try_emplace(record.address, static_cast<std::uint32_t>(addresses_.size()));
  if (is_new) addresses_.push_back(record.address);

  ChartSample sample;
  sample.wall_us = record.start.WallMicroseconds();
  sample.series_start_us = record.series.WallMicroseconds();
  sample.series = found->second;
  // A run is one address within one series, keyed by the series' start and the address's index,
  // numbered like series in first-seen order.
  const auto [run, new_run] = run_of_series_address_.try_emplace({sample.series_start_us, sample.series},
                                                                 static_cast<std::uint32_t>(runs_.size()));
  sample.run = run->second;
  if (new_run) {
    runs_.push_back({{}, sample.wall_us});
  } else if (sample.wall_us > runs_[sample.run].last_wall_us) {
    runs_[sample.run].spacing_us.Add(sample.wall_us - runs_[sample.run].last_wall_us);
  }
  runs_[sample.run].last_wall_us = sample.wall_us;
  // Only Loaded records get times; any other outcome leaves all three nullopt, which breaks the
  // line at that sample.
  if (record.outcome == Outcome::Loaded) {
    const auto seconds = [](const std::optional<std::int64_t>& us) {
      return us ? std::optional<double>(static_cast<double>(*us) / 1e6) : std::nullopt;
    };
    sample.first_document_s = seconds(record.first_document_us);
    sample.first_paint_s = seconds(record.first_contentful_paint_us);
    sample.page_load_s = seconds(record.page_load_us);
  }
  if (LoadFailed(record)) sample.problem = ResultText(record);
  if (record.snapshot) {
    pictures_.push_back(*record.snapshot);
    // Numbered from 1 after the push, so 0 stays free for no picture and Picture subtracts one.
    sample.picture = static_cast<std::uint32_t>(pictures_.size());
  }

  outages_.Add(record);

  if (samples_.empty()) {
    earliest_us_ = latest_us_ = sample.wall_us;
  } else {
    // A single step backwards is enough to make the layout sort all samples.
    if (sample.wall_us < samples_.back().wall_us) in_time_order_ = false;
    earliest_us_ = std::min(earliest_us_, sample.wall_us);
    latest_us_ = std::max(latest_us_, sample.wall_us);
  }
  samples_.push_back(std::move(sample));
}

// Replaces every member, including the maps, the runs and the outage tracker, with a default-built
// one.
void ChartData::Reset() { *this = ChartData(); }

std::optional<TimeRange> ChartData::Extent() const {
  if (samples_.empty()) return std::nullopt;
  return TimeRange{earliest_us_, latest_us_};
}

std::optional<std::int64_t> ChartData::RunInterval(std::uint32_t run) const {
  // nullopt both for an unknown run and for a run seen only once, which has recorded no spacing.
  if (run >= runs_.size() || runs_[run].spacing_us.empty()) return std::nullopt;
  return runs_[run].spacing_us.Median();
}

std::vector<TimeRange> ChartData::Outages() const {
  // A pass in which everything failed so far shows as down while it runs.
  std::vector<TimeRange> ranges;
  for (const Outage& outage : outages_.ConnectionOutagesWithPassEnded())
    ranges.push_back({outage.start.WallMicroseconds(), outage.end.WallMicroseconds()});
  return ranges;
}

namespace {

// The legend right of the plot: its entries' labels, its area, and the
// plot's right edge that is left. Labels are shortened to what the widest
// legend may hold; the legend is as wide as its widest label needs.
double LayOutLegend(const ChartData& data, double width, double height, const ChartOptions& options,
                    ChartLayout& layout) {
  // Without a legend the plot reaches up to the right margin.
  const double plot_right = width - options.margin_right;
  const std::size_t count = data.Addresses().size();
  if (!options.show_legend || count == 0) return plot_right;
  const TextWidth width_of = options.text_width ? options.text_width : TextWidth(EstimatedTextWidth);
  const double pad = options.legend_padding;
  // The part of a row that is not label: the swatch plus three paddings. With width 800 and the
  // defaults, most_width is min(280, 240) = 240 and fixed is 36, so labels are shortened to 204
  // px.
  const double fixed = options.legend_swatch + 3 * pad;
  const double most_width = std::min(options.legend_max_width, width * options.legend_max_share);
  const double height_left = height - options.margin_top - options.margin_bottom;
  const auto fitting_rows =
      static_cast<std::size_t>(std::max(0.0, std::floor(height_left / options.legend_row_height)));
  // Too little room for a label or for a single row: no legend, legend_area stays empty and
  // LegendText then returns nullopt.
  if (most_width - fixed < 1 || fitting_rows == 0) return plot_right;

  const std::vector<std::string> labels = ShortenLabels(data.Addresses(), most_width - fixed, width_of);
  for (std::size_t i = 0; i < count; ++i) layout.legend[i].label = labels[i];
  // The last row says how many more there are when not all fit.
  layout.legend_rows = count <= fitting_rows ? count : fitting_rows - 1;
  if (layout.legend_rows < count) layout.legend_more = "+ " + std::to_string(count - layout.legend_rows) + " weitere";
  // The "more" row counts towards the width too; it is empty when every row fits.
  double widest = width_of(layout.legend_more);
  for (std::size_t i = 0; i < layout.legend_rows; ++i) widest = std::max(widest, width_of(labels[i]));
  const double legend_width = std::min(most_width, widest + fixed);
  layout.legend_row_height = options.legend_row_height;
  layout.legend_padding = pad;
  layout.legend_swatch = options.legend_swatch;
  // The area spans the plot's whole height even when fewer rows are listed.
  layout.legend_area = {plot_right - legend_width, options.margin_top, legend_width, std::max(0.0, height_left)};
  return layout.legend_area.left - options.legend_gap;
}

// The first of the samples [0, count) in time order whose start is not
// before t (after_equal false: after t).
template <typename SampleAt>
std::size_t FirstFrom(std::size_t count, SampleAt at, std::int64_t t, bool after_equal) {
  // Binary search over samples sorted by start: after_equal true finds the first start at or after
  // t, false the first start after t. For starts 10, 20, 20, 30 and t=20 it returns 1 or 3.
  std::size_t low = 0, high = count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const std::int64_t wall = at(middle).wall_us;
    if (after_equal ? wall < t : wall <= t) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

ChartLayout LayOutChart(const ChartData& data, double width, double height, const ChartOptions& options) {
  // A default viewport shows the whole extent.
  return LayOutChart(data, ChartViewport(), width, height, options);
}

ChartLayout LayOutChart(const ChartData& data, const ChartViewport& viewport, double width, double height,
                        const ChartOptions& options) {
  ChartLayout layout;
  for (std::size_t i = 0; i < data.Addresses().size(); ++i) {
    // Legend entries and lines share the index i, so each line's colour and dash match its legend
    // row.
    layout.legend.push_back({data.Addresses()[i], data.Addresses()[i], SeriesColour(i), SeriesDash(i)});
    layout.lines.push_back({i, SeriesColour(i), SeriesDash(i), {}});
  }
  const double plot_right = LayOutLegend(data, width, height, options, layout);
  layout.plot.left = options.margin_left;
  layout.plot.top = options.margin_top;
  layout.plot.width = std::max(0.0, plot_right - options.margin_left);
  layout.plot.height = std::max(0.0, height - options.margin_top - options.margin_bottom);
  const ChartRect& plot = layout.plot;
  // With no samples or a plot under one pixel, only the frame and legend are laid out and has_data
  // stays false.
  if (data.empty() || plot.width < 1 || plot.height < 1) return layout;
  layout.has_data = true;

  const auto& samples = data.Samples();
  // stable_sort keeps the Add order among equal starts, and at() reads through these indices only
  // when they exist.
  std::vector<std::uint32_t> sorted;  // only when a clock was set back
  if (!data.InTimeOrder()) {
    sorted.resize(samples.size());
    std::iota(sorted.begin(), sorted.end(), std::uint32_t{0});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return samples[a].wall_us < samples[b].wall_us; });
  }
  const auto at = [&](std::size_t n) -> const ChartSample& { return sorted.empty() ? samples[n] : samples[sorted[n]]; };

  TimeRange shown = viewport.Visible(data.Extent());
  // A span under one microsecond is widened to one, so x_per_us stays finite.
  if (shown.span_us() < 1) shown.to_us = shown.from_us + 1;
  const std::int64_t from = shown.from_us, to = shown.to_us;
  layout.from_wall_us = from;
  layout.to_wall_us = to;
  // Example: a 600 px plot over one hour gives 1/6000000 px per microsecond, so one minute is 10
  // px.
  const double x_per_us = plot.width / static_cast<double>(to - from);
  const auto x_of = [&](std::int64_t wall_us) { return plot.left + static_cast<double>(wall_us - from) * x_per_us; };
  for (const TimeTick& tick : ChooseTimeAxis(from, to, plot.width, options.min_time_tick_spacing_px).ticks)
    layout.time_ticks.push_back({x_of(tick.wall_us), tick.label});

  // The loads in view, and before and after them a few of every address
  // (two passes' worth), so that the lines run on to the plot's edges.
  const std::size_t first = FirstFrom(samples.size(), at, from, true);
  const std::size_t end = FirstFrom(samples.size(), at, to, false);
  const std::size_t lead = 2 * data.Addresses().size() + 2;
  // min keeps the unsigned subtraction from wrapping below zero near the start of the data.
  const std::size_t lead_first = first - std::min(first, lead);
  const std::size_t lead_end = std::min(samples.size(), end + lead);

  // Only samples in view that have the chosen measure decide the value scale.
  std::vector<double> values;
  values.reserve(end - first);
  for (std::size_t n = first; n < end; ++n)
    if (const std::optional<double> seconds = at(n).Seconds(options.measure)) values.push_back(*seconds);
  layout.value_scale =
      ChooseValueScale(std::move(values), plot.height, options.min_value_tick_spacing_px, options.decimal_mark);
  const ValueScale& scale = layout.value_scale;
  // Fraction 0 is the bottom and 1 the top, because y grows downwards.
  const auto y_of = [&](double seconds) { return plot.top + plot.height * (1 - scale.Fraction(seconds)); };
  for (const ValueTick& tick : scale.ticks) layout.value_ticks.push_back({y_of(tick.value), tick.label});

  for (const TimeRange& outage : data.Outages()) {
    // An outage wholly outside the view gets no band.
    if (outage.to_us < from || outage.from_us > to) continue;
    double left = x_of(outage.from_us), right = x_of(outage.to_us);
    // Example: with min_outage_px 3, a band 1 px wide centred at x = 200 becomes 198.5 to 201.5.
    if (right - left < options.min_outage_px) {
      const double middle = (left + right) / 2;
      left = middle - options.min_outage_px / 2;
      right = middle + options.min_outage_px / 2;
    }
    left = std::max(left, plot.left);
    right = std::min(right, plot.right());
    // A band that reaches back to the previous one extends it rather than adding an overlapping
    // band.
    if (!layout.outages.empty() && left <= layout.outages.back().right) {
      layout.outages.back().right = std::max(layout.outages.back().right, right);
    } else if (right > left) {
      layout.outages.push_back({left, right});
    }
  }

  // How long an address may go unmeasured before its line breaks, by run.
  std::vector<std::int64_t> longest_gap(data.RunCount(), std::numeric_limits<std::int64_t>::max());
  // Runs without a known interval keep the maximum, so gaps never break their lines. Example: a 60
  // s interval with gap_intervals 2 breaks at gaps over 120 s.
  for (std::uint32_t run = 0; run < longest_gap.size(); ++run) {
    if (const std::optional<std::int64_t> interval = data.RunInterval(run))
      longest_gap[run] = static_cast<std::int64_t>(static_cast<double>(*interval) * options.gap_intervals);
  }

  // One pass in time order: each series keeps the extremes of its current
  // pixel column, and the marks gather per column.
  const int columns = std::max(1, static_cast<int>(plot.width));
  const auto column_of = [&](double x, bool in_view) {
    const double column = std::floor(x - plot.left);
    // Beyond the edges every column is its own, but far off ones need not
    // be told apart (nor overflow an int).
    if (!in_view) return static_cast<int>(std::clamp(column, -1e6, 1e6));
    // In view, a sample at plot.right() lands in the last column instead of one past it.
    return std::clamp(static_cast<int>(column), 0, columns - 1);
  };
  std::vector<LineBuilder> builders(layout.lines.size());
  for (std::size_t i = 0; i < builders.size(); ++i) builders[i].line = &layout.lines[i];
  const double mark_top = std::max(0.0, plot.top - options.mark_height);
  int mark_column = -1;
  for (std::size_t n = lead_first; n < lead_end; ++n) {
    const ChartSample& s = at(n);
    // Lead samples outside the view only extend lines; they set neither the scale nor any mark.
    const bool in_view = n >= first && n < end;
    LineBuilder& b = builders[s.series];
    const double x = x_of(s.wall_us);
    const int column = column_of(x, in_view);
    // A new series or a gap beyond the run's limit closes the segment before this sample is added.
    if (b.seen && (b.series_start_us != s.series_start_us || s.wall_us - b.last_wall_us > longest_gap[s.run]))
      b.Break();
    b.seen = true;
    b.series_start_us = s.series_start_us;
    b.last_wall_us = s.wall_us;
    // A sample without a value still updated last_wall_us above, so later gaps are measured from
    // it.
    if (const std::optional<double> seconds = s.Seconds(options.measure)) {
      b.Add(column, {x, y_of(*seconds)}, n);
    } else {
      b.Break();
    }
    if (s.problem.empty() || !in_view) continue;
    // In time order the columns never go back, so failures of any address in one column join a
    // single mark.
    if (column != mark_column) {
      layout.marks.push_back({x, mark_top, plot.top, 0, "", {}});
      mark_column = column;
    }
    ChartMark& mark = layout.marks.back();
    // Every picture is kept even after the text has reached texts_per_mark lines.
    if (s.picture) mark.pictures.push_back(data.Picture(s.picture));
    if (mark.count < options.texts_per_mark) {
      if (!mark.text.empty()) mark.text += '\n';
      mark.text += MarkLine(s, data.Addresses()[s.series]);
    }
    ++mark.count;
  }
  // Each builder may still hold an open column that no later sample closed.
  for (LineBuilder& b : builders) b.Flush();
  for (ChartMark& mark : layout.marks) {
    // Example: 5 loads with texts_per_mark 3 show three lines, then "… und 2 weitere".
    if (mark.count > options.texts_per_mark)
      mark.text += "\n… und " + std::to_string(mark.count - options.texts_per_mark) + " weitere";
  }
  return layout;
}

double PlotFraction(const ChartLayout& layout, double x) {
  // The negated comparison also catches a NaN width; the middle is returned then.
  if (!(layout.plot.width > 0)) return 0.5;
  return (x - layout.plot.left) / layout.plot.width;
}

std::optional<std::size_t> HitMark(const ChartLayout& layout, double x, double y, double tolerance_px) {
  std::optional<std::size_t> nearest;
  double nearest_distance = 0;
  for (std::size_t i = 0; i < layout.marks.size(); ++i) {
    const ChartMark& mark = layout.marks[i];
    // Only marks whose vertical span, widened by the tolerance, holds y compete.
    if (y < mark.top - tolerance_px || y > mark.bottom + tolerance_px) continue;
    const double distance = std::fabs(x - mark.x);
    if (distance > tolerance_px) continue;
    // The nearest mark by x wins; on a tie the earlier mark, the one further left, is kept.
    if (!nearest || distance < nearest_distance) {
      nearest = i;
      nearest_distance = distance;
    }
  }
  return nearest;
}

std::optional<std::string> LegendText(const ChartLayout& layout, double x, double y, std::size_t hidden_texts) {
  const ChartRect& area = layout.legend_area;
  if (area.width <= 0 || layout.legend_row_height <= 0 || !area.Contains(x, y)) return std::nullopt;
  // y lies inside the area here, so the row index is not negative.
  const auto row = static_cast<std::size_t>((y - area.top) / layout.legend_row_height);
  if (row < layout.legend_rows) return layout.legend[row].address;
  // Only the row right after the listed ones, holding legend_more, has the list of hidden
  // addresses.
  if (row > layout.legend_rows || layout.legend_more.empty()) return std::nullopt;
  std::string text;
  const std::size_t hidden = layout.legend.size() - layout.legend_rows;
  for (std::size_t i = 0; i < std::min(hidden, hidden_texts); ++i) {
    if (!text.empty()) text += '\n';
    text += layout.legend[layout.legend_rows + i].address;
  }
  // Example: 25 hidden addresses with hidden_texts 20 list 20 of them, then "… und 5 weitere".
  if (hidden > hidden_texts) text += "\n… und " + std::to_string(hidden - hidden_texts) + " weitere";
  return text;
}

}  // namespace tarvelin
