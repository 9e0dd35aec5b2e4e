#include "app/main_window.h"

#include <filesystem>
#include <system_error>

#include "app/error_message.h"
#include "common/atomic_file.h"
#include "common/error_text.h"
#include "common/lines.h"
#include "log/log_file.h"
#include "log/time_text.h"
#include "record/record_format.h"
#include "settings/ini_file.h"
#include "widgets/save_dialog.h"

namespace tarvelin {
namespace {

constexpr const char* kDefaultAddresses =
    "https://www.wikipedia.org/\n"
    "https://www.debian.org/\n"
    "https://www.gnu.org/\n"
    "https://www.kernel.org/\n"
    "https://www.mozilla.org/\n"
    "\n";

// The settings file is named after the program file, in the user's
// configuration folder.
std::string SettingsPath() {
  std::string program = "tarvelin-protokoll";
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) program = exe.filename().string();
  const std::string dir = Glib::get_user_config_dir();
  // A fresh account may have no configuration folder yet; without it every
  // close would report that the file cannot be written.
  g_mkdir_with_parents(dir.c_str(), 0700);
  return SettingsFilePath(dir, program);
}

// Where every series keeps its log lines and records while it runs.
std::string JournalFolder() { return DefaultJournalFolder(g_getenv("XDG_STATE_HOME"), g_get_home_dir()); }

void SetUpButton(Gtk::Button& button, const char* caption, const char* icon, int width) {
  button.set_label(caption);
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  button.set_always_show_image(true);
  button.set_size_request(width, 33);
  button.set_valign(Gtk::ALIGN_START);
}

void SetUpTextPane(Gtk::ScrolledWindow& scroll, Gtk::TextView& view) {
  view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view.set_left_margin(2);
  scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_ALWAYS);
  scroll.set_shadow_type(Gtk::SHADOW_IN);
  scroll.add(view);
}

}  // namespace

MainWindow::MainWindow()
    : statistics_view_([formats = RegionalFormats::FromLocale()](const LocalDateTime& t) {
        return FormatTimeStamp(t, formats);
      }),
      browser_(browser_pane_.gobj(), &ReportCurrentException),
      series_(browser_, clock_, pump_, *this, RegionalFormats::FromLocale()),
      settings_(SettingsPath(), placement_, *this),
      journal_(JournalFolder(), [](const std::string& message) {
        // The journal writes inside the pass; the box is shown from the
        // main loop after it, and does not wait for OK.
        Glib::signal_idle().connect_once([message] {
          if (message == kJournalWrittenAgain) return ShowInfoMessage(message + ".");
          ShowStandardErrorMessage(message);
        });
      }) {
  series_.SetMeasurementSink(*this);
  set_title("Tarvelin Protokoll 1.0");
  set_default_size(780, 580);
  set_position(Gtk::WIN_POS_CENTER);
  set_icon_name(kApplicationId);
  BuildLayout();

  start_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnStartClicked));
  cancel_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnCancelClicked));
  save_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnSaveClicked));
  about_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnAboutClicked));
  cancel_button_.set_sensitive(false);

  address_list_.get_buffer()->set_text(kDefaultAddresses);
  UpdateStatus();
  show_all_children();
}

MainWindow::~MainWindow() {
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
  }
  Gtk::Window::on_show();
}

void MainWindow::BuildLayout() {
  add(layout_);

  button_bar_.set_size_request(-1, 49);
  button_bar_.set_spacing(7);
  button_bar_.set_margin_start(16);
  button_bar_.set_margin_top(8);
  SetUpButton(start_button_, "Test starten...", "media-playback-start", 121);
  SetUpButton(cancel_button_, "Test abbrechen", "process-stop", 129);
  SetUpButton(save_button_, "Protokoll speichern...", "document-save", 161);
  SetUpButton(about_button_, "\xC3\x9C" "ber das Programm...", "help-about", 161);
  for (Gtk::Button* b : {&start_button_, &cancel_button_, &save_button_, &about_button_})
    button_bar_.pack_start(*b, Gtk::PACK_SHRINK);
  start_button_.set_can_default(true);
  layout_.pack_start(button_bar_, Gtk::PACK_SHRINK);

  address_caption_bar_.set_size_request(-1, 32);
  address_label_.set_margin_start(8);
  address_label_.set_margin_top(8);
  address_label_.set_valign(Gtk::ALIGN_START);
  address_label_.set_mnemonic_widget(address_list_);
  address_caption_bar_.pack_start(address_label_, Gtk::PACK_SHRINK);
  layout_.pack_start(address_caption_bar_, Gtk::PACK_SHRINK);

  SetUpTextPane(address_scroll_, address_list_);
  address_scroll_.set_size_request(-1, 128);
  layout_.pack_start(address_scroll_, Gtk::PACK_SHRINK);

  // Minimum widths reproduce the designed positions (fields at 128 and
  // 352); a wider desktop font pushes them right instead of overlapping.
  minutes_bar_.set_size_request(-1, 41);
  minutes_bar_.set_margin_top(8);
  interval_label_.set_size_request(120, -1);
  abort_label_.set_size_request(128, -1);
  for (Gtk::Label* l : {&interval_label_, &abort_label_}) {
    l->set_xalign(0);
    l->set_valign(Gtk::ALIGN_START);
    l->set_margin_top(2);
  }
  interval_label_.set_margin_start(8);
  abort_label_.set_margin_start(15);
  interval_label_.set_margin_end(6);
  abort_label_.set_margin_end(6);
  interval_label_.set_mnemonic_widget(interval_field_.Entry());
  abort_label_.set_mnemonic_widget(abort_field_.Entry());
  for (SpinEdit* e : {&interval_field_, &abort_field_}) {
    e->set_size_request(81, 21);
    e->set_valign(Gtk::ALIGN_START);
  }
  minutes_bar_.pack_start(interval_label_, Gtk::PACK_SHRINK);
  minutes_bar_.pack_start(interval_field_, Gtk::PACK_SHRINK);
  minutes_bar_.pack_start(abort_label_, Gtk::PACK_SHRINK);
  minutes_bar_.pack_start(abort_field_, Gtk::PACK_SHRINK);
  layout_.pack_start(minutes_bar_, Gtk::PACK_SHRINK);

  // A text view takes no name from the label that points at it; screen
  // readers announce the fields by these names.
  address_list_.get_accessible()->set_name(address_label_.get_text());
  interval_field_.Entry().get_accessible()->set_name(interval_label_.get_text());
  abort_field_.Entry().get_accessible()->set_name(abort_label_.get_text());

  SetUpTextPane(log_scroll_, log_view_);
  log_view_.get_accessible()->set_name("Protokoll");
  browser_pane_.set_size_request(300, -1);
  browser_pane_.get_accessible()->set_name("Browser");
  // The log comes first and is shown at start, as it always was.
  views_.append_page(log_scroll_, "Protokoll");
  views_.append_page(statistics_view_, "Statistik");
  views_.append_page(chart_view_, "Verlauf");
  views_.get_accessible()->set_name("Ansichten");
  panes_.pack_start(views_, Gtk::PACK_EXPAND_WIDGET);
  panes_.pack_start(browser_pane_, Gtk::PACK_SHRINK);
  layout_.pack_start(panes_, Gtk::PACK_EXPAND_WIDGET);

  status_bar_.set_size_request(-1, 19);
  status_bar_.set_margin_top(0);
  status_bar_.set_margin_bottom(0);
  layout_.pack_start(status_bar_, Gtk::PACK_SHRINK);

  // Buttons, address list, settings, log pane, browser pane.
  layout_.set_focus_chain({&button_bar_, &address_scroll_, &minutes_bar_, &panes_});
}

void MainWindow::OnStartClicked() { series_.Start(); }
void MainWindow::OnCancelClicked() { series_.Cancel(); }

void MainWindow::RunTimedPass() { series_.OnTimer(); }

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
    case SaveFormat::Csv: {
      std::string content = CsvHeader();
      for (const MeasurementRecord& record : records_) content += ToCsvRow(record);
      return WriteTextFileAtomically(path, content);
    }
    case SaveFormat::JsonLines: {
      std::string content;
      // Each line ends in its own line break already.
      for (const MeasurementRecord& record : records_) content += ToJsonLine(record);
      return WriteTextFileAtomically(path, content);
    }
  }
}

void MainWindow::SeriesStarted(const LocalDateTime& start) { journal_.Begin(start); }

void MainWindow::Record(const MeasurementRecord& record) {
  records_.push_back(record);
  journal_.AppendRecord(record);
  statistics_view_.Add(record);
  chart_view_.Add(record);
  UpdateStatus();
}

void MainWindow::ShowProgress(const SeriesProgress& progress) {
  progress_ = progress;
  UpdateStatus();
}

void MainWindow::UpdateStatus() {
  status_bar_.remove_all_messages();
  status_bar_.push(SeriesStatusText(progress_, records_.size(), journal_.Folder()));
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
  journal_.AppendLogLine(line);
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
      focus == &start_button_ || focus == &cancel_button_ || focus == &save_button_ || focus == &about_button_;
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

void MainWindow::SetButtonEnabled(Button button, bool enabled) {
  switch (button) {
    case Button::Start: start_button_.set_sensitive(enabled); break;
    case Button::Cancel: cancel_button_.set_sensitive(enabled); break;
    case Button::Save: save_button_.set_sensitive(enabled); break;
    case Button::About: about_button_.set_sensitive(enabled); break;
  }
}

void MainWindow::StartSeriesTimer(int minutes) { series_timer_.Start(minutes); }
void MainWindow::StopSeriesTimer() { series_timer_.Stop(); }

std::vector<std::string> MainWindow::Lines() { return SplitLines(address_list_.get_buffer()->get_text().raw()); }

void MainWindow::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  address_list_.get_buffer()->set_text(text);
}

}  // namespace tarvelin
