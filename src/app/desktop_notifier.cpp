/*
 * Sends each AlertNotice to the freedesktop notification service on the session bus, connecting on
 * the first notice. Before the first send it asks once, asynchronously, for the service's
 * capabilities; notices given meanwhile queue in State::waiting and go out in order when the
 * answer or its failure arrives. Each Notify reply records the service's id in shown, and a signal
 * subscription drops ids on NotificationClosed and calls on_click on ActionInvoked for those ids
 * only. All callbacks reach the shared State rather than this object and check alive, which the
 * destructor clears.
 */
#include "app/desktop_notifier.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "common/program_identity.h"

namespace tarvelin {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// warn takes one line, so line breaks in a bus error's text become spaces.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

DesktopNotifier::DesktopNotifier(std::function<void()> on_click, std::function<void(const std::string&)> warn) {
  state_->on_click = std::move(on_click);
  state_->warn = std::move(warn);
}

// Replies still under way hold State; clearing alive stops them from touching shown or on_click
// after this object is gone.
DesktopNotifier::~DesktopNotifier() {
  state_->alive = false;
  if (connection_ && subscription_) connection_->signal_unsubscribe(subscription_);
}

void DesktopNotifier::WarnOnStandardError(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kApplicationTitle, line.c_str());
}

// warned is never reset, so only the first failure of this notifier's life is reported; with no
// warn function set, nothing is reported.
void DesktopNotifier::Warn(State& state, const std::string& why) {
  if (state.warned || !state.warn) return;
  state.warned = true;
  state.warn(OneLine("Benachrichtigungen werden nicht angezeigt: " + why));
}

// A failed connection is remembered, so later notices return at once without trying the bus again
// and without a second warning.
bool DesktopNotifier::Connect() {
  if (connection_) return true;
  if (connect_failed_) return false;
  try {
    connection_ = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
  } catch (const Glib::Error& e) {
    connect_failed_ = true;
    Warn(*state_, "kein Sitzungsbus (" + e.what() + ")");
    return false;
  }
  // The click on a notice: ActionInvoked (id, action key). The service
  // sends it for every program's notices; only our own ids count.
  std::weak_ptr<State> weak = state_;
  subscription_ = connection_->signal_subscribe(
      [weak](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
             const Glib::ustring&, const Glib::ustring& signal, const Glib::VariantContainerBase& parameters) {
        // The expected parameters depend on the signal: ActionInvoked carries (id, action key) as
        // (us), NotificationClosed (id, reason) as (uu); anything that does not match is ignored.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->alive || !parameters.is_of_type(Glib::VariantType(signal == "ActionInvoked" ? "(us)" : "(uu)")))
          return;
        Glib::Variant<guint32> id;
        parameters.get_child(id, 0);
        // Ids this notifier never received from the service, or already closed, belong to other
        // programs or to nothing.
        if (state->shown.count(id.get()) == 0) return;
        if (signal == "NotificationClosed") {
          // Erasing on close keeps shown from growing with every notice over a long series.
          state->shown.erase(id.get());
        } else if (signal == "ActionInvoked" && state->on_click) {
          state->on_click();
        }
      },
      kService, kService, "", kPath);
  return true;
}

// Three states: Known sends at once; otherwise the notice queues. Only the call in state No starts
// the query, so three notices before the answer give one GetCapabilities call and three sends in
// order.
void DesktopNotifier::Notify(const AlertNotice& notice) {
  if (!Connect()) return;
  if (state_->asked == State::Asked::Known) return Send(state_, connection_, notice);
  state_->waiting.push_back(notice);
  if (state_->asked == State::Asked::Asking) return;
  state_->asked = State::Asked::Asking;
  // Whether the body is read as markup: then an address's "&" and "<" must
  // be written as entities, or the service shows a broken text or none.
  std::shared_ptr<State> state = state_;
  Glib::RefPtr<Gio::DBus::Connection> connection = connection_;
  connection_->call(
      kPath, kService, "GetCapabilities", Glib::VariantContainerBase(),
      [state, connection](Glib::RefPtr<Gio::AsyncResult>& result) {
        // Set before the try, so a failed query also ends the asking, and markup then stays false.
        state->asked = State::Asked::Known;
        try {
          const Glib::VariantContainerBase answer = connection->call_finish(result);
          Glib::Variant<std::vector<Glib::ustring>> capabilities;
          answer.get_child(capabilities, 0);
          for (const Glib::ustring& c : capabilities.get())
            if (c == "body-markup") state->markup = true;
        } catch (const Glib::Error&) {
          // Not every service answers it; the notices are tried all the same.
        }
        // The move leaves waiting in an unspecified state; clear makes it empty so Pending no
        // longer counts those notices. If this object is gone, the queued notices are dropped.
        const std::vector<AlertNotice> waiting = std::move(state->waiting);
        state->waiting.clear();
        if (!state->alive) return;
        for (const AlertNotice& notice : waiting) Send(state, connection, notice);
      },
      kService);
}

void DesktopNotifier::Send(const std::shared_ptr<State>& state, const Glib::RefPtr<Gio::DBus::Connection>& connection,
                           const AlertNotice& notice) {
  // Outages (AddressDown, ConnectionDown) get urgency 2, recoveries 1.
  const bool down = notice.kind == AlertNotice::Kind::AddressDown || notice.kind == AlertNotice::Kind::ConnectionDown;
  std::map<Glib::ustring, Glib::VariantBase> hints;
  hints["desktop-entry"] = Glib::Variant<Glib::ustring>::create(kApplicationId);
  // "Normal" for a recovery, "critical" for an outage: critical notices
  // stay until the user has seen them.
  hints["urgency"] = Glib::Variant<unsigned char>::create(down ? 2 : 1);
  // In the order of the service's Notify arguments: app name, replaces id 0 for a new notice,
  // icon, summary, body, actions as key/label pairs, hints, and an expire timeout of -1 for the
  // service's default.
  const std::vector<Glib::VariantBase> arguments = {
      Glib::Variant<Glib::ustring>::create(kApplicationTitle),
      Glib::Variant<guint32>::create(0),
      Glib::Variant<Glib::ustring>::create(kApplicationId),
      Glib::Variant<Glib::ustring>::create(notice.title),
      Glib::Variant<Glib::ustring>::create(state->markup ? Glib::Markup::escape_text(notice.body)
                                                                  : Glib::ustring(notice.body)),
      Glib::Variant<std::vector<Glib::ustring>>::create({"default", "Verlauf zeigen"}),
      Glib::Variant<std::map<Glib::ustring, Glib::VariantBase>>::create(hints),
      Glib::Variant<gint32>::create(-1),
  };
  // Counted before the call and uncounted in its reply whatever the outcome, so Pending falls back
  // once the service has answered.
  ++state->pending;
  connection->call(
      kPath, kService, "Notify", Glib::VariantContainerBase::create_tuple(arguments),
      [state, connection](Glib::RefPtr<Gio::AsyncResult>& result) {
        --state->pending;
        try {
          const Glib::VariantContainerBase answer = connection->call_finish(result);
          Glib::Variant<guint32> id;
          answer.get_child(id, 0);
          if (state->alive) state->shown.insert(id.get());
        } catch (const Glib::Error& e) {
          if (state->alive) Warn(*state, "kein Benachrichtigungsdienst (" + e.what() + ")");
        }
      },
      kService);
}

}  // namespace tarvelin
