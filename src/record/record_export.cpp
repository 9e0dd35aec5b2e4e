#include "record/record_export.h"

#include "record/record_format.h"

namespace tarvelin {

std::string CsvFileContent(const std::vector<MeasurementRecord>& records) {
  std::string content = CsvHeader();
  for (const MeasurementRecord& record : records) content += ToCsvRow(record);
  return content;
}

std::string JsonLinesFileContent(const std::vector<MeasurementRecord>& records) {
  std::string content;
  // Each line ends in its own line break already.
  for (const MeasurementRecord& record : records) content += ToJsonLine(record);
  return content;
}

}  // namespace tarvelin
