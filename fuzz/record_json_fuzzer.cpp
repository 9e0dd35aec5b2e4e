// A records file comes from anywhere: another machine's headless run, a
// journal cut by a power failure, a file someone edited. Whatever a line
// holds, reading it must not crash, a record read from it must hold only
// what a measurement can (the statistics and the store take it as it is),
// and it must survive being written and read again unchanged, or the
// history would drift each time records are passed on.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "history/record_from_json.h"
#include "record/record_format.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool IsDuration(std::int64_t us) { return us >= 0 && us <= tarvelin::kLongestDurationUs; }
bool IsDuration(const std::optional<std::int64_t>& us) { return !us || IsDuration(*us); }

bool HoldsOnlyWhatAMeasurementCan(const tarvelin::MeasurementRecord& r) {
  using tarvelin::IsPossibleReading;
  const tarvelin::LoadPhases& p = r.phases;
  return IsPossibleReading(r.series) && IsPossibleReading(r.start) && IsPossibleReading(r.end) && r.pass >= 1 &&
         r.index >= 0 && IsDuration(r.duration_us) && IsDuration(r.first_document_us) && IsDuration(r.page_load_us) &&
         IsDuration(p.redirect_us) && IsDuration(p.dns_us) && IsDuration(p.connect_us) && IsDuration(p.tls_us) &&
         IsDuration(p.request_to_first_byte_us) && IsDuration(p.response_us) &&
         IsDuration(p.dom_content_loaded_us) && IsDuration(p.load_event_us) &&
         IsDuration(r.first_contentful_paint_us) && IsDuration(r.largest_contentful_paint_us) &&
         r.redirects.value_or(0) >= 0 && r.transfer_bytes.value_or(0) >= 0 && r.resources.value_or(0) >= 0 &&
         r.http_status.value_or(0) >= 0 && r.http_status.value_or(0) <= 999;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  static RecordJsonReader reader;
  const JsonLineReading first = reader.Read(line);
  Require(first.record.has_value() == (first.kind == JsonLineKind::Record), "a record without kind Record");

  // The in-place form reads the same line the same way.
  std::string padded(line);
  padded.append(RecordJsonReader::kReadPadding, '\0');
  const JsonLineReading in_place = reader.ReadInPlace(std::string_view(padded.data(), line.size()));
  Require(in_place.kind == first.kind && in_place.detail == first.detail && in_place.record == first.record,
          "ReadInPlace and Read disagree");

  if (!first.record) return 0;
  Require(HoldsOnlyWhatAMeasurementCan(*first.record), "a record holds what no measurement can");
  // Written once, the record is in the program's own form: from then on
  // reading and writing give the same line back.
  const std::string written = ToJsonLine(*first.record);
  Require(!written.empty() && written.back() == '\n', "a written line without its line end");
  const std::string_view body(written.data(), written.size() - 1);
  Require(body.find('\n') == std::string_view::npos, "a written record spans lines");
  const JsonLineReading again = reader.Read(body);
  Require(again.kind == JsonLineKind::Record, "a written record does not read back as one");
  Require(*again.record == *first.record, "a record changes when written and read again");
  Require(ToJsonLine(*again.record) == written, "a record's line changes when written and read again");
  return 0;
}
