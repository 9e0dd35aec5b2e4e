#pragma once

#include <cairomm/context.h>

#include "chart/chart_model.h"

namespace tarvelin {

// Draws a laid-out chart: the outage bands, the frame, the ticks and their
// labels, one line per address, the red marks of aborts and failures above
// the plot, and the legend beside it. Only draws; where anything goes is
// the layout's decision.
void PaintChart(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout, double width, double height);

// How wide PaintChart draws a text, for ChartOptions::text_width, so that
// the legend's labels are shortened to the room they really have.
TextWidth ChartTextWidth();

}  // namespace tarvelin
