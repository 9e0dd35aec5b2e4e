/*
 * Builds a non-modal file chooser for record files and hands what was chosen to a callback from
 * its response signal. Accept passes every selected file, while the custom button passes the
 * folder the chooser currently shows. Either way the dialog hides first, and the callback is
 * skipped when nothing was collected.
 */
#include "widgets/open_records_dialog.h"

#include <utility>

namespace tarvelin {
namespace {

// The folder shown is taken as a whole: the way to open the journals a
// box keeps in one folder without choosing each.
constexpr int kWholeFolder = 1;

}  // namespace

OpenRecordsDialog::OpenRecordsDialog(Gtk::Window& parent, Chosen on_chosen)
    : dialog_(parent, "Messwerte öffnen", Gtk::FILE_CHOOSER_ACTION_OPEN), on_chosen_(std::move(on_chosen)) {
  dialog_.set_modal(false);
  dialog_.set_select_multiple(true);
  dialog_.add_button("_Abbrechen", Gtk::RESPONSE_CANCEL);
  // GTK's predefined response ids are negative, so the positive kWholeFolder cannot be mistaken
  // for Cancel or Accept in OnResponse.
  dialog_.add_button("Ganzen _Ordner öffnen", kWholeFolder);
  dialog_.add_button("Ö_ffnen", Gtk::RESPONSE_ACCEPT);
  dialog_.set_default_response(Gtk::RESPONSE_ACCEPT);
  auto records = Gtk::FileFilter::create();
  records->set_name("Messwerte (*.jsonl)");
  records->add_pattern("*.jsonl");
  dialog_.add_filter(records);
  auto all = Gtk::FileFilter::create();
  all->set_name("Alle Dateien");
  all->add_pattern("*");
  dialog_.add_filter(all);
  dialog_.signal_response().connect(sigc::mem_fun(*this, &OpenRecordsDialog::OnResponse));
}

void OpenRecordsDialog::OnResponse(int response) {
  std::vector<std::string> paths;
  if (response == Gtk::RESPONSE_ACCEPT) {
    for (const std::string& file : dialog_.get_filenames()) paths.push_back(file);
  } else if (response == kWholeFolder) {
    // A chooser showing no folder yields no path, so the callback stays silent rather than
    // receiving an empty name.
    if (const std::string folder = dialog_.get_current_folder(); !folder.empty()) paths.push_back(folder);
  }
  // Hidden before the callback, so the dialog is gone however the callback ends, even if it
  // throws.
  dialog_.hide();
  if (!paths.empty()) on_chosen_(paths);
}

}  // namespace tarvelin
