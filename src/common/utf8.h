#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelin {

// What stands in for a byte sequence that is not UTF-8: U+FFFD.
inline constexpr std::string_view kReplacementCharacter = "\uFFFD";
// The mark some editors put at the start of a UTF-8 text file: U+FEFF.
inline constexpr std::string_view kUtf8ByteOrderMark = "\uFEFF";

// The length of the well-formed UTF-8 sequence at the start of text (1 to
// 4 bytes), or 0 when text starts with an ill-formed one; ill_formed is
// then the length of its maximal ill-formed part (at least 1), which the
// Unicode standard replaces with one U+FFFD. Overlong forms, surrogates
// and code points beyond U+10FFFF are ill-formed. text must not be empty.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t& ill_formed);

// text with every byte sequence that is not UTF-8 (stray, overlong or cut
// sequences, surrogates, beyond U+10FFFF) replaced by U+FFFD, one for each
// longest broken start of a sequence.
std::string ValidUtf8(std::string_view text);

// The first max_chars characters (code points) of text. A character
// starts at every byte that is no UTF-8 continuation byte, so a cut never
// splits a well-formed character.
std::string_view FirstCharacters(std::string_view text, std::size_t max_chars);

}  // namespace tarvelin
