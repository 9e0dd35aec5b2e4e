#pragma once

#include <cstdint>

namespace tarvelin {

// The event loop, as a waiting pass uses it.
class EventPump {
 public:
  virtual ~EventPump() = default;
  // Handles pending events; when none is pending, blocks until the next
  // event arrives or the monotonic clock reaches deadline_ms, whichever is
  // first. Never busy-waits.
  virtual void WaitUntil(std::int64_t deadline_ms) = 0;
};

}  // namespace tarvelin
