#include "common/error_text.h"

namespace tarvelin {

std::string StandardErrorText(const std::string& message) {
  // In UTF-8 the last byte of a multi-byte character is above 0x7F, so a
  // byte comparison gives the same answer as comparing character codes.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace tarvelin
