#include "history/history_span.h"

#include <cstdint>

namespace tarvelin {
namespace {

constexpr std::int64_t kDayUs = std::int64_t{24} * 3600 * 1'000'000;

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

TimeSpan ShownTime(HistorySpan span, const LocalDateTime& now, const LocalDateTime& program_start) {
  // Every span but "alles" reaches up to now and on: records arriving
  // while it is shown belong to it.
  TimeSpan shown = TimeSpan::All();
  const std::int64_t now_us = UtcMicroseconds(now);
  switch (span) {
    case HistorySpan::SinceStart: shown.from_utc_us = UtcMicroseconds(program_start); break;
    case HistorySpan::Day: shown.from_utc_us = now_us - kDayUs; break;
    case HistorySpan::Week: shown.from_utc_us = now_us - 7 * kDayUs; break;
    case HistorySpan::Month: shown.from_utc_us = now_us - 30 * kDayUs; break;
    case HistorySpan::All: break;
  }
  return shown;
}

}  // namespace tarvelin
