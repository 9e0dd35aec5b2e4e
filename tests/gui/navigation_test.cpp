// Every load is credited to its own address: what an earlier address's page
// does after the pass has moved on (late frames, its own navigations, print
// dialogs) never ends a later address's wait or writes a line in its block.

#include <gmock/gmock.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "browser/webkit_browser.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

::testing::Matcher<std::string> EndAfterSeconds(int from, int to) {
  std::string alternatives;
  for (int s = from; s <= to; ++s) alternatives += (s == from ? "" : "|") + std::string(s < 10 ? "0" : "") + std::to_string(s);
  return MatchesRegex(".*\tEnde der Downloadaktion; Dauer: 0?0:00:(" + alternatives + ")");
}

double NowMs() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

TEST_F(MainWindowTest, LateFrameOfAStoppedPageDoesNotEndTheNextAddress) {
  SetAddresses({server.Url("/frames"), server.Url("/redirect/3"), server.Url("/plain")});

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(),
              ElementsAre(LoadingLine(server.Url("/frames")), kDocument + "Rahmen", EndLine(),
                          LoadingLine(server.Url("/redirect/3")), kDocument + kPlainTitle, EndLine(),
                          LoadingLine(server.Url("/plain")), kDocument + kPlainTitle, EndLine()))
      << LogText();
  EXPECT_EQ(server.RequestCount("/redirect/2"), 1) << "the redirect chain was followed";
  EXPECT_EQ(server.RequestCount("/plain"), 2);
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(MainWindowTest, FirstFrameEndsTheMeasurementBeforeTheSlowFrameArrives) {
  SetAddresses({server.Url("/frames")});

  main_window->OnStartClicked();
  const double end_line_at = NowMs();

  EXPECT_THAT(main_window->LogLines(), ElementsAre(LoadingLine(server.Url("/frames")), kDocument + "Rahmen", EndLine()));
  // The slow frame is still on its way when the end line is written.
  ASSERT_TRUE(RunUntil([&] { return server.RequestCount("/frame/b") == 1 && server.LastByteMs() > 0; }));
  RunFor(400);
  EXPECT_LT(end_line_at, server.LastByteMs());
  EXPECT_EQ(main_window->LogLines().size(), 3u) << "nothing is written after the pass";
}

TEST_F(MainWindowTest, SelfNavigatingPageDoesNotTakeOverTheNextAddresses) {
  const std::string refused = RefusedAddress();
  SetAddresses({server.Url("/selfnav"), refused, server.Url("/slow?s=8"), server.Url("/plain")});
  main_window->AbortField().Entry().set_text("1");

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(),
              ElementsAre(LoadingLine(server.Url("/selfnav")), kDocument + "Startseite", EndLine(),
                          LoadingLine(refused), kAbortLine, MatchesRegex(".*\tEnde der Downloadaktion; Dauer: 0?0:0(0:59|1:00)"),
                          LoadingLine(server.Url("/slow?s=8")), kDocument + "Langsam", EndAfterSeconds(7, 9),
                          LoadingLine(server.Url("/plain")), kDocument + kPlainTitle, EndLine()))
      << LogText();
  EXPECT_EQ(server.RequestCount("/n/Ziel"), 0) << "the earlier page started no navigation";
}

// The same for every way a page can navigate on its own, on the adapter:
// once the next address is asked for, the earlier page gets no chance to
// navigate and only the next address's document completes.
struct SelfNavigation {
  const char* name;
  const char* page;
  const char* target;  // what the page navigates to
};

class SelfNavigationTest : public ::testing::TestWithParam<SelfNavigation> {};

struct DocumentRecorder : BrowserEvents {
  Browser* browser = nullptr;
  std::vector<std::string> titles;
  void OnBeforeNavigate() override {}
  void OnDocumentComplete() override { titles.push_back(browser->DocumentName().value_or("(none)")); }
};

// Counts decide-policy emissions for a navigation to a given path, whoever
// handles them: a sign that the page was still there to try.
struct NavigationWatch {
  std::string path;
  int seen = 0;
  gulong hook = 0;
  guint signal = 0;
  NavigationWatch(std::string p) : path(std::move(p)) {
    signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    hook = g_signal_add_emission_hook(signal, 0, &NavigationWatch::OnEmission, this, nullptr);
  }
  ~NavigationWatch() { g_signal_remove_emission_hook(signal, hook); }
  static gboolean OnEmission(GSignalInvocationHint*, guint n, const GValue* values, gpointer data) {
    auto* self = static_cast<NavigationWatch*>(data);
    if (n < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri.ends_with(self->path)) ++self->seen;
    return TRUE;
  }
};

TEST_P(SelfNavigationTest, EarlierPageCannotReplaceThePendingLoad) {
  const SelfNavigation& c = GetParam();
  LocalServer& server = TestServer::Get();
  BrowserHostWindow host;
  std::vector<std::string> reported;
  WebKitBrowser browser(host.box(), [&] { reported.push_back("error"); });
  DocumentRecorder events;
  events.browser = &browser;
  browser.Replace(events);
  browser.Navigate(server.Url(c.page));
  ASSERT_TRUE(RunUntil([&] { return !events.titles.empty(); }));
  server.ResetCounts();
  NavigationWatch watch(c.target);

  events.titles.clear();
  browser.Stop();
  browser.Navigate(server.Url("/slow?s=3"));

  ASSERT_TRUE(RunUntil([&] { return !events.titles.empty(); }));
  RunFor(100);
  // The slow page takes longer than the earlier page waits before it
  // navigates, which it would have done by now.
  EXPECT_THAT(events.titles, ElementsAre("Langsam"));
  EXPECT_EQ(server.RequestCount(c.target), 0);
  EXPECT_EQ(watch.seen, 0) << "the earlier page was still alive";
  EXPECT_THAT(reported, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, SelfNavigationTest,
                         ::testing::Values(SelfNavigation{"Timer", "/selfnav", "/n/Ziel"},
                                           SelfNavigation{"MetaRefresh", "/metarefresh", "/n/Meta"},
                                           SelfNavigation{"Reload", "/reloading", "/reloading"},
                                           SelfNavigation{"FrameSetsTopLocation", "/frametop", "/n/Oben"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FakeLoadTest, PageIsCompleteOnlyAfterItsLastByte) {
  LocalServer& server = TestServer::Get();
  BrowserHostWindow host;
  WebKitBrowser browser(host.box(), [] {});
  DocumentRecorder events;
  events.browser = &browser;
  browser.Replace(events);
  std::string title_seen;
  SignalConnection watch_title(browser.View(), g_signal_connect(browser.View(), "notify::title",
                                     G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, std::string* out) {
                                       if (const char* t = webkit_web_view_get_title(v)) *out = t;
                                     }),
                                     &title_seen));

  browser.Navigate(server.Url("/fakeload?s=2"));

  // The page sets this title right after dispatching its fake load event.
  ASSERT_TRUE(RunUntil([&] { return title_seen == "Vorgetäuscht"; }));
  EXPECT_THAT(events.titles, IsEmpty()) << "the fake load event was taken for completion";
  ASSERT_TRUE(RunUntil([&] { return !events.titles.empty(); }));
  const double complete_at = NowMs();
  EXPECT_GE(complete_at, server.LastByteMs()) << "complete before the image's last byte";
}

TEST_F(MainWindowTest, PrintingPageShowsNoDialogAndThePassGoesOn) {
  SetAddresses({server.Url("/print"), server.Url("/plain")});

  main_window->OnStartClicked();
  RunFor(300);

  EXPECT_THAT(main_window->LogLines(), ElementsAre(LoadingLine(server.Url("/print")), kDocument + "Drucken", EndLine(),
                                                   LoadingLine(server.Url("/plain")), kDocument + kPlainTitle, EndLine()));
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    EXPECT_TRUE(w == main_window.get() || !w->get_visible()) << "a window appeared: " << w->get_title();
}

TEST_F(MainWindowTest, LogLineAfterAnUnfinishedUserLineStartsALineOfItsOwn) {
  auto log = main_window->LogView().get_buffer();
  log->insert(log->end(), "Notiz");
  SetAddresses({server.Url("/plain")});

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(),
              ElementsAre("Notiz", LoadingLine(server.Url("/plain")), kDocument + kPlainTitle, EndLine()));
}

TEST_F(MainWindowTest, TitleWithSeparatorsAndControlsStaysOneLine) {
  SetAddresses({server.Url("/separatortitle")});

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(), ElementsAre(LoadingLine(server.Url("/separatortitle")),
                                                   kDocument + "Erste Zweite Dritte�Vierte", EndLine()))
      << LogText();
}

TEST_F(MainWindowTest, HugeTitleIsCutInTheLog) {
  SetAddresses({server.Url("/longtitle")});

  main_window->OnStartClicked();

  const auto lines = main_window->LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], kDocument + std::string(999, 'L') + "…");
}

// A time zone that changes to summer time a few seconds from now, as a
// POSIX TZ rule: standard time is UTC, summer time one hour ahead.
std::string SummerTimeSoon(int seconds_from_now) {
  const std::time_t at = std::time(nullptr) + seconds_from_now;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char rule[96];
  std::snprintf(rule, sizeof rule, "UTC0XDT-1,%d/%02d:%02d:%02d,%d/00:00:00", utc.tm_yday, utc.tm_hour, utc.tm_min,
                utc.tm_sec, (utc.tm_yday + 2) % 365);
  return rule;
}

TEST_F(MainWindowTest, DurationDoesNotJumpWhenSummerTimeBeginsDuringALoad) {
  const std::string saved = getenv("TZ") ? getenv("TZ") : "";
  const bool had_tz = getenv("TZ") != nullptr;
  setenv("TZ", SummerTimeSoon(5).c_str(), 1);
  tzset();
  SetAddresses({server.Url("/slow?s=20")});

  main_window->OnStartClicked();

  if (had_tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  const auto lines = main_window->LogLines();
  ASSERT_EQ(lines.size(), 3u) << LogText();
  EXPECT_THAT(lines[2], MatchesRegex(".*\tEnde der Downloadaktion; Dauer: 0?0:00:2[01]"));
  // The wall clock did jump: the end stamp is an hour and 20 s after the
  // start. Compared as seconds of the day, so a load that crosses the top of
  // an hour or midnight reads the same.
  auto seconds_of_day = [](const std::string& line) {
    const std::string stamp = line.substr(0, line.find('\t'));
    const std::string time = stamp.substr(stamp.find(' ') + 1);
    return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
  };
  const int stamped = (seconds_of_day(lines[2]) - seconds_of_day(lines[0]) + 86400) % 86400;
  EXPECT_GE(stamped, 3600 + 19) << LogText();
  EXPECT_LE(stamped, 3600 + 22) << LogText();
}

}  // namespace
}  // namespace tarvelin::testing
