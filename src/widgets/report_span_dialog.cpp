/*
 * A non-modal span dialog with a choice box and "von"/"bis" entries. Changing the choice fills the
 * entries from fields_of for the preset choices and enables them only for the last, custom choice.
 * Weiter hands the choice and both texts to accept_. An empty answer hides the dialog; any other
 * text is shown in the problem label and the dialog stays open. Present selects a choice, clears
 * an old problem and refreshes the fields before showing.
 */
#include "widgets/report_span_dialog.h"

#include <utility>

namespace tarvelin {

ReportSpanDialog::ReportSpanDialog(Gtk::Window& parent, const std::vector<std::string>& choices, Accept accept,
                                   FieldsOf fields_of)
    : dialog_("Bericht speichern", parent), accept_(std::move(accept)), fields_of_(std::move(fields_of)) {
  // Only the last entry of choices enables the text fields.
  if (!choices.empty()) custom_choice_ = choices.back();
  dialog_.set_modal(false);
  dialog_.set_resizable(false);
  dialog_.add_button("_Abbrechen", Gtk::RESPONSE_CANCEL);
  dialog_.add_button("_Weiter...", Gtk::RESPONSE_ACCEPT);
  dialog_.set_default_response(Gtk::RESPONSE_ACCEPT);

  for (const std::string& c : choices) choice_.append(c);
  // Lets the underlined letters in the labels move focus to the combo and the entries.
  choice_label_.set_mnemonic_widget(choice_);
  from_label_.set_mnemonic_widget(from_);
  to_label_.set_mnemonic_widget(to_);
  for (Gtk::Label* l : {&choice_label_, &from_label_, &to_label_}) l->set_xalign(0);
  for (Gtk::Entry* e : {&from_, &to_}) {
    e->set_width_chars(18);
    // Enter in a field triggers the default response, Weiter.
    e->set_activates_default(true);
  }
  hint_.set_line_wrap(true);
  hint_.set_max_width_chars(44);
  hint_.set_xalign(0);
  hint_.get_style_context()->add_class("dim-label");
  problem_.set_line_wrap(true);
  problem_.set_max_width_chars(44);
  problem_.set_xalign(0);

  grid_.set_row_spacing(6);
  grid_.set_column_spacing(8);
  grid_.set_border_width(10);
  grid_.attach(choice_label_, 0, 0);
  grid_.attach(choice_, 1, 0);
  grid_.attach(from_label_, 0, 1);
  grid_.attach(from_, 1, 1);
  grid_.attach(to_label_, 0, 2);
  grid_.attach(to_, 1, 2);
  grid_.attach(hint_, 0, 3, 2, 1);
  grid_.attach(problem_, 0, 4, 2, 1);
  dialog_.get_content_area()->pack_start(grid_, Gtk::PACK_EXPAND_WIDGET);
  grid_.show_all();
  // Shown by show_all with the rest, then hidden, so it appears only after a refused answer.
  problem_.hide();

  choice_.signal_changed().connect(sigc::mem_fun(*this, &ReportSpanDialog::OnChoiceChanged));
  dialog_.signal_response().connect(sigc::mem_fun(*this, &ReportSpanDialog::OnResponse));
}

void ReportSpanDialog::Present(const std::string& choice) {
  // A choice the same as before sends no change: the fields are set here
  // too, as the time has moved on since.
  choice_.set_active_text(choice);
  // A problem left from the last time the dialog was open would otherwise still show.
  problem_.hide();
  OnChoiceChanged();
  dialog_.present();
}

void ReportSpanDialog::OnChoiceChanged() {
  // The fields show the span each choice will be written for, and count
  // only for a span of one's own, which starts from the span shown last.
  const bool custom = choice_.get_active_text() == custom_choice_;
  // Without fields_of the entries keep whatever they held. The custom choice keeps the last
  // preset's span to edit from.
  if (!custom && fields_of_) {
    const auto [from, to] = fields_of_(choice_.get_active_text());
    from_.set_text(from);
    to_.set_text(to);
  }
  // Insensitive for presets, so only the custom choice's times are typed by hand.
  from_.set_sensitive(custom);
  to_.set_sensitive(custom);
}

void ReportSpanDialog::OnResponse(int response) {
  // Cancel and closing the window both land here and never call accept_.
  if (response != Gtk::RESPONSE_ACCEPT) {
    dialog_.hide();
    return;
  }
  // For presets the entries hold the span filled in from fields_of, so accept_ always gets both
  // texts.
  const std::string problem = accept_({choice_.get_active_text(), from_.get_text(), to_.get_text()});
  if (!problem.empty()) {
    problem_.set_text(problem);
    problem_.show();
    return;
  }
  dialog_.hide();
}

}  // namespace tarvelin
