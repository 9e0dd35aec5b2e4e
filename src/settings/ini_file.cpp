#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/atomic_file.h"
#include "common/integer_text.h"
#include "common/utf8.h"

namespace tarvelin {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string FileNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasEnclosingQuotes(std::string_view value) {
  return !value.empty() && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

struct LineInfo {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // everything after the first "=" of a key line
};

// A file saved by some Windows editors starts with a byte order mark, which
// must not turn the first section header into an unknown line.
LineInfo Classify(std::string_view line, bool first_line) {
  if (first_line && line.starts_with(kUtf8ByteOrderMark)) line.remove_prefix(kUtf8ByteOrderMark.size());
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return {};
  if (trimmed[0] == '[') {
    auto close = trimmed.find(']');
    if (close == std::string_view::npos) return {};
    return {LineInfo::kSection, Trim(trimmed.substr(1, close - 1)), {}};
  }
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view key = Trim(line.substr(0, eq));
  if (key.empty()) return {};
  return {LineInfo::kKey, key, line.substr(eq + 1)};
}

// The file as lines without their breaks. A file with "\r\n" line ends
// (copied from Windows, say) keeps them when it is rewritten.
struct Document {
  std::vector<std::string> lines;
  std::string_view eol = "\n";
};

Document Parse(std::string_view content) {
  Document doc;
  auto first_break = content.find('\n');
  if (first_break != std::string_view::npos && first_break > 0 && content[first_break - 1] == '\r')
    doc.eol = "\r\n";
  std::size_t begin = 0;
  while (begin < content.size()) {
    auto end = content.find('\n', begin);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    doc.lines.emplace_back(line);
    begin = end + 1;
  }
  return doc;
}

struct Loaded {
  enum Status { kOk, kMissing, kUnreadable, kRefused } status = kMissing;
  std::string content;
  // Why the file could not be read: the system's text, or for kRefused
  // the program's own words for the user.
  std::string reason;
};

Loaded LoadFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer for
  // ever, before fstat could tell it is no file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    return {err == ENOENT || err == ENOTDIR ? Loaded::kMissing : Loaded::kUnreadable, {}, std::strerror(err)};
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {Loaded::kUnreadable, {}, std::strerror(errno)};
  if (!S_ISREG(st.st_mode)) return {Loaded::kRefused, {}, "keine gewöhnliche Datei"};
  const std::string too_large = "größer als " + std::to_string(kMaxIniFileSize >> 20) + " MB";
  if (static_cast<std::size_t>(st.st_size) > kMaxIniFileSize) return {Loaded::kRefused, {}, too_large};

  Loaded loaded{Loaded::kOk, {}, {}};
  loaded.content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {Loaded::kUnreadable, {}, std::strerror(errno)};
    }
    if (n == 0) break;
    loaded.content.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (loaded.content.size() > kMaxIniFileSize) return {Loaded::kRefused, {}, too_large};
  }
  return loaded;
}

// Where a key is, or where it would go: after the last key of the first
// section of that name, or right after that section's header.
struct Location {
  std::optional<std::size_t> key_line;
  std::optional<std::size_t> insert_at;
};

Location Find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
  Location loc;
  bool in_section = false;
  bool in_first_section = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineInfo info = Classify(lines[i], i == 0);
    if (info.kind == LineInfo::kSection) {
      in_section = EqualsIgnoringCase(info.name, section);
      in_first_section = in_section && !loc.insert_at;
      if (in_first_section) loc.insert_at = i + 1;
    } else if (info.kind == LineInfo::kKey && in_section) {
      if (in_first_section) loc.insert_at = i + 1;
      if (!loc.key_line && EqualsIgnoringCase(info.name, key)) loc.key_line = i;
    }
  }
  return loc;
}

// A name or value with a line break, a key with "=", a section with "]"
// would be read back as different lines than were written.
void CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
  auto breaks = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  bool bad_section = section.empty() || Trim(section) != section || breaks(section) ||
                     section.find(']') != std::string_view::npos;
  bool bad_key = key.empty() || Trim(key) != key || breaks(key) || key.find('=') != std::string_view::npos ||
                 key.find_first_of(";#[") == 0;
  if (bad_section || bad_key || breaks(value))
    throw std::invalid_argument("invalid settings entry [" + std::string(section) + "] " + std::string(key));
}

}  // namespace

SettingsWriteError::SettingsWriteError(const std::string& path, std::string reason)
    : std::runtime_error("nach " + FileNameOf(path) + " kann nicht geschrieben werden"),
      reason_(std::move(reason)) {}

std::string SettingsFileName(std::string_view program_file_name) {
  auto slash = program_file_name.rfind('/');
  if (slash != std::string_view::npos) program_file_name.remove_prefix(slash + 1);
  return std::string(program_file_name.substr(0, program_file_name.rfind('.'))) + ".INI";
}

std::string SettingsFilePath(std::string_view config_dir, std::string_view program_file_name) {
  std::string path(config_dir);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  return path + SettingsFileName(program_file_name);
}

std::string QuoteIniValue(std::string_view value) {
  if (HasEnclosingQuotes(value)) return "\"" + std::string(value) + "\"";
  return std::string(value);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

namespace {

std::string LowerKey(std::string_view section, std::string_view key) {
  std::string text;
  text.reserve(section.size() + key.size() + 1);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (char c : section) text += lower(c);
  text += '\n';
  for (char c : key) text += lower(c);
  return text;
}

}  // namespace

IniValues IniFile::ReadAll() const {
  IniValues values;
  Loaded loaded = LoadFile(path_);
  if (loaded.status == Loaded::kRefused) values.problem_ = FileNameOf(path_) + " wird nicht gelesen: " + loaded.reason;
  if (loaded.status != Loaded::kOk) return values;
  // Keys before the first section belong to none; a later section of the
  // same name continues it; the first occurrence of a key counts. The lines
  // are read in place, split as Parse does: a copy of each would cost many
  // times the file's size for a list of short addresses.
  std::optional<std::string_view> section;
  const std::string_view content = loaded.content;
  for (std::size_t begin = 0; begin < content.size();) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const LineInfo info = Classify(line, begin == 0);
    begin = end + 1;
    if (info.kind == LineInfo::kSection) section = info.name;
    else if (info.kind == LineInfo::kKey && section)
      values.values_.emplace(LowerKey(*section, info.name), std::string(info.value));
  }
  return values;
}

std::string IniValues::ReadString(std::string_view section, std::string_view key,
                                  std::string_view default_value) const {
  auto found = values_.find(LowerKey(section, key));
  if (found == values_.end()) return std::string(default_value);
  std::string_view value = found->second;
  if (value.size() >= 2 && HasEnclosingQuotes(value)) value = value.substr(1, value.size() - 2);
  return std::string(FirstCharacters(value, kMaxIniValueLength));
}

int IniValues::ReadInteger(std::string_view section, std::string_view key, int default_value) const {
  return ParseInteger(ReadString(section, key, "")).value_or(default_value);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  return ReadAll().ReadString(section, key, default_value);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int default_value) const {
  return ReadAll().ReadInteger(section, key, default_value);
}

IniDocument IniDocument::Load(const std::string& path) {
  Loaded loaded = LoadFile(path);
  if (loaded.status == Loaded::kUnreadable || loaded.status == Loaded::kRefused)
    throw SettingsWriteError(path, loaded.reason);
  Document doc = Parse(loaded.content);
  IniDocument document(path);
  document.lines_ = std::move(doc.lines);
  document.eol_ = doc.eol;
  return document;
}

void IniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  CheckWritable(section, key, value);
  Location loc = Find(lines_, section, key);
  if (loc.key_line) {
    // Keep the key as it was spelled, blanks included; only the value changes.
    std::string& line = lines_[*loc.key_line];
    line = line.substr(0, line.find('=') + 1) + std::string(value);
  } else {
    std::string entry = std::string(key) + "=" + std::string(value);
    if (loc.insert_at) {
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*loc.insert_at), std::move(entry));
    } else {
      if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
      lines_.push_back("[" + std::string(section) + "]");
      lines_.push_back(std::move(entry));
    }
  }
}

bool IniDocument::EraseSection(std::string_view section) {
  CheckWritable(section, "-", "");
  std::vector<std::string> kept;
  kept.reserve(lines_.size());
  bool in_section = false;
  bool removed = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    LineInfo info = Classify(lines_[i], i == 0);
    if (info.kind == LineInfo::kSection) in_section = EqualsIgnoringCase(info.name, section);
    if (in_section) {
      removed = true;
      continue;
    }
    kept.push_back(std::move(lines_[i]));
  }
  if (removed) {
    // The blank line that separated the erased section from the one before
    // would otherwise stay at the end of the file.
    while (!kept.empty() && Trim(kept.back()).empty()) kept.pop_back();
  }
  lines_ = std::move(kept);
  return removed;
}

void IniDocument::ReplaceSection(std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& [key, value] : entries) CheckWritable(section, key, value);
  EraseSection(section);
  if (entries.empty()) return;
  // As WriteString adds a missing section: after a blank line, at the end.
  if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
  lines_.reserve(lines_.size() + entries.size() + 1);
  lines_.push_back("[" + std::string(section) + "]");
  for (const auto& [key, value] : entries) lines_.push_back(key + "=" + value);
}

void IniDocument::Save() const {
  std::size_t size = 0;
  for (const auto& line : lines_) size += line.size() + eol_.size();
  std::string text;
  text.reserve(size);
  for (const auto& line : lines_) {
    text += line;
    text += eol_;
  }
  try {
    WriteTextFileAtomically(path_, text, 0600);
  } catch (const std::exception& e) {
    throw SettingsWriteError(path_, e.what());
  }
}

}  // namespace tarvelin
