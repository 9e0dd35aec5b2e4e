#include "record/result_text.h"

namespace tarvelin {

std::string FailureKindText(FailureKind kind) {
  switch (kind) {
    case FailureKind::Dns: return "DNS";
    case FailureKind::Refused: return "Verbindung abgelehnt";
    case FailureKind::Tls: return "TLS";
    case FailureKind::Http: return "HTTP";
    case FailureKind::BlockedPort: return "Port gesperrt";
    case FailureKind::NoAnswer: return "keine Antwort";
    case FailureKind::Other: return "sonstiger Fehler";
  }
  return "sonstiger Fehler";
}

std::string FailureText(const MeasurementRecord& record) {
  if (!record.failure) return "";
  std::string text = FailureKindText(record.failure->kind);
  if (record.failure->kind == FailureKind::Http && record.http_status)
    text += " " + std::to_string(*record.http_status);
  return text;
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
