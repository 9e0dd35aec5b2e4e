/*
 * A reusable picture window. The constructor lays out the caption above the image and makes
 * closing only hide the window. ShowPicture has three outcomes: it refuses the file, decodes and
 * scales it, or puts the read error in the caption; in every case it presents the window.
 * ShowPictureIn creates the window on the caller's pointer the first time and reuses it
 * afterwards.
 */
#include "widgets/picture_window.h"

#include <algorithm>

#include "common/picture_place.h"

namespace tarvelin {

PictureWindow::PictureWindow() {
  set_title("Bild des Fehlschlags");
  set_default_size(400, 300);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  caption_.set_line_wrap(true);
  caption_.set_selectable(true);
  caption_.set_xalign(0);
  box_.set_border_width(8);
  box_.pack_start(caption_, Gtk::PACK_SHRINK);
  box_.pack_start(picture_, Gtk::PACK_EXPAND_WIDGET);
  add(box_);
  box_.show_all();
  // Closing only hides it: the next click shows it again.
  signal_delete_event().connect([this](GdkEventAny*) {
    hide();
    return true;
  });
}

void PictureWindow::ShowPicture(const std::string& path, const std::string& caption) {
  // Recorded even when the picture is then refused or unreadable.
  shown_path_ = path;
  caption_.set_text(caption);
  // A file that is no picture of this program's is never decoded: a small
  // crafted PNG can inflate to gigabytes.
  if (const std::optional<std::string> refused = path.empty() ? std::optional<std::string>("kein Bildname")
                                                               : PictureRefusal(path)) {
    // An empty path is refused without asking PictureRefusal. Clearing the image keeps the
    // previous picture from standing under the new caption.
    picture_.clear();
    caption_.set_text(caption + "\n\nDas Bild " + PictureShownName(path) + " wird nicht gezeigt: " + *refused);
    present();
    return;
  }
  try {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create_from_file(path);
    // The smallest of 1 and both ratios keeps the aspect and never enlarges. For example, 1280x720
    // gives min(1, 0.5, 0.667) = 0.5 and is shown at 640x360.
    const double scale = std::min({1.0, static_cast<double>(kMaxWidth) / pixbuf->get_width(),
                                   static_cast<double>(kMaxHeight) / pixbuf->get_height()});
    // The max(1, …) keeps a very thin picture from rounding to zero width or height.
    if (scale < 1.0)
      pixbuf = pixbuf->scale_simple(std::max(1, static_cast<int>(pixbuf->get_width() * scale)),
                                    std::max(1, static_cast<int>(pixbuf->get_height() * scale)), Gdk::INTERP_BILINEAR);
    picture_.set(pixbuf);
  } catch (const Glib::Error& e) {
    // A decode failure leaves no image and appends the library's message to the caption.
    picture_.clear();
    caption_.set_text(caption + "\n\nDas Bild " + PictureShownName(path) + " kann nicht gelesen werden: " + e.what());
  }
  present();
}

void ShowPictureIn(std::unique_ptr<PictureWindow>& window, Gtk::Widget& owner, const std::string& path,
                   const std::string& caption) {
  // The transient parent is set only when the window is made. If owner is not yet inside a
  // Gtk::Window, the cast yields null and the window has no parent.
  if (!window) {
    window = std::make_unique<PictureWindow>();
    if (auto* toplevel = dynamic_cast<Gtk::Window*>(owner.get_toplevel())) window->set_transient_for(*toplevel);
  }
  window->ShowPicture(path, caption);
}

}  // namespace tarvelin
