#include "widgets/save_dialog.h"

#include "common/error_text.h"
#include "log/log_file.h"

namespace tarvelin {

std::optional<SaveFileChoice> AskSaveFile(Gtk::Window* parent, const std::string& title,
                                          const std::vector<SaveFileType>& types,
                                          const std::string& suggested_name) {
  Gtk::FileChooserDialog dialog(title, Gtk::FILE_CHOOSER_ACTION_SAVE);
  if (parent) dialog.set_transient_for(*parent);
  dialog.add_button("_Abbrechen", Gtk::RESPONSE_CANCEL);
  dialog.add_button("_Speichern", Gtk::RESPONSE_ACCEPT)->grab_default();
  std::vector<Glib::RefPtr<Gtk::FileFilter>> filters;
  for (const SaveFileType& type : types) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(type.name);
    filter->add_pattern(type.pattern);
    dialog.add_filter(filter);
    filters.push_back(filter);
  }
  if (!filters.empty()) dialog.set_filter(filters.front());
  if (!suggested_name.empty()) dialog.set_current_name(suggested_name);
  // Replacing a file loses what it held: ask first.
  dialog.set_do_overwrite_confirmation(true);

  while (dialog.run() == Gtk::RESPONSE_ACCEPT) {
    std::size_t type = 0;
    for (std::size_t i = 0; i < filters.size(); ++i)
      if (dialog.get_filter() == filters[i]) type = i;
    const std::string chosen = dialog.get_filename();
    const std::string path = types.empty() ? chosen : WithDefaultExtension(chosen, types[type].extension);
    if (path != chosen && Glib::file_test(path, Glib::FILE_TEST_EXISTS)) {
      // The dialog asked about the name as typed, not about the one we write.
      Gtk::MessageDialog ask(dialog, "Die Datei \"" + Glib::path_get_basename(path) +
                                         "\" ist bereits vorhanden. M\xC3\xB6" "chten Sie sie ersetzen?",
                             false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO, true);
      ask.set_title(kApplicationTitle);
      if (ask.run() != Gtk::RESPONSE_YES) continue;
    }
    dialog.hide();
    return SaveFileChoice{path, type};
  }
  return std::nullopt;
}

}  // namespace tarvelin
