#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelin {

// An address file larger than this is not read: far above any list worth
// measuring (100,000 addresses of 600 characters), and small enough that a
// mistaken file (a disk image, a log) cannot exhaust memory at the start.
inline constexpr std::size_t kMaxAddressFileSize = std::size_t{64} << 20;

// A file with more addresses than this is refused: as many as the window
// keeps of its list, and a pass over them at a second each would already
// take a day. Without the limit a file of short lines would cost many
// times its size, a string for every address.
inline constexpr std::size_t kMaxAddresses = 100'000;

// An address file that cannot be used. The message is for the user,
// in German, without the program's name: "Adressdatei \"x\": ...".
class AddressFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The addresses of a text file in UTF-8, in order: one per line, blanks
// and tabs around it removed. Lines break as in the window's list ("\n",
// "\r\n", "\r", U+2029); a UTF-8 byte order mark at the start is skipped.
//
// A line that is empty or blank is skipped, not an empty address: in the
// window an empty line costs a whole abort time and measures nothing, and
// in a file blank lines are only there for the reader. A line whose first
// character other than a blank is "#" is a comment. A "#" later in a line
// is part of the address (a fragment, "https://x/#top").
//
// Only a regular file of at most kMaxAddressFileSize bytes is read: a FIFO
// would block the start, a device would never end. Throws
// AddressFileError when the file is missing, unreadable, no regular file,
// too large, holds more than kMaxAddresses addresses, or holds a line
// that is no UTF-8 or an address that AddressRefusal refuses (naming the
// line), since the addresses become label values and log lines that must
// name exactly what the engine loads.
std::vector<std::string> ReadAddressFile(const std::string& path);

// The addresses of a file's text, by the rules above. Throws
// AddressFileError for what the text itself breaks; path only names the
// file in the message.
std::vector<std::string> ParseAddressText(const std::string& text, const std::string& path);

}  // namespace tarvelin
