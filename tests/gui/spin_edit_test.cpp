// The numeric field as the user types, steps and leaves it.

#include "widgets/spin_edit.h"

#include <gtest/gtest.h>

#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

class SpinEditTest : public ::testing::Test {
 protected:
  // Mouse places its clicks as fractions of the spin area's allocated size, so setup waits until
  // that area has a real width.
  void SetUp() override {
    window.add(box);
    box.pack_start(field, Gtk::PACK_SHRINK);
    box.pack_start(other, Gtk::PACK_SHRINK);
    window.show_all();
    ActivateWindow(window);
    RunUntil([&] { return field.SpinButton().get_allocated_width() > 1; });
  }

  void Key(guint keyval) {
    // Taking the focus selects the whole text; take it only once.
    if (!field.Entry().is_focus()) field.Entry().grab_focus();
    // Sends the key to the window, which passes it to the focused entry.
    SendKey(window, keyval);
  }

  void Mouse(GdkEventType type, double fx, double fy) {
    Gtk::DrawingArea& spin = field.SpinButton();
    GdkEvent* event = gdk_event_new(type);
    // The window gets an extra reference because gdk_event_free drops the one the event holds.
    event->button.window = GDK_WINDOW(g_object_ref(spin.get_window()->gobj()));
    event->button.button = 1;
    event->button.send_event = TRUE;
    event->button.x = fx * spin.get_allocated_width();
    event->button.y = fy * spin.get_allocated_height();
    // The event is given the default seat's pointer as its device.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(spin.gobj()), event);
    gdk_event_free(event);
  }

  std::string Text() { return field.Entry().get_text(); }

  Gtk::Window window;
  Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL};
  // The field starts at 5.
  SpinEdit field{5};
  Gtk::Entry other;
};

TEST_F(SpinEditTest, UpAndDownKeysStepWithinTheLimits) {
  Key(GDK_KEY_Up);
  EXPECT_EQ(Text(), "6");
  Key(GDK_KEY_Down);
  Key(GDK_KEY_Down);
  EXPECT_EQ(Text(), "4");
  // 100000 is the upper limit, and Up leaves it there.
  field.Entry().set_text("100000");
  Key(GDK_KEY_Up);
  EXPECT_EQ(Text(), "100000");
}

TEST_F(SpinEditTest, TypingRefusesAnythingButDigitsAndSigns) {
  field.Entry().grab_focus();
  field.Entry().set_text("");
  // Only the digits and the minus are kept: 1, 2 and - give "12-".
  for (guint key : {GDK_KEY_1, GDK_KEY_a, GDK_KEY_period, GDK_KEY_2, GDK_KEY_space, GDK_KEY_minus}) Key(key);
  EXPECT_EQ(Text(), "12-");
}

TEST_F(SpinEditTest, LeavingTheFieldHoldsNumbersWithinTheLimits) {
  struct Row {
    const char* typed;
    const char* after;
  };
  // 200000 is clamped to 100000 and 0 is raised to 1, while an empty text and "2.9" are left as
  // typed.
  for (const Row& row : {Row{"200000", "100000"}, Row{"0", "1"}, Row{"", ""}, Row{"2.9", "2.9"}}) {
    field.Entry().grab_focus();
    field.Entry().set_text(row.typed);
    other.grab_focus();
    RunFor(10);
    EXPECT_EQ(Text(), row.after) << row.typed;
  }
  field.Entry().set_text("");
  EXPECT_EQ(field.Value(), 1) << "an empty field reads as 1";
}

TEST_F(SpinEditTest, AnyNumberBeyondTheMaximumIsCorrectedToItOnLeaving) {
  // These include 2147483648, one past the int maximum, and 99999999999; both must clamp to 100000
  // and not wrap around.
  for (const std::string typed : {"99999999999", "2147483648", "2147483647", "100001"}) {
    field.Entry().grab_focus();
    field.Entry().set_text("");
    // The digit keyvals are consecutive, so GDK_KEY_0 plus the digit gives the key for that digit.
    for (char digit : typed) Key(GDK_KEY_0 + static_cast<guint>(digit - '0'));
    ASSERT_EQ(Text(), typed);
    other.grab_focus();
    RunFor(10);
    EXPECT_EQ(Text(), "100000") << typed;
    EXPECT_EQ(field.Value(), 100000) << typed << ": the value is what the field shows";
  }
}

TEST_F(SpinEditTest, TheSpinButtonIsSplitDiagonallyAndRepeatsWhileHeld) {
  // Points below the anti-diagonal step up, points above it step down: 0.2 + 0.2 = 0.4 is below 1,
  // while 0.8 + 0.8 and 0.95 + 0.2 = 1.15 are above.
  Mouse(GDK_BUTTON_PRESS, 0.2, 0.2);  // upper-left half
  Mouse(GDK_BUTTON_RELEASE, 0.2, 0.2);
  EXPECT_EQ(Text(), "6");
  Mouse(GDK_BUTTON_PRESS, 0.8, 0.8);  // lower-right half
  Mouse(GDK_BUTTON_RELEASE, 0.8, 0.8);
  EXPECT_EQ(Text(), "5");
  Mouse(GDK_BUTTON_PRESS, 0.95, 0.2);  // near the top, but right of the diagonal
  Mouse(GDK_BUTTON_RELEASE, 0.95, 0.2);
  EXPECT_EQ(Text(), "4");

  Mouse(GDK_BUTTON_PRESS, 0.1, 0.1);
  // Going from 4 to at least 8 takes four steps while the button is held.
  EXPECT_TRUE(RunUntil([&] { return field.Value() >= 8; }, 10)) << "holding repeats the step";
  Mouse(GDK_BUTTON_RELEASE, 0.1, 0.1);
  const int held = field.Value();
  RunFor(300);
  EXPECT_EQ(field.Value(), held) << "releasing stops it";
  other.grab_focus();
  // Focus is moved away first, so the press must bring it back to the field.
  Mouse(GDK_BUTTON_PRESS, 0.1, 0.1);
  Mouse(GDK_BUTTON_RELEASE, 0.1, 0.1);
  EXPECT_TRUE(field.Entry().has_focus()) << "the button brings the focus to the field";
  int start = 0, end = 0;
  EXPECT_TRUE(field.Entry().get_selection_bounds(start, end));
  EXPECT_EQ(end - start, static_cast<int>(Text().size())) << "with the whole text selected";
}

}  // namespace
}  // namespace tarvelin::testing
