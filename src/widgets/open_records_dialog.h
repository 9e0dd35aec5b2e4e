#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvelin {

// "Messwerte öffnen": asks for JSON Lines files of records (a journal, a
// headless box's --record file) or a whole folder of them. It answers from
// the main loop, so a series goes on measuring while it stands; on_chosen
// gets the files, or the one folder, and runs only when something was
// chosen.
class OpenRecordsDialog {
 public:
  using Chosen = std::function<void(const std::vector<std::string>& paths)>;

  OpenRecordsDialog(Gtk::Window& parent, Chosen on_chosen);

  Gtk::FileChooserDialog& Dialog() { return dialog_; }

 private:
  void OnResponse(int response);

  Gtk::FileChooserDialog dialog_;
  Chosen on_chosen_;
};

}  // namespace tarvelin
