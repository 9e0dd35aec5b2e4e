#include "series/measurement_series.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "common/address_rule.h"
#include "common/minute_field.h"
#include "log/log_lines.h"
#include "log/time_text.h"

namespace tarvelin {

MeasurementSeries::MeasurementSeries(Browser& browser, Clock& clock, EventPump& pump, SeriesSettings& settings,
                                     SeriesTimer& timer, RegionalFormats formats)
    : browser_(browser),
      clock_(clock),
      pump_(pump),
      settings_(settings),
      timer_(timer),
      formats_(std::move(formats)) {}

void MeasurementSeries::AddListener(SeriesListener& listener) { listeners_.push_back(&listener); }

void MeasurementSeries::EnableSnapshots(SnapshotFolder folder, PictureStore& store) {
  snapshots_.emplace(Snapshots{std::move(folder), &store});
}

void MeasurementSeries::TakeSnapshot(MeasurementRecord& record) {
  const std::string folder = snapshots_->folder();
  if (folder.empty()) return;
  // The record names the picture relative to the journal's folder, so the
  // journal and its pictures can move together.
  const std::string folder_name = std::filesystem::path(folder).filename().string();
  char file_name[64];
  std::snprintf(file_name, sizeof file_name, "durchgang-%d-adresse-%d.png", record.pass, record.index + 1);
  const std::string path = folder + "/" + file_name;
  // The browser may answer after the wait gave up. A picture written then
  // would be named by no record and counted against no limit, so it goes.
  struct Answer {
    bool waiting = true;
    std::optional<std::optional<std::int64_t>> bytes;
  };
  auto answer = std::make_shared<Answer>();
  browser_.TakeSnapshot(path, [answer, path](std::optional<std::int64_t> bytes) {
    if (answer->waiting)
      answer->bytes = bytes;
    else if (bytes)
      std::remove(path.c_str());
  });
  const std::int64_t deadline = clock_.MonotonicMs() + kSnapshotWaitMs;
  while (!answer->bytes && !state_.cancel_requested && !DeadlineReached(deadline)) pump_.WaitUntil(deadline);
  answer->waiting = false;
  const std::optional<std::optional<std::int64_t>> result = answer->bytes;
  if (!result || !*result) return;
  if (!snapshots_->store->Keep(path, **result)) return;
  record.snapshot = folder_name + "/" + file_name;
}

void MeasurementSeries::RemoveListener(SeriesListener& listener) { std::erase(listeners_, &listener); }

void MeasurementSeries::AppendLog(const std::string& line) {
  TellListeners([&](SeriesListener& l) { l.LogLine(line); });
}

void MeasurementSeries::Start() {
  // Enter can reach Start through a nested event loop while a series runs.
  if (series_active_) return;
  state_.cancel_requested = false;
  series_active_ = true;
  series_start_ = clock_.Now();
  series_start_ms_ = clock_.MonotonicMs();
  pass_tick_ms_ = 0;
  pass_ = 0;
  shown_progress_ = {};
  TellListeners([&](SeriesListener& l) { l.SeriesStarted(series_start_); });
  // The interval counts from Start, so passes begin on a regular grid. A
  // field that still has the focus may hold 0, which would run passes back
  // to back; hold it within the field's limits.
  interval_minutes_ = std::clamp(settings_.IntervalMinutes(), kMinuteFieldMin, kMinuteFieldMax);
  site_ = settings_.Site();
  timer_.Start(interval_minutes_);
  RunPass();
}

void MeasurementSeries::Cancel() {
  series_active_ = false;
  state_.cancel_requested = true;
  timer_.Stop();
  browser_.DropPrepared();
  TellListeners([](SeriesListener& l) { l.SeriesEnded(); });
  SeriesProgress progress;
  progress.state = SeriesProgress::State::Cancelled;
  progress.pass = pass_;
  progress.cancelled_at = clock_.Now();
  TellListeners([&](SeriesListener& l) { l.ProgressChanged(progress); });
}

void MeasurementSeries::OnWindowClosing() {
  state_.cancel_requested = true;
  timer_.Stop();
  browser_.DropPrepared();
}

void MeasurementSeries::OnTimer() { RunPass(); }

void MeasurementSeries::OnWakeUp() {
  // A pass that runs makes its own wake-up when it ends.
  if (!series_active_ || state_.cancel_requested || state_.pass_running) return;
  browser_.PrepareNext();
}

std::int64_t MeasurementSeries::GridElapsedMs() {
  return std::max(clock_.MonotonicMs() - series_start_ms_, pass_tick_ms_);
}

void MeasurementSeries::PrepareForNextTick() {
  // The ticks fall on the grid of the interval from Start; a tick that
  // came while the pass ran has passed unused, so the next is the first
  // grid point after now. A pass whose tick came early and that ended
  // before its grid point is that point's pass all the same: the next
  // browser is not made at once, to sit through the whole interval.
  const std::int64_t interval_ms = std::int64_t{interval_minutes_} * 60'000;
  const std::int64_t elapsed_ms = clock_.MonotonicMs() - series_start_ms_;
  const std::int64_t next_tick_ms = (GridElapsedMs() / interval_ms + 1) * interval_ms;
  const std::int64_t wake_in_ms = next_tick_ms - kPrepareLeadMs - elapsed_ms;
  if (wake_in_ms > 0)
    timer_.WakeIn(wake_in_ms);
  else
    browser_.PrepareNext();
}

void MeasurementSeries::RunPass() {
  // A tick while a pass runs must not touch it: replacing the browser under
  // it would log a false abort for a page that loads fine. The tick passes
  // unused, so the status names the one that will come.
  if (state_.pass_running) {
    RefreshNextPass();
    return;
  }
  state_.pass_running = true;
  // Cleared on every way out, errors included, or no later pass would run.
  struct ClearPassRunning {
    PassState& state;
    ~ClearPassRunning() { state.pass_running = false; }
  } clear{state_};

  if (series_active_) {
    const std::int64_t interval_ms = std::int64_t{interval_minutes_} * 60'000;
    const std::int64_t elapsed_ms = clock_.MonotonicMs() - series_start_ms_;
    pass_tick_ms_ = (elapsed_ms + kEarlyTickMs) / interval_ms * interval_ms;
  }

  browser_.Replace(*this);
  // A new instance starts its engine first; that start is no part of the
  // first address's load. Bounded, so a browser that never says it is
  // ready costs a few seconds, not the pass.
  const std::int64_t ready_deadline = clock_.MonotonicMs() + kReadyWaitMs;
  while (!browser_.Ready() && !state_.cancel_requested && !DeadlineReached(ready_deadline))
    pump_.WaitUntil(ready_deadline);

  // The list as it stands now: lines removed during the pass would each
  // cost an abort time as an empty address, so edits apply from the next.
  const std::vector<std::string> addresses = settings_.Addresses();
  ++pass_;
  TellListeners([&](SeriesListener& l) { l.PassStarted(pass_, addresses); });
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (state_.cancel_requested) break;
    ShowProgress(static_cast<int>(i) + 1, static_cast<int>(addresses.size()));
    MeasureAddress(static_cast<int>(i), addresses[i]);
  }
  FinishRecord();
  // A pass that ran past its next tick waits for the one after it.
  RefreshNextPass();
  TellListeners([&](SeriesListener& l) { l.PassEnded(pass_); });
  if (release_after_passes_) browser_.ReleaseCurrent();
  // The next pass's browser is made before its tick, so its start costs
  // no address of that pass anything, yet late enough that it does not
  // sit idle through the whole interval.
  if (series_active_ && !state_.cancel_requested) PrepareForNextTick();
}

void MeasurementSeries::ShowProgress(int address, int addresses) {
  // A pass run outside a series (a test's) has no series to show.
  if (!series_active_) return;
  SeriesProgress progress;
  progress.state = SeriesProgress::State::Running;
  progress.pass = pass_;
  progress.address = address;
  progress.addresses = addresses;
  progress.next_pass = NextPassTime(series_start_, GridElapsedMs(), interval_minutes_);
  shown_progress_ = progress;
  TellListeners([&](SeriesListener& l) { l.ProgressChanged(progress); });
}

void MeasurementSeries::RefreshNextPass() {
  if (!series_active_ || state_.cancel_requested || shown_progress_.state != SeriesProgress::State::Running) return;
  const LocalDateTime next = NextPassTime(series_start_, GridElapsedMs(), interval_minutes_);
  if (shown_progress_.next_pass == next) return;
  shown_progress_.next_pass = next;
  TellListeners([&](SeriesListener& l) { l.ProgressChanged(shown_progress_); });
}

void MeasurementSeries::MeasureAddress(int index, const std::string& address) {
  // What the engine said of the address before ends with its Stop.
  FinishRecord();
  browser_.Stop();
  state_.navigation_started = false;
  state_.page_loaded = false;
  first_document_at_us_.reset();
  page_load_at_us_.reset();

  // An address the engine would load differently from what the log names
  // (a control character) or that would fill the log and the records
  // (megabytes from a file) is not measured at all.
  if (const std::string refusal = AddressRefusal(address); !refusal.empty()) {
    AppendLog(RefusalLine(refusal));
    AppendLog(EndLine(FormatTimeStamp(clock_.Now(), formats_), FormatDuration(0, formats_)));
    return;
  }

  const LocalDateTime requested = clock_.Now();
  const std::int64_t requested_us = clock_.MonotonicUs();
  try {
    browser_.Navigate(address);
  } catch (const std::exception&) {
    // A refused request shows as a load that never starts: it runs into
    // the deadline and gets its abort line.
  }

  // Elapsed time on a 64-bit monotonic clock: no wrap after weeks of
  // uptime, and an abort time of 0 or below ends the address at once.
  const std::int64_t abort_us = std::max<std::int64_t>(0, std::int64_t{settings_.AbortMinutes()} * 60'000'000);
  const std::int64_t start_deadline = DeadlineAfter(requested_us, abort_us);
  while (!DeadlineReached(start_deadline) && !state_.navigation_started && !state_.page_loaded &&
         !state_.cancel_requested)
    pump_.WaitUntil(start_deadline);
  const bool never_started = !state_.navigation_started && !state_.page_loaded && !state_.cancel_requested;

  const LocalDateTime start = clock_.Now();
  const std::int64_t start_us = clock_.MonotonicUs();
  start_us_ = start_us;
  if (!address.empty()) AppendLog(LoadingLine(FormatTimeStamp(start, formats_), address));

  // The abort time counts from the loading line, as the duration does, so
  // an aborted address never shows less than the abort time. A load that
  // never even started has spent its abort time already.
  const std::int64_t deadline = never_started ? start_deadline : DeadlineAfter(start_us, abort_us);
  while (!DeadlineReached(deadline) && !state_.page_loaded && !state_.cancel_requested)
    pump_.WaitUntil(deadline);

  if (DeadlineReached(deadline)) AppendLog(AbortLine());
  // The time stamps are wall time; the duration is measured on the
  // monotonic clock, so a clock set during the load does not change it.
  const LocalDateTime stamp = clock_.Now();
  const std::int64_t end_us = clock_.MonotonicUs();
  AppendLog(EndLine(FormatTimeStamp(stamp, formats_), FormatDuration(end_us - start_us, formats_)));

  AddressMeasurement& m = measuring_.emplace();
  m.series_start = series_start_;
  m.pass = pass_;
  m.index = index;
  m.address = address;
  // The log shows an empty line's block without its wait; the record
  // tells where the time went: the whole wait is the line's.
  const bool wait_is_the_lines = address.empty() || never_started;
  m.start = wait_is_the_lines ? requested : start;
  m.end = stamp;
  m.duration_us = end_us - (wait_is_the_lines ? requested_us : start_us);
  m.outcome = address.empty()            ? Outcome::NoAddress
              : state_.page_loaded      ? Outcome::Loaded
              : state_.cancel_requested ? Outcome::Cancelled
                                        : Outcome::Aborted;
  if (first_document_at_us_) m.first_document_us = std::max<std::int64_t>(0, *first_document_at_us_ - start_us);
  // The page's timing follows its load event by a moment; a record
  // without it would say nothing of where the time went. An earlier
  // reading, taken before the load event, lacks the load event's end. Its
  // paint times come a frame later still.
  if (m.outcome == Outcome::Loaded && page_load_at_us_) {
    const std::int64_t timing_deadline = clock_.MonotonicMs() + kTimingWaitMs;
    auto complete = [this] {
      const LoadDetails details = browser_.Details();
      return details.timing && details.timing->load_event_end > 0 && details.paint.read_after_load;
    };
    while (!complete() && !state_.cancel_requested && !DeadlineReached(timing_deadline))
      pump_.WaitUntil(timing_deadline);
  }
}

std::int64_t MeasurementSeries::DeadlineAfter(std::int64_t from_us, std::int64_t span_us) {
  // Rounded up to the next millisecond the pump counts in, so the wait is
  // never shorter than the span by the part of a millisecond.
  return (from_us + span_us + 999) / 1000;
}

void MeasurementSeries::OnBeforeNavigate() { state_.navigation_started = true; }

void MeasurementSeries::OnDocumentComplete() {
  if (!state_.pass_running) return;
  state_.page_loaded = true;
  if (!first_document_at_us_) first_document_at_us_ = clock_.MonotonicUs();
  std::optional<std::string> name = browser_.DocumentName();
  if (!name) return;
  AppendLog(DocumentLine(*name));
}

void MeasurementSeries::OnPageLoaded() {
  if (!state_.pass_running || page_load_at_us_) return;
  page_load_at_us_ = clock_.MonotonicUs();
}

void MeasurementSeries::FinishRecord() {
  if (!measuring_) return;
  // The page's own load event may come after the end line (a frame's
  // document ended the wait); it belongs to the address until the next begins.
  if (page_load_at_us_) measuring_->page_load_us = std::max<std::int64_t>(0, *page_load_at_us_ - start_us_);
  MeasurementRecord record = MakeRecord(*measuring_, browser_.Details());
  record.site = site_;
  measuring_.reset();
  if (snapshots_ && WantsSnapshot(record)) TakeSnapshot(record);
  const RecordedMeasurement measurement(record);
  TellListeners([&](SeriesListener& l) { l.Recorded(measurement); });
}

}  // namespace tarvelin
