#pragma once

#include <cstdint>
#include <functional>

#include "gtk_support/gobject_ptr.h"
#include "series/series_timer.h"

namespace tarvelin {

// The series timer on the GLib main loop: every given number of minutes it
// calls on_tick, until stopped, and on_wake_up once where asked. The tick
// runs from an idle callback, outside the timeout's own dispatch: GLib
// would count the next interval from the end of a pass run inside it, and
// passes would drift off the every-N-minutes grid by their own duration.
class PassTimer : public SeriesTimer {
 public:
  PassTimer(std::function<void()> on_tick, std::function<void()> on_wake_up)
      : on_tick_(std::move(on_tick)), on_wake_up_(std::move(on_wake_up)) {}

  // Starting again restarts the interval.
  void Start(int minutes) override;
  // A tick that came just before the stop starts no pass afterwards.
  void Stop() override;
  void WakeIn(std::int64_t delay_ms) override;

 private:
  std::function<void()> on_tick_;
  std::function<void()> on_wake_up_;
  ScopedConnection timeout_;
  ScopedConnection pending_;
  ScopedConnection wake_up_;
};

}  // namespace tarvelin
