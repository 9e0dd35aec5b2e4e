#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "common/clock.h"

namespace tarvelin {

// The maker's web address: the caption of the web button, the address it
// opens and the end of the web note's first paragraph.
inline constexpr const char* kMakerWebAddress = "http://www.example.com";

// Hands a web address to the desktop's default browser. owner is the window
// that owns whatever the desktop shows for the request.
using UriOpener = std::function<void(Gtk::Window& owner, const std::string& uri)>;
// The desktop's way: gtk_show_uri_on_window. A failure is not reported.
void OpenInDefaultBrowser(Gtk::Window& owner, const std::string& uri);

// A panel with the classic frame: a lowered outer and a raised inner bevel,
// and its own background colour. Children sit at fixed positions measured
// from the panel's outer corner, bevels included.
class BevelPanel : public Gtk::Fixed {
 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

// The about dialog: the maker's logo, product line, copyright line with the
// year of the program's start, note, slogans, a button that opens the
// maker's web site and OK. Created once and hidden; every showing presents
// the same dialog. The controls are reachable so that tests drive the real one.
class AboutDialog : public Gtk::Dialog {
 public:
  // Reads the machine's clock for the copyright year.
  AboutDialog();
  // Reads clock once, while the dialog is created.
  explicit AboutDialog(Clock& clock);

  // Shows the dialog modally over parent and returns when it is closed.
  void ShowModal(Gtk::Window& parent);
  void OnWebButtonClicked();

  // Tests put a stand-in for the desktop's browser here.
  void SetUriOpener(UriOpener opener) { open_uri_ = std::move(opener); }

  // A picture compiled into the program, by its name in
  // resources/tarvelin.gresource.xml ("logo.jpg"); empty when it cannot be
  // read, so that the dialog opens without it.
  static Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& name);

  Gtk::Fixed& ClientArea() { return client_area_; }
  BevelPanel& InfoPanel() { return info_panel_; }
  Gtk::Image& Logo() { return logo_; }
  Gtk::Label& ProductName() { return product_name_; }
  Gtk::Label& Copyright() { return copyright_; }
  Gtk::Label& MakerNote() { return maker_note_; }
  Gtk::Label& Slogan() { return slogan_; }
  Gtk::Label& SecondSlogan() { return second_slogan_; }
  // The paragraphs that point to the maker's web site.
  Gtk::Label& WebNote() { return web_note_; }
  // Opens the maker's web site.
  Gtk::Button& WebButton() { return web_button_; }
  Gtk::Button& OkButton() { return ok_button_; }

 private:
  void SetCopyrightYear(Clock& clock);
  void BuildLayout();
  void CentreOnScreen(Gtk::Window& parent);
  bool OnKeyPress(GdkEventKey* event);

  Gtk::Fixed client_area_;
  BevelPanel info_panel_;
  Gtk::Image logo_;
  Gtk::Label product_name_;
  Gtk::Label copyright_;
  Gtk::Label maker_note_;
  Gtk::Label slogan_;
  Gtk::Label second_slogan_;
  Gtk::Label web_note_;
  Gtk::Button web_button_;
  Gtk::Button ok_button_;
  UriOpener open_uri_ = &OpenInDefaultBrowser;
};

}  // namespace tarvelin
