/*
 * Turns a finished Report into the German report's blocks and writes its outages as CSV.
 * ComposeReport lays out the sections in a fixed order: the header fields, the summary per
 * address, the connection outages, the outages per address, the chart, the days, the method text,
 * the failed loads and the outage pictures. The helpers turn times, durations and outside texts
 * into cell strings. TimeText adds a UTC offset only on days listed in clock_change_days, and
 * ZoneText says so once in the header. Every cell of outside text goes through CellText, which
 * repairs the UTF-8 and cuts it to kMaxCellChars characters.
 */
#include "report/report_document.h"

#include <algorithm>
#include <cstdio>

#include "common/decimal_text.h"
#include "common/local_time.h"
#include "common/utf8.h"
#include "common/picture_place.h"
#include "common/time_format.h"
#include "record/record_format.h"
#include "record/result_text.h"

namespace tarvelin {
namespace {

// The dash a cell shows for a missing value: no median, no availability, no hour, no message.
constexpr const char* kNothing = "–";
// A cell of anyone's text (an address, the engine's message) is cut here:
// one longer than a page is high would run off its page.
constexpr std::size_t kMaxCellChars = 300;
// The header names this many addresses, then how many more.
constexpr std::size_t kMaxHeaderAddresses = 30;

// The text is made valid UTF-8 before the cut, so FirstCharacters counts whole characters; the
// ellipsis is added only when the cut view is shorter than the repaired text.
std::string CellText(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  const std::string_view cut = FirstCharacters(valid, kMaxCellChars);
  return cut.size() == valid.size() ? valid : std::string(cut) + "…";
}

// Three decimals with a decimal comma, as German writes them; the dash when the value is missing.
std::string SecondsText(const std::optional<double>& seconds) {
  return seconds ? FormatDecimal(*seconds, 3, ",") + " s" : kNothing;
}

// The separator goes in only once text is non-empty, so leading empty parts add no separator; an
// empty list gives "".
std::string Join(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += between;
    text += part;
  }
  return text;
}

// "A", "A und B", "A, B und C".
std::string JoinWithAnd(const std::vector<std::string>& parts) {
  // With no part or one part the result is "" or that part. For {"A","B","C"}, Join of {"A","B"}
  // gives "A, B", then " und C" is added.
  if (parts.size() < 2) return Join(parts, "");
  return Join(std::vector<std::string>(parts.begin(), parts.end() - 1), ", ") + " und " + parts.back();
}

// Each offset (in seconds) is written as "UTC" followed by UtcOffsetText, and the list is joined
// in German.
std::string UtcOffsetsText(const std::vector<int>& offsets) {
  std::vector<std::string> texts;
  for (const int offset : offsets) texts.push_back("UTC" + UtcOffsetText(offset));
  return JoinWithAnd(texts);
}

// Only the calendar date is compared; the time of day and the offset do not matter.
bool OnClockChangeDay(const Report& report, const LocalDateTime& t) {
  return std::any_of(report.clock_change_days.begin(), report.clock_change_days.end(), [&t](const LocalDateTime& d) {
    return d.year == t.year && d.month == t.month && d.day == t.day;
  });
}

// A time of the report. On a day the clock was set back, 02:40 comes twice
// and only the offset tells which; on a day it was set forward, the offset
// shows why 01:50 to 03:10 took 20 minutes.
std::string TimeText(const Report& report, const LocalDateTime& t) {
  if (!OnClockChangeDay(report, t)) return ReportTimeText(t);
  return ReportTimeText(t) + " " + UtcOffsetText(t.utc_offset_seconds);
}

// Which clock the report's times are read on; once in the header, so that
// no time needs its zone beside it where the day had no clock change.
std::string ZoneText(const Report& report) {
  // utc_offsets are the offsets the period's clock used; other_zone_offsets name the records that
  // were converted into it.
  std::string text = "Ortszeit (" + UtcOffsetsText(report.utc_offsets) + ")";
  if (!report.clock_change_days.empty())
    text += "; an Tagen mit Zeitumstellung steht bei jeder Zeit ihr Abstand zu UTC";
  if (!report.other_zone_offsets.empty())
    text += "; Messungen mit " + UtcOffsetsText(report.other_zone_offsets) + " sind in diese Zeit umgerechnet";
  return text;
}

// The long words, for readers who are not engineers, separated by commas in the order of the
// outage's kinds.
std::string KindsText(const std::vector<FailureKind>& kinds) {
  std::vector<std::string> words;
  for (FailureKind kind : kinds) words.push_back(FailureKindWords(kind));
  return Join(words, ", ");
}

// "Montag, 07.12.2026".
std::string DayText(const LocalDateTime& day) {
  // The table begins on Sunday. Whole days since 1970-01-01: day 0 gives (0 + 7 + 4) % 7 = 4,
  // "Donnerstag"; the + 7 keeps a negative remainder from indexing before the table.
  static const char* const kWeekdays[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                          "Donnerstag", "Freitag", "Samstag"};
  // 1970-01-01 was a Thursday.
  const std::int64_t days = day.WallMicroseconds() / kDayUs;
  return std::string(kWeekdays[((days % 7) + 7 + 4) % 7]) + ", " + FormatTime(day, TimeFormat::Date);
}

// A value outside the three listed cases falls back to the plain end time.
std::string OutageEndText(const Report& report, const Outage& o) {
  switch (o.how_it_ended) {
    case OutageEnd::Recovered: return TimeText(report, o.end);
    case OutageEnd::Ongoing: return "dauert an";
    case OutageEnd::MeasurementStopped: return "Messung beendet " + TimeText(report, o.end);
  }
  return TimeText(report, o.end);
}

// While an outage lasts, or when the measurement stopped during it, its
// true length is unknown beyond the last failed load.
std::string OutageDurationText(const Outage& o) {
  // Non-positive durations print as 0:00:00 (see ReportDurationText).
  const std::string duration = ReportDurationText(o.DurationMicroseconds());
  return o.how_it_ended == OutageEnd::Recovered ? duration : "mindestens " + duration;
}

// With records of several sites an address alone is ambiguous.
std::string AddressLabel(const std::optional<std::string>& site, const std::string& address, bool with_site) {
  // The cut covers the site prefix as well, so a long site name cannot push the cell past
  // kMaxCellChars.
  return CellText(with_site && site ? *site + ": " + address : address);
}

// The hour after 23 wraps to 00, giving "23–00 Uhr". The buffer fits the en dash's three UTF-8
// bytes.
std::string SlowestHourText(const AddressSummary& s) {
  if (!s.slowest_hour) return kNothing;
  char text[32];
  std::snprintf(text, sizeof text, "%02d–%02d Uhr", *s.slowest_hour, (*s.slowest_hour + 1) % 24);
  return std::string(text) + " (" + SecondsText(s.slowest_hour_median_s) + ")";
}

// The seven widths add up to 0.82. The last column takes the remaining 0.18, or the address column
// gets it, so the widths always sum to 1.
ReportTable SummaryTable(const std::vector<AddressSummary>& rows, bool with_site, bool with_slowest_hour) {
  ReportTable table;
  // Soft hyphens (U+00AD) let a narrow column break a long word where German
  // would, with a hyphen shown.
  table.columns = {"Adresse",          "Lade\u00ADvorgänge", "Verfüg\u00ADbarkeit", "Ausfälle",
                   "Ausfall\u00ADzeit", "Median",             "P90"};
  table.widths = {0.23, 0.1, 0.11, 0.1, 0.1, 0.09, 0.09};
  if (with_slowest_hour) {
    table.columns.push_back("langsamste Stunde");
    table.widths.push_back(0.18);
  } else {
    table.widths[0] += 0.18;
  }
  table.empty_text = "keine Messungen";
  for (const AddressSummary& s : rows) {
    std::vector<std::string> row = {AddressLabel(s.site, s.address, with_site),
                                    std::to_string(s.loads),
                                    AvailabilityText(s.availability),
                                    std::to_string(s.outages),
                                    ReportDurationText(s.outage_us),
                                    SecondsText(s.first_document_median_s),
                                    SecondsText(s.first_document_p90_s)};
    if (with_slowest_hour) row.push_back(SlowestHourText(s));
    table.rows.push_back(std::move(row));
  }
  return table;
}

// The pointers must stay valid until the table is built; the widths sum to 1. count_column names
// what failed_loads counts here: passes or loads.
ReportTable OutageTable(const Report& report, const std::vector<const Outage*>& outages,
                        const std::string& count_column, const std::string& empty_text) {
  ReportTable table;
  table.columns = {"Beginn", "Ende", "Dauer", count_column, "Fehlerarten"};
  table.widths = {0.19, 0.21, 0.17, 0.11, 0.32};
  table.empty_text = empty_text;
  for (const Outage* o : outages)
    table.rows.push_back({TimeText(report, o->start), OutageEndText(report, *o), OutageDurationText(*o),
                          std::to_string(o->failed_loads), KindsText(o->kinds)});
  return table;
}

// These fill only the kind and either the text or the table; the other members stay empty.
ReportBlock Heading(std::string text) { return {ReportBlock::Kind::Heading, std::move(text), {}, {}}; }
ReportBlock Subheading(std::string text) { return {ReportBlock::Kind::Subheading, std::move(text), {}, {}}; }
ReportBlock Paragraph(std::string text) { return {ReportBlock::Kind::Paragraph, std::move(text), {}, {}}; }
ReportBlock TableBlock(ReportTable table) { return {ReportBlock::Kind::Table, {}, std::move(table), {}}; }

// "3: http://a/, http://b/, http://c/"; beyond kMaxHeaderAddresses "… und 12 weitere".
std::string AddressesText(const std::vector<std::string>& addresses) {
  std::vector<std::string> shown;
  // Of 32 addresses, 30 are shown and the text ends "… und 2 weitere". An empty list gives just
  // "0".
  for (std::size_t i = 0; i < addresses.size() && i < kMaxHeaderAddresses; ++i) shown.push_back(CellText(addresses[i]));
  std::string text = std::to_string(addresses.size());
  if (!shown.empty()) text += ": " + Join(shown, ", ");
  if (addresses.size() > shown.size()) text += " … und " + std::to_string(addresses.size() - shown.size()) + " weitere";
  return text;
}

std::string IntervalOrUnknown(const std::optional<std::int64_t>& us) {
  return us ? ReportIntervalText(*us) : "unbekannt";
}

// Adds up the outages' durations for the header's and the days' totals.
std::int64_t TotalDuration(const std::vector<Outage>& outages) {
  std::int64_t total = 0;
  for (const Outage& o : outages) total += o.DurationMicroseconds();
  return total;
}

}  // namespace

std::string ReportTimeText(const LocalDateTime& t) { return FormatTime(t, TimeFormat::DateTime); }

std::string ReportSpanText(const Report& report) {
  return TimeText(report, report.period.from) + " bis " + TimeText(report, report.period.to);
}

std::string ReportDurationText(std::int64_t us) {
  // Negative values count as 0, and the fraction of a second is dropped. Hours do not wrap at a
  // day: 3 725 400 000 µs is 3725 s, "1:02:05".
  const std::int64_t seconds = (us < 0 ? 0 : us) / 1'000'000;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string ReportIntervalText(std::int64_t us) {
  // Rounds to the nearest second and uses minutes only for whole minutes. 90 s stays "90 s", 120 s
  // becomes "2 min", and 59.6 s rounds to 60, giving "1 min".
  const std::int64_t seconds = (us + 500'000) / 1'000'000;
  if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds) + " s";
}

std::string AvailabilityText(const std::optional<double>& availability) {
  // availability is a fraction. It is shown as a percentage with one decimal and a comma; the dash
  // when it is missing.
  return availability ? FormatDecimal(*availability * 100, 1, ",") + " %" : kNothing;
}

ReportDocument ComposeReport(const Report& report) {
  ReportDocument doc;
  // Built once: the header's Zeitraum row and the running head show the same span.
  const std::string span = ReportSpanText(report);
  doc.title = "Bericht über die Internetverbindung";
  doc.running_head = "Verbindungsbericht " + span;
  std::vector<ReportBlock>& b = doc.blocks;

  // The header is a two-column table of labels and values: 30 % label, 70 % value.
  ReportBlock fields{ReportBlock::Kind::Fields, {}, {}, {}};
  fields.table.columns = {"", ""};
  fields.table.widths = {0.3, 0.7};
  fields.table.rows = {
      {"Zeitraum", span},
      {"Zeitzone", ZoneText(report)},
      {"Messort", CellText(Join(report.sites, ", "))},
      {"Adressen", AddressesText(report.addresses)},
      {"Intervall", report.interval_us ? ReportIntervalText(*report.interval_us) + " (Abstand der Messungen)"
                                       : "unbekannt (keine Adresse wurde zweimal gemessen)"},
      // The record does not keep it: only loads that ran into it tell it.
      {"Abbruchzeit", report.abort_us ? ReportIntervalText(*report.abort_us) : "unbekannt"},
      {"Messungen", std::to_string(report.records)},
      {"Ausfälle der Verbindung", std::to_string(report.outages.connection.size()) + ", zusammen " +
                                      ReportDurationText(TotalDuration(report.outages.connection))},
  };
  b.push_back(std::move(fields));

  // Addresses get their site in front only when the records come from more than one site.
  const bool with_site = report.sites.size() > 1;
  b.push_back(Heading("Zusammenfassung je Adresse"));
  b.push_back(Paragraph(
      "Verfügbarkeit ist der Anteil der erfolgreichen Ladevorgänge. Median und P90 sind die Zeit bis zum ersten "
      "Dokument: die Hälfte der Ladevorgänge war schneller als der Median, neun von zehn schneller als P90. Die "
      "langsamste Stunde ist die Stunde des Tages mit dem größten Median."));
  // The overall summary has the slowest-hour column; the daily tables further down leave it out.
  b.push_back(TableBlock(SummaryTable(report.summary, with_site, true)));

  b.push_back(Heading("Ausfälle der Verbindung"));
  b.push_back(Paragraph(
      "Die Verbindung gilt als ausgefallen über die Durchgänge, in denen jede gemessene Adresse fehlschlug, bis "
      "zum ersten wieder erfolgreichen Ladevorgang. Beginn und Ende sind die Zeiten der Ladevorgänge, die den "
      "Ausfall begrenzen; sie sind daher auf ein Intervall (" + IntervalOrUnknown(report.interval_us) +
      ") genau."));
  {
    // OutageTable takes pointers so that the per-address lists below can pick from a vector
    // without copying; here every connection outage is listed.
    std::vector<const Outage*> list;
    for (const Outage& o : report.outages.connection) list.push_back(&o);
    b.push_back(TableBlock(OutageTable(report, list, "Durch\u00ADgänge", "keine Ausfälle der Verbindung")));
  }

  b.push_back(Heading("Ausfälle je Adresse"));
  b.push_back(Paragraph(
      "Eine Adresse gilt als ausgefallen von ihrem ersten fehlgeschlagenen oder abgebrochenen Ladevorgang bis zum "
      "nächsten erfolgreichen; ein einzelner fehlgeschlagener Ladevorgang ist ein kurzer Ausfall."));
  // Every summary row gets its own subheading and table, even with no outage; the table then shows
  // its empty text. Outages are matched on both site and address.
  for (const AddressSummary& s : report.summary) {
    std::vector<const Outage*> list;
    for (const Outage& o : report.outages.addresses)
      if (o.site == s.site && o.address == s.address) list.push_back(&o);
    b.push_back(Subheading(AddressLabel(s.site, s.address, with_site)));
    b.push_back(TableBlock(OutageTable(report, list, "Lade\u00ADvorgänge", "keine Ausfälle")));
  }

  b.push_back(Heading("Verlauf"));
  b.push_back(Paragraph("Zeit bis zum ersten Dokument je Adresse; hellrot hinterlegt die Ausfälle der Verbindung, "
                        "rot markiert fehlgeschlagene Ladevorgänge."));
  // The chart block carries no text, table or file of its own.
  b.push_back({ReportBlock::Kind::Chart, {}, {}, {}});

  if (!report.days.empty()) {
    b.push_back(Heading("Tag für Tag"));
    for (const DaySummary& day : report.days) {
      // A run of empty days ends empty_days − 1 days after the first, counted in wall-clock days:
      // a run of 3 from a Monday ends on the Wednesday.
      if (day.empty_days > 1) {
        // Days the program did not run are one line together, however many.
        const LocalDateTime last = LocalDateTimeFromWallMicroseconds(day.day.WallMicroseconds() +
                                                                     std::int64_t{day.empty_days - 1} * kDayUs);
        b.push_back(Subheading(DayText(day.day) + " bis " + DayText(last)));
        b.push_back(Paragraph("Keine Messungen an diesen " + std::to_string(day.empty_days) + " Tagen."));
        continue;
      }
      b.push_back(Subheading(DayText(day.day)));
      // A day the program did not run says so in a line, not an empty table.
      if (day.addresses.empty()) {
        b.push_back(Paragraph("Keine Messungen an diesem Tag."));
        continue;
      }
      // Days with measurements start with their connection outages: how many there were and their
      // total time.
      b.push_back(Paragraph("Ausfälle der Verbindung: " + std::to_string(day.connection_outages) + ", zusammen " +
                            ReportDurationText(day.connection_outage_us)));
      b.push_back(TableBlock(SummaryTable(day.addresses, with_site, false)));
    }
  }

  b.push_back(Heading("Wie gemessen wurde"));
  b.push_back(Paragraph(
      "Gemessen hat Tarvelin Protokoll auf diesem Rechner. Es lädt jede Adresse der Liste in einem echten "
      "Browser, so wie ein Mensch sie aufruft: jede Seite mit allem, was zu ihr gehört, und jedes Mal vom Netz, "
      "nicht aus einem Zwischenspeicher. Jeder Durchgang beginnt mit einer neuen Netzwerksitzung, ohne "
      "bestehende Verbindungen und ohne gemerkte Namensauflösungen. Ein Ladevorgang, der nach der Abbruchzeit (" +
      IntervalOrUnknown(report.abort_us) +
      ") nicht fertig ist, wird abgebrochen und zählt als fehlgeschlagen. Die Zeiten sind die dieses Rechners und "
      "seiner Leitung: Uhrzeit und Datum nach seiner Uhr, die Dauer vom Start des Ladens bis zum ersten Dokument "
      "(Seite oder Rahmen)."));

  b.push_back(Heading("Anhang: fehlgeschlagene Ladevorgänge"));
  ReportTable failed;
  failed.columns = {"Zeit", "Adresse", "Art", "Meldung des Browsers"};
  failed.widths = {0.19, 0.3, 0.23, 0.28};
  failed.empty_text = "keine fehlgeschlagenen Ladevorgänge";
  for (const MeasurementRecord& r : report.failed_loads) {
    // The engine's message if there is one. For an abort without a message, the reason is the
    // abort time. Otherwise the cell shows the dash.
    std::string message = r.failure ? r.failure->detail : "";
    if (r.outcome == Outcome::Aborted) message = message.empty() ? "Abbruchzeit abgelaufen" : message;
    failed.rows.push_back({TimeText(report, r.start), AddressLabel(r.site, r.address, with_site), FailureWords(r),
                           message.empty() ? kNothing : CellText(message)});
  }
  b.push_back(TableBlock(std::move(failed)));

  // What the screen showed when an outage began: the first picture of each.
  bool pictures_heading = false;
  // Connection outages come first, then per-address outages. The heading is added with the first
  // picture only, so a report without pictures has no empty section.
  for (const std::vector<Outage>* outages : {&report.outages.connection, &report.outages.addresses}) {
    for (const Outage& o : *outages) {
      if (!o.first_picture) continue;
      if (!pictures_heading) {
        b.push_back(Heading("Anhang: Bilder der Ausfälle"));
        pictures_heading = true;
      }
      const std::string what = o.scope == OutageScope::Connection
                                   ? std::string("Ausfall der Verbindung")
                                   : "Ausfall von " + AddressLabel(o.site, o.address, with_site);
      b.push_back(Subheading(what + " ab " + TimeText(report, o.start)));
      ReportBlock picture;
      picture.kind = ReportBlock::Kind::Picture;
      // Named without the folder's place on this machine: the report is
      // handed on.
      picture.text = PictureShownName(*o.first_picture);
      // The file is looked up in this machine's picture folder; the shown text above stays free of
      // that place.
      picture.file = PicturePath(*o.first_picture, report.pictures_folder);
      b.push_back(std::move(picture));
    }
  }
  return doc;
}

std::string OutageCsvContent(const OutageList& outages) {
  // Rows end in CRLF, and every free text goes through CsvTextCell.
  std::string out = "scope,site,address,start,end,end_kind,duration_s,failed,kinds,addresses\r\n";
  const auto row = [&out](const Outage& o) {
    out += o.scope == OutageScope::Connection ? "connection," : "address,";
    // A record without a site gets an empty cell.
    out += CsvTextCell(o.site.value_or("")) + ",";
    out += CsvTextCell(o.address) + ",";
    out += IsoDateTime(o.start) + ",";
    // While it lasts its end is unknown: the cell stays empty, as null does.
    out += (o.how_it_ended == OutageEnd::Ongoing ? std::string() : IsoDateTime(o.end)) + ",";
    // "recovered", "ongoing", or "stopped" for any other end.
    out += o.how_it_ended == OutageEnd::Recovered ? "recovered," : o.how_it_ended == OutageEnd::Ongoing
                                                                       ? "ongoing,"
                                                                       : "stopped,";
    // The duration is cut to whole milliseconds before MillisecondsText writes it.
    out += MillisecondsText(o.DurationMicroseconds() / 1000) + ",";
    out += std::to_string(o.failed_loads) + ",";
    out += CsvTextCell(KindsText(o.kinds)) + ",";
    // One address a line within the cell: a line break is the one thing no
    // address can hold, where a blank may be part of one.
    out += CsvTextCell(Join(o.addresses, "\n")) + "\r\n";
  };
  // Connection outages first, then the outages per address, each in its list's order.
  for (const Outage& o : outages.connection) row(o);
  for (const Outage& o : outages.addresses) row(o);
  return out;
}

}  // namespace tarvelin
