#include "app/main_window.h"

#include "widgets/compact_style.h"

// The window's controls, their sizes and margins, and the order the keyboard
// walks them in.

namespace tarvelin {
namespace {

void SetUpButton(Gtk::Button& button, const char* caption, const char* icon, int width) {
  button.set_label(caption);
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  button.set_always_show_image(true);
  button.set_size_request(width, 33);
  button.set_valign(Gtk::ALIGN_START);
}

void SetUpTextPane(Gtk::ScrolledWindow& scroll, Gtk::TextView& view) {
  view.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view.set_left_margin(2);
  scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_ALWAYS);
  scroll.set_shadow_type(Gtk::SHADOW_IN);
  scroll.add(view);
}

}  // namespace

void MainWindow::BuildLayout() {
  add(layout_);

  button_bar_.set_size_request(-1, 49);
  button_bar_.set_spacing(7);
  button_bar_.set_margin_start(16);
  button_bar_.set_margin_top(8);
  SetUpButton(start_button_, "Test starten...", "media-playback-start", 121);
  SetUpButton(cancel_button_, "Test abbrechen", "process-stop", 129);
  SetUpButton(save_button_, "Protokoll speichern...", "document-save", 161);
  SetUpButton(about_button_, "Über das Programm...", "help-about", 161);
  for (Gtk::Button* b : {&start_button_, &cancel_button_, &save_button_, &about_button_})
    button_bar_.pack_start(*b, Gtk::PACK_SHRINK);
  start_button_.set_can_default(true);
  layout_.pack_start(button_bar_, Gtk::PACK_SHRINK);

  address_caption_bar_.set_size_request(-1, 32);
  address_label_.set_margin_start(8);
  address_label_.set_margin_top(8);
  address_label_.set_valign(Gtk::ALIGN_START);
  address_label_.set_mnemonic_widget(address_list_);
  address_caption_bar_.pack_start(address_label_, Gtk::PACK_SHRINK);
  layout_.pack_start(address_caption_bar_, Gtk::PACK_SHRINK);

  SetUpTextPane(address_scroll_, address_list_);
  address_scroll_.set_size_request(-1, 128);
  layout_.pack_start(address_scroll_, Gtk::PACK_SHRINK);

  // Minimum widths reproduce the designed positions (fields at 128 and
  // 352); a wider desktop font pushes them right instead of overlapping.
  minutes_bar_.set_size_request(-1, 41);
  minutes_bar_.set_margin_top(8);
  interval_label_.set_size_request(120, -1);
  abort_label_.set_size_request(128, -1);
  for (Gtk::Label* l : {&interval_label_, &abort_label_}) {
    l->set_xalign(0);
    l->set_valign(Gtk::ALIGN_START);
    l->set_margin_top(2);
  }
  interval_label_.set_margin_start(8);
  abort_label_.set_margin_start(15);
  interval_label_.set_margin_end(6);
  abort_label_.set_margin_end(6);
  interval_label_.set_mnemonic_widget(interval_field_.Entry());
  abort_label_.set_mnemonic_widget(abort_field_.Entry());
  for (SpinEdit* e : {&interval_field_, &abort_field_}) {
    e->set_size_request(81, 21);
    e->set_valign(Gtk::ALIGN_START);
  }
  minutes_bar_.pack_start(interval_label_, Gtk::PACK_SHRINK);
  minutes_bar_.pack_start(interval_field_, Gtk::PACK_SHRINK);
  minutes_bar_.pack_start(abort_label_, Gtk::PACK_SHRINK);
  minutes_bar_.pack_start(abort_field_, Gtk::PACK_SHRINK);
  alert_switch_.set_margin_start(24);
  alert_switch_.set_valign(Gtk::ALIGN_START);
  alert_switch_.set_tooltip_text("Eine Meldung auf dem Bildschirm, wenn eine Adresse oder die ganze Verbindung "
                                 "ausfällt, und wenn sie wieder erreichbar ist");
  minutes_bar_.pack_start(alert_switch_, Gtk::PACK_SHRINK);
  layout_.pack_start(minutes_bar_, Gtk::PACK_SHRINK);

  // A text view takes no name from the label that points at it; screen
  // readers announce the fields by these names.
  address_list_.get_accessible()->set_name(address_label_.get_text());
  interval_field_.Entry().get_accessible()->set_name(interval_label_.get_text());
  abort_field_.Entry().get_accessible()->set_name(abort_label_.get_text());

  SetUpTextPane(log_scroll_, log_view_);
  log_view_.get_accessible()->set_name("Protokoll");
  browser_pane_.set_size_request(browser_width_, -1);
  browser_pane_.get_accessible()->set_name("Browser");
  // The log comes first and is shown at start: it is what a pass writes.
  views_.append_page(log_scroll_, "Protokoll");
  views_.append_page(statistics_view_, "Statistik");
  views_.append_page(chart_view_, "Verlauf");
  views_.get_accessible()->set_name("Ansichten");
  // Beside "Messwerte öffnen...", not among the tabs: a notebook's action
  // widget is no child of it for a screen reader, which would never find
  // the button there.
  report_button_.set_label("Bericht speichern...");
  report_button_.set_image_from_icon_name("x-office-document", Gtk::ICON_SIZE_BUTTON);
  report_button_.set_always_show_image(true);
  report_button_.set_tooltip_text("Ausfälle und Ladezeiten eines Zeitraums als PDF oder CSV");
  // What the Statistik and Verlauf pages show: the span and records opened
  // from elsewhere. A row of its own above the pages: beside their tabs or
  // in the button bar it would widen the window beyond its designed size.
  span_label_.set_mnemonic_widget(span_choice_);
  span_label_.set_margin_start(2);
  span_choice_.set_tooltip_text("Die Messwerte, die Statistik und Verlauf zeigen");
  span_choice_.get_accessible()->set_name("Zeitraum");
  open_button_.set_label("Messwerte öffnen...");
  open_button_.set_image_from_icon_name("document-open", Gtk::ICON_SIZE_BUTTON);
  open_button_.set_always_show_image(true);
  // One row at the designed size; where the person widens the browser
  // pane the buttons wrap below the span instead of being cut off.
  span_field_.pack_start(span_label_, Gtk::PACK_SHRINK);
  span_field_.pack_start(span_choice_, Gtk::PACK_SHRINK);
  span_bar_.set_selection_mode(Gtk::SELECTION_NONE);
  span_bar_.set_homogeneous(false);
  span_bar_.set_column_spacing(6);
  span_bar_.set_row_spacing(2);
  span_bar_.set_max_children_per_line(3);
  span_bar_.set_margin_bottom(2);
  MakeCompact(span_bar_);
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&span_field_, &open_button_, &report_button_}) {
    span_bar_.add(*part);
    part->get_parent()->set_halign(Gtk::ALIGN_START);
  }
  views_column_.pack_start(span_bar_, Gtk::PACK_SHRINK);
  views_column_.pack_start(views_, Gtk::PACK_EXPAND_WIDGET);
  // The pages take what the window gains; the browser pane keeps the width
  // the person gave it and may be pushed down to nothing, as it shows only
  // the page being loaded.
  panes_.pack1(views_column_, true, false);
  panes_.pack2(browser_pane_, false, true);
  panes_.set_wide_handle(true);
  layout_.pack_start(panes_, Gtk::PACK_EXPAND_WIDGET);

  status_bar_.set_size_request(-1, 19);
  // Its text is the notices' short form; the tooltip, which a screen reader
  // reads as the description, holds them in full.
  status_bar_.get_accessible()->set_name("Status");
  status_bar_.set_margin_top(0);
  status_bar_.set_margin_bottom(0);
  layout_.pack_start(status_bar_, Gtk::PACK_SHRINK);

  // Buttons, address list, settings, log pane, browser pane.
  layout_.set_focus_chain({&button_bar_, &address_scroll_, &minutes_bar_, &panes_});
}

}  // namespace tarvelin
