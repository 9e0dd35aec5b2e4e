#include "gtk_support/pass_timer.h"

#include <glibmm/main.h>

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
}

}  // namespace tarvelin
