#pragma once

// Passes of a series in one string each, for the tests of what follows
// outages: one character per address line.

#include <optional>
#include <string>
#include <vector>

#include "record_builder.h"

namespace tarvelin::testing {

// Passes written as one character per address line, five minutes apart
// from 8:00; line i starts i * 10 s into its pass and takes 2 s.
//   '.' loaded   'x' refused   'a' aborted (nothing arrived)
//   'h' HTTP 503 'c' cancelled '-' an empty line
// A "|" between passes begins a new series an hour later.
inline std::vector<MeasurementRecord> Passes(const std::vector<std::string>& passes,
                                             const std::optional<std::string>& site = std::nullopt) {
  std::vector<MeasurementRecord> records;
  int series_hour = 8, pass = 0, slot = 0;
  for (const std::string& line : passes) {
    if (line == "|") {
      series_hour += 1;
      pass = 0;
      slot = 0;
      continue;
    }
    ++pass;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const int minute = slot * 5, second = static_cast<int>(i) * 10;
      RecordBuilder r(std::string("http://") + static_cast<char>('a' + i) + "/",
                      March2025(4, series_hour + minute / 60, minute % 60, second));
      r.InSeries(March2025(4, series_hour, 0))
          .InPass(pass)
          .Ended(March2025(4, series_hour + minute / 60, minute % 60, second + 2))
          .FromSite(site);
      switch (line[i]) {
        case '.': r.Loaded(100); break;
        case 'x': r.Loaded(0).Failed(FailureKind::Refused); break;
        case 'a': r.Aborted(); break;
        case 'h': r.Loaded(100).Failed(FailureKind::Http).Status(503); break;
        case 'c': r.Cancelled(); break;
        case '-': r = RecordBuilder("", March2025(4, series_hour + minute / 60, minute % 60, second));
                  r.InSeries(March2025(4, series_hour, 0)).InPass(pass).NoAddress(); break;
      }
      records.push_back(r);
    }
    ++slot;
  }
  return records;
}

}  // namespace tarvelin::testing
