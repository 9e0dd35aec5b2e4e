/*
 * Shows error and info messages in GTK message boxes, or passes the text to a test sink when one
 * is set. Boxes shown without waiting are owned by a static list: a text already open brings its
 * box forward instead, and at most kMostOpenMessages stand at once, the rest going to stderr. A
 * box's response hides it and removes it from the list on idle. The waiting variant first removes
 * any open box with the same text, then runs a modal box.
 */
#include "app/error_message.h"

#include <gtkmm.h>

#include <cstdio>
#include <exception>
#include <list>
#include <memory>
#include <utility>

#include "common/error_text.h"
#include "common/program_identity.h"

namespace tarvelin {
namespace {

// More boxes than this at once help nobody read them.
constexpr std::size_t kMostOpenMessages = 5;

// An empty function, as at start, means the dialogs are used.
ErrorMessageSink& Sink() {
  static ErrorMessageSink sink;
  return sink;
}

// The boxes shown without waiting that are still open.
std::list<std::unique_ptr<Gtk::MessageDialog>>& OpenMessages() {
  static std::list<std::unique_ptr<Gtk::MessageDialog>> open;
  return open;
}

// Made transient for the default application's active window when there is one, so the box stays
// above it.
std::unique_ptr<Gtk::MessageDialog> MakeMessageBox(const std::string& text, bool modal,
                                                   Gtk::MessageType type = Gtk::MESSAGE_ERROR) {
  auto box = std::make_unique<Gtk::MessageDialog>(text, false, type, Gtk::BUTTONS_OK, modal);
  box->set_title(kApplicationTitle);
  if (auto app = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default())) {
    if (Gtk::Window* parent = app->get_active_window()) box->set_transient_for(*parent);
  }
  return box;
}

// Rethrows the exception being handled to read its text, so it works only while a catch block is
// active.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const Glib::Error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannter Fehler";
  }
}

void ShowWithoutWaiting(const std::string& text, Gtk::MessageType type) {
  auto& open = OpenMessages();
  for (const auto& box : open) {
    if (box->property_text().get_value() == text) return box->present();
  }
  // With five boxes open, a sixth, different text is printed to stderr only.
  if (open.size() >= kMostOpenMessages) {
    std::fprintf(stderr, "%s: %s\n", kApplicationTitle, text.c_str());
    return;
  }
  // Not modal: Cancel must stay within reach while the box is open.
  Gtk::MessageDialog* box = open.emplace_back(MakeMessageBox(text, false, type)).get();
  // The raw pointer is enough because the list owns the box until the idle removal.
  box->signal_response().connect([box](int) {
    box->hide();
    // Not from inside the box's own handler.
    Glib::signal_idle().connect_once([box] {
      OpenMessages().remove_if([box](const auto& b) { return b.get() == box; });
    });
  });
  box->show();
}

}  // namespace

void ShowStandardErrorMessage(const std::string& message) {
  const std::string text = StandardErrorText(message);
  // With a sink set, no box appears; the sink receives the text after StandardErrorText, whereas
  // ShowInfoMessage passes its text unchanged.
  if (Sink()) return Sink()(text);
  ShowWithoutWaiting(text, Gtk::MESSAGE_ERROR);
}

void ShowInfoMessage(const std::string& message) {
  if (Sink()) return Sink()(message);
  ShowWithoutWaiting(message, Gtk::MESSAGE_INFO);
}

// Clearing destroys every open box; idle removals still queued then find nothing.
void CloseOpenMessages() { OpenMessages().clear(); }

ErrorMessageSink SetErrorMessageSinkForTesting(ErrorMessageSink sink) {
  return std::exchange(Sink(), std::move(sink));
}

void ShowStandardErrorMessageAndWait(const std::string& message) {
  const std::string text = StandardErrorText(message);
  if (Sink()) return Sink()(text);
  // The same message, shown earlier without waiting, gives way to this one.
  OpenMessages().remove_if([&text](const auto& b) { return b->property_text().get_value() == text; });
  // run() waits in its own loop until OK; the temporary box is destroyed at the end of this
  // statement.
  MakeMessageBox(text, true)->run();
}

void ReportCurrentException() { ShowStandardErrorMessage(CurrentExceptionText()); }
void ReportCurrentExceptionAndWait() { ShowStandardErrorMessageAndWait(CurrentExceptionText()); }

}  // namespace tarvelin
