/*
 * Provides the GUI test helpers: running the default GLib main context until a condition holds,
 * finding and answering visible toplevel dialogs, sending synthetic key and focus events,
 * minimising windows through xdotool, temporary folders, and measurement records dated relative to
 * now. Dialogs are found by walking Gtk::Window::list_toplevels and casting each window.
 * MainWindowTest::SetUp removes the settings file, points XDG_STATE_HOME at a fresh TempDir, calls
 * PrepareSettings, and routes error messages into errors; only then does it build and show the
 * window. TearDown undoes these steps in reverse order.
 */
#include "gui_fixture.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/error_message.h"
#include "common/system_clock.h"

// After every glibmm header: X11's macros would break them.
#include <gdk/gdkx.h>

namespace tarvelin::testing {

// The function-local static is built on the first call and then shared by every test in the
// process.
TestServer& TestServer::Get() {
  static TestServer server;
  return server;
}

// Each pass connects a one-shot 20 ms timeout (its slot returns false), so the blocking iteration
// wakes even when no event arrives. As a result, done and the deadline are checked at least about
// every 20 ms. done is tested before the deadline, so a condition that already holds returns true
// even with timeout_s 0.
bool RunUntil(const std::function<bool()>& done, double timeout_s) {
  auto context = Glib::MainContext::get_default();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    auto wake = Glib::signal_timeout().connect([] { return false; }, 20);
    context->iteration(true);
    wake.disconnect();
  }
  return true;
}

// The events are handed to the browser before navigating, so the page's completion is counted. The
// wait uses the default 30 s limit and needs exactly one completed document.
bool BrowserOnPlainPage::Load() {
  browser.Replace(events);
  browser.Navigate(TestServer::Get().Url("/plain"));
  return RunUntil([&] { return events.documents == 1; });
}

bool AnyDialogShown() {
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (dynamic_cast<Gtk::Dialog*>(w) && w->get_visible()) return true;
  return false;
}

// Matching is by substring of the raw text, and the first visible match in toplevel order is
// returned. For example, "Einstellungen" finds "Einstellungen nicht gespeichert".
Gtk::MessageDialog* ShownMessage(const std::string& text) {
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    auto* box = dynamic_cast<Gtk::MessageDialog*>(w);
    if (box && box->get_visible() && box->property_text().get_value().raw().find(text) != std::string::npos)
      return box;
  }
  return nullptr;
}

// Every visible chooser gets the same answer, not only the first one found.
void AcceptFileChooser(const std::string& folder, const std::string& name) {
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(w); chooser && chooser->get_visible()) {
      chooser->set_current_folder(folder);
      chooser->set_current_name(name);
      chooser->response(Gtk::RESPONSE_ACCEPT);
    }
  }
}

// The slot returns true, so it repeats every 50 ms until the returned ScopedConnection drops it. A
// visible message box is answered YES and the tick returns before the chooser is touched, so one
// dialog is answered per tick.
ScopedConnection AnswerSaveDialogs(std::string folder, std::string name) {
  return Glib::signal_timeout().connect(
      [folder = std::move(folder), name = std::move(name)] {
        for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
          if (auto* ask = dynamic_cast<Gtk::MessageDialog*>(w); ask && ask->get_visible()) {
            // "Ersetzen?": yes.
            ask->response(Gtk::RESPONSE_YES);
            return true;
          }
        }
        AcceptFileChooser(folder, name);
        return true;
      },
      50);
}

// An ms larger than 30 000 still stops at RunUntil's 30 s default.
void RunFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  RunUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

// connect_once runs action a single time. With delay 0 it runs at the next main-loop iteration,
// including one run from inside a pass.
void Soon(std::function<void()> action, unsigned delay_ms) {
  Glib::signal_timeout().connect_once(std::move(action), delay_ms);
}

// The event holds its own reference to the GdkWindow, which gdk_event_free releases. Keycode and
// group come from the first keymap entry for keyval; without an entry they stay as gdk_event_new
// left them. gtk_main_do_event delivers the event before returning.
void SendKey(Gtk::Window& window, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.keyval = keyval;
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  GdkDisplay* display = gdk_display_get_default();
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys)) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    g_free(keys);
  }
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// xdotool receives the window's X id, and --sync waits for the map change. A nonzero spawn status
// returns false; otherwise GDK's ICONIFIED flag must match the request within 5 s.
bool SetMinimised(Gtk::Window& window, bool minimised) {
  const std::string xid = std::to_string(gdk_x11_window_get_xid(window.get_window()->gobj()));
  int status = 0;
  Glib::spawn_sync("", std::vector<std::string>{"xdotool", minimised ? "windowunmap" : "windowmap", "--sync", xid},
                   Glib::SPAWN_SEARCH_PATH, Glib::SlotSpawnChildSetup(), nullptr, nullptr, &status);
  if (status != 0) return false;
  return RunUntil(
      [&] { return ((window.get_window()->get_state() & Gdk::WINDOW_STATE_ICONIFIED) != 0) == minimised; }, 5);
}

// Reference handling is the same as in SendKey; in = TRUE marks focus gained.
void ActivateWindow(Gtk::Window& window) {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// g_mkdtemp replaces XXXXXX in place inside name's buffer, so name becomes the created path. A
// failure throws.
TempDir::TempDir(const std::string& prefix) {
  std::string name = Glib::build_filename(Glib::get_tmp_dir(), prefix + "-XXXXXX");
  if (!g_mkdtemp(name.data())) throw std::runtime_error("cannot create a temporary folder in " + Glib::get_tmp_dir());
  path_ = name;
}

// The error_code overload keeps removal failures silent, so the destructor never throws.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);  // does not follow links inside
}

std::string TempDir::File(const std::string& name) const { return Glib::build_filename(path_, name); }

std::string SettingsFileOfTests() {
  return Glib::build_filename(Glib::get_user_config_dir(), "gui_tests.INI");
}

// Example: hours_ago 1.5 moves the start 5 400 000 000 µs back. The UTC offset is copied from now.
// Series, start and end are the same instant with a 200 000 µs duration, and a success reports its
// first document at that same 200 000 µs.
MeasurementRecord RecordHoursAgo(const std::string& address, double hours_ago, bool failed) {
  constexpr double kHourUs = 3600.0 * 1'000'000;
  const LocalDateTime now = SystemClock().Now();
  LocalDateTime start =
      LocalDateTimeFromWallMicroseconds(now.WallMicroseconds() - static_cast<std::int64_t>(hours_ago * kHourUs));
  start.utc_offset_seconds = now.utc_offset_seconds;
  MeasurementRecord r;
  r.series = start;
  r.address = address;
  r.start = start;
  r.end = start;
  r.duration_us = 200'000;
  if (failed) {
    r.failure = Failure{FailureKind::Refused, "Connection refused"};
  } else {
    r.first_document_us = 200'000;
  }
  return r;
}

void MainWindowTest::SetUp() {
  // Every test starts as on a fresh machine, unless it prepares a file.
  std::remove(SettingsFileOfTests().c_str());
  state_home = std::make_unique<TempDir>("tarvelin-state");
  // The outer value is kept so that TearDown can restore it.
  outer_state_home = Glib::getenv("XDG_STATE_HOME");
  Glib::setenv("XDG_STATE_HOME", state_home->path(), true);
  PrepareSettings();
  SetErrorMessageSinkForTesting([this](const std::string& text) { errors.push_back(text); });
  main_window = std::make_unique<MainWindow>();
  main_window->show();
  RunFor(50);
  // Counts are reset after the window's start-up, so tests see only their own requests.
  server.ResetCounts();
}

void MainWindowTest::TearDown() {
  // The window goes first, while the sink and the temporary state folder are still in place, so
  // whatever it reports or writes while closing still lands in errors and in that folder.
  main_window.reset();
  RunFor(20);
  SetErrorMessageSinkForTesting({});
  // An empty outer value is treated as unset, so a variable that was set but empty comes back
  // unset.
  if (outer_state_home.empty()) Glib::unsetenv("XDG_STATE_HOME");
  else Glib::setenv("XDG_STATE_HOME", outer_state_home, true);
  state_home.reset();
}

// Each line gets a newline: {} gives an empty buffer, {"x"} gives "x\n".
void MainWindowTest::SetAddresses(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  main_window->AddressList().get_buffer()->set_text(text);
}

int MainWindowTest::CountLogLines(const std::string& text) const {
  int n = 0;
  // Adding the bool counts matching lines, not occurrences within a line.
  for (const auto& line : main_window->LogLines()) n += line.find(text) != std::string::npos;
  return n;
}

std::string MainWindowTest::LogText() const {
  std::string all;
  for (const auto& line : main_window->LogLines()) all += line + "\n";
  return all;
}

}  // namespace tarvelin::testing
