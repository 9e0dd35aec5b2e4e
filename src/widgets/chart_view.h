#pragma once

#include <gtkmm.h>

#include <string>

#include "chart/chart_model.h"
#include "series/series_listener.h"

namespace tarvelin {

// The "Verlauf" page: load time over the clock, one line per address, the
// aborts and failures marked in red at the top with their cause on hover,
// and a button that saves the chart as PNG or SVG.
class ChartView : public Gtk::Box, public SeriesListener {
 public:
  ChartView();

  // A new record: the chart is drawn again with it.
  void Add(const MeasurementRecord& record);
  void Recorded(const RecordedMeasurement& measurement) override { Add(measurement.Record()); }
  // Forgets every record; the page then shows an empty chart.
  void Reset();
  const ChartData& Data() const { return data_; }
  Gtk::DrawingArea& Area() { return area_; }
  Gtk::Button& SaveButton() { return save_button_; }

  // The chart as the page shows it at width x height pixels, as PNG or SVG
  // by the file's extension (".svg" for SVG, anything else PNG); throws
  // naming the file when it cannot be written.
  void SaveTo(const std::string& path, int width, int height) const;

 private:
  bool OnDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  bool OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
  void OnSaveClicked();
  ChartOptions Options() const;

  ChartData data_;
  // The layout drawn last, for the hover.
  ChartLayout layout_;
  Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button save_button_{"Diagramm speichern..."};
  Gtk::DrawingArea area_;
};

}  // namespace tarvelin
