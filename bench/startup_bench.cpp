// The real program's start-up: from the process's creation to its main
// window mapped on the display, and its browser processes gone after the
// window is closed.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench_steps.h"

// After every gtkmm header: Xlib's macros clash with glibmm's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvelin::bench {
namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }  // a window may go before we read its name

std::string WindowName(Display* display, ::Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

bool Exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// Waits for our child pid to end; false when it did not within limit_ms.
bool WaitForExit(pid_t pid, double limit_ms) {
  const double end = NowMs() + limit_ms;
  while (NowMs() < end) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    ::usleep(10'000);
  }
  return false;
}

// Starts the real program and waits for its main window to be mapped on
// the display; ms from just before the process is created. Then closes the
// window as the user would and checks that its browser processes go too.
double StartOnce(const Options& o, Display* display, int& left_behind) {
  const ::Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drops what came before

  const double start = NowMs();
  pid_t pid = 0;
  // The benchmark runs as root on test machines; a person never needs it.
  char allow_root[] = "--allow-root";
  char* argv[] = {const_cast<char*>(o.program.c_str()), allow_root, nullptr};
  if (posix_spawn(&pid, o.program.c_str(), nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start " + o.program);

  double shown = -1;
  ::Window main_window = 0;
  while (shown < 0 && NowMs() - start < 20'000) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && WindowName(display, event.xmap.window).rfind("Tarvelin Protokoll", 0) == 0) {
        shown = NowMs() - start;
        main_window = event.xmap.window;
      }
    }
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    if (shown < 0) ::poll(&p, 1, 20);
  }
  XSelectInput(display, root, NoEventMask);
  ::usleep(300'000);

  std::vector<pid_t> browser;
  for (const ChildProcess& c : Children(pid))
    if (c.program.rfind("WebKit", 0) == 0) browser.push_back(c.pid);
  if (main_window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = main_window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, main_window, False, NoEventMask, &close);
    XFlush(display);
  }
  if (!WaitForExit(pid, 10'000)) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid, 5'000);
    throw std::runtime_error("the program did not end when its window was closed");
  }
  const double end = NowMs() + 5'000;
  for (pid_t b : browser)
    while (Exists(b) && NowMs() < end) ::usleep(10'000);
  for (pid_t b : browser) {
    if (Exists(b)) {
      ++left_behind;
      ::kill(b, SIGKILL);
    }
  }
  if (shown < 0) throw std::runtime_error("the main window did not appear within 20 s");
  return shown;
}

}  // namespace

void MeasureStartUp(const Options& o, std::vector<Row>& rows) {
  const int runs = o.quick ? 2 : 7;
  Progress("start-up of the program, " + std::to_string(runs) + " runs");
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("cannot open the display");
  XSetErrorHandler(&IgnoreXError);
  std::vector<double> ms;
  int left_behind = 0;
  for (int run = 0; run < runs; ++run) ms.push_back(StartOnce(o, display, left_behind));
  XCloseDisplay(display);
  const Summary s = Summarise(ms);
  rows.push_back(MakeRow("Start-up: process start to the main window mapped", s, 0, "ms", "< 1000 ms", s.median < 1000));
  rows.push_back({"Browser processes left running 5 s after the window was closed", std::to_string(left_behind), "",
                  std::to_string(runs), "0", left_behind == 0 ? "met" : "**missed**"});
}

}  // namespace tarvelin::bench
