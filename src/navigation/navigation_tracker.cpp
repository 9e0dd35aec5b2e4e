#include "navigation/navigation_tracker.h"

#include <stdexcept>

namespace tarvelin {
namespace {

constexpr std::string_view kBlank = "about:blank";

}  // namespace

void NavigationTracker::Begin(unsigned navigation, const std::string& url) {
  navigation_ = navigation;
  requested_ = url;
  expected_uri_.clear();
  state_ = State::Requested;
  if (url.empty()) throw std::invalid_argument("empty address");
}

void NavigationTracker::LeaveEarlierPage() {
  state_ = State::Blanking;
  loader_.Load(std::string(kBlank));
}

void NavigationTracker::Stopped() {
  if (state_ >= State::Blanking && state_ <= State::BlankCommitted) state_ = State::Halted;
}

void NavigationTracker::LoadRequested() {
  state_ = State::Requested;
  expected_uri_ = loader_.Load(requested_);
}

NavigationTracker::Verdict NavigationTracker::OnNavigationAction(const NavigationAction& action) {
  const State before = state_;
  if (!BelongsToLoad(action))
    return before == State::BlankAccepted || before == State::BlankStarted ? Verdict::RefuseAndLeaveAgain
                                                                           : Verdict::Refuse;
  return OwnLoadUnderWay() ? Verdict::AllowAndReport : Verdict::Allow;
}

bool NavigationTracker::BelongsToLoad(const NavigationAction& action) {
  switch (state_) {
    case State::Idle:
      // Before the first address: the warm-up load.
      return true;
    case State::Blanking:
      if (!action.redirect && action.uri == kBlank) {
        state_ = State::BlankAccepted;
        return true;
      }
      return false;
    case State::Halted:
    case State::BlankAccepted:
    case State::BlankStarted:
    case State::BlankCommitted:
      return false;
    case State::Requested:
      // Only our own request; the earlier page's timers, refreshes and
      // reloads come here too, and would replace it. A request without an
      // address is nobody's, even after an empty address.
      if (!action.redirect && action.other_kind && !action.uri.empty() &&
          (action.uri == expected_uri_ || action.uri == requested_)) {
        state_ = State::Accepted;
        return true;
      }
      return false;
    case State::Accepted:
    case State::Started:
      // The server's redirects of our request; the earlier page is still
      // shown and may still try to navigate.
      return action.redirect;
    case State::Committed:
      // Our page is in the view now: its frames, and its own navigations.
      return true;
  }
  return false;
}

NavigationTracker::Step NavigationTracker::OnLoadEvent(LoadEvent event) {
  // The earlier page's own end (its FINISHED after Stop) arrives after the
  // next Begin; only what follows our own start counts.
  switch (event) {
    case LoadEvent::Started:
      if (state_ == State::BlankAccepted) state_ = State::BlankStarted;
      if (state_ == State::Accepted) state_ = State::Started;
      return Step::Nothing;
    case LoadEvent::Redirected:
      return state_ == State::Started ? Step::OwnRedirect : Step::Nothing;
    case LoadEvent::Committed:
      if (state_ == State::BlankStarted) state_ = State::BlankCommitted;
      if (state_ == State::Started) {
        state_ = State::Committed;
        return Step::OwnPageCommitted;
      }
      return Step::Nothing;
    case LoadEvent::Finished:
      if (state_ == State::Idle) return Step::WarmUpFinished;
      // The earlier page is gone: now the address itself.
      if (state_ == State::BlankCommitted) LoadRequested();
      return Step::Nothing;
  }
  return Step::Nothing;
}

bool NavigationTracker::CountsDocument(double navigation, std::string_view shown_uri) const {
  // Documents of the earlier page carry its number, or come before ours is
  // committed (a frame it adds late gets our script, not our page).
  return state_ == State::Committed && navigation == navigation_ && !ShowsBlankInstead(shown_uri);
}

bool NavigationTracker::ShowsBlankInstead(std::string_view shown_uri) const {
  return shown_uri == kBlank && requested_ != kBlank;
}

}  // namespace tarvelin
