#include "common/copyright.h"

namespace tarvelin {

std::string FillInCopyrightYear(std::string_view caption, int year) {
  constexpr std::string_view kPlaceholder = "XXXX";
  std::string text(caption);
  // The placeholder is plain ASCII, so a byte search cannot match inside a
  // multi-byte UTF-8 character such as the copyright sign.
  std::size_t at = text.find(kPlaceholder);
  if (at == std::string::npos) {
    at = 0;
  } else {
    text.erase(at, kPlaceholder.size());
  }
  text.insert(at, std::to_string(year));
  return text;
}

}  // namespace tarvelin
