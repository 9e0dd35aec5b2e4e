#pragma once

#include <string>
#include <utility>
#include <vector>

#include "record/picture_store.h"
#include "settings/settings_section.h"

namespace tarvelin {

// The key of the pictures' section of the settings file
// (kPicturesSection): what the pictures of all series may take together,
// in whole MB.
inline constexpr const char* kPictureLimitKey = "GrenzeMB";

// The pictures' limit as the settings file keeps it. A value that is no
// whole number from 1 to kMaxPictureLimitMb leaves the limit as it is.
class PictureChoices : public SettingsSection {
 public:
  explicit PictureChoices(PictureStore& store) : store_(store) {}

  std::vector<std::pair<std::string, std::string>> Choices() override;
  void SetChoice(const std::string& key, const std::string& value) override;

 private:
  PictureStore& store_;
};

}  // namespace tarvelin
