/*
 * Looks in /dev/dri for an entry named renderD… that this user may read and write; a missing or
 * unreadable folder yields false.
 */
#include "browser/gpu_probe.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tarvelin {

bool GpuRenderNodeAvailable() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace tarvelin
