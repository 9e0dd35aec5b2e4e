/*
 * Reads an address file and turns its text into the list of addresses, refusing with an
 * AddressFileError whose German message names the file and, for faults in the text, the line.
 * ReadAddressFile reads the whole file at once through ReadWholeFile and hands the text to
 * ParseAddressText, which skips a byte order mark and then checks line by line: UTF-8 first, then
 * trimming, comment and blank lines, AddressRefusal and the count.
 */
#include "headless/address_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/address_rule.h"
#include "common/lines.h"
#include "common/utf8.h"

namespace tarvelin {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& problem) {
  throw AddressFileError("Adressdatei \"" + path + "\": " + problem);
}

// Only blanks and tabs are cut: "  a \t" gives "a", and a line of blanks alone gives an empty
// view.
std::string_view Trimmed(std::string_view line) {
  const std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = line.find_last_not_of(" \t");
  return line.substr(begin, end - begin + 1);
}

std::string ReadWholeFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer for
  // ever, before fstat could tell it is no file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) Fail(path, std::string("kann nicht gelesen werden (") + std::strerror(errno) + ")");
  // Closes the descriptor on every way out, including the throws from Fail below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(path, std::string("kann nicht gelesen werden (") + std::strerror(errno) + ")");
  if (!S_ISREG(st.st_mode)) Fail(path, "keine gewöhnliche Datei");
  const std::string too_large =
      "größer als " + std::to_string(kMaxAddressFileSize >> 20) + " MB";
  // Checked before reserve, so the reservation never asks for more than the limit.
  if (static_cast<std::size_t>(st.st_size) > kMaxAddressFileSize) Fail(path, too_large);

  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read cut short by a signal is simply repeated.
      if (errno == EINTR) continue;
      Fail(path, std::string("kann nicht gelesen werden (") + std::strerror(errno) + ")");
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (content.size() > kMaxAddressFileSize) Fail(path, too_large);
  }
  return content;
}

}  // namespace

std::vector<std::string> ParseAddressText(const std::string& text, const std::string& path) {
  std::string_view body = text;
  // Removed before the lines are split, so the first address does not begin with the mark.
  if (body.starts_with(kUtf8ByteOrderMark)) body.remove_prefix(kUtf8ByteOrderMark.size());
  std::vector<std::string> addresses;
  std::size_t number = 0;
  VisitLines(body, [&](std::string_view line) {
    ++number;
    const auto fail = [&](const std::string& problem) {
      throw AddressFileError("Adressdatei \"" + path + "\", Zeile " + std::to_string(number) + ": " + problem);
    };
    // ValidUtf8 changes the text only where it replaces an ill-formed sequence, so any difference
    // means the line is not UTF-8.
    if (ValidUtf8(line) != line) fail("kein gültiges UTF-8");
    const std::string_view address = Trimmed(line);
    if (address.empty() || address.starts_with('#')) return;
    // The log must name the address the engine loads, byte for byte.
    if (const std::string refusal = AddressRefusal(address); !refusal.empty()) fail(refusal);
    // Checked before adding, so exactly kMaxAddresses addresses pass and the next one fails;
    // skipped lines never count.
    if (addresses.size() == kMaxAddresses)
      fail("mehr als " + std::to_string(kMaxAddresses) + " Adressen");
    addresses.emplace_back(address);
  });
  return addresses;
}

std::vector<std::string> ReadAddressFile(const std::string& path) {
  return ParseAddressText(ReadWholeFile(path), path);
}

}  // namespace tarvelin
