#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "log/regional_formats.h"
#include "record/measurement_record.h"
#include "record/picture_store.h"
#include "record/snapshot_rule.h"
#include "series/browser.h"
#include "series/event_pump.h"
#include "series/series_listener.h"
#include "series/series_settings.h"
#include "series/series_timer.h"

namespace tarvelin {

// The whole protocol between a waiting pass and the handlers that run
// nested inside it: the browser's events, Cancel and the timer's ticks.
struct PassState {
  bool pass_running = false;
  bool navigation_started = false;
  bool page_loaded = false;
  bool cancel_requested = false;
};

// A measurement series: Start runs a pass over the address list at once
// and then every N minutes until Cancel. Each pass loads every address in
// turn and logs when loading began, each document that arrived, an abort
// when the abort time ran out, and the end with its duration.
//
// The pass is a loop that waits for the browser by running the event loop,
// so the browser's events, Cancel and timer ticks arrive nested inside it;
// PassState is the whole protocol between them. Everything it measures
// and writes goes to its listeners, in the order they were added.
class MeasurementSeries : public BrowserEvents {
 public:
  // How long a pass waits at most for a new browser instance to start up.
  static constexpr std::int64_t kReadyWaitMs = 10'000;
  // How long an address that loaded waits at most for the engine's timing
  // of its page, which follows the load event by a turn of the loop, and
  // its paint times, which follow at the next frame (the page script gives
  // up on a frame after 250 ms).
  static constexpr std::int64_t kTimingWaitMs = 500;
  // How long before its tick the next pass's browser is made, so that its
  // engine has started by the time the pass begins.
  static constexpr std::int64_t kPrepareLeadMs = 10'000;
  // How long the pass waits at most for the picture of a load that went
  // wrong, before the next address clears the view.
  static constexpr std::int64_t kSnapshotWaitMs = 3'000;
  // How much earlier than its point on the grid a tick may come: a timer
  // of whole seconds rounds to the nearest second, up to a quarter second
  // early.
  static constexpr std::int64_t kEarlyTickMs = 1'000;

  MeasurementSeries(Browser& browser, Clock& clock, EventPump& pump, SeriesSettings& settings,
                    SeriesTimer& timer, RegionalFormats formats);

  // The Start and Cancel buttons.
  void Start();
  void Cancel();
  // The series timer's tick: the next pass.
  void OnTimer();
  // The series timer's wake-up: the next pass's browser is made now.
  void OnWakeUp();
  // Without a window nobody looks at the last page: every pass then
  // releases its browser when it ends, and nothing of the engine runs
  // until shortly before the next pass.
  void ReleaseBrowserAfterPasses(bool release) { release_after_passes_ = release; }
  // One pass over the address list; does nothing while a pass runs.
  void RunPass();

  void OnBeforeNavigate() override;
  void OnDocumentComplete() override;
  void OnPageLoaded() override;

  // From now on listener hears of the series, after those added before.
  // It must outlive the series or be removed first.
  void AddListener(SeriesListener& listener);
  void RemoveListener(SeriesListener& listener);

  // From the next record on, a load that went wrong while the view showed
  // something (WantsSnapshot) gets a picture, in the folder folder() names
  // then ("" for none), kept within the bound of store. The store must
  // outlive the series or snapshots be disabled first.
  using SnapshotFolder = std::function<std::string()>;
  void EnableSnapshots(SnapshotFolder folder, PictureStore& store);
  void DisableSnapshots() { snapshots_.reset(); }

  // The window is being closed: a running pass ends as after Cancel, so
  // the program can quit at once instead of after the remaining addresses.
  void OnWindowClosing();

  const PassState& State() const { return state_; }
  // From Start to Cancel, while the series timer runs.
  bool SeriesActive() const { return series_active_; }

 private:
  void MeasureAddress(int index, const std::string& address);
  // Makes the next pass's browser kPrepareLeadMs before the tick that
  // starts it, or at once when that moment has passed already.
  void PrepareForNextTick();
  // The time since Start, never before the grid point of the pass that
  // runs or ran last: the first grid point after it is the next pass's.
  std::int64_t GridElapsedMs();
  void ShowProgress(int address, int addresses);
  // Tells the listeners the next pass anew where it moved: a tick that
  // passed while a pass ran is skipped.
  void RefreshNextPass();
  // The record of the address measured last, with what the engine has
  // told of it by now.
  void FinishRecord();
  // The picture of what the view shows now, for record; bounded.
  void TakeSnapshot(MeasurementRecord& record);
  void AppendLog(const std::string& line);
  template <typename Tell>
  void TellListeners(Tell tell) {
    for (SeriesListener* listener : listeners_) tell(*listener);
  }
  bool DeadlineReached(std::int64_t deadline) { return clock_.MonotonicMs() >= deadline; }
  // The first millisecond of the monotonic clock at which span_us has
  // passed since from_us.
  static std::int64_t DeadlineAfter(std::int64_t from_us, std::int64_t span_us);

  Browser& browser_;
  Clock& clock_;
  EventPump& pump_;
  SeriesSettings& settings_;
  SeriesTimer& timer_;
  RegionalFormats formats_;
  bool series_active_ = false;
  bool release_after_passes_ = false;
  PassState state_;
  std::vector<SeriesListener*> listeners_;
  LocalDateTime series_start_;
  std::int64_t series_start_ms_ = 0;  // on the monotonic clock
  std::int64_t pass_tick_ms_ = 0;  // the grid point of the pass that runs or ran last, from Start
  int interval_minutes_ = 1;
  std::optional<std::string> site_;
  int pass_ = 0;
  // What the listeners were told last of the running series.
  SeriesProgress shown_progress_;
  // The address whose record is still open, and when its events came.
  std::optional<AddressMeasurement> measuring_;
  std::int64_t start_us_ = 0;
  std::optional<std::int64_t> first_document_at_us_;
  std::optional<std::int64_t> page_load_at_us_;
  struct Snapshots {
    SnapshotFolder folder;
    PictureStore* store;
  };
  std::optional<Snapshots> snapshots_;
};

}  // namespace tarvelin
