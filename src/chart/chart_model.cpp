#include "chart/chart_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "record/result_text.h"

namespace tarvelin {
namespace {

constexpr std::int64_t kMinimumSpanUs = 60'000'000;

// Tableau's ten colours without its red, which marks aborts and failures.
constexpr ChartColour kPalette[] = {
    {31 / 255.0, 119 / 255.0, 180 / 255.0},  {255 / 255.0, 127 / 255.0, 14 / 255.0},
    {44 / 255.0, 160 / 255.0, 44 / 255.0},   {148 / 255.0, 103 / 255.0, 189 / 255.0},
    {140 / 255.0, 86 / 255.0, 75 / 255.0},   {227 / 255.0, 119 / 255.0, 194 / 255.0},
    {127 / 255.0, 127 / 255.0, 127 / 255.0}, {188 / 255.0, 189 / 255.0, 34 / 255.0},
    {23 / 255.0, 190 / 255.0, 207 / 255.0},
};

std::string MarkLine(const ChartSample& sample, const std::string& address) {
  const LocalDateTime t = LocalDateTimeFromWallMicroseconds(sample.wall_us);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d. %02d:%02d:%02d  ", t.day, t.month, t.hour, t.minute, t.second);
  return stamp + address + ": " + sample.problem;
}

// The extremes of one series in the current pixel column. "Low" is the
// smallest value, which is the largest y.
struct Column {
  bool open = false;
  int column = 0;
  ChartPoint low, high;
  std::size_t low_order = 0, high_order = 0;  // which came first
};

struct LineBuilder {
  ChartLine* line = nullptr;
  Column bucket;
  bool segment_open = false;
  bool seen = false;
  std::int64_t series_start_us = 0;

  void Flush() {
    if (!bucket.open) return;
    if (!segment_open) {
      line->segments.emplace_back();
      segment_open = true;
    }
    auto& points = line->segments.back();
    const bool low_first = bucket.low_order <= bucket.high_order;
    points.push_back(low_first ? bucket.low : bucket.high);
    if (bucket.low_order != bucket.high_order) points.push_back(low_first ? bucket.high : bucket.low);
    bucket.open = false;
  }
  void Break() {
    Flush();
    segment_open = false;
  }
  void Add(int column, ChartPoint point, std::size_t order) {
    if (bucket.open && bucket.column != column) Flush();
    if (!bucket.open) {
      bucket = Column{true, column, point, point, order, order};
      return;
    }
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

ChartColour SeriesColour(std::size_t series) { return kPalette[series % std::size(kPalette)]; }

void ChartData::Add(const MeasurementRecord& record) {
  if (record.outcome == Outcome::NoAddress || record.outcome == Outcome::Cancelled) return;
  const auto [found, is_new] =
      series_of_address_.try_emplace(record.address, static_cast<std::uint32_t>(addresses_.size()));
  if (is_new) addresses_.push_back(record.address);

  ChartSample sample;
  sample.wall_us = record.start.WallMicroseconds();
  sample.series_start_us = record.series.WallMicroseconds();
  sample.series = found->second;
  if (record.outcome == Outcome::Loaded && record.first_document_us)
    sample.seconds = static_cast<double>(*record.first_document_us) / 1e6;
  if (record.outcome == Outcome::Aborted || record.failure) sample.problem = ResultText(record);
  if (!samples_.empty() && sample.wall_us < samples_.back().wall_us) in_time_order_ = false;
  samples_.push_back(std::move(sample));
}

void ChartData::Reset() {
  samples_.clear();
  addresses_.clear();
  series_of_address_.clear();
  in_time_order_ = true;
}

ChartLayout LayOutChart(const ChartData& data, double width, double height, const ChartOptions& options) {
  ChartLayout layout;
  layout.plot.left = options.margin_left;
  layout.plot.top = options.margin_top;
  layout.plot.width = std::max(0.0, width - options.margin_left - options.margin_right);
  layout.plot.height = std::max(0.0, height - options.margin_top - options.margin_bottom);
  const ChartRect& plot = layout.plot;
  for (std::size_t i = 0; i < data.Addresses().size(); ++i) {
    layout.legend.push_back({data.Addresses()[i], SeriesColour(i)});
    layout.lines.push_back({i, SeriesColour(i), {}});
  }
  if (data.empty() || plot.width < 1 || plot.height < 1) return layout;
  layout.has_data = true;

  const auto& samples = data.Samples();
  std::vector<std::size_t> order(samples.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!data.InTimeOrder()) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return samples[a].wall_us < samples[b].wall_us; });
  }

  // Time axis over the loads' starts, at least a minute wide around them.
  std::int64_t from = samples[order.front()].wall_us;
  std::int64_t to = samples[order.back()].wall_us;
  if (to - from < kMinimumSpanUs) {
    const std::int64_t pad = (kMinimumSpanUs - (to - from)) / 2;
    from -= pad;
    to = from + kMinimumSpanUs;
  }
  layout.from_wall_us = from;
  layout.to_wall_us = to;
  const double x_per_us = plot.width / static_cast<double>(to - from);
  const auto x_of = [&](std::int64_t wall_us) { return plot.left + static_cast<double>(wall_us - from) * x_per_us; };
  for (const TimeTick& tick : ChooseTimeAxis(from, to, plot.width, options.min_time_tick_spacing_px).ticks)
    layout.time_ticks.push_back({x_of(tick.wall_us), tick.label});

  std::vector<double> values;
  values.reserve(samples.size());
  for (const ChartSample& s : samples)
    if (s.seconds) values.push_back(*s.seconds);
  layout.value_scale =
      ChooseValueScale(std::move(values), plot.height, options.min_value_tick_spacing_px, options.decimal_mark);
  const ValueScale& scale = layout.value_scale;
  const auto y_of = [&](double seconds) { return plot.top + plot.height * (1 - scale.Fraction(seconds)); };
  for (const ValueTick& tick : scale.ticks) layout.value_ticks.push_back({y_of(tick.value), tick.label});

  // One pass in time order: each series keeps the extremes of its current
  // pixel column, and the marks gather per column.
  const int columns = std::max(1, static_cast<int>(plot.width));
  const auto column_of = [&](double x) {
    return std::clamp(static_cast<int>(std::floor(x - plot.left)), 0, columns - 1);
  };
  std::vector<LineBuilder> builders(layout.lines.size());
  for (std::size_t i = 0; i < builders.size(); ++i) builders[i].line = &layout.lines[i];
  const double mark_top = std::max(0.0, plot.top - options.mark_height);
  int mark_column = -1;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const ChartSample& s = samples[order[n]];
    LineBuilder& b = builders[s.series];
    const double x = x_of(s.wall_us);
    const int column = column_of(x);
    if (b.seen && b.series_start_us != s.series_start_us) b.Break();
    b.seen = true;
    b.series_start_us = s.series_start_us;
    if (s.seconds) {
      b.Add(column, {x, y_of(*s.seconds)}, n);
    } else {
      b.Break();
    }
    if (s.problem.empty()) continue;
    if (column != mark_column) {
      layout.marks.push_back({x, mark_top, plot.top, 0, ""});
      mark_column = column;
    }
    ChartMark& mark = layout.marks.back();
    if (mark.count < options.texts_per_mark) {
      if (!mark.text.empty()) mark.text += '\n';
      mark.text += MarkLine(s, data.Addresses()[s.series]);
    }
    ++mark.count;
  }
  for (LineBuilder& b : builders) b.Flush();
  for (ChartMark& mark : layout.marks) {
    if (mark.count > options.texts_per_mark)
      mark.text += "\n… und " + std::to_string(mark.count - options.texts_per_mark) + " weitere";
  }
  return layout;
}

std::optional<std::size_t> HitMark(const ChartLayout& layout, double x, double y, double tolerance_px) {
  std::optional<std::size_t> nearest;
  double nearest_distance = 0;
  for (std::size_t i = 0; i < layout.marks.size(); ++i) {
    const ChartMark& mark = layout.marks[i];
    if (y < mark.top - tolerance_px || y > mark.bottom + tolerance_px) continue;
    const double distance = std::fabs(x - mark.x);
    if (distance > tolerance_px) continue;
    if (!nearest || distance < nearest_distance) {
      nearest = i;
      nearest_distance = distance;
    }
  }
  return nearest;
}

}  // namespace tarvelin
