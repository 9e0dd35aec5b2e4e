#pragma once

#include <giomm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "alerts/alert_watcher.h"

namespace tarvelin {

// Shows notices on the desktop through the freedesktop notification
// service (org.freedesktop.Notifications on the session bus), under the
// application id of the desktop file. A click on one of ours calls
// on_click.
//
// Not through GNotification: where GNOME's shell offers org.gtk.Notifications
// GLib hands notices to it, and the shell answers a click by activating the
// application under its id on the bus. This program starts a window of its
// own each time (non-unique) and never owns that name, so the click would
// start another copy instead of bringing this window forward. GLib also
// keeps a failure to itself, as a warning of its own.
//
// Without a notification service a notice is dropped; warn hears of it once,
// with one line.
class DesktopNotifier : public AlertSink {
 public:
  explicit DesktopNotifier(std::function<void()> on_click,
                           std::function<void(const std::string&)> warn = WarnOnStandardError);
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  void Notify(const AlertNotice& notice) override;

  // Notices given and not yet answered by the service (or dropped).
  int Pending() const { return state_->pending + static_cast<int>(state_->waiting.size()); }

  static void WarnOnStandardError(const std::string& line);

 private:
  // What the service's answers reach: it outlives this object while a
  // call is under way, and is told when this object is gone.
  struct State {
    bool alive = true;
    bool warned = false;
    // The service's capabilities, asked once before the first notice.
    enum class Asked { No, Asking, Known } asked = Asked::No;
    bool markup = false;
    int pending = 0;
    std::vector<AlertNotice> waiting;  // until the capabilities are known
    std::set<std::uint32_t> shown;     // the service's ids of our notices
    std::function<void()> on_click;
    std::function<void(const std::string&)> warn;
  };

  bool Connect();
  static void Send(const std::shared_ptr<State>& state, const Glib::RefPtr<Gio::DBus::Connection>& connection,
                   const AlertNotice& notice);
  static void Warn(State& state, const std::string& why);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  Glib::RefPtr<Gio::DBus::Connection> connection_;
  bool connect_failed_ = false;
  unsigned subscription_ = 0;
};

}  // namespace tarvelin
