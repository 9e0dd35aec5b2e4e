#pragma once

#include <cstdint>
#include <string>

#include "log/regional_formats.h"
#include "series/interfaces.h"

namespace tarvelin {

struct TestState {
  bool PassRunning = false;
  bool NavigationStarted = false;
  bool PageLoaded = false;
  bool CancelRequested = false;
};

// A test series: Start runs a pass over the address list at once and then
// every N minutes until Cancel. Each pass loads every address in turn and
// logs when loading began, each document that arrived, an abort when the
// abort time ran out, and the end with its duration.
//
// The pass is a loop that waits for the browser by running the event loop,
// so the browser's events, Cancel and timer ticks arrive nested inside it;
// TestState is the whole protocol between them.
class TestSeries : public BrowserEvents {
 public:
  // How long a pass waits at most for a new browser instance to start up.
  static constexpr std::int64_t kReadyWaitMs = 10'000;

  TestSeries(Browser& browser, Clock& clock, EventPump& pump, MainFormFields& fields,
             RegionalFormats formats);

  void StartBtnClick();
  void CancelBtnClick();
  void Timer1Timer();
  void CreateProtokoll();

  void WebBrowser1BeforeNavigate2() override;
  void WebBrowser1DocumentComplete() override;

  // The window is being closed: a running pass ends as after Cancel, so
  // the program can quit at once instead of after the remaining addresses.
  void FormClose();

  const TestState& State() const { return state_; }
  // From Start to Cancel; shows in the buttons and in Timer1 running.
  bool SeriesActive() const { return series_active_; }
  // The buttons' enabled state while no series / a series runs.
  static bool ButtonEnabled(Button button, bool series_active);

 private:
  void TestAddress(const std::string& address);
  void SetSeriesButtons(bool series_active);
  bool DeadlineReached(std::int64_t deadline) { return clock_.MonotonicMs() >= deadline; }

  Browser& browser_;
  Clock& clock_;
  EventPump& pump_;
  MainFormFields& fields_;
  RegionalFormats formats_;
  bool series_active_ = false;
  TestState state_;
};

}  // namespace tarvelin
