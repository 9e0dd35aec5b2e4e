/*
 * Times saving the settings for lists of 100, 1,000 and 10,000 addresses in two ways:
 * SettingsStore::Save alone, with fixed window and list objects and a file in a temporary folder,
 * and closing a real MainWindow, whose save goes to the driver's own settings file.
 * MeasureSettingsSave keeps that file's contents before measuring and afterwards puts them back,
 * or removes the file if it did not exist. MeasureSettingsSaveAtClose turns the figures into rows,
 * with a 0.2 s target only for the longest list.
 */
#include "settings_save_bench.h"

#include <gtkmm.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/main_window.h"
#include "settings/settings_store.h"
#include "settings/ini_file.h"
#include "bench_steps.h"

namespace tarvelin::bench {
namespace {

std::string Address(int i) { return "http://host-" + std::to_string(i) + ".example.org/pfad/seite.html?nr=" + std::to_string(i); }

// A window that is where a user left it, for the save alone.
class StillWindow : public PlacementWindow {
 public:
  // Constant answers and setters that do nothing, so each save reads the same placement and
  // screen.
  WindowPlacement GetPlacement() override { return {0, kShowNormal, {-1, -1}, {-4, -4}, {40, 30, 940, 730}}; }
  void SetPlacement(const WindowPlacement&) override {}
  bool IsVisible() override { return true; }
  bool IsApplicationMinimized() override { return false; }
  ScreenSize PrimaryScreenSize() override { return {1280, 1024}; }
  int PixelsPerInch() override { return 96; }
  WindowPoint FrameSize() override { return {4, 4}; }
  void DisableCentering() override {}
  void SetWindowState(WindowState) override {}
  void PostMinimize() override {}
};

class FixedList : public AddressLines {
 public:
  // count addresses followed by one empty line, the lines that a text ending in a newline splits
  // into.
  explicit FixedList(int count) {
    for (int i = 0; i < count; ++i) lines_.push_back(Address(i));
    lines_.emplace_back();
  }
  std::vector<std::string> Lines() override { return lines_; }
  void SetLines(const std::vector<std::string>&) override {}

 private:
  std::vector<std::string> lines_;
};

// Only the Save calls inside the loop are timed; construction, Restore and the first Save are not.
Summary MeasureSave(int addresses, int runs, const std::string& path) {
  StillWindow window;
  FixedList list(addresses);
  SettingsStore storage(path, window, list);
  storage.Restore();
  storage.Save();  // the file exists at every close but the first
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    const double t0 = NowMs();
    storage.Save();
    ms.push_back(NowMs() - t0);
  }
  return Summarise(ms);
}

// The driver's own settings file: the window is named after the program.
std::string DriverSettingsPath() {
  char exe[4096];
  // readlink does not terminate the name, so its length n is passed on; on failure the fixed name
  // is used.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string program = n > 0 ? Glib::path_get_basename(std::string(exe, static_cast<size_t>(n))) : "tarvelin_bench";
  return SettingsFilePath(Glib::get_user_config_dir(), program);
}

Summary MeasureClose(int addresses, int runs) {
  std::string text;
  for (int i = 0; i < addresses; ++i) text += Address(i) + "\n";
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    auto main_window = std::make_unique<MainWindow>();
    main_window->show();
    // The waits let the main loop show the window and take in the text before the clock starts.
    RunFor(100);
    main_window->AddressList().get_buffer()->set_text(text);
    RunFor(50);
    const double t0 = NowMs();
    main_window->close();
    if (!RunUntil([&] { return !main_window->get_visible(); }, 10'000))
      throw std::runtime_error("the window did not close");
    ms.push_back(NowMs() - t0);
    // Destroying the window and running the loop before the next run gives each close a fresh
    // window.
    main_window.reset();
    RunFor(50);
  }
  // The save really held the list.
  const int count = IniFile(DriverSettingsPath()).ReadInteger(kAddressListSection, "Count", 0);
  if (count < addresses) throw std::runtime_error("the close saved " + std::to_string(count) + " lines");
  return Summarise(ms);
}

}  // namespace

std::vector<SettingsSaveFigures> MeasureSettingsSave(bool quick) {
  const int runs = quick ? 3 : 7;
  std::fprintf(stderr, "bench: settings save at close, %d runs\n", runs);
  std::string dir = Glib::build_filename(Glib::get_tmp_dir(), "tarvelin-bench-XXXXXX");
  if (!::mkdtemp(dir.data())) throw std::runtime_error("no temporary folder");
  const std::string path = Glib::build_filename(dir, "tarvelin-protokoll.INI");

  const std::string own = DriverSettingsPath();
  std::string kept;
  const bool had_own = Glib::file_test(own, Glib::FILE_TEST_EXISTS);
  // Kept before any close overwrites the file; restored at the end, or the file removed when it
  // did not exist.
  if (had_own) kept = Glib::file_get_contents(own);

  std::vector<SettingsSaveFigures> figures;
  for (int addresses : {100, 1'000, 10'000}) {
    SettingsSaveFigures f;
    f.addresses = addresses;
    f.save_ms = MeasureSave(addresses, runs, path);
    f.close_ms = MeasureClose(addresses, runs);
    figures.push_back(f);
  }

  std::remove(path.c_str());
  ::rmdir(dir.c_str());
  if (had_own) Glib::file_set_contents(own, kept);
  else std::remove(own.c_str());
  return figures;
}

void MeasureSettingsSaveAtClose(const Options& o, std::vector<Row>& rows) {
  for (const SettingsSaveFigures& f : MeasureSettingsSave(o.quick)) {
    // Thousands separators only for the lengths this step uses.
    const std::string n = f.addresses == 10'000 ? "10,000" : f.addresses == 1'000 ? "1,000" : std::to_string(f.addresses);
    // Milliseconds to seconds: a median of 150 ms becomes 0.150 s, under the 0.2 s target.
    const Summary s{f.save_ms.median / 1000, f.save_ms.min / 1000, f.save_ms.max / 1000, f.save_ms.runs};
    rows.push_back(f.addresses == 10'000 ? MakeRow("Settings save at close, " + n + " addresses", s, 3, "s", "< 0.2 s",
                                                   s.median < 0.2)
                                         : MakeRow("Settings save at close, " + n + " addresses", s, 3, "s"));
    rows.push_back(MakeRow("  the real window: close() until it is gone, save included", f.close_ms, 1, "ms"));
  }
}

}  // namespace tarvelin::bench
