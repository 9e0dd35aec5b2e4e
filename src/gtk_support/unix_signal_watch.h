#pragma once

#include <glib.h>

#include <functional>

namespace tarvelin {

// Handles a Unix signal (SIGTERM, SIGHUP, ...) from the GLib main loop
// instead of inside the signal itself, so the handler may do anything the
// program does elsewhere. While it lives, the signal no longer ends the
// process. Handled in nested loops too: a pass that waits for a page sees it.
class UnixSignalWatch {
 public:
  // report runs inside a catch block when handler throws.
  UnixSignalWatch(int signal_number, std::function<void()> handler, std::function<void()> report);
  ~UnixSignalWatch();
  UnixSignalWatch(const UnixSignalWatch&) = delete;
  UnixSignalWatch& operator=(const UnixSignalWatch&) = delete;

 private:
  static gboolean OnSignal(gpointer self);

  std::function<void()> handler_;
  std::function<void()> report_;
  guint source_id_ = 0;
};

}  // namespace tarvelin
