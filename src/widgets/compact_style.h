#pragma once

#include <gtkmm.h>

namespace tarvelin {

// Slimmer padding for the controls above a page's plot or table: at the
// window's designed size they fit on one row and leave the page to what
// it shows.
void MakeCompact(Gtk::Widget& widget);

}  // namespace tarvelin
