#include "gtk_support/glib_event_pump.h"

#include <glibmm/main.h>

#include <algorithm>

#include "gtk_support/gobject_ptr.h"

namespace tarvelin {

void GlibEventPump::WaitUntil(std::int64_t deadline_ms) {
  auto context = Glib::MainContext::get_default();
  const std::int64_t remaining = deadline_ms - clock_.MonotonicMs();
  if (remaining <= 0) {
    context->iteration(false);
    return;
  }
  // A timeout at the deadline wakes the blocking iteration when nothing else
  // happens. Long waits are cut into hours; the caller simply waits again.
  const auto wake_after = static_cast<unsigned>(std::min<std::int64_t>(remaining, 3'600'000));
  ScopedConnection wake = Glib::signal_timeout().connect([] { return false; }, wake_after);
  context->iteration(true);
}

}  // namespace tarvelin
