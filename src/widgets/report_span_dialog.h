#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelin {

// "Bericht speichern": which span the report covers, one of the choices
// offered (the last of them stands for a span of one's own, typed as "von"
// and "bis"). It answers from the main loop like the other dialogs, so a
// series goes on measuring while it stands.
class ReportSpanDialog {
 public:
  struct Answer {
    std::string choice;  // the text of the choice
    std::string from;    // as typed; only for the span of one's own
    std::string to;
  };
  // Returns "" when the answer will do (the dialog then closes), else what
  // is wrong with it, which the dialog shows and stays open.
  using Accept = std::function<std::string(const Answer& answer)>;
  // The "von" and "bis" texts of the span a choice (not the span of one's
  // own) will be written for, so that the fields show it.
  using FieldsOf = std::function<std::pair<std::string, std::string>(const std::string& choice)>;

  ReportSpanDialog(Gtk::Window& parent, const std::vector<std::string>& choices, Accept accept,
                   FieldsOf fields_of = {});

  Gtk::Dialog& Dialog() { return dialog_; }
  // Opens it again with this choice, its span in the fields.
  void Present(const std::string& choice);
  Gtk::ComboBoxText& Choice() { return choice_; }
  Gtk::Entry& From() { return from_; }
  Gtk::Entry& To() { return to_; }
  Gtk::Label& Problem() { return problem_; }

 private:
  void OnChoiceChanged();
  void OnResponse(int response);

  Gtk::Dialog dialog_;
  std::string custom_choice_;
  Accept accept_;
  FieldsOf fields_of_;
  Gtk::Grid grid_;
  Gtk::Label choice_label_{"_Zeitraum:", true};
  Gtk::ComboBoxText choice_;
  Gtk::Label from_label_{"_von:", true};
  Gtk::Entry from_;
  Gtk::Label to_label_{"_bis:", true};
  Gtk::Entry to_;
  Gtk::Label hint_{"Zeiten als 2026-12-13 14:05 oder als Datum 2026-12-13 (bis: einschließlich dieses Tages)"};
  Gtk::Label problem_;
};

}  // namespace tarvelin
