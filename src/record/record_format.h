#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/local_time.h"
#include "record/measurement_record.h"

namespace tarvelin {

// The version of the record's format, written first in every JSON line.
inline constexpr int kRecordFormatVersion = 1;

// One record as one JSON object and its "\n": every field present in a
// fixed order, null where the record holds nothing; the fields added
// after "title_cut" ("site", the paint times, "page_hidden", "snapshot") are left out
// when the record has none. Durations are ms with
// exactly three decimals (microseconds); times are ISO 8601 with ms and the
// zone's offset. Control characters and the line breaks U+0085, U+2028 and
// U+2029 are escaped, so that every reader finds one record per line.
// Never throws anything but std::bad_alloc.
std::string ToJsonLine(const MeasurementRecord& record);

// The CSV form (RFC 4180): the header row and one row per record, each
// ending in CRLF. The failure takes two columns, kind and detail; null is
// an empty field; numbers use a full stop whatever the locale. A text that
// a spreadsheet would take for a formula gets a leading apostrophe.
std::string CsvHeader();
std::string ToCsvRow(const MeasurementRecord& record);

// One text cell by the same rules, quoted where it needs it: for other
// files of the program that go to the same spreadsheets.
std::string CsvTextCell(std::string_view text);

// "2026-12-12T14:05:00.123+01:00"; milliseconds cut, not rounded, as a
// clock shows them.
std::string IsoDateTime(const LocalDateTime& time);

// Microseconds as milliseconds with three decimals: 1234567 -> "1234.567".
std::string MillisecondsText(std::int64_t microseconds);

}  // namespace tarvelin
