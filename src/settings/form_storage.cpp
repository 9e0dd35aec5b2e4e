#include "settings/form_storage.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/spin_value.h"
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
  return ParseSpinNumber(words[index]).value_or(fallback);
}

std::string_view TrimBlanks(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The placement for the current screen size if one was ever saved under
// it, else the last one saved on any screen.
std::string ReadPositionList(const IniValues& ini, const std::string& key, const std::string& suffix) {
  std::string text = ini.ReadString(kFormSection, key + suffix, "");
  if (text.empty()) text = ini.ReadString(kFormSection, key, "");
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

FormStorage::FormStorage(std::string ini_path, PlacementWindow& window, AddressLines& list)
    : ini_path_(std::move(ini_path)), window_(window), list_(list) {}

void FormStorage::RestoreSettings() {
  state_.SettingsSaved = false;
  {
    // Read once: one file read for the whole restore, however long the list.
    const IniValues ini = IniFile(ini_path_).ReadAll();
    if (ini.ReadInteger(kFormSection, kFormVersionKey, 0) >= kFormVersion) {
      RestorePlacement(ini);
      RestoreWindowState(ini);
      RestoreAddressList(ini);
    }
  }
  state_.SettingsRestored = true;
  FixMaximizedPosition();
}

void FormStorage::RestorePlacement(const IniValues& ini) {
  WindowPlacement placement = window_.GetPlacement();
  // At start-up the window is still hidden; applying a placement with a
  // show state would show it before it is ready.
  if (!window_.IsVisible()) placement.show_cmd = kShowHidden;
  placement.flags = ini.ReadInteger(kFormSection, kFlagsKey, placement.flags);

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
  if (ini.ReadInteger(kFormSection, kPixelsPerInchKey, pixels_per_inch) != pixels_per_inch) found = false;

  if (found && placement.normal_rect.right > placement.normal_rect.left) {
    window_.DisableCentering();
    window_.SetPlacement(placement);
  }
}

void FormStorage::RestoreWindowState(const IniValues& ini) {
  switch (ini.ReadInteger(kFormSection, kShowCmdKey, 0)) {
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

void FormStorage::RestoreAddressList(const IniValues& ini) {
  state_.SettingsRestored = true;
  try {
    int count = ParseSpinNumber(TrimBlanks(ini.ReadString(kLinesSection, kCountKey, "0"))).value_or(0);
    if (count <= 0) return;
    count = std::min(count, kMaxRestoredLines);
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
      lines.push_back(ini.ReadString(kLinesSection, ItemKey(i), ""));
    list_.SetLines(lines);
  } catch (const std::exception&) {
    // A list that cannot be restored must not keep the window from showing;
    // the list keeps the lines it has.
  }
}

void FormStorage::FixMaximizedPosition() {
  WindowPlacement placement = window_.GetPlacement();
  if (!window_.IsVisible()) placement.show_cmd = kShowHidden;
  // A maximized sizeable window has its border just outside the screen, so
  // the client area fills it.
  const WindowPoint frame = window_.FrameSize();
  placement.max_position = {-frame.x, -frame.y};
  window_.SetPlacement(placement);
}

void FormStorage::SaveSettings() {
  // A window whose settings were never read would overwrite the stored
  // ones with its design values.
  if (!state_.SettingsRestored) return;
  const IniFile ini(ini_path_);
  ini.WriteInteger(kFormSection, kFormVersionKey, kFormVersion);

  const WindowPlacement placement = window_.GetPlacement();
  const int show_cmd = window_.IsApplicationMinimized() ? kShowMinimized : placement.show_cmd;
  ini.WriteInteger(kFormSection, kFlagsKey, placement.flags);
  ini.WriteInteger(kFormSection, kShowCmdKey, show_cmd);
  ini.WriteInteger(kFormSection, kPixelsPerInchKey, window_.PixelsPerInch());

  const std::string suffix = ScreenSizeSuffix(window_.PrimaryScreenSize());
  const std::string min_max = QuoteIniValue(FormatPositionList(
      placement.min_position.x, placement.min_position.y, placement.max_position.x, placement.max_position.y));
  ini.WriteString(kFormSection, kMinMaxPosKey + suffix, min_max);
  ini.WriteString(kFormSection, kMinMaxPosKey, min_max);
  const WindowRect& rect = placement.normal_rect;
  const std::string norm = QuoteIniValue(FormatPositionList(rect.left, rect.top, rect.right, rect.bottom));
  ini.WriteString(kFormSection, kNormPosKey + suffix, norm);
  ini.WriteString(kFormSection, kNormPosKey, norm);

  ini.WriteBool(kFormSection, kVisibleKey, state_.SavingOnDestroy);

  // Erasing first leaves no items of a longer earlier list behind.
  ini.EraseSection(kLinesSection);
  const std::vector<std::string> lines = list_.Lines();
  if (!lines.empty()) {
    ini.WriteString(kLinesSection, kCountKey, QuoteIniValue(std::to_string(lines.size())));
    for (std::size_t i = 0; i < lines.size(); ++i)
      ini.WriteString(kLinesSection, ItemKey(i), QuoteIniValue(lines[i]));
  }
  state_.SettingsSaved = true;
}

void FormStorage::FormCloseQuery() { SaveSettings(); }

void FormStorage::FormDestroy() {
  if (state_.SettingsSaved) return;
  state_.SavingOnDestroy = true;
  try {
    SaveSettings();
  } catch (...) {
    state_.SavingOnDestroy = false;
    throw;
  }
  state_.SavingOnDestroy = false;
}

}  // namespace tarvelin
