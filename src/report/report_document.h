#pragma once

#include <string>
#include <vector>

#include "report/report_model.h"

namespace tarvelin {

// The report as the reader sees it, in German: headings, paragraphs and
// tables of finished texts, and where the chart goes. The PDF writer only
// places and paints them; every word and figure is decided here.

struct ReportTable {
  std::vector<std::string> columns;
  // Each column's share of the text width; they add up to 1.
  std::vector<double> widths;
  std::vector<std::vector<std::string>> rows;
  // Shown as the only row when there are none ("keine Ausfälle").
  std::string empty_text;
};

struct ReportBlock {
  enum class Kind {
    Heading,     // a section's title
    Subheading,  // a day's or an address's title within a section
    Paragraph,
    Fields,      // label and value pairs: the header's facts
    Table,
    Chart,       // the chart of the span, as wide as the text
    Picture,     // the PNG file `file`, scaled to fit the text's width; text: its name as shown
  };
  Kind kind = Kind::Paragraph;
  std::string text;
  ReportTable table;  // Fields: two columns, label and value
  std::string file;   // Picture: where it is read from; "" for a name that leads nowhere
};

struct ReportDocument {
  std::string title;       // on the first page
  std::string running_head;  // at the top of every page
  std::vector<ReportBlock> blocks;
};

ReportDocument ComposeReport(const Report& report);

// The texts the report uses, for the tests and the CSV alike.
// "13.12.2026 14:05:00".
std::string ReportTimeText(const LocalDateTime& t);
// "13.12.2026 10:00:00 bis 14.12.2026 00:00:00"; an end on a day of a
// clock change with its offset: "25.10.2026 00:00:00 +02:00".
std::string ReportSpanText(const Report& report);
// Hours, minutes and seconds, the hours counting on past 24: "0:15:00",
// "26:00:05". Cut to whole seconds.
std::string ReportDurationText(std::int64_t us);
// "1 min", "5 min", "90 s": an interval or the abort time.
std::string ReportIntervalText(std::int64_t us);
// "99,5 %"; "–" without loads.
std::string AvailabilityText(const std::optional<double>& availability);

// The outages as CSV with the cells of the record CSV (RFC 4180, CRLF, ISO
// 8601 times with the offset they carry, in a Report's outages that of the
// report's zone; numbers with a full stop, formula-like texts made plain):
// a header row, then the connection's outages, then the addresses', each
// in order of start.
std::string OutageCsvContent(const OutageList& outages);

}  // namespace tarvelin
