#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvelin {

// A kind of file a save dialog offers: "Textdateien (*.txt)", "*.txt", ".txt".
struct SaveFileType {
  const char* name;
  const char* pattern;
  const char* extension;
};

struct SaveFileChoice {
  std::string path;  // with the chosen type's extension when it had none
  std::size_t type;  // index into the types offered
};

// Asks where to save, offering types (the first chosen at the start). A
// name typed without an extension gets the chosen type's, and since the
// dialog asked about replacing the name as typed, replacing the name with
// the extension is asked about too. nullopt when the user cancels.
std::optional<SaveFileChoice> AskSaveFile(Gtk::Window* parent, const std::string& title,
                                          const std::vector<SaveFileType>& types,
                                          const std::string& suggested_name = "");

}  // namespace tarvelin
