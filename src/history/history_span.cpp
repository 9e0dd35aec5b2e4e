#include "history/history_span.h"

#include <cstdint>

namespace tarvelin {
namespace {

// A wall reading so many microseconds back, with the offset of its moment.
LocalDateTime Back(const LocalDateTime& now, std::int64_t us, const UtcOffsetAt& offset_at) {
  LocalDateTime then = LocalDateTimeFromWallMicroseconds(now.WallMicroseconds() - us);
  then.utc_offset_seconds = offset_at(then);
  // Across a change of the zone's offset the wall clock moved by more or
  // less than us: the instant is what counts.
  then = LocalDateTimeFromWallMicroseconds(then.WallMicroseconds() +
                                           std::int64_t{then.utc_offset_seconds - now.utc_offset_seconds} *
                                               kSecondUs);
  then.utc_offset_seconds = offset_at(then);
  return then;
}

}  // namespace

std::string_view HistorySpanText(HistorySpan span) {
  switch (span) {
    case HistorySpan::SinceStart: return "seit Programmstart";
    case HistorySpan::Day: return "24 Stunden";
    case HistorySpan::Week: return "7 Tage";
    case HistorySpan::Month: return "30 Tage";
    case HistorySpan::All: return "alles";
  }
  return "alles";
}

std::optional<HistorySpan> HistorySpanOfText(std::string_view text) {
  for (HistorySpan span : kHistorySpans)
    if (HistorySpanText(span) == text) return span;
  return std::nullopt;
}

SpanRange RangeOfSpan(HistorySpan span, const LocalDateTime& now, const LocalDateTime& program_start,
                      const UtcOffsetAt& offset_at) {
  SpanRange range{std::nullopt, now};
  switch (span) {
    case HistorySpan::SinceStart: range.from = program_start; break;
    case HistorySpan::Day: range.from = Back(now, kDayUs, offset_at); break;
    case HistorySpan::Week: range.from = Back(now, 7 * kDayUs, offset_at); break;
    case HistorySpan::Month: range.from = Back(now, 30 * kDayUs, offset_at); break;
    case HistorySpan::All: break;
  }
  return range;
}

TimeSpan ShownTime(HistorySpan span, const LocalDateTime& now, const LocalDateTime& program_start) {
  // Only the instant counts here, and with the offset of now all along the
  // way back it is now's instant less the span, to the microsecond.
  const SpanRange range =
      RangeOfSpan(span, now, program_start, [&now](const LocalDateTime&) { return now.utc_offset_seconds; });
  // Every span but "alles" reaches up to now and on: records arriving
  // while it is shown belong to it.
  TimeSpan shown = TimeSpan::All();
  if (range.from) shown.from_utc_us = UtcMicroseconds(*range.from);
  return shown;
}

}  // namespace tarvelin
