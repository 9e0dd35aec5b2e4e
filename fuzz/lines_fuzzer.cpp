// The address list is counted, read line by line and split by three
// functions that must agree on every text the user can type or paste, or
// the pass would test other addresses than the list shows.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"

namespace {

constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The text with every break taken out, found without the line functions.
std::string WithoutBreaks(std::string_view text) {
  std::string rest;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n' || text[i] == '\r') {
      ++i;
    } else if (text.substr(i, kParagraphSeparator.size()) == kParagraphSeparator) {
      i += kParagraphSeparator.size();
    } else {
      rest += text[i++];
    }
  }
  return rest;
}

std::string Joined(const std::vector<std::string>& lines, std::string_view line_break) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += line_break;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const int count = CountLines(text);
  const std::vector<std::string> lines = SplitLines(text);
  Require(count >= 0 && static_cast<std::size_t>(count) == lines.size(), "CountLines and SplitLines disagree");

  // Reading every index is quadratic; the first lines and the last one
  // catch an off-by-one as well as all of them would.
  for (int i = 0; i < count; ++i) {
    if (i >= 64 && i != count - 1) continue;
    Require(LineAt(text, i) == lines[static_cast<std::size_t>(i)], "LineAt differs from SplitLines");
  }
  Require(LineAt(text, count).empty(), "a line beyond the last one");
  Require(LineAt(text, -1).empty(), "a line at a negative index");
  Require(LineAt(text, count + 1000).empty(), "a line far beyond the last one");

  std::string concatenated;
  for (const auto& line : lines) {
    Require(line.find_first_of("\r\n") == std::string::npos, "a line holds a CR or LF");
    Require(line.find(kParagraphSeparator) == std::string::npos, "a line holds a paragraph separator");
    concatenated += line;
  }
  Require(concatenated == WithoutBreaks(text), "lines lost or gained characters");

  // Every kind of break ends a line the same way, and a final break adds
  // no line: writing the lines out with any break reads back the same.
  for (std::string_view line_break : {std::string_view("\n"), std::string_view("\r\n"), std::string_view("\r"),
                                      kParagraphSeparator}) {
    const std::string again = Joined(lines, line_break);
    Require(SplitLines(again) == lines, "lines written out with a break do not read back");
    Require(CountLines(again) == count, "lines written out with a break count differently");
  }
  return 0;
}
