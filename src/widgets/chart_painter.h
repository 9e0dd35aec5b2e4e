#pragma once

#include <cairomm/context.h>

#include "chart/chart_model.h"

namespace tarvelin {

// Draws a laid-out chart: the frame, the ticks and their labels, one line
// per address, the red marks of aborts and failures above the plot, and
// the legend. Only draws; where anything goes is the layout's decision.
void PaintChart(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout, double width, double height);

}  // namespace tarvelin
