#include "headless/headless_run.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "record/record_format.h"

namespace tarvelin {

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::vector<std::string> AddressesOfLines(const std::vector<std::string>& lines) {
  std::vector<std::string> addresses;
  for (const std::string& line : lines)
    if (line.find_first_not_of(" \t") != std::string::npos) addresses.push_back(line);
  return addresses;
}

HeadlessRun::HeadlessRun(Browser& browser, Clock& clock, EventPump& pump, SeriesTimer& timer, Journal& journal,
                         RegionalFormats formats, const HeadlessRunSettings& settings,
                         std::vector<std::string> addresses, ReadAddresses read_addresses, Report report)
    : series_(browser, clock, pump, *this, std::move(formats)),
      timer_(timer),
      journal_(journal),
      settings_(settings),
      addresses_(std::move(addresses)),
      read_addresses_(std::move(read_addresses)),
      report_(std::move(report)) {
  series_.SetMeasurementSink(*this);
}

void HeadlessRun::Start() {
  if (started_ || finished_) return;
  started_ = true;
  if (observer_) observer_->SeriesRunning(true);
  series_.Start();
  AfterPass();
}

void HeadlessRun::OnTimer() {
  if (!started_ || finished_) return;
  series_.OnTimer();
  AfterPass();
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
  return "Serie beendet nach " + Counted(static_cast<std::size_t>(passes_), "Durchgang", "Durchg\xC3\xA4ngen");
}

void HeadlessRun::AfterPass() {
  // A tick handled inside a running pass returns at once; that pass is not
  // over yet.
  if (series_.State().pass_running || finished_) return;
  if (settings_.passes && passes_ >= *settings_.passes) Finish();
}

void HeadlessRun::Finish() {
  finished_ = true;
  if (series_.SeriesActive()) series_.Cancel();
  if (started_ && observer_) observer_->SeriesRunning(false);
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
        report_("Adressliste neu gelesen: " + AddressCount() + " ab Durchgang " + std::to_string(passes_ + 1));
      }
    } catch (const std::exception& e) {
      report_(std::string(e.what()) + "; " + OldListStays());
    }
  }
  ++passes_;
  if (observer_) observer_->PassStarted(addresses_);
  return addresses_;
}

void HeadlessRun::AppendTo(AppendedFile& file, const std::string& text, bool& failing) {
  try {
    file.Append(text);
    failing = false;
  } catch (const std::exception& e) {
    if (!failing) report_(e.what());
    failing = true;
  }
}

void HeadlessRun::AppendLog(const std::string& line) {
  journal_.AppendLogLine(line);
  if (log_file_) AppendTo(*log_file_, line + "\n", log_failing_);
}

void HeadlessRun::Record(const MeasurementRecord& record) {
  if (record.outcome == Outcome::Loaded || record.outcome == Outcome::Aborted) ++measured_;
  journal_.AppendRecord(record);
  if (record_file_) AppendTo(*record_file_, ToJsonLine(record), record_failing_);
  if (observer_) observer_->Recorded(record);
}

}  // namespace tarvelin
