#pragma once

#include <gtkmm.h>

namespace tarvelin {

// The about dialog, created once and hidden; shown modally on request.
class TAboutBox : public Gtk::Dialog {
 public:
  TAboutBox();
  void ShowModal(Gtk::Window& parent);

 private:
  Gtk::Label ProductName;
};

}  // namespace tarvelin
