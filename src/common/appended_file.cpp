#include "common/appended_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tarvelin {
namespace {

// "Datei \"x\" kann nicht beschrieben werden (No space left on device)"
std::string Failure(const std::string& path, const char* what, int error) {
  return "Datei \"" + path + "\" kann nicht " + what + " werden (" + std::strerror(error) + ")";
}

// Without O_NONBLOCK, opening a FIFO that nobody reads would block for
// good; with it the open fails (ENXIO) and says why.
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kCreateFlags = O_CREAT | O_EXCL;

// Opens path for appending with extra_flags as well, creating it readable
// by its owner only. The descriptor or -errno.
int OpenForAppending(const std::string& path, int extra_flags) {
  const int fd = ::open(path.c_str(), kAppendFlags | extra_flags, 0600);
  if (fd < 0) return -errno;
  // Appends wait for a slow reader rather than fail half way.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

AppendedFile::AppendedFile(std::string path, Sync sync) : path_(std::move(path)), sync_(sync) {
  int fd = OpenForAppending(path_, kCreateFlags);
  created_ = fd >= 0;
  if (fd == -EEXIST) fd = OpenForAppending(path_, 0);
  if (fd < 0) throw AppendedFileError(Failure(path_, "zum Anhängen geöffnet", -fd));
  Adopt(fd);
}

AppendedFile::~AppendedFile() { Close(); }

void AppendedFile::Adopt(int fd) {
  fd_ = fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0) status = {};
  regular_ = S_ISREG(status.st_mode);
  device_ = status.st_dev;
  inode_ = status.st_ino;
}

int AppendedFile::Create(std::string path) {
  Close();
  path_ = std::move(path);
  created_ = false;
  const int fd = OpenForAppending(path_, kCreateFlags | O_NOFOLLOW);
  if (fd < 0) return -fd;
  created_ = true;
  Adopt(fd);
  return 0;
}

int AppendedFile::Reopen() {
  Close();
  const int fd = OpenForAppending(path_, O_NOFOLLOW);
  if (fd < 0) return fd == -ELOOP ? EEXIST : -fd;
  struct stat status {};
  if (!created_ || ::fstat(fd, &status) != 0 || status.st_dev != device_ || status.st_ino != inode_) {
    ::close(fd);
    return EEXIST;
  }
  Adopt(fd);
  return 0;
}

void AppendedFile::Append(std::string_view text) {
  if (const int error = TryAppend(text)) throw AppendedFileError(Failure(path_, "beschrieben", error));
}

int AppendedFile::TryAppend(std::string_view text) noexcept {
  if (fd_ < 0) return EBADF;
  off_t end = -1;
  if (regular_) {
    struct stat status {};
    if (::fstat(fd_, &status) == 0) end = status.st_size;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Nothing written without an error: no more fits, as on a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      if (written > 0) CutBackTo(end);
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  // fdatasync writes the new length with the data, all an append needs.
  if (sync_ == Sync::kEachAppend && ::fdatasync(fd_) != 0) {
    const int error = errno;
    CutBackTo(end);
    return error;
  }
  return 0;
}

void AppendedFile::CutBackTo(off_t end) noexcept {
  if (end < 0) return;
  if (::ftruncate(fd_, end) == 0 && sync_ == Sync::kEachAppend) ::fdatasync(fd_);
}

bool AppendedFile::Removed() const {
  struct stat status {};
  return fd_ >= 0 && ::fstat(fd_, &status) == 0 && status.st_nlink == 0;
}

void AppendedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tarvelin
