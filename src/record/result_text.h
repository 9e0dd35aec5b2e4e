#pragma once

#include <string>

#include "record/measurement_record.h"

namespace tarvelin {

// What the window shows of a record's result, in German: the statistics
// table's last result and the chart's hover text use the same words.

// "DNS", "Verbindung abgelehnt", "TLS", "HTTP", "Port gesperrt",
// "keine Antwort", "sonstiger Fehler".
std::string FailureKindText(FailureKind kind);

// The failure's kind, and for an HTTP failure its status ("HTTP 404").
std::string FailureText(const MeasurementRecord& record);

// "geladen"; the failure's text for a load that failed ("HTTP 500");
// "Abbruch" when the abort time ran out, with the failure after a comma
// ("Abbruch, keine Antwort"); "Test abgebrochen"; "keine Adresse".
std::string ResultText(const MeasurementRecord& record);

}  // namespace tarvelin
