#include "record/result_text.h"

#include <array>

namespace tarvelin {
namespace {

// Every failure kind's words, short for a table cell or a notice, long for
// a reader who is no engineer; in the order of FailureKind.
struct FailureKindNames {
  FailureKind kind;
  const char* short_text;
  const char* long_text;
};
constexpr std::array<FailureKindNames, 7> kFailureKindNames = {{
    {FailureKind::Dns, "DNS", "Namensauflösung fehlgeschlagen"},
    {FailureKind::Refused, "Verbindung abgelehnt", "Verbindung abgelehnt"},
    {FailureKind::Tls, "TLS", "sichere Verbindung (TLS) fehlgeschlagen"},
    {FailureKind::Http, "HTTP", "HTTP-Fehler"},
    {FailureKind::BlockedPort, "Port gesperrt", "Port gesperrt"},
    {FailureKind::NoAnswer, "keine Antwort", "keine Antwort"},
    {FailureKind::Other, "sonstiger Fehler", "sonstiger Fehler"},
}};

const FailureKindNames& NamesOf(FailureKind kind) {
  for (const FailureKindNames& names : kFailureKindNames)
    if (names.kind == kind) return names;
  // A kind read from a damaged value is none of the above.
  return kFailureKindNames.back();
}

// The kind's words, and for an HTTP failure its status after them.
std::string WithStatus(std::string words, const MeasurementRecord& record) {
  if (record.failure->kind == FailureKind::Http && record.http_status)
    words += " " + std::to_string(*record.http_status);
  return words;
}

}  // namespace

std::string FailureKindText(FailureKind kind) { return NamesOf(kind).short_text; }

std::string FailureKindWords(FailureKind kind) { return NamesOf(kind).long_text; }

std::string FailureText(const MeasurementRecord& record) {
  if (!record.failure) return "";
  return WithStatus(FailureKindText(record.failure->kind), record);
}

std::string FailureWords(const MeasurementRecord& record) {
  // An aborted load that names no failure got no answer in its time.
  if (!record.failure) return FailureKindWords(FailureKind::NoAnswer);
  return WithStatus(FailureKindWords(record.failure->kind), record);
}

std::string ResultText(const MeasurementRecord& record) {
  switch (record.outcome) {
    case Outcome::Loaded: return record.failure ? FailureText(record) : "geladen";
    case Outcome::Aborted: return record.failure ? "Abbruch, " + FailureText(record) : "Abbruch";
    case Outcome::Cancelled: return "Test abgebrochen";
    case Outcome::NoAddress: return "keine Adresse";
  }
  return "";
}

}  // namespace tarvelin
