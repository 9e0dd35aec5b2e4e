/*
 * Checks two limits MakeRecord keeps when it turns a measurement and the engine's details into a
 * record. The title is cut to kRecordTitleMaxChars characters, never inside a multi-byte
 * character, and title_cut is set and written to the JSON line. Phases are trimmed from the last
 * ones backwards until their sum is no more than the page load.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record/measurement_record.h"
#include "record/record_format.h"

namespace tarvelin {
namespace {

using ::testing::HasSubstr;

// A loaded measurement whose only varying figure is the page load that the phases are measured
// against.
AddressMeasurement Loaded(std::int64_t page_load_us) {
  AddressMeasurement m;
  m.address = "http://a.test/";
  m.outcome = Outcome::Loaded;
  m.page_load_us = page_load_us;
  return m;
}

TEST(RecordTitle, KeepsAtMostItsLimitOfCharactersCutAtACharacterAndSaysSo) {
  const std::string umlaut = "ä";  // two bytes, one character
  struct Row {
    const char* name;
    std::string title;
    std::string kept;
    bool cut;
  };
  std::string at_limit;
  // The limit counts characters, not bytes: this title has twice as many bytes as characters and
  // must still be kept whole.
  for (std::size_t i = 0; i < kRecordTitleMaxChars; ++i) at_limit += umlaut;
  const Row rows[] = {
      {"short", "Seite", "Seite", false},
      {"exactly the limit in two-byte characters", at_limit, at_limit, false},
      {"one character more", at_limit + "x", at_limit, true},
      {"a megabyte", std::string(1 << 20, 'a'), std::string(kRecordTitleMaxChars, 'a'), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoadDetails d;
    d.anything_arrived = true;
    d.title = row.title;
    const MeasurementRecord r = MakeRecord(Loaded(1000), d);
    EXPECT_EQ(r.title, row.kept);
    EXPECT_EQ(r.title_cut, row.cut);
    EXPECT_THAT(ToJsonLine(r), HasSubstr(row.cut ? "\"title_cut\":true" : "\"title_cut\":false"));
  }
}

std::int64_t Sum(const LoadPhases& p) {
  std::int64_t sum = 0;
  for (const auto& phase : {p.redirect_us, p.dns_us, p.connect_us, p.tls_us, p.request_to_first_byte_us,
                            p.response_us, p.dom_content_loaded_us, p.load_event_us})
    sum += phase.value_or(0);
  return sum;
}

TEST(RecordPhases, NeverAddUpToMoreThanThePageLoad) {
  // Whole milliseconds of the engine against microseconds of ours: 10 ms of
  // phases for a load our clock measured as 9.6 ms.
  NavigationTimingEntry t;
  t.fetch_start = 0;
  t.domain_lookup_start = 0;
  t.domain_lookup_end = 1;
  t.connect_start = 1;
  t.connect_end = 2;
  t.request_start = 2;
  t.response_start = 5;
  t.response_end = 6;
  t.dom_content_loaded_event_end = 9;
  t.load_event_end = 10;
  LoadDetails d;
  d.anything_arrived = true;
  d.timing = t;
  struct Row {
    std::int64_t page_load_us;
    std::int64_t load_event_us;
    std::int64_t dom_content_loaded_us;
  };
  // The phases of t sum to 10 ms: dns 1, connect 1, first byte 3, response 1, DOM content 3, load
  // event 1. At 9.6 ms the 400 microsecond excess comes off the load event, leaving 600. At 8.5 ms
  // the 1500 excess takes all 1000 of the load event and 500 from DOM content, leaving 2500.
  for (const Row& row : {Row{10'000, 1000, 3000}, Row{9'600, 600, 3000}, Row{8'500, 0, 2500}}) {
    SCOPED_TRACE(row.page_load_us);
    const MeasurementRecord r = MakeRecord(Loaded(row.page_load_us), d);
    EXPECT_LE(Sum(r.phases), row.page_load_us);
    EXPECT_EQ(r.phases.load_event_us, row.load_event_us) << "the last phases give up the excess";
    EXPECT_EQ(r.phases.dom_content_loaded_us, row.dom_content_loaded_us);
    EXPECT_EQ(r.phases.dns_us, 1000) << "the earlier ones stay as measured";
  }
}

}  // namespace
}  // namespace tarvelin
