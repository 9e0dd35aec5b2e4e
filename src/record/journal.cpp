#include "record/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/record_format.h"

namespace tarvelin {
namespace {

constexpr const char* kFolderName = "tarvelin-protokoll";
// Series started within one second: enough for any person's clicking.
constexpr int kMaxSameSecondSeries = 999;

// Creates folder and any missing folder above it, for the user alone. 0
// or the errno value.
int MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// So that the new files' names survive a power cut too.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// "2026-12-12T14-05-00": the series' start without characters that some
// file systems and tools refuse in names.
std::string BaseName(const LocalDateTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace

std::string DefaultJournalFolder(const char* xdg_state_home, const char* home) {
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') return std::string(xdg_state_home) + "/" + kFolderName;
  if (home == nullptr || home[0] == '\0') return {};
  std::string base = home;
  if (!base.ends_with('/')) base += '/';
  return base + ".local/state/" + kFolderName;
}

int Journal::AppendFile::Create(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  size_ = 0;
  return fd_ >= 0 ? 0 : errno;
}

int Journal::AppendFile::Append(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // A reader after a crash must only ever find whole lines.
      if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) ::fdatasync(fd_);
      return error;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // fdatasync writes the new length with the data, all an append needs.
  if (::fdatasync(fd_) != 0) return errno;
  size_ += static_cast<long long>(text.size());
  return 0;
}

void Journal::AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Journal::Journal(std::string folder, ReportFailure report_failure)
    : folder_(std::move(folder)), report_failure_(std::move(report_failure)) {}

Journal::~Journal() = default;

void Journal::Begin(const LocalDateTime& series_start) noexcept {
  End();
  text_path_.clear();
  records_path_.clear();
  records_written_ = 0;
  try {
    if (folder_.empty()) return Fail(ENOENT);
    if (const int error = MakeFolders(folder_)) return Fail(error);
    const std::string base = folder_ + "/" + BaseName(series_start);
    for (int n = 1; n <= kMaxSameSecondSeries; ++n) {
      const std::string stem = n == 1 ? base : base + "-" + std::to_string(n);
      int error = text_.Create(stem + ".txt");
      if (error == EEXIST) continue;
      if (error != 0) return Fail(error);
      error = records_.Create(stem + ".jsonl");
      if (error != 0) {
        // The text file was just made, empty, by us: take it back.
        text_.Close();
        ::unlink((stem + ".txt").c_str());
        if (error == EEXIST) continue;
        return Fail(error);
      }
      text_path_ = stem + ".txt";
      records_path_ = stem + ".jsonl";
      SyncFolder(folder_);
      return;
    }
    Fail(EEXIST);
  } catch (...) {
    Fail(ENOMEM);
  }
}

void Journal::AppendLogLine(const std::string& line) noexcept {
  if (!Writing()) return;
  try {
    if (const int error = text_.Append(line + "\n")) Fail(error);
  } catch (...) {
    Fail(ENOMEM);
  }
}

void Journal::AppendRecord(const MeasurementRecord& record) noexcept {
  if (!Writing()) return;
  try {
    if (const int error = records_.Append(ToJsonLine(record))) return Fail(error);
    ++records_written_;
  } catch (...) {
    Fail(ENOMEM);
  }
}

void Journal::End() noexcept {
  text_.Close();
  records_.Close();
}

void Journal::Fail(int error) noexcept {
  // Only an open series can fail once more; closing first makes sure the
  // message comes once per series.
  End();
  if (!report_failure_) return;
  try {
    report_failure_("Das Journal in " + folder_ + " kann nicht geschrieben werden: " + std::strerror(error));
  } catch (...) {
    // The series goes on without its journal either way.
  }
}

}  // namespace tarvelin
