/*
 * Tests AddressRefusal, which returns an empty text for an acceptable address and otherwise one of
 * two refusals: one for more than kMaxAddressBytes bytes, the other for a control character.
 * Control characters here are C0, DEL and the C1 range in its two-byte UTF-8 form.
 */
#include "common/address_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelin {
namespace {

// The limit is inclusive: exactly kMaxAddressBytes bytes pass and one more byte fails. An overlong
// text made only of line feeds gets the length refusal, not the control one. Of the non-ASCII
// characters only U+0080–U+009F count as controls, and a truncated lead byte is not refused here.
TEST(AddressRuleTest, RefusesOverlongAddressesAndControlCharacters) {
  const std::string too_long = "Adresse abgelehnt: länger als 8192 Bytes";
  const std::string control = "Adresse abgelehnt: enthält ein Steuerzeichen";
  const std::string prefix = "http://a.test/";
  struct Row {
    const char* name;
    std::string address;
    std::string refusal;
  };
  const Row rows[] = {
      {"plain", "http://a.test/x?y=1#z", ""},
      {"empty: the caller decides what an empty line means", "", ""},
      {"UTF-8 and blanks", "http://münchen.test/a b", ""},
      {"no-break space is no control", "http://a.test/\xC2\xA0", ""},
      {"line separator U+2028 is no control", "http://a.test/\xE2\x80\xA8", ""},
      {"exactly the limit", prefix + std::string(kMaxAddressBytes - prefix.size(), 'x'), ""},
      {"one byte over", prefix + std::string(kMaxAddressBytes - prefix.size() + 1, 'x'), too_long},
      {"length wins over a control", std::string(kMaxAddressBytes + 1, '\n'), too_long},
      {"NUL inside", std::string("http://a.test/\0evil", 19), control},
      {"tab", "http://a.test/\tx", control},
      {"line feed", "http://a.test/\nLade http://b.test/", control},
      {"carriage return", "http://a.test/\r", control},
      {"escape", "\x1B[2Jhttp://a.test/", control},
      {"DEL", "http://a.test/\x7F", control},
      {"C1 control NEL (U+0085)", "http://a.test/\xC2\x85", control},
      {"C1 control U+009F", "http://a.test/\xC2\x9F", control},
      {"a lone lead byte at the end is no control", "http://a.test/\xC2", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(AddressRefusal(row.address), row.refusal) << row.name;
}

}  // namespace
}  // namespace tarvelin
