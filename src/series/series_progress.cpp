/*
 * Builds the status bar's German text from a series' progress and works out when the next pass
 * falls on a grid of intervals counted from the series' start.
 */
#include "series/series_progress.h"

#include <algorithm>

#include "common/counted_text.h"
#include "common/time_format.h"

namespace tarvelin {
namespace {

constexpr const char* kDot = " · ";

std::string RecordsText(std::size_t records, const std::string& journal_folder) {
  // This run's: the pages may show a week read back beside them.
  std::string text = Counted(records, "Messwert", "Messwerte") + " in diesem Lauf";
  // An empty folder name leaves out the journal part, so only the count shows.
  if (!journal_folder.empty()) text += std::string(kDot) + "Journal: " + journal_folder;
  return text;
}

}  // namespace

std::string SeriesStatusText(const SeriesProgress& progress, std::size_t records, const std::string& journal_folder) {
  switch (progress.state) {
    case SeriesProgress::State::Running: {
      std::string text = "Durchgang " + std::to_string(progress.pass);
      if (progress.addresses > 0)
        text += std::string(kDot) + "Adresse " + std::to_string(progress.address) + " von " +
                std::to_string(progress.addresses);
      if (progress.next_pass)
        text += std::string(kDot) + "nächster Durchgang um " +
                FormatTime(*progress.next_pass, TimeFormat::HoursMinutes);
      return text;
    }
    case SeriesProgress::State::Cancelled:
      // A Cancelled progress without a cancel time falls through, like Idle, to the plain record
      // text.
      if (progress.cancelled_at)
        return "Test abgebrochen um " + FormatTime(*progress.cancelled_at, TimeFormat::HoursMinutes) + kDot +
               RecordsText(records, journal_folder);
      break;
    case SeriesProgress::State::Idle:
      break;
  }
  return RecordsText(records, journal_folder);
}

LocalDateTime NextPassTime(const LocalDateTime& series_start, std::int64_t elapsed_ms, int interval_minutes) {
  // An interval below one minute counts as one, so the division below never divides by zero.
  const std::int64_t interval_ms = std::int64_t{std::max(interval_minutes, 1)} * 60'000;
  // Negative elapsed counts as zero. With 5 minutes and 610000 ms elapsed: 610000 / 300000 = 2,
  // plus 1, giving 15 minutes after start; exactly 600000 also gives 15, not 10.
  const std::int64_t passes = std::max<std::int64_t>(elapsed_ms, 0) / interval_ms + 1;
  return LocalDateTimeFromWallMicroseconds(series_start.WallMicroseconds() + passes * interval_ms * 1000);
}

}  // namespace tarvelin
