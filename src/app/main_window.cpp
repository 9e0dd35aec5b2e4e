#include "app/main_window.h"

#include <algorithm>

#include "app/error_message.h"
#include "app/program_paths.h"
#include "common/atomic_file.h"
#include "common/program_identity.h"
#include "common/integer_text.h"
#include "common/lines.h"
#include "common/program_version.h"
#include "log/log_file.h"
#include "log/time_text.h"
#include "common/picture_place.h"
#include "record/record_export.h"
#include "settings/ini_file.h"
#include "widgets/save_dialog.h"

namespace tarvelin {
namespace {

// The status bar's tooltip: where the journal is, and every notice of the
// last reading in full, up to a screenful.
std::string StatusTooltip(const std::string& journal_folder, const std::vector<std::string>& notices) {
  constexpr std::size_t kShown = 20;
  std::string text = journal_folder.empty() ? std::string() : "Journal: " + journal_folder;
  if (notices.empty()) return text;
  if (!text.empty()) text += "\n\n";
  text += "Hinweise beim Lesen:";
  for (std::size_t i = 0; i < notices.size() && i < kShown; ++i) text += "\n• " + notices[i];
  if (notices.size() > kShown) text += "\n… und " + std::to_string(notices.size() - kShown) + " weitere";
  return text;
}

constexpr const char* kDefaultAddresses =
    "https://www.wikipedia.org/\n"
    "https://www.debian.org/\n"
    "https://www.gnu.org/\n"
    "https://www.kernel.org/\n"
    "https://www.mozilla.org/\n"
    "\n";

}  // namespace

MainWindow::MainWindow()
    : statistics_view_([formats = RegionalFormats::FromLocale()](const LocalDateTime& t) {
        return FormatDateAndTime(t, formats);
      }),
      browser_(browser_pane_.gobj(), &ReportCurrentException),
      series_(browser_, clock_, pump_, *this, series_timer_, RegionalFormats::FromLocale()),
      settings_(SettingsPath(), placement_, *this),
      journal_(JournalFolder(), [](const std::string& message) {
        // The journal writes inside the pass; the box is shown from the
        // main loop after it, and does not wait for OK.
        Glib::signal_idle().connect_once([message] {
          if (message == kJournalWrittenAgain) return ShowInfoMessage(message + ".");
          ShowStandardErrorMessage(message);
        });
      }),
      pictures_(journal_.Folder(), kDefaultPictureLimitMb * kBytesPerMb, [](const std::string& message) {
        // Said from the main loop, after the pass that took the picture.
        Glib::signal_idle().connect_once([message] { ShowInfoMessage(message + "."); });
      }) {
  // The journal first: a line is kept on disk before anything shows it.
  series_.AddListener(journal_listener_);
  series_.AddListener(statistics_view_);
  series_.AddListener(chart_view_);
  series_.AddListener(*this);
  series_.AddListener(alert_watcher_);
  const auto picture_path = [this](const std::string& name) { return PicturePath(name, journal_.Folder()); };
  chart_view_.SetPicturePath(picture_path);
  statistics_view_.SetPicturePath(picture_path);
  // What a crash left among the pictures goes before the first is taken;
  // the limit the settings file keeps holds from its restore on.
  pictures_.Open(ProcessStartTime());
  series_.EnableSnapshots([this] { return journal_.PicturesFolder(); }, pictures_);
  set_title(std::string("Tarvelin Protokoll ") + kProgramVersion);
  set_default_size(780, 580);
  set_position(Gtk::WIN_POS_CENTER);
  set_icon_name(kApplicationId);
  BuildLayout();

  start_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnStartClicked));
  cancel_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnCancelClicked));
  save_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnSaveClicked));
  about_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnAboutClicked));
  open_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnOpenClicked));
  report_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnReportClicked));
  cancel_button_.set_sensitive(false);

  address_list_.get_buffer()->set_text(kDefaultAddresses);
  for (HistorySpan span : kHistorySpans) span_choice_.append(std::string(HistorySpanText(span)));
  span_choice_.set_active_text(std::string(HistorySpanText(span_)));
  span_choice_.signal_changed().connect(sigc::mem_fun(*this, &MainWindow::OnSpanChanged));
  settings_.SetViewChoices(*this);
  settings_.AddChoices(kAlertSection, alert_choices_);
  settings_.AddChoices(kPicturesSection, picture_choices_);
  alert_switch_.set_active(alert_watcher_.Enabled());
  alert_switch_.signal_toggled().connect([this] { alert_watcher_.SetEnabled(alert_switch_.get_active()); });
  UpdateStatus();
  show_all_children();
}

MainWindow::~MainWindow() {
  // The store goes before the series.
  series_.DisableSnapshots();
  // A close that could not save is tried once more here. The program ends
  // right after: the message waits for OK, or nobody would see it.
  try {
    settings_.OnWindowDestroyed();
  } catch (...) {
    ReportCurrentExceptionAndWait();
  }
}

void MainWindow::on_show() {
  if (!settings_.State().restored) {
    // Before the window becomes visible, so it appears where it was.
    try {
      settings_.Restore();
    } catch (...) {
      ReportCurrentException();
    }
    // With the span the settings file keeps; a series can start meanwhile.
    ReadHistory();
  }
  Gtk::Window::on_show();
}

void MainWindow::OnStartClicked() { series_.Start(); }
void MainWindow::OnCancelClicked() { series_.Cancel(); }

void MainWindow::RunTimedPass() { series_.OnTimer(); }
void MainWindow::PrepareTimedPass() { series_.OnWakeUp(); }

void MainWindow::ShowHistoryPage() {
  views_.set_current_page(views_.page_num(chart_view_));
  present();
}

void MainWindow::OnAboutClicked() {
  if (about_dialog_) about_dialog_->ShowModal(*this);
}

void MainWindow::OnSaveClicked() {
  // The text log, or this run's measurement records for a spreadsheet or
  // a script; the chosen type decides the extension added.
  static const std::vector<SaveFileType> kTypes = {{"Textdateien (*.txt)", "*.txt", ".txt"},
                                                   {"Messwerte (*.csv)", "*.csv", ".csv"},
                                                   {"Messwerte (*.jsonl)", "*.jsonl", ".jsonl"}};
  static const SaveFormat kFormats[] = {SaveFormat::Text, SaveFormat::Csv, SaveFormat::JsonLines};
  AskSaveFile(this, "Protokoll speichern", kTypes,
              [this](const SaveFileChoice& choice) { SaveTo(choice.path, kFormats[choice.type]); });
}

void MainWindow::SaveTo(const std::string& path, SaveFormat format) {
  switch (format) {
    case SaveFormat::Text:
      return SaveLogTo(path);
    case SaveFormat::Csv:
      return WriteTextFileAtomically(path, CsvFileContent({records_.begin(), records_.end()}));
    case SaveFormat::JsonLines:
      return WriteTextFileAtomically(path, JsonLinesFileContent({records_.begin(), records_.end()}));
  }
}

void MainWindow::SeriesStarted(const LocalDateTime&) { EnableButtons(true); }
void MainWindow::SeriesEnded() { EnableButtons(false); }

void MainWindow::EnableButtons(bool series_active) {
  start_button_.set_sensitive(!series_active);
  cancel_button_.set_sensitive(series_active);
  save_button_.set_sensitive(!series_active);
  about_button_.set_sensitive(!series_active);
}

void MainWindow::Recorded(const RecordedMeasurement& measurement) {
  records_.Add(measurement.Record());
  ++shown_records_;
  UpdateStatus();
}

std::vector<std::pair<std::string, std::string>> MainWindow::Choices() {
  return {{"Zeitraum", std::string(HistorySpanText(span_))},
          {"Spalten", statistics_view_.HiddenColumnsText()},
          {"Verlauf", ChartMeasureText(chart_view_.Measure())},
          {"Browserbreite", std::to_string(BrowserWidth())}};
}

int MainWindow::BrowserWidth() const {
  // Once laid out, the divider says what the person made of it.
  return browser_pane_.get_realized() ? browser_pane_.get_allocated_width() : browser_width_;
}

void MainWindow::SetChoice(const std::string& key, const std::string& value) {
  if (key == "Spalten") return statistics_view_.SetHiddenColumnsText(value);
  if (key == "Verlauf") {
    if (const std::optional<ChartMeasure> measure = ChartMeasureOfText(value)) chart_view_.SetMeasure(*measure);
    return;
  }
  if (key == "Browserbreite") {
    if (const std::optional<int> width = ParseInteger(value); width && *width >= 0) {
      // No wider than a wide screen: a damaged value must not push the
      // pages out of the window.
      browser_width_ = std::min(*width, 1200);
      browser_pane_.set_size_request(browser_width_, -1);
    }
    return;
  }
  if (key != "Zeitraum") return;
  if (HistorySpanOfText(value)) span_choice_.set_active_text(value);
}

void MainWindow::OnSpanChanged() {
  const std::optional<HistorySpan> span = HistorySpanOfText(span_choice_.get_active_text().raw());
  if (!span || *span == span_) return;
  span_ = *span;
  // A narrower span shows at once; a wider one fills in when read.
  ShowSpan();
  if (settings_.State().restored) ReadHistory();
}

void MainWindow::OnOpenClicked() {
  if (!open_dialog_)
    open_dialog_ = std::make_unique<OpenRecordsDialog>(
        *this, [this](const std::vector<std::string>& paths) { OpenRecords(paths); });
  open_dialog_->Dialog().present();
}

void MainWindow::OpenRecords(const std::vector<std::string>& paths) {
  if (!history_.Open(paths)) return UpdateStatus();
  // Records of another machine are often older than the span shown; the
  // change of span reads them.
  if (span_ != HistorySpan::All) return span_choice_.set_active_text(std::string(HistorySpanText(HistorySpan::All)));
  ReadHistory();
}

void MainWindow::ReadHistory() { history_.Read(span_, clock_.Now()); }

void MainWindow::ShowSpan() {
  const TimeSpan shown = ShownTime(span_, clock_.Now(), program_start_);
  // Each record is made from the store once, for both views, and let go.
  statistics_view_.Reset();
  chart_view_.Reset();
  shown_records_ = 0;
  for (const RecordStore* store : {&History(), &Opened(), &Records()}) {
    for (std::size_t i = 0; i < store->size(); ++i) {
      if (!shown.Holds(store->Start(i))) continue;
      ++shown_records_;
      const MeasurementRecord record = store->At(i);
      statistics_view_.Count(record);
      chart_view_.Add(record);
    }
  }
  statistics_view_.ShowCounted();
  UpdateStatus();
}

void MainWindow::ProgressChanged(const SeriesProgress& progress) {
  progress_ = progress;
  UpdateStatus();
}

void MainWindow::UpdateStatus() {
  const bool running = progress_.state == SeriesProgress::State::Running;
  std::string text = SeriesStatusText(progress_, records_.size(), "");
  if (const std::optional<int> percent = history_.ReadingPercent())
    text = "Lese Messwerte … " + std::to_string(*percent) + " % · " + text;
  if (!running && shown_records_ != records_.size())
    text += " · " + std::to_string(shown_records_) + " in Statistik und Verlauf";
  // The count first: a long path in the first notice must not hide that
  // there are more. The tooltip holds them all.
  const std::vector<std::string>& notices = history_.Notices();
  if (notices.size() == 1) text += " · " + notices.front();
  if (notices.size() > 1)
    text += " · " + std::to_string(notices.size()) + " Hinweise beim Lesen, der erste: " + notices.front();
  if (!running && !journal_.Folder().empty()) text += " · Journal: " + journal_.Folder();
  status_bar_.remove_all_messages();
  status_bar_.push(text);
  status_bar_.set_tooltip_text(StatusTooltip(journal_.Folder(), notices));
}

std::string MainWindow::StatusText() {
  auto* area = dynamic_cast<Gtk::Container*>(status_bar_.get_message_area());
  if (!area) return {};
  for (Gtk::Widget* child : area->get_children())
    if (auto* text = dynamic_cast<Gtk::Label*>(child)) return text->get_text();
  return {};
}

void MainWindow::SaveLogTo(const std::string& path) { WriteLogFile(path, LogLines()); }

std::vector<std::string> MainWindow::LogLines() const { return SplitLines(log_view_.get_buffer()->get_text().raw()); }

void MainWindow::AppendLog(const std::string& line) {
  auto buffer = log_view_.get_buffer();
  // The user may have typed at the end of the pane without a line break;
  // the new line must not be glued to theirs.
  const bool open_line = !buffer->end().starts_line();
  buffer->insert(buffer->end(), (open_line ? "\n" : "") + line + "\n");
  buffer->place_cursor(buffer->end());
  log_view_.scroll_to(buffer->get_insert());
}

bool MainWindow::IsNumericField(const Gtk::Widget* widget) const {
  return widget == &interval_field_.Entry() || widget == &abort_field_.Entry();
}

bool MainWindow::on_key_press_event(GdkEventKey* event) {
  const Gtk::Widget* focus = get_focus();
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                     event->keyval == GDK_KEY_ISO_Enter;
  const bool escape = event->keyval == GDK_KEY_Escape;
  const bool on_button =
      focus == &start_button_ || focus == &cancel_button_ || focus == &save_button_ || focus == &open_button_ ||
      focus == &about_button_;
  if (enter && (focus == nullptr || IsNumericField(focus) || focus == &start_button_)) {
    if (start_button_.get_sensitive()) OnStartClicked();
    return true;
  }
  if (escape && (focus == nullptr || IsNumericField(focus) || on_button)) {
    if (cancel_button_.get_sensitive()) OnCancelClicked();
    return true;
  }
  return Gtk::Window::on_key_press_event(event);
}

bool MainWindow::on_delete_event(GdkEventAny* event) {
  // A running pass ends as after Cancel; the program ends as soon as it
  // has returned, not after every remaining address's abort time.
  series_.OnWindowClosing();
  try {
    settings_.OnWindowClosing();
  } catch (...) {
    // The window closes all the same.
    ReportCurrentException();
  }
  return Gtk::Window::on_delete_event(event);
}

std::vector<std::string> MainWindow::Addresses() { return SplitLines(address_list_.get_buffer()->get_text().raw()); }
int MainWindow::AbortMinutes() { return abort_field_.Value(); }
int MainWindow::IntervalMinutes() { return interval_field_.Value(); }

std::vector<std::string> MainWindow::Lines() { return SplitLines(address_list_.get_buffer()->get_text().raw()); }

void MainWindow::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  address_list_.get_buffer()->set_text(text);
}

}  // namespace tarvelin
