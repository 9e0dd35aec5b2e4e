#pragma once

#include <string>

#include "report/report_document.h"
#include "report/report_model.h"

namespace tarvelin {

// The report as a PDF: A4 pages, the running head and "Seite N von M" on
// each, tables that go on over the next page with their header row again,
// and the chart of the span as vector graphics. Fonts through Pango, so
// that any text (an address in another script) is shown.
std::string ReportPdfBytes(const Report& report, const ReportDocument& document);

// Writes it to path through a temporary file renamed over it, so that a
// failed write leaves nothing half-written; throws std::runtime_error
// naming the file and the reason.
void WriteReportPdf(const std::string& path, const Report& report);

}  // namespace tarvelin
