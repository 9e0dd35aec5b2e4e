#include "about/about_dialog.h"

#include "common/copyright.h"
#include "common/program_identity.h"
#include "common/system_clock.h"
#include "gtk_support/program_resources.h"

namespace tarvelin {
namespace {

// The dialog is laid out in pixels for 96 dpi with an 11-pixel font; a
// pixel size keeps the texts inside their designed boxes whatever the
// desktop's font scale. The first families match the designed metrics
// where installed; DejaVu Sans is always there.
constexpr const char* kDialogCss =
    "* { font-family: \"Liberation Sans\", Arimo, \"Nimbus Sans\", sans-serif; font-size: 11px; }";
constexpr const char* kProductNameCss =
    "* { font-family: \"Arial Narrow\", \"Liberation Sans Narrow\", \"Nimbus Sans Narrow\", "
    "\"DejaVu Sans Condensed\", sans-serif; font-stretch: condensed; font-size: 24px; "
    "font-weight: bold; color: black; }";
constexpr const char* kBoldCss = "* { font-weight: bold; }";
// The panel keeps its light colour under any theme, so its texts must not
// take a dark theme's light text colour.
constexpr const char* kOnPanelCss = "* { color: black; }";
// The theme's padding would make the web button taller than its 25 pixels.
constexpr const char* kSmallButtonCss = "* { padding: 1px 4px; min-height: 0; }";

void AddCss(Gtk::Widget& widget, const char* css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Clock& MachineClock() {
  static SystemClock clock;
  return clock;
}

// The placement of a label on the panel and how it treats its text.
struct LabelLayout {
  Gtk::Label* label;
  int x, y, width, height;
  const char* text;
  bool wrap;
};

}  // namespace

void OpenInDefaultBrowser(Gtk::Window& owner, const std::string& uri) {
  GError* error = nullptr;
  gtk_show_uri_on_window(owner.gobj(), uri.c_str(), gtk_get_current_event_time(), &error);
  // Nothing is reported: without a browser for web addresses the click
  // simply has no effect, and the dialog stays open either way.
  g_clear_error(&error);
}

bool BevelPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  cr->set_source_rgb(240 / 255.0, 202 / 255.0, 166 / 255.0);
  cr->rectangle(0, 0, w, h);
  cr->fill();
  // One-pixel bevels: the outer one lowered (shadow top and left), the
  // inner one raised (light top and left).
  auto bevel = [&](double inset, double top_left, double bottom_right) {
    cr->set_source_rgb(top_left, top_left, top_left);
    cr->rectangle(inset, inset, w - 2 * inset, 1);
    cr->rectangle(inset, inset, 1, h - 2 * inset);
    cr->fill();
    cr->set_source_rgb(bottom_right, bottom_right, bottom_right);
    cr->rectangle(inset, h - inset - 1, w - 2 * inset, 1);
    cr->rectangle(w - inset - 1, inset, 1, h - 2 * inset);
    cr->fill();
  };
  constexpr double kShadow = 160 / 255.0;
  constexpr double kLight = 1.0;
  bevel(0, kShadow, kLight);
  bevel(1, kLight, kShadow);
  return Gtk::Fixed::on_draw(cr);
}

AboutDialog::AboutDialog() : AboutDialog(MachineClock()) {}

AboutDialog::AboutDialog(Clock& clock) {
  set_title("Info");
  set_icon_name(kApplicationId);
  set_resizable(false);
  set_modal(true);
  BuildLayout();

  web_button_.signal_clicked().connect(sigc::mem_fun(*this, &AboutDialog::OnWebButtonClicked));
  ok_button_.signal_clicked().connect([this] { response(Gtk::RESPONSE_OK); });
  // OK and the close box (which the dialog turns into a response) only
  // hide it; the next showing presents the same dialog.
  signal_response().connect([this](int) { hide(); });
  // Before the dialog's own key handling, which would close it on Esc.
  signal_key_press_event().connect(sigc::mem_fun(*this, &AboutDialog::OnKeyPress), false);
  // A fixed dialog frame: window managers that honour the hint offer
  // neither minimise nor maximise.
  signal_realize().connect([this] { get_window()->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE); });

  SetCopyrightYear(clock);
}

void AboutDialog::BuildLayout() {
  AddCss(*this, kDialogCss);
  Gtk::Box* content = get_content_area();
  content->set_border_width(0);
  content->set_spacing(0);
  set_border_width(0);
  client_area_.set_size_request(664, 453);
  content->pack_start(client_area_, Gtk::PACK_EXPAND_WIDGET);

  info_panel_.set_size_request(649, 385);
  client_area_.put(info_panel_, 8, 8);

  // The picture control takes the size of its picture; without one it keeps
  // the designed size and stays empty.
  if (auto logo = LoadPicture("logo.jpg")) {
    logo_.set(logo);
  } else {
    logo_.set_size_request(306, 322);
  }
  info_panel_.put(logo_, 16, 40);

  // Two paragraphs; the first ends with a blank and the web address.
  const std::string web_note_text =
      std::string("Weitere Werkzeuge und Hinweise rund um Ihre Internetverbindung finden Sie unter ") +
      kMakerWebAddress + "\nWir wünschen Ihnen stabile Verbindungen und aussagekräftige Messungen.";
  const LabelLayout labels[] = {
      {&product_name_, 8, 8, 406, 27, "Ein echtes Tarvelin-Programm", false},
      // Sizes itself to its text, which SetCopyrightYear changes.
      {&copyright_, 336, 40, -1, -1, "Copyright © XXXX Tarvelin Software", false},
      {&maker_note_, 336, 56, 257, 33, "Eine Produktion von Tarvelin Software (info@example.com)", true},
      {&slogan_, 336, 96, 283, 13, "Verbindungen messen statt raten.", false},
      {&second_slogan_, 336, 112, 238, 13, "Klare Protokolle für jede Leitung.", false},
      {&web_note_, 336, 128, 238, 121, web_note_text.c_str(), true},
  };
  for (const LabelLayout& l : labels) {
    l.label->set_text(l.text);
    l.label->set_xalign(0);
    l.label->set_yalign(0);
    l.label->set_size_request(l.width, l.height);
    if (l.wrap) {
      l.label->set_line_wrap(true);
      l.label->set_line_wrap_mode(Pango::WRAP_WORD);
      // A wrapping label would ask for the width of its whole text on one
      // line; one character keeps it at its designed width.
      l.label->set_max_width_chars(1);
    }
    AddCss(*l.label, kOnPanelCss);
    info_panel_.put(*l.label, l.x, l.y);
  }
  AddCss(product_name_, kProductNameCss);
  AddCss(slogan_, kBoldCss);

  web_button_.set_label(kMakerWebAddress);
  if (auto picture = LoadPicture("pictures/web16.png")) web_button_.set_image(*Gtk::make_managed<Gtk::Image>(picture));
  web_button_.set_always_show_image(true);
  web_button_.set_size_request(169, 25);
  AddCss(web_button_, kSmallButtonCss);
  info_panel_.put(web_button_, 336, 240);

  ok_button_.set_label("OK");
  if (auto picture = LoadPicture("pictures/ok16.png")) ok_button_.set_image(*Gtk::make_managed<Gtk::Image>(picture));
  ok_button_.set_always_show_image(true);
  ok_button_.set_size_request(181, 37);
  // Below the panel, centred in the dialog.
  client_area_.put(ok_button_, 241, 404);

  client_area_.show_all();
  ok_button_.set_can_default(true);
  ok_button_.grab_default();
  // First in the tab order; Tab leads on to OK.
  web_button_.grab_focus();
}

void AboutDialog::SetCopyrightYear(Clock& clock) {
  // Read once: a dialog still open after New Year shows the year of the start.
  copyright_.set_text(FillInCopyrightYear(copyright_.get_text().raw(), clock.Now().year));
}

void AboutDialog::ShowModal(Gtk::Window& parent) {
  set_transient_for(parent);
  CentreOnScreen(parent);
  run();
  hide();
}

void AboutDialog::CentreOnScreen(Gtk::Window& parent) {
  // The centre of the screen the main window is on, not of the main window,
  // and on every showing: GTK would keep the place of the last one.
  auto display = parent.get_display();
  auto monitor = parent.get_window() ? display->get_monitor_at_window(parent.get_window()) : display->get_primary_monitor();
  if (!monitor) monitor = display->get_monitor(0);
  if (!monitor) return;
  Gdk::Rectangle area;
  monitor->get_workarea(area);
  Gtk::Requisition minimum, natural;
  get_preferred_size(minimum, natural);
  const int x = area.get_x() + (area.get_width() - natural.width) / 2;
  const int y = area.get_y() + (area.get_height() - natural.height) / 2;
  move(x, y);
  // GTK sends a position to the window system only when it differs from its
  // own last request, which was this same centre: a dialog the user had
  // moved would open where he left it. Place the hidden window directly.
  if (get_realized()) get_window()->move(x, y);
}

void AboutDialog::OnWebButtonClicked() { open_uri_(*this, kMakerWebAddress); }

bool AboutDialog::OnKeyPress(GdkEventKey* event) {
  // No button of the dialog is a cancel button: Esc does nothing.
  return event->keyval == GDK_KEY_Escape;
}

Glib::RefPtr<Gdk::Pixbuf> AboutDialog::LoadPicture(const std::string& name) {
  try {
    GResource* pictures = ProgramResources();
    if (!pictures) return {};
    return Gdk::Pixbuf::create_from_stream(Glib::wrap(pictures, true)->open_stream(ProgramResourcePath(name)));
  } catch (const Glib::Error&) {
    return {};
  }
}

}  // namespace tarvelin
