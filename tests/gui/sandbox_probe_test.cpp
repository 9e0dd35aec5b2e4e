// The sandbox probe against the engine itself: where the probe says the
// sandbox can run, a sandboxed web process must really start, load a page
// and live in namespaces of its own; a wrong "yes" would make the program
// abort at its first load.

#include <gmock/gmock.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "gtk_support/gobject_ptr.h"
#include "browser/sandbox_probe.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

std::string NamespaceOf(pid_t pid, const char* kind) {
  char target[256];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/ns/" + kind).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

TEST(SandboxProbeTest, WhereTheProbeSaysYesAWebProcessRunsInNamespacesOfItsOwn) {
  const SandboxProbeResult& probe = ProbeSandbox();
  ASSERT_FALSE(probe.reason.empty());
  std::printf("sandbox probe: %s: %s\n", probe.available ? "on" : "off", probe.reason.c_str());
  if (!probe.available) GTEST_SKIP() << "no sandbox here: " << probe.reason;

  auto context = GObjectPtr<WebKitWebContext>::Adopt(webkit_web_context_new_ephemeral());
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  Gtk::Window window;
  Gtk::Box host(Gtk::ORIENTATION_VERTICAL);
  window.add(host);
  OwnedWidget view(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr)));
  gtk_box_pack_start(host.gobj(), view.get(), TRUE, TRUE, 0);
  window.show_all();
  bool finished = false;
  SignalConnection load(view.get(), g_signal_connect(view.get(), "load-changed",
                                                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, bool* done) {
                                                       if (e == WEBKIT_LOAD_FINISHED) *done = true;
                                                     }),
                                                     &finished));

  std::string failure;
  SignalConnection failed(view.get(),
                          g_signal_connect(view.get(), "load-failed",
                                           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                                          std::string* out) -> gboolean {
                                             *out = std::string(uri) + ": " + error->message;
                                             return FALSE;
                                           }),
                                           &failure));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view.get()), TestServer::Get().Url("/plain").c_str());

  // The title can follow the finished load by a turn of the web process.
  ASSERT_TRUE(RunUntil([&] { return finished && webkit_web_view_get_title(WEBKIT_WEB_VIEW(view.get())); }))
      << failure;
  EXPECT_EQ(failure, "");
  EXPECT_STREQ(webkit_web_view_get_title(WEBKIT_WEB_VIEW(view.get())), "Einfache Seite \xC3\xA4\xC3\xB6\xC3\xBC");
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
