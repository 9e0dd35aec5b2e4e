#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/local_time.h"
#include "record/measurement_record.h"

namespace tarvelin {

// The journal's folder: $XDG_STATE_HOME/tarvelin-protokoll, or
// ~/.local/state/tarvelin-protokoll when that is unset, empty or not an
// absolute path (such a value is to be ignored). "" when home is not
// known either. Either argument may be null.
std::string DefaultJournalFolder(const char* xdg_state_home, const char* home);

// Keeps a series' log lines and records on disk while it runs, so that a
// crash or a power cut loses at most the address in progress. One pair of
// files per series, named by its start: 2026-12-12T14-05-00.txt (the log
// lines) and 2026-12-12T14-05-00.jsonl (the records), "-2", "-3", ... added
// when a series of the same second has them already. Every append is
// written whole and synced before it returns.
//
// The journal never throws. When it cannot write, it reports once through
// the callback, with a German message naming the folder and the reason,
// and writes nothing more for that series; the next Begin tries again.
class Journal {
 public:
  using ReportFailure = std::function<void(const std::string& message)>;

  Journal(std::string folder, ReportFailure report_failure);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Ends the previous series' files and creates the pair for a series
  // started at series_start, and the folder (0700) if it is missing.
  void Begin(const LocalDateTime& series_start) noexcept;
  // Appends line and a line end to the text file.
  void AppendLogLine(const std::string& line) noexcept;
  // Appends the record's JSON line to the records file.
  void AppendRecord(const MeasurementRecord& record) noexcept;
  // Closes the files; appends until the next Begin are dropped.
  void End() noexcept;

  // Whether appends reach the files: after a successful Begin and until
  // End or a failure.
  bool Writing() const { return text_.IsOpen(); }
  const std::string& Folder() const { return folder_; }
  // The current series' files, "" before Begin or when they could not be
  // created. They stay set after End and after a failure.
  const std::string& TextPath() const { return text_path_; }
  const std::string& RecordsPath() const { return records_path_; }
  // Records appended to the current series' file.
  std::size_t RecordsWritten() const { return records_written_; }

 private:
  // One file of the pair, open for appending, closed with its owner.
  class AppendFile {
   public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Creates path (0600), never over an existing file or through a link.
    // 0 or the errno value.
    int Create(const std::string& path);
    // Writes text whole and syncs it. On failure a line cut short is cut
    // off again, so the file never ends in half a line. 0 or the errno value.
    int Append(const std::string& text);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

   private:
    int fd_ = -1;
    long long size_ = 0;
  };

  void Fail(int error) noexcept;

  std::string folder_;
  ReportFailure report_failure_;
  AppendFile text_;
  AppendFile records_;
  std::string text_path_;
  std::string records_path_;
  std::size_t records_written_ = 0;
};

}  // namespace tarvelin
