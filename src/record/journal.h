#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "common/appended_file.h"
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
// The journal never throws and never gives up. When it cannot write (a
// full disk, its folder gone, an I/O error), it reports once through the
// callback, with a German message naming the folder and the reason, and
// keeps the lines it could not write in memory, the newest kLinesKept of
// each file. Every later append tries again: it makes the folder (0700)
// and the files anew by their names if they are gone, writes the kept
// lines whole and in their order, and once nothing waits any more it
// reports "Journal wird wieder geschrieben" through the same callback.
// Where lines came late, each file says so at that place: the text file
// with a line of its own, the records file with a field "journal_gap"
// added to the first record that came late (see docs/record-format.md);
// both tell how many lines were dropped there.
// What the journal reports once it can write again after a failure.
inline constexpr const char* kJournalWrittenAgain = "Journal wird wieder geschrieben";

class Journal {
 public:
  using ReportFailure = std::function<void(const std::string& message)>;

  // Lines of each file kept while it cannot be written; beyond that, or
  // beyond kBytesKept, the oldest are dropped.
  static constexpr std::size_t kLinesKept = 10'000;
  static constexpr std::size_t kBytesKept = 32u << 20;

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
  // The same for a record already made into its JSON line (with its line
  // end), when that line goes to other files too.
  void AppendRecordLine(const std::string& json_line) noexcept;
  // Tries once more to write what is kept, then closes the files; what
  // could still not be written is dropped, and so are appends until the
  // next Begin.
  void End() noexcept;

  // Whether appends reach the files now: after Begin and until End, except
  // while the journal cannot be written.
  bool Writing() const { return in_series_ && !failing_; }
  const std::string& Folder() const { return folder_; }
  // The current series' files, "" before Begin and while they could not
  // be created. They stay set after End and after a failure.
  const std::string& TextPath() const { return text_.path; }
  const std::string& RecordsPath() const { return records_.path; }
  // The folder for the current series' pictures, beside its files:
  // 2026-12-12T14-05-00-bilder; "" while the series has no files.
  std::string PicturesFolder() const;
  // Records of the current series that reached its file.
  std::size_t RecordsWritten() const { return records_written_; }
  // Lines waiting in memory until the files can be written again.
  std::size_t LinesKept() const { return text_.kept.size() + records_.kept.size(); }

 private:
  // One file of the pair and the lines waiting for it.
  struct Stream {
    AppendedFile file{AppendedFile::Sync::kEachAppend};
    std::string path;
    std::deque<std::string> kept;
    std::size_t kept_bytes = 0;
    // Lines dropped since the last line written, and whether lines came
    // late there: both are marked before the next line written.
    std::size_t dropped = 0;
    bool gap = false;
  };

  int CreatePair() noexcept;
  void Keep(Stream& stream, std::string line);
  // Writes what stream keeps, the gap's mark first. 0 or the errno value.
  int Flush(Stream& stream, bool records);
  // Brings the files up to date and reports a failure or the recovery.
  void WriteKept() noexcept;
  void Report(const std::string& message) noexcept;

  std::string folder_;
  ReportFailure report_failure_;
  LocalDateTime series_start_{};
  bool in_series_ = false;
  bool failing_ = false;
  Stream text_;
  Stream records_;
  std::size_t records_written_ = 0;
};

}  // namespace tarvelin
