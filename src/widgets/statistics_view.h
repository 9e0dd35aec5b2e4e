#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "series/series_listener.h"
#include "stats/address_statistics.h"

namespace tarvelin {

// The "Statistik" page: one row per address over the records of this
// program run, sortable by every column, and "Zurücksetzen" to start the
// statistics afresh (the log stays).
class StatisticsView : public Gtk::Box, public SeriesListener {
 public:
  // time_text formats a row's last time as the log does.
  explicit StatisticsView(std::function<std::string(const LocalDateTime&)> time_text);

  void Add(const MeasurementRecord& record);
  void Recorded(const RecordedMeasurement& measurement) override { Add(measurement.Record()); }
  // The table anew from these records alone, each address's row worked
  // out once (adding a month of records one by one would sort each
  // address's times again for every record).
  void Show(const std::vector<const MeasurementRecord*>& records);
  // Empties the table without asking.
  void Reset();
  const AddressStatisticsModel& Model() const { return model_; }
  Gtk::TreeView& Table() { return table_; }
  Gtk::Button& ResetButton() { return reset_button_; }
  // The texts of the table's rows as shown, in the order shown.
  std::vector<std::vector<std::string>> ShownRows() const;

 private:
  // Shown text and the value a column sorts by.
  struct Columns : Gtk::TreeModelColumnRecord {
    Columns();
    std::vector<Gtk::TreeModelColumn<Glib::ustring>> text;
    Gtk::TreeModelColumn<Glib::ustring> address_key;
    std::vector<Gtk::TreeModelColumn<double>> sort_value;
  };

  void OnResetClicked();
  void ShowRow(std::size_t row);

  std::function<std::string(const LocalDateTime&)> time_text_;
  AddressStatisticsModel model_;
  Columns columns_;
  Glib::RefPtr<Gtk::ListStore> store_;
  // The store's row of each model row; list store rows keep their place
  // in memory through sorting.
  std::vector<Gtk::TreeModel::iterator> shown_;
  Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button reset_button_{"Zurücksetzen"};
  Gtk::ScrolledWindow scroll_;
  Gtk::TreeView table_;
  // The open "Zurücksetzen?" question, if any.
  std::unique_ptr<Gtk::MessageDialog> reset_question_;
};

}  // namespace tarvelin
