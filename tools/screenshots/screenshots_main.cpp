// Pictures of the Statistik and Verlauf pages for docs/, as they look after
// a few hours of recording.
//
// Every load in the pictures is real: this program runs the real window,
// series, browser and core over pages of the local test server, for about
// three dozen passes one after the other, with server delays that change
// from pass to pass (a slow evening, a congested stretch, a server that
// refuses connections now and then, a page that is missing for a while).
// Only the clock times are made up: nobody waits six hours for a picture,
// so the passes' records are moved onto a timeline of one pass every ten
// minutes, ending now. Each record keeps its offset within its pass and
// all its measured times. The pages' addresses lose their query (the delay
// the server was told to add), so each page keeps one row and one line.
//
// scripts/screenshot starts it with a display, a session bus and its
// arguments; it writes screenshot-statistik.png, screenshot-verlauf.png and
// screenshot-woche.png, and with --keep-week copies the week's journals
// to a folder, from which the script has the program write a report.

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/error_message.h"
#include "app/main_window.h"
#include "common/system_clock.h"
#include "record/journal.h"
#include "local_web.h"

namespace tarvelin::screenshots {
namespace {

using testing::LocalServer;

const char* const kEndText = "\tEnde der Downloadaktion";
constexpr std::int64_t kPassSpacingUs = 10LL * 60 * 1'000'000;  // ten minutes between passes on the timeline

struct Size {
  int width = 0, height = 0;
};

struct Options {
  std::string server_script;
  std::string out_dir = "docs";
  std::string keep_week;  // a folder to copy the week's journals to; none when empty
  int passes = 36;
  // The table shows its five first columns at any width (the rest on
  // demand); the chart reads best with height.
  // The window's default size: what a person sees first.
  Size statistik_size{780, 580};
  Size verlauf_size{780, 580};
};

// Lets the main loop run for ms milliseconds without keeping a core busy.
void RunFor(int ms) {
  auto context = Glib::MainContext::get_default();
  bool done = false;
  auto end = Glib::signal_timeout().connect([&done] {
    done = true;
    return false;
  }, static_cast<unsigned>(ms));
  while (!done) context->iteration(true);
}

// A value in [0, 1) that looks random but is the same at every run, so the
// pictures change only when the program does.
double Jitter(int pass, int salt) {
  const double v = std::sin(pass * 12.9898 + salt * 78.233) * 43758.5453;
  return v - std::floor(v);
}

// Seconds the server waits before the document of /slow: a quiet start,
// an evening rise and fall, and one very slow answer at its peak.
double SlowPageDelay(int pass) {
  if (pass == 22) return 2.4;
  const double evening = std::exp(-std::pow((pass - 20) / 5.0, 2));
  return 0.12 + 0.55 * evening + 0.08 * Jitter(pass, 1);
}

// Seconds the server waits before the image that /slowpixel is: fast, but
// congested for a stretch late in the series.
double ImageDelay(int pass) {
  if (pass >= 27 && pass <= 30) return 0.7 + 0.3 * Jitter(pass, 2);
  return 0.03 + 0.05 * Jitter(pass, 3);
}

// The addresses of one pass and each one's abort time in minutes.
struct PassPlan {
  std::vector<std::string> addresses;
  std::vector<int> abort_minutes;

  void Add(const std::string& address, int minutes = 1) {
    addresses.push_back(address);
    abort_minutes.push_back(minutes);
  }
};

PassPlan PlanPass(const LocalServer& server, const std::string& refused, int pass) {
  auto seconds = [](double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s);
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', '.');  // the server reads a full stop, whatever the locale
    return t;
  };
  PassPlan plan;
  plan.Add(server.Url("/plain"));
  plan.Add(server.Url("/redirect/3"));
  plan.Add(server.Url("/slowpixel?s=" + seconds(ImageDelay(pass))));
  plan.Add(server.Url("/frames"));
  // Last of the list but for the failing ones, so that the browser pane
  // shows a page with text.
  plan.Add(server.Url("/slow?s=" + seconds(SlowPageDelay(pass))));
  // Missing for half an hour: the load completes with 404.
  if (pass >= 14 && pass <= 16) plan.Add(server.Url("/archiv"));
  // A server that refuses connections now and then; abort time 0, so the
  // pass does not wait a minute for a load that never starts.
  if (pass == 8 || pass == 21 || pass == 23 || pass == 31) plan.Add(refused, 0);
  return plan;
}

// The window, with its log watched so that each address gets its own abort
// time: the pass reads the abort field anew before every address.
class Recorder {
 public:
  Recorder() : window_(std::make_unique<MainWindow>()) {
    window_->LogView().get_buffer()->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) {
          if (text.raw().find(kEndText) == std::string::npos) return;
          ++next_address_;
          ApplyAbortTime();
        },
        true);
  }
  ~Recorder() {
    window_.reset();
    RunFor(100);
  }

  MainWindow& window() { return *window_; }

  void SetPlan(const PassPlan& plan) {
    std::string text;
    for (const auto& a : plan.addresses) text += a + "\n";
    window_->AddressList().get_buffer()->set_text(text);
    plan_ = plan;
    next_address_ = 0;
    ApplyAbortTime();
  }

 private:
  void ApplyAbortTime() {
    if (next_address_ >= plan_.abort_minutes.size()) return;
    window_->AbortField().Entry().set_text(std::to_string(plan_.abort_minutes[next_address_]));
  }

  std::unique_ptr<MainWindow> window_;
  PassPlan plan_;
  std::size_t next_address_ = 0;
};

std::string WithoutQuery(const std::string& address) { return address.substr(0, address.find('?')); }

// The records moved onto a timeline of one pass every ten minutes, the
// last pass where it really ran.
std::vector<MeasurementRecord> SpreadOverHours(const std::vector<MeasurementRecord>& records) {
  std::map<int, std::int64_t> pass_start_us;
  for (const MeasurementRecord& r : records) {
    const std::int64_t start = r.start.WallMicroseconds();
    auto [it, fresh] = pass_start_us.emplace(r.pass, start);
    if (!fresh) it->second = std::min(it->second, start);
  }
  if (pass_start_us.empty()) return {};
  const int last_pass = pass_start_us.rbegin()->first;
  const std::int64_t series_start_us = pass_start_us.rbegin()->second - (last_pass - 1) * kPassSpacingUs;

  auto moved = [](const LocalDateTime& original, std::int64_t wall_us) {
    LocalDateTime t = LocalDateTimeFromWallMicroseconds(wall_us);
    t.utc_offset_seconds = original.utc_offset_seconds;
    return t;
  };
  std::vector<MeasurementRecord> spread;
  for (MeasurementRecord r : records) {
    const std::int64_t real_pass_start = pass_start_us.at(r.pass);
    const std::int64_t pass_start = series_start_us + (r.pass - 1) * kPassSpacingUs;
    r.series = moved(r.series, series_start_us);
    r.start = moved(r.start, pass_start + r.start.WallMicroseconds() - real_pass_start);
    r.end = moved(r.end, pass_start + r.end.WallMicroseconds() - real_pass_start);
    r.address = WithoutQuery(r.address);
    if (r.final_url) *r.final_url = WithoutQuery(*r.final_url);
    spread.push_back(std::move(r));
  }
  return spread;
}

void Require(bool condition, const std::string& what);

// A week of journals made of the real records: their passes repeated every
// twenty minutes for seven days, a series a day, with the connection down
// for two hours on the fourth day, written by the journal itself as such a
// week of series would have written them.
void WriteWeekOfJournals(const std::vector<MeasurementRecord>& records, const std::string& folder,
                         const LocalDateTime& now) {
  constexpr std::int64_t kMinuteUs = 60LL * 1'000'000;
  constexpr std::int64_t kDayUs = 24 * 60 * kMinuteUs;
  constexpr int kPassesADay = 72;
  std::map<int, std::vector<MeasurementRecord>> by_pass;
  for (const MeasurementRecord& r : records) by_pass[r.pass].push_back(r);
  if (by_pass.empty()) return;
  bool failed = false;
  Journal journal(folder, [&failed](const std::string& message) {
    std::fprintf(stderr, "screenshots: the journal reported: %s\n", message.c_str());
    failed = true;
  });
  auto at = [&now](std::int64_t wall_us) {
    LocalDateTime t = LocalDateTimeFromWallMicroseconds(wall_us);
    t.utc_offset_seconds = now.utc_offset_seconds;
    return t;
  };
  // Whole days back from the start of the current hour.
  const std::int64_t first_day_us = now.WallMicroseconds() / (60 * kMinuteUs) * (60 * kMinuteUs) - 7 * kDayUs;
  auto source = by_pass.begin();
  for (int day = 0; day < 7; ++day) {
    const std::int64_t series_us = first_day_us + day * kDayUs;
    journal.Begin(at(series_us));
    for (int pass = 1; pass <= kPassesADay; ++pass) {
      if (++source == by_pass.end()) source = by_pass.begin();
      const std::int64_t pass_us = series_us + (pass - 1) * 20 * kMinuteUs;
      const bool down = day == 3 && pass >= 30 && pass < 36;
      for (MeasurementRecord r : source->second) {
        const std::int64_t offset = r.start.WallMicroseconds() - source->second.front().start.WallMicroseconds();
        r.series = at(series_us);
        r.pass = pass;
        r.start = at(pass_us + offset);
        r.end = at(pass_us + offset + r.duration_us);
        r.address = WithoutQuery(r.address);
        if (r.final_url) *r.final_url = WithoutQuery(*r.final_url);
        if (down && r.outcome != Outcome::NoAddress) {
          r.outcome = Outcome::Aborted;
          r.end = at(pass_us + offset + kMinuteUs);
          r.duration_us = kMinuteUs;
          r.first_document_us.reset();
          r.page_load_us.reset();
          r.phases = LoadPhases{};
          r.http_status.reset();
          r.title.reset();
          r.failure = Failure{FailureKind::Dns, "Fehler bei der Namensauflösung"};
        }
        journal.AppendRecord(r);
      }
    }
  }
  journal.End();
  Require(!failed, "the week's journals written");
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("check failed: " + what);
}

// The window as the screen shows it, in a PNG file.
void SaveWindow(MainWindow& window, const std::string& path) {
  auto gdk_window = window.get_window();
  const int width = gdk_window->get_width(), height = gdk_window->get_height();
  // What lies off the screen has no pixels to read back.
  int x = 0, y = 0;
  gdk_window->get_origin(x, y);
  auto screen = window.get_screen();
  Require(x >= 0 && y >= 0 && x + width <= screen->get_width() && y + height <= screen->get_height(),
          "the window lies within the display");
  auto picture = Gdk::Pixbuf::create(gdk_window, 0, 0, width, height);
  Require(static_cast<bool>(picture), "the window could be read back from the display");
  picture->save(path, "png");
  std::fprintf(stderr, "screenshots: wrote %s (%dx%d)\n", path.c_str(), width, height);
}

void ShowPage(MainWindow& window, int page, const Size& size) {
  // At the top left: a window centred for a smaller size would reach past
  // the display's edge.
  window.move(0, 0);
  window.resize(size.width, size.height);
  window.Views().set_current_page(page);
  // Time to lay out and draw the page, and for the table's columns to
  // settle on their widths.
  RunFor(500);
}

int Run(const Options& o) {
  std::vector<std::string> errors;
  SetErrorMessageSinkForTesting([&errors](const std::string& text) {
    errors.push_back(text);
    std::fprintf(stderr, "screenshots: the program reported: %s\n", text.c_str());
  });

  LocalServer server(o.server_script);
  const std::string refused = testing::RefusedAddress();
  Recorder recorder;
  MainWindow& window = recorder.window();
  window.set_default_size(o.verlauf_size.width, o.verlauf_size.height);
  window.show();
  RunFor(300);

  // The series runs every ten minutes, as the timeline says; its timer
  // never fires here, the passes are run one after the other as its ticks
  // would run them.
  window.IntervalField().Entry().set_text("10");
  for (int pass = 0; pass < o.passes; ++pass) {
    recorder.SetPlan(PlanPass(server, refused, pass));
    if (pass == 0) {
      window.OnStartClicked();
    } else {
      window.RunTimedPass();
    }
    std::fprintf(stderr, "screenshots: pass %d of %d, %zu records\n", pass + 1, o.passes, window.Records().size());
  }

  const std::vector<MeasurementRecord> spread = SpreadOverHours({window.Records().begin(), window.Records().end()});
  window.Statistics().Reset();
  window.Chart().Reset();
  std::set<std::string> addresses;
  for (const MeasurementRecord& r : spread) {
    window.Statistics().Add(r);
    window.Chart().Add(r);
    addresses.insert(r.address);
  }
  std::size_t problems = 0;
  for (const ChartSample& s : window.Chart().Data().Samples()) problems += s.problem.empty() ? 0 : 1;
  Require(window.Statistics().ShownRows().size() == addresses.size(), "one Statistik row per page");
  Require(problems >= 4, "aborted and failed loads to mark in red");

  ShowPage(window, 1, o.statistik_size);
  SaveWindow(window, o.out_dir + "/screenshot-statistik.png");
  ShowPage(window, 2, o.verlauf_size);
  SaveWindow(window, o.out_dir + "/screenshot-verlauf.png");

  // A week read back from the journals, as a window shows it at its start:
  // a new window over a state folder that holds the week alone.
  const std::vector<MeasurementRecord> measured(window.Records().begin(), window.Records().end());
  window.hide();
  const std::string state_home = Glib::build_filename(Glib::get_tmp_dir(), "tarvelin-woche-XXXXXX");
  std::vector<char> name(state_home.begin(), state_home.end());
  name.push_back('\0');
  Require(g_mkdtemp(name.data()) != nullptr, "a folder for the week's journals");
  Glib::setenv("XDG_STATE_HOME", name.data(), true);
  WriteWeekOfJournals(measured, Glib::build_filename(name.data(), "tarvelin-protokoll"), SystemClock().Now());
  {
    MainWindow week;
    week.set_default_size(o.verlauf_size.width, o.verlauf_size.height);
    week.show();
    for (int i = 0; i < 600 && (week.ReadingHistory() || week.History().empty()); ++i) RunFor(50);
    Require(week.History().size() >= 7 * 72, "a week of history read back");
    ShowPage(week, 2, o.verlauf_size);
    SaveWindow(week, o.out_dir + "/screenshot-woche.png");
  }
  // For the report's example: the program writes it from these journals.
  if (!o.keep_week.empty())
    std::filesystem::copy(Glib::build_filename(name.data(), "tarvelin-protokoll"), o.keep_week,
                          std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(name.data());

  Require(errors.empty(), "no error message from the program");
  return 0;
}

}  // namespace
}  // namespace tarvelin::screenshots

namespace {

// "1200x800" as a size; false when the text is no such size.
bool ParseSize(const std::string& text, tarvelin::screenshots::Size& size) {
  char rest = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &size.width, &size.height, &rest) == 2 && size.width > 0 &&
         size.height > 0;
}

}  // namespace

int main(int argc, char** argv) {
  tarvelin::screenshots::Options o;
  bool understood = true;
  for (int i = 1; i < argc && understood; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      understood = false;
      break;
    }
    const std::string value = argv[++i];
    if (arg == "--server") o.server_script = value;
    else if (arg == "--out-dir") o.out_dir = value;
    else if (arg == "--keep-week") o.keep_week = value;
    else if (arg == "--passes") understood = std::sscanf(value.c_str(), "%d", &o.passes) == 1 && o.passes > 0;
    else if (arg == "--statistik-size") understood = ParseSize(value, o.statistik_size);
    else if (arg == "--verlauf-size") understood = ParseSize(value, o.verlauf_size);
    else understood = false;
  }
  if (!understood || o.server_script.empty()) {
    std::fprintf(stderr, "usage: tarvelin_screenshots --server test_server.py [--out-dir docs] [--passes 36] "
                         "[--statistik-size 780x580] [--verlauf-size 780x580] [--keep-week FOLDER]\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tarvelin_screenshots: no display; run it through scripts/screenshot\n");
    return 1;
  }
  // Sets up gtkmm's wrappers on the GTK just started; never run.
  static auto app =
      Gtk::Application::create("org.example.TarvelinProtokoll.Screenshots", Gio::APPLICATION_NON_UNIQUE);
  try {
    return tarvelin::screenshots::Run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvelin_screenshots: %s\n", e.what());
  } catch (const Glib::Error& e) {
    std::fprintf(stderr, "tarvelin_screenshots: %s\n", e.what().c_str());
  }
  return 1;
}
