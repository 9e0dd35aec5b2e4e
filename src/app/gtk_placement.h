#pragma once

#include <gtkmm.h>

#include "gtk_support/gobject_ptr.h"
#include "settings/window_placement.h"

namespace tarvelin {

// A GTK 3 window's placement in the terms of the settings file.
//
// GTK reports no "restored" rectangle for a maximized window, so the last
// position and size seen while the window was in its normal state are kept.
// The position is applied on X11 only: Wayland lets no program place its
// windows, so there size and state are restored and the compositor places.
class GtkPlacement : public PlacementWindow {
 public:
  explicit GtkPlacement(Gtk::Window& window);

  WindowPlacement GetPlacement() override;
  void SetPlacement(const WindowPlacement& placement) override;
  bool IsVisible() override;
  bool IsApplicationMinimized() override;
  ScreenSize PrimaryScreenSize() override;
  int PixelsPerInch() override;
  WindowPoint FrameSize() override;
  void DisableCentering() override;
  void SetWindowState(WindowState state) override;
  void PostMinimize() override;

 private:
  bool OnConfigure(GdkEventConfigure* event);
  bool OnWindowState(GdkEventWindowState* event);
  bool InNormalState() const;
  void RememberNormalRect();
  bool CanPlace() const;

  Gtk::Window& window_;
  GdkWindowState state_ = GdkWindowState(0);
  WindowRect normal_rect_;
  bool placed_ = false;  // a placement was applied before the window was shown
  int flags_ = 0;
  WindowPoint min_position_;
  WindowPoint max_position_;
  int pixels_per_inch_;
  ScopedConnection configure_;
  ScopedConnection window_state_;
  ScopedConnection minimize_on_map_;
};

}  // namespace tarvelin
