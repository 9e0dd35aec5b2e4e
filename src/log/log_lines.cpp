#include "log/log_lines.h"

namespace tarvelin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

bool IsContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return b >= low && b <= high;
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0
// with ill_formed set to the length of its maximal ill-formed part (at
// least 1), as the Unicode standard counts replacement characters.
std::size_t SequenceLength(std::string_view text, std::size_t& ill_formed) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  ill_formed = 1;
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  // The range the second byte may take bars overlong forms, surrogates and
  // code points beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size() || !IsContinuation(static_cast<unsigned char>(text[i]), i == 1 ? low : 0x80, i == 1 ? high : 0xBF)) {
      ill_formed = i;
      return 0;
    }
  }
  return length;
}

// Characters that would break the line or its fields in the pane or in the
// saved file.
bool BreaksTheLine(std::string_view sequence) {
  const auto b0 = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return b0 < 0x20 || b0 == 0x7F;
  if (sequence.size() == 2) return b0 == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;  // C1, NEL
  return sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9";  // U+2028, U+2029
}

}  // namespace

std::string LoadingLine(const std::string& time_stamp, const std::string& address) {
  return time_stamp + "\tLade " + address;
}

std::string CleanTitle(std::string_view title) {
  std::string clean;
  clean.reserve(title.size());
  while (!title.empty()) {
    std::size_t ill_formed = 0;
    const std::size_t length = SequenceLength(title, ill_formed);
    if (length == 0) {
      clean += kReplacement;
      title.remove_prefix(ill_formed);
      continue;
    }
    const std::string_view sequence = title.substr(0, length);
    if (BreaksTheLine(sequence)) clean += ' ';
    else clean += sequence;
    title.remove_prefix(length);
  }
  return clean;
}

std::string DocumentLine(const std::string& document_name) {
  std::string title = CleanTitle(document_name);
  // Cut at a character boundary; the title is well-formed UTF-8 now, so a
  // character starts at every byte that is no continuation byte.
  std::size_t chars = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
    if (chars == kDocumentTitleMaxChars - 1) cut = i;
    if (++chars > kDocumentTitleMaxChars) {
      title.resize(cut);
      title += kEllipsis;
      break;
    }
  }
  return "Status/\xC3\x9C" "berschrift\t\t" + title;
}

std::string AbortLine() { return "\t\t\tAbbruch der Aktion"; }

std::string RefusalLine(const std::string& reason) { return "\t\t\t" + reason; }

std::string EndLine(const std::string& time_stamp, const std::string& duration) {
  return time_stamp + "\tEnde der Downloadaktion; Dauer: " + duration;
}

}  // namespace tarvelin
