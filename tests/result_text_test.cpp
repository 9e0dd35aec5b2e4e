/*
 * Checks how failures and measurement records are turned into text and how a record counts as
 * failed. The first test pairs each FailureKind with its short label from FailureKindText and its
 * sentence from FailureKindWords. The second builds records with RecordBuilder and checks
 * LoadFailed, ResultText and, for failed rows only, FailureWords. Each row streams its other text
 * or its name into the failure message, so a mismatch names the row that broke.
 */
#include "record/result_text.h"

#include <gtest/gtest.h>

#include "record_builder.h"

namespace tarvelin::testing {
namespace {

TEST(ResultTextTest, EveryFailureKindInShortAndLongWords) {
  struct Row {
    FailureKind kind;
    const char* short_text;
    const char* long_text;
  };
  const Row rows[] = {
      {FailureKind::Dns, "DNS", "Namensauflösung fehlgeschlagen"},
      {FailureKind::Refused, "Verbindung abgelehnt", "Verbindung abgelehnt"},
      {FailureKind::Tls, "TLS", "sichere Verbindung (TLS) fehlgeschlagen"},
      {FailureKind::Http, "HTTP", "HTTP-Fehler"},
      {FailureKind::BlockedPort, "Port gesperrt", "Port gesperrt"},
      {FailureKind::NoAnswer, "keine Antwort", "keine Antwort"},
      {FailureKind::Other, "sonstiger Fehler", "sonstiger Fehler"},
  };
  // Each check prints the row's other text, so a failing short label shows which long sentence it
  // belongs to, and the reverse.
  for (const Row& row : rows) {
    EXPECT_EQ(FailureKindText(row.kind), row.short_text) << row.long_text;
    EXPECT_EQ(FailureKindWords(row.kind), row.long_text) << row.short_text;
  }
}

// Whether a load failed decides the outages, the chart's marks and the
// statistics' successes alike; the words say what the reader sees of it.
TEST(ResultTextTest, WhetherARecordFailedAndItsWords) {
  const LocalDateTime t = March2025(1, 10, 0);
  struct Row {
    const char* name;
    MeasurementRecord record;
    bool failed;
    const char* result;
    const char* failure_words;  // for a failed load only
  };
  // An Http failure appends its status to both texts, as in "HTTP 404", but a status on a Tls
  // failure is dropped. An aborted record counts as failed even without a kind and then takes the
  // no-answer words. Cancelled and address-less records do not count as failed.
  const Row rows[] = {
      {"loaded", RecordBuilder("http://a/", t).Loaded(100), false, "geladen", nullptr},
      {"an error page with its status", RecordBuilder("http://a/", t).Loaded(100).Failed(FailureKind::Http).Status(404),
       true, "HTTP 404", "HTTP-Fehler 404"},
      {"a status on another kind is not shown",
       RecordBuilder("http://a/", t).Loaded(100).Failed(FailureKind::Tls).Status(200), true, "TLS",
       "sichere Verbindung (TLS) fehlgeschlagen"},
      {"aborted without a failure", RecordBuilder("http://a/", t).Aborted(), true, "Abbruch", "keine Antwort"},
      {"aborted with a failure", RecordBuilder("http://a/", t).Aborted().Failed(FailureKind::Dns), true,
       "Abbruch, DNS", "Namensauflösung fehlgeschlagen"},
      {"cancelled", RecordBuilder("http://a/", t).Cancelled(), false, "Test abgebrochen", nullptr},
      {"no address", RecordBuilder("", t).NoAddress(), false, "keine Adresse", nullptr},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LoadFailed(row.record), row.failed) << row.name;
    EXPECT_EQ(ResultText(row.record), row.result) << row.name;
    // FailureWords is checked only where a row gives words, which are the failed rows.
    if (row.failure_words) {
      EXPECT_EQ(FailureWords(row.record), row.failure_words) << row.name;
    }
  }
}

}  // namespace
}  // namespace tarvelin::testing
