#include "widgets/chart_view.h"

#include <cmath>

#include "common/atomic_file.h"
#include "common/decimal_text.h"
#include "chart_drawing/chart_painter.h"
#include "widgets/compact_style.h"
#include "widgets/save_dialog.h"

namespace tarvelin {
namespace {

// One notch of the wheel shows a quarter more or less of the clock.
constexpr double kZoomPerNotch = 1.25;

}  // namespace

ChartView::ChartView() : Gtk::Box(Gtk::ORIENTATION_VERTICAL), text_width_(ChartTextWidth()) {
  span_buttons_.get_style_context()->add_class("linked");
  for (Gtk::Button* button : {&day_button_, &week_button_, &month_button_, &all_button_, &now_button_})
    span_buttons_.pack_start(*button, Gtk::PACK_SHRINK);
  day_button_.signal_clicked().connect(sigc::bind(sigc::mem_fun(*this, &ChartView::ShowLatest), kChartDay));
  week_button_.signal_clicked().connect(sigc::bind(sigc::mem_fun(*this, &ChartView::ShowLatest), 7 * kChartDay));
  month_button_.signal_clicked().connect(sigc::bind(sigc::mem_fun(*this, &ChartView::ShowLatest), 30 * kChartDay));
  all_button_.signal_clicked().connect(sigc::mem_fun(*this, &ChartView::OnAllClicked));
  now_button_.signal_clicked().connect(sigc::mem_fun(*this, &ChartView::OnNowClicked));
  now_button_.set_tooltip_text("Folgt den neuen Messwerten");
  legend_button_.set_active(true);
  legend_button_.signal_toggled().connect(sigc::mem_fun(*this, &ChartView::Redraw));
  for (ChartMeasure measure : kChartMeasures) measure_choice_.append(ChartMeasureText(measure));
  measure_choice_.set_active_text(ChartMeasureText(measure_));
  measure_choice_.set_tooltip_text("Welche Zeit der Verlauf zeigt");
  measure_choice_.get_accessible()->set_name("Messgröße");
  measure_choice_.signal_changed().connect([this] {
    if (const auto measure = ChartMeasureOfText(measure_choice_.get_active_text().raw())) {
      measure_ = *measure;
      Redraw();
    }
  });

  // An icon with its name for the tooltip and for screen readers: the row
  // keeps to one line at the window's designed size.
  save_button_.set_image_from_icon_name("document-save-symbolic", Gtk::ICON_SIZE_BUTTON);
  save_button_.set_tooltip_text("Diagramm speichern...");
  save_button_.get_accessible()->set_name("Diagramm speichern...");
  save_button_.signal_clicked().connect(sigc::mem_fun(*this, &ChartView::OnSaveClicked));
  legend_button_.set_tooltip_text("Die Adressen und ihre Farben rechts neben dem Diagramm");
  bar_.set_selection_mode(Gtk::SELECTION_NONE);
  bar_.set_homogeneous(false);
  bar_.set_column_spacing(6);
  bar_.set_row_spacing(2);
  bar_.set_max_children_per_line(3);
  bar_.set_margin_start(2);
  bar_.set_margin_end(2);
  bar_.set_margin_top(2);
  bar_.set_margin_bottom(2);
  MakeCompact(bar_);
  // The span buttons, then the measure with the legend's switch and the
  // picture: one row where the page is wide enough, two at most.
  view_choices_.pack_start(measure_choice_, Gtk::PACK_SHRINK);
  view_choices_.pack_start(legend_button_, Gtk::PACK_SHRINK);
  view_choices_.pack_start(save_button_, Gtk::PACK_SHRINK);
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&span_buttons_, &view_choices_}) {
    bar_.add(*part);
    // A part keeps its own width; a row's spare room stays at its end.
    part->get_parent()->set_halign(Gtk::ALIGN_START);
  }
  pack_start(bar_, Gtk::PACK_SHRINK);

  // Small enough that the window keeps its designed size with the
  // controls above wrapped onto two rows.
  area_.set_size_request(200, 72);
  area_.set_has_tooltip(true);
  area_.get_accessible()->set_name("Verlauf");
  area_.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
                   Gdk::BUTTON1_MOTION_MASK);
  area_.signal_draw().connect(sigc::mem_fun(*this, &ChartView::OnDraw));
  area_.signal_query_tooltip().connect(sigc::mem_fun(*this, &ChartView::OnQueryTooltip));
  area_.signal_scroll_event().connect(sigc::mem_fun(*this, &ChartView::OnScroll));
  area_.signal_button_press_event().connect(sigc::mem_fun(*this, &ChartView::OnButtonPress));
  area_.signal_button_release_event().connect(sigc::mem_fun(*this, &ChartView::OnButtonRelease));
  area_.signal_motion_notify_event().connect(sigc::mem_fun(*this, &ChartView::OnMotion));
  pack_start(area_, Gtk::PACK_EXPAND_WIDGET);
}

void ChartView::SetMeasure(ChartMeasure measure) { measure_choice_.set_active_text(ChartMeasureText(measure)); }

ChartOptions ChartView::Options() const {
  ChartOptions options;
  options.measure = measure_;
  options.decimal_mark = LocaleDecimalMark();
  options.show_legend = legend_button_.get_active();
  options.text_width = text_width_;
  return options;
}

void ChartView::Add(const MeasurementRecord& record) {
  data_.Add(record);
  // Laid out and drawn when the page is shown; a hidden page costs nothing.
  if (area_.get_mapped()) area_.queue_draw();
}

void ChartView::Reset() {
  data_.Reset();
  // A range chosen among the old records shows none of the new ones.
  if (!viewport_.Following()) viewport_.ShowAll();
  // The hover must not find marks of records that are gone.
  layout_ = ChartLayout();
  area_.queue_draw();
}

void ChartView::ShowLatest(std::int64_t span_us) {
  viewport_.ShowLatest(span_us);
  Redraw();
}

void ChartView::OnAllClicked() {
  viewport_.ShowAll();
  Redraw();
}

void ChartView::OnNowClicked() {
  viewport_.FollowLatest(data_.Extent());
  Redraw();
}

void ChartView::Redraw() { area_.queue_draw(); }

bool ChartView::OnDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = area_.get_allocated_width(), height = area_.get_allocated_height();
  layout_ = LayOutChart(data_, viewport_, width, height, Options());
  PaintChart(cr, layout_, width, height);
  return true;
}

bool ChartView::OnQueryTooltip(int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  if (const std::optional<std::size_t> mark = HitMark(layout_, x, y)) {
    tooltip->set_text(layout_.marks[*mark].text);
    return true;
  }
  if (const std::optional<std::string> text = LegendText(layout_, x, y)) {
    tooltip->set_text(*text);
    return true;
  }
  return false;
}

bool ChartView::OnScroll(GdkEventScroll* event) {
  double notches = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      notches = 1;
      break;
    case GDK_SCROLL_DOWN:
      notches = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      notches = -event->delta_y;
      break;
    default:
      return false;
  }
  if (notches == 0 || data_.empty()) return false;
  viewport_.ZoomAround(data_.Extent(), PlotFraction(layout_, event->x), std::pow(kZoomPerNotch, notches));
  Redraw();
  return true;
}

void ChartView::ShowPictureOf(const ChartMark& mark) {
  if (mark.pictures.empty() || !picture_path_) return;
  // The mark's text begins with the load of its first picture or before it.
  ShowPictureIn(pictures_, *this, picture_path_(mark.pictures.front()), mark.text);
}

bool ChartView::OnButtonPress(GdkEventButton* event) {
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    if (const std::optional<std::size_t> mark = HitMark(layout_, event->x, event->y)) {
      ShowPictureOf(layout_.marks[*mark]);
      return true;
    }
  }
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !layout_.plot.Contains(event->x, event->y))
    return false;
  drag_x_ = event->x;
  if (auto window = area_.get_window()) window->set_cursor(Gdk::Cursor::create(area_.get_display(), "grabbing"));
  return true;
}

bool ChartView::OnButtonRelease(GdkEventButton* event) {
  if (event->button != 1 || !drag_x_) return false;
  drag_x_.reset();
  if (auto window = area_.get_window()) window->set_cursor();
  return true;
}

bool ChartView::OnMotion(GdkEventMotion* event) {
  if (!drag_x_ || !(layout_.plot.width > 0)) return false;
  // The records under the pointer go with it: dragging right shows earlier times.
  viewport_.Pan(data_.Extent(), -(event->x - *drag_x_) / layout_.plot.width);
  drag_x_ = event->x;
  Redraw();
  return true;
}

void ChartView::SaveTo(const std::string& path, int width, int height) const {
  const ChartLayout layout = LayOutChart(data_, viewport_, width, height, Options());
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
