#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvelin {

struct WindowPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

// Edges in pixels; right and bottom lie just outside the window, so
// width = right - left.
struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// Show states as the settings file stores them in "ShowCmd".
inline constexpr int kShowHidden = 0;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;

// Placement flags as stored in "Flags": the minimized position was set
// explicitly, and a minimized window goes back to maximized when restored.
inline constexpr int kPlacementSetMinPosition = 1;
inline constexpr int kPlacementRestoreToMaximized = 2;

// Everything the settings file keeps about where the main window is.
struct WindowPlacement {
  int flags = 0;
  int show_cmd = kShowHidden;
  WindowPoint min_position;
  WindowPoint max_position;
  // Where the window is and how big when neither minimized nor maximized;
  // while maximized, where it goes back to.
  WindowRect normal_rect;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The window a state applies to when it is shown. A minimized start is not
// a state here: it is PostMinimize after showing the window normally.
enum class WindowState { Normal, Maximized };

// The main window as the settings flow sees it. The GTK window implements
// it; tests use a fake that records what was applied.
class PlacementWindow {
 public:
  virtual ~PlacementWindow() = default;

  // The current placement. normal_rect is also what the window's current
  // left, top, width and height are taken from while it is not maximized.
  virtual WindowPlacement GetPlacement() = 0;
  // Applies a placement. show_cmd kShowHidden must leave a hidden window hidden;
  // a restore applies placements before the window is first shown. A
  // system that lets no program place its window ignores the position and
  // applies the size.
  virtual void SetPlacement(const WindowPlacement& placement) = 0;
  virtual bool IsVisible() = 0;
  // The program as a whole is minimized (not just hidden behind others).
  virtual bool IsApplicationMinimized() = 0;

  // The primary screen's size in pixels, now.
  virtual ScreenSize PrimaryScreenSize() = 0;
  // The screen's logical pixels per inch, as taken at program start.
  virtual int PixelsPerInch() = 0;
  // The width and height of a sizeable window's border.
  virtual WindowPoint FrameSize() = 0;

  // The window stays where the restored placement put it instead of being
  // centred on the screen when it is shown this time.
  virtual void DisableCentering() = 0;
  // The state the window is shown in.
  virtual void SetWindowState(WindowState state) = 0;
  // Minimizes the program once the window has been shown; must not act
  // before that.
  virtual void PostMinimize() = 0;
};

// The address list, by its lines as typed: a long address that the view
// wraps is one line.
class AddressLines {
 public:
  virtual ~AddressLines() = default;
  virtual std::vector<std::string> Lines() = 0;
  // Replaces the whole list. Lines() must give back exactly these lines,
  // an empty last one included (so each line is followed by a break).
  virtual void SetLines(const std::vector<std::string>& lines) = 0;
};

}  // namespace tarvelin
