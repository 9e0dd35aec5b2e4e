#pragma once

// Writing the outage report of a week: 7 days of 20 addresses every 5
// minutes (40,320 records), the model and the PDF, as the command line and
// the window write it.

#include <cstddef>

namespace tarvelin::bench {

struct ReportFigures {
  std::size_t records = 0;
  std::size_t failed_loads = 0;
  std::size_t outages = 0;  // connection and addresses
  double write_median_s = 0;
  double write_min_s = 0;
  double write_max_s = 0;
  int runs = 0;
  double pdf_megabytes = 0;  // 10^6 bytes
  int pages = 0;
};

ReportFigures MeasureReportWrite(bool quick);

}  // namespace tarvelin::bench
