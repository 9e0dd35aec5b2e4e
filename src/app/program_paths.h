#pragma once

#include <string>

namespace tarvelin {

// The settings file, named after the program file, in the user's
// configuration folder; the folder is made (readable by the user only)
// when a fresh account has none yet, so that the first close can write.
std::string SettingsPath();

// Where every series keeps its log lines and records while it runs.
std::string JournalFolder();

}  // namespace tarvelin
