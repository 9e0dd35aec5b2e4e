#include "app/headless_runner.h"

#include <glibmm.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <signal.h>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "browser/webkit_browser.h"
#include "common/address_rule.h"
#include "common/appended_file.h"
#include "common/command_line.h"
#include "common/counted_text.h"
#include "common/system_clock.h"
#include "gtk_support/glib_event_pump.h"
#include "gtk_support/gobject_ptr.h"
#include "gtk_support/pass_timer.h"
#include "gtk_support/unix_signal_watch.h"
#include "headless/address_file.h"
#include "headless/headless_run.h"
#include "headless/service_manager.h"
#include "metrics/load_metrics.h"
#include "metrics/metrics_listener.h"
#include "metrics/metrics_endpoint.h"
#include "record/journal.h"
#include "settings/ini_file.h"
#include "settings/settings_store.h"

namespace tarvelin {
namespace {

// The browser's page area without a window: the size of the window's
// browser pane at the window's designed size (780 x 580), so that a page
// lays out, fetches and takes as long as it does there. Painting grows
// with the area: at 1024 x 768 each small page took about 40 % longer.
constexpr int kPageWidth = 300;
constexpr int kPageHeight = 289;

// Signals that came before the main loop's handlers were in place.
volatile std::sig_atomic_t held_term = 0;
volatile std::sig_atomic_t held_int = 0;
volatile std::sig_atomic_t held_hup = 0;

void HoldSignal(int signal_number) {
  if (signal_number == SIGTERM) held_term = 1;
  if (signal_number == SIGINT) held_int = 1;
  if (signal_number == SIGHUP) held_hup = 1;
}

// A handler rather than SIG_IGN: a handled signal returns to its default
// in programs this one starts (the engine's processes, xauth), an ignored
// one would be inherited by them.
void IgnorePipeSignal(int) {}

// Hands the held signals to the main loop's handlers, now installed.
void ReplayHeldSignals() {
  if (held_term) std::raise(SIGTERM);
  if (held_int) std::raise(SIGINT);
  if (held_hup) std::raise(SIGHUP);
}

// One line on stderr, written at once so lines of several writers (the
// engine's own warnings) do not interleave inside it.
void PrintLine(const std::string& message) {
  const std::string line = ProgramMessageLine(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Without a window every failure that leaves a handler is a line on
// stderr (the system journal under systemd), never a dialog that nobody
// would ever close.
void ReportCurrentExceptionToStderr() {
  try {
    throw;
  } catch (const Glib::Error& e) {
    PrintLine(e.what());
  } catch (const std::exception& e) {
    PrintLine(e.what());
  } catch (...) {
    PrintLine("Unbekannter Fehler");
  }
}

// A run's usage error: one line on stderr, exit code 2.
struct UsageError {
  std::string message;
};

// The address list: the file's when one is named, else the one the window
// saved. Throws std::exception with a message for the user.
std::vector<std::string> ReadAddresses(const HeadlessOptions& options) {
  if (options.addresses_file) {
    std::vector<std::string> addresses = ReadAddressFile(*options.addresses_file);
    if (addresses.empty())
      throw AddressFileError("Adressdatei \"" + *options.addresses_file + "\": enthält keine Adresse");
    return addresses;
  }
  const std::string path = SettingsPath();
  const IniValues ini = IniFile(path).ReadAll();
  if (!ini.Problem().empty()) throw std::runtime_error(ini.Problem());
  std::vector<std::string> addresses = AddressesOfLines(ReadStoredAddressList(ini).value_or(std::vector<std::string>{}));
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (const std::string refusal = AddressRefusal(addresses[i]); !refusal.empty())
      throw std::runtime_error(path + ", Adresse " + std::to_string(i + 1) + ": " + refusal);
  }
  if (addresses.empty())
    throw std::runtime_error("keine Adressen: --addresses DATEI angeben, oder die Liste im Fenster speichern (" +
                             path + " enthält keine)");
  return addresses;
}

// The files the user named, opened before the series begins. A file this
// start created is taken away again when a later one fails, so a refused
// start leaves nothing behind.
struct OutputFiles {
  std::unique_ptr<AppendedFile> log;
  std::unique_ptr<AppendedFile> records;

  static OutputFiles Open(const HeadlessOptions& options) {
    OutputFiles files;
    try {
      if (options.log_file) files.log = std::make_unique<AppendedFile>(*options.log_file);
      if (options.record_file) files.records = std::make_unique<AppendedFile>(*options.record_file);
    } catch (const AppendedFileError& e) {
      if (files.log && files.log->Created()) ::unlink(files.log->Path().c_str());
      throw UsageError{e.what()};
    }
    return files;
  }
};

int Run(const HeadlessOptions& options) {
  // Only this process speaks to systemd: a bus daemon or web process
  // started later would otherwise tell it that the service is ready.
  const char* notify_socket = g_getenv("NOTIFY_SOCKET");
  const std::string service_manager = notify_socket ? notify_socket : "";
  g_unsetenv("NOTIFY_SOCKET");

  std::vector<std::string> addresses;
  try {
    addresses = ReadAddresses(options);
  } catch (const std::exception& e) {
    throw UsageError{e.what()};
  }

  LoadMetrics metrics(options.site);
  MetricsListener metrics_listener(metrics, &PrintLine);
  std::optional<MetricsEndpoint> endpoint;
  if (options.metrics) {
    try {
      endpoint.emplace(options.metrics->host, options.metrics->port, metrics);
    } catch (const MetricsEndpointError& e) {
      if (!e.PortTaken()) {
        PrintLine(e.what());
        return 1;
      }
      PrintLine(std::string(e.what()) +
                ": einen freien Port mit --metrics angeben (beim Dienst: systemctl --user edit tarvelin-protokoll)");
      return kExitMetricsPortTaken;
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    PrintLine("kein Bildschirm: die Webseiten brauchen auch ohne Fenster einen (DISPLAY setzen, oder "
              "xvfb-run -a tarvelin-protokoll --headless ...)");
    return 1;
  }
  Glib::init();
  Glib::add_exception_handler(&ReportCurrentExceptionToStderr);

  OutputFiles files = OutputFiles::Open(options);

  // The browser's views go into a window that is drawn off the screen:
  // the engine lays out and runs pages as in the window, and no window
  // appears anywhere. A new toplevel is not floating: GTK keeps its one
  // reference until it is destroyed. Ours comes on top, so destroying and
  // releasing it later each drop their own.
  OwnedWidget page_window(GTK_WIDGET(g_object_ref(gtk_offscreen_window_new())));
  GtkWidget* page_area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(page_area, kPageWidth, kPageHeight);
  gtk_container_add(GTK_CONTAINER(page_window.get()), page_area);
  gtk_widget_show_all(page_window.get());

  auto loop = Glib::MainLoop::create();
  SystemClock clock;
  GlibEventPump pump(clock);
  WebKitBrowser browser(GTK_BOX(page_area), &ReportCurrentExceptionToStderr);
  Journal journal(JournalFolder(), &PrintLine);

  std::unique_ptr<HeadlessRun> run;
  // Once the series is over the loop ends, after the handler that ended it
  // (and so the pass it may have run nested in) has returned.
  auto end_when_finished = [&] {
    if (run->Finished()) loop->quit();
  };
  PassTimer timer(
      [&] {
        run->OnTimer();
        end_when_finished();
      },
      [&] { run->OnWakeUp(); });
  HeadlessRunSettings settings;
  settings.interval_minutes = options.interval_minutes;
  settings.abort_minutes = options.abort_minutes;
  settings.passes = options.passes;
  settings.site = options.site;
  settings.snapshots = options.snapshots;
  settings.snapshot_limit_bytes = options.snapshot_limit_mb * kBytesPerMb;
  run = std::make_unique<HeadlessRun>(
      browser, clock, pump, timer, journal, RegionalFormats::FromLocale(), settings, addresses,
      [&options] { return ReadAddresses(options); }, &PrintLine);
  run->AddListener(metrics_listener);
  if (files.log) run->SetLogFile(*files.log);
  if (files.records) run->SetRecordFile(*files.records);

  auto stop = [&] {
    NotifyServiceManager(service_manager.c_str(), "STOPPING=1");
    run->Stop();
    end_when_finished();
  };
  UnixSignalWatch on_term(SIGTERM, stop, &ReportCurrentExceptionToStderr);
  UnixSignalWatch on_int(SIGINT, stop, &ReportCurrentExceptionToStderr);
  UnixSignalWatch on_hup(SIGHUP, [&] { run->RereadAddresses(); }, &ReportCurrentExceptionToStderr);
  ReplayHeldSignals();

  std::string started = Counted(addresses.size(), "Adresse", "Adressen") +
                        (options.interval_minutes == 1
                             ? std::string(" jede Minute")
                             : " alle " + std::to_string(options.interval_minutes) + " Minuten") +
                        ", Abbruch nach " + Counted(static_cast<std::size_t>(options.abort_minutes), "Minute", "Minuten") +
                        "; Journal in " + journal.Folder();
  if (endpoint)
    started += "; Metriken unter http://" +
               MetricsAddress{options.metrics->host, endpoint->Port()}.ListenText() + "/metrics";
  PrintLine(started);

  // The first pass runs inside the loop, so that a signal during it ends
  // the loop as it does later.
  ScopedConnection first_pass = Glib::signal_idle().connect([&] {
    // Under systemd: this process, not xvfb-run around it, is the service,
    // and it is running.
    NotifyServiceManager(service_manager.c_str(), "MAINPID=" + std::to_string(::getpid()) + "\nREADY=1");
    run->Start();
    end_when_finished();
    return false;
  });
  loop->run();
  PrintLine(run->EndText());
  return 0;
}

}  // namespace

void HoldSignalsForTheRun() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = &HoldSignal;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
  action.sa_handler = &IgnorePipeSignal;
  ::sigaction(SIGPIPE, &action, nullptr);
}

int RunHeadless(const HeadlessOptions& options) {
  try {
    return Run(options);
  } catch (const UsageError& e) {
    PrintLine(e.message);
    return 2;
  } catch (...) {
    ReportCurrentExceptionToStderr();
    return 1;
  }
}

}  // namespace tarvelin
