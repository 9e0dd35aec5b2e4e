// The settings file may have been edited by hand, copied from another
// machine or cut short by a full disk. The input is such a file followed by
// a few reads, writes and erases of sections and keys, named after what the
// file holds or made up. After every step the file must still say what was
// written, keep what was not touched, and keep lines it does not
// understand.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "settings/ini_file.h"

namespace {

// A key or section can never be stored with a line break in its value, so
// this default tells a missing key from any stored value.
constexpr std::string_view kMissing = "\n";
constexpr int kMaxSteps = 8;
constexpr std::size_t kMaxProbeNames = 3;

std::string g_dir;
std::string g_path;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void RemoveTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

// Every write of the store syncs the file; on a RAM-backed folder that
// costs nothing, on a disk it would bound the run to a few hundred inputs.
std::string TempBase() {
  if (const char* dir = std::getenv("TMPDIR"); dir && *dir) return dir;
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

std::optional<std::string> ReadRaw() {
  int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return content;
}

void WriteRaw(std::string_view content) {
  int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0, "cannot create the test file");
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    Require(n > 0, "cannot write the test file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// A rewrite goes through a temporary file in the same folder; none may be
// left behind, whether the rewrite worked or was refused.
bool OnlyTheSettingsFileIsThere() {
  DIR* dir = ::opendir(g_dir.c_str());
  if (!dir) return false;
  bool only = true;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != "TARVELIN.INI") only = false;
  }
  ::closedir(dir);
  return only;
}

char FlipCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FlipCase(a[i]) != b[i]) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Names that would be read back as other lines than were written: the
// store must refuse them, and must take everything else.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  auto has = [](std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
  };
  if (section.empty() || IsBlank(section.front()) || IsBlank(section.back()) || has(section, "\r\n]")) return false;
  if (key.empty() || IsBlank(key.front()) || IsBlank(key.back()) || has(key, "\r\n=")) return false;
  if (key.front() == ';' || key.front() == '#' || key.front() == '[') return false;
  return !has(value, "\r\n");
}

std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The first kMaxIniValueLength characters; a UTF-8 continuation byte
// belongs to the character before it.
std::string CutToLimit(std::string_view value) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    if (characters++ == tarvelin::kMaxIniValueLength) return std::string(value.substr(0, i));
  }
  return std::string(value);
}

// A rewrite ends every line with the file's first line end, so a carriage
// return left at the end of a line in a file of mixed line ends becomes
// part of a "\r\n" and is gone at the next read. Nobody can see or type
// such a character, and the store refuses to write one; the checks leave
// such lines and values out.
std::string_view WithoutTrailingCRs(std::string_view text) {
  while (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// The file's lines as a rewrite keeps them: a rewrite may change the line
// ends and ends the last line with a break.
std::vector<std::string> Lines(const std::optional<std::string>& content) {
  std::vector<std::string> lines;
  if (!content) return lines;
  std::string_view rest = *content;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    lines.emplace_back(WithoutTrailingCRs(rest.substr(0, end)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return lines;
}

// What `after` holds beyond `before`, when `before` is a subsequence of it.
std::optional<std::vector<std::string>> Added(const std::vector<std::string>& before,
                                              const std::vector<std::string>& after) {
  std::vector<std::string> added;
  std::size_t next = 0;
  for (const auto& line : after) {
    if (next < before.size() && line == before[next])
      ++next;
    else
      added.push_back(line);
  }
  if (next != before.size()) return std::nullopt;
  return added;
}

// Names worth probing: what the file itself calls its sections and keys,
// and the names the program uses.
struct Names {
  std::vector<std::string> sections{"TMainForm", "TMainForm.Memo1_Lines"};
  std::vector<std::string> keys{"Count", "Item0", "NormPos"};
};

Names NamesIn(std::string_view content) {
  Names names;
  for (const std::string& line : Lines(std::string(content))) {
    std::string_view text = line;
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    std::size_t close = text.find(']');
    std::size_t eq = text.find('=');
    if (text.starts_with('[') && close != std::string_view::npos) {
      std::string_view name = text.substr(1, close - 1);
      while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      names.sections.emplace_back(name);
    } else if (eq != std::string_view::npos && eq > 0) {
      std::string_view name = text.substr(0, eq);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      names.keys.emplace_back(name);
    }
  }
  return names;
}

std::string PickName(FuzzedDataProvider& in, const std::vector<std::string>& known) {
  std::size_t choice = in.ConsumeIntegralInRange<std::size_t>(0, known.size());
  std::string name = choice < known.size() ? known[choice] : in.ConsumeRandomLengthString(40);
  if (in.ConsumeBool())
    for (char& c : name) c = FlipCase(c);
  return name;
}

using Probe = std::pair<std::string, std::string>;
using Snapshot = std::vector<std::pair<Probe, std::string>>;

// One change at a time, each a whole read and atomic replace of the file,
// as the program saves its settings.
void WriteIniString(const std::string& section, const std::string& key, const std::string& value) {
  tarvelin::IniDocument document = tarvelin::IniDocument::Load(g_path);
  document.WriteString(section, key, value);
  document.Save();
}

void EraseIniSection(const std::string& section) {
  tarvelin::IniDocument document = tarvelin::IniDocument::Load(g_path);
  if (document.EraseSection(section)) document.Save();
}

Snapshot Take(const tarvelin::IniFile& ini, const std::vector<Probe>& probes) {
  Snapshot snapshot;
  for (const Probe& probe : probes)
    snapshot.emplace_back(probe, ini.ReadString(probe.first, probe.second, kMissing));
  return snapshot;
}

struct Fuzz {
  tarvelin::IniFile ini{g_path};
  Names names;
  std::vector<Probe> probes;

  void Read(const std::string& section, const std::string& key) const {
    const std::string value = ini.ReadString(section, key, kMissing);
    if (value == kMissing) {
      Require(ini.ReadInteger(section, key, INT_MIN) == INT_MIN, "a missing key read as a number");
      return;
    }
    Require(CutToLimit(value) == value, "a value longer than the limit was read");
    std::string other_case = section;
    for (char& c : other_case) c = FlipCase(c);
    std::string other_key = key;
    for (char& c : other_key) c = FlipCase(c);
    Require(ini.ReadString(other_case, other_key, kMissing) == value, "names matched with regard to letter case");
  }

  // Every change keeps the file's other entries and lines, and leaves the
  // file as it was when it is made a second time.
  template <typename Change>
  void Changed(const std::string& section, const std::optional<std::string>& key, Change change) {
    std::vector<Probe> probed = probes;
    probed.emplace_back(section, key.value_or("Count"));
    const Snapshot before = Take(ini, probed);
    const std::optional<std::string> old_content = ReadRaw();
    change();
    const std::optional<std::string> new_content = ReadRaw();
    Require(OnlyTheSettingsFileIsThere(), "a temporary file was left behind");
    change();
    Require(Lines(ReadRaw()) == Lines(new_content), "making the same change twice changed the file again");

    for (const auto& [probe, value] : before) {
      const std::string now = ini.ReadString(probe.first, probe.second, kMissing);
      const bool target = SameName(probe.first, section) && (!key || SameName(probe.second, *key));
      if (target && !key)
        Require(now == kMissing, "an entry of an erased section is still there");
      else if (!target && !value.ends_with('\r'))
        Require(now == value, "an entry that was not written or erased changed");
    }

    const std::vector<std::string> old_lines = Lines(old_content);
    const std::vector<std::string> new_lines = Lines(new_content);
    if (!key) {
      Require(Added(new_lines, old_lines).has_value(), "erasing a section changed or reordered other lines");
      return;
    }
    // The last probe is the written key itself.
    const bool existed = before.back().second != kMissing;
    if (existed) {
      Require(new_lines.size() == old_lines.size(), "replacing a value added or removed lines");
      std::size_t changed = 0;
      for (std::size_t i = 0; i < old_lines.size(); ++i) {
        if (old_lines[i] == new_lines[i]) continue;
        ++changed;
        const std::size_t eq = old_lines[i].find('=');
        Require(eq != std::string::npos && new_lines[i].compare(0, eq + 1, old_lines[i], 0, eq + 1) == 0,
                "replacing a value changed the key's spelling");
      }
      Require(changed <= 1, "replacing a value changed more than its line");
    } else {
      const auto added = Added(old_lines, new_lines);
      Require(added.has_value(), "adding a key changed or reordered other lines");
      Require(!added->empty() && added->size() <= 3, "adding a key added an unexpected number of lines");
      for (const std::string& line : *added)
        Require(line.starts_with(*key + "=") || line.empty() || line == "[" + section + "]",
                "adding a key added a line that is neither the key, its section nor a blank");
    }
  }

  void Write(const std::string& section, const std::string& key, const std::string& value,
             const std::string& expected) {
    const std::optional<std::string> old_content = ReadRaw();
    if (!Writable(section, key, value)) {
      bool refused = false;
      try {
        WriteIniString(section, key, value);
      } catch (const std::invalid_argument&) {
        refused = true;
      }
      Require(refused, "a name or value that would break the file's lines was written");
      Require(ReadRaw() == old_content && OnlyTheSettingsFileIsThere(), "a refused write changed the folder");
      return;
    }
    Changed(section, key, [&] { WriteIniString(section, key, value); });
    Require(ini.ReadString(section, key, kMissing) == expected, "a written value does not read back");
  }

  void WriteNumber(const std::string& section, const std::string& key, int value) {
    if (!Writable(section, key, "")) return;
    Changed(section, key, [&] { WriteIniString(section, key, std::to_string(value)); });
    Require(ini.ReadInteger(section, key, value ^ 1) == value, "a written number does not read back");
  }

  void Erase(const std::string& section) {
    if (!Writable(section, "-", "")) {
      const std::optional<std::string> old_content = ReadRaw();
      bool refused = false;
      try {
        EraseIniSection(section);
      } catch (const std::invalid_argument&) {
        refused = true;
      }
      Require(refused && ReadRaw() == old_content, "erasing a section name that cannot be written did something");
      return;
    }
    const bool had_file = ReadRaw().has_value();
    Changed(section, std::nullopt, [&] { EraseIniSection(section); });
    Require(had_file || !ReadRaw(), "erasing a section created a file");
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = TempBase() + "/tarvelin-fuzz-XXXXXX";
  Require(::mkdtemp(pattern.data()) != nullptr, "cannot create a private folder");
  g_dir = pattern;
  g_path = g_dir + "/TARVELIN.INI";
  std::atexit(RemoveTempDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string content = in.ConsumeRandomLengthString(8192);
  if (content.empty() && in.ConsumeBool())
    ::unlink(g_path.c_str());
  else
    WriteRaw(content);

  Fuzz fuzz;
  fuzz.names = NamesIn(content);
  for (std::size_t s = 0; s < std::min(fuzz.names.sections.size(), kMaxProbeNames); ++s)
    for (std::size_t k = 0; k < std::min(fuzz.names.keys.size(), kMaxProbeNames); ++k)
      fuzz.probes.emplace_back(fuzz.names.sections[fuzz.names.sections.size() - 1 - s],
                               fuzz.names.keys[fuzz.names.keys.size() - 1 - k]);

  for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
    const int what = in.ConsumeIntegralInRange(0, 4);
    const std::string section = PickName(in, fuzz.names.sections);
    switch (what) {
      case 0: {
        const std::optional<std::string> old_content = ReadRaw();
        fuzz.Read(section, PickName(in, fuzz.names.keys));
        Require(ReadRaw() == old_content, "reading changed the file");
        break;
      }
      case 1: {
        const std::string key = PickName(in, fuzz.names.keys);
        const std::string value = in.ConsumeRandomLengthString(2100);
        fuzz.Write(section, key, value, CutToLimit(Unquoted(value)));
        break;
      }
      case 2: {
        // The way the program stores the address list.
        const std::string key = PickName(in, fuzz.names.keys);
        const std::string value = in.ConsumeRandomLengthString(2100);
        fuzz.Write(section, key, tarvelin::QuoteIniValue(value), CutToLimit(value));
        break;
      }
      case 3:
        fuzz.WriteNumber(section, PickName(in, fuzz.names.keys), in.ConsumeIntegral<int>());
        break;
      case 4:
        fuzz.Erase(section);
        break;
    }
  }
  Require(OnlyTheSettingsFileIsThere(), "a temporary file was left behind");
  return 0;
}
