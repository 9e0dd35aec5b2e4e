#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvelin {

// Choices of the program's own (which span the statistics cover, the
// notifications, the pictures' limit), kept by key in a section of the
// settings file of their own, so that the sections and keys other tools
// know stay exactly as they are.
class SettingsSection {
 public:
  virtual ~SettingsSection() = default;
  // Every choice by its key, with its value now.
  virtual std::vector<std::pair<std::string, std::string>> Choices() = 0;
  // A value read back; one the program does not know it ignores.
  virtual void SetChoice(const std::string& key, const std::string& value) = 0;
};

}  // namespace tarvelin
