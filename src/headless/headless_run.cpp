/*
 * Runs a measurement series without a window by wrapping a MeasurementSeries and serving as its
 * settings and as one of its listeners. Start, OnTimer and OnWakeUp pass through to the series
 * only between Start and the end, and Stop ends it. The series asks for the address list at each
 * pass's start, which is where passes are counted and a pending reread happens. After each tick
 * AfterPass ends the series once the passes asked for are done. AppendedFileListener copies log
 * lines or records into a user's file.
 */
#include "headless/headless_run.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/atomic_file.h"
#include "common/counted_text.h"

namespace tarvelin {

// Kept lines stay exactly as read, untrimmed; only those holding nothing but spaces and tabs are
// dropped.
std::vector<std::string> AddressesOfLines(const std::vector<std::string>& lines) {
  std::vector<std::string> addresses;
  for (const std::string& line : lines)
    if (line.find_first_not_of(" \t") != std::string::npos) addresses.push_back(line);
  return addresses;
}

HeadlessRun::HeadlessRun(Browser& browser, Clock& clock, EventPump& pump, SeriesTimer& timer, Journal& journal,
                         RegionalFormats formats, const HeadlessRunSettings& settings,
                         std::vector<std::string> addresses, ReadAddresses read_addresses, Report report)
    : journal_listener_(journal),
      pictures_(journal.Folder(), settings.snapshot_limit_bytes, report),
      series_(browser, clock, pump, *this, timer, std::move(formats)),
      settings_(settings),
      addresses_(std::move(addresses)),
      read_addresses_(std::move(read_addresses)),
      report_(std::move(report)) {
  series_.ReleaseBrowserAfterPasses(true);
  // The journal's listener comes before this object's, and files and metrics added later come
  // after both.
  series_.AddListener(journal_listener_);
  series_.AddListener(*this);
  // The lambda holds the journal by reference, so the journal must outlive this run.
  if (settings_.snapshots) series_.EnableSnapshots([&journal] { return journal.PicturesFolder(); }, pictures_);
}

void HeadlessRun::SetLogFile(AppendedFile& file) {
  log_file_ = std::make_unique<AppendedFileListener>(file, AppendedFileListener::Content::LogLines, report_);
  series_.AddListener(*log_file_);
}

void HeadlessRun::SetRecordFile(AppendedFile& file) {
  record_file_ = std::make_unique<AppendedFileListener>(file, AppendedFileListener::Content::Records, report_);
  series_.AddListener(*record_file_);
}

void HeadlessRun::Start() {
  // A second Start, or one after Stop, does nothing.
  if (started_ || finished_) return;
  started_ = true;
  pictures_.Open(ProcessStartTime());
  series_.Start();
  AfterPass();
}

void HeadlessRun::OnTimer() {
  if (!started_ || finished_) return;
  series_.OnTimer();
  AfterPass();
}

void HeadlessRun::OnWakeUp() {
  if (!started_ || finished_) return;
  series_.OnWakeUp();
}

void HeadlessRun::Stop() {
  if (finished_) return;
  Finish();
}

std::string HeadlessRun::AddressCount() const { return Counted(addresses_.size(), "Adresse", "Adressen"); }

std::string HeadlessRun::OldListStays() const {
  if (addresses_.size() == 1) return "es gilt weiter die bisherige Adresse";
  return "es gelten weiter die bisherigen " + AddressCount();
}

std::string HeadlessRun::EndText() const {
  if (measured_ == 0) return "Serie beendet, bevor eine Adresse gemessen war";
  return "Serie beendet nach " + Counted(static_cast<std::size_t>(passes_), "Durchgang", "Durchgängen");
}

void HeadlessRun::AfterPass() {
  // A tick handled inside a running pass returns at once; that pass is not
  // over yet.
  if (series_.State().pass_running || finished_) return;
  // passes_ counts passes already started, so with passes = 3 the check after the third pass
  // returns ends the series before a fourth begins.
  if (settings_.passes && passes_ >= *settings_.passes) Finish();
}

void HeadlessRun::Finish() {
  finished_ = true;
  // Cancel is only asked of a series that is still active.
  if (series_.SeriesActive()) series_.Cancel();
}

std::vector<std::string> HeadlessRun::Addresses() {
  // The series asks once per pass, at its start: the place for a list
  // asked for by SIGHUP, and for counting passes.
  if (std::exchange(reread_, false) && read_addresses_) {
    try {
      std::vector<std::string> addresses = read_addresses_();
      if (addresses.empty()) {
        report_("die Adressliste ist leer; " + OldListStays());
      } else {
        addresses_ = std::move(addresses);
        // passes_ + 1 names the pass now starting, which is only counted further down.
        report_("Adressliste neu gelesen: " + AddressCount() + " ab Durchgang " + std::to_string(passes_ + 1));
      }
    } catch (const std::exception& e) {
      report_(std::string(e.what()) + "; " + OldListStays());
    }
  }
  ++passes_;
  return addresses_;
}

void HeadlessRun::Recorded(const RecordedMeasurement& measurement) {
  const Outcome outcome = measurement.Record().outcome;
  // Other outcomes do not count, so EndText can still report that nothing was measured.
  if (outcome == Outcome::Loaded || outcome == Outcome::Aborted) ++measured_;
}

void AppendedFileListener::LogLine(const std::string& line) {
  if (content_ == Content::LogLines) Append(line + "\n");
}

void AppendedFileListener::Recorded(const RecordedMeasurement& measurement) {
  if (content_ == Content::Records) Append(measurement.JsonLine());
}

void AppendedFileListener::Append(const std::string& text) {
  try {
    file_.Append(text);
    // A success ends the row of failures, so the next failure is reported again.
    failing_ = false;
  } catch (const std::exception& e) {
    if (!failing_) report_(e.what());
    failing_ = true;
  }
}

}  // namespace tarvelin
