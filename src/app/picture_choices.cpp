/*
 * Converts the picture store's byte limit to whole MB for the settings file, and back when its key
 * is read.
 */
#include "app/picture_choices.h"

namespace tarvelin {

std::vector<std::pair<std::string, std::string>> PictureChoices::Choices() {
  // Integer division drops any part of a MB when the limit is saved.
  return {{kPictureLimitKey, std::to_string(store_.LimitBytes() / kBytesPerMb)}};
}

void PictureChoices::SetChoice(const std::string& key, const std::string& value) {
  if (key != kPictureLimitKey) return;
  if (const std::optional<std::int64_t> mb = PictureLimitMbOfText(value)) store_.SetLimit(*mb * kBytesPerMb);
}

}  // namespace tarvelin
