/*
 * Finds where the settings file and the journals live, from the user's config, state and home
 * folders.
 */
#include "app/program_paths.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "record/journal.h"
#include "settings/ini_file.h"

namespace tarvelin {

std::string SettingsPath() {
  std::string program = "tarvelin-protokoll";
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the executable's link resolves, its file name replaces the fixed one.
  if (!error) program = exe.filename().string();
  const std::string dir = g_get_user_config_dir();
  // Creates the config folder, readable by its owner only.
  g_mkdir_with_parents(dir.c_str(), 0700);
  return SettingsFilePath(dir, program);
}

std::string JournalFolder() { return DefaultJournalFolder(g_getenv("XDG_STATE_HOME"), g_get_home_dir()); }

}  // namespace tarvelin
