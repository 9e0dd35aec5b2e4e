#include "widgets/chart_view.h"

#include "common/atomic_file.h"
#include "common/decimal_text.h"
#include "widgets/chart_painter.h"
#include "widgets/save_dialog.h"

namespace tarvelin {

ChartView::ChartView() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  save_button_.set_image_from_icon_name("document-save", Gtk::ICON_SIZE_BUTTON);
  save_button_.set_always_show_image(true);
  save_button_.signal_clicked().connect(sigc::mem_fun(*this, &ChartView::OnSaveClicked));
  bar_.set_margin_start(4);
  bar_.set_margin_top(4);
  bar_.set_margin_bottom(4);
  bar_.pack_start(save_button_, Gtk::PACK_SHRINK);
  pack_start(bar_, Gtk::PACK_SHRINK);

  area_.set_size_request(200, 150);
  area_.set_has_tooltip(true);
  area_.get_accessible()->set_name("Verlauf");
  area_.signal_draw().connect(sigc::mem_fun(*this, &ChartView::OnDraw));
  area_.signal_query_tooltip().connect(sigc::mem_fun(*this, &ChartView::OnQueryTooltip));
  pack_start(area_, Gtk::PACK_EXPAND_WIDGET);
}

ChartOptions ChartView::Options() const {
  ChartOptions options;
  options.decimal_mark = LocaleDecimalMark();
  return options;
}

void ChartView::Add(const MeasurementRecord& record) {
  data_.Add(record);
  // Laid out and drawn when the page is shown; a hidden page costs nothing.
  if (area_.get_mapped()) area_.queue_draw();
}

void ChartView::Reset() {
  data_.Reset();
  // The hover must not find marks of records that are gone.
  layout_ = ChartLayout();
  area_.queue_draw();
}

bool ChartView::OnDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = area_.get_allocated_width(), height = area_.get_allocated_height();
  layout_ = LayOutChart(data_, width, height, Options());
  PaintChart(cr, layout_, width, height);
  return true;
}

bool ChartView::OnQueryTooltip(int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  const std::optional<std::size_t> mark = HitMark(layout_, x, y);
  if (!mark) return false;
  tooltip->set_text(layout_.marks[*mark].text);
  return true;
}

void ChartView::SaveTo(const std::string& path, int width, int height) const {
  const ChartLayout layout = LayOutChart(data_, width, height, Options());
  std::string bytes;
  auto append = [&bytes](const unsigned char* data, unsigned int length) {
    bytes.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  // Drawn into memory first: the file is then written like every other
  // save, atomically and never over a read-only file.
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0) {
    auto surface = Cairo::SvgSurface::create_for_stream(append, width, height);
    PaintChart(Cairo::Context::create(surface), layout, width, height);
    surface->finish();
  } else {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
    PaintChart(Cairo::Context::create(surface), layout, width, height);
    surface->write_to_png_stream(append);
  }
  WriteTextFileAtomically(path, bytes);
}

void ChartView::OnSaveClicked() {
  AskSaveFile(dynamic_cast<Gtk::Window*>(get_toplevel()), "Diagramm speichern",
              {{"PNG-Bild (*.png)", "*.png", ".png"}, {"SVG-Grafik (*.svg)", "*.svg", ".svg"}},
              [this](const SaveFileChoice& choice) {
                // The size the user sees, or a sensible one when the page was never shown.
                const int width = area_.get_allocated_width() > 1 ? area_.get_allocated_width() : 1200;
                const int height = area_.get_allocated_height() > 1 ? area_.get_allocated_height() : 600;
                SaveTo(choice.path, width, height);
              },
              "Verlauf.png");
}

}  // namespace tarvelin
