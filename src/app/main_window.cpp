#include "app/main_form.h"

#include <filesystem>
#include <system_error>

#include "app/error_message.h"
#include "common/error_text.h"
#include "common/lines.h"
#include "log/log_file.h"
#include "record/record_format.h"
#include "settings/ini_file.h"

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

TMainForm::TMainForm()
    : browser_(ScrollBox1.gobj(), &ReportCurrentException),
      series_(browser_, clock_, pump_, *this, RegionalFormats::FromLocale()),
      FormStorage1(SettingsPath(), placement_, *this),
      journal_(JournalFolder(), [](const std::string& message) {
        // Not from inside the pass: the series goes on, the user reads it
        // when the loop is free.
        Glib::signal_idle().connect_once([message] { ShowStandardErrorMessage(message); });
      }) {
  series_.SetMeasurementSink(*this);
  set_title("Tarvelin Protokoll 1.0");
  set_default_size(780, 580);
  set_position(Gtk::WIN_POS_CENTER);
  set_icon_name(kApplicationId);
  BuildLayout();

  StartBtn.signal_clicked().connect(sigc::mem_fun(*this, &TMainForm::StartBtnClick));
  CancelBtn.signal_clicked().connect(sigc::mem_fun(*this, &TMainForm::CancelBtnClick));
  SaveBtn.signal_clicked().connect(sigc::mem_fun(*this, &TMainForm::SaveBtnClick));
  AboutBtn.signal_clicked().connect(sigc::mem_fun(*this, &TMainForm::AboutBtnClick));
  CancelBtn.set_sensitive(false);

  Memo1.get_buffer()->set_text(kDefaultAddresses);
  show_all_children();
}

TMainForm::~TMainForm() {
  // A close that could not save is tried once more here.
  try {
    FormStorage1.FormDestroy();
  } catch (...) {
    ReportCurrentException();
  }
}

void TMainForm::on_show() {
  if (!FormStorage1.State().SettingsRestored) {
    // Before the window becomes visible, so it appears where it was.
    try {
      FormStorage1.RestoreSettings();
    } catch (...) {
      ReportCurrentException();
    }
  }
  Gtk::Window::on_show();
}

void TMainForm::BuildLayout() {
  add(layout_);

  Panel1.set_size_request(-1, 49);
  Panel1.set_spacing(7);
  Panel1.set_margin_start(16);
  Panel1.set_margin_top(8);
  SetUpButton(StartBtn, "Test starten...", "media-playback-start", 121);
  SetUpButton(CancelBtn, "Test abbrechen", "process-stop", 129);
  SetUpButton(SaveBtn, "Protokoll speichern...", "document-save", 161);
  SetUpButton(AboutBtn, "\xC3\x9C" "ber das Programm...", "help-about", 161);
  for (Gtk::Button* b : {&StartBtn, &CancelBtn, &SaveBtn, &AboutBtn}) Panel1.pack_start(*b, Gtk::PACK_SHRINK);
  StartBtn.set_can_default(true);
  layout_.pack_start(Panel1, Gtk::PACK_SHRINK);

  Panel2.set_size_request(-1, 32);
  Label1.set_margin_start(8);
  Label1.set_margin_top(8);
  Label1.set_valign(Gtk::ALIGN_START);
  Label1.set_mnemonic_widget(Memo1);
  Panel2.pack_start(Label1, Gtk::PACK_SHRINK);
  layout_.pack_start(Panel2, Gtk::PACK_SHRINK);

  SetUpTextPane(Memo1Scroll, Memo1);
  Memo1Scroll.set_size_request(-1, 128);
  layout_.pack_start(Memo1Scroll, Gtk::PACK_SHRINK);

  // Minimum widths reproduce the designed positions (fields at 128 and
  // 352); a wider desktop font pushes them right instead of overlapping.
  Panel3.set_size_request(-1, 41);
  Panel3.set_margin_top(8);
  Label2.set_size_request(120, -1);
  Label3.set_size_request(128, -1);
  for (Gtk::Label* l : {&Label2, &Label3}) {
    l->set_xalign(0);
    l->set_valign(Gtk::ALIGN_START);
    l->set_margin_top(2);
  }
  Label2.set_margin_start(8);
  Label3.set_margin_start(15);
  Label2.set_margin_end(6);
  Label3.set_margin_end(6);
  Label2.set_mnemonic_widget(MinEd.entry());
  Label3.set_mnemonic_widget(AbbruchEd.entry());
  for (SpinEdit* e : {&MinEd, &AbbruchEd}) {
    e->set_size_request(81, 21);
    e->set_valign(Gtk::ALIGN_START);
  }
  Panel3.pack_start(Label2, Gtk::PACK_SHRINK);
  Panel3.pack_start(MinEd, Gtk::PACK_SHRINK);
  Panel3.pack_start(Label3, Gtk::PACK_SHRINK);
  Panel3.pack_start(AbbruchEd, Gtk::PACK_SHRINK);
  layout_.pack_start(Panel3, Gtk::PACK_SHRINK);

  // A text view takes no name from the label that points at it; screen
  // readers announce the fields by these names.
  Memo1.get_accessible()->set_name(Label1.get_text());
  MinEd.entry().get_accessible()->set_name(Label2.get_text());
  AbbruchEd.entry().get_accessible()->set_name(Label3.get_text());

  SetUpTextPane(Memo2Scroll, Memo2);
  Memo2.get_accessible()->set_name("Protokoll");
  ScrollBox1.set_size_request(300, -1);
  ScrollBox1.get_accessible()->set_name("Browser");
  Panes.pack_start(Memo2Scroll, Gtk::PACK_EXPAND_WIDGET);
  Panes.pack_start(ScrollBox1, Gtk::PACK_SHRINK);
  layout_.pack_start(Panes, Gtk::PACK_EXPAND_WIDGET);

  StatusBar1.set_size_request(-1, 19);
  StatusBar1.set_margin_top(0);
  StatusBar1.set_margin_bottom(0);
  layout_.pack_start(StatusBar1, Gtk::PACK_SHRINK);

  // Buttons, address list, settings, log pane, browser pane.
  layout_.set_focus_chain({&Panel1, &Memo1Scroll, &Panel3, &Panes});
}

void TMainForm::StartBtnClick() { series_.StartBtnClick(); }
void TMainForm::CancelBtnClick() { series_.CancelBtnClick(); }

void TMainForm::Timer1Timer() { series_.Timer1Timer(); }

bool TMainForm::OnTimer1Tick() {
  // The pass runs outside the timer's own dispatch: GLib would count the
  // next interval from the end of a pass run inside it, and the passes
  // would drift off the every-N-minutes grid by their own duration.
  Timer1Pass = Glib::signal_idle().connect([this] {
    Timer1Timer();
    return false;
  });
  return true;
}

void TMainForm::AboutBtnClick() {
  if (about_box_) about_box_->ShowModal(*this);
}

void TMainForm::SaveBtnClick() {
  Gtk::FileChooserDialog SaveDialog1(*this, "Protokoll speichern", Gtk::FILE_CHOOSER_ACTION_SAVE);
  SaveDialog1.add_button("_Abbrechen", Gtk::RESPONSE_CANCEL);
  SaveDialog1.add_button("_Speichern", Gtk::RESPONSE_ACCEPT)->grab_default();
  // The text log, or this run's measurement records for a spreadsheet or
  // a script; the chosen type decides the extension added.
  struct SaveType {
    const char* name;
    const char* pattern;
    const char* extension;
    SaveFormat format;
  };
  const SaveType types[] = {{"Textdateien (*.txt)", "*.txt", ".txt", SaveFormat::Text},
                            {"Messwerte (*.csv)", "*.csv", ".csv", SaveFormat::Csv},
                            {"Messwerte (*.jsonl)", "*.jsonl", ".jsonl", SaveFormat::JsonLines}};
  std::vector<Glib::RefPtr<Gtk::FileFilter>> filters;
  for (const SaveType& type : types) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(type.name);
    filter->add_pattern(type.pattern);
    SaveDialog1.add_filter(filter);
    filters.push_back(filter);
  }
  SaveDialog1.set_filter(filters.front());
  // Replacing a file loses what it held: ask first.
  SaveDialog1.set_do_overwrite_confirmation(true);

  while (SaveDialog1.run() == Gtk::RESPONSE_ACCEPT) {
    const SaveType* type = &types[0];
    for (std::size_t i = 0; i < filters.size(); ++i)
      if (SaveDialog1.get_filter() == filters[i]) type = &types[i];
    const std::string chosen = SaveDialog1.get_filename();
    const std::string path = WithDefaultExtension(chosen, type->extension);
    if (path != chosen && Glib::file_test(path, Glib::FILE_TEST_EXISTS)) {
      // The dialog asked about the name as typed, not about the one we write.
      Gtk::MessageDialog ask(SaveDialog1, "Die Datei \"" + Glib::path_get_basename(path) +
                                              "\" ist bereits vorhanden. M\xC3\xB6" "chten Sie sie ersetzen?",
                             false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO, true);
      ask.set_title(kApplicationTitle);
      if (ask.run() != Gtk::RESPONSE_YES) continue;
    }
    SaveDialog1.hide();
    SaveTo(path, type->format);
    return;
  }
}

void TMainForm::SaveTo(const std::string& path, SaveFormat format) {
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
      for (const MeasurementRecord& record : records_) content += ToJsonLine(record) + "\n";
      return WriteTextFileAtomically(path, content);
    }
  }
}

void TMainForm::SeriesStarted(const LocalDateTime& start) { journal_.Begin(start); }

void TMainForm::Record(const MeasurementRecord& record) {
  records_.push_back(record);
  journal_.AppendRecord(record);
}

void TMainForm::SaveLogTo(const std::string& path) { WriteLogFile(path, LogLines()); }

std::vector<std::string> TMainForm::LogLines() const { return SplitLines(Memo2.get_buffer()->get_text().raw()); }

void TMainForm::AppendLog(const std::string& line) {
  journal_.AppendLogLine(line);
  auto buffer = Memo2.get_buffer();
  // The user may have typed at the end of the pane without a line break;
  // the new line must not be glued to theirs.
  const bool open_line = !buffer->end().starts_line();
  buffer->insert(buffer->end(), (open_line ? "\n" : "") + line + "\n");
  buffer->place_cursor(buffer->end());
  Memo2.scroll_to(buffer->get_insert());
}

bool TMainForm::IsNumericField(const Gtk::Widget* widget) const {
  return widget == &MinEd.entry() || widget == &AbbruchEd.entry();
}

bool TMainForm::on_key_press_event(GdkEventKey* event) {
  const Gtk::Widget* focus = get_focus();
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                     event->keyval == GDK_KEY_ISO_Enter;
  const bool escape = event->keyval == GDK_KEY_Escape;
  const bool on_button = focus == &StartBtn || focus == &CancelBtn || focus == &SaveBtn || focus == &AboutBtn;
  if (enter && (focus == nullptr || IsNumericField(focus) || focus == &StartBtn)) {
    if (StartBtn.get_sensitive()) StartBtnClick();
    return true;
  }
  if (escape && (focus == nullptr || IsNumericField(focus) || on_button)) {
    if (CancelBtn.get_sensitive()) CancelBtnClick();
    return true;
  }
  return Gtk::Window::on_key_press_event(event);
}

bool TMainForm::on_delete_event(GdkEventAny* event) {
  // A running pass ends as after Cancel; the program ends as soon as it
  // has returned, not after every remaining address's abort time.
  series_.FormClose();
  try {
    FormStorage1.FormCloseQuery();
  } catch (...) {
    // The window closes all the same.
    ReportCurrentException();
  }
  return Gtk::Window::on_delete_event(event);
}

std::vector<std::string> TMainForm::Addresses() { return SplitLines(Memo1.get_buffer()->get_text().raw()); }
int TMainForm::AbortMinutes() { return AbbruchEd.Value(); }
int TMainForm::IntervalMinutes() { return MinEd.Value(); }

void TMainForm::SetButtonEnabled(Button button, bool enabled) {
  switch (button) {
    case Button::Start: StartBtn.set_sensitive(enabled); break;
    case Button::Cancel: CancelBtn.set_sensitive(enabled); break;
    case Button::Save: SaveBtn.set_sensitive(enabled); break;
    case Button::About: AboutBtn.set_sensitive(enabled); break;
  }
}

void TMainForm::StartSeriesTimer(int minutes) {
  // Whole seconds: a millisecond count of up to 100,000 minutes would not
  // fit the timeout's 32-bit interval.
  Timer1 = Glib::signal_timeout().connect_seconds(sigc::mem_fun(*this, &TMainForm::OnTimer1Tick),
                                                  static_cast<unsigned>(minutes) * 60u);
}

void TMainForm::StopSeriesTimer() {
  Timer1.disconnect();
  // A tick that came just before Cancel starts no pass afterwards.
  Timer1Pass.disconnect();
}

std::vector<std::string> TMainForm::Lines() { return SplitLines(Memo1.get_buffer()->get_text().raw()); }

void TMainForm::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  Memo1.get_buffer()->set_text(text);
}

}  // namespace tarvelin
