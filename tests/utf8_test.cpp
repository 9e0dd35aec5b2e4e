#include "common/utf8.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

TEST(Utf8, IsKeptAndBrokenSequencesReplaced) {
  const std::string r = "\uFFFD";
  // The broken inputs are bytes no UTF-8 text holds, so they can only be
  // written as escapes.
  const std::pair<std::string, std::string> rows[] = {
      {"Grüße – 日本 😀", "Grüße – 日本 😀"},
      {"a\x80z", "a" + r + "z"},                  // a stray continuation byte
      {"\xC0\xAF", r + r},                        // an overlong "/"
      {"\xED\xA0\x80x", r + r + r + "x"},         // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},        // beyond U+10FFFF
      {"\xE2\x82", r},                            // cut at the end
      {"\xE2\x82z\xF0\x9F\x98", r + "z" + r},     // cut before ASCII, cut at the end
      {"\xFF\xFE", r + r},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(ValidUtf8(in), out) << testing::PrintToString(in);
}

TEST(Utf8, FirstCharactersCutsAtTheStartOfACharacter) {
  struct Row {
    std::string text;
    std::size_t max_chars;
    std::string first;
  };
  const Row rows[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"", 0, ""},
      {"äöü", 2, "äö"},
      {"a😀b", 2, "a😀"},
      {"日本語", 0, ""},
      // A stray continuation byte belongs to the character before it.
      {"a\x80" "bc", 1, "a\x80"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FirstCharacters(row.text, row.max_chars), row.first) << row.text << " " << row.max_chars;
  }
}

}  // namespace
}  // namespace tarvelin
