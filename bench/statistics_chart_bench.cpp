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
#include "widgets/chart_painter.h"

namespace tarvelin::bench {
namespace {

constexpr int kAddresses = 10;
constexpr std::int64_t kPassIntervalUs = 5LL * 60 * 1'000'000;  // the default series interval

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A series of ten addresses every five minutes: log-normal load times
// around a few hundred ms with slow outliers, about 2 % aborted and 1 %
// failed, so the chart has marks and a logarithmic axis as in real use.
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
    if (roll < 0.02) {
      r.outcome = Outcome::Aborted;
      r.duration_us = 60'000'000;
      if (roll < 0.01) r.failure = Failure{FailureKind::NoAnswer, ""};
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

}  // namespace

std::vector<StatisticsChartFigures> MeasureStatisticsAndChart(bool quick) {
  const int updates = quick ? 50 : 500;
  const int layouts = quick ? 3 : 15;
  std::vector<StatisticsChartFigures> figures;
  for (int records : {1'000, 10'000, 100'000}) {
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
    std::vector<double> layout_ms;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 800, 400);
    std::size_t drawn = 0;  // keeps the layouts from being optimised away
    for (int i = 0; i < layouts; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const ChartLayout layout = LayOutChart(chart, 800, 400);
      PaintChart(Cairo::Context::create(surface), layout, 800, 400);
      surface->flush();
      layout_ms.push_back(MsSince(start));
      for (const auto& line : layout.lines) drawn += line.segments.size();
    }
    StatisticsChartFigures f;
    f.records = records;
    f.update_median_ms = Median(update_ms);
    f.update_max_ms = *std::max_element(update_ms.begin(), update_ms.end());
    f.update_min_ms = *std::min_element(update_ms.begin(), update_ms.end());
    f.layout_median_ms = Median(layout_ms);
    f.layout_min_ms = *std::min_element(layout_ms.begin(), layout_ms.end());
    f.layout_max_ms = drawn > 0 ? *std::max_element(layout_ms.begin(), layout_ms.end()) : 0;
    figures.push_back(f);
  }
  return figures;
}

}  // namespace tarvelin::bench
