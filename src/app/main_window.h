#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "about/about_dialog.h"
#include "alerts/alert_choices.h"
#include "alerts/alert_watcher.h"
#include "app/desktop_notifier.h"
#include "app/gtk_placement.h"
#include "app/history_controller.h"
#include "app/report_writing.h"
#include "app/picture_choices.h"
#include "browser/webkit_browser.h"
#include "common/system_clock.h"
#include "gtk_support/glib_event_pump.h"
#include "gtk_support/gobject_ptr.h"
#include "gtk_support/pass_timer.h"
#include "history/history_span.h"
#include "report/report_model.h"
#include "record/journal.h"
#include "record/picture_store.h"
#include "record/record_store.h"
#include "series/journal_listener.h"
#include "series/measurement_series.h"
#include "settings/settings_store.h"
#include "widgets/chart_view.h"
#include "widgets/open_records_dialog.h"
#include "widgets/report_span_dialog.h"
#include "widgets/spin_edit.h"
#include "widgets/statistics_view.h"

namespace tarvelin {

// The main window: the address list, the two numeric settings, the buttons,
// the log pane and the browser pane. It composes the series with its
// listeners (the journal, the Statistik and Verlauf pages, itself for the
// log pane, the buttons and the status bar, the notices on the desktop) and shows what they hold. The
// controls tests drive are reachable through accessors, so that the tests
// drive the real window.
class MainWindow : public Gtk::Window,
                   private SeriesSettings,
                   private SeriesListener,
                   private AddressLines,
                   private SettingsSection {
 public:
  MainWindow();
  // The about dialog is created after the main window.
  void SetAboutDialog(AboutDialog& about_dialog) { about_dialog_ = &about_dialog; }
  ~MainWindow() override;

  Gtk::Button& StartButton() { return start_button_; }
  Gtk::Button& CancelButton() { return cancel_button_; }
  Gtk::Button& SaveButton() { return save_button_; }
  Gtk::Button& AboutButton() { return about_button_; }
  Gtk::Button& ReportButton() { return report_button_; }
  Gtk::TextView& AddressList() { return address_list_; }
  SpinEdit& IntervalField() { return interval_field_; }
  SpinEdit& AbortField() { return abort_field_; }
  Gtk::CheckButton& AlertSwitch() { return alert_switch_; }
  const AlertWatcher& Alerts() const { return alert_watcher_; }
  DesktopNotifier& Notifier() { return notifier_; }
  Gtk::TextView& LogView() { return log_view_; }
  Gtk::Notebook& Views() { return views_; }
  StatisticsView& Statistics() { return statistics_view_; }
  ChartView& Chart() { return chart_view_; }
  // The divider between the pages and the browser pane.
  Gtk::Paned& Panes() { return panes_; }
  Gtk::Widget& BrowserPane() { return browser_pane_; }
  Gtk::ComboBoxText& SpanChoice() { return span_choice_; }
  // The records of earlier runs read for the span chosen, those of the
  // files opened, and whether a reading is still under way.
  const RecordStore& History() const { return history_.History(); }
  const RecordStore& Opened() const { return history_.Opened(); }
  bool ReadingHistory() const { return history_.Reading(); }
  // The status bar's text as shown, and what its tooltip says in full.
  std::string StatusText();
  std::string StatusDetails() const { return status_bar_.get_tooltip_text().raw(); }

  MeasurementSeries& Series() { return series_; }
  WebKitBrowser& EmbeddedBrowser() { return browser_; }

  // The buttons' handlers.
  void OnStartClicked();
  void OnCancelClicked();
  void OnSaveClicked();
  // Writes the log's lines to path; throws naming the file when it fails.
  void SaveLogTo(const std::string& path);
  // What Save can write: the log, or this run's records as CSV or JSON Lines.
  enum class SaveFormat { Text, Csv, JsonLines };
  void SaveTo(const std::string& path, SaveFormat format);
  // The measurement records of this program run, oldest first.
  const RecordStore& Records() const { return records_; }
  const Journal& MeasurementJournal() const { return journal_; }
  PictureStore& Pictures() { return pictures_; }
  void OnAboutClicked();
  // "Messwerte öffnen...", and what it does with the files or folder chosen.
  void OnOpenClicked();
  void OpenRecords(const std::vector<std::string>& paths);
  // "Bericht speichern...": the span, then the file; the report is written
  // from the records the window holds, the journals read first where the
  // span reaches back before those.
  void OnReportClicked();
  ReportSpanDialog* ReportDialog() { return report_dialog_.get(); }
  // What the report dialog offers: the PDF, or the outages as CSV.
  enum class ReportFormat { Pdf, OutageCsv };
  // The period of a choice in the report dialog at now, or what is wrong
  // with it (German, for the dialog).
  std::variant<ReportPeriod, std::string> ReportPeriodOf(const ReportSpanDialog::Answer& answer);
  void SaveReport(const std::string& path, ReportFormat format, const ReportPeriod& period);
  // Whether a report is being read and written (on a thread of its own).
  bool ReadingForReport() const { return report_writing_.Running(); }
  // The series timer's pass, run from the main loop after its tick.
  void RunTimedPass();
  // The series timer's wake-up shortly before that pass.
  void PrepareTimedPass();
  // A click on a notice: the window comes forward with its Verlauf page.
  void ShowHistoryPage();

  // The log's lines as the pane holds them, and appending one.
  std::vector<std::string> LogLines() const;
  void AppendLog(const std::string& line);

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_delete_event(GdkEventAny* event) override;
  void on_show() override;

 private:
  // The window's fields as the series sees them.
  std::vector<std::string> Addresses() override;
  int AbortMinutes() override;
  int IntervalMinutes() override;
  // What the series tells the window itself.
  void SeriesStarted(const LocalDateTime& start) override;
  void SeriesEnded() override;
  void ProgressChanged(const SeriesProgress& progress) override;
  void LogLine(const std::string& line) override { AppendLog(line); }
  void Recorded(const RecordedMeasurement& measurement) override;
  // The address list as the settings file stores it.
  std::vector<std::string> Lines() override;
  void SetLines(const std::vector<std::string>& lines) override;
  // The span chosen, kept in the settings file.
  std::vector<std::pair<std::string, std::string>> Choices() override;
  void SetChoice(const std::string& key, const std::string& value) override;

  void OnSpanChanged();
  // The browser pane's width as the settings file keeps it.
  int BrowserWidth() const;
  // Reads the journals for the span chosen (unless it is this run's alone)
  // and the records files opened.
  void ReadHistory();
  void OnReportWritten(const std::optional<std::string>& problem);
  // The earliest start of the records the window holds; nullopt for none.
  std::optional<LocalDateTime> EarliestStartHeld() const;
  // Statistik and Verlauf anew from the history and this run's records
  // that lie in the span chosen.
  void ShowSpan();

  // While a series runs only Cancel can be pressed; otherwise all but it.
  void EnableButtons(bool series_active);
  void BuildLayout();
  bool IsNumericField(const Gtk::Widget* widget) const;
  void UpdateStatus();

  // The button bar.
  Gtk::Box button_bar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button start_button_;
  Gtk::Button cancel_button_;
  Gtk::Button save_button_;
  Gtk::Button about_button_;
  Gtk::Button open_button_;
  // The address list with its caption.
  Gtk::Box address_caption_bar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label address_label_{"Webadressen die getestet werden sollen:"};
  Gtk::ScrolledWindow address_scroll_;
  Gtk::TextView address_list_;
  // The interval and the abort time.
  Gtk::Box minutes_bar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label interval_label_{"Testen aller x Minuten:"};
  SpinEdit interval_field_{5};
  Gtk::Label abort_label_{"Abbruch nach x Minuten:"};
  SpinEdit abort_field_{1};
  Gtk::CheckButton alert_switch_{"Bei Ausfall _benachrichtigen", true};
  // The log, the statistics and the chart on pages of their own and, right
  // of them, the browser pane.
  Gtk::Paned panes_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Notebook views_;
  // "Zeitraum" and "Messwerte öffnen...", above the pages.
  Gtk::Box views_column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::FlowBox span_bar_;
  Gtk::Box span_field_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label span_label_{"_Zeitraum:", true};
  Gtk::ComboBoxText span_choice_;
  Gtk::Button report_button_;
  Gtk::ScrolledWindow log_scroll_;
  Gtk::TextView log_view_;
  StatisticsView statistics_view_;
  ChartView chart_view_;
  Gtk::Box browser_pane_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Statusbar status_bar_;

  AboutDialog* about_dialog_ = nullptr;
  Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL};
  SystemClock clock_;
  GlibEventPump pump_{clock_};
  // Made after the controls: its views go into the browser pane.
  WebKitBrowser browser_;
  PassTimer series_timer_{[this] { RunTimedPass(); }, [this] { PrepareTimedPass(); }};
  MeasurementSeries series_;
  GtkPlacement placement_{*this};
  SettingsStore settings_;
  RecordStore records_;
  Journal journal_;
  JournalListener journal_listener_{journal_};
  // Every series' pictures in the journal's folder, within one limit.
  PictureStore pictures_;
  PictureChoices picture_choices_{pictures_};
  DesktopNotifier notifier_{[this] { ShowHistoryPage(); }};
  AlertWatcher alert_watcher_{notifier_};
  AlertChoices alert_choices_{alert_watcher_, [this](bool on) { alert_switch_.set_active(on); }};
  SeriesProgress progress_;
  // Records before this start are history, read from the journals.
  LocalDateTime program_start_ = clock_.Now();
  HistorySpan span_ = kDefaultHistorySpan;
  // The browser pane's width: narrow by default, so that at the window's
  // designed size the pages have the room.
  int browser_width_ = 180;
  std::unique_ptr<OpenRecordsDialog> open_dialog_;
  std::unique_ptr<ReportSpanDialog> report_dialog_;
  ReportWriting report_writing_{[this](const std::optional<std::string>& problem) { OnReportWritten(problem); }};
  // Records Statistik and Verlauf show, this run's among them.
  std::size_t shown_records_ = 0;
  // Last: its reading ends before the window's parts it shows in go.
  HistoryController history_{journal_.Folder(), records_, program_start_, [this] { UpdateStatus(); },
                             [this] { ShowSpan(); }};
};

}  // namespace tarvelin
