#include <gtkmm.h>

#include <gtest/gtest.h>

#include "app/error_message.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time) needs no display.
  if (!::testing::GTEST_FLAG(list_tests)) {
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "gui_tests: no display; run them through scripts/test\n");
      return 1;
    }
    // Sets up gtkmm's wrappers on the GTK just started; never run.
    static auto app = Gtk::Application::create("org.example.TarvelinProtokoll.Tests", Gio::APPLICATION_NON_UNIQUE);
    // As in the program: whatever leaves a handler becomes the error message.
    Glib::add_exception_handler(&tarvelin::ReportCurrentException);
  }
  return RUN_ALL_TESTS();
}
