#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvelin {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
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

[[noreturn]] void Fail(const std::string& path, int err) {
  throw std::runtime_error(path + " kann nicht geschrieben werden: " + std::strerror(err));
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void WriteTextFileAtomically(const std::string& path, std::string_view content) {
  std::string tmp_path = DirectoryOf(path) + "/.tarvelin-XXXXXX";
  std::vector<char> tmp_name(tmp_path.begin(), tmp_path.end());
  tmp_name.push_back('\0');
  UniqueFd fd(::mkstemp(tmp_name.data()));
  if (fd.get() < 0) Fail(path, errno);
  tmp_path = tmp_name.data();

  try {
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) Fail(path, errno);

    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
      ssize_t n = ::write(fd.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(path, errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) Fail(path, errno);
    if (fd.Close() != 0) Fail(path, errno);
    if (::rename(tmp_path.c_str(), path.c_str()) != 0) Fail(path, errno);
  } catch (...) {
    ::unlink(tmp_path.c_str());
    throw;
  }
}

void WriteLogFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string content;
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  content.reserve(size);
  for (const auto& line : lines) {
    content += line;
    content += '\n';
  }
  WriteTextFileAtomically(path, content);
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  const std::size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const std::size_t dot = path.rfind('.');
  // A leading dot names a hidden file; it is no extension.
  if (dot != std::string::npos && dot > name) return path;
  return path + extension;
}

}  // namespace tarvelin
