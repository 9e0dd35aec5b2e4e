// The engine's floor for the benchmark: WebKitGTK driven directly, with
// none of the program's code. It loads the given addresses one after
// another in one view, clearing the memory and disk caches before each load
// so that every load fetches the page and all its parts, and prints how long
// each load took from the request to the engine's "finished".
//
//   webkit_probe [--one-round] WARMUP_URL URL...
//
// Output, one line each, times in milliseconds:
//   view  <time to create the view>
//   cold  <load 1> <load 2> ...   the first round, in the new view (its first
//                                 load starts the view's web process)
//   warm  <load 1> <load 2> ...   the same addresses again in the same view
//                                 (left out with --one-round)
//   pause <load>                  WARMUP_URL in the same view after a second
//                                 of idle main loop (left out with
//                                 --one-round): what a pause alone costs the
//                                 next load, on this machine
//   finished_at <CLOCK_MONOTONIC ms at the last load's "finished">
//
// WARMUP_URL is loaded once in a view of its own first, which is then
// destroyed: the network process is running by then, as it is in the
// program after its first pass, so the cold round starts a web process
// only, like each pass of the program does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Probe {
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  bool finished = false;
  bool failed = false;
  double finished_at = 0;  // CLOCK_MONOTONIC ms
};

// Blocks in the main loop until done holds or the time limit passes.
template <typename Done>
bool Wait(Done done, double limit_ms) {
  const double end = NowMs() + limit_ms;
  while (!done()) {
    if (NowMs() > end) return false;
    guint wake = g_timeout_add(20, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    if (GSource* s = g_main_context_find_source_by_id(nullptr, wake)) g_source_destroy(s);
  }
  return true;
}

double MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  static_cast<Probe*>(data)->finished = true;
  static_cast<Probe*>(data)->finished_at = MonotonicMs();
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<Probe*>(data)->failed = true;
  return TRUE;
}

GtkWidget* NewView(Probe& probe) {
  GtkWidget* view = webkit_web_view_new_with_context(probe.context);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &probe);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &probe);
  gtk_container_add(GTK_CONTAINER(probe.window), view);
  gtk_widget_show(view);
  return view;
}

void ClearCaches(Probe& probe) {
  bool cleared = false;
  webkit_website_data_manager_clear(
      webkit_web_context_get_website_data_manager(probe.context),
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE), 0,
      nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer flag) {
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
        *static_cast<bool*>(flag) = true;
      },
      &cleared);
  Wait([&] { return cleared; }, 10'000);
}

// Loads url and returns the milliseconds from the request to "finished",
// or -1 when it failed or took longer than 30 s.
double Load(Probe& probe, GtkWidget* view, const char* url) {
  ClearCaches(probe);
  probe.finished = false;
  probe.failed = false;
  const double start = NowMs();
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  if (!Wait([&] { return probe.finished; }, 30'000) || probe.failed) return -1;
  return NowMs() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const bool one_round = argc > 1 && std::string(argv[1]) == "--one-round";
  if (one_round) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: webkit_probe [--one-round] WARMUP_URL URL...\n");
    return 2;
  }
  // Numbers go out with a full stop whatever the locale.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "webkit_probe: no display\n");
    return 1;
  }
  Probe probe;
  // Ephemeral like the program's context; the caches are cleared by hand.
  probe.context = webkit_web_context_new_ephemeral();
  probe.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(probe.window), 300, 400);
  gtk_widget_show(probe.window);

  GtkWidget* warmup = NewView(probe);
  if (Load(probe, warmup, argv[1]) < 0) {
    std::fprintf(stderr, "webkit_probe: warm-up load failed\n");
    return 1;
  }
  gtk_widget_destroy(warmup);
  Wait([] { return false; }, 200);  // let the old web process go

  const double before_view = NowMs();
  GtkWidget* view = NewView(probe);
  std::printf("view %.3f\n", NowMs() - before_view);
  bool ok = true;
  for (const char* round : {"cold", "warm"}) {
    if (one_round && round[0] == 'w') break;
    std::printf("%s", round);
    for (int i = 2; i < argc; ++i) {
      const double ms = Load(probe, view, argv[i]);
      ok = ok && ms >= 0;
      std::printf(" %.3f", ms);
    }
    std::printf("\n");
  }
  if (!one_round) {
    Wait([] { return false; }, 1000);
    const double ms = Load(probe, view, argv[1]);
    ok = ok && ms >= 0;
    std::printf("pause %.3f\n", ms);
  }
  std::printf("finished_at %.3f\n", probe.finished_at);
  std::fflush(stdout);
  gtk_widget_destroy(view);
  gtk_widget_destroy(probe.window);
  g_object_unref(probe.context);
  return ok ? 0 : 1;
}
