#include <gtkmm.h>

#include <cstdio>
#include <exception>

#include "about/about_box.h"
#include "app/error_message.h"
#include "app/main_form.h"
#include "common/error_text.h"

int main() {
  // The program reads no command line; GTK gets none either.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "%s: cannot open a display. Start it from a desktop session "
                 "(DISPLAY or WAYLAND_DISPLAY must be set), or under xvfb-run.\n",
                 tarvelin::kApplicationTitle);
    return 1;
  }
  try {
    auto app = Gtk::Application::create(tarvelin::kApplicationId, Gio::APPLICATION_NON_UNIQUE);
    Glib::set_application_name(tarvelin::kApplicationTitle);
    // Whatever leaves a handler is shown to the user; the program goes on.
    Glib::add_exception_handler(&tarvelin::ReportCurrentException);

    tarvelin::TMainForm MainForm;
    tarvelin::TAboutBox AboutBox;
    MainForm.SetAboutBox(AboutBox);
    return app->run(MainForm);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tarvelin::kApplicationTitle, e.what());
    return 1;
  }
}
