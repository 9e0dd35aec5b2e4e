/*
 * Checks FitOnMonitors against a table of stored window rectangles and monitor work areas, each
 * row naming its case and the rectangle that must be used. A window stays where it was while
 * enough of it shows on some work area; otherwise it keeps its size and is moved to the nearest
 * edge of the closest area, shrunk only when larger than that area. It is left as stored when no
 * work area with a size is known.
 */
#include "settings/placement_fit.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace tarvelin {

// gtest finds this printer by argument-dependent lookup, so it must stay in WindowRect's
// namespace; failing rows then print the four edges, read as left, top, right, bottom, instead of
// raw bytes.
void PrintTo(const WindowRect& r, std::ostream* os) {
  *os << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
}

namespace {

const WindowRect kScreen{0, 0, 1280, 1024};
// A panel along the top.
const WindowRect kBelowPanel{0, 32, 1280, 1024};
// The right monitor begins where the left one ends, at x 1920, and is shorter, so a window below
// both goes to the monitor its horizontal span overlaps, not to the taller one.
const WindowRect kLeftMonitor{0, 0, 1920, 1080};
const WindowRect kRightMonitor{1920, 0, 3200, 1024};

TEST(PlacementFitTest, RestoredWindowStaysWithinReachOfTheUser) {
  struct Row {
    const char* name;
    WindowRect stored;
    std::vector<WindowRect> areas;
    WindowRect used;
  };
  for (const Row& row : {
           // Worked case: the window is 780 by 580, so to fit 1280 by 1024 its right edge moves to
           // 1280 and its left to 500, its bottom to 1024 and its top to 444. In the sliver row
           // only 30 pixels show, against 50 in the row before.
           Row{"saved on a larger screen: moved in, size kept", {1800, 900, 2580, 1480}, {kScreen}, {500, 444, 1280, 1024}},
           Row{"wholly on the screen stays", {40, 30, 940, 730}, {kScreen}, {40, 30, 940, 730}},
           Row{"hanging over an edge, well visible, stays", {1000, 100, 1780, 680}, {kScreen}, {1000, 100, 1780, 680}},
           Row{"50 pixels showing are enough", {1230, 0, 2010, 580}, {kScreen}, {1230, 0, 2010, 580}},
           Row{"a sliver showing is not", {1250, 100, 2030, 680}, {kScreen}, {500, 100, 1280, 680}},
           Row{"up and left of the screen", {-2000, -1500, -1200, -900}, {kScreen}, {0, 0, 800, 600}},
           Row{"a small window showing whole stays", {10, 10, 40, 40}, {kScreen}, {10, 10, 40, 40}},
           Row{"larger than the screen: shrunk to the work area", {100, 100, 3100, 2100}, {kBelowPanel}, {0, 32, 1280, 1024}},
           Row{"above the work area, under the panel", {100, -300, 900, -100}, {kBelowPanel}, {100, 32, 900, 232}},
           Row{"on the second monitor stays", {2000, 100, 2800, 700}, {kLeftMonitor, kRightMonitor}, {2000, 100, 2800, 700}},
           Row{"spanning two monitors stays", {1500, 100, 2500, 700}, {kLeftMonitor, kRightMonitor}, {1500, 100, 2500, 700}},
           Row{"right of both: into the closer monitor", {3300, 200, 3900, 600}, {kLeftMonitor, kRightMonitor}, {2600, 200, 3200, 600}},
           Row{"below both: the monitor it is closer to", {100, 1200, 700, 1600}, {kLeftMonitor, kRightMonitor}, {100, 680, 700, 1080}},
           Row{"second monitor unplugged", {2000, 100, 2800, 700}, {kLeftMonitor}, {1120, 100, 1920, 700}},
           Row{"coordinates at the ends of the range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {kScreen}, kScreen},
           Row{"far out at the end of the range", {INT_MAX - 100, INT_MAX - 100, INT_MAX, INT_MAX}, {kScreen}, {1180, 924, 1280, 1024}},
           Row{"no monitor known: left as stored", {1800, 900, 2580, 1480}, {}, {1800, 900, 2580, 1480}},
           Row{"a work area without size is no monitor", {1800, 900, 2580, 1480}, {{0, 0, 0, 0}}, {1800, 900, 2580, 1480}},
       }) {
    // Every row shares the one assertion below, so the trace names the row in any failure.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FitOnMonitors(row.stored, row.areas), row.used);
  }
}

}  // namespace
}  // namespace tarvelin
