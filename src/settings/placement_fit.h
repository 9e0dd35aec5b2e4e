#pragma once

#include <vector>

#include "settings/window_placement.h"

namespace tarvelin {

// How much of a restored window must lie in one monitor's work area, in
// pixels across and down (or the whole window where it is smaller), for the
// user to see it and drag it back.
inline constexpr int kMinimumVisibleSide = 50;

// The rectangle a restored window takes, given the work areas of the
// monitors there are now. A placement saved on a larger screen or with a
// monitor since unplugged would put the window where nobody can reach it.
//
// A window that shows enough of itself on some monitor and is no larger
// than all the monitors together stays where it is: a window spanning two
// monitors or hanging over an edge is the user's choice. Any other window
// goes into the work area of the nearest monitor (the one it overlaps most,
// else the one closest to it), moved as little as it takes, keeping its
// size where it fits and shrunk to the work area where not. Work areas
// without size are ignored; with none left the window stays as it is.
WindowRect FitOnMonitors(const WindowRect& window, const std::vector<WindowRect>& work_areas);

}  // namespace tarvelin
