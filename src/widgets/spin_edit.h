#pragma once

#include <gtkmm.h>

#include "gtk_support/gobject_ptr.h"

namespace tarvelin {

// A numeric field of whole minutes with one spin button at its right edge.
// The button is split diagonally: its upper-left half steps up, its
// lower-right half steps down; holding it repeats the step.
class SpinEdit : public Gtk::Box {
 public:
  explicit SpinEdit(int initial_value);

  // The number the text spells, unclamped while the field has the focus,
  // or 1 when the text is no number.
  int Value() const;
  Gtk::Entry& Entry() { return entry_; }
  const Gtk::Entry& Entry() const { return entry_; }

  Gtk::DrawingArea& SpinButton() { return spin_; }

  void Step(int delta);

 private:
  bool OnKeyPress(GdkEventKey* event);
  bool OnFocusOut(GdkEventFocus* event);
  bool OnButtonPress(GdkEventButton* event);
  bool OnButtonRelease(GdkEventButton* event);
  bool OnDrawButton(const Cairo::RefPtr<Cairo::Context>& cr);
  bool OnRepeat();

  Gtk::Entry entry_;
  Gtk::DrawingArea spin_;
  // The half held down: +1 up, -1 down, 0 none. Steps while held and is
  // drawn pressed.
  int repeat_delta_ = 0;
  ScopedConnection repeat_;
};

}  // namespace tarvelin
