#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outage/outages.h"
#include "series/series_listener.h"

namespace tarvelin {

// One message for the desk: something went down or came back.
struct AlertNotice {
  enum class Kind { AddressDown, AddressUp, ConnectionDown, ConnectionUp };
  Kind kind = Kind::AddressDown;
  std::optional<std::string> site;
  std::string address;  // empty for the connection
  std::string title;
  std::string body;

  friend bool operator==(const AlertNotice&, const AlertNotice&) = default;
};

// Where the notices go: the desktop's notification service in the window.
class AlertSink {
 public:
  virtual ~AlertSink() = default;
  virtual void Notify(const AlertNotice& notice) = 0;
};

// How many failed loads in a row make an address "down", unless the user
// chose otherwise: one failed pass alone stays quiet.
inline constexpr int kDefaultFailuresBeforeAlert = 2;
inline constexpr int kMaxFailuresBeforeAlert = 99;

// Listens to a series and tells the sink when an address or the whole
// connection went down and when it came back, by the outages the records
// make (OutageTracker):
//
// - An address is down once N loads of it in a row failed; the connection
//   once N passes in a row failed in every address. Both are decided at
//   the end of a pass, so that a pass in which every address failed gives
//   the one connection notice and not one per address as well.
// - An address that went down while its connection was reported down is
//   covered by that notice; should it still fail once the connection is
//   back, it is reported then, on its own.
// - Up again at the first load that succeeds, with how long it was down,
//   but only for what was reported down: the user hears of each change
//   once, and never of a recovery without its outage.
// - Nothing while no series runs, and nothing while switched off; an
//   outage still open when switched on is reported at the next pass's end.
class AlertWatcher : public SeriesListener {
 public:
  explicit AlertWatcher(AlertSink& sink) : sink_(sink) {}

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  // Held within 1 and kMaxFailuresBeforeAlert.
  void SetFailuresBeforeAlert(int failures);
  int FailuresBeforeAlert() const { return failures_before_alert_; }

  void SeriesStarted(const LocalDateTime& start) override;
  void SeriesEnded() override;
  void Recorded(const RecordedMeasurement& measurement) override;
  void PassEnded(int pass) override;

 private:
  using AddressKey = std::pair<std::optional<std::string>, std::string>;
  struct Watched {
    Outage outage;
    bool reported = false;
  };

  void Follow(const std::vector<OutageChange>& changes);
  void Ended(const Outage& outage, const Watched& watched);
  void ReportWhatIsDown();
  void Send(AlertNotice notice);

  AlertSink& sink_;
  bool enabled_ = true;
  int failures_before_alert_ = kDefaultFailuresBeforeAlert;
  bool running_ = false;
  OutageTracker tracker_;
  std::map<AddressKey, Watched> addresses_;
  std::map<std::optional<std::string>, Watched> connections_;
};

// How long something was down, for "nach …": "40 Sekunden", "1 Minute",
// "14 Minuten", "2 Stunden und 5 Minuten", "3 Tagen und 1 Stunde". Below a
// minute in seconds, then rounded to whole minutes.
std::string DowntimeText(std::int64_t microseconds);

}  // namespace tarvelin
