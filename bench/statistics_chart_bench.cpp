#include "statistics_chart_bench.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "chart/chart_model.h"
#include "record/measurement_record.h"
#include "stats/address_statistics.h"
#include "chart_drawing/chart_painter.h"
#include "bench_steps.h"

namespace tarvelin::bench {
namespace {

constexpr int kAddresses = 10;
constexpr std::int64_t kPassIntervalUs = 5LL * 60 * 1'000'000;  // the default series interval

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A series of ten addresses every five minutes: log-normal load times
// around a few hundred ms with slow outliers, about 2 % aborted and 1 %
// failed, so the chart has marks and a logarithmic axis as in real use;
// and every 997th pass begins three passes in which the connection was
// down (every address aborted), so it has outage bands too.
class RecordSource {
 public:
  MeasurementRecord Next() {
    const int pass = n_ / kAddresses;
    const int index = n_ % kAddresses;
    ++n_;
    MeasurementRecord r;
    r.series = LocalDateTimeFromWallMicroseconds(kStartUs);
    r.pass = pass + 1;
    r.index = index;
    r.address = "http://host" + std::to_string(index) + ".example/";
    const std::int64_t start = kStartUs + pass * kPassIntervalUs + index * 2'000'000LL;
    r.start = LocalDateTimeFromWallMicroseconds(start);
    const double roll = uniform_(random_);
    const bool down = pass % 997 < 3 && pass > 0;
    if (down || roll < 0.02) {
      r.outcome = Outcome::Aborted;
      r.duration_us = 60'000'000;
      if (down || roll < 0.01) r.failure = Failure{FailureKind::NoAnswer, ""};
    } else {
      const double seconds = std::exp(load_(random_)) * (1 + index * 0.3);
      r.first_document_us = static_cast<std::int64_t>(seconds * 1e6);
      r.page_load_us = static_cast<std::int64_t>(seconds * 1.4e6);
      r.duration_us = *r.page_load_us;
      if (roll > 0.99) {
        r.failure = Failure{FailureKind::Http, "503 Service Unavailable"};
        r.http_status = 503;
      }
    }
    r.end = LocalDateTimeFromWallMicroseconds(start + r.duration_us);
    return r;
  }

 private:
  static constexpr std::int64_t kStartUs = 1'741'000'000LL * 1'000'000;  // early March 2025
  int n_ = 0;
  std::mt19937 random_{12};
  std::uniform_real_distribution<double> uniform_{0, 1};
  std::normal_distribution<double> load_{-1.2, 0.8};  // ln s: median 0.3 s
};

// Lays out and paints the chart as the Verlauf page does, and how long that took.
double Redraw(const ChartData& chart, const ChartViewport& viewport, const ChartOptions& options,
              const Cairo::RefPtr<Cairo::ImageSurface>& surface, std::size_t& drawn) {
  const auto start = std::chrono::steady_clock::now();
  const ChartLayout layout = LayOutChart(chart, viewport, 800, 400, options);
  PaintChart(Cairo::Context::create(surface), layout, 800, 400);
  surface->flush();
  const double ms = MsSince(start);
  for (const auto& line : layout.lines) drawn += line.segments.size();
  return ms;
}

}  // namespace

std::vector<StatisticsChartFigures> MeasureStatisticsAndChart(bool quick) {
  const int updates = quick ? 50 : 500;
  const int layouts = quick ? 3 : 15;
  const int zoom_steps = quick ? 10 : 40;
  std::vector<StatisticsChartFigures> figures;
  ChartOptions options;  // as the page has them, text measured by the painter
  options.text_width = ChartTextWidth();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 800, 400);
  std::size_t drawn = 0;  // keeps the layouts from being optimised away
  for (int records : {1'000, 10'000, 100'000, 200'000}) {
    RecordSource source;
    AddressStatisticsModel statistics;
    ChartData chart;
    for (int i = 0; i < records - updates; ++i) {
      const MeasurementRecord r = source.Next();
      statistics.Add(r);
      chart.Add(r);
    }
    std::vector<double> update_ms;
    const StatisticsTextFormat format;
    for (int i = 0; i < updates; ++i) {
      const MeasurementRecord r = source.Next();
      const auto start = std::chrono::steady_clock::now();
      if (const auto row = statistics.Add(r)) StatisticsTexts(statistics.Row(*row), format);
      update_ms.push_back(MsSince(start));
      chart.Add(r);
    }
    std::vector<double> redraw_ms;
    const ChartViewport all;
    for (int i = 0; i < layouts; ++i) redraw_ms.push_back(Redraw(chart, all, options, surface, drawn));

    StatisticsChartFigures f;
    f.records = records;
    f.update_ms = Summarise(update_ms);
    f.redraw_ms = Summarise(redraw_ms);
    if (records == 200'000) {
      // The wheel: steps in around points across the plot down to about
      // a day, then out again, each step timed with its redraw.
      std::vector<double> zoom_ms;
      ChartViewport viewport;
      for (int i = 0; i < zoom_steps; ++i) {
        const bool in = i < zoom_steps / 2;
        const auto start = std::chrono::steady_clock::now();
        viewport.ZoomAround(chart.Extent(), 0.2 + 0.6 * (i % 5) / 4.0, in ? 1.25 : 1 / 1.25);
        zoom_ms.push_back(MsSince(start) + Redraw(chart, viewport, options, surface, drawn));
      }
      // A drag over the last seven days, 10 px a step.
      std::vector<double> pan_ms;
      viewport.ShowLatest(7 * kChartDay);
      for (int i = 0; i < zoom_steps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        viewport.Pan(chart.Extent(), -10.0 / 700);
        pan_ms.push_back(MsSince(start) + Redraw(chart, viewport, options, surface, drawn));
      }
      f.zoom_ms = Summarise(zoom_ms);
      f.pan_ms = Summarise(pan_ms);
    }
    if (drawn == 0) f.redraw_ms.max = 0;
    figures.push_back(f);
  }
  return figures;
}

void MeasureStatisticsAndChartRows(const Options& o, std::vector<Row>& rows) {
  Progress("statistics and chart at 1,000 to 200,000 records");
  for (const StatisticsChartFigures& f : MeasureStatisticsAndChart(o.quick)) {
    const std::string n = f.records == 200'000   ? "200,000"
                          : f.records == 100'000 ? "100,000"
                          : f.records == 10'000  ? "10,000"
                                                 : "1,000";
    const bool big = f.records >= 100'000;
    rows.push_back(big ? MakeRow("Statistics update after a record, " + n + " records", f.update_ms, 4, "ms",
                                 "< 5 ms", f.update_ms.median < 5)
                       : MakeRow("Statistics update after a record, " + n + " records", f.update_ms, 4, "ms"));
    rows.push_back(big ? MakeRow("Chart redraw (800 × 400), " + n + " records", f.redraw_ms, 1, "ms", "< 30 ms",
                                 f.redraw_ms.median < 30)
                       : MakeRow("Chart redraw (800 × 400), " + n + " records", f.redraw_ms, 1, "ms"));
    if (f.zoom_ms.runs > 0)
      rows.push_back(MakeRow("Chart zoom step with its redraw (800 × 400), " + n + " records", f.zoom_ms, 1, "ms",
                             "< 16 ms", f.zoom_ms.median < 16));
    if (f.pan_ms.runs > 0)
      rows.push_back(MakeRow("Chart drag step over 7 days with its redraw (800 × 400), " + n + " records", f.pan_ms,
                             1, "ms", "< 16 ms", f.pan_ms.median < 16));
  }
}

}  // namespace tarvelin::bench
