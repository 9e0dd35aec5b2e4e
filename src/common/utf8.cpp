#include "common/utf8.h"

namespace tarvelin {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t& ill_formed) {
  const auto lead = static_cast<unsigned char>(text[0]);
  ill_formed = 1;
  if (lead < 0x80) return 1;
  // The range the second byte must lie in rules out overlong forms,
  // surrogates and code points beyond U+10FFFF (the Unicode standard's
  // table of well-formed sequences); later bytes are 0x80 to 0xBF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i, low = 0x80, high = 0xBF) {
    const bool continues = i < text.size() && static_cast<unsigned char>(text[i]) >= low &&
                           static_cast<unsigned char>(text[i]) <= high;
    if (!continues) {
      // The byte that broke the sequence begins anew.
      ill_formed = i;
      return 0;
    }
  }
  return length;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t ill_formed = 0;
    const std::size_t length = Utf8SequenceLength(text, ill_formed);
    if (length == 0) {
      out += kReplacementCharacter;
      text.remove_prefix(ill_formed);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out;
}

std::string_view FirstCharacters(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && chars++ == max_chars) return text.substr(0, i);
  }
  return text;
}

}  // namespace tarvelin
