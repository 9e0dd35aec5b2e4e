#include "widgets/chart_painter.h"

#include <algorithm>
#include <cmath>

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
        cr->rectangle(column, std::floor(low), 2, std::floor(high) - std::floor(low) + 2);
        i = j + 1;
      }
    }
    cr->fill();
    // Sparse parts: strokes between points more than a column apart.
    for (const std::vector<ChartPoint>& segment : line.segments) {
      for (std::size_t i = 1; i < segment.size(); ++i) {
        if (std::floor(segment[i].x) - std::floor(segment[i - 1].x) <= 1) continue;
        cr->move_to(segment[i - 1].x, segment[i - 1].y);
        cr->line_to(segment[i].x, segment[i].y);
      }
    }
    cr->stroke();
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

void PaintMarks(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout) {
  SetColour(cr, kMarkColour);
  cr->set_line_width(2);
  for (const ChartMark& mark : layout.marks) {
    cr->move_to(mark.x, mark.top);
    cr->line_to(mark.x, mark.bottom);
  }
  cr->stroke();
}

void PaintLegend(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout) {
  if (layout.legend.empty()) return;
  // Inside the plot's upper left corner, on a veil that keeps it readable
  // over the lines.
  constexpr double kRow = 14, kSwatch = 12, kPad = 5;
  double widest = 0;
  for (const ChartLegendEntry& e : layout.legend) {
    Cairo::TextExtents extents;
    cr->get_text_extents(e.label, extents);
    widest = std::max(widest, extents.x_advance);
  }
  const double max_width = std::max(0.0, layout.plot.width / 2);
  const double width = std::min(widest + kSwatch + 3 * kPad, max_width);
  const std::size_t rows = std::min<std::size_t>(layout.legend.size(),
                                                 static_cast<std::size_t>(std::max(1.0, (layout.plot.height - 2 * kPad) / kRow)));
  const double x = layout.plot.left + 6, y = layout.plot.top + 6;
  cr->save();
  cr->rectangle(x, y, width, static_cast<double>(rows) * kRow + kPad);
  cr->set_source_rgba(1, 1, 1, 0.85);
  cr->fill_preserve();
  cr->clip();
  for (std::size_t i = 0; i < rows; ++i) {
    const ChartLegendEntry& e = layout.legend[i];
    const double row_y = y + kPad / 2 + static_cast<double>(i) * kRow;
    SetColour(cr, e.colour);
    cr->rectangle(x + kPad, row_y + 3, kSwatch, 3);
    cr->fill();
    cr->set_source_rgb(0.1, 0.1, 0.1);
    DrawText(cr, e.label, x + 2 * kPad + kSwatch, row_y + kRow / 2, 0);
  }
  cr->restore();
}

}  // namespace

void PaintChart(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLayout& layout, double width, double height) {
  cr->save();
  cr->set_source_rgb(1, 1, 1);
  cr->rectangle(0, 0, width, height);
  cr->fill();
  cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_NORMAL);
  cr->set_font_size(kFontSize);
  if (layout.plot.width > 0 && layout.plot.height > 0) {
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
