// The page of our own that new views warm up on.

#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <regex>

#include "browser/warm_up_server.h"
#include "browser/webkit_browser.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A raw request on another thread: the server answers from this thread's
// main loop, which RunUntil keeps turning meanwhile.
std::string Exchange(int port, const std::string& request) {
  std::future<std::string> response =
      std::async(std::launch::async, [port, request] { return HttpExchange(port, request); });
  EXPECT_TRUE(RunUntil([&] { return response.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return response.get();
}

int PortOf(const std::string& url) {
  std::smatch m;
  return std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")) ? std::stoi(m[1]) : 0;
}

TEST(WarmUpServerTest, ServesItsPageStyleAndImageOnTheLoopbackOnly) {
  WarmUpServer server;
  const int port = PortOf(server.Url());
  ASSERT_NE(port, 0) << server.Url();

  struct Case {
    std::string request;
    std::string status;
    std::string type;
  };
  const Case cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", "200", "text/html"},
      {"GET /style.css HTTP/1.0\r\n\r\n", "200", "text/css"},
      {"GET /image.png HTTP/1.0\r\n\r\n", "200", "image/png"},
      {"HEAD / HTTP/1.0\r\n\r\n", "200", "text/html"},
      {"GET /anything/else HTTP/1.0\r\n\r\n", "404", ""},
      {"POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "405", ""},
  };
  for (const Case& c : cases) {
    const std::string response = Exchange(port, c.request);
    EXPECT_THAT(response, StartsWith("HTTP/1.0 " + c.status)) << c.request;
    if (!c.type.empty()) {
      EXPECT_THAT(response, HasSubstr("Content-Type: " + c.type)) << c.request;
      // Every view fetches it anew, as it fetches the tested pages.
      EXPECT_THAT(response, HasSubstr("Cache-Control: no-store")) << c.request;
    }
  }
  EXPECT_EQ(server.Requests(), static_cast<int>(std::size(cases)));
}

TEST(WarmUpServerTest, ANewViewWarmsUpOnItBeforeItsFirstAddressAndNeverOnATestedSite) {
  BrowserHostWindow host;
  CountingEvents events;
  TestServer& tested = TestServer::Get();
  tested.ResetCounts();
  WebKitBrowser browser(host.box(), [] {});

  browser.Replace(events);
  ASSERT_TRUE(RunUntil([&] { return browser.Ready(); }));
  // The page with its style and image, over HTTP, as a tested page comes.
  EXPECT_GE(browser.WarmUp().Requests(), 3);
  EXPECT_EQ(events.navigations, 0);
  EXPECT_EQ(events.documents, 0);

  browser.Navigate(tested.Url("/plain"));
  ASSERT_TRUE(RunUntil([&] { return events.documents == 1; }));
  EXPECT_EQ(events.navigations, 1);
  EXPECT_EQ(browser.DocumentName(), "Einfache Seite \xC3\xA4\xC3\xB6\xC3\xBC");
  EXPECT_EQ(tested.RequestCount("/plain"), 1);
}

}  // namespace
}  // namespace tarvelin::testing
