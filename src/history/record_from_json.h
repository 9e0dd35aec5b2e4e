#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "record/measurement_record.h"

namespace tarvelin {

// What one line of a records file turned out to be.
enum class JsonLineKind {
  Record,          // a measurement record of the format this program writes
  GapMark,         // the journal's own mark where lines came late, on a line of its own: no record
  NotJson,         // not a JSON text: a line cut short, binary data, prose
  NotRecord,       // JSON, but no record: not an object, or an object without "v"
  UnknownVersion,  // a record of a format version this program does not know
  DamagedRecord,   // a record of this version with a field missing or holding what it cannot hold
};

struct JsonLineReading {
  JsonLineKind kind = JsonLineKind::NotJson;
  std::optional<MeasurementRecord> record;  // set exactly when kind is Record
  // UnknownVersion: the version as the line writes it ("2"). DamagedRecord:
  // the first field that is missing or wrong ("outcome", "failure").
  std::string detail;
};

// The longest duration a record read back may hold: a year, far beyond
// the longest abort time (100,000 minutes, some 70 days) and well within
// what a double keeps to the microsecond.
inline constexpr std::int64_t kLongestDurationUs = std::int64_t{366} * 86'400'000'000;

// Reads what ToJsonLine writes, its exact inverse: ToJsonLine of the record
// read gives the line back byte for byte, and a record whose times are
// whole milliseconds with whole-minute offsets comes back equal.
//
// Fields may come in any order; fields it does not know are skipped, as the
// format asks of every reader. The nullable fields may also be missing
// (read as null), and so may "title_cut" and "page_hidden" (false), which
// older journals lack;
// "v" must be 1 and "series", "pass", "index", "address", "start", "end",
// "outcome" and "duration_ms" must be there. What no measurement can hold
// makes the line DamagedRecord, named by its field: a time that no clock
// shows (31 February, second 60, year 0, an offset beyond 18 hours; see
// IsPossibleReading), a duration below 0 or beyond kLongestDurationUs, a
// pass below 1, an index, count or size below 0, a status beyond three
// digits. A failure of a kind this program does not know reads as
// FailureKind::Other with its detail, so that a failed load still counts
// as failed. The journal's "journal_gap"
// field on a record is skipped like any unknown one; an object holding it
// without "v" is a GapMark. Text after the object, or a line end inside
// it, makes the line NotJson. Never throws anything but std::bad_alloc.
//
// Keeps the parser's buffers from one line to the next: for many lines,
// one reader.
class RecordJsonReader {
 public:
  RecordJsonReader();
  ~RecordJsonReader();
  RecordJsonReader(const RecordJsonReader&) = delete;
  RecordJsonReader& operator=(const RecordJsonReader&) = delete;

  // line without its line end.
  JsonLineReading Read(std::string_view line);
  // The same for a line inside a buffer the caller owns that stays
  // readable for at least kReadPadding bytes past the line's end (what
  // they hold does not matter): the line is not copied.
  JsonLineReading ReadInPlace(std::string_view line);

  // What the parser may read past a line's end (SIMDJSON_PADDING).
  static const std::size_t kReadPadding;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// One line with a reader of its own.
JsonLineReading RecordFromJson(std::string_view line);

}  // namespace tarvelin
