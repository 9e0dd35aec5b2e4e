#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <functional>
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
// name typed without an extension gets the chosen type's; replacing an
// existing file is asked about first. on_chosen runs once the user has
// chosen; nothing runs when they cancel.
//
// Returns at once: the dialog answers from the main loop. A dialog that
// waited in a loop of its own would hold up a running pass (its deadline
// and its events) for as long as it stays open.
using SaveFileChosen = std::function<void(const SaveFileChoice& choice)>;
void AskSaveFile(Gtk::Window* parent, const std::string& title, const std::vector<SaveFileType>& types,
                 SaveFileChosen on_chosen, const std::string& suggested_name = "");

// Takes down the dialogs still open, while the toolkit and their parent
// window are still there; a static list cleared after main returns would
// do it too late.
void CloseOpenSaveQuestions();

}  // namespace tarvelin
