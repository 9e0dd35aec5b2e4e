#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvelin {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close (a full disk on some file systems)
  // is reported.
  int Close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Temporary files are ".tarvelin-PID-START-" and six of these letters:
// the writing process's id and its start (in clock ticks after boot, as
// /proc/PID/stat gives it), so that a later start can tell a leftover of a
// process that is gone from the file of a save running now in another
// copy, even when the process id has been used again since. Older
// versions wrote ".tarvelin-" and the six letters alone.
constexpr std::string_view kTemporaryPrefix = ".tarvelin-";
constexpr std::size_t kTemporaryLetterCount = 6;
constexpr std::string_view kTemporaryLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// As the kernel's own limit of links followed in one path.
constexpr int kMaxLinksFollowed = 40;

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw std::runtime_error(path + " kann nicht geschrieben werden: " + reason);
}
[[noreturn]] void Fail(const std::string& path, int err) { Fail(path, std::strerror(err)); }

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the kernel would follow the link at link, owned by link_owner,
// by its rule against links planted in shared folders (fs.protected_symlinks):
// in a folder that is sticky and writable by everyone, such as /tmp, only a
// link of the user's own or of the folder's owner is followed. Otherwise
// another user could make a save overwrite any file the user may write.
bool MayFollow(const std::string& link, uid_t link_owner) {
  if (link_owner == ::geteuid()) return true;
  struct stat folder {};
  if (::stat(DirectoryOf(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || folder.st_uid == link_owner;
}

// The file that a chain of symbolic links at path leads to, or path when
// it is no link or does not exist; nullopt and error (ELOOP for a loop of
// links, EACCES for a link the kernel would not follow) otherwise.
std::optional<std::string> FollowLinks(const std::string& path, int& error) {
  std::string current = path;
  for (int i = 0; i < kMaxLinksFollowed; ++i) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (!MayFollow(current, st.st_uid)) {
      error = EACCES;
      return std::nullopt;
    }
    char target[4096];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target) return current;
    const std::string text(target, static_cast<std::size_t>(n));
    current = text.starts_with('/') ? text : DirectoryOf(current) + "/" + text;
  }
  error = ELOOP;
  return std::nullopt;
}

// When process pid started, in clock ticks after boot: the 22nd field of
// /proc/PID/stat. nullopt when there is no such process or /proc cannot
// tell.
std::optional<unsigned long long> ProcessStart(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return std::nullopt;
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  // The command name in parentheses may hold blanks and parentheses; the
  // fields after its last ")" start with the third.
  const auto name_end = text.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::size_t at = name_end + 1;
  for (int field = 3; field <= 22; ++field) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    if (field == 22) {
      unsigned long long start = 0;
      const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, start);
      if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
      return start;
    }
    at = end;
  }
  return std::nullopt;
}

// The writer of a temporary, as its name tells.
struct Writer {
  pid_t pid = 0;
  unsigned long long start = 0;  // 0 when the writer could not tell
};

bool IsTemporaryLetters(std::string_view letters) {
  return letters.size() == kTemporaryLetterCount &&
         letters.find_first_not_of(kTemporaryLetters) == std::string_view::npos;
}

// A name of an older version: ".tarvelin-" and six letters.
bool IsOlderTemporaryName(std::string_view name) {
  return name.starts_with(kTemporaryPrefix) && IsTemporaryLetters(name.substr(kTemporaryPrefix.size()));
}

// The writer that a name of TemporaryName's making tells, nullopt for any
// other name.
std::optional<Writer> WriterOfTemporary(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size());
  if (name.size() < kTemporaryLetterCount + 4 || !IsTemporaryLetters(name.substr(name.size() - kTemporaryLetterCount)) ||
      name[name.size() - kTemporaryLetterCount - 1] != '-')
    return std::nullopt;
  name.remove_suffix(kTemporaryLetterCount + 1);
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const char* const pid_end = name.data() + dash;
  const char* const start_end = name.data() + name.size();
  long long pid = 0;
  Writer writer;
  const auto [p1, e1] = std::from_chars(name.data(), pid_end, pid);
  const auto [p2, e2] = std::from_chars(pid_end + 1, start_end, writer.start);
  if (e1 != std::errc() || p1 != pid_end || pid <= 0 || pid > std::numeric_limits<pid_t>::max() ||
      e2 != std::errc() || p2 != start_end)
    return std::nullopt;
  writer.pid = static_cast<pid_t>(pid);
  return writer;
}

// Whether the process that wrote a temporary still runs: a process of
// that id that started when the writer did.
bool StillRuns(const Writer& writer) {
  if (const auto start = ProcessStart(writer.pid)) return writer.start == 0 || *start == writer.start;
  // No /proc to ask: the kernel still knows whether the id is in use.
  return ::kill(writer.pid, 0) == 0 || errno == EPERM;
}

std::string TemporaryName() {
  unsigned char random[kTemporaryLetterCount] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Without the kernel's randomness a clash is only likelier; O_EXCL
    // still keeps two saves apart.
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  const pid_t pid = ::getpid();
  std::string name(kTemporaryPrefix);
  name += std::to_string(pid) + "-" + std::to_string(ProcessStart(pid).value_or(0)) + "-";
  for (unsigned char r : random) name += kTemporaryLetters[r % kTemporaryLetters.size()];
  return name;
}

// A new temporary file in folder. The kernel applies the umask to mode, so
// the program never has to change the umask to learn it.
UniqueFd CreateTemporary(const std::string& folder, unsigned mode, std::string& tmp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp_path = folder + "/" + TemporaryName();
    UniqueFd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

void WriteAll(const std::string& path, int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// For a file whose folder takes no new files. Not atomic, but the room
// for the new text is claimed first, so a full disk fails before the old
// text is touched.
void WriteInPlace(const std::string& path, UniqueFd fd, off_t old_size, std::string_view content) {
  const off_t new_size = static_cast<off_t>(content.size());
  if (new_size > old_size) {
    const int rc = ::posix_fallocate(fd.get(), 0, new_size);
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) Fail(path, rc);
  }
  WriteAll(path, fd.get(), content);
  if (::ftruncate(fd.get(), new_size) != 0) Fail(path, errno);
  if (::fsync(fd.get()) != 0) Fail(path, errno);
  if (fd.Close() != 0) Fail(path, errno);
}

// The rename is only safe from a power cut once the folder's entry is on
// disk too. The file is in place already, so a failure here is no failed
// save.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

namespace {

// The file a save writes, as far as it can be known before writing: where
// a link leads, and the file there, open for writing, if there is one.
struct SaveTarget {
  std::string path;
  UniqueFd existing_fd;
  struct stat existing {};
  bool Exists() const { return existing_fd.get() >= 0; }
};

SaveTarget PrepareSave(const std::string& path) {
  int link_error = 0;
  const std::optional<std::string> followed = FollowLinks(path, link_error);
  if (!followed) Fail(path, link_error);
  SaveTarget target;
  target.path = *followed;

  // A rename replaces a read-only file as readily as any other, so the
  // file itself is asked whether it may be written, as editors do.
  if (::stat(target.path.c_str(), &target.existing) == 0) {
    if (!S_ISREG(target.existing.st_mode)) Fail(path, "keine gewöhnliche Datei");
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, the
    // open must not wait for a reader.
    target.existing_fd = UniqueFd(::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (target.existing_fd.get() < 0) Fail(path, errno);
    if (::fstat(target.existing_fd.get(), &target.existing) != 0) Fail(path, errno);
    if (!S_ISREG(target.existing.st_mode)) Fail(path, "keine gewöhnliche Datei");
  } else if (errno != ENOENT) {
    Fail(path, errno);
  }
  return target;
}

}  // namespace

void CheckFileWritable(const std::string& path) {
  SaveTarget target = PrepareSave(path);
  std::string tmp_path;
  UniqueFd fd = CreateTemporary(DirectoryOf(target.path), 0600, tmp_path);
  if (fd.get() >= 0) {
    ::unlink(tmp_path.c_str());
    return;
  }
  const int err = errno;
  // Written in place then, as WriteTextFileAtomically does.
  if (target.Exists() && (err == EACCES || err == EPERM || err == EROFS)) return;
  Fail(path, err);
}

void WriteTextFileAtomically(const std::string& path, std::string_view content, unsigned new_file_mode) {
  SaveTarget prepared = PrepareSave(path);
  const std::string& target = prepared.path;
  UniqueFd& existing_fd = prepared.existing_fd;
  const struct stat& existing = prepared.existing;
  const bool exists = prepared.Exists();

  std::string tmp_path;
  UniqueFd fd = CreateTemporary(DirectoryOf(target), exists ? 0600 : new_file_mode, tmp_path);
  if (fd.get() < 0) {
    const int err = errno;
    if (exists && (err == EACCES || err == EPERM || err == EROFS)) {
      WriteInPlace(path, std::move(existing_fd), existing.st_size, content);
      return;
    }
    Fail(path, err);
  }
  existing_fd = UniqueFd();

  try {
    if (exists) {
      // Owner and group as before where the system lets us; the mode
      // without set-user-ID and set-group-ID bits, which a file written by
      // this program must never carry.
      struct stat made {};
      if (::fstat(fd.get(), &made) == 0 && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
          ::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0)
        (void)::fchown(fd.get(), static_cast<uid_t>(-1), existing.st_gid);
      if (::fchmod(fd.get(), existing.st_mode & 0777) != 0) Fail(path, errno);
    }
    WriteAll(path, fd.get(), content);
    if (::fsync(fd.get()) != 0) Fail(path, errno);
    if (fd.Close() != 0) Fail(path, errno);
    if (::rename(tmp_path.c_str(), target.c_str()) != 0) Fail(path, errno);
  } catch (...) {
    ::unlink(tmp_path.c_str());
    throw;
  }
  SyncFolder(DirectoryOf(target));
}

void RemoveLeftoverTemporaries(const std::string& path, std::time_t started) {
  std::vector<std::string> folders{DirectoryOf(path)};
  int link_error = 0;
  if (const auto target = FollowLinks(path, link_error); target && DirectoryOf(*target) != folders.front())
    folders.push_back(DirectoryOf(*target));
  for (const std::string& folder : folders) RemoveLeftoverTemporariesIn(folder, started);
}

void RemoveLeftoverTemporariesIn(const std::string& folder, std::time_t started) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<Writer> writer = WriterOfTemporary(entry->d_name);
    if (!writer && !IsOlderTemporaryName(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // An older version's name does not say who writes it: only one last
    // changed before this program started is surely left over.
    if (writer ? !StillRuns(*writer) : st.st_mtime < started) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

std::time_t ProcessStartTime() {
  const std::optional<unsigned long long> start_ticks = ProcessStart(::getpid());
  long long boot_time = -1;
  if (std::FILE* proc_stat = std::fopen("/proc/stat", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, proc_stat))
      if (std::strncmp(line, "btime ", 6) == 0) boot_time = std::atoll(line + 6);
    std::fclose(proc_stat);
  }
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!start_ticks || boot_time < 0 || ticks_per_second <= 0) return std::time(nullptr);
  return static_cast<std::time_t>(boot_time + static_cast<long long>(*start_ticks / ticks_per_second));
}

}  // namespace tarvelin
