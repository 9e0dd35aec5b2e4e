#include "settings/settings_store.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/integer_text.h"
#include "common/atomic_file.h"
#include "settings/ini_file.h"

namespace tarvelin {
namespace {

constexpr const char* kFormVersionKey = "FormVersion";
constexpr const char* kFlagsKey = "Flags";
constexpr const char* kShowCmdKey = "ShowCmd";
constexpr const char* kPixelsPerInchKey = "PixelsPerInch";
constexpr const char* kMinMaxPosKey = "MinMaxPos";
constexpr const char* kNormPosKey = "NormPos";
constexpr const char* kVisibleKey = "Visible";
constexpr const char* kCountKey = "Count";

// Older files and hand edits may hold a version below this; they are left
// unapplied.
constexpr int kFormVersion = 0;

std::string ItemKey(std::size_t index) { return "Item" + std::to_string(index); }

int WordOr(const std::vector<std::string>& words, std::size_t index, int fallback) {
  if (index >= words.size()) return fallback;
  return ParseInteger(words[index]).value_or(fallback);
}

std::string_view TrimBlanks(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The placement for the current screen size if one was ever saved under
// it, else the last one saved on any screen.
std::string ReadPositionList(const IniValues& ini, const std::string& key, const std::string& suffix) {
  std::string text = ini.ReadString(kWindowSection, key + suffix, "");
  if (text.empty()) text = ini.ReadString(kWindowSection, key, "");
  return text;
}

}  // namespace

std::string ScreenSizeSuffix(ScreenSize size) {
  return "(" + std::to_string(size.width) + "x" + std::to_string(size.height) + ")";
}

std::string FormatPositionList(int a, int b, int c, int d) {
  return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

std::vector<std::string> SplitPositionList(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(", ", pos)) != std::string_view::npos) {
    std::size_t end = std::min(text.find_first_of(", ", pos), text.size());
    words.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

SettingsStore::SettingsStore(std::string ini_path, PlacementWindow& window, AddressLines& list)
    : ini_path_(std::move(ini_path)), window_(window), list_(list) {}

void SettingsStore::Restore() {
  state_.saved = false;
  // A save cut off by a crash or power cut leaves its temporary file; one
  // whose writer still runs belongs to a save running now in another copy.
  // (The start only judges the temporaries of older versions.)
  RemoveLeftoverTemporaries(ini_path_, ProcessStartTime());
  std::string problem;
  {
    // Read once: one file read for the whole restore, however long the list.
    const IniValues ini = IniFile(ini_path_).ReadAll();
    problem = ini.Problem();
    if (ini.ReadInteger(kWindowSection, kFormVersionKey, 0) >= kFormVersion) {
      RestorePlacement(ini);
      RestoreWindowState(ini);
      RestoreAddressList(ini);
    }
    RestoreSections(ini);
  }
  state_.restored = true;
  FixMaximizedPosition();
  if (!problem.empty()) throw SettingsReadError(problem);
}

void SettingsStore::RestoreSections(const IniValues& ini) {
  for (const auto& [section, choices] : choices_) {
    for (const auto& [key, value] : choices->Choices()) {
      const std::string stored = ini.ReadString(section, key, value);
      if (stored != value) choices->SetChoice(key, stored);
    }
  }
}

void SettingsStore::RestorePlacement(const IniValues& ini) {
  WindowPlacement placement = window_.GetPlacement();
  // At start-up the window is still hidden; applying a placement with a
  // show state would show it before it is ready.
  if (!window_.IsVisible()) placement.show_cmd = kShowHidden;
  placement.flags = ini.ReadInteger(kWindowSection, kFlagsKey, placement.flags);

  const std::string suffix = ScreenSizeSuffix(window_.PrimaryScreenSize());
  bool found = false;
  if (std::string text = ReadPositionList(ini, kMinMaxPosKey, suffix); !text.empty()) {
    found = true;
    auto words = SplitPositionList(text);
    placement.min_position = {WordOr(words, 0, 0), WordOr(words, 1, 0)};
    placement.max_position = {WordOr(words, 2, 0), WordOr(words, 3, 0)};
  }
  if (std::string text = ReadPositionList(ini, kNormPosKey, suffix); !text.empty()) {
    found = true;
    auto words = SplitPositionList(text);
    const WindowRect current = placement.normal_rect;
    placement.normal_rect = {WordOr(words, 0, current.left), WordOr(words, 1, current.top),
                             WordOr(words, 2, current.right), WordOr(words, 3, current.bottom)};
  }
  // Pixel positions saved at another resolution would put the window
  // somewhere else at another size than the user left it.
  const int pixels_per_inch = window_.PixelsPerInch();
  if (ini.ReadInteger(kWindowSection, kPixelsPerInchKey, pixels_per_inch) != pixels_per_inch) found = false;

  if (found && placement.normal_rect.right > placement.normal_rect.left) {
    window_.DisableCentering();
    window_.SetPlacement(placement);
  }
}

void SettingsStore::RestoreWindowState(const IniValues& ini) {
  switch (ini.ReadInteger(kWindowSection, kShowCmdKey, 0)) {
    case 2:
    case 6:
    case 7:
      // Minimizing acts on a shown window only: the window is shown in the
      // normal state and the program minimizes right after.
      window_.SetWindowState(WindowState::Normal);
      window_.PostMinimize();
      break;
    case 3:
      window_.SetWindowState(WindowState::Maximized);
      break;
    default:
      window_.SetWindowState(WindowState::Normal);
      break;
  }
}

std::optional<std::vector<std::string>> ReadStoredAddressList(const IniValues& ini) {
  int count = ParseInteger(TrimBlanks(ini.ReadString(kAddressListSection, kCountKey, "0"))).value_or(0);
  if (count <= 0) return std::nullopt;
  count = std::min(count, kMaxRestoredLines);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
    lines.push_back(ini.ReadString(kAddressListSection, ItemKey(i), ""));
  return lines;
}

void SettingsStore::RestoreAddressList(const IniValues& ini) {
  state_.restored = true;
  try {
    if (std::optional<std::vector<std::string>> lines = ReadStoredAddressList(ini)) list_.SetLines(*lines);
  } catch (const std::exception&) {
    // A list that cannot be restored must not keep the window from showing;
    // the list keeps the lines it has.
  }
}

void SettingsStore::FixMaximizedPosition() {
  WindowPlacement placement = window_.GetPlacement();
  if (!window_.IsVisible()) placement.show_cmd = kShowHidden;
  // A maximized sizeable window has its border just outside the screen, so
  // the client area fills it.
  const WindowPoint frame = window_.FrameSize();
  placement.max_position = {-frame.x, -frame.y};
  window_.SetPlacement(placement);
}

void SettingsStore::Save() {
  // A window whose settings were never read would overwrite the stored
  // ones with its design values.
  if (!state_.restored) return;
  // Every key is changed in memory and the file replaced once, so the
  // close costs one write however long the list, and a failure leaves the
  // old file whole.
  IniDocument ini = IniDocument::Load(ini_path_);
  ini.WriteString(kWindowSection, kFormVersionKey, std::to_string(kFormVersion));

  const WindowPlacement placement = window_.GetPlacement();
  const int show_cmd = window_.IsApplicationMinimized() ? kShowMinimized : placement.show_cmd;
  ini.WriteString(kWindowSection, kFlagsKey, std::to_string(placement.flags));
  ini.WriteString(kWindowSection, kShowCmdKey, std::to_string(show_cmd));
  ini.WriteString(kWindowSection, kPixelsPerInchKey, std::to_string(window_.PixelsPerInch()));

  const std::string suffix = ScreenSizeSuffix(window_.PrimaryScreenSize());
  const std::string min_max = QuoteIniValue(FormatPositionList(
      placement.min_position.x, placement.min_position.y, placement.max_position.x, placement.max_position.y));
  ini.WriteString(kWindowSection, kMinMaxPosKey + suffix, min_max);
  ini.WriteString(kWindowSection, kMinMaxPosKey, min_max);
  const WindowRect& rect = placement.normal_rect;
  const std::string norm = QuoteIniValue(FormatPositionList(rect.left, rect.top, rect.right, rect.bottom));
  ini.WriteString(kWindowSection, kNormPosKey + suffix, norm);
  ini.WriteString(kWindowSection, kNormPosKey, norm);

  ini.WriteString(kWindowSection, kVisibleKey, state_.saving_on_destroy ? "1" : "0");

  // The whole section anew, so no items of a longer earlier list stay.
  const std::vector<std::string> lines = list_.Lines();
  std::vector<std::pair<std::string, std::string>> entries;
  if (!lines.empty()) {
    entries.reserve(lines.size() + 1);
    entries.emplace_back(kCountKey, QuoteIniValue(std::to_string(lines.size())));
    for (std::size_t i = 0; i < lines.size(); ++i) entries.emplace_back(ItemKey(i), QuoteIniValue(lines[i]));
  }
  ini.ReplaceSection(kAddressListSection, entries);
  // Key by key: a key of a newer program in this section stays.
  for (const auto& [section, choices] : choices_)
    for (const auto& [key, value] : choices->Choices()) ini.WriteString(section, key, QuoteIniValue(value));
  ini.Save();
  state_.saved = true;
}

void SettingsStore::OnWindowClosing() { Save(); }

void SettingsStore::OnWindowDestroyed() {
  if (state_.saved) return;
  state_.saving_on_destroy = true;
  try {
    Save();
  } catch (...) {
    state_.saving_on_destroy = false;
    throw;
  }
  state_.saving_on_destroy = false;
}

}  // namespace tarvelin
