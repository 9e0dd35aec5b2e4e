#pragma once

#include <cstdint>
#include <optional>

namespace tarvelin {

// A stretch of local wall-clock time in microseconds, as
// LocalDateTime::WallMicroseconds counts it.
struct TimeRange {
  std::int64_t from_us = 0;
  std::int64_t to_us = 0;
  std::int64_t span_us() const { return to_us - from_us; }

  friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

inline constexpr std::int64_t kChartMinute = 60'000'000;
inline constexpr std::int64_t kChartHour = 60 * kChartMinute;
inline constexpr std::int64_t kChartDay = 24 * kChartHour;

// Which part of the clock the chart shows: everything, the newest stretch
// of a given width (its right edge moving on with every new record), or a
// range the user chose by zooming and dragging, which stays put while
// records arrive.
//
// Zooming in stops at kMinimumZoomSpanUs, where the time axis still has
// whole-minute ticks; zooming out stops at kMaximumZoomSpanUs. A view
// already beyond either (everything over two years, say) is not pushed
// back by the next wheel step the other way.
class ChartViewport {
 public:
  static constexpr std::int64_t kAllMinimumSpanUs = kChartMinute;
  static constexpr std::int64_t kMinimumZoomSpanUs = 2 * kChartMinute;
  static constexpr std::int64_t kMaximumZoomSpanUs = 400 * kChartDay;

  enum class Mode { All, Latest, Chosen };

  Mode mode() const { return mode_; }
  // True while the right edge stays at the newest record.
  bool Following() const { return mode_ == Mode::Latest; }

  // What to show of records whose starts run from data.from_us to
  // data.to_us (none yet: nullopt, and a minute from the epoch comes back).
  // Everything is at least a minute wide, centred on the records.
  TimeRange Visible(std::optional<TimeRange> data) const;

  // The buttons: "alles", and "24 Stunden", "7 Tage", "30 Tage" (the
  // newest span_us, followed live).
  void ShowAll();
  void ShowLatest(std::int64_t span_us);
  // "Jetzt": follow the newest record again with the width shown now.
  void FollowLatest(std::optional<TimeRange> data);
  // A range of one's own; it stays while records arrive.
  void Show(TimeRange range);

  // The wheel: factor > 1 zooms in, < 1 out, around the time that lies at
  // `fraction` of the plot's width (0 left edge, 1 right edge), which stays
  // at that fraction.
  void ZoomAround(std::optional<TimeRange> data, double fraction, double factor);
  // Dragging: moves the view by `fraction` of its width, positive towards
  // later times. It stops where the records would leave the view entirely.
  void Pan(std::optional<TimeRange> data, double fraction);

 private:
  Mode mode_ = Mode::All;
  std::int64_t latest_span_us_ = kChartDay;
  TimeRange chosen_;
};

}  // namespace tarvelin
