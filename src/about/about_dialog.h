#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "series/interfaces.h"

namespace tarvelin {

// The maker's web address: the caption of BitBtnXP1, the address it opens
// and the end of Label3's first paragraph.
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
// the same dialog. The controls are public so that tests drive the real one.
class TAboutBox : public Gtk::Dialog {
 public:
  // Reads the machine's clock for the copyright year.
  TAboutBox();
  // Reads clock once, while the dialog is created.
  explicit TAboutBox(Clock& clock);

  // Shows the dialog modally over parent and returns when it is closed.
  void ShowModal(Gtk::Window& parent);
  void BitBtnXP1Click();

  // Tests put a stand-in for the desktop's browser here.
  void SetUriOpener(UriOpener opener) { open_uri_ = std::move(opener); }

  // A picture compiled into the program, by its name in
  // resources/tarvelin.gresource.xml ("logo.jpg"); empty when it cannot be
  // read, so that the dialog opens without it.
  static Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& name);

  Gtk::Fixed ClientArea;
  BevelPanel Panel1;
  Gtk::Image ProgramIcon;
  Gtk::Label ProductName;
  Gtk::Label Copyright;
  Gtk::Label Comments;
  Gtk::Label Label1;
  Gtk::Label Label2;
  Gtk::Label Label3;
  Gtk::Button BitBtnXP1;
  Gtk::Button BitBtn1;

 private:
  void FormCreate(Clock& clock);
  void BuildLayout();
  void CentreOnScreen(Gtk::Window& parent);
  bool OnKeyPress(GdkEventKey* event);

  UriOpener open_uri_ = &OpenInDefaultBrowser;
};

}  // namespace tarvelin
