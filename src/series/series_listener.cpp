/*
 * Encodes the record as its JSON line on first request only, then returns that same line.
 */
#include "series/series_listener.h"

#include "record/record_format.h"

namespace tarvelin {

const std::string& RecordedMeasurement::JsonLine() const {
  if (!json_line_) json_line_ = ToJsonLine(record_);
  return *json_line_;
}

}  // namespace tarvelin
