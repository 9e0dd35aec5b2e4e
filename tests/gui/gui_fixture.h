#pragma once

// Shared pieces of the window and browser tests: a local web server, a way
// to run the main loop until something has happened, and a window under
// test whose error messages are recorded instead of shown.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "gtk_support/gobject_ptr.h"
#include "local_web.h"
#include "record/measurement_record.h"
#include "series/browser.h"

namespace tarvelin::testing {

// The pages of tests/gui/test_server.py on 127.0.0.1, one server per test
// process, ended when the process ends.
class TestServer : public LocalServer {
 public:
  static TestServer& Get();

 private:
  TestServer() : LocalServer(TARVELIN_TEST_SERVER) {}
};

// Sends a key press to window as the keyboard would, to its focus widget.
void SendKey(Gtk::Window& window, guint keyval);
// Makes window the active one, as a window manager would on a click; GTK
// sends focus-out (and so corrects numeric fields) only in an active window.
void ActivateWindow(Gtk::Window& window);

// Minimises window, or restores it, as a window manager does: unmapped
// from outside, so that GTK sees it iconified. (Xvfb has no window manager
// that would do it on iconify().) False when that did not happen.
bool SetMinimised(Gtk::Window& window, bool minimised);

// Runs the main loop until done() holds or timeout_s passed; false on time-out.
bool RunUntil(const std::function<bool()>& done, double timeout_s = 30);
// Lets pending events run for about ms milliseconds.
void RunFor(int ms);
// Whether a dialog (a message, a question, a file chooser) is shown.
bool AnyDialogShown();
// The shown message box or question whose text contains text, if any.
Gtk::MessageDialog* ShownMessage(const std::string& text);
// Answers the shown file chooser, if any, with name in folder.
void AcceptFileChooser(const std::string& folder, const std::string& name);
// While the connection lives, answers the save dialogs from the main loop
// every 50 ms: yes to the question whether to replace the file, and name
// in folder to the file chooser. The chooser may turn an early "accept"
// down while it still reads the folder, so it is answered until it closes.
[[nodiscard]] ScopedConnection AnswerSaveDialogs(std::string folder, std::string name);
// Runs action from the main loop as soon as possible (inside a pass, say).
void Soon(std::function<void()> action, unsigned delay_ms = 0);

// A shown window with an empty box, where a browser adapter puts its views.
struct BrowserHostWindow {
  Gtk::Window window;
  Gtk::Box host{Gtk::ORIENTATION_VERTICAL};
  BrowserHostWindow() {
    window.add(host);
    window.show_all();
  }
  GtkBox* box() { return host.gobj(); }
};

// Browser events, counted.
struct CountingEvents : BrowserEvents {
  int navigations = 0;
  int documents = 0;
  void OnBeforeNavigate() override { ++navigations; }
  void OnDocumentComplete() override { ++documents; }
};

// A browser of the program's own in a window of its own, its first view
// showing the test server's plain page.
struct BrowserOnPlainPage {
  BrowserHostWindow host;
  CountingEvents events;
  WebKitBrowser browser{host.box(), [] {}};
  // Loads the page; false when it did not arrive.
  bool Load();
};

// A new empty folder under the temporary folder, made by mkdtemp under a
// name nobody can guess (so no link planted in advance can redirect what a
// test writes, even as root), and removed with its contents when this goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tarvelin");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of name inside the folder.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Where the window under test keeps its settings: the tests' own
// configuration folder, named after the test program.
std::string SettingsFileOfTests();

// A record of address that started hours_ago hours before now: loaded in
// 0.2 s, or refused when failed.
MeasurementRecord RecordHoursAgo(const std::string& address, double hours_ago, bool failed = false);

// The log's lines as the window tests expect them.
inline const std::string kAbortLine = "\t\t\tAbbruch der Aktion";
inline const std::string kDocument = "Status/Überschrift\t\t";
inline const std::string kPlainTitle = "Einfache Seite äöü";
// A time stamp of the test's locale, then the loading text and the address.
inline ::testing::Matcher<std::string> LoadingLine(const std::string& url) {
  return ::testing::EndsWith("\tLade " + url);
}
// A time stamp, then the end text and a duration.
inline ::testing::Matcher<std::string> EndLine() { return ::testing::HasSubstr("\tEnde der Downloadaktion; Dauer: "); }

class MainWindowTest : public ::testing::Test {
 protected:
  // Runs before the window is created; a test may write a settings file.
  virtual void PrepareSettings() {}
  void SetUp() override;
  void TearDown() override;

  void SetAddresses(const std::vector<std::string>& lines);
  // Number of log lines that contain text.
  int CountLogLines(const std::string& text) const;
  std::string LogText() const;
  void PressKey(guint keyval) { SendKey(*main_window, keyval); }

  // Every test's journals in a folder of their own, so that no window
  // reads another test's records back as its history.
  std::unique_ptr<TempDir> state_home;
  std::string outer_state_home;
  std::unique_ptr<MainWindow> main_window;
  std::vector<std::string> errors;
  TestServer& server = TestServer::Get();
};

}  // namespace tarvelin::testing
