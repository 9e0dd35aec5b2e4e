#pragma once

// Helpers that the tests of several parts share.

#include <functional>
#include <string>

#include "log/regional_formats.h"
#include "settings/ini_file.h"

namespace tarvelin::testing {

// A 24-hour locale with leading zeros (12.12.2026 14:05:00), independent
// of what is installed.
inline RegionalFormats GermanFormats() { return RegionalFormats::FromLangInfo({"%d.%m.%Y", "%T", "", "", ""}); }

// The message of the SettingsWriteError that action throws; "(no error)"
// when it throws none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const SettingsWriteError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace tarvelin::testing
