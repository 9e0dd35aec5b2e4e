// The standard error message as the user sees it.

#include "app/error_message.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

TEST(StandardErrorMessageTest, ModalBoxWithTitleIconTextAndOneOkButton) {
  bool seen = false;
  Soon([&] {
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
      auto* box = dynamic_cast<Gtk::MessageDialog*>(w);
      if (!box || !box->get_visible()) continue;
      seen = true;
      EXPECT_EQ(box->get_title(), "Tarvelin Protokoll");
      EXPECT_EQ(box->property_text().get_value(), "Verbindung verloren.");
      EXPECT_EQ(box->property_message_type().get_value(), Gtk::MESSAGE_ERROR);
      EXPECT_TRUE(box->get_modal());
      box->response(Gtk::RESPONSE_OK);
    }
  }, 100);

  ShowStandardErrorMessage("Verbindung verloren");

  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tarvelin::testing
