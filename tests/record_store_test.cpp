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

// The same measurement read twice (the same file in two places, a copy of
// a headless run's file among the journals, the journals opened as records
// of elsewhere) counts once; the first store keeps its own.
TEST(RecordStore, DropsWhatWasReadTwiceAndKeepsWhatOnlyLooksAlike) {
  const std::vector<MeasurementRecord> keller = Passes(4, "keller");
  RecordStore first, second, third;
  for (const MeasurementRecord& r : keller) first.Add(r);
  for (const MeasurementRecord& r : keller) first.Add(r);  // the same file twice in one folder
  for (std::size_t i = 0; i < 5; ++i) second.Add(keller[i]);
  // Alike but other measurements: another site, another series, another pass.
  MeasurementRecord elsewhere = keller[0], later_series = keller[0], other_pass = keller[0];
  elsewhere.site = "büro";
  later_series.series.second += 1;
  other_pass.pass += 10;
  for (const MeasurementRecord& r : {elsewhere, later_series, other_pass}) third.Add(r);
  third.Add(keller[7]);

  EXPECT_EQ(DropDuplicateRecords({&first, &second, &third}), keller.size() + 5 + 1);
  ASSERT_EQ(first.size(), keller.size());
  for (std::size_t i = 0; i < keller.size(); ++i) EXPECT_TRUE(first.At(i) == keller[i]) << i;
  EXPECT_TRUE(second.empty());
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(third.At(0).site, "büro");
  EXPECT_EQ(DropDuplicateRecords({&first, &second, &third}), 0u);
}

}  // namespace
}  // namespace tarvelin
