#include "app/error_message.h"

#include <gtkmm.h>

#include <exception>
#include <utility>

#include "common/error_text.h"

namespace tarvelin {
namespace {

ErrorMessageSink& Sink() {
  static ErrorMessageSink sink;
  return sink;
}

}  // namespace

ErrorMessageSink SetErrorMessageSinkForTesting(ErrorMessageSink sink) {
  return std::exchange(Sink(), std::move(sink));
}

void ShowStandardErrorMessage(const std::string& message) {
  if (Sink()) return Sink()(StandardErrorText(message));
  Gtk::MessageDialog dialog(StandardErrorText(message), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
  dialog.set_title(kApplicationTitle);
  if (auto app = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default())) {
    if (Gtk::Window* parent = app->get_active_window()) dialog.set_transient_for(*parent);
  }
  dialog.run();
}

void ReportCurrentException() {
  std::string message;
  try {
    throw;
  } catch (const Glib::Error& e) {
    message = e.what();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unbekannter Fehler";
  }
  ShowStandardErrorMessage(message);
}

}  // namespace tarvelin
