#include "widgets/compact_style.h"

namespace tarvelin {
namespace {

constexpr const char* kCompactClass = "tarvelin-compact";

// For the whole screen once, at the priority of an application's own style:
// above the theme, below a person's own gtk.css.
void InstallCompactStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(
      ".tarvelin-compact button, button.tarvelin-compact { padding: 2px 7px; min-height: 20px; }"
      ".tarvelin-compact combobox button, combobox.tarvelin-compact button { padding: 1px 6px; }"
      ".tarvelin-compact flowboxchild { padding: 0; }");
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

}  // namespace

void MakeCompact(Gtk::Widget& widget) {
  InstallCompactStyle();
  widget.get_style_context()->add_class(kCompactClass);
}

}  // namespace tarvelin
