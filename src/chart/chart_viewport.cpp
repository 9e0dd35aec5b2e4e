/*
 * Holds the chart's view mode and turns it, together with the span of the records, into the time
 * range to draw. Visible is the one place where a mode becomes a range; FollowLatest, ZoomAround
 * and Pan all start from what Visible returns at the moment of the call. A zoom or pan that goes
 * ahead ends in Show, so after it the view is Chosen and stays put while records arrive.
 */
#include "chart/chart_viewport.h"

#include <algorithm>
#include <cmath>

namespace tarvelin {

TimeRange ChartViewport::Visible(std::optional<TimeRange> data) const {
  if (mode_ == Mode::Chosen) return chosen_;
  if (!data) return {0, kAllMinimumSpanUs};
  // The right edge is the newest record's start: records up to day 10 with a one-day span show day
  // 9 to day 10.
  if (mode_ == Mode::Latest) return {data->to_us - latest_span_us_, data->to_us};
  TimeRange all = *data;
  // Records from 100 s to 120 s span 20 s, so from moves back 20 s to 80 s and to becomes 140 s,
  // leaving the records centred in one minute.
  if (all.span_us() < kAllMinimumSpanUs) {
    all.from_us -= (kAllMinimumSpanUs - all.span_us()) / 2;
    all.to_us = all.from_us + kAllMinimumSpanUs;
  }
  return all;
}

void ChartViewport::ShowAll() { mode_ = Mode::All; }

void ChartViewport::ShowLatest(std::int64_t span_us) {
  mode_ = Mode::Latest;
  // Spans below two minutes are raised to kMinimumZoomSpanUs.
  latest_span_us_ = std::max(span_us, kMinimumZoomSpanUs);
}

// Keeps whatever width is on screen: after zooming to three hours, the view follows the newest
// record with three hours.
void ChartViewport::FollowLatest(std::optional<TimeRange> data) { ShowLatest(Visible(data).span_us()); }

void ChartViewport::Show(TimeRange range) {
  // An empty or reversed range becomes one microsecond wide, so span_us is always at least 1.
  if (range.span_us() < 1) range.to_us = range.from_us + 1;
  mode_ = Mode::Chosen;
  chosen_ = range;
}

void ChartViewport::ZoomAround(std::optional<TimeRange> data, double fraction, double factor) {
  // Zero, negative, infinite or NaN input leaves the view unchanged.
  if (!(factor > 0) || !std::isfinite(factor) || !std::isfinite(fraction)) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const TimeRange shown = Visible(data);
  const double span = static_cast<double>(shown.span_us());
  const double pointer_us = static_cast<double>(shown.from_us) + fraction * span;
  double new_span = span / factor;
  // Span 3 min at factor 2 gives 1.5 min, raised to 2 min; a 1 min span at factor 2 gives max(0.5,
  // min(1, 2)) = 1 min, so it stays and is not widened.
  if (factor > 1) new_span = std::max(new_span, std::min(span, static_cast<double>(kMinimumZoomSpanUs)));
  if (factor < 1) new_span = std::min(new_span, std::max(span, static_cast<double>(kMaximumZoomSpanUs)));
  // Shown 0 to 60 min, fraction 0.5, factor 2: pointer 30 min, new span 30 min, from 15 min, view
  // 15 to 45 min.
  const auto from = static_cast<std::int64_t>(std::llround(pointer_us - fraction * new_span));
  Show({from, from + static_cast<std::int64_t>(std::llround(new_span))});
}

void ChartViewport::Pan(std::optional<TimeRange> data, double fraction) {
  if (!std::isfinite(fraction)) return;
  TimeRange shown = Visible(data);
  const auto shift = static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(shown.span_us())));
  shown.from_us += shift;
  shown.to_us += shift;
  if (data) {
    // Some of the records stay in view: dragged too far, the view rests
    // with the first record at its right or the last at its left edge.
    std::int64_t back = 0;
    // A view ending 5 min before the first record moves forward those 5 min; the next line does
    // the same at the other end.
    if (shown.to_us < data->from_us) back = data->from_us - shown.to_us;
    if (shown.from_us > data->to_us) back = data->to_us - shown.from_us;
    shown.from_us += back;
    shown.to_us += back;
  }
  Show(shown);
}

}  // namespace tarvelin
