// The standard error message as the user sees it.

#include "app/error_message.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

// Shows the same text twice, then answers OK on each visible message box. Exactly one box may have
// been visible, and ShownMessage must find none within 5 s, so the OK response closes the box. The
// shown text carries a final period that the caller did not pass.
TEST(StandardErrorMessageTest, BoxWithTitleIconTextAndOneOkButtonThatDoesNotWait) {
  ShowStandardErrorMessage("Verbindung verloren");
  // The same message again while its box stands adds no second box.
  ShowStandardErrorMessage("Verbindung verloren");

  int shown = 0;
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    auto* box = dynamic_cast<Gtk::MessageDialog*>(w);
    if (!box || !box->get_visible()) continue;
    ++shown;
    EXPECT_EQ(box->get_title(), "Tarvelin Protokoll");
    EXPECT_EQ(box->property_text().get_value(), "Verbindung verloren.");
    EXPECT_EQ(box->property_message_type().get_value(), Gtk::MESSAGE_ERROR);
    EXPECT_FALSE(box->get_modal()) << "the window stays usable: Cancel, say";
    box->response(Gtk::RESPONSE_OK);
  }
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(RunUntil([] { return ShownMessage("Verbindung verloren") == nullptr; }, 5));
}

// Twenty different texts leave exactly five visible boxes. Each is answered with response 0, and
// RunFor(50) lets the closes run before the next test starts.
TEST(StandardErrorMessageTest, ManyDifferentMessagesStandAsAFewBoxesOnly) {
  for (int i = 0; i < 20; ++i) ShowStandardErrorMessage("Fehler " + std::to_string(i));
  int shown = 0;
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* box = dynamic_cast<Gtk::MessageDialog*>(w); box && box->get_visible()) ++shown, box->response(0);
  EXPECT_EQ(shown, 5);
  RunFor(50);
}

// The check is scheduled 100 ms ahead and runs from the main loop while
// ShowStandardErrorMessageAndWait blocks. Its OK is what lets that call return, so seen is already
// true afterwards. ShownMessage matches "Einstellungen" by substring.
TEST(StandardErrorMessageTest, TheWaitingFormIsModalAndReturnsAfterOk) {
  bool seen = false;
  Soon([&] {
    Gtk::MessageDialog* box = ShownMessage("Einstellungen");
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_TRUE(box->get_modal());
    box->response(Gtk::RESPONSE_OK);
  }, 100);

  ShowStandardErrorMessageAndWait("Einstellungen nicht gespeichert");

  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tarvelin::testing
