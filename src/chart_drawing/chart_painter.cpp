#include "chart_drawing/chart_painter.h"

#include <cairomm/surface.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarvelin {
namespace {

constexpr double kFontSize = 10;

void SetColour(const Cairo::RefPtr<Cairo::Context>& cr, const ChartColour& c, double alpha = 1) {
  cr->set_source_rgba(c.red, c.green, c.blue, alpha);
}

// Text with its reference point at x, y: align 0 left, 0.5 centre, 1 right;
// y is the middle of the text's height.
void DrawText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double x, double y, double align) {
  Cairo::TextExtents extents;
  cr->get_text_extents(text, extents);
  cr->move_to(x - extents.x_advance * align, y - extents.y_bearing - extents.height / 2);
  cr->show_text(text);
}

void PaintAxes(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout) {
  const ChartRect& p = layout.plot;
  cr->set_line_width(1);
  // Grid lines first, faint, so the data stays in front.
  cr->set_source_rgba(0, 0, 0, 0.08);
  for (const ChartAxisTick& t : layout.value_ticks) {
    cr->move_to(p.left, t.position + 0.5);
    cr->line_to(p.right(), t.position + 0.5);
  }
  for (const ChartAxisTick& t : layout.time_ticks) {
    cr->move_to(t.position + 0.5, p.top);
    cr->line_to(t.position + 0.5, p.bottom());
  }
  cr->stroke();

  cr->set_source_rgb(0.35, 0.35, 0.35);
  cr->rectangle(p.left + 0.5, p.top + 0.5, p.width - 1, p.height - 1);
  cr->stroke();

  cr->set_source_rgb(0.2, 0.2, 0.2);
  for (const ChartAxisTick& t : layout.value_ticks) DrawText(cr, t.label, p.left - 5, t.position, 1);
  for (const ChartAxisTick& t : layout.time_ticks) DrawText(cr, t.label, t.position, p.bottom() + 11, 0.5);
}

// Whether pixel column x lies on a dash of the pattern, counted from the
// plot's left edge, so that the dense part of a dashed line shows the same
// dashes as its strokes.
bool OnDash(const std::vector<double>& dashes, double period, double x) {
  if (dashes.empty()) return true;
  double along = std::fmod(x, period);
  for (std::size_t i = 0; i < dashes.size(); ++i) {
    if (along < dashes[i]) return i % 2 == 0;
    along -= dashes[i];
  }
  return false;
}

// Where a line has a point in every pixel column or more (hours of
// records), it is drawn as one pixel-wide span per column from the
// column's lowest to its highest point, joined to the column before: it
// looks like the stroked line but fills whole pixels, which Cairo does
// several times faster than stroking thousands of short antialiased
// pieces. Points further apart than a column are joined by a stroke.
void PaintLines(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout) {
  cr->save();
  cr->rectangle(std::floor(layout.plot.left), std::floor(layout.plot.top), std::ceil(layout.plot.width),
                std::ceil(layout.plot.height));
  cr->clip();
  cr->set_line_width(1.5);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  for (const ChartLine& line : layout.lines) {
    const std::vector<double>& dashes = DashLengths(line.dash);
    const double period = std::accumulate(dashes.begin(), dashes.end(), 0.0);
    SetColour(cr, line.colour);
    // Dense parts: pixel spans, filled at once.
    for (const std::vector<ChartPoint>& segment : line.segments) {
      std::size_t i = 0;
      while (i < segment.size() && segment.size() > 1) {
        const double column = std::floor(segment[i].x);
        double low = segment[i].y, high = segment[i].y;
        std::size_t j = i;
        while (j + 1 < segment.size() && std::floor(segment[j + 1].x) == column) {
          ++j;
          low = std::min(low, segment[j].y);
          high = std::max(high, segment[j].y);
        }
        if (i > 0 && column - std::floor(segment[i - 1].x) <= 1) {
          low = std::min(low, segment[i - 1].y);
          high = std::max(high, segment[i - 1].y);
        }
        if (OnDash(dashes, period, column - layout.plot.left))
          cr->rectangle(column, std::floor(low), 2, std::floor(high) - std::floor(low) + 2);
        i = j + 1;
      }
    }
    cr->fill();
    // Sparse parts: strokes between points more than a column apart.
    cr->set_dash(dashes, 0);
    for (const std::vector<ChartPoint>& segment : line.segments) {
      for (std::size_t i = 1; i < segment.size(); ++i) {
        if (std::floor(segment[i].x) - std::floor(segment[i - 1].x) <= 1) continue;
        cr->move_to(segment[i - 1].x, segment[i - 1].y);
        cr->line_to(segment[i].x, segment[i].y);
      }
    }
    cr->stroke();
    cr->unset_dash();
    // A lone measurement is a dot.
    for (const std::vector<ChartPoint>& segment : line.segments) {
      if (segment.size() != 1) continue;
      cr->move_to(segment[0].x + 2, segment[0].y);
      cr->arc(segment[0].x, segment[0].y, 2, 0, 2 * 3.14159265358979);
    }
    cr->fill();
  }
  cr->restore();
}

// Behind everything else: where every address failed, the whole height of
// the plot in a light red.
void PaintOutages(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout) {
  if (layout.outages.empty()) return;
  SetColour(cr, kMarkColour, 0.16);
  for (const ChartBand& band : layout.outages)
    cr->rectangle(band.left, layout.plot.top, band.right - band.left, layout.plot.height);
  cr->fill();
}

void PaintMarks(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout) {
  SetColour(cr, kMarkColour);
  cr->set_line_width(2);
  for (const ChartMark& mark : layout.marks) {
    cr->move_to(mark.x, mark.top);
    cr->line_to(mark.x, mark.bottom);
  }
  cr->stroke();
}

// Right of the plot: a line sample in each address's colour and dash, its
// label, and "+ N weitere" when not all fit.
void PaintLegend(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout) {
  const ChartRect& area = layout.legend_area;
  if (area.width <= 0 || layout.legend_rows + (layout.legend_more.empty() ? 0 : 1) == 0) return;
  const double pad = layout.legend_padding, swatch = layout.legend_swatch;
  cr->save();
  cr->rectangle(area.left, area.top, area.width, area.height);
  cr->clip();
  cr->set_line_width(2);
  for (std::size_t i = 0; i < layout.legend_rows; ++i) {
    const ChartLegendEntry& e = layout.legend[i];
    const double middle = area.top + (static_cast<double>(i) + 0.5) * layout.legend_row_height;
    SetColour(cr, e.colour);
    cr->set_dash(DashLengths(e.dash), 0);
    cr->move_to(area.left + pad, std::round(middle) + 0.5);
    cr->line_to(area.left + pad + swatch, std::round(middle) + 0.5);
    cr->stroke();
    cr->set_source_rgb(0.1, 0.1, 0.1);
    DrawText(cr, e.label, area.left + 2 * pad + swatch, middle, 0);
  }
  cr->unset_dash();
  if (!layout.legend_more.empty()) {
    const double middle = area.top + (static_cast<double>(layout.legend_rows) + 0.5) * layout.legend_row_height;
    cr->set_source_rgb(0.35, 0.35, 0.35);
    DrawText(cr, layout.legend_more, area.left + 2 * pad + swatch, middle, 0);
  }
  cr->restore();
}

void SetFont(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_NORMAL);
  cr->set_font_size(kFontSize);
}

}  // namespace

TextWidth ChartTextWidth() {
  auto cr = Cairo::Context::create(Cairo::ImageSurface::create(Cairo::FORMAT_A8, 1, 1));
  SetFont(cr);
  return [cr](std::string_view text) {
    Cairo::TextExtents extents;
    cr->get_text_extents(std::string(text), extents);
    return extents.x_advance;
  };
}

void PaintChart(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout, double width, double height) {
  cr->save();
  cr->set_source_rgb(1, 1, 1);
  cr->rectangle(0, 0, width, height);
  cr->fill();
  SetFont(cr);
  if (layout.plot.width > 0 && layout.plot.height > 0) {
    if (layout.has_data) PaintOutages(cr, layout);
    PaintAxes(cr, layout);
    if (layout.has_data) {
      PaintLines(cr, layout);
      PaintMarks(cr, layout);
      PaintLegend(cr, layout);
    }
  }
  cr->restore();
}

}  // namespace tarvelin
