// The numeric fields and the settings file read numbers from whatever the
// user typed, pasted or edited by hand. The input is such a text. The
// number rule is checked against a reference written with the C library's
// own conversions; correcting and stepping must always give a text that
// reads as a number within the field's limits.

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/integer_text.h"
#include "common/minute_field.h"
#include "settings/ini_file.h"
#include "settings/settings_store.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool AllOf(std::string_view text, bool (*accepted)(char)) {
  for (char c : text)
    if (!accepted(c)) return false;
  return true;
}
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rule as integer_text.h states it, with strtoll/strtoul doing the
// arithmetic.
std::optional<int> ReferenceNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::size_t prefix = 0;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X'))
    prefix = 1;
  else if (text.starts_with("0x") || text.starts_with("0X"))
    prefix = 2;
  if (prefix > 0) {
    std::string_view digits = text.substr(prefix);
    if (digits.empty() || digits.size() > 8 || !AllOf(digits, IsHexDigit)) return std::nullopt;
    const unsigned long pattern = std::strtoul(std::string(digits).c_str(), nullptr, 16);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  }
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !AllOf(digits, IsDecimalDigit)) return std::nullopt;
  errno = 0;
  const long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// A field reads decimal digits beyond the 32-bit range as the nearer end
// of that range; everything else as the settings rule above.
std::optional<int> ReferenceFieldNumber(std::string_view text) {
  if (std::optional<int> number = ReferenceNumber(text)) return number;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool negative = text.starts_with('-');
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !AllOf(digits, IsDecimalDigit)) return std::nullopt;
  return negative ? INT_MIN : INT_MAX;
}

bool InLimits(const std::string& text) {
  std::optional<int> n = tarvelin::ParseInteger(text);
  return n && *n >= tarvelin::kMinuteFieldMin && *n <= tarvelin::kMinuteFieldMax && text == std::to_string(*n);
}

void CheckNumberRule(const std::string& text) {
  using namespace tarvelin;
  const std::optional<int> number = ParseInteger(text);
  Require(number == ReferenceNumber(text), "ParseInteger differs from the reference");
  const std::optional<int> field_number = ParseIntegerSaturating(text);
  Require(field_number == ReferenceFieldNumber(text), "ParseIntegerSaturating differs from the reference");
  Require(MinuteFieldValue(text) == field_number.value_or(kMinuteFieldMin),
          "MinuteFieldValue is not the number or the minimum");

  const std::string corrected = CorrectMinuteFieldText(text);
  Require(CorrectMinuteFieldText(corrected) == corrected, "correcting twice changes the text again");
  if (!field_number || (*field_number >= kMinuteFieldMin && *field_number <= kMinuteFieldMax))
    Require(corrected == text, "a text that needs no correction was changed");
  else
    Require(InLimits(corrected) &&
                *ParseInteger(corrected) == (*field_number < kMinuteFieldMin ? kMinuteFieldMin : kMinuteFieldMax),
            "an out-of-range number was not replaced by the nearer limit");

  for (int delta : {1, -1, kMinuteFieldMax, -kMinuteFieldMax, INT_MAX, INT_MIN}) {
    const std::string stepped = StepMinuteFieldText(text, delta);
    Require(InLimits(stepped), "stepping left the limits");
    const long long wanted = static_cast<long long>(MinuteFieldValue(text)) + delta;
    const int value = *ParseInteger(stepped);
    Require(value == (wanted < kMinuteFieldMin ? kMinuteFieldMin : wanted > kMinuteFieldMax ? kMinuteFieldMax : wanted),
            "stepping did not add the step within the limits");
  }
  const int value = MinuteFieldValue(text);
  if (value >= kMinuteFieldMin && value < kMinuteFieldMax)
    Require(StepMinuteFieldText(StepMinuteFieldText(text, 1), -1) == std::to_string(value),
            "up then down moved the value");
}

// Words are the runs between commas and blanks, nothing else.
void CheckPositionList(const std::string& text) {
  using namespace tarvelin;
  const std::vector<std::string> words = SplitPositionList(text);
  std::string joined;
  for (const auto& word : words) {
    Require(!word.empty(), "an empty word in a position list");
    Require(word.find_first_of(", ") == std::string::npos, "a separator inside a word");
    joined += word;
  }
  std::string without_separators;
  std::size_t runs = 0;
  bool in_word = false;
  for (char c : text) {
    const bool separator = c == ',' || c == ' ';
    if (!separator) without_separators += c;
    if (!separator && !in_word) ++runs;
    in_word = !separator;
  }
  Require(joined == without_separators && words.size() == runs, "words lost, gained or merged");

  // What the program writes reads back as the same four numbers, whatever
  // the numbers are.
  const int a = MinuteFieldValue(text);
  const int b = static_cast<int>(text.size());
  for (const auto& [l, t, r, bt] : {std::array{a, b, ~a, INT_MIN}, std::array{INT_MAX, -b, 0, a}}) {
    const std::vector<std::string> back = SplitPositionList(FormatPositionList(l, t, r, bt));
    Require(back.size() == 4, "a written position list does not have four words");
    const int expected[] = {l, t, r, bt};
    for (int i = 0; i < 4; ++i)
      Require(ParseInteger(back[static_cast<std::size_t>(i)]) == expected[i], "a position did not read back");
  }
}

// Reading takes one pair of enclosing quotes off a value, so the writer's
// quoting must give back exactly the text that went through it.
void CheckQuoting(const std::string& text) {
  const std::string quoted = tarvelin::QuoteIniValue(text);
  std::string_view read = quoted;
  if (read.size() >= 2 && (read.front() == '"' || read.front() == '\'') && read.back() == read.front())
    read = read.substr(1, read.size() - 2);
  Require(read == text, "a quoted value does not read back as written");
  Require(quoted == text || quoted == "\"" + text + "\"", "quoting did more than add one pair of quotes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckNumberRule(text);
  CheckPositionList(text);
  CheckQuoting(text);
  return 0;
}
