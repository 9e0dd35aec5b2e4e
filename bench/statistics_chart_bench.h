#pragma once

// The cost of keeping the statistics table and the load-time chart up to
// date as records arrive, for 1,000 to 200,000 records: the core's
// statistics and layout and the window's chart painter, no engine.

#include <vector>

#include "bench_support.h"

namespace tarvelin::bench {

struct StatisticsChartFigures {
  int records = 0;
  // One record into the statistics plus its row read back as texts, as the
  // table does after every address, in ms.
  Summary update_ms;
  // Redrawing the chart of all records for an 800 x 400 drawing area, as
  // the Verlauf page does: laid out and painted into an image, in ms.
  Summary redraw_ms;
  // One wheel step in or out around a point of the plot, and one step of
  // a drag over a 7-day view, each with its redraw, in ms; measured at
  // the largest count only (runs 0 elsewhere).
  Summary zoom_ms;
  Summary pan_ms;
};

// One entry per count of records. Quick runs fewer repetitions.
std::vector<StatisticsChartFigures> MeasureStatisticsAndChart(bool quick);

}  // namespace tarvelin::bench
