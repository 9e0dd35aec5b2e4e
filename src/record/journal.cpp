#include "record/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/picture_place.h"
#include "record/record_format.h"

namespace tarvelin {

std::string Journal::PicturesFolder() const {
  const std::string& records = records_.path;
  const std::string suffix = ".jsonl";
  if (records.size() <= suffix.size() || !records.ends_with(suffix)) return "";
  return PicturesFolderOf(records);
}
namespace {

constexpr const char* kFolderName = "tarvelin-protokoll";
// Marks the place in the text file where lines came late.
constexpr const char* kTextGapLine = "Journal: Schreiben war unterbrochen, die folgenden Zeilen sind nachgetragen";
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

Journal::Journal(std::string folder, ReportFailure report_failure)
    : folder_(std::move(folder)), report_failure_(std::move(report_failure)) {}

Journal::~Journal() { End(); }

void Journal::Begin(const LocalDateTime& series_start) noexcept {
  End();
  series_start_ = series_start;
  text_.path.clear();
  records_.path.clear();
  records_written_ = 0;
  in_series_ = true;
  WriteKept();
}

int Journal::CreatePair() noexcept {
  try {
    if (folder_.empty()) return ENOENT;
    if (const int error = MakeFolders(folder_)) return error;
    const std::string base = folder_ + "/" + BaseName(series_start_);
    for (int n = 1; n <= kMaxSameSecondSeries; ++n) {
      const std::string stem = n == 1 ? base : base + "-" + std::to_string(n);
      int error = text_.file.Create(stem + ".txt");
      if (error == EEXIST) continue;
      if (error != 0) return error;
      error = records_.file.Create(stem + ".jsonl");
      if (error != 0) {
        // The text file was just made, empty, by us: take it back.
        text_.file.Close();
        ::unlink((stem + ".txt").c_str());
        if (error == EEXIST) continue;
        return error;
      }
      text_.path = stem + ".txt";
      records_.path = stem + ".jsonl";
      SyncFolder(folder_);
      return 0;
    }
    return EEXIST;
  } catch (...) {
    return ENOMEM;
  }
}

void Journal::AppendLogLine(const std::string& line) noexcept {
  if (!in_series_) return;
  try {
    Keep(text_, line + "\n");
  } catch (...) {
    // Without memory for the line it is one more dropped.
    ++text_.dropped;
  }
  WriteKept();
}

void Journal::AppendRecord(const MeasurementRecord& record) noexcept {
  if (!in_series_) return;
  try {
    AppendRecordLine(ToJsonLine(record));
  } catch (...) {
    ++records_.dropped;
  }
}

void Journal::AppendRecordLine(const std::string& json_line) noexcept {
  if (!in_series_) return;
  try {
    Keep(records_, json_line);
  } catch (...) {
    ++records_.dropped;
  }
  WriteKept();
}

void Journal::Keep(Stream& stream, std::string line) {
  stream.kept_bytes += line.size();
  stream.kept.push_back(std::move(line));
  while (stream.kept.size() > kLinesKept || (stream.kept_bytes > kBytesKept && stream.kept.size() > 1)) {
    stream.kept_bytes -= stream.kept.front().size();
    stream.kept.pop_front();
    ++stream.dropped;
  }
}

int Journal::Flush(Stream& stream, bool records) {
  if (stream.kept.empty()) return 0;
  if (stream.file.IsOpen() && stream.file.Removed()) stream.file.Close();
  if (!stream.file.IsOpen()) {
    // The same file again after a failed write; made anew, by its name,
    // when it is gone with its folder.
    int error = stream.file.Reopen();
    if (error == ENOENT) {
      if ((error = MakeFolders(folder_)) != 0) return error;
      error = stream.file.Create(stream.path);
      if (error == 0) SyncFolder(folder_);
    }
    if (error != 0) return error;
  }
  // The kept lines go out in pieces of about this many bytes, each synced:
  // a long backlog costs a few syncs, not one per line.
  constexpr std::size_t kPieceBytes = 64 * 1024;
  // While writing fails, each append tries its first line alone: a try
  // costs no copy of the backlog.
  bool first_line_alone = failing_;
  while (!stream.kept.empty()) {
    std::string piece;
    std::size_t lines = 0;
    if (stream.gap || stream.dropped > 0) {
      if (records) {
        // JSON Lines readers expect a record on every line, so the mark is
        // a field added at the end of the first record that came late.
        std::string first = stream.kept.front();
        first.insert(first.size() - 2, ",\"journal_gap\":{\"lost\":" + std::to_string(stream.dropped) + "}");
        piece = std::move(first);
        lines = 1;
      } else {
        piece = stream.dropped == 0 ? std::string(kTextGapLine)
                : stream.dropped == 1
                    ? "Journal: Schreiben war unterbrochen, hier fehlt 1 Zeile; die folgenden sind nachgetragen"
                    : "Journal: Schreiben war unterbrochen, hier fehlen " + std::to_string(stream.dropped) +
                          " Zeilen; die folgenden sind nachgetragen";
        piece += '\n';
      }
    }
    const std::size_t piece_bytes = first_line_alone ? 0 : kPieceBytes;
    first_line_alone = false;
    while (lines < stream.kept.size() && (lines == 0 || piece.size() < piece_bytes)) piece += stream.kept[lines++];
    if (const int error = stream.file.TryAppend(piece)) {
      stream.file.Close();
      stream.gap = true;
      return error;
    }
    for (std::size_t i = 0; i < lines; ++i) {
      stream.kept_bytes -= stream.kept.front().size();
      stream.kept.pop_front();
    }
    if (records) records_written_ += lines;
    stream.gap = false;
    stream.dropped = 0;
  }
  return 0;
}

void Journal::WriteKept() noexcept {
  int error = 0;
  try {
    if (text_.path.empty()) error = CreatePair();
    if (error == 0) {
      // Each file on its own: one that fails does not keep the other back.
      const int text_error = Flush(text_, false);
      const int records_error = Flush(records_, true);
      error = text_error != 0 ? text_error : records_error;
    }
  } catch (...) {
    error = ENOMEM;
  }
  if (error != 0) {
    // The same error again and again is one failure, reported once.
    text_.gap = text_.gap || !text_.kept.empty();
    records_.gap = records_.gap || !records_.kept.empty();
    if (!failing_) {
      failing_ = true;
      Report("Das Journal in " + folder_ + " kann nicht geschrieben werden: " + std::strerror(error));
    }
    return;
  }
  if (failing_) {
    failing_ = false;
    Report(kJournalWrittenAgain);
  }
}

void Journal::End() noexcept {
  if (in_series_ && LinesKept() > 0) WriteKept();
  in_series_ = false;
  text_.file.Close();
  records_.file.Close();
  for (Stream* stream : {&text_, &records_}) {
    stream->kept.clear();
    stream->kept_bytes = 0;
    stream->dropped = 0;
    stream->gap = false;
  }
}

void Journal::Report(const std::string& message) noexcept {
  if (!report_failure_) return;
  try {
    report_failure_(message);
  } catch (...) {
    // The series goes on either way.
  }
}

}  // namespace tarvelin
