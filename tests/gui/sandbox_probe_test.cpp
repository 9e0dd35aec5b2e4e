// The sandbox probe against the engine itself: where the probe says the
// sandbox can run, the program's web processes must really start, load a
// page and live in namespaces of their own; a wrong "yes" would make the
// program abort at its first load, and a browser that forgot to ask for
// the sandbox would run strangers' pages unconfined.

#include <gmock/gmock.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "browser/sandbox_probe.h"
#include "browser/webkit_browser.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

std::string NamespaceOf(pid_t pid, const char* kind) {
  char target[256];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/ns/" + kind).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

TEST(SandboxProbeTest, WhereTheProbeSaysYesTheProgramsWebProcessesRunInNamespacesOfTheirOwn) {
  const SandboxProbeResult& probe = ProbeSandbox();
  ASSERT_FALSE(probe.reason.empty());
  std::printf("sandbox probe: %s: %s\n", probe.available ? "on" : "off", probe.reason.c_str());
  if (!probe.available) GTEST_SKIP() << "no sandbox here: " << probe.reason;

  // The program's own browser, so that it is the program's own setting of
  // its web context that is seen.
  BrowserOnPlainPage page;
  ASSERT_TRUE(page.Load());
  WebKitBrowser& browser = page.browser;
  EXPECT_EQ(browser.DocumentName(), "Einfache Seite äöü");

  EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(webkit_web_view_get_context(browser.View())));
  // Every web process alive now is one of this browser's views.
  int sandboxed = 0;
  for (const ChildProcess& c : Children()) {
    if (c.program != "WebKitWebProcess") continue;
    ++sandboxed;
    EXPECT_NE(NamespaceOf(c.pid, "pid"), NamespaceOf(::getpid(), "pid")) << "web process " << c.pid;
    EXPECT_NE(NamespaceOf(c.pid, "net"), NamespaceOf(::getpid(), "net")) << "web process " << c.pid;
  }
  EXPECT_GE(sandboxed, 1);
}

}  // namespace
}  // namespace tarvelin::testing
