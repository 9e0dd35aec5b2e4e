#include "about/about_box.h"

namespace tarvelin {

TAboutBox::TAboutBox() : ProductName("Tarvelin Protokoll 1.0") {
  set_title("Info");
  set_resizable(false);
  set_modal(true);
  get_content_area()->pack_start(ProductName, Gtk::PACK_EXPAND_WIDGET, 24);
  ProductName.show();
  add_button("OK", Gtk::RESPONSE_OK)->grab_default();
  // Closing only hides the dialog; the next showing presents it unchanged.
  signal_delete_event().connect([this](GdkEventAny*) {
    hide();
    return true;
  });
}

void TAboutBox::ShowModal(Gtk::Window& parent) {
  set_transient_for(parent);
  set_position(Gtk::WIN_POS_CENTER);
  run();
  hide();
}

}  // namespace tarvelin
