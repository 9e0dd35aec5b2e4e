#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "chart/chart_model.h"
#include "series/series_listener.h"
#include "widgets/picture_window.h"

namespace tarvelin {

// The "Verlauf" page: load time over the clock (the first document's, the
// first paint's or the whole page's, as chosen), one line per address, the
// aborts and failures marked in red at the top with their cause on hover,
// the passes in which everything failed shaded, and the legend beside the
// plot. The wheel zooms around the pointer, dragging moves the view, and
// buttons show the last 24 hours, 7 or 30 days, everything, or follow the
// newest record ("Jetzt"); another saves the chart as PNG or SVG.
class ChartView : public Gtk::Box, public SeriesListener {
 public:
  ChartView();

  // A new record: the chart is drawn again with it.
  void Add(const MeasurementRecord& record);
  void Recorded(const RecordedMeasurement& measurement) override { Add(measurement.Record()); }
  // Forgets every record; the page then shows an empty chart.
  void Reset();
  const ChartData& Data() const { return data_; }
  const ChartViewport& Viewport() const { return viewport_; }
  // The layout drawn last.
  const ChartLayout& Layout() const { return layout_; }
  Gtk::DrawingArea& Area() { return area_; }
  Gtk::Button& SaveButton() { return save_button_; }
  Gtk::Button& DayButton() { return day_button_; }
  Gtk::Button& WeekButton() { return week_button_; }
  Gtk::Button& MonthButton() { return month_button_; }
  Gtk::Button& AllButton() { return all_button_; }
  Gtk::Button& NowButton() { return now_button_; }
  Gtk::CheckButton& LegendButton() { return legend_button_; }
  // Which time of each load the lines show: "Erstes Dokument" unless chosen.
  Gtk::ComboBoxText& MeasureChoice() { return measure_choice_; }
  ChartMeasure Measure() const { return measure_; }
  void SetMeasure(ChartMeasure measure);

  // The chart as the page shows it at width x height pixels, as PNG or SVG
  // by the file's extension (".svg" for SVG, anything else PNG); throws
  // naming the file when it cannot be written.
  void SaveTo(const std::string& path, int width, int height) const;

  // Where a record's picture (its snapshot) lies; a click on a red mark
  // shows the first picture of its loads in a small window.
  using PicturePath = std::function<std::string(const std::string& picture)>;
  void SetPicturePath(PicturePath path) { picture_path_ = std::move(path); }
  // The window the pictures show in, once one was shown.
  PictureWindow* Pictures() const { return pictures_.get(); }

 private:
  bool OnDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  bool OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
  bool OnScroll(GdkEventScroll* event);
  bool OnButtonPress(GdkEventButton* event);
  bool OnButtonRelease(GdkEventButton* event);
  bool OnMotion(GdkEventMotion* event);
  void OnSaveClicked();
  void ShowLatest(std::int64_t span_us);
  void OnAllClicked();
  void OnNowClicked();
  void Redraw();
  ChartOptions Options() const;
  void ShowPictureOf(const ChartMark& mark);

  ChartData data_;
  ChartViewport viewport_;
  // The layout drawn last, for the hover and for where the pointer lies
  // on the clock.
  ChartLayout layout_;
  // While the first button drags the view: the pointer's x last seen.
  std::optional<double> drag_x_;
  TextWidth text_width_;
  // Wraps onto a second row rather than widen the window beyond its
  // designed size.
  Gtk::FlowBox bar_;
  Gtk::Box span_buttons_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button day_button_{"24 Stunden"};
  Gtk::Button week_button_{"7 Tage"};
  Gtk::Button month_button_{"30 Tage"};
  Gtk::Button all_button_{"alles"};
  Gtk::Button now_button_{"Jetzt"};
  Gtk::CheckButton legend_button_{"Legende"};
  Gtk::Box view_choices_{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::ComboBoxText measure_choice_;
  ChartMeasure measure_ = ChartMeasure::FirstDocument;
  Gtk::Button save_button_;
  Gtk::DrawingArea area_;
  PicturePath picture_path_;
  std::unique_ptr<PictureWindow> pictures_;
};

}  // namespace tarvelin
