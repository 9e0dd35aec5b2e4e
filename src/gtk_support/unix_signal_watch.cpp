#include "gtk_support/unix_signal_watch.h"

#include <glib-unix.h>

#include <utility>

namespace tarvelin {

UnixSignalWatch::UnixSignalWatch(int signal_number, std::function<void()> handler, std::function<void()> report)
    : handler_(std::move(handler)), report_(std::move(report)) {
  // The source is removed in the destructor, so the pointer outlives it.
  source_id_ = g_unix_signal_add(signal_number, &UnixSignalWatch::OnSignal, this);
}

UnixSignalWatch::~UnixSignalWatch() {
  if (source_id_) g_source_remove(source_id_);
}

gboolean UnixSignalWatch::OnSignal(gpointer self) {
  auto* watch = static_cast<UnixSignalWatch*>(self);
  try {
    watch->handler_();
  } catch (...) {
    try {
      watch->report_();
    } catch (...) {
      // Nothing may leave into GLib.
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace tarvelin
