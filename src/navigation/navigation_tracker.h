#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

// What the tracker has the engine load. The engine's view implements it;
// tests record what was asked.
class PageLoader {
 public:
  virtual ~PageLoader() = default;
  // Starts loading uri and returns the address as the engine spells it
  // (lower-case host, a final slash), which its navigation request will
  // carry.
  virtual std::string Load(const std::string& uri) = 0;
};

// A navigation the engine is about to start, as it asks whether it may.
struct NavigationAction {
  std::string uri;  // empty when the engine gives none
  // A server's redirect of a load already under way.
  bool redirect = false;
  // Neither a link, a form, a reload nor a step through history: the kind
  // a load of ours is, and a page's timer setting its location too.
  bool other_kind = false;
};

// The engine's events of the view's top-level load.
enum class LoadEvent { Started, Redirected, Committed, Finished };

// Where the latest navigation of one view stands, and whether an event of
// the engine belongs to it.
//
// Every navigation has a number that the page script carries in its
// messages. Until the engine has committed the navigation, the view still
// holds the earlier page, and whatever that page does (its late frames,
// its stale end, its own navigations) must not pass for this load. A
// navigation the earlier page starts by itself (a timer, a reload, a frame
// setting top.location) cancels a pending load before the engine even asks
// whether it may go ahead; so the earlier page is first replaced by an
// empty one, which ends its timers, and only then is the address loaded.
class NavigationTracker {
 public:
  // What to do with a navigation the engine asks about.
  enum class Verdict {
    Refuse,
    // The earlier page navigated by itself while the empty page was on its
    // way, and that cut the empty page off: refuse, then LeaveEarlierPage
    // again.
    RefuseAndLeaveAgain,
    Allow,
    // Allow, and report it as a before-navigate of the address.
    AllowAndReport,
  };

  // What a load event means for the view.
  enum class Step {
    Nothing,
    // The page a new view warms up on, before its first address, is in.
    WarmUpFinished,
    // A server's redirect of the address.
    OwnRedirect,
    // The address's document is in the view now.
    OwnPageCommitted,
  };

  explicit NavigationTracker(PageLoader& loader) : loader_(loader) {}

  // The pass asks for url as navigation number navigation; nothing of the
  // earlier one counts from here on. The engine would quietly show a blank
  // page for an empty address: that is no request at all, and throws
  // std::invalid_argument, so that it runs into the abort time.
  void Begin(unsigned navigation, const std::string& url);
  // Loads the empty page; once it is in, the address follows by itself.
  void LeaveEarlierPage();
  // Our Stop. An address not yet asked of the engine is not asked any more:
  // the empty page on its way may still finish loading (it is in already
  // once committed, and a stop does not cancel it), and that must not
  // start the address after the pass has given it up.
  void Stopped();

  Verdict OnNavigationAction(const NavigationAction& action);
  Step OnLoadEvent(LoadEvent event);

  // Whether a document message with this number is one of the address's,
  // shown_uri being what the view shows now.
  bool CountsDocument(double navigation, std::string_view shown_uri) const;
  // Whether a failure the engine reports is the address's; our own Stop
  // cancels too, and that is no failure of the address.
  bool CountsFailure(bool cancelled) const { return OwnLoadUnderWay() && !cancelled; }
  // Whether the status of a main-frame response is the address's: the
  // status is known as soon as the headers are in, and a server that
  // stalls after them never lets the page commit.
  bool ExpectsResponseStatus() const { return state_ == State::Accepted || state_ == State::Started; }
  // Whether the view shows the address's document (its title, its final
  // address) rather than the earlier page or the empty one.
  bool OwnPageCommitted() const { return state_ == State::Committed; }
  // For a port it will not use (1, 9, 6000, ...) the engine reports no
  // failure but commits about:blank instead: that is no document of the
  // address.
  bool ShowsBlankInstead(std::string_view shown_uri) const;

 private:
  enum class State {
    Idle,
    // Stopped while leaving the earlier page: nothing follows.
    Halted,
    Blanking,
    BlankAccepted,
    BlankStarted,
    BlankCommitted,
    Requested,
    Accepted,
    Started,
    Committed
  };

  bool BelongsToLoad(const NavigationAction& action);
  // Whether an engine report may be about the address rather than the
  // earlier page or the empty page in between.
  bool OwnLoadUnderWay() const { return state_ >= State::Requested; }
  void LoadRequested();

  PageLoader& loader_;
  State state_ = State::Idle;
  unsigned navigation_ = 0;   // carried by the page script; 0 before the first address
  std::string requested_;     // the address as the pass gave it
  std::string expected_uri_;  // the same as the engine spells it
};

}  // namespace tarvelin
