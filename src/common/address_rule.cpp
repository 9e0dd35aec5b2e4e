/*
 * Checks an address before it is loaded: first a length cap, then a scan of each byte for C0
 * controls, DEL and the two-byte UTF-8 form of C1 controls.
 */
#include "common/address_rule.h"

namespace tarvelin {

std::string AddressRefusal(std::string_view address) {
  if (address.size() > kMaxAddressBytes)
    return "Adresse abgelehnt: länger als " + std::to_string(kMaxAddressBytes) + " Bytes";
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto byte = static_cast<unsigned char>(address[i]);
    // C1 controls (U+0080 to U+009F) are 0xC2 0x80..0x9F in UTF-8.
    const bool c1 = byte == 0xC2 && i + 1 < address.size() &&
                    static_cast<unsigned char>(address[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(address[i + 1]) <= 0x9F;
    // The first bad byte decides the text; other bytes of 0x80 and above pass.
    if (byte < 0x20 || byte == 0x7F || c1) return "Adresse abgelehnt: enthält ein Steuerzeichen";
  }
  // An empty string means the address is accepted.
  return "";
}

}  // namespace tarvelin
