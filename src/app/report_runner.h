#pragma once

#include <string>

#include "report/report_options.h"

namespace tarvelin {

// Writes the report the options ask for, without a window or a display.
// Returns the exit code: 0 written; 2 when the source cannot be read or
// holds no record in the period (one line on stderr, nothing written);
// 1 when the file could not be written.
int RunReport(const ReportOptions& options);

// The machine's name, for records that name no site.
std::string MachineName();

}  // namespace tarvelin
