#include "settings/placement_fit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tarvelin {
namespace {

// Edges from a settings file can be anywhere in the int range, so every
// width, distance and product is taken in 64 bits.
struct Span {
  std::int64_t low;
  std::int64_t high;
  std::int64_t Length() const { return high - low; }
};

Span Horizontal(const WindowRect& r) { return {r.left, r.right}; }
Span Vertical(const WindowRect& r) { return {r.top, r.bottom}; }

std::int64_t Overlap(Span a, Span b) { return std::max<std::int64_t>(0, std::min(a.high, b.high) - std::max(a.low, b.low)); }

// The gap between two spans, 0 where they touch or overlap.
std::int64_t Gap(Span a, Span b) { return std::max<std::int64_t>({0, b.low - a.high, a.low - b.high}); }

bool HasSize(const WindowRect& r) { return r.right > r.left && r.bottom > r.top; }

// Low and length of a window span placed inside area: shrunk to the area
// where it is longer, then moved as little as it takes.
Span FitSpan(Span window, Span area) {
  const std::int64_t length = std::clamp<std::int64_t>(window.Length(), 1, area.Length());
  const std::int64_t low = std::clamp(window.low, area.low, area.high - length);
  return {low, low + length};
}

}  // namespace

WindowRect FitOnMonitors(const WindowRect& window, const std::vector<WindowRect>& work_areas) {
  std::vector<WindowRect> areas;
  for (const WindowRect& area : work_areas)
    if (HasSize(area)) areas.push_back(area);
  if (areas.empty()) return window;

  const Span across = Horizontal(window);
  const Span down = Vertical(window);
  WindowRect bounds = areas.front();
  for (const WindowRect& area : areas) {
    bounds.left = std::min(bounds.left, area.left);
    bounds.top = std::min(bounds.top, area.top);
    bounds.right = std::max(bounds.right, area.right);
    bounds.bottom = std::max(bounds.bottom, area.bottom);
  }

  const WindowRect* nearest = nullptr;
  std::int64_t best_overlap = 0;
  double best_gap = std::numeric_limits<double>::infinity();
  bool visible = false;
  for (const WindowRect& area : areas) {
    const std::int64_t overlap_across = Overlap(across, Horizontal(area));
    const std::int64_t overlap_down = Overlap(down, Vertical(area));
    if (overlap_across > 0 && overlap_down > 0 &&
        overlap_across >= std::min<std::int64_t>(kMinimumVisibleSide, across.Length()) &&
        overlap_down >= std::min<std::int64_t>(kMinimumVisibleSide, down.Length()))
      visible = true;
    // An overlap is no larger than a real monitor, so its product is small;
    // a gap can be billions of pixels, so its square is taken as a double.
    const std::int64_t overlap = overlap_across * overlap_down;
    const auto gap_across = static_cast<double>(Gap(across, Horizontal(area)));
    const auto gap_down = static_cast<double>(Gap(down, Vertical(area)));
    const double gap = gap_across * gap_across + gap_down * gap_down;
    if (overlap > best_overlap || (best_overlap == 0 && overlap == 0 && gap < best_gap)) {
      nearest = &area;
      best_overlap = overlap;
      best_gap = gap;
    }
  }

  const bool fits_all = across.Length() <= Horizontal(bounds).Length() && down.Length() <= Vertical(bounds).Length();
  if (visible && fits_all) return window;

  const Span fitted_across = FitSpan(across, Horizontal(*nearest));
  const Span fitted_down = FitSpan(down, Vertical(*nearest));
  return {static_cast<int>(fitted_across.low), static_cast<int>(fitted_down.low),
          static_cast<int>(fitted_across.high), static_cast<int>(fitted_down.high)};
}

}  // namespace tarvelin
