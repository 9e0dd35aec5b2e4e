#pragma once

// Reading a month of journals back, as the window will at its start: 30
// days of 20 addresses every 5 minutes, written by the real journal, read
// with the history reader. Core only: no window, no engine.

#include <cstddef>

namespace tarvelin::bench {

struct HistoryReadFigures {
  std::size_t records = 0;  // read back
  std::size_t files = 0;
  double megabytes = 0;  // of the journals' records files, 10^6 bytes
  double read_median_s = 0;
  double read_min_s = 0;
  double read_max_s = 0;
  int runs = 0;
  // Resident memory (VmRSS) after the first reading, with the records
  // still held, less before it; and the highest it reached meanwhile.
  double resident_added_mb = 0;
  double peak_added_mb = 0;
  // What the records hold on the heap (glibc's count of bytes handed out),
  // after less before: unlike the resident size, not lowered by memory the
  // journal writing had freed and the reading used again.
  double heap_added_mb = 0;
  std::size_t record_size = 0;  // a record in the store, bytes, its texts not counted
};

// Writes the journals into a temporary folder, reads them back (once
// when quick, else three times) and removes the folder again.
HistoryReadFigures MeasureHistoryRead(bool quick);

}  // namespace tarvelin::bench
