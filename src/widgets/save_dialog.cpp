#include "widgets/save_dialog.h"

#include <list>
#include <memory>

#include "common/program_identity.h"
#include "log/log_file.h"

namespace tarvelin {
namespace {

// One open save dialog with its answer; it lives until the user has
// answered, then removes itself from the main loop.
class SaveQuestion {
 public:
  SaveQuestion(Gtk::Window* parent, const std::string& title, const std::vector<SaveFileType>& types,
               SaveFileChosen on_chosen, const std::string& suggested_name);
  Gtk::FileChooserDialog& Dialog() { return dialog_; }

 private:
  void OnResponse(int response);
  void OnReplaceAnswered(int response, const SaveFileChoice& choice);
  void Finish(const std::optional<SaveFileChoice>& choice);

  Gtk::FileChooserDialog dialog_;
  std::vector<SaveFileType> types_;
  std::vector<Glib::RefPtr<Gtk::FileFilter>> filters_;
  SaveFileChosen on_chosen_;
  std::unique_ptr<Gtk::MessageDialog> replace_question_;
  // The answer goes to the window that asked: when it goes, the question
  // goes unanswered with it.
  sigc::connection parent_hidden_;
  bool finished_ = false;
};

// The open questions. A question is removed from an idle callback, never
// from inside its own signal handler.
std::list<std::unique_ptr<SaveQuestion>>& OpenQuestions() {
  static std::list<std::unique_ptr<SaveQuestion>> open;
  return open;
}

void Forget(SaveQuestion* question) {
  Glib::signal_idle().connect_once([question] {
    OpenQuestions().remove_if([question](const auto& q) { return q.get() == question; });
  });
}

SaveQuestion::SaveQuestion(Gtk::Window* parent, const std::string& title, const std::vector<SaveFileType>& types,
                           SaveFileChosen on_chosen, const std::string& suggested_name)
    : dialog_(title, Gtk::FILE_CHOOSER_ACTION_SAVE), types_(types), on_chosen_(std::move(on_chosen)) {
  if (parent) {
    dialog_.set_transient_for(*parent);
    parent_hidden_ = parent->signal_hide().connect([this] { Finish(std::nullopt); });
  }
  dialog_.set_modal(true);
  dialog_.add_button("_Abbrechen", Gtk::RESPONSE_CANCEL);
  dialog_.add_button("_Speichern", Gtk::RESPONSE_ACCEPT)->grab_default();
  for (const SaveFileType& type : types_) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(type.name);
    filter->add_pattern(type.pattern);
    dialog_.add_filter(filter);
    filters_.push_back(filter);
  }
  if (!filters_.empty()) dialog_.set_filter(filters_.front());
  if (!suggested_name.empty()) dialog_.set_current_name(suggested_name);
  // Replacing a file loses what it held: ask first, with a question of our
  // own below. The chooser's own question would wait in a loop of its own.
  dialog_.set_do_overwrite_confirmation(false);
  dialog_.signal_response().connect(sigc::mem_fun(*this, &SaveQuestion::OnResponse));
}

void SaveQuestion::OnResponse(int response) {
  if (response != Gtk::RESPONSE_ACCEPT) return Finish(std::nullopt);
  std::size_t type = 0;
  for (std::size_t i = 0; i < filters_.size(); ++i)
    if (dialog_.get_filter() == filters_[i]) type = i;
  const std::string chosen = dialog_.get_filename();
  const std::string path = types_.empty() ? chosen : WithDefaultExtension(chosen, types_[type].extension);
  const SaveFileChoice choice{path, type};
  if (!Glib::file_test(path, Glib::FILE_TEST_EXISTS)) return Finish(choice);
  replace_question_ = std::make_unique<Gtk::MessageDialog>(
      dialog_, "Die Datei \"" + Glib::path_get_basename(path) + "\" ist bereits vorhanden. Möchten Sie sie ersetzen?",
      false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO, true);
  replace_question_->set_title(kApplicationTitle);
  replace_question_->signal_response().connect(
      [this, choice](int answer) { OnReplaceAnswered(answer, choice); });
  replace_question_->show();
}

void SaveQuestion::OnReplaceAnswered(int response, const SaveFileChoice& choice) {
  replace_question_->hide();
  // No: the chooser stays open for another name.
  if (response == Gtk::RESPONSE_YES) Finish(choice);
}

void SaveQuestion::Finish(const std::optional<SaveFileChoice>& choice) {
  if (finished_) return;
  finished_ = true;
  parent_hidden_.disconnect();
  if (replace_question_) replace_question_->hide();
  dialog_.hide();
  Forget(this);
  // A failing save throws to the program's one error handler.
  if (choice) on_chosen_(*choice);
}

}  // namespace

void AskSaveFile(Gtk::Window* parent, const std::string& title, const std::vector<SaveFileType>& types,
                 SaveFileChosen on_chosen, const std::string& suggested_name) {
  auto question = std::make_unique<SaveQuestion>(parent, title, types, std::move(on_chosen), suggested_name);
  question->Dialog().show();
  OpenQuestions().push_back(std::move(question));
}

void CloseOpenSaveQuestions() { OpenQuestions().clear(); }

}  // namespace tarvelin
