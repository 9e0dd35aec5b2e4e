// The WebKit adapter on its own.

#include <gmock/gmock.h>

#include "browser/webkit_browser.h"
#include "record/measurement_record.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;

// Handlers that fail, as a handler's error would reach the adapter.
class FailingEvents : public BrowserEvents {
 public:
  int navigations = 0;
  int documents = 0;
  void OnBeforeNavigate() override {
    ++navigations;
    throw std::runtime_error("Navigation kaputt");
  }
  void OnDocumentComplete() override {
    ++documents;
    throw std::runtime_error("Dokument kaputt");
  }
};

TEST(WebKitBrowserTest, HandlerFailuresAreReportedAndTheEngineGoesOn) {
  BrowserHostWindow host;
  std::vector<std::string> reported;
  WebKitBrowser browser(host.box(), [&] {
    try {
      throw;
    } catch (const std::exception& e) {
      reported.push_back(e.what());
    }
  });
  FailingEvents events;
  browser.Replace(events);

  browser.Navigate(TestServer::Get().Url("/plain"));

  // Reported from the main loop, once the engine's callback has returned.
  ASSERT_TRUE(RunUntil([&] { return reported.size() >= 2; }));
  EXPECT_EQ(events.documents, 1);
  EXPECT_EQ(events.navigations, 1);
  EXPECT_THAT(reported, ElementsAre("Navigation kaputt", "Dokument kaputt"));
  EXPECT_EQ(browser.DocumentName(), "Einfache Seite äöü");
}

TEST(WebKitBrowserTest, PageScriptsCannotForgeDocumentComplete) {
  BrowserOnPlainPage page;
  ASSERT_TRUE(page.Load());
  WebKitBrowser& browser = page.browser;
  CountingEvents& events = page.events;

  // The page's own world posts what our script posts, for every number the
  // first navigation of a browser could carry: a handler it could reach
  // would take the message as the page's completion with the title "x".
  std::string said;
  webkit_web_view_evaluate_javascript(
      browser.View(),
      "var posted = 0;"
      "for (var n = 0; n < 10; n++) {"
      "  try { window.webkit.messageHandlers.documentComplete.postMessage([n, 'top', 'x']); posted++; }"
      "  catch (e) {}"
      "}"
      "'posted ' + posted",
      -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer out) {
        GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::Adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
        char* text = value ? jsc_value_to_string(value.get()) : nullptr;
        *static_cast<std::string*>(out) = text ? text : "failed";
        g_free(text);
      },
      &said);
  ASSERT_TRUE(RunUntil([&] { return !said.empty(); }));
  RunFor(200);

  EXPECT_EQ(said, "posted 0");
  EXPECT_EQ(events.documents, 1);
  EXPECT_EQ(browser.DocumentName(), "Einfache Seite äöü");
}

// Answers that never become a page: the load runs into its abort time,
// and the record calls it no complete answer, with the status wherever the
// engine passed it on. It does so when it decides what to do with the
// answer, before any page is shown; for a document it holds that decision
// until the first 512 bytes of the body (or its end) are in, to guess its
// type, so of a server that stalls after its headers it tells nothing at
// all.
TEST(WebKitBrowserTest, AnswerThatNeverBecomesAPageIsNoCompleteAnswer) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<int> status;  // nullopt: the engine never tells it
    FailureKind kind;
  };
  const Case cases[] = {
      // The engine reports the refused download as an interrupted load.
      {"a download, refused", "/download", 200, FailureKind::Other},
      {"stalled after its headers", "/stall-after-headers?status=200", std::nullopt, FailureKind::NoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserHostWindow host;
    CountingEvents events;
    WebKitBrowser browser(host.box(), [] {});
    browser.Replace(events);
    TestServer::Get().ResetCounts();
    browser.Navigate(TestServer::Get().Url(c.path));
    const std::string path = std::string(c.path).substr(0, std::string(c.path).find('?'));
    ASSERT_TRUE(RunUntil([&] { return TestServer::Get().RequestCount(path) == 1; }));
    if (c.status) {
      ASSERT_TRUE(RunUntil([&] { return browser.Details().http_status.has_value(); }));
    }
    RunFor(300);
    browser.Stop();

    const LoadDetails details = browser.Details();
    if (c.status) {
      EXPECT_EQ(details.http_status, c.status);
    }
    EXPECT_FALSE(details.anything_arrived);
    EXPECT_EQ(browser.DocumentName(), std::nullopt);
    EXPECT_EQ(events.documents, 0);
    const auto failure = ClassifyFailure(Outcome::Aborted, details);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, c.kind);
  }
}

// What became of the downloads pages started, seen from a handler of the
// test's own beside the browser's.
struct DownloadWatch {
  int started = 0;
  int cancelled = 0;  // failed with WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER
  int failed_otherwise = 0;
  int finished = 0;
  // Held so the connections below never outlive their downloads.
  std::vector<GObjectPtr<WebKitDownload>> downloads;
  std::vector<SignalConnection> connections;

  static void OnStarted(WebKitWebContext*, WebKitDownload* download, DownloadWatch* self) {
    ++self->started;
    self->downloads.push_back(GObjectPtr<WebKitDownload>::Adopt(WEBKIT_DOWNLOAD(g_object_ref(download))));
    self->connections.emplace_back(download, g_signal_connect(download, "failed", G_CALLBACK(OnFailed), self));
    self->connections.emplace_back(download, g_signal_connect(download, "finished", G_CALLBACK(OnFinished), self));
  }
  static void OnFailed(WebKitDownload*, GError* error, DownloadWatch* self) {
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
      ++self->cancelled;
    else
      ++self->failed_otherwise;
  }
  static void OnFinished(WebKitDownload*, DownloadWatch* self) { ++self->finished; }
};

TEST(WebKitBrowserTest, ADownloadAPageStartsIsCancelledAndWritesNothing) {
  BrowserHostWindow host;
  CountingEvents events;
  WebKitBrowser browser(host.box(), [] {});
  browser.Replace(events);
  DownloadWatch watch;
  WebKitWebContext* context = webkit_web_view_get_context(browser.View());
  SignalConnection started(context,
                           g_signal_connect(context, "download-started", G_CALLBACK(DownloadWatch::OnStarted), &watch));

  // Where the engine saves a download nobody gave a place: the download
  // folder, or the home folder when there is none. A name of this run's
  // own shows what this test would have written there.
  const char* download_dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string folder = download_dir ? download_dir : g_get_home_dir();
  const std::string name = "tarvelin-download-" + std::to_string(::getpid()) + ".bin";
  auto written = [&] {
    std::vector<std::string> found;
    if (Glib::file_test(folder, Glib::FILE_TEST_IS_DIR))
      for (const std::string& entry : Glib::Dir(folder))
        if (entry.starts_with(name)) found.push_back(entry);
    return found;
  };
  ASSERT_THAT(written(), ::testing::IsEmpty());

  browser.Navigate(TestServer::Get().Url("/download-link?name=" + name));

  ASSERT_TRUE(RunUntil([&] { return watch.finished > 0; })) << "started " << watch.started << " download(s)";
  EXPECT_EQ(watch.started, 1);
  EXPECT_EQ(watch.cancelled, 1);
  EXPECT_EQ(watch.failed_otherwise, 0);
  const auto files = written();
  for (const std::string& f : files) std::remove(Glib::build_filename(folder, f).c_str());
  EXPECT_THAT(files, ::testing::IsEmpty()) << "in " << folder;
}

}  // namespace
}  // namespace tarvelin::testing
