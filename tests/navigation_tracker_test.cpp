#include "navigation/navigation_tracker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelin::testing {
namespace {

// The engine as the tracker sees it: it notes what it was asked to load
// and spells an address its own way (lower case), as the real engine
// writes a host.
class RecordingLoader : public PageLoader {
 public:
  std::vector<std::string> loads;
  std::string Load(const std::string& uri) override {
    loads.push_back(uri);
    std::string spelled = uri;
    for (char& c : spelled) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return spelled;
  }
};

// Runs one step written as the view would meet it and says what came of
// it, the way a row of the table below writes it after "->".
//   navigate N URL        Navigate: the tracker begins, then leaves the earlier page
//   ask [redirect|link] URL   the engine asks whether a navigation may go ahead
//   started, redirected, committed, finished   the engine's load events
//   document N [on URL]   a message of the page script carrying number N,
//                         with the view showing URL (the address asked for)
//   stop                  our Stop, as the pass gives the address up
//   failed [cancelled]    the engine reports a failure (or our Stop's cancel)
//   page?  status?        what the view asks before its title and final
//                         address, and before noting a response's status
class Driver {
 public:
  std::string Run(const std::string& step) {
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    const std::size_t loads_before = loader_.loads.size();
    std::string outcome = Act(verb, words);
    for (std::size_t i = loads_before; i < loader_.loads.size(); ++i)
      outcome += (outcome.empty() ? "" : ", ") + ("load " + loader_.loads[i]);
    return outcome.empty() ? step : step + " -> " + outcome;
  }

 private:
  std::string Act(const std::string& verb, std::istringstream& words) {
    if (verb == "navigate") {
      unsigned number = 0;
      std::string url;
      words >> number >> url;
      shown_ = url;
      try {
        tracker_.Begin(number, url);
      } catch (const std::invalid_argument&) {
        return "refused";
      }
      tracker_.LeaveEarlierPage();
      return "";
    }
    if (verb == "ask") {
      NavigationAction action;
      action.other_kind = true;
      words >> action.uri;
      if (action.uri == "redirect") {
        action.redirect = true;
        words >> action.uri;
      } else if (action.uri == "link") {
        action.other_kind = false;
        words >> action.uri;
      }
      switch (tracker_.OnNavigationAction(action)) {
        case NavigationTracker::Verdict::Refuse:
          return "refuse";
        case NavigationTracker::Verdict::RefuseAndLeaveAgain:
          // As the view does: the refusal first, then the empty page again.
          tracker_.LeaveEarlierPage();
          return "refuse";
        case NavigationTracker::Verdict::Allow:
          return "allow";
        case NavigationTracker::Verdict::AllowAndReport:
          return "allow, report";
      }
    }
    if (verb == "started" || verb == "redirected" || verb == "committed" || verb == "finished") {
      const LoadEvent event = verb == "started"      ? LoadEvent::Started
                              : verb == "redirected" ? LoadEvent::Redirected
                              : verb == "committed"  ? LoadEvent::Committed
                                                     : LoadEvent::Finished;
      switch (tracker_.OnLoadEvent(event)) {
        case NavigationTracker::Step::Nothing:
          return "";
        case NavigationTracker::Step::WarmUpFinished:
          return "warm";
        case NavigationTracker::Step::OwnRedirect:
          return "own redirect";
        case NavigationTracker::Step::OwnPageCommitted:
          return "own page";
      }
    }
    if (verb == "document") {
      double number = 0;
      std::string on, shown = shown_;
      words >> number >> on >> shown;
      return tracker_.CountsDocument(number, shown) ? "counted" : "dropped";
    }
    if (verb == "failed") {
      std::string kind;
      words >> kind;
      return tracker_.CountsFailure(kind == "cancelled") ? "counted" : "ignored";
    }
    if (verb == "stop") {
      tracker_.Stopped();
      return "";
    }
    if (verb == "page?") return tracker_.OwnPageCommitted() ? "own page" : "no page";
    if (verb == "status?") return tracker_.ExpectsResponseStatus() ? "noted" : "not noted";
    throw std::invalid_argument("unknown step: " + verb);
  }

  RecordingLoader loader_;
  NavigationTracker tracker_{loader_};
  std::string shown_;
};

struct Row {
  const char* name;
  std::vector<std::string> lines;  // "step -> what came of it"
};

// A row that goes on from a beginning written once.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The first address of a view, up to its request once the empty page is in.
const std::vector<std::string> kFirstAddressRequested = {
    "navigate 1 http://a.test/ -> load about:blank",
    "ask about:blank -> allow",
    "started",
    "committed",
    "finished -> load http://a.test/",
};
// The same, up to its page being in the view.
const std::vector<std::string> kFirstAddressLoaded =
    Then(kFirstAddressRequested, {"ask http://a.test/ -> allow, report", "started", "committed -> own page"});

const Row kRows[] = {
    {"the warm-up page before the first address is allowed, never reported",
     {"ask http://127.0.0.1:4711/ -> allow", "started", "committed", "document 0 -> dropped",
      "finished -> warm", "page? -> no page"}},
    {"normal path: the empty page, then the address; its frames and its top count",
     {"navigate 1 http://a.test/ -> load about:blank",
      "ask about:blank -> allow",
      "document 1 -> dropped",  // the empty page runs the script with the new number
      "started",
      "committed",
      "status? -> not noted",
      "finished -> load http://a.test/",
      "page? -> no page",
      "ask http://a.test/ -> allow, report",
      "status? -> noted",
      "started",
      "committed -> own page",
      "status? -> not noted",
      "document 1 -> counted",
      "document 1 -> counted",
      "finished",
      "page? -> own page"}},
    {"the engine spells the address its own way; both spellings are ours",
     {"navigate 1 http://A.test/ -> load about:blank", "ask about:blank -> allow", "started", "committed",
      "finished -> load http://A.test/", "ask http://a.test/ -> allow, report", "started",
      "committed -> own page", "document 1 -> counted"}},
    {"a server's redirects of the address are reported and counted",
     Then(kFirstAddressRequested,
          {"ask http://a.test/ -> allow, report", "ask redirect http://b.test/ -> allow, report", "started",
           "ask redirect http://c.test/ -> allow, report", "redirected -> own redirect", "status? -> noted",
           "committed -> own page", "document 1 on http://c.test/ -> counted"})},
    {"late frames, stale end and stale failure of the earlier page are dropped",
     Then(kFirstAddressLoaded,
          {"navigate 2 http://b.test/ -> load about:blank", "document 1 -> dropped", "failed -> ignored",
           "finished", "committed", "ask about:blank -> allow", "document 1 -> dropped", "started", "committed",
           "finished -> load http://b.test/", "document 1 -> dropped", "ask http://b.test/ -> allow, report",
           "started", "document 1 -> dropped", "committed -> own page", "document 1 -> dropped",
           "document 2 -> counted"})},
    {"a page navigating itself while the empty page is on its way starts the empty page again",
     Then(kFirstAddressLoaded,
          {"navigate 2 http://b.test/ -> load about:blank", "ask about:blank -> allow",
           "ask http://a.test/?reloaded -> refuse, load about:blank", "ask about:blank -> allow", "started",
           "ask link http://a.test/next -> refuse, load about:blank", "ask about:blank -> allow", "started",
           "committed", "ask http://a.test/late -> refuse", "finished -> load http://b.test/",
           "ask http://b.test/ -> allow, report", "started", "committed -> own page", "document 2 -> counted"})},
    {"the earlier page's own navigations cannot replace the pending address",
     Then(kFirstAddressLoaded,
          {"navigate 2 http://b.test/ -> load about:blank", "ask about:blank -> allow", "started", "committed",
           "finished -> load http://b.test/", "ask http://a.test/?timer -> refuse",
           "ask link http://b.test/ -> refuse",  // a reload or link, even to the same address
           "ask redirect http://b.test/ -> refuse", "ask http://b.test/ -> allow, report",
           "ask http://a.test/?timer -> refuse", "started", "ask http://a.test/?timer -> refuse",
           "committed -> own page", "document 2 -> counted"})},
    {"the address's own page may navigate and load frames once it is in",
     Then(kFirstAddressLoaded,
          {"ask http://a.test/frame -> allow, report", "ask link http://a.test/next -> allow, report",
           "document 1 -> counted"})},
    {"forged or foreign completions are dropped",
     Then(kFirstAddressLoaded,
          {"document 0 -> dropped",   // the number of the warm-up pages
           "document 2 -> dropped",   // a number not yet given
           "document -1 -> dropped",  // a message without a number
           "document 1.5 -> dropped", "document 1 -> counted"})},
    {"a port the engine will not use shows the empty page: no document of the address",
     {"navigate 1 http://a.test:6000/ -> load about:blank", "ask about:blank -> allow", "started", "committed",
      "finished -> load http://a.test:6000/", "ask http://a.test:6000/ -> allow, report", "started",
      "committed -> own page", "document 1 on about:blank -> dropped", "document 1 -> counted"}},
    {"about:blank asked for is the address itself",
     {"navigate 1 about:blank -> load about:blank", "ask about:blank -> allow", "started", "committed",
      "finished -> load about:blank", "ask about:blank -> allow, report", "started", "committed -> own page",
      "document 1 on about:blank -> counted"}},
    {"an empty address is no request: nothing is loaded, nothing of the earlier page counts",
     Then(kFirstAddressLoaded,
          {"navigate 2 -> refused", "page? -> no page", "document 1 -> dropped", "document 2 -> dropped",
           "ask link http://a.test/next -> refuse", "ask -> refuse"})},
    {"Stop before the empty page is in: the address is never requested",
     {"navigate 1 http://a.test/ -> load about:blank", "stop", "failed cancelled -> ignored", "finished",
      "page? -> no page", "document 1 -> dropped"}},
    {"Stop while the empty page loads: the address is never requested",
     {"navigate 1 http://a.test/ -> load about:blank", "ask about:blank -> allow", "started", "stop",
      "failed cancelled -> ignored", "finished", "page? -> no page"}},
    {"Stop once the empty page is in but before it finished: it finishes uncancelled, the address is never requested",
     {"navigate 1 http://a.test/ -> load about:blank", "ask about:blank -> allow", "started", "committed", "stop",
      "finished", "ask http://a.test/ -> refuse", "page? -> no page", "status? -> not noted",
      "document 1 -> dropped"}},
    {"Stop before the engine took up the address: the cancel is no failure, nothing completes",
     Then(kFirstAddressRequested,
          {"stop", "failed cancelled -> ignored", "finished", "page? -> no page", "document 1 -> dropped"})},
    {"Stop after the address started: the cancel is no failure, a real failure is",
     Then(kFirstAddressRequested, {"ask http://a.test/ -> allow, report", "started", "stop", "failed cancelled -> ignored",
                                   "failed -> counted", "finished", "page? -> no page"})},
    {"Stop after the address's page is in: the page stays the address's",
     Then(kFirstAddressLoaded,
          {"stop", "failed cancelled -> ignored", "finished", "page? -> own page", "document 1 -> counted"})},
    {"after a Stop the next address loads normally",
     Then(kFirstAddressLoaded,
          {"stop", "failed cancelled -> ignored", "finished", "navigate 2 http://b.test/ -> load about:blank",
           "ask about:blank -> allow", "started", "committed", "finished -> load http://b.test/",
           "ask http://b.test/ -> allow, report", "started", "committed -> own page", "document 2 -> counted"})},
};

TEST(NavigationTrackerTest, EventSequences) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Driver driver;
    std::vector<std::string> seen;
    for (const std::string& line : row.lines) seen.push_back(driver.Run(line.substr(0, line.find(" -> "))));
    EXPECT_EQ(seen, row.lines);
  }
}

}  // namespace
}  // namespace tarvelin::testing
