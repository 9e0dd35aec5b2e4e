#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

namespace tarvelin {

// A small window showing the picture of a load that went wrong: what the
// page showed then, scaled down to fit, with the load's address and cause
// above it. One window serves every click; it stays until closed.
class PictureWindow : public Gtk::Window {
 public:
  PictureWindow();

  // Shows the PNG at path with caption above it; a picture that cannot be
  // read (moved, deleted) is said in its place.
  void ShowPicture(const std::string& path, const std::string& caption);
  const std::string& ShownPath() const { return shown_path_; }
  Gtk::Image& Picture() { return picture_; }
  Gtk::Label& Caption() { return caption_; }

 private:
  // The largest picture shown at its own size; a larger one is scaled down.
  static constexpr int kMaxWidth = 640;
  static constexpr int kMaxHeight = 480;

  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Label caption_;
  Gtk::Image picture_;
  std::string shown_path_;
};

// Shows the picture in window, made on first use, above owner's window.
void ShowPictureIn(std::unique_ptr<PictureWindow>& window, Gtk::Widget& owner, const std::string& path,
                   const std::string& caption);

}  // namespace tarvelin
