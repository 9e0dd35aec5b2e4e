#include "gtk_support/pass_timer.h"

#include <glibmm/main.h>

#include <algorithm>
#include <limits>

namespace tarvelin {

void PassTimer::Start(int minutes) {
  // Whole seconds: a millisecond count of up to 100,000 minutes would not
  // fit the timeout's 32-bit interval.
  timeout_ = Glib::signal_timeout().connect_seconds(
      [this] {
        pending_ = Glib::signal_idle().connect([this] {
          on_tick_();
          return false;
        });
        return true;
      },
      static_cast<unsigned>(minutes) * 60u);
}

void PassTimer::Stop() {
  timeout_.disconnect();
  pending_.disconnect();
  wake_up_.disconnect();
}

void PassTimer::WakeIn(std::int64_t delay_ms) {
  auto wake_up = [this] {
    on_wake_up_();
    return false;
  };
  // Milliseconds where they fit the timeout's 32-bit interval (49 days);
  // beyond, a second more or less does not matter.
  constexpr std::int64_t kLongest = std::numeric_limits<unsigned>::max();
  const std::int64_t delay = std::max<std::int64_t>(0, delay_ms);
  if (delay <= kLongest)
    wake_up_ = Glib::signal_timeout().connect(wake_up, static_cast<unsigned>(delay));
  else
    wake_up_ = Glib::signal_timeout().connect_seconds(wake_up, static_cast<unsigned>(delay / 1000));
}

}  // namespace tarvelin
