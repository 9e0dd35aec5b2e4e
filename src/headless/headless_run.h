#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/appended_file.h"
#include "common/clock.h"
#include "log/regional_formats.h"
#include "record/journal.h"
#include "record/picture_store.h"
#include "series/journal_listener.h"
#include "series/measurement_series.h"
#include "series/series_timer.h"

namespace tarvelin {

// Appends a series' log lines, or its records as JSON lines, to a file the
// user named. A row of failures is reported once, so a full disk is one
// line on stderr, not one per log line.
class AppendedFileListener : public SeriesListener {
 public:
  enum class Content { LogLines, Records };
  using Report = std::function<void(const std::string& message)>;

  AppendedFileListener(AppendedFile& file, Content content, Report report)
      : file_(file), content_(content), report_(std::move(report)) {}

  void LogLine(const std::string& line) override;
  void Recorded(const RecordedMeasurement& measurement) override;

 private:
  void Append(const std::string& text);

  AppendedFile& file_;
  Content content_;
  Report report_;
  bool failing_ = false;
};

struct HeadlessRunSettings {
  int interval_minutes = 5;
  int abort_minutes = 1;
  std::optional<int> passes;  // nullopt: until stopped
  std::optional<std::string> site;  // carried by every record
  // Pictures of the loads that went wrong, beside the journal's files; at
  // most snapshot_limit_bytes for all series of the journal's folder
  // together, the oldest deleted first.
  bool snapshots = true;
  std::int64_t snapshot_limit_bytes = kDefaultPictureLimitMb * kBytesPerMb;
};

// A measurement series without a window: the same series as the window's,
// with the address list from a file, the log and the records going to the
// journal and to optional files of the user's, and every problem reported
// as a line (for stderr) instead of a message box.
//
// Between passes no browser is kept: nobody looks at the last page, and
// on a small always-on machine its engine's memory is better left free.
//
// The program runs Start from its main loop, OnTimer on every tick,
// OnWakeUp on the timer's wake-up, Stop on SIGTERM or SIGINT and
// RereadAddresses on SIGHUP; it ends its main loop once Finished() holds
// and the handler that made it so has returned.
class HeadlessRun : private SeriesSettings, private SeriesListener {
 public:
  // Reads the address list again; throws std::exception with a message for
  // the user when it cannot.
  using ReadAddresses = std::function<std::vector<std::string>()>;
  // A line for the user, without the program's name.
  using Report = std::function<void(const std::string& message)>;

  HeadlessRun(Browser& browser, Clock& clock, EventPump& pump, SeriesTimer& timer, Journal& journal,
              RegionalFormats formats, const HeadlessRunSettings& settings, std::vector<std::string> addresses,
              ReadAddresses read_addresses, Report report);

  // Where the log lines and the records also go, besides the journal.
  void SetLogFile(AppendedFile& file);
  void SetRecordFile(AppendedFile& file);
  // Hears of the series, after the journal and the files (the metrics).
  void AddListener(SeriesListener& listener) { series_.AddListener(listener); }

  // Starts the series; its first pass runs at once. Nothing after Stop.
  // Before it, what a crash left in the pictures' folders goes, and the
  // pictures there are counted against their limit.
  void Start();
  // The timer's tick: the next pass, or the end once the passes asked for
  // are done.
  void OnTimer();
  // The timer's wake-up: the next pass's browser is made.
  void OnWakeUp();
  // Ends the series as Cancel does: a pass in progress writes the current
  // address's lines and its record, then stops.
  void Stop();
  // The address list is read again before the next pass. A list that
  // cannot be read, or holds no address, is reported and the current one
  // stays.
  void RereadAddresses() { reread_ = true; }

  // The series is over (stopped, or every pass asked for is done); a pass
  // that was running when it ended has returned once the caller's handler
  // returns.
  bool Finished() const { return finished_; }
  int PassesStarted() const { return passes_; }
  // The last line of a run: "Serie beendet nach 3 Durchgängen", or that it
  // ended before any address was measured (a stop at the start, or during
  // the first address).
  std::string EndText() const;

 private:
  // SeriesSettings
  std::vector<std::string> Addresses() override;
  int AbortMinutes() override { return settings_.abort_minutes; }
  int IntervalMinutes() override { return settings_.interval_minutes; }
  std::optional<std::string> Site() override { return settings_.site; }
  // SeriesListener
  void Recorded(const RecordedMeasurement& measurement) override;

  void AfterPass();
  void Finish();
  // "1 Adresse", "2 Adressen": the current list.
  std::string AddressCount() const;
  // The end of a report that a new list could not be used.
  std::string OldListStays() const;
  JournalListener journal_listener_;
  PictureStore pictures_;
  MeasurementSeries series_;
  HeadlessRunSettings settings_;
  std::vector<std::string> addresses_;
  ReadAddresses read_addresses_;
  Report report_;
  std::unique_ptr<AppendedFileListener> log_file_;
  std::unique_ptr<AppendedFileListener> record_file_;
  bool reread_ = false;
  bool started_ = false;
  bool finished_ = false;
  int passes_ = 0;
  int measured_ = 0;  // records of addresses that loaded or ran into the abort time
};

// The addresses among an address list's lines as the window stores them:
// lines that are empty or blank are left out, since without a window
// nobody would see why a pass spends an abort time on them.
std::vector<std::string> AddressesOfLines(const std::vector<std::string>& lines);

}  // namespace tarvelin
