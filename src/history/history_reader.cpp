#include "history/history_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "history/record_from_json.h"
#include "common/counted_text.h"
#include "common/picture_place.h"

namespace tarvelin {
namespace {

// What one read() asks for: large enough that a system call and a look at
// the stop token cost nothing per line, small enough to stop within a few
// milliseconds.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

constexpr std::string_view kRecordsSuffix = ".jsonl";

// strerror_r, as the reading runs on a worker thread while the main
// thread may word errors of its own (GNU's form: the text may be a
// constant and not the buffer).
std::string ErrorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// Closes the file it holds.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens path for reading only. O_NOATIME keeps its access time as it was,
// but only its owner (or root) may ask for that; others read without it.
// O_NONBLOCK: a FIFO named like a journal must not hang the reading.
int OpenForReading(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path.c_str(), kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);
  return fd;
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Progress over all the files of one reading.
class ProgressMeter {
 public:
  ProgressMeter(const HistoryProgress& report, std::uint64_t total_bytes) : report_(report), total_(total_bytes) {}

  // A file of planned_bytes begins.
  void BeginFile(std::uint64_t planned_bytes) {
    file_planned_ = planned_bytes;
    file_read_ = 0;
  }
  void Read(std::uint64_t bytes) {
    file_read_ += bytes;
    Report();
  }
  // The file is done, read to its end or given up: all its bytes count.
  void EndFile() {
    done_ += file_planned_;
    file_planned_ = file_read_ = 0;
  }
  void Finish() {
    if (report_) report_(1.0);
  }

 private:
  void Report() {
    if (!report_ || total_ == 0) return;
    // A file that grew since it was listed counts no more than planned.
    const std::uint64_t done = done_ + std::min(file_read_, file_planned_);
    report_(std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)));
  }

  const HistoryProgress& report_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t file_planned_ = 0;
  std::uint64_t file_read_ = 0;
};

// The notices of one file: one per kind, with the first line and a count.
class FileNotices {
 public:
  explicit FileNotices(std::string path) : path_(std::move(path)) {}

  void Add(HistoryNoticeKind kind, std::size_t line, std::string_view detail = {}) {
    auto [it, added] = by_kind_.try_emplace(kind);
    HistoryNotice& notice = it->second;
    if (added) {
      notice.kind = kind;
      notice.path = path_;
      notice.first_line = line;
      notice.detail = detail;
    }
    ++notice.lines;
  }
  void AddForFile(HistoryNoticeKind kind, std::string detail) {
    HistoryNotice& notice = by_kind_[kind];
    notice = HistoryNotice{kind, path_, 0, 0, std::move(detail)};
  }
  bool Has(HistoryNoticeKind kind) const { return by_kind_.count(kind) > 0; }

  // A file in which no line is a record and some are something else is
  // no journal at all: one notice says so instead of one per kind.
  void JudgeFile(std::size_t records, bool gap_marks) {
    using K = HistoryNoticeKind;
    if (records > 0 || gap_marks || Has(K::UnknownVersion) || Has(K::DamagedRecord)) return;
    if (!Has(K::NotJson) && !Has(K::NotRecord) && !Has(K::LineTooLong)) return;
    HistoryNotice foreign{K::NotAJournal, path_, 0, 0, {}};
    for (K kind : {K::NotJson, K::NotRecord, K::LineTooLong, K::CutShort}) {
      const auto it = by_kind_.find(kind);
      if (it == by_kind_.end()) continue;
      if (foreign.first_line == 0 || it->second.first_line < foreign.first_line) foreign.first_line = it->second.first_line;
      foreign.lines += it->second.lines;
      by_kind_.erase(it);
    }
    by_kind_[K::NotAJournal] = std::move(foreign);
  }

  void MoveInto(std::vector<HistoryNotice>& out) {
    std::vector<HistoryNotice> notices;
    for (auto& [kind, notice] : by_kind_) notices.push_back(std::move(notice));
    std::stable_sort(notices.begin(), notices.end(),
                     [](const HistoryNotice& a, const HistoryNotice& b) { return a.first_line < b.first_line; });
    for (HistoryNotice& notice : notices) out.push_back(std::move(notice));
  }

 private:
  std::string path_;
  std::map<HistoryNoticeKind, HistoryNotice> by_kind_;
};

// Keeps the records that lie in the span. Their store grows once by what
// the rest of the files will likely bring, at the rate so far, instead of
// doubling again and again: each doubling moves every record kept so far
// and writes their memory anew. Room reserved and never used costs
// addresses only: the system maps a large block's pages when they are
// first written.
class RecordCollector {
 public:
  RecordCollector(RecordStore& records, const TimeSpan& span, std::uint64_t planned_bytes)
      : records_(records), span_(span), planned_(planned_bytes) {}

  // Lines of so many bytes were read, records or not.
  void Handled(std::size_t bytes) { handled_ += bytes; }

  void Offer(MeasurementRecord&& record) {
    if (!span_.Holds(record.start)) return;
    // Below this the rate says little, and doubling costs little.
    constexpr std::size_t kRecordsBeforeEstimate = 1024;
    if (records_.size() == records_.capacity() && records_.size() >= kRecordsBeforeEstimate && handled_ > 0) {
      const double per_byte = static_cast<double>(records_.size()) / static_cast<double>(handled_);
      const double rest = planned_ > handled_ ? static_cast<double>(planned_ - handled_) : 0.0;
      // A tenth more for files that hold more records per byte.
      const auto expected = records_.size() + static_cast<std::size_t>(per_byte * rest * 1.1);
      records_.Reserve(std::max(expected, records_.size() * 2));
    }
    records_.Add(record);
  }

 private:
  RecordStore& records_;
  const TimeSpan& span_;
  std::uint64_t planned_;
  std::uint64_t handled_ = 0;
};

// What the files of one reading share.
struct SharedReading {
  SharedReading(RecordHistory& history, const TimeSpan& span, const HistoryProgress& progress,
                std::uint64_t planned_bytes, const std::stop_token& stop)
      : history(history), meter(progress, planned_bytes), collector(history.records, span, planned_bytes), stop(stop) {}

  RecordHistory& history;
  ProgressMeter meter;
  RecordCollector collector;
  RecordJsonReader json;
  const std::stop_token& stop;
};

// Reads the lines of one file into a RecordHistory.
class RecordsFileReading {
 public:
  RecordsFileReading(const std::string& path, SharedReading& shared) : shared_(shared), notices_(path), path_(path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) path_ = absolute.lexically_normal().string();
  }

  // Reads the open file fd to its end, or until stop is requested.
  void Run(int fd) {
    // The data lives in [begin, end) of buffer; the parser may read
    // kReadPadding bytes past any line in it.
    std::size_t capacity = kBlockBytes;
    auto buffer = std::make_unique<char[]>(capacity + RecordJsonReader::kReadPadding);
    std::size_t begin = 0, end = 0;
    bool skipping = false;  // in a line too long to be a record, until its line end
    for (;;) {
      if (shared_.stop.stop_requested()) {
        shared_.history.cancelled = true;
        break;
      }
      if (end == capacity) {
        if (begin > 0) {
          std::memmove(buffer.get(), buffer.get() + begin, end - begin);
          end -= begin;
          begin = 0;
        } else if (capacity < kMaxRecordLineBytes) {
          // One line fills the buffer: room for a longer one.
          const std::size_t larger = std::min(capacity * 2, kMaxRecordLineBytes);
          auto grown = std::make_unique<char[]>(larger + RecordJsonReader::kReadPadding);
          std::memcpy(grown.get(), buffer.get(), end);
          buffer = std::move(grown);
          capacity = larger;
        } else {
          // Longer than any record: let it go until its line end.
          skipping = true;
          begin = end = 0;
        }
      }
      const ssize_t n = ::read(fd, buffer.get() + end, capacity - end);
      if (n < 0) {
        if (errno == EINTR) continue;
        notices_.AddForFile(HistoryNoticeKind::Unreadable, ErrorText(errno));
        break;
      }
      if (n == 0) {
        if (skipping) {
          notices_.Add(HistoryNoticeKind::CutShort, line_number_ + 1);
        } else if (end > begin) {
          LastLineWithoutEnd(std::string_view(buffer.get() + begin, end - begin));
        }
        break;
      }
      const std::size_t scan_from = end;
      end += static_cast<std::size_t>(n);
      shared_.meter.Read(static_cast<std::uint64_t>(n));
      std::size_t from = scan_from;
      while (const void* found = std::memchr(buffer.get() + from, '\n', end - from)) {
        const std::size_t line_end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer.get());
        ++line_number_;
        if (skipping) {
          notices_.Add(HistoryNoticeKind::LineTooLong, line_number_);
          skipping = false;
        } else {
          Line(std::string_view(buffer.get() + begin, line_end - begin));
        }
        begin = from = line_end + 1;
      }
      if (skipping) begin = end = 0;
    }
    notices_.JudgeFile(records_, gap_marks_);
  }

  void Unreadable(std::string reason) { notices_.AddForFile(HistoryNoticeKind::Unreadable, std::move(reason)); }
  void MoveNoticesInto(std::vector<HistoryNotice>& out) { notices_.MoveInto(out); }

 private:
  void Line(std::string_view line) {
    shared_.collector.Handled(line.size() + 1);
    SkipByteOrderMark(line);
    if (IsBlank(line)) return;
    Take(shared_.json.ReadInPlace(line));
  }

  // Editors on other systems put a byte-order mark before a UTF-8 file's
  // first line; it is no part of the record.
  void SkipByteOrderMark(std::string_view& line) const {
    if (line_number_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  }

  // A crash or a power cut can cut the last line short. A whole record
  // there lacks only its line end, and is read.
  void LastLineWithoutEnd(std::string_view line) {
    ++line_number_;
    shared_.collector.Handled(line.size());
    SkipByteOrderMark(line);
    if (IsBlank(line)) return;
    JsonLineReading reading = shared_.json.ReadInPlace(line);
    if (reading.kind == JsonLineKind::Record) {
      Take(std::move(reading));
    } else {
      notices_.Add(HistoryNoticeKind::CutShort, line_number_);
    }
  }

  void Take(JsonLineReading reading) {
    switch (reading.kind) {
      case JsonLineKind::Record:
        ++records_;
        if (reading.record->snapshot) reading.record->snapshot = PictureOfRecordsFile(path_, *reading.record->snapshot);
        shared_.collector.Offer(std::move(*reading.record));
        break;
      case JsonLineKind::GapMark: gap_marks_ = true; break;
      case JsonLineKind::NotJson: notices_.Add(HistoryNoticeKind::NotJson, line_number_); break;
      case JsonLineKind::NotRecord: notices_.Add(HistoryNoticeKind::NotRecord, line_number_); break;
      case JsonLineKind::UnknownVersion:
        notices_.Add(HistoryNoticeKind::UnknownVersion, line_number_, reading.detail);
        break;
      case JsonLineKind::DamagedRecord:
        notices_.Add(HistoryNoticeKind::DamagedRecord, line_number_, reading.detail);
        break;
    }
  }

  SharedReading& shared_;
  FileNotices notices_;
  std::string path_;  // absolute where it can be: pictures are looked up beside it
  std::size_t line_number_ = 0;
  std::size_t records_ = 0;
  bool gap_marks_ = false;
};

// What was read twice counts once, with one notice for the source.
void DropDuplicates(RecordHistory& history, const std::string& source) {
  if (history.cancelled) return;
  const std::size_t dropped = DropDuplicateRecords({&history.records});
  if (dropped > 0) history.notices.push_back({HistoryNoticeKind::Duplicates, source, 0, dropped, {}});
}

void ReadOneFile(const std::string& path, std::uint64_t planned_bytes, SharedReading& shared) {
  shared.meter.BeginFile(planned_bytes);
  RecordsFileReading reading(path, shared);
  const FileDescriptor fd(OpenForReading(path));
  const int open_error = errno;
  struct stat st {};
  if (fd.get() < 0) {
    reading.Unreadable(ErrorText(open_error));
  } else if (::fstat(fd.get(), &st) != 0) {
    reading.Unreadable(ErrorText(errno));
  } else if (!S_ISREG(st.st_mode)) {
    reading.Unreadable("keine gewöhnliche Datei");
  } else {
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    reading.Run(fd.get());
  }
  reading.MoveNoticesInto(shared.history.notices);
  shared.meter.EndFile();
}

// a before b, with runs of digits compared as numbers.
bool NaturalLess(std::string_view a, std::string_view b) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t i_end = i, j_end = j;
      while (i_end < a.size() && is_digit(a[i_end])) ++i_end;
      while (j_end < b.size() && is_digit(b[j_end])) ++j_end;
      std::string_view x = a.substr(i, i_end - i), y = b.substr(j, j_end - j);
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i_end;
      j = j_end;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

struct ListedFile {
  std::string name;
  std::uint64_t bytes = 0;
};

}  // namespace

RecordHistory ReadRecordsFile(const std::string& path, const TimeSpan& span, const HistoryProgress& progress,
                              std::stop_token stop) {
  RecordHistory history;
  struct stat st {};
  const std::uint64_t bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  SharedReading shared(history, span, progress, bytes, stop);
  if (stop.stop_requested()) {
    history.cancelled = true;
    return history;
  }
  ReadOneFile(path, bytes, shared);
  DropDuplicates(history, path);
  if (!history.cancelled) shared.meter.Finish();
  return history;
}

RecordHistory ReadJournalFolder(const std::string& folder, const TimeSpan& span, const HistoryProgress& progress,
                                std::stop_token stop) {
  RecordHistory history;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    // No journal yet: nothing to read, nothing wrong.
    const int error = errno;
    if (error != ENOENT) history.notices.push_back({HistoryNoticeKind::Unreadable, folder, 0, 0, ErrorText(error)});
    if (progress) progress(1.0);
    return history;
  }
  std::vector<ListedFile> files;
  std::uint64_t total = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) history.notices.push_back({HistoryNoticeKind::Unreadable, folder, 0, 0, ErrorText(errno)});
      break;
    }
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || !name.ends_with(kRecordsSuffix)) continue;
    ListedFile file{std::string(name), 0};
    // Subfolders named like journals are not read; a link to a file is.
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), file.name.c_str(), &st, 0) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      file.bytes = static_cast<std::uint64_t>(st.st_size);
    }
    total += file.bytes;
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
    const std::string_view x(a.name), y(b.name);
    return NaturalLess(x.substr(0, x.size() - kRecordsSuffix.size()), y.substr(0, y.size() - kRecordsSuffix.size()));
  });

  SharedReading shared(history, span, progress, total, stop);
  std::string base = folder;
  if (!base.ends_with('/')) base += '/';
  for (const ListedFile& file : files) {
    if (stop.stop_requested()) {
      history.cancelled = true;
      break;
    }
    ReadOneFile(base + file.name, file.bytes, shared);
    if (history.cancelled) break;
  }
  DropDuplicates(history, folder);
  if (!history.cancelled) shared.meter.Finish();
  return history;
}

std::string HistoryNoticeText(const HistoryNotice& n) {
  const std::string lines = Counted(n.lines, "Zeile", "Zeilen");
  const std::string where = n.path + (n.first_line > 0 ? ", Zeile " + std::to_string(n.first_line) : "");
  // "3 Zeilen ab Zeile 17" where the kind concerns more than one line.
  const std::string more = n.lines > 1 ? " (" + lines + " dieser Art)" : "";
  switch (n.kind) {
    case HistoryNoticeKind::Unreadable: return n.path + " kann nicht gelesen werden: " + n.detail;
    case HistoryNoticeKind::CutShort:
      return where + ": die letzte Zeile ist unvollständig (nach einem Absturz oder Stromausfall) und wird nicht gelesen";
    case HistoryNoticeKind::NotJson: return where + ": kein JSON" + more;
    case HistoryNoticeKind::NotRecord: return where + ": JSON, aber kein Messwert" + more;
    case HistoryNoticeKind::UnknownVersion:
      return where + ": Messwert in einem unbekannten Format (v " + n.detail + ")" + more;
    case HistoryNoticeKind::DamagedRecord: return where + ": Messwert beschädigt, Feld " + n.detail + more;
    case HistoryNoticeKind::LineTooLong: return where + ": Zeile zu lang für einen Messwert" + more;
    case HistoryNoticeKind::NotAJournal:
      return where + ": die Datei ist kein Journal (" + lines + " ohne Messwerte) und wird nicht gelesen";
    case HistoryNoticeKind::Duplicates:
      return (n.path.empty() ? std::string() : n.path + ": ") +
             Counted(n.lines, "Messwert war", "Messwerte waren") +
             " doppelt vorhanden (dieselbe Messung in mehreren Dateien) und " + (n.lines == 1 ? "zählt" : "zählen") +
             " nur einmal";
  }
  return where;
}

RecordHistory ReadRecordSource(const std::string& path, const TimeSpan& span, const HistoryProgress& progress,
                               std::stop_token stop) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) ? ReadJournalFolder(path, span, progress, stop)
                                                    : ReadRecordsFile(path, span, progress, stop);
}

}  // namespace tarvelin
