#include "log/log_lines.h"

#include "common/utf8.h"

namespace tarvelin {
namespace {

constexpr std::string_view kEllipsis = "…";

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
  const std::string valid = ValidUtf8(title);
  std::string clean;
  clean.reserve(valid.size());
  for (std::string_view rest = valid; !rest.empty();) {
    // Well-formed now, so every sequence has a length.
    std::size_t ill_formed = 0;
    const std::string_view sequence = rest.substr(0, Utf8SequenceLength(rest, ill_formed));
    clean += BreaksTheLine(sequence) ? std::string_view(" ") : sequence;
    rest.remove_prefix(sequence.size());
  }
  return clean;
}

std::string DocumentLine(const std::string& document_name) {
  std::string title = CleanTitle(document_name);
  // The title is well-formed UTF-8 now, so a cut never splits a character.
  if (FirstCharacters(title, kDocumentTitleMaxChars).size() < title.size()) {
    title.resize(FirstCharacters(title, kDocumentTitleMaxChars - 1).size());
    title += kEllipsis;
  }
  return "Status/Überschrift\t\t" + title;
}

std::string AbortLine() { return "\t\t\tAbbruch der Aktion"; }

std::string RefusalLine(const std::string& reason) { return "\t\t\t" + reason; }

std::string EndLine(const std::string& time_stamp, const std::string& duration) {
  return time_stamp + "\tEnde der Downloadaktion; Dauer: " + duration;
}

}  // namespace tarvelin
