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

// The time the pages show at now: the last 24 hours, 7 or 30 days, all of
// it, or what this program run measured (from its start on).
TimeSpan ShownTime(HistorySpan span, const LocalDateTime& now, const LocalDateTime& program_start);

// Whether the span reaches back before the program's start, so that the
// journals of earlier runs are read for it.
inline bool ReadsJournals(HistorySpan span) { return span != HistorySpan::SinceStart; }

}  // namespace tarvelin
