#pragma once

#include <gtkmm.h>

#include <string>

#include "about/about_box.h"
#include "app/gtk_placement.h"
#include "browser/glib_event_pump.h"
#include "browser/gobject_ptr.h"
#include "browser/webkit_browser.h"
#include "common/system_clock.h"
#include "record/journal.h"
#include "series/test_series.h"
#include "settings/form_storage.h"
#include "widgets/spin_edit.h"

namespace tarvelin {

// The main window: the address list, the two numeric settings, the buttons,
// the log pane and the browser pane. The controls are public, under the
// names users of the program's documentation know them by, so that tests
// drive the real window.
class TMainForm : public Gtk::Window, private MainFormFields, private AddressLines, private MeasurementSink {
 public:
  TMainForm();
  // The about dialog is created after the main window.
  void SetAboutBox(TAboutBox& about_box) { about_box_ = &about_box; }
  ~TMainForm() override;

  // The button bar.
  Gtk::Box Panel1{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button StartBtn;
  Gtk::Button CancelBtn;
  Gtk::Button SaveBtn;
  Gtk::Button AboutBtn;
  // The address list with its caption.
  Gtk::Box Panel2{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label Label1{"Webadressen die getestet werden sollen:"};
  Gtk::ScrolledWindow Memo1Scroll;
  Gtk::TextView Memo1;
  // The settings strip.
  Gtk::Box Panel3{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label Label2{"Testen aller x Minuten:"};
  SpinEdit MinEd{5};
  Gtk::Label Label3{"Abbruch nach x Minuten:"};
  SpinEdit AbbruchEd{1};
  // The log pane and, right of it, the browser pane.
  Gtk::Box Panes{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::ScrolledWindow Memo2Scroll;
  Gtk::TextView Memo2;
  Gtk::Box ScrollBox1{Gtk::ORIENTATION_VERTICAL};
  Gtk::Statusbar StatusBar1;

  TestSeries& Series() { return series_; }
  WebKitBrowser& WebBrowser1() { return browser_; }

  void StartBtnClick();
  void CancelBtnClick();
  void SaveBtnClick();
  // Writes the log's lines to path; throws naming the file when it fails.
  void SaveLogTo(const std::string& path);
  // What Save can write: the log, or this run's records as CSV or JSON Lines.
  enum class SaveFormat { Text, Csv, JsonLines };
  void SaveTo(const std::string& path, SaveFormat format);
  // The measurement records of this program run, oldest first.
  const std::vector<MeasurementRecord>& Records() const { return records_; }
  const Journal& MeasurementJournal() const { return journal_; }
  void AboutBtnClick();
  void Timer1Timer();

  // The log's lines as the pane holds them, and appending one.
  std::vector<std::string> LogLines() const;
  void AppendLog(const std::string& line) override;

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_delete_event(GdkEventAny* event) override;
  void on_show() override;

 private:
  // The window's fields as the series sees them.
  std::vector<std::string> Addresses() override;
  int AbortMinutes() override;
  int IntervalMinutes() override;
  void SetButtonEnabled(Button button, bool enabled) override;
  void StartSeriesTimer(int minutes) override;
  void StopSeriesTimer() override;
  // The series' records.
  void SeriesStarted(const LocalDateTime& start) override;
  void Record(const MeasurementRecord& record) override;
  // The address list as the settings file stores it.
  std::vector<std::string> Lines() override;
  void SetLines(const std::vector<std::string>& lines) override;

  void BuildLayout();
  bool IsNumericField(const Gtk::Widget* widget) const;
  bool OnTimer1Tick();

  TAboutBox* about_box_ = nullptr;
  Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL};
  SystemClock clock_;
  GlibEventPump pump_{clock_};
  WebKitBrowser browser_;
  TestSeries series_;
  ScopedConnection Timer1;
  ScopedConnection Timer1Pass;
  GtkPlacement placement_{*this};
  FormStorage FormStorage1;
  std::vector<MeasurementRecord> records_;
  Journal journal_;
};

}  // namespace tarvelin
