#pragma once

#include "common/clock.h"
#include "series/event_pump.h"

namespace tarvelin {

// Waits in the GLib main loop: the window stays usable, the browser's events
// and Cancel are handled as they arrive, and an idle wait costs no CPU.
class GlibEventPump : public EventPump {
 public:
  explicit GlibEventPump(Clock& clock) : clock_(clock) {}
  void WaitUntil(std::int64_t deadline_ms) override;

 private:
  Clock& clock_;
};

}  // namespace tarvelin
