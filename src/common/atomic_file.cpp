#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Temporary files are ".tarvelin-" and six of these letters, so that a
// later start can tell its own leftovers from anything else in the folder.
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

// The file that a chain of symbolic links at path leads to, or path when
// it is no link or does not exist; nullopt for a loop of links.
std::optional<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  for (int i = 0; i < kMaxLinksFollowed; ++i) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char target[4096];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target) return current;
    const std::string text(target, static_cast<std::size_t>(n));
    current = text.starts_with('/') ? text : DirectoryOf(current) + "/" + text;
  }
  return std::nullopt;
}

bool IsTemporaryName(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + kTemporaryLetterCount && name.starts_with(kTemporaryPrefix) &&
         name.substr(kTemporaryPrefix.size()).find_first_not_of(kTemporaryLetters) == std::string_view::npos;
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
  std::string name(kTemporaryPrefix);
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

void WriteTextFileAtomically(const std::string& path, std::string_view content, unsigned new_file_mode) {
  const std::optional<std::string> followed = FollowLinks(path);
  if (!followed) Fail(path, ELOOP);
  const std::string& target = *followed;

  // A rename replaces a read-only file as readily as any other, so the
  // file itself is asked whether it may be written, as editors do.
  struct stat existing {};
  UniqueFd existing_fd;
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) Fail(path, "keine gew\xC3\xB6hnliche Datei");
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, the
    // open must not wait for a reader.
    existing_fd = UniqueFd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (existing_fd.get() < 0) Fail(path, errno);
    if (::fstat(existing_fd.get(), &existing) != 0) Fail(path, errno);
    if (!S_ISREG(existing.st_mode)) Fail(path, "keine gew\xC3\xB6hnliche Datei");
  } else if (errno != ENOENT) {
    Fail(path, errno);
  }
  const bool exists = existing_fd.get() >= 0;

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
  if (const auto target = FollowLinks(path); target && DirectoryOf(*target) != folders.front())
    folders.push_back(DirectoryOf(*target));
  for (const std::string& folder : folders) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      if (!IsTemporaryName(entry->d_name)) continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime < started)
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
  }
}

}  // namespace tarvelin
