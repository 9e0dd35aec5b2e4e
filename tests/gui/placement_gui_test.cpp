// A window placement saved on a larger screen opens on this one.

#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

class OffScreenPlacementTest : public MainWindowTest {
 protected:
  // Saved on a screen larger than the tests' 1280x1024 display: the window
  // would lie wholly to the right of and below this screen.
  void PrepareSettings() override {
    Glib::file_set_contents(SettingsFileOfTests(),
                            "[TMainForm]\n"
                            "FormVersion=0\n"
                            "ShowCmd=1\n"
                            "NormPos=1800,900,2580,1480\n");
  }
};

TEST_F(OffScreenPlacementTest, WindowSavedOnALargerScreenOpensWithinTheWorkArea) {
  GdkDisplay* display = main_window->get_display()->gobj();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  ASSERT_NE(monitor, nullptr);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  ASSERT_LT(area.width, 1800) << "the test needs a screen smaller than the saved placement";

  int x = 0, y = 0, w = 0, h = 0;
  auto read = [&] {
    main_window->get_window()->get_origin(x, y);
    main_window->get_size(w, h);
  };
  const bool on_screen = RunUntil(
      [&] {
        read();
        return main_window->get_mapped() && x >= area.x && y >= area.y && x + w <= area.x + area.width &&
               y + h <= area.y + area.height;
      },
      10);
  EXPECT_TRUE(on_screen) << "window at " << x << "," << y << " size " << w << "x" << h << ", work area "
                         << area.x << "," << area.y << " size " << area.width << "x" << area.height;
  EXPECT_EQ(w, 780) << "the size fits and is kept";
  EXPECT_EQ(h, 580);
}

}  // namespace
}  // namespace tarvelin::testing
