#pragma once

#include <string>
#include <vector>

#include "record/measurement_record.h"

namespace tarvelin {

// The whole content of a CSV file of records: the header row, then one row
// per record in their order, each ending in CRLF (see ToCsvRow).
std::string CsvFileContent(const std::vector<MeasurementRecord>& records);

// The whole content of a JSON Lines file of records: one line per record in
// their order, each ending in "\n" (see ToJsonLine); empty for no records.
std::string JsonLinesFileContent(const std::vector<MeasurementRecord>& records);

}  // namespace tarvelin
