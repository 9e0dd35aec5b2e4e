#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings_section.h"
#include "settings/window_placement.h"

namespace tarvelin {

class IniValues;

// The main window's section and the address list's section. Users' settings
// files carry these names, so they are kept exactly.
inline constexpr const char* kWindowSection = "TMainForm";
inline constexpr const char* kAddressListSection = "TMainForm.Memo1_Lines";
// The section of the window's pages' choices (a SettingsSection).
inline constexpr const char* kViewSection = "Tarvelin.Ansicht";
// The section of the notifications' choices.
inline constexpr const char* kAlertSection = "Tarvelin.Benachrichtigung";
// The section of the pictures of failed loads: their limit.
inline constexpr const char* kPicturesSection = "Tarvelin.Bilder";

// A "Count" beyond this is taken as this many lines, so a damaged count of
// two billion cannot exhaust memory at the start; no list the program
// wrote comes near it.
inline constexpr int kMaxRestoredLines = 100000;

// "(1024x768)": placements are kept per screen size under keys with this
// suffix, next to the plain key that holds the last one saved.
std::string ScreenSizeSuffix(ScreenSize size);

// "left,top,right,bottom" / "minx,miny,maxx,maxy".
std::string FormatPositionList(int a, int b, int c, int d);

// The words of a position list: split at commas and blanks, runs of them
// counting as one, none at the ends.
std::vector<std::string> SplitPositionList(std::string_view text);

// The address list the settings file holds, by its lines as stored (empty
// ones included), at most kMaxRestoredLines of them; nullopt when the file
// holds no list (no section, or a count of 0 or no number).
std::optional<std::vector<std::string>> ReadStoredAddressList(const IniValues& ini);

struct SettingsState {
  bool restored = false;
  bool saved = false;
  bool saving_on_destroy = false;
};

// Reads the address list and the main window's placement from the settings
// file when the window is first shown, and writes them back when it is
// closed. Nothing is kept open between the calls: each one opens the file
// by its path as needed.
class SettingsStore {
 public:
  SettingsStore(std::string ini_path, PlacementWindow& window, AddressLines& list);
  // The pages' choices, restored and saved with the rest from now on.
  void SetViewChoices(SettingsSection& choices) { AddChoices(kViewSection, choices); }
  // More choices of the program's own, kept in a section of their own.
  void AddChoices(std::string section, SettingsSection& choices) {
    choices_.emplace_back(std::move(section), &choices);
  }

  // When the main window is shown, before it becomes visible. Removes the
  // temporary files of saves that a crash cut off, from before this
  // program started. Errors from reading the address list are ignored;
  // errors from the window reach the caller. A settings file that is no
  // regular file or too large is not read: the window keeps its design
  // values, and SettingsReadError tells the user why once all is done.
  void Restore();
  // Does nothing unless Restore has run. Reads the file once and
  // replaces it once with every key changed. Throws SettingsWriteError
  // when the file refuses the write (read-only, say); the file then stays
  // as it was, and State().saved stays false.
  void Save();

  // Closing is allowed: saves with "Visible" = 0. The caller reports an
  // error and closes the window all the same.
  void OnWindowClosing();
  // The window is being destroyed: saves with "Visible" = 1 unless the close
  // saved already, so a save that failed at the close is tried once more.
  // Throws as Save does.
  void OnWindowDestroyed();

  const SettingsState& State() const { return state_; }

 private:
  void RestorePlacement(const IniValues& ini);
  void RestoreWindowState(const IniValues& ini);
  void RestoreAddressList(const IniValues& ini);
  void RestoreSections(const IniValues& ini);
  void FixMaximizedPosition();

  std::string ini_path_;
  PlacementWindow& window_;
  AddressLines& list_;
  std::vector<std::pair<std::string, SettingsSection*>> choices_;
  SettingsState state_;
};

}  // namespace tarvelin
