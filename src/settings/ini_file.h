#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvelin {

// A value read back is cut to this many characters (UTF-8 code points, so a
// cut never splits a character).
inline constexpr std::size_t kMaxIniValueLength = 2047;

// A settings file larger than this is not read (nor rewritten): far above
// any list the program writes (100,000 addresses of 600 characters), and
// small enough that a mistaken file cannot exhaust memory at the start.
inline constexpr std::size_t kMaxIniFileSize = std::size_t{64} << 20;

// A write or erase that the file system refused. The message names the
// file without its directory, the way the user knows it:
// "nach X.INI kann nicht geschrieben werden". Reason() keeps the system's
// own explanation for anyone debugging.
class SettingsWriteError : public std::runtime_error {
 public:
  SettingsWriteError(const std::string& path, std::string reason);
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// A settings file that is not read at all because it is no regular file
// (a FIFO would block the start) or is larger than kMaxIniFileSize. The
// message names the file and the reason, for the user.
class SettingsReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings file's name: the program file's name without its directory,
// up to its last dot (or whole, without a dot), followed by ".INI".
std::string SettingsFileName(std::string_view program_file_name);
// That name inside config_dir. Nothing is created here.
std::string SettingsFilePath(std::string_view config_dir, std::string_view program_file_name);

// Reading removes one pair of enclosing quotes, so a text that begins and
// ends with the same quote character would lose them. Such a text (a lone
// quote character counts) gets one double quote added at each end, and any
// other text is returned as it is. Written text that goes through this
// comes back unchanged.
std::string QuoteIniValue(std::string_view value);

// An INI file on disk. IniFile only remembers the path: every read reads
// the file afresh. IniDocument's Save replaces the whole file
// atomically (temporary file in the same folder, then rename, permissions
// kept; see WriteTextFileAtomically), so a crash or a full disk never
// leaves a half-written file. A new file is made readable by its owner
// only: addresses may carry passwords.
//
// Only a regular file of at most kMaxIniFileSize bytes is read; anything
// else reads as no values and refuses every write.
//
// Reading is lenient. Section and key names match without regard to ASCII
// letter case, blanks around them are ignored, and a value is everything
// after the first "=" of its line. Lines starting with ";" or "#" are
// comments. Any line that is no section header, "key=value", comment or
// blank is ignored, and kept as it is when the file is rewritten. When a
// key occurs twice, the first one counts.
// The values of a settings file as read at one moment, for reading many
// keys without reading the file again for each (a long address list).
class IniValues {
 public:
  // As IniFile::ReadString and ReadInteger, on the values read.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view default_value) const;
  int ReadInteger(std::string_view section, std::string_view key, int default_value) const;
  // Why the file was not read when it is there but no regular file or too
  // large ("X.INI wird nicht gelesen: ..."); empty otherwise, a missing or
  // unreadable file included.
  const std::string& Problem() const { return problem_; }

 private:
  friend class IniFile;
  // The raw text of the first occurrence of each key, by lower-case
  // "section\nkey".
  std::unordered_map<std::string, std::string> values_;
  std::string problem_;
};

// A settings file's lines in memory, for many changes written back at
// once: one read, one atomic replace, however many keys change. A failure
// leaves the file as it was before any of them.
class IniDocument {
 public:
  // The file's lines; none when it does not exist. Throws
  // SettingsWriteError when it exists but cannot be read, since writing it
  // back from nothing would lose its content.
  static IniDocument Load(const std::string& path);

  // Creates the section and the key where missing; otherwise replaces the
  // first matching key's value. The value is written as given (see
  // QuoteIniValue). Throws std::invalid_argument for a name or value that
  // would break the file's lines.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Removes every section of that name with all its lines, and tells
  // whether there was anything to erase. Throws std::invalid_argument as
  // WriteString does.
  bool EraseSection(std::string_view section);
  // Erases the section, then, unless entries is empty, adds it anew at the
  // end of the file with these keys and values in this order: the same
  // lines as erasing and writing each key, in one step.
  void ReplaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries);

  // Replaces the file with the lines. Throws SettingsWriteError.
  void Save() const;

 private:
  explicit IniDocument(std::string path) : path_(std::move(path)) {}
  std::string path_;
  std::vector<std::string> lines_;
  // A file with "\r\n" line ends (copied from Windows, say) keeps them.
  std::string_view eol_ = "\n";
};

class IniFile {
 public:
  explicit IniFile(std::string path);
  const std::string& Path() const { return path_; }

  // The stored value with one pair of enclosing quotes ("..." or '...')
  // removed, cut to kMaxIniValueLength characters; default_value when the
  // file, the section or the key is missing or the file cannot be read.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // ReadString's text as a whole number (leading blanks, sign and decimal
  // digits, or "$"/"x"/"0x" hex as a 32-bit pattern); default_value when
  // the key is missing or the text is no such number.
  int ReadInteger(std::string_view section, std::string_view key, int default_value) const;
  // Every value at once; an empty set when the file is missing or unreadable.
  IniValues ReadAll() const;

 private:
  std::string path_;
};

}  // namespace tarvelin
