// A long series on the real main window and browser: hundreds of passes over
// a list of well-behaved, slow, hostile and failing pages. Every pass must
// write one well-formed block per address, request every page it lists from
// the server, end in bounded time, and leave no web process behind but the
// current view's (and, while the series runs, the one made ready for the next
// pass); the memory of the program and its browser processes stays below a
// bound over the whole run, and its open files stay where they were after
// the first passes.
//
// TARVELIN_SOAK_PASSES sets the number of passes: 300 by default, about
// three minutes on two cores; 6000 run for one to two hours, and then need
// a larger time limit (the CMake setting TARVELIN_SOAK_TIMEOUT, in seconds).

#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

const std::string kDocumentPrefix = "Status/Überschrift\t\t";
const std::string kAbortLine = "\t\t\tAbbruch der Aktion";
const std::regex kLoadingLine("[^\t]+\tLade (.*)");
const std::regex kEndLine("[^\t]+\tEnde der Downloadaktion; Dauer: [^\t]+");

// A pass that takes longer than this hangs: the longest address of the
// list is a page of 10 MB, which loads in a few seconds.
constexpr unsigned kPassLimitMs = 60'000;

// Resident memory of this process (the window, the engine's UI side) and of
// the browser's web and network processes together, in MB, after a pass.
// Measured with WebKitGTK 2.50 under Xvfb: about 420 after an ordinary
// pass, 850 after the pass over the 10 MB page. A web process left behind,
// or a leak of a megabyte per pass, crosses the first within 300 passes.
constexpr long kResidentLimitMb = 640;
constexpr long kResidentLimitBigPageMb = 1200;

// Open files of this process after the last pass, beyond the most after a
// pass of the same kind (series running, or cancelled) among the first
// ten. The count moves by a file or two from pass to pass while the next
// view's processes start and the display's and the engine's own pipes come
// and go, and it may step up once by up to eight for good when a helper of
// the toolkit or the engine starts late. A socket or pipe left behind per
// pass adds hundreds over the run.
constexpr int kOpenFilesSlack = 12;

// The bytes of the files in folder (the journal's).
double FolderBytes(const std::string& folder) {
  std::error_code error;
  double bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) bytes += static_cast<double>(entry.file_size(error));
  return bytes;
}

// The path the server counts for an address of the local server ("" for
// any other address): no scheme, host or query.
std::string ServerPath(const std::string& url, const std::string& server_prefix) {
  if (!url.starts_with(server_prefix)) return "";
  std::string path = url.substr(server_prefix.size());
  return path.substr(0, path.find('?'));
}

int PassesWanted() {
  const char* text = std::getenv("TARVELIN_SOAK_PASSES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 300;
}

// One line of the address list and what its block must show.
struct Address {
  std::string url;
  int abort_minutes;
  // The page's title for a page that loads; nullopt for one that never
  // completes (its block has no document line of its own).
  std::optional<std::string> title;
};

// Checks the lines one pass wrote for the addresses it visited: per
// address, document lines that a late event of the previous page wrote,
// the loading line (none for an empty address), the address's document
// lines, the abort line when due, the end line. Returns what is wrong, or "".
std::string CheckBlocks(const std::vector<std::string>& lines, const std::vector<Address>& visited,
                        bool cancelled_last) {
  size_t at = 0;
  auto here = [&] { return at < lines.size() ? "\"" + lines[at] + "\"" : std::string("the end of the pass"); };
  auto is_document = [&] { return at < lines.size() && lines[at].starts_with(kDocumentPrefix) &&
                                  lines[at].find('\t', kDocumentPrefix.size()) == std::string::npos; };
  for (size_t i = 0; i < visited.size(); ++i) {
    const Address& a = visited[i];
    const std::string where = "address " + std::to_string(i + 1) + " (" + (a.url.empty() ? "empty" : a.url) + "): ";
    const bool cancelled = cancelled_last && i + 1 == visited.size();
    bool stray = false;
    while (is_document()) stray = true, ++at;
    std::smatch m;
    if (!a.url.empty()) {
      if (at >= lines.size() || !std::regex_match(lines[at], m, kLoadingLine) || m[1] != a.url)
        return where + "expected its loading line, found " + here();
      ++at;
    }
    int own_documents = 0;
    for (; is_document(); ++at, ++own_documents) {
      const std::string name = lines[at].substr(kDocumentPrefix.size());
      if (a.title && name != *a.title) return where + "document line names \"" + name + "\"";
    }
    if (a.title && !cancelled && !stray && own_documents == 0) return where + "loaded, but wrote no document line";
    const bool aborted = at < lines.size() && lines[at] == kAbortLine;
    if (aborted) ++at;
    if (a.abort_minutes == 0 && !aborted) return where + "abort time 0 but no abort line";
    if (a.abort_minutes > 0 && aborted) return where + "aborted within its abort time";
    if (at >= lines.size() || !std::regex_match(lines[at], kEndLine)) return where + "expected its end line, found " + here();
    ++at;
  }
  // Late document lines of the last page may follow; nothing else may.
  while (is_document()) ++at;
  return at == lines.size() ? "" : "unexpected line after the last block: " + here();
}

class SoakTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The series timer must not tick into the soak: it would replace the
    // browser under a pass, and that address would wait out its minute.
    main_window->IntervalField().Entry().set_text("1000");
    main_window->LogView().get_buffer()->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) { OnLogText(text.raw()); }, true);
  }

  void SetList(const std::vector<Address>& list) {
    list_ = list;
    std::string text;
    for (const auto& a : list) text += a.url + "\n";
    main_window->AddressList().get_buffer()->set_text(text);
    next_ = 0;
    main_window->AbortField().Entry().set_text(std::to_string(list_[0].abort_minutes));
  }

  // Each line as it enters the log, and the abort time of the next address
  // set when the previous one ends: the pass reads the field anew for
  // every address.
  void OnLogText(const std::string& text) {
    std::string line = text;
    if (line.ends_with("\n")) line.pop_back();
    pass_lines_.push_back(line);
    if (!std::regex_match(line, kEndLine)) return;
    ++next_;
    if (next_ < list_.size()) main_window->AbortField().Entry().set_text(std::to_string(list_[next_].abort_minutes));
  }

  std::vector<Address> list_;
  size_t next_ = 0;
  std::vector<std::string> pass_lines_;
};

TEST_F(SoakTest, HundredsOfPassesOverAMixedListStayWellFormedAndBounded) {
  const int passes = PassesWanted();
  const std::string refused = RefusedAddress();
  // A port the engine refuses to use: it shows an empty page instead.
  const std::string blocked = "http://127.0.0.1:9/";
  const std::string plain = "Einfache Seite äöü";
  const std::string server_prefix = server.Url("");
  // Pages that complete, and addresses that end at once with abort time 0.
  // Abort time 0 ends an address before its request can go out, so it is
  // given only to addresses that make no request of the server.
  const std::vector<Address> mixed{
      {server.Url("/plain"), 1, plain},
      {server.Url("/frames"), 1, "Rahmen"},
      {server.Url("/redirect/3"), 1, plain},
      {server.Url("/slow?s=0.05"), 1, "Langsam"},
      {server.Url("/popups"), 1, "Fenster"},
      {server.Url("/alerts"), 1, "Meldungen"},
      {refused, 0, std::nullopt},
      {blocked, 0, std::nullopt},
      {"", 0, std::nullopt},
      {server.Url("/untitled"), 1, ""},
  };
  // Pages that never complete. Each comes last in a pass of its own with a
  // real abort time, so the engine really requests it and refuses or gives
  // up on it; the pass is then cancelled, as a user would.
  const std::vector<Address> failing{
      {refused, 1, std::nullopt},         {server.Url("/download"), 1, std::nullopt},
      {server.Url("/auth"), 1, std::nullopt}, {server.Url("/loop"), 1, std::nullopt},
      {server.Url("/hang"), 1, std::nullopt},
  };
  const auto windows_before = Gtk::Window::list_toplevels().size();

  size_t next_failing = 0;
  int most_web_processes = 0;
  long most_resident_kb = 0;
  int most_resident_pass = 0;
  // The most open files after a pass among the first ten, by whether the
  // series still runs (with the next pass's view made) or was cancelled.
  int first_open_files[2] = {0, 0};
  int open_files_after_first = 0;
  int open_files_at_end = 0;
  bool running_at_end = false;
  std::string crashed;
  const double soak_start = g_get_monotonic_time() / 1e6;
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<Address> list;
    bool give_up = false;
    const bool big_page = pass % 50 == 49;
    if (big_page) {
      list = {{server.Url("/big"), 1, "Große Seite"}, {server.Url("/plain"), 1, plain}};
    } else if (pass % 5 == 2 || pass % 5 == 4) {
      list = {{server.Url("/redirect/1"), 1, plain}, failing[next_failing++ % failing.size()]};
      give_up = true;
    } else {
      list = mixed;
    }
    SetList(list);
    pass_lines_.clear();
    server.ResetCounts();

    // The watchdog ends a pass that hangs, so the test reports it instead
    // of running into the test runner's time-out.
    bool hung = false;
    ScopedConnection watchdog = Glib::signal_timeout().connect(
        [&] {
          hung = true;
          main_window->OnCancelClicked();
          return false;
        },
        kPassLimitMs);
    // Crashes of the pass's web process; the view is the pass's own once
    // the pass waits for the first time.
    SignalConnection crash_watch;
    ScopedConnection crash_watch_setup = Glib::signal_idle().connect([&] {
      if (WebKitWebView* view = main_window->EmbeddedBrowser().View())
        crash_watch = SignalConnection(
            view, g_signal_connect(view, "web-process-terminated",
                                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                  std::string* note) { *note = "reason " + std::to_string(reason); }),
                                   &crashed));
      return false;
    });
    bool cancelled = false;
    ScopedConnection give_up_watch;
    if (give_up) {
      // Cancel once the last address has been requested from the server
      // (when it is one of its pages) and the engine has refused it or
      // given it up, or 0.3 s after the request for one that never answers.
      const std::string last_path = ServerPath(list.back().url, server_prefix);
      give_up_watch = Glib::signal_timeout().connect(
          [&, last_path, since = -1.0]() mutable {
            if (pass_lines_.empty() || !std::regex_match(pass_lines_.back(), kLoadingLine) ||
                pass_lines_.back().find(list.back().url) == std::string::npos)
              return true;
            if (since < 0) {
              if (!last_path.empty() && server.RequestCount(last_path) == 0) return true;
              since = g_get_monotonic_time() / 1000.0;
            }
            const double waited = g_get_monotonic_time() / 1000.0 - since;
            WebKitWebView* view = main_window->EmbeddedBrowser().View();
            if ((waited >= 50 && view && !webkit_web_view_is_loading(view)) || waited >= 300) {
              cancelled = true;
              main_window->OnCancelClicked();
              return false;
            }
            return true;
          },
          10);
    }

    // Within a series the timer runs the passes, each after the wake-up
    // that makes its view; after a Cancel, Start.
    if (main_window->CancelButton().get_sensitive()) {
      main_window->PrepareTimedPass();
      main_window->RunTimedPass();
    } else
      main_window->OnStartClicked();
    watchdog.disconnect();
    give_up_watch.disconnect();
    crash_watch_setup.disconnect();
    crash_watch.reset();

    ASSERT_FALSE(hung) << "pass " << pass + 1 << " did not end within " << kPassLimitMs / 1000 << " s";
    ASSERT_EQ(crashed, "") << "a web process ended unexpectedly in pass " << pass + 1;
    ASSERT_THAT(errors, ::testing::IsEmpty()) << "pass " << pass + 1;
    std::string all;
    for (const auto& l : pass_lines_) all += l + "\n";
    const std::string fault = CheckBlocks(pass_lines_, list, cancelled);
    ASSERT_EQ(fault, "") << "pass " << pass + 1 << ":\n" << all;
    for (const Address& a : list) {
      const std::string path = ServerPath(a.url, server_prefix);
      if (!path.empty()) {
        ASSERT_GE(server.RequestCount(path), 1) << "pass " << pass + 1 << " never requested " << a.url << ":\n" << all;
      }
    }

    // The view replaced at the start of the pass lets its process go; once
    // it has, only the current view's process is alive: the next pass's
    // view is made shortly before its tick, not as this pass ends.
    const bool running = main_window->CancelButton().get_sensitive();
    RunUntil([&] { return LiveWebProcesses() <= 1; }, 10);
    const int web = LiveWebProcesses();
    most_web_processes = std::max(most_web_processes, web);
    ASSERT_LE(web, 1) << "after pass " << pass + 1 << (running ? " (series running)" : " (cancelled)");

    const int open_files = OpenFiles();
    if (pass == 0) open_files_after_first = open_files;
    if (pass < 10) first_open_files[running] = std::max(first_open_files[running], open_files);
    open_files_at_end = open_files;
    running_at_end = running;

    const long resident_kb = ResidentKbWithBrowser();
    if (resident_kb > most_resident_kb) most_resident_kb = resident_kb, most_resident_pass = pass + 1;
    // How a long run develops, for whoever reads its output.
    if (pass + 1 == 1 || pass + 1 == 100 || (pass + 1) % 1000 == 0 || pass + 1 == passes) {
      std::printf("soak: after pass %d (%.0f s): %d open files, %ld MB resident (program, web and network "
                  "processes), journal %.1f MB\n",
                  pass + 1, g_get_monotonic_time() / 1e6 - soak_start, open_files, resident_kb / 1024,
                  FolderBytes(main_window->MeasurementJournal().Folder()) / 1e6);
      std::fflush(stdout);
    }
    ASSERT_LE(resident_kb / 1024, big_page ? kResidentLimitBigPageMb : kResidentLimitMb) << "after pass " << pass + 1;
  }
  if (passes >= 10) {
    EXPECT_LE(open_files_at_end, first_open_files[running_at_end] + kOpenFilesSlack)
        << "open files after pass 1: " << open_files_after_first << ", most in the first ten passes: "
        << first_open_files[running_at_end] << (running_at_end ? " (series running)" : " (cancelled)");
  }
  if (main_window->CancelButton().get_sensitive()) main_window->OnCancelClicked();

  EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows_before) << "a page opened a window";
  RecordProperty("most_web_processes", most_web_processes);
  RecordProperty("most_resident_mb", static_cast<int>(most_resident_kb / 1024));
  RecordProperty("open_files_after_first_pass", open_files_after_first);
  RecordProperty("open_files_after_last_pass", open_files_at_end);
  std::printf("soak: %d passes in %.0f s, at most %d web processes alive after a pass, at most %ld MB resident "
              "(after pass %d), open files %d after pass 1, %d (running) and %d (cancelled) at most in the first "
              "ten, %d after the last\n",
              passes, g_get_monotonic_time() / 1e6 - soak_start, most_web_processes, most_resident_kb / 1024,
              most_resident_pass, open_files_after_first, first_open_files[1], first_open_files[0],
              open_files_at_end);
}

}  // namespace
}  // namespace tarvelin::testing
