#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/record_store.h"
#include "record_builder.h"

namespace tarvelin {
namespace {

using testing::March2025;
using testing::RecordBuilder;

// A pass every five minutes over three addresses, one of them failing.
std::vector<MeasurementRecord> Passes(int passes, const std::string& site) {
  std::vector<MeasurementRecord> records;
  for (int pass = 1; pass <= passes; ++pass) {
    for (int i = 0; i < 3; ++i) {
      const int minute = pass * 5;
      RecordBuilder r("https://" + std::to_string(i) + ".example.org/eine/lange/adresse",
                      March2025(4, 8 + minute / 60, minute % 60, i));
      r.InPass(pass).FromSite(site);
      if (i == 2) {
        r.Aborted().Failed(FailureKind::Dns);
      } else {
        r.Loaded(120.5 + pass, 300);
      }
      MeasurementRecord record = r;
      // Paint times where the page was seen; a page hidden now and then.
      if (i == 0) record.first_contentful_paint_us = 140'000 + pass;
      if (i == 1) record.page_hidden = pass % 10 == 0;
      if (i == 1 && !record.page_hidden) record.largest_contentful_paint_us = 250'000;
      if (i == 0 && pass % 5 == 0) record.snapshot = "bilder/durchgang-" + std::to_string(pass) + ".png";
      record.title = "Startseite von " + std::to_string(i);
      records.push_back(record);
    }
  }
  return records;
}

TEST(RecordStore, KeepsEachTextOnceAndGivesEveryRecordBack) {
  const std::vector<MeasurementRecord> records = Passes(100, "keller");
  RecordStore store;
  for (const MeasurementRecord& r : records) store.Add(r);
  ASSERT_EQ(store.size(), records.size());
  // 300 records: three addresses, their three titles, the site, the
  // failure's empty message and 20 pictures.
  EXPECT_EQ(store.TextCount(), 3u + 3u + 1u + 1u + 20u);
  std::size_t i = 0;
  for (const MeasurementRecord& r : store) EXPECT_TRUE(r == records[i++]) << i;
  EXPECT_EQ(i, records.size());
  EXPECT_EQ(store.Start(5), records[5].start);
  EXPECT_EQ(store.Series(5), records[5].series);
}

TEST(RecordStore, KeepIfAndAppendKeepOrderAndTexts) {
  const std::vector<MeasurementRecord> first = Passes(4, "keller"), second = Passes(2, "büro");
  RecordStore store, other;
  for (const MeasurementRecord& r : first) store.Add(r);
  for (const MeasurementRecord& r : second) other.Add(r);

  store.KeepIf([&](std::size_t i) { return store.At(i).outcome == Outcome::Loaded; });
  std::vector<MeasurementRecord> expected;
  for (const MeasurementRecord& r : first)
    if (r.outcome == Outcome::Loaded) expected.push_back(r);
  expected.insert(expected.end(), second.begin(), second.end());

  store.Append(other);  // its texts are numbered differently
  ASSERT_EQ(store.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(store[i] == expected[i]) << i;

  store.Clear();
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.TextCount(), 0u);
}

}  // namespace
}  // namespace tarvelin
