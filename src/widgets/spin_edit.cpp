/*
 * A number entry with a narrow, drawn spin strip split along its diagonal: the upper-left half
 * steps up and the lower-right half steps down. Keys, clicks and the repeat timer all go through
 * Step, which rewrites the text with StepMinuteFieldText. Value reads the number back with
 * MinuteFieldValue, and focus-out replaces the text with CorrectMinuteFieldText's result. Holding
 * the strip steps once, then repeats after 400 ms every 100 ms until release. repeat_delta_ holds
 * the direction, and while it is nonzero the strip shades the pressed half.
 */
#include "widgets/spin_edit.h"

#include <string>

#include "common/minute_field.h"

namespace tarvelin {
namespace {

// The delay before a held press starts repeating, then the interval between repeats, both in
// milliseconds.
constexpr unsigned kFirstRepeatMs = 400;
constexpr unsigned kRepeatMs = 100;
// The strip's width in pixels; its height follows the row.
constexpr int kSpinWidth = 17;

}  // namespace

SpinEdit::SpinEdit(int initial_value) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  entry_.set_text(std::to_string(initial_value));
  entry_.set_alignment(Gtk::ALIGN_END);
  entry_.set_width_chars(6);
  // The false argument runs these handlers before the entry's own. This lets a refused key be
  // consumed before it is inserted.
  entry_.signal_key_press_event().connect(sigc::mem_fun(*this, &SpinEdit::OnKeyPress), false);
  entry_.signal_focus_out_event().connect(sigc::mem_fun(*this, &SpinEdit::OnFocusOut), false);
  pack_start(entry_, Gtk::PACK_EXPAND_WIDGET);

  spin_.set_size_request(kSpinWidth, -1);
  spin_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  spin_.signal_button_press_event().connect(sigc::mem_fun(*this, &SpinEdit::OnButtonPress));
  spin_.signal_button_release_event().connect(sigc::mem_fun(*this, &SpinEdit::OnButtonRelease));
  spin_.signal_draw().connect(sigc::mem_fun(*this, &SpinEdit::OnDrawButton));
  // Pointer-only, like any spin arrow: the keyboard has Up and Down.
  spin_.set_can_focus(false);
  pack_start(spin_, Gtk::PACK_SHRINK);
}

int SpinEdit::Value() const { return MinuteFieldValue(entry_.get_text().raw()); }

void SpinEdit::Step(int delta) {
  entry_.set_text(StepMinuteFieldText(entry_.get_text().raw(), delta));
}

// Consuming Up and Down keeps them from moving focus out of the entry.
bool SpinEdit::OnKeyPress(GdkEventKey* event) {
  if (event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_KP_Up) {
    Step(+1);
    return true;
  }
  if (event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_KP_Down) {
    Step(-1);
    return true;
  }
  // Shortcuts (Ctrl+V pastes unfiltered) and keys that are no characters
  // pass; a character other than a digit or sign is refused with a beep.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
  const gunichar c = gdk_keyval_to_unicode(event->keyval);
  // gdk_keyval_to_unicode gives 0 for keys with no character, such as Tab, Home or F-keys, so they
  // reach the entry's own handling.
  if (c == 0 || IsMinuteFieldInputChar(c)) return false;
  // Returning true after the bell keeps the character out of the text.
  entry_.error_bell();
  return true;
}

bool SpinEdit::OnFocusOut(GdkEventFocus*) {
  const std::string text = entry_.get_text();
  const std::string corrected = CorrectMinuteFieldText(text);
  // The text is rewritten only when the correction differs, so an already valid entry keeps its
  // cursor. Returning false lets the entry finish its own focus-out.
  if (corrected != text) entry_.set_text(corrected);
  return false;
}

bool SpinEdit::OnButtonPress(GdkEventButton* event) {
  // Other buttons and the extra double- or triple-click events are swallowed without stepping.
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return true;
  const double w = spin_.get_allocated_width();
  const double h = spin_.get_allocated_height();
  // The diagonal runs from the lower-left to the upper-right corner.
  repeat_delta_ = event->x / w + event->y / h < 1.0 ? +1 : -1;
  // Entering the field by its button selects the whole text.
  if (!entry_.has_focus()) entry_.grab_focus();
  Step(repeat_delta_);
  entry_.select_region(0, -1);
  // This first timer fires once after 400 ms. It replaces repeat_ with a 100 ms repeating timer,
  // steps at once, and returns false to end itself. A release therefore disconnects whichever
  // timer repeat_ then holds.
  repeat_ = Glib::signal_timeout().connect(
      [this] {
        repeat_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &SpinEdit::OnRepeat), kRepeatMs);
        OnRepeat();
        return false;
      },
      kFirstRepeatMs);
  // Redrawn so the pressed half shows shaded.
  spin_.queue_draw();
  return true;
}

bool SpinEdit::OnRepeat() {
  Step(repeat_delta_);
  entry_.select_region(0, -1);
  // Returning true keeps the 100 ms timer running until the release disconnects it.
  return true;
}

bool SpinEdit::OnButtonRelease(GdkEventButton*) {
  repeat_.disconnect();
  // A zero direction ends the shading on the next draw.
  repeat_delta_ = 0;
  spin_.queue_draw();
  return true;
}

bool SpinEdit::OnDrawButton(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = spin_.get_allocated_width();
  const double h = spin_.get_allocated_height();
  auto style = spin_.get_style_context();
  style->render_background(cr, 0, 0, w, h);
  style->render_frame(cr, 0, 0, w, h);

  const Gdk::RGBA fg = style->get_color(style->get_state());
  // Shade the pressed half so the user sees which way it steps.
  if (repeat_delta_ != 0) {
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.15);
    // The up half is the triangle (0,0)-(w,0)-(0,h) and the down half is (w,0)-(w,h)-(0,h); they
    // meet on the same diagonal the press test uses.
    if (repeat_delta_ > 0) {
      cr->move_to(0, 0);
      cr->line_to(w, 0);
      cr->line_to(0, h);
    } else {
      cr->move_to(w, 0);
      cr->line_to(w, h);
      cr->line_to(0, h);
    }
    cr->close_path();
    cr->fill();
  }
  // The dividing line is drawn at half the theme colour's opacity.
  cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.5);
  cr->set_line_width(1);
  cr->move_to(0, h);
  cr->line_to(w, 0);
  cr->stroke();

  cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), fg.get_alpha());
  // An arrow is 6 px wide and 3 px tall: with dir +1 the base lies below the centre and the tip
  // points up, and with dir -1 it points down.
  auto arrow = [&](double cx, double cy, double dir) {
    cr->move_to(cx - 3, cy + 1.5 * dir);
    cr->line_to(cx + 3, cy + 1.5 * dir);
    cr->line_to(cx, cy - 1.5 * dir);
    cr->close_path();
    cr->fill();
  };
  // The centres (0.32, 0.30) and (0.68, 0.70) sum to 0.62 and 1.38, so each arrow lies inside the
  // half it steps.
  arrow(w * 0.32, h * 0.30, +1);
  arrow(w * 0.68, h * 0.70, -1);
  return true;
}

}  // namespace tarvelin
