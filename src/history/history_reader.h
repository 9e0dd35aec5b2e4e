#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/local_time.h"
#include "record/measurement_record.h"
#include "record/record_store.h"

namespace tarvelin {

// What was wrong or foreign in the files read. One notice per file and
// kind, however many lines it concerns.
enum class HistoryNoticeKind {
  Unreadable,      // the file (or the folder) could not be opened or read; detail: why
  CutShort,        // the last line has no line end and is no whole record: a crash or power cut left it
  NotJson,         // lines that are not JSON
  NotRecord,       // lines of JSON that are no measurement records
  UnknownVersion,  // records of a format version this program does not know; detail: the first one's "v"
  DamagedRecord,   // records with a field missing or holding what it cannot; detail: the first one's field
  LineTooLong,     // lines longer than kMaxRecordLineBytes, more than any record needs
  NotAJournal,     // no line of the file is a record, and some are something else: not a journal at all
  Duplicates,      // records read before (the same file twice, a copy): counted once; lines: how many; path: "" for several sources
};

struct HistoryNotice {
  HistoryNoticeKind kind = HistoryNoticeKind::Unreadable;
  std::string path;
  std::size_t first_line = 0;  // 1 for a file's first line; 0 for the file or folder as a whole
  std::size_t lines = 0;       // lines of this kind in the file; 0 for the file as a whole
  std::string detail;

  friend bool operator==(const HistoryNotice&, const HistoryNotice&) = default;
};

// The notice as the window shows it, in German, naming the file and line.
std::string HistoryNoticeText(const HistoryNotice& notice);

// Records read back from journals or saved files, and what got in the way.
struct RecordHistory {
  RecordStore records;  // in file order; several files one after another
  std::vector<HistoryNotice> notices;      // by file, then by first line
  bool cancelled = false;                  // stopped by the stop token: records and notices are those read so far
};

// Longer lines are no records; they are reported, not read.
inline constexpr std::size_t kMaxRecordLineBytes = std::size_t{16} << 20;

// Called with the fraction of the bytes read so far, 0..1, after every
// block of the files and at the end with 1 (unless cancelled); on the
// thread that reads.
using HistoryProgress = std::function<void(double fraction)>;

// Reads the records of one JSON Lines file, the journal's or a saved one,
// and keeps those whose start lies in span. Meant for a worker thread: it
// reads in blocks of a megabyte, never holds the file as a whole, checks
// stop before every block and reports progress after it.
//
// Bad content is never an exception and never stops the reading: each line
// is read on its own, and what is not a record becomes a notice (see
// HistoryNoticeKind). Empty lines and the journal's own marks are skipped
// without one. A last line without its line end is read when it is a whole
// record (the object's closing brace shows that nothing is missing) and a
// notice otherwise. A record read a second time (the same measurement in
// two files) is kept once, with one notice. A record's picture is the
// plain file name it gives, in the pictures folder of the file it was read
// from (PictureOfRecordsFile); a name that is no such file name is let go.
// No file is ever written, not even its access time where the system lets
// the owner keep it. Throws only std::bad_alloc.
RecordHistory ReadRecordsFile(const std::string& path, const TimeSpan& span = TimeSpan::All(),
                              const HistoryProgress& progress = {}, std::stop_token stop = {});

// The same for every *.jsonl in folder (not its .txt logs, not names that
// start with a dot, not its subfolders), one after another in the order of
// their names, with the numbers in them compared as numbers: the journal's
// "-2", "-10" for a later series of the same second come after the first.
// A folder that does not exist holds no records and gets no notice; one
// that cannot be read gets one.
RecordHistory ReadJournalFolder(const std::string& folder, const TimeSpan& span = TimeSpan::All(),
                                const HistoryProgress& progress = {}, std::stop_token stop = {});

// A source of records as the user names it: a folder is read as a folder
// of journals (ReadJournalFolder), anything else as a records file
// (ReadRecordsFile), which says why it cannot be read when it is missing.
RecordHistory ReadRecordSource(const std::string& path, const TimeSpan& span = TimeSpan::All(),
                               const HistoryProgress& progress = {}, std::stop_token stop = {});

}  // namespace tarvelin
