#pragma once

// The cost of keeping the statistics table and the load-time chart up to
// date as records arrive, for 1,000, 10,000 and 100,000 records: the core's
// statistics and layout and the window's chart painter, no engine.

#include <vector>

namespace tarvelin::bench {

struct StatisticsChartFigures {
  int records = 0;
  // One record into the statistics plus its row read back as texts, as the
  // table does after every address, in ms.
  double update_median_ms = 0;
  double update_min_ms = 0;
  double update_max_ms = 0;
  // Redrawing the chart of all records for an 800 x 400 drawing area, as
  // the Verlauf page does: laid out and painted into an image, in ms.
  double layout_median_ms = 0;
  double layout_min_ms = 0;
  double layout_max_ms = 0;
};

// One entry per count of records. Quick runs fewer repetitions.
std::vector<StatisticsChartFigures> MeasureStatisticsAndChart(bool quick);

}  // namespace tarvelin::bench
