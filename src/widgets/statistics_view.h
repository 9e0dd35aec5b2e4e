#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "series/series_listener.h"
#include "stats/address_statistics.h"
#include "widgets/picture_window.h"

namespace tarvelin {

// The "Statistik" page: one row per address (and site, when the records
// come from several) over the records of the span, sortable by every
// column, and "Zurücksetzen" to start the statistics afresh (the log
// stays). By default it shows what people look at first, so that the
// table fits the window's default width; a right click on a column's
// heading offers the others.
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
  // The same in steps, for records made one at a time: after Reset, Count
  // each record, then ShowCounted fills the table once.
  void Count(const MeasurementRecord& record) { model_.Add(record); }
  void ShowCounted();
  // Empties the table without asking.
  void Reset();
  const AddressStatisticsModel& Model() const { return model_; }
  Gtk::TreeView& Table() { return table_; }
  Gtk::Button& ResetButton() { return reset_button_; }
  // The menu a right click on a heading opens: a check item per column.
  Gtk::Menu& ColumnMenu() { return column_menu_; }
  // The texts of the table's rows in the order shown, one per column in
  // the table's order: the columns the user hid included (so what a row
  // says does not depend on the choice), the Standort column only while it
  // stands.
  std::vector<std::vector<std::string>> ShownRows() const;

  // The columns the user hid, as their short names separated by commas
  // ("Ladevorgänge, Abgebrochen"); empty when every column is shown. The
  // window keeps it in its settings.
  std::string HiddenColumnsText() const;
  // Hides the columns text names and shows the others; names it does not
  // know, and the address, which is always shown, are passed over.
  void SetHiddenColumnsText(const std::string& text);

  // Where a record's picture lies; a click on a row's "Letztes Ergebnis"
  // shows the picture of that last load, where it has one.
  using PicturePath = std::function<std::string(const std::string& picture)>;
  void SetPicturePath(PicturePath path) { picture_path_ = std::move(path); }
  // Shows the picture of the last result of the row shown at position
  // row (in the order shown); false when it has none.
  bool ShowLastPicture(std::size_t row);
  PictureWindow* Pictures() const { return pictures_.get(); }

 private:
  // Shown text and the value a column sorts by.
  struct Columns : Gtk::TreeModelColumnRecord {
    Columns();
    std::vector<Gtk::TreeModelColumn<Glib::ustring>> text;
    std::vector<Gtk::TreeModelColumn<double>> sort_value;
    Gtk::TreeModelColumn<Glib::ustring> picture;  // the last result's picture, "" for none
  };

  void BuildColumns();
  void OnResetClicked();
  void ShowRow(std::size_t row);
  // The Standort column stands while the rows come from several sites.
  void ShowSiteColumn();
  bool OnHeadingButtonPress(GdkEventButton* event);
  bool OnHeadingPopupMenu(Gtk::Widget* heading);
  bool OnTableButtonPress(GdkEventButton* event);
  void ShowPicture(const Gtk::TreeRow& row);
  bool OnTableQueryTooltip(int x, int y, bool keyboard_tooltip, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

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
  // The table's columns and the menu's items, in the order of the
  // columns' descriptions; both are owned by their containers.
  std::vector<Gtk::TreeViewColumn*> table_columns_;
  std::vector<Gtk::CheckMenuItem*> menu_items_;
  Gtk::Menu column_menu_;
  // The open "Zurücksetzen?" question, if any.
  std::unique_ptr<Gtk::MessageDialog> reset_question_;
  PicturePath picture_path_;
  std::unique_ptr<PictureWindow> pictures_;
};

}  // namespace tarvelin
