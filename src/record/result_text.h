#pragma once

#include <string>

#include "record/measurement_record.h"

namespace tarvelin {

// What the program says of a record's result, in German: the statistics
// table's last result, the chart's hover text and the notices use the
// short words, the report the long ones.

// "DNS", "Verbindung abgelehnt", "TLS", "HTTP", "Port gesperrt",
// "keine Antwort", "sonstiger Fehler".
std::string FailureKindText(FailureKind kind);
// The same for a reader who is no engineer: "Namensauflösung
// fehlgeschlagen", "sichere Verbindung (TLS) fehlgeschlagen",
// "HTTP-Fehler", the others as above.
std::string FailureKindWords(FailureKind kind);

// The failure's kind, and for an HTTP failure its status ("HTTP 404").
std::string FailureText(const MeasurementRecord& record);
// The same in the long words ("HTTP-Fehler 404"); "keine Antwort" for an
// aborted load that names no failure.
std::string FailureWords(const MeasurementRecord& record);

// "geladen"; the failure's text for a load that failed ("HTTP 500");
// "Abbruch" when the abort time ran out, with the failure after a comma
// ("Abbruch, keine Antwort"); "Test abgebrochen"; "keine Adresse".
std::string ResultText(const MeasurementRecord& record);

}  // namespace tarvelin
