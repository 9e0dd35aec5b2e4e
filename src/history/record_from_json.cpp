#include "history/record_from_json.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "common/local_time.h"
#include "record/record_format.h"

namespace tarvelin {

namespace dom = simdjson::dom;

namespace {

// Whether a field's value could be read: Wrong when it is not what the
// field holds (the line is JSON: the parser checked all of it first).
enum class ValueResult { Ok, Wrong };

ValueResult ResultOf(simdjson::error_code error) {
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  return error == simdjson::SUCCESS ? ValueResult::Ok : ValueResult::Wrong;
}

// n digits from text[at] as a number; -1 when one of them is no digit.
int Digits(std::string_view text, std::size_t at, std::size_t n) {
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The inverse of IsoDateTime: "2026-12-12T14:05:00.123+01:00", exactly so,
// and a moment a clock can show: 31 February would otherwise count on as
// 3 March, and an offset of +99:59 move the record by four days.
std::optional<LocalDateTime> DateTimeFromIso(std::string_view text) {
  if (text.size() != 29) return std::nullopt;
  for (const auto& [at, separator] : {std::pair{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}, {19, '.'}, {26, ':'}})
    if (text[at] != separator) return std::nullopt;
  if (text[23] != '+' && text[23] != '-') return std::nullopt;
  LocalDateTime t;
  t.year = Digits(text, 0, 4);
  t.month = Digits(text, 5, 2);
  t.day = Digits(text, 8, 2);
  t.hour = Digits(text, 11, 2);
  t.minute = Digits(text, 14, 2);
  t.second = Digits(text, 17, 2);
  const int milliseconds = Digits(text, 20, 3);
  const int offset_hours = Digits(text, 24, 2);
  const int offset_minutes = Digits(text, 27, 2);
  if (milliseconds < 0 || offset_hours < 0 || offset_minutes < 0 || offset_minutes > 59) return std::nullopt;
  t.microsecond = milliseconds * 1000;
  t.utc_offset_seconds = (text[23] == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
  if (!IsPossibleReading(t)) return std::nullopt;
  return t;
}

ValueResult ReadText(dom::element value, std::string& out) {
  std::string_view text;
  if (const auto error = value.get_string().get(text)) return ResultOf(error);
  out.assign(text);
  return ValueResult::Ok;
}

ValueResult ReadText(dom::element value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return ValueResult::Ok;
  }
  return ReadText(value, out.emplace());
}

// A whole number from lowest to highest; the limits are those of what the
// field counts, not only of its type.
template <typename Integer>
ValueResult ReadInteger(dom::element value, Integer& out, std::int64_t lowest,
                        std::int64_t highest = std::numeric_limits<Integer>::max()) {
  std::int64_t number = 0;
  if (const auto error = value.get_int64().get(number)) return ResultOf(error);
  if (number < lowest || number > highest) return ValueResult::Wrong;
  out = static_cast<Integer>(number);
  return ValueResult::Ok;
}

template <typename Integer>
ValueResult ReadInteger(dom::element value, std::optional<Integer>& out, std::int64_t lowest,
                        std::int64_t highest = std::numeric_limits<Integer>::max()) {
  if (value.is_null()) {
    out.reset();
    return ValueResult::Ok;
  }
  return ReadInteger(value, out.emplace(), lowest, highest);
}

// Milliseconds with three decimals, to microseconds, from 0 to
// kLongestDurationUs. The parser gives a fraction as the nearest double;
// times 1000 and rounded that is the exact number of microseconds for any
// duration under some thirty years, so within the limit a record comes
// back from its line unchanged. A negative one would show as a median of
// "-86400,0" s and make the store take INT64_MIN for "none".
ValueResult ReadDuration(dom::element value, std::int64_t& us) {
  double ms = 0;
  if (const auto error = value.get_double().get(ms)) return ResultOf(error);
  const double rounded = std::round(ms * 1000);
  // -0.0004 ms rounds to 0; NaN fails both comparisons.
  if (!(rounded >= 0 && rounded <= static_cast<double>(kLongestDurationUs))) return ValueResult::Wrong;
  us = static_cast<std::int64_t>(rounded);
  return ValueResult::Ok;
}

ValueResult ReadDuration(dom::element value, std::optional<std::int64_t>& us) {
  if (value.is_null()) {
    us.reset();
    return ValueResult::Ok;
  }
  return ReadDuration(value, us.emplace());
}

ValueResult ReadTime(dom::element value, LocalDateTime& time) {
  std::string_view text;
  if (const auto error = value.get_string().get(text)) return ResultOf(error);
  const auto parsed = DateTimeFromIso(text);
  if (!parsed) return ValueResult::Wrong;
  time = *parsed;
  return ValueResult::Ok;
}

ValueResult ReadOutcome(dom::element value, Outcome& outcome) {
  std::string_view text;
  if (const auto error = value.get_string().get(text)) return ResultOf(error);
  for (Outcome o : {Outcome::Loaded, Outcome::Aborted, Outcome::Cancelled, Outcome::NoAddress}) {
    if (text == OutcomeName(o)) {
      outcome = o;
      return ValueResult::Ok;
    }
  }
  return ValueResult::Wrong;
}

FailureKind FailureKindNamed(std::string_view name) {
  for (FailureKind kind : {FailureKind::Dns, FailureKind::Refused, FailureKind::Tls, FailureKind::Http,
                           FailureKind::BlockedPort, FailureKind::NoAnswer}) {
    if (name == FailureKindName(kind)) return kind;
  }
  return FailureKind::Other;
}

ValueResult ReadFailure(dom::element value, std::optional<Failure>& failure) {
  if (value.is_null()) {
    failure.reset();
    return ValueResult::Ok;
  }
  dom::object object;
  if (const auto error = value.get_object().get(object)) return ResultOf(error);
  Failure read;
  bool has_kind = false;
  for (const dom::key_value_pair member : object) {
    if (member.key == "kind") {
      std::string_view name;
      if (const auto error = member.value.get_string().get(name)) return ResultOf(error);
      read.kind = FailureKindNamed(name);
      has_kind = true;
    } else if (member.key == "detail") {
      std::optional<std::string> detail;
      if (ReadText(member.value, detail) != ValueResult::Ok) return ValueResult::Wrong;
      read.detail = detail.value_or("");
    }
  }
  if (!has_kind) return ValueResult::Wrong;
  failure = std::move(read);
  return ValueResult::Ok;
}

ValueResult ReadBoolean(dom::element value, bool& out) { return ResultOf(value.get_bool().get(out)); }

// The fields of a record, in the order ToJsonLine writes them ("v" aside).
// required: the bit of a field a record cannot be without; 0 for those
// that may be null, and so may also be missing.
struct FieldRule {
  std::string_view name;
  ValueResult (*read)(dom::element, MeasurementRecord&);
  unsigned required;
};

constexpr FieldRule kFields[] = {
    {"series", [](dom::element v, MeasurementRecord& r) { return ReadTime(v, r.series); }, 1u << 0},
    // The first pass is 1: the outages take a pass of 0 for none yet.
    {"pass", [](dom::element v, MeasurementRecord& r) { return ReadInteger(v, r.pass, 1); }, 1u << 1},
    {"index", [](dom::element v, MeasurementRecord& r) { return ReadInteger(v, r.index, 0); }, 1u << 2},
    {"address", [](dom::element v, MeasurementRecord& r) { return ReadText(v, r.address); }, 1u << 3},
    {"start", [](dom::element v, MeasurementRecord& r) { return ReadTime(v, r.start); }, 1u << 4},
    {"end", [](dom::element v, MeasurementRecord& r) { return ReadTime(v, r.end); }, 1u << 5},
    {"outcome", [](dom::element v, MeasurementRecord& r) { return ReadOutcome(v, r.outcome); }, 1u << 6},
    {"duration_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.duration_us); }, 1u << 7},
    {"first_document_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.first_document_us); }, 0},
    {"page_load_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.page_load_us); }, 0},
    {"redirect_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.redirect_us); }, 0},
    {"dns_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.dns_us); }, 0},
    {"connect_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.connect_us); }, 0},
    {"tls_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.tls_us); }, 0},
    {"request_to_first_byte_ms",
     [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.request_to_first_byte_us); }, 0},
    {"response_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.response_us); }, 0},
    {"dom_content_loaded_ms",
     [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.dom_content_loaded_us); }, 0},
    {"load_event_ms", [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.phases.load_event_us); }, 0},
    {"redirects", [](dom::element v, MeasurementRecord& r) { return ReadInteger(v, r.redirects, 0); }, 0},
    {"protocol", [](dom::element v, MeasurementRecord& r) { return ReadText(v, r.protocol); }, 0},
    {"transfer_bytes", [](dom::element v, MeasurementRecord& r) { return ReadInteger(v, r.transfer_bytes, 0); }, 0},
    {"resources", [](dom::element v, MeasurementRecord& r) { return ReadInteger(v, r.resources, 0); }, 0},
    // HTTP writes its status in three digits.
    {"http_status", [](dom::element v, MeasurementRecord& r) { return ReadInteger(v, r.http_status, 0, 999); }, 0},
    {"final_url", [](dom::element v, MeasurementRecord& r) { return ReadText(v, r.final_url); }, 0},
    {"title", [](dom::element v, MeasurementRecord& r) { return ReadText(v, r.title); }, 0},
    {"failure", [](dom::element v, MeasurementRecord& r) { return ReadFailure(v, r.failure); }, 0},
    {"title_cut", [](dom::element v, MeasurementRecord& r) { return ReadBoolean(v, r.title_cut); }, 0},
    {"site", [](dom::element v, MeasurementRecord& r) { return ReadText(v, r.site); }, 0},
    {"first_contentful_paint_ms",
     [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.first_contentful_paint_us); }, 0},
    {"largest_contentful_paint_ms",
     [](dom::element v, MeasurementRecord& r) { return ReadDuration(v, r.largest_contentful_paint_us); }, 0},
    {"page_hidden", [](dom::element v, MeasurementRecord& r) { return ReadBoolean(v, r.page_hidden); }, 0},
    {"snapshot", [](dom::element v, MeasurementRecord& r) { return ReadText(v, r.snapshot); }, 0},
};
constexpr std::size_t kFieldCount = std::size(kFields);

constexpr unsigned RequiredFields() {
  unsigned bits = 0;
  for (const FieldRule& rule : kFields) bits |= rule.required;
  return bits;
}

// The rule for key. Lines come in the writer's order, so the field after
// the previous one is tried first: one comparison per field, not thirty.
const FieldRule* RuleFor(std::string_view key, std::size_t& next) {
  if (next < kFieldCount && kFields[next].name == key) return &kFields[next++];
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFields[i].name == key) {
      next = i + 1;
      return &kFields[i];
    }
  }
  return nullptr;
}

JsonLineReading Kind(JsonLineKind kind, std::string detail = {}) {
  JsonLineReading reading;
  reading.kind = kind;
  reading.detail = std::move(detail);
  return reading;
}

// A line this long or longer leaves the parser holding buffers of several
// times its size; the next line gets a parser of its own.
constexpr std::size_t kParserCapacityKept = std::size_t{1} << 20;

JsonLineReading ReadDocument(dom::parser& parser, const char* data, std::size_t size) {
  dom::element document;
  // Without a reallocation: the caller's buffer has the padding.
  if (const auto error = parser.parse(data, size, false).get(document)) {
    if (error == simdjson::MEMALLOC) throw std::bad_alloc();
    return Kind(JsonLineKind::NotJson);
  }
  dom::object object;
  // An array, a string, a number: JSON, but no record.
  if (document.get_object().get(object) != simdjson::SUCCESS) return Kind(JsonLineKind::NotRecord);

  MeasurementRecord record;
  bool has_version = false;
  bool has_gap = false;
  unsigned seen = 0;
  std::string_view wrong_field;
  std::size_t next = 0;
  for (const dom::key_value_pair member : object) {
    if (member.key == "v") {
      // First in every line of this program's: a later version's record
      // is told apart before its fields are read.
      const dom::element_type type = member.value.type();
      if (type != dom::element_type::INT64 && type != dom::element_type::UINT64 && type != dom::element_type::DOUBLE)
        return Kind(JsonLineKind::NotRecord);
      if (type != dom::element_type::INT64 || member.value.get_int64().value_unsafe() != kRecordFormatVersion)
        return Kind(JsonLineKind::UnknownVersion, simdjson::to_string(member.value));
      has_version = true;
      continue;
    }
    if (member.key == "journal_gap") {
      has_gap = true;
      continue;
    }
    const FieldRule* rule = RuleFor(member.key, next);
    if (rule == nullptr) continue;
    if (rule->read(member.value, record) == ValueResult::Ok) {
      seen |= rule->required;
    } else if (wrong_field.empty()) {
      wrong_field = rule->name;
    }
  }

  if (!has_version) return Kind(has_gap ? JsonLineKind::GapMark : JsonLineKind::NotRecord);
  if (!wrong_field.empty()) return Kind(JsonLineKind::DamagedRecord, std::string(wrong_field));
  if (const unsigned missing = RequiredFields() & ~seen) {
    for (const FieldRule& rule : kFields) {
      if (rule.required & missing) return Kind(JsonLineKind::DamagedRecord, std::string(rule.name));
    }
  }
  JsonLineReading reading;
  reading.kind = JsonLineKind::Record;
  reading.record = std::move(record);
  return reading;
}

}  // namespace

const std::size_t RecordJsonReader::kReadPadding = simdjson::SIMDJSON_PADDING;

struct RecordJsonReader::Parser {
  dom::parser parser;
  // A copy of the line with the padding simdjson reads beyond its end.
  std::unique_ptr<char[]> copy;
  std::size_t copy_capacity = 0;

  JsonLineReading Read(const char* data, std::size_t size) {
    JsonLineReading reading = ReadDocument(parser, data, size);
    if (parser.capacity() >= kParserCapacityKept) parser = dom::parser();
    return reading;
  }
};

RecordJsonReader::RecordJsonReader() : parser_(std::make_unique<Parser>()) {}
RecordJsonReader::~RecordJsonReader() = default;

JsonLineReading RecordJsonReader::Read(std::string_view line) {
  const std::size_t needed = line.size() + kReadPadding;
  if (parser_->copy_capacity < needed || parser_->copy_capacity >= kParserCapacityKept) {
    parser_->copy = std::make_unique<char[]>(needed);
    parser_->copy_capacity = needed;
  }
  std::memcpy(parser_->copy.get(), line.data(), line.size());
  std::memset(parser_->copy.get() + line.size(), ' ', kReadPadding);
  return parser_->Read(parser_->copy.get(), line.size());
}

JsonLineReading RecordJsonReader::ReadInPlace(std::string_view line) { return parser_->Read(line.data(), line.size()); }

JsonLineReading RecordFromJson(std::string_view line) { return RecordJsonReader().Read(line); }

}  // namespace tarvelin
