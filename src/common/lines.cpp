#include "common/lines.h"

#include <optional>

namespace tarvelin {
namespace {

constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

// Length of the line break starting at pos, or 0 when none starts there.
std::size_t BreakLength(std::string_view text, std::size_t pos) {
  if (text[pos] == '\n') return 1;
  if (text[pos] == '\r') return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
  if (text.substr(pos, kParagraphSeparator.size()) == kParagraphSeparator)
    return kParagraphSeparator.size();
  return 0;
}

// Calls visit(index, line) for every line, including the uncounted empty
// last one; stops early when visit returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  int index = 0;
  std::size_t begin = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = BreakLength(text, pos);
    if (len == 0) {
      ++pos;
      continue;
    }
    if (!visit(index++, text.substr(begin, pos - begin))) return;
    pos += len;
    begin = pos;
  }
  visit(index, text.substr(begin));
}

}  // namespace

int CountLines(std::string_view text) {
  int count = 0;
  ForEachLine(text, [&](int index, std::string_view line) {
    count = line.empty() ? index : index + 1;
    return true;
  });
  return count;
}

std::string LineAt(std::string_view text, int index) {
  std::string result;
  if (index < 0) return result;
  ForEachLine(text, [&](int i, std::string_view line) {
    if (i == index) {
      result = line;
      return false;
    }
    return true;
  });
  return result;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  // Exactly as many as needed: growing by doubling would hold up to twice.
  lines.reserve(static_cast<std::size_t>(CountLines(text)));
  VisitLines(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

void VisitLines(std::string_view text, const std::function<void(std::string_view line)>& visit) {
  // The empty last line is not counted: hold each line back until the
  // next one shows that it was not the last.
  std::optional<std::string_view> pending;
  ForEachLine(text, [&](int, std::string_view line) {
    if (pending) visit(*pending);
    pending = line;
    return true;
  });
  if (pending && !pending->empty()) visit(*pending);
}

}  // namespace tarvelin
