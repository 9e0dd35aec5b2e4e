#include "app/gtk_placement.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "settings/placement_fit.h"

namespace tarvelin {
namespace {

// Smaller than this, a stored size is damage, not a choice.
constexpr int kMinimumSide = 100;

// A side of at least kMinimumSide. Edges from the settings file can be
// anywhere in the int range, so the difference is taken in 64 bits.
int Side(int low, int high) {
  return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{high} - low, kMinimumSide, INT_MAX));
}

WindowRect ToRect(const GdkRectangle& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// The work areas of all monitors, the primary one first, so it wins when
// two are equally near.
std::vector<WindowRect> MonitorWorkAreas(GdkDisplay* display) {
  std::vector<WindowRect> areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  GdkRectangle area{};
  if (primary) {
    gdk_monitor_get_workarea(primary, &area);
    areas.push_back(ToRect(area));
  }
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor || monitor == primary) continue;
    gdk_monitor_get_workarea(monitor, &area);
    areas.push_back(ToRect(area));
  }
  return areas;
}

}  // namespace

GtkPlacement::GtkPlacement(Gtk::Window& window) : window_(window) {
  // Taken once, so a saved value and the value it is compared with agree.
  const double dpi = window.get_screen()->get_resolution();
  pixels_per_inch_ = dpi > 0 ? static_cast<int>(std::lround(dpi)) : 96;

  configure_ = window_.signal_configure_event().connect(sigc::mem_fun(*this, &GtkPlacement::OnConfigure), false);
  window_state_ = window_.signal_window_state_event().connect(sigc::mem_fun(*this, &GtkPlacement::OnWindowState), false);
}

bool GtkPlacement::InNormalState() const {
  constexpr auto not_normal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                              GDK_WINDOW_STATE_TILED;
  return (state_ & not_normal) == 0;
}

void GtkPlacement::RememberNormalRect() {
  if (!window_.get_realized()) {
    // Not shown yet: the designed size, centred on the primary screen,
    // which is where the window would appear.
    int w = 0, h = 0;
    window_.get_size(w, h);
    const ScreenSize screen = PrimaryScreenSize();
    const int x = std::max(0, (screen.width - w) / 2);
    const int y = std::max(0, (screen.height - h) / 2);
    if (!placed_) normal_rect_ = {x, y, x + w, y + h};
    return;
  }
  if (!InNormalState()) return;
  int x = 0, y = 0, w = 0, h = 0;
  window_.get_position(x, y);
  window_.get_size(w, h);
  // On Wayland the position reads as 0,0; keep the last one we know.
  if (!CanPlace()) {
    x = normal_rect_.left;
    y = normal_rect_.top;
  }
  normal_rect_ = {x, y, x + w, y + h};
}

bool GtkPlacement::OnConfigure(GdkEventConfigure*) {
  RememberNormalRect();
  return false;
}

bool GtkPlacement::OnWindowState(GdkEventWindowState* event) {
  state_ = event->new_window_state;
  return false;
}

bool GtkPlacement::CanPlace() const {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(window_.get_display()->gobj());
#else
  return false;
#endif
}

WindowPlacement GtkPlacement::GetPlacement() {
  RememberNormalRect();
  WindowPlacement p;
  p.flags = flags_;
  if (state_ & GDK_WINDOW_STATE_ICONIFIED) p.show_cmd = kShowMinimized;
  else if (state_ & GDK_WINDOW_STATE_MAXIMIZED) p.show_cmd = kShowMaximized;
  else p.show_cmd = kShowNormal;
  p.min_position = min_position_;
  p.max_position = max_position_;
  p.normal_rect = normal_rect_;
  return p;
}

void GtkPlacement::SetPlacement(const WindowPlacement& placement) {
  flags_ = placement.flags;
  min_position_ = placement.min_position;
  max_position_ = placement.max_position;
  const WindowRect& r = placement.normal_rect;
  const int w = Side(r.left, r.right);
  const int h = Side(r.top, r.bottom);
  const int left = std::min(r.left, INT_MAX - w);
  const int top = std::min(r.top, INT_MAX - h);
  // A placement saved on a larger screen, or with a monitor since
  // unplugged, would open the window where the user cannot reach it.
  const WindowRect fitted =
      FitOnMonitors({left, top, left + w, top + h}, MonitorWorkAreas(window_.get_display()->gobj()));
  window_.resize(fitted.right - fitted.left, fitted.bottom - fitted.top);
  if (CanPlace()) window_.move(fitted.left, fitted.top);
  normal_rect_ = fitted;
  placed_ = true;
}

bool GtkPlacement::IsVisible() { return window_.get_visible(); }

bool GtkPlacement::IsApplicationMinimized() { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

ScreenSize GtkPlacement::PrimaryScreenSize() {
  auto display = window_.get_display();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display->gobj());
  if (!monitor) monitor = gdk_display_get_monitor(display->gobj(), 0);
  if (!monitor) return {};
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  return {geometry.width, geometry.height};
}

int GtkPlacement::PixelsPerInch() { return pixels_per_inch_; }

// GTK places and sizes the window without its frame.
WindowPoint GtkPlacement::FrameSize() { return {0, 0}; }

void GtkPlacement::DisableCentering() { window_.set_position(Gtk::WIN_POS_NONE); }

void GtkPlacement::SetWindowState(WindowState state) {
  if (state == WindowState::Maximized) window_.maximize();
  else window_.unmaximize();
}

void GtkPlacement::PostMinimize() {
  minimize_on_map_ = window_.signal_map_event().connect(
      [this](GdkEventAny*) {
        minimize_on_map_.disconnect();
        window_.iconify();
        return false;
      },
      true);
}

}  // namespace tarvelin
