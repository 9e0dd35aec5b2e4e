// The page of our own that new views warm up on.

#include <gmock/gmock.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <regex>

#include "browser/warm_up_server.h"
#include "browser/webkit_browser.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// A raw request on another thread: the server answers from this thread's
// main loop, which RunUntil keeps turning meanwhile. The exchange reads
// until the server closes the connection.
std::string Exchange(int port, const std::string& request) {
  std::future<std::string> response =
      std::async(std::launch::async, [port, request] { return HttpExchange(port, request); });
  EXPECT_TRUE(RunUntil([&] { return response.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return response.get();
}

int PortOf(const std::string& url) {
  std::smatch m;
  return std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/[0-9a-f]{32}/)")) ? std::stoi(m[1]) : 0;
}

// The path part of the page's address: "/" and 32 hex digits and "/".
std::string PathOf(const std::string& url) { return url.substr(url.find('/', std::strlen("http://"))); }

TEST(WarmUpServerTest, ServesItsPageOnlyUnderItsRandomPathAndClosesEachConnection) {
  WarmUpServer server;
  const int port = PortOf(server.Url());
  ASSERT_NE(port, 0) << server.Url();
  const std::string base = PathOf(server.Url());
  WarmUpServer other;
  EXPECT_NE(PathOf(other.Url()), base) << "the path must not be predictable";

  struct Case {
    const char* name;
    std::string request;
    std::string status;
    std::string type;  // "" for an answer without a page
  };
  const Case cases[] = {
      {"page", "GET " + base + " HTTP/1.1\r\nHost: x\r\n\r\n", "200", "text/html"},
      {"style", "GET " + base + "style.css HTTP/1.1\r\n\r\n", "200", "text/css"},
      {"image", "GET " + base + "image.png HTTP/1.0\r\n\r\n", "200", "image/png"},
      {"head", "HEAD " + base + " HTTP/1.1\r\n\r\n", "200", "text/html"},
      {"root", "GET / HTTP/1.1\r\n\r\n", "404", ""},
      {"part without the path", "GET /style.css HTTP/1.1\r\n\r\n", "404", ""},
      {"path without its slash", "GET " + base.substr(0, base.size() - 1) + " HTTP/1.1\r\n\r\n", "404", ""},
      {"another random path", "GET /0123456789abcdef0123456789abcdef/ HTTP/1.1\r\n\r\n", "404", ""},
      {"query", "GET " + base + "?x HTTP/1.1\r\n\r\n", "404", ""},
      {"post", "POST " + base + " HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", "405", ""},
      {"no version", "GET " + base + "\r\n\r\n", "400", ""},
      {"garbage", "\x01\x02 \r\n\r\n", "400", ""},
      {"endless head", "GET " + base + " HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "400", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exchange returns only once the server has closed the connection.
    const std::string response = Exchange(port, c.request);
    EXPECT_THAT(response, StartsWith("HTTP/1.1 " + c.status));
    EXPECT_THAT(response, HasSubstr("\r\nConnection: close\r\n"));
    if (!c.type.empty()) {
      EXPECT_THAT(response, HasSubstr("Content-Type: " + c.type));
      // Every view fetches it anew, as it fetches the tested pages.
      EXPECT_THAT(response, HasSubstr("Cache-Control: no-store"));
    } else {
      EXPECT_THAT(response, AllOf(Not(HasSubstr("Content-Type")), HasSubstr("Content-Length: 0\r\n")));
    }
  }
  const std::string head = Exchange(port, "HEAD " + base + " HTTP/1.1\r\n\r\n");
  EXPECT_THAT(head, Not(HasSubstr("<html")));
  EXPECT_EQ(server.Requests(), static_cast<int>(std::size(cases)) + 1);
  // Its own side closed after each answer, the server lets a connection go
  // once the other side has closed too.
  EXPECT_TRUE(RunUntil([&] { return server.OpenConnections() == 0; }));
}

// Another process that opens connections to a port and holds them open
// without a word, until this goes.
class IdleConnections {
 public:
  IdleConnections(int port, int count) {
    const std::vector<std::string> argv{
        "/usr/bin/python3", "-c",
        "import socket, sys\n"
        "held = [socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=60)"
        " for _ in range(int(sys.argv[2]))]\n"
        "print(len(held), flush=True)\n"
        "sys.stdin.read()\n",
        std::to_string(port), std::to_string(count)};
    Glib::spawn_async_with_pipes(std::string(), argv, Glib::SPAWN_DEFAULT, Glib::SlotSpawnChildSetup(), &pid_,
                                 &stdin_fd_, &stdout_fd_, nullptr);
  }
  ~IdleConnections() {
    ::close(stdin_fd_);  // it ends when its input closes
    ::close(stdout_fd_);
    Glib::spawn_close_pid(pid_);
  }
  // Whether every connection is open, without waiting.
  bool AllOpen() {
    pollfd p{stdout_fd_, POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 0) == 1 && ::read(stdout_fd_, &c, 1) == 1) said_ += c;
    return said_.ends_with("\n");
  }

 private:
  GPid pid_ = 0;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string said_;
};

TEST(WarmUpServerTest, ConnectionsHeldOpenByAnotherProcessNeitherLockOutAViewNorStay) {
  BrowserHostWindow host;
  CountingEvents events;
  WebKitBrowser browser(host.box(), [] {});
  const WarmUpServer& server = browser.WarmUp();
  IdleConnections idle(PortOf(server.Url()), 300);
  // Not one connection is taken before the main loop runs.
  const int files_before = OpenFiles();
  ASSERT_TRUE(RunUntil([&] { return idle.AllOpen(); }));
  EXPECT_LE(server.OpenConnections(), WarmUpServer::kMaxConnections);
  EXPECT_LE(OpenFiles(), files_before + static_cast<int>(WarmUpServer::kMaxConnections));

  browser.Replace(events);
  ASSERT_TRUE(RunUntil([&] { return browser.Ready(); }));
  EXPECT_GE(server.Requests(), 3) << "the page, its style and its image";
  // Those still held are closed once their time to send a request is up.
  EXPECT_TRUE(RunUntil([&] { return server.OpenConnections() == 0; }));
}

TEST(WarmUpServerTest, ANewViewWarmsUpOnItBeforeItsFirstAddressAndNeverOnATestedSite) {
  BrowserHostWindow host;
  CountingEvents events;
  TestServer& tested = TestServer::Get();
  tested.ResetCounts();
  WebKitBrowser browser(host.box(), [] {});

  // Two passes: a view made at once, then one prepared ahead and shown.
  browser.Replace(events);
  ASSERT_TRUE(RunUntil([&] { return browser.Ready(); }));
  // The page with its style and image, over HTTP, as a tested page comes.
  EXPECT_GE(browser.WarmUp().Requests(), 3);
  EXPECT_EQ(events.navigations, 0);
  EXPECT_EQ(events.documents, 0);
  browser.Navigate(tested.Url("/untitled"));
  ASSERT_TRUE(RunUntil([&] { return events.documents == 1; }));
  EXPECT_EQ(events.navigations, 1);
  EXPECT_EQ(browser.DocumentName(), "");

  browser.PrepareNext();
  browser.Replace(events);
  ASSERT_TRUE(RunUntil([&] { return browser.Ready(); }));
  EXPECT_EQ(events.documents, 1);
  browser.Navigate(tested.Url("/n/Ziel"));
  ASSERT_TRUE(RunUntil([&] { return events.documents == 2; }));
  RunFor(200);

  EXPECT_EQ(tested.RequestedPaths(), "1 /n/Ziel\n1 /untitled\n");
}

// Open files of this process after each of a number of passes, the way a
// series uses the browser.
TEST(WarmUpServerTest, RetiredViewsLeaveNoConnectionsOrFilesBehind) {
  BrowserHostWindow host;
  CountingEvents events;
  TestServer& tested = TestServer::Get();
  WebKitBrowser browser(host.box(), [] {});
  std::vector<int> files;
  for (int pass = 1; pass <= 30; ++pass) {
    browser.Replace(events);
    ASSERT_TRUE(RunUntil([&] { return browser.Ready(); })) << "pass " << pass;
    events.documents = 0;
    browser.Navigate(tested.Url("/plain"));
    ASSERT_TRUE(RunUntil([&] { return events.documents == 1; })) << "pass " << pass;
    browser.PrepareNext();
    // The server has closed what it answered the current view's warm-up on.
    ASSERT_TRUE(RunUntil([&] { return browser.WarmUp().OpenConnections() == 0; })) << "pass " << pass;
    files.push_back(OpenFiles());
  }
  // A view retires with its network process, which closes what it held.
  // The count moves by one or two while the next view's processes start,
  // and once in a while steps up by up to eight for good (a helper of the
  // toolkit or the engine that starts late: seen as 35 35 35 36 36 43 42
  // ...). The fewest of the last five passes against the most of passes
  // five to ten: a file left behind per pass adds 20, two sockets a pass
  // (as a server that kept connections alive made the program hold) 40.
  const int late = *std::min_element(files.end() - 5, files.end());
  const int early = *std::max_element(files.begin() + 4, files.begin() + 10);
  EXPECT_LE(late, early + 10) << ::testing::PrintToString(files);
}

}  // namespace
}  // namespace tarvelin::testing
