#pragma once

#include <optional>
#include <string_view>

#include "common/local_time.h"
#include "history/history_reader.h"

namespace tarvelin {

// How far back the Statistik and Verlauf pages look ("Zeitraum").
enum class HistorySpan { SinceStart, Day, Week, Month, All };

inline constexpr HistorySpan kHistorySpans[] = {HistorySpan::SinceStart, HistorySpan::Day, HistorySpan::Week,
                                                HistorySpan::Month, HistorySpan::All};
inline constexpr HistorySpan kDefaultHistorySpan = HistorySpan::Week;

// The choice as the window offers it and the settings file keeps it:
// "seit Programmstart", "24 Stunden", "7 Tage", "30 Tage", "alles".
std::string_view HistorySpanText(HistorySpan span);
// nullopt for a text that names no span (a settings file edited by hand).
std::optional<HistorySpan> HistorySpanOfText(std::string_view text);

// The stretch of time a span covers up to now: the last 24 hours, 7 or 30
// days, or what this program run measured (from its start on). from is
// the wall reading of its first instant, with the zone's offset of that
// moment; nullopt for "alles", which has no beginning and takes every
// record there is.
struct SpanRange {
  std::optional<LocalDateTime> from;
  LocalDateTime to;
};
SpanRange RangeOfSpan(HistorySpan span, const LocalDateTime& now, const LocalDateTime& program_start,
                      const UtcOffsetAt& offset_at);

// The time the pages show at now: the span's range, and on beyond now.
TimeSpan ShownTime(HistorySpan span, const LocalDateTime& now, const LocalDateTime& program_start);

// Whether the span reaches back before the program's start, so that the
// journals of earlier runs are read for it.
inline bool ReadsJournals(HistorySpan span) { return span != HistorySpan::SinceStart; }

}  // namespace tarvelin
