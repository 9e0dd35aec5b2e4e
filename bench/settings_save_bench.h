#pragma once

// The cost of saving the settings when the main window closes, for address
// lists of several lengths.

#include <vector>

#include "bench_support.h"

namespace tarvelin::bench {

struct SettingsSaveFigures {
  int addresses = 0;
  // SettingsStore::Save alone, over an existing file, in ms.
  Summary save_ms;
  // The real window: from close() until it is gone, the save included, in ms.
  Summary close_ms;
};

// One entry per list length (100, 1,000, 10,000 addresses). Leaves the
// driver's own settings file as it found it.
std::vector<SettingsSaveFigures> MeasureSettingsSave(bool quick);

}  // namespace tarvelin::bench
