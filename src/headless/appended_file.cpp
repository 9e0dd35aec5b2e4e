#include "headless/appended_file.h"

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

constexpr const char* kOpening = "zum Anh\xC3\xA4ngen ge\xC3\xB6" "ffnet";

}  // namespace

AppendedFile::AppendedFile(std::string path) : path_(std::move(path)) {
  // Without O_NONBLOCK, opening a FIFO that nobody reads would block here
  // for good; with it the open fails (ENXIO) and says why.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd_ = ::open(path_.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (fd_ >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    fd_ = ::open(path_.c_str(), flags);
  }
  if (fd_ < 0) throw AppendedFileError(Failure(path_, kOpening, errno));
  // Appends wait for a slow reader rather than fail half way.
  if (const int status = ::fcntl(fd_, F_GETFL); status >= 0) ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd_, &st) == 0) regular_ = S_ISREG(st.st_mode);
}

AppendedFile::~AppendedFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendedFile::Append(std::string_view text) {
  off_t before = -1;
  if (regular_) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) before = st.st_size;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      if (written > 0 && before >= 0) {
        // Best effort: the file is already in trouble, and the caller hears
        // of the failure either way.
        [[maybe_unused]] const int ignored = ::ftruncate(fd_, before);
      }
      throw AppendedFileError(Failure(path_, "beschrieben", error));
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace tarvelin
