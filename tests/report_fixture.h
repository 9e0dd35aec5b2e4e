#pragma once

// A record of passes with known outages, for the report's tests: one
// character per address line and pass, passes five minutes apart from
// 13.12.2026 10:00 (+01:00); line i starts i * 10 s into its pass and a
// load takes 2 s (an aborted one 60 s, its abort time).
//   '.' loaded, first document after 100 ms (line a), 200 ms (b), 300 ms (c)
//   'd' name not found   'x' refused   'a' aborted, nothing arrived

#include <string>
#include <vector>

#include "record_builder.h"

namespace tarvelin::testing {

inline LocalDateTime December2026(int day, int hour, int minute, int second = 0) {
  LocalDateTime t;
  t.year = 2026;
  t.month = 12;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.utc_offset_seconds = 3600;
  return t;
}

inline LocalDateTime Later(const LocalDateTime& t, std::int64_t us) {
  LocalDateTime later = LocalDateTimeFromWallMicroseconds(t.WallMicroseconds() + us);
  later.utc_offset_seconds = t.utc_offset_seconds;
  return later;
}

inline std::vector<MeasurementRecord> ReportPasses(const std::vector<std::string>& passes,
                                                   LocalDateTime first = December2026(13, 10, 0)) {
  std::vector<MeasurementRecord> records;
  for (std::size_t p = 0; p < passes.size(); ++p) {
    for (std::size_t i = 0; i < passes[p].size(); ++i) {
      const char c = passes[p][i];
      const LocalDateTime start =
          Later(first, static_cast<std::int64_t>(p) * 300'000'000 + static_cast<std::int64_t>(i) * 10'000'000);
      RecordBuilder r(std::string("http://") + static_cast<char>('a' + i) + ".example/", start);
      r.InSeries(first).InPass(static_cast<int>(p) + 1);
      std::int64_t duration = 2'000'000;
      if (c == '.') {
        r.Loaded(100.0 * static_cast<double>(i + 1));
      } else if (c == 'd') {
        r.Loaded(0).Failed(FailureKind::Dns);
      } else if (c == 'x') {
        r.Loaded(0).Failed(FailureKind::Refused);
      } else {
        r.Aborted().Failed(FailureKind::NoAnswer);
        duration = 60'000'000;
      }
      MeasurementRecord record = r.Ended(Later(start, duration));
      record.index = static_cast<int>(i);
      record.duration_us = duration;
      if (c != '.') {
        record.first_document_us.reset();
        record.failure->detail = c == 'd' ? "Error resolving \"" + record.address.substr(7, 9) + "\"" : "";
      }
      records.push_back(std::move(record));
    }
  }
  return records;
}

// Ten passes over three addresses: the connection down in passes 3 to 5
// (10:10:00 to 10:25:00), b down in pass 8 alone (10:35:10 to 10:40:10),
// c down from pass 9 on and still at the end (from 10:40:20).
inline std::vector<MeasurementRecord> KnownOutages() {
  return ReportPasses({"...", "...", "ddd", "ddd", "ddd", "...", "...", ".x.", "..a", "..a"});
}

}  // namespace tarvelin::testing
