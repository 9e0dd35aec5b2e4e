#include <gtkmm.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "about/about_dialog.h"
#include "app/error_message.h"
#include "app/main_window.h"
#include "common/error_text.h"

namespace {

constexpr const char* kAllowRoot = "--allow-root";

// The browser parses and runs scripts of arbitrary web pages; as root a
// flaw in the engine would own the whole machine.
bool RefuseRoot(bool allow_root) {
  if (::geteuid() != 0 || allow_root) return false;
  std::fprintf(stderr,
               "%s: refusing to run as root: it loads and runs web pages, which must not happen with root "
               "rights. Start it as your own user (scripts/run does so when started through sudo), or give "
               "%s if you really mean it (test machines).\n",
               tarvelin::kApplicationTitle, kAllowRoot);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The only option is the explicit consent to run as root; GTK gets no
  // command line.
  bool allow_root = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kAllowRoot) == 0) {
      allow_root = true;
    } else {
      std::fprintf(stderr, "%s: unknown option \"%s\" (the only option is %s)\n", tarvelin::kApplicationTitle,
                   argv[i], kAllowRoot);
      return 2;
    }
  }
  if (RefuseRoot(allow_root)) return 1;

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

    tarvelin::MainWindow main_window;
    tarvelin::AboutDialog about_dialog;
    main_window.SetAboutDialog(about_dialog);
    return app->run(main_window);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tarvelin::kApplicationTitle, e.what());
    return 1;
  }
}
