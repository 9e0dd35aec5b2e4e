#include "record/record_format.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/utf8.h"

namespace tarvelin {
namespace {

// One field of a record, in the form both files share.
struct Field {
  enum class Kind { Null, Integer, Milliseconds, Text, Boolean };
  const char* name;
  Kind kind = Kind::Null;
  std::int64_t number = 0;  // Integer, or microseconds for Milliseconds
  std::string text;
};

Field Null(const char* name) { return {name, Field::Kind::Null, 0, {}}; }
Field Integer(const char* name, std::int64_t n) { return {name, Field::Kind::Integer, n, {}}; }
Field Text(const char* name, std::string text) { return {name, Field::Kind::Text, 0, std::move(text)}; }
Field Milliseconds(const char* name, std::int64_t us) { return {name, Field::Kind::Milliseconds, us, {}}; }
Field Boolean(const char* name, bool b) { return {name, Field::Kind::Boolean, b ? 1 : 0, {}}; }

template <typename T>
Field Integer(const char* name, const std::optional<T>& n) {
  return n ? Integer(name, static_cast<std::int64_t>(*n)) : Null(name);
}
Field Milliseconds(const char* name, const std::optional<std::int64_t>& us) {
  return us ? Milliseconds(name, *us) : Null(name);
}
Field Text(const char* name, const std::optional<std::string>& text) { return text ? Text(name, *text) : Null(name); }

// The record's fields in the files' order, the failure left out: JSON
// nests it, CSV gives it two columns.
std::vector<Field> FieldsOf(const MeasurementRecord& r) {
  const LoadPhases& p = r.phases;
  return {
      Text("series", IsoDateTime(r.series)),
      Integer("pass", r.pass),
      Integer("index", r.index),
      Text("address", r.address),
      Text("start", IsoDateTime(r.start)),
      Text("end", IsoDateTime(r.end)),
      Text("outcome", std::string(OutcomeName(r.outcome))),
      Milliseconds("duration_ms", r.duration_us),
      Milliseconds("first_document_ms", r.first_document_us),
      Milliseconds("page_load_ms", r.page_load_us),
      Milliseconds("redirect_ms", p.redirect_us),
      Milliseconds("dns_ms", p.dns_us),
      Milliseconds("connect_ms", p.connect_us),
      Milliseconds("tls_ms", p.tls_us),
      Milliseconds("request_to_first_byte_ms", p.request_to_first_byte_us),
      Milliseconds("response_ms", p.response_us),
      Milliseconds("dom_content_loaded_ms", p.dom_content_loaded_us),
      Milliseconds("load_event_ms", p.load_event_us),
      Integer("redirects", r.redirects),
      Text("protocol", r.protocol),
      Integer("transfer_bytes", r.transfer_bytes),
      Integer("resources", r.resources),
      Integer("http_status", r.http_status),
      Text("final_url", r.final_url),
      Text("title", r.title),
  };
}

// Fields added since the format's first version: after the failure, at the
// end of a line, so readers that go by position find the others where they
// always were. In JSON an added field that holds nothing is left out, so
// that a record without it is the line it always was.
// page_hidden is one of them: written only where it is true.
std::vector<Field> AddedFieldsOf(const MeasurementRecord& r) {
  return {Boolean("title_cut", r.title_cut),
          Text("site", r.site),
          Milliseconds("first_contentful_paint_ms", r.first_contentful_paint_us),
          Milliseconds("largest_contentful_paint_ms", r.largest_contentful_paint_us),
          r.page_hidden ? Boolean("page_hidden", true) : Null("page_hidden"),
          Text("snapshot", r.snapshot)};
}

// Line breaks beyond the ASCII ones, as UTF-8: NEL (U+0085), the line
// separator (U+2028) and the paragraph separator (U+2029). JSON allows them
// raw, but readers that split on every Unicode line break (JavaScript's
// older parsers, Python's str.splitlines) would see one record as two.
constexpr std::string_view kNextLine = "\xC2\x85";
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

void AppendJsonString(std::string& out, std::string_view raw) {
  out += '"';
  const std::string text = ValidUtf8(raw);
  const std::string_view rest(text);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else if (rest.substr(i).starts_with(kNextLine)) {
      out += "\\u0085";
      i += kNextLine.size() - 1;
    } else if (rest.substr(i).starts_with(kLineSeparator)) {
      out += "\\u2028";
      i += kLineSeparator.size() - 1;
    } else if (rest.substr(i).starts_with(kParagraphSeparator)) {
      out += "\\u2029";
      i += kParagraphSeparator.size() - 1;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendJsonValue(std::string& out, const Field& f) {
  switch (f.kind) {
    case Field::Kind::Null: out += "null"; break;
    case Field::Kind::Integer: out += std::to_string(f.number); break;
    case Field::Kind::Milliseconds: out += MillisecondsText(f.number); break;
    case Field::Kind::Text: AppendJsonString(out, f.text); break;
    case Field::Kind::Boolean: out += f.number ? "true" : "false"; break;
  }
}

void AppendCsvField(std::string& out, std::string_view raw) {
  const std::string text = ValidUtf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A text cell as a spreadsheet should take it. It runs a cell that starts
// like a formula (=, +, -, @, or a tab or CR before one) as a formula, and
// a page's title or an address is anyone's text: the apostrophe makes it
// plain text there, as OWASP advises.
std::string CsvText(std::string_view text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    return "'" + std::string(text);
  return std::string(text);
}

// Numbers stay as they are, a negative one included.
std::string CsvValue(const Field& f) {
  switch (f.kind) {
    case Field::Kind::Null: return {};
    case Field::Kind::Integer: return std::to_string(f.number);
    case Field::Kind::Milliseconds: return MillisecondsText(f.number);
    case Field::Kind::Text: return CsvText(f.text);
    case Field::Kind::Boolean: return f.number ? "true" : "false";
  }
  return {};
}

}  // namespace

std::string IsoDateTime(const LocalDateTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.microsecond / 1000);
  return text + UtcOffsetText(t.utc_offset_seconds);
}

std::string MillisecondsText(std::int64_t us) {
  // Whole numbers only, so no locale's decimal comma can creep in.
  const bool negative = us < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(magnitude % 1000));
  return (negative ? "-" : "") + std::to_string(magnitude / 1000) + fraction;
}

std::string ToJsonLine(const MeasurementRecord& r) {
  std::string out = "{\"v\":" + std::to_string(kRecordFormatVersion);
  for (const Field& f : FieldsOf(r)) {
    out += ",\"";
    out += f.name;
    out += "\":";
    AppendJsonValue(out, f);
  }
  out += ",\"failure\":";
  if (r.failure) {
    out += "{\"kind\":\"";
    out += FailureKindName(r.failure->kind);
    out += "\",\"detail\":";
    if (r.failure->detail.empty()) {
      out += "null";
    } else {
      AppendJsonString(out, r.failure->detail);
    }
    out += '}';
  } else {
    out += "null";
  }
  for (const Field& f : AddedFieldsOf(r)) {
    if (f.kind == Field::Kind::Null) continue;
    out += ",\"";
    out += f.name;
    out += "\":";
    AppendJsonValue(out, f);
  }
  out += "}\n";
  return out;
}

std::string CsvTextCell(std::string_view text) {
  std::string out;
  AppendCsvField(out, CsvText(text));
  return out;
}

std::string CsvHeader() {
  std::string out;
  for (const Field& f : FieldsOf(MeasurementRecord{})) {
    out += f.name;
    out += ',';
  }
  out += "failure_kind,failure_detail";
  for (const Field& f : AddedFieldsOf(MeasurementRecord{})) {
    out += ',';
    out += f.name;
  }
  out += "\r\n";
  return out;
}

std::string ToCsvRow(const MeasurementRecord& r) {
  std::string out;
  for (const Field& f : FieldsOf(r)) {
    AppendCsvField(out, CsvValue(f));
    out += ',';
  }
  if (r.failure) {
    out += FailureKindName(r.failure->kind);
    out += ',';
    AppendCsvField(out, CsvText(r.failure->detail));
  } else {
    out += ',';
  }
  for (const Field& f : AddedFieldsOf(r)) {
    out += ',';
    AppendCsvField(out, CsvValue(f));
  }
  out += "\r\n";
  return out;
}

}  // namespace tarvelin
