#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/local_time.h"

namespace tarvelin {

// What a series is doing, for the status bar.
struct SeriesProgress {
  enum class State {
    Idle,       // no series since the program started
    Running,    // a pass runs, or the series waits for its next one
    Cancelled,  // the last series was cancelled
  };
  State state = State::Idle;
  int pass = 0;       // passes counted from Start, 1 for the first
  int address = 0;    // the address being measured, 1 for the list's first line
  int addresses = 0;  // lines in this pass's list
  std::optional<LocalDateTime> next_pass;
  std::optional<LocalDateTime> cancelled_at;
};

// The status bar's text: while a series runs "Durchgang 3 · Adresse 2 von 5
// · nächster Durchgang um 14:35"; after Cancel "Test abgebrochen um 14:31";
// otherwise how many records this run holds ("12 Messwerte in diesem
// Lauf") and where the journal keeps
// them. The record count and the folder follow a cancelled series too, so
// the user still sees where the record went.
std::string SeriesStatusText(const SeriesProgress& progress, std::size_t records, const std::string& journal_folder);

// When the next pass of a series begins: passes start every interval from
// the series' start, and a tick that falls while a pass runs is skipped,
// so it is the first point of that grid after elapsed_ms.
LocalDateTime NextPassTime(const LocalDateTime& series_start, std::int64_t elapsed_ms, int interval_minutes);

}  // namespace tarvelin
