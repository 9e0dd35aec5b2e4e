/*
 * Tests the statistics that summarise measurement records per address: percentiles over plain and
 * incrementally sorted samples, rates, and decimal text with a chosen mark. It also covers the
 * per-address model that counts loads, aborts and failures and keeps median, p90 and maximum
 * times. The model's rows are turned into display texts. The fixture feeds records in the order a
 * few passes would produce them, and the expected figures are worked by hand from those records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/decimal_text.h"
#include "record/result_text.h"
#include "record_builder.h"
#include "stats/address_statistics.h"
#include "stats/percentile.h"

namespace tarvelin {
namespace {

using testing::March2025;
using testing::RecordBuilder;

// Worked by hand: rank h = (n - 1) * p / 100 in the sorted values, then
// linear between the ranks either side of it.
TEST(Percentile, MatchesHandWorkedValues) {
  // One case: the values in any order, the percentile p, and the result, which is nullopt when
  // there is no value.
  struct Row {
    const char* name;
    std::vector<double> values;
    double p;
    std::optional<double> expected;
  };
  // Example: for {5,1,4,2,3} at p90 the rank is 4 × 0.9 = 3.6 in 1..5, so 4 + 0.6 × (5 − 4) = 4.6.
  // For the ties {2,2,2,9} the rank is 2.7, so 2 + 0.7 × 7 = 6.9.
  const Row rows[] = {
      {"empty has none", {}, 50, std::nullopt},
      {"one value is every percentile", {7}, 0, 7},
      {"one value at p90", {7}, 90, 7},
      {"odd count: median is the middle", {5, 1, 4, 2, 3}, 50, 3},
      {"odd count: p90 at rank 3.6", {5, 1, 4, 2, 3}, 90, 4.6},
      {"p0 is the smallest", {5, 1, 4, 2, 3}, 0, 1},
      {"p100 is the largest", {5, 1, 4, 2, 3}, 100, 5},
      {"even count: median is the mean of the middle two", {4, 1, 3, 2}, 50, 2.5},
      {"even count: p90 at rank 2.7", {4, 1, 3, 2}, 90, 3.7},
      {"ties: median inside the tie", {2, 9, 2, 2}, 50, 2},
      {"ties: p90 between the tie and the outlier", {2, 9, 2, 2}, 90, 6.9},
      {"all equal", {3, 3, 3, 3}, 90, 3},
      {"two values: p25", {1, 2}, 25, 1.25},
  };
  for (const Row& row : rows) {
    const std::optional<double> got = Percentile(row.values, row.p);
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.name;
    if (got) {
      EXPECT_NEAR(*got, *row.expected, 1e-12) << row.name;
    }

    // The same values are inserted one at a time, unsorted. The incremental sample must give the
    // same result as the function that takes the whole vector.
    SortedSample sample;
    for (double v : row.values) sample.Insert(v);
    const std::optional<double> incremental = sample.Percentile(row.p);
    ASSERT_EQ(incremental.has_value(), row.expected.has_value()) << row.name;
    if (incremental) {
      EXPECT_NEAR(*incremental, *row.expected, 1e-12) << row.name << " (inserted one by one)";
    }
  }
}

TEST(Percentile, RejectsAPercentileOutsideZeroToHundred) {
  // NaN is rejected as well as values below 0 or above 100, so the range check cannot be a plain
  // pair of less-than comparisons that NaN would slip through.
  for (double p : {-1.0, 100.5, std::nan("")}) EXPECT_THROW(Percentile({1, 2}, p), std::invalid_argument) << p;
}

TEST(Rate, IsAFractionAndNoneWithoutAWhole) {
  // A rate with a whole of zero is no value, not 0, which keeps 0/0 from dividing.
  EXPECT_EQ(Rate(0, 0), std::nullopt);
  EXPECT_EQ(Rate(0, 4), 0.0);
  EXPECT_EQ(Rate(3, 4), 0.75);
}

TEST(FormatDecimal, UsesTheGivenMarkAndRoundsHalfAwayFromZero) {
  struct Row {
    double value;
    int decimals;
    const char* mark;
    const char* expected;
  };
  // Halves round away from zero: 2.5 gives "3" and −1.25 gives "−1,3". A result that rounds to
  // zero drops its minus sign, so −0.01 gives "0,0". The mark may be a multi-byte UTF-8 character.
  const Row rows[] = {
      {1.5, 3, ",", "1,500"}, {1234.5678, 2, ".", "1234.57"}, {0.004, 3, ",", "0,004"}, {7, 0, ",", "7"},
      {2.5, 0, ",", "3"},     {-1.25, 1, ",", "-1,3"},        {-0.01, 1, ",", "0,0"},   {1.5, 2, "\u066B", "1\u066B50"},
  };
  for (const Row& row : rows) EXPECT_EQ(FormatDecimal(row.value, row.decimals, row.mark), row.expected) << row.value;
  // NaN has no decimal text and throws rather than printing.
  EXPECT_THROW(FormatDecimal(std::nan(""), 1, ","), std::invalid_argument);
}

// Three addresses as a pass over a fast, a slow and a refused page leaves
// them, plus an empty line and a cancelled load.
class AddressStatisticsTest : public ::testing::Test {
 protected:
  // Loaded takes the first-document and page-load times in ms, and Painted the first paint. Three
  // passes over three addresses run five minutes apart, followed by a late refused load and a
  // cancelled one. Times are day, hour, minute and an optional second in March 2025.
  void SetUp() override {
    Feed(RecordBuilder("http://fast/", March2025(4, 14, 0)).Loaded(100, 150).Painted(120));
    Feed(
        RecordBuilder("http://slow/", March2025(4, 14, 0, 1)).Loaded(2000, 2500).Painted(2100).Failed(FailureKind::Http).Status(500));
    // A refused load is counted both as aborted and as failed.
    Feed(RecordBuilder("http://refused/", March2025(4, 14, 0, 3)).Aborted().Failed(FailureKind::Refused));
    Feed(RecordBuilder("", March2025(4, 14, 0, 4)).NoAddress());
    Feed(RecordBuilder("http://fast/", March2025(4, 14, 5)).Loaded(300, 400).Painted(350));
    // An abort without a failure kind counts as a load with no time and no failure.
    Feed(RecordBuilder("http://slow/", March2025(4, 14, 5, 1)).Aborted());
    Feed(RecordBuilder("http://refused/", March2025(4, 14, 5, 3)).Aborted().Failed(FailureKind::NoAnswer));
    Feed(RecordBuilder("http://fast/", March2025(4, 14, 10)).Loaded(200, 250));
    Feed(RecordBuilder("http://slow/", March2025(4, 14, 10, 1)).Loaded(4000, 4500));
    Feed(RecordBuilder("http://refused/", March2025(4, 14, 10, 3)).Aborted().Failed(FailureKind::NoAnswer));
    Feed(RecordBuilder("http://refused/", March2025(4, 14, 15, 3))
             .Aborted()
             .Failed(FailureKind::Refused)
             .Ended(March2025(4, 14, 16, 3)));
    // A cancelled load changes the row's last result and time but no count.
    Feed(RecordBuilder("http://fast/", March2025(4, 14, 20)).Cancelled().Ended(March2025(4, 14, 20, 1)));
  }
  // The row index Add returns is recorded for each record, and an empty line returns nullopt.
  void Feed(const MeasurementRecord& record) { changed_.push_back(model_.Add(record)); }

  AddressStatisticsModel model_;
  std::vector<std::optional<std::size_t>> changed_;
};

TEST_F(AddressStatisticsTest, CountsKindsAndTimesPerAddressInFirstSeenOrder) {
  ASSERT_EQ(model_.RowCount(), 3u);
  // Rows are numbered in the order their address first appears, so the fourth record, the empty
  // line, changes none.
  const std::vector<std::optional<std::size_t>> rows_changed = {0, 1, 2, std::nullopt, 0, 1, 2, 0, 1, 2, 2, 0};
  EXPECT_EQ(changed_, rows_changed) << "the row each record changed; the empty line changes none";

  const AddressStatistics fast = model_.Row(0);
  EXPECT_EQ(fast.loads, 3) << "the cancelled load counts nowhere";
  EXPECT_EQ(fast.succeeded, 3);
  // The first-document times are 100, 300 and 200 ms. Sorted, the p90 rank is 2 × 0.9 = 1.8, so
  // 0.2 + 0.8 × 0.1 = 0.28 s.
  EXPECT_NEAR(*fast.first_document_p90_s, 0.28, 1e-12);

  const AddressStatistics slow = model_.Row(1);
  EXPECT_EQ(slow.loads, 3);
  EXPECT_EQ(slow.aborted, 1);
  EXPECT_EQ(slow.failed, 1);
  EXPECT_EQ(slow.most_frequent_failure, FailureKind::Http);
  // Only the last of the three slow loads succeeded: one was a 500 page and one was aborted.
  EXPECT_NEAR(*slow.success_rate, 1.0 / 3, 1e-12);
  EXPECT_EQ(slow.first_document_max_s, 4.0) << "a 404 or 500 page's time counts, an aborted load has none";

  const AddressStatistics refused = model_.Row(2);
  EXPECT_EQ(refused.loads, 4);
  EXPECT_EQ(refused.aborted, 4);
  EXPECT_EQ(refused.failed, 4);
  // The failure kinds go Refused, NoAnswer, NoAnswer, Refused. NoAnswer reaches two at the third
  // record, ahead of Refused at the fourth, so a tie keeps the kind that got there first.
  EXPECT_EQ(refused.most_frequent_failure, FailureKind::NoAnswer) << "two each: the kind that got to two first";
  EXPECT_EQ(refused.success_rate, 0.0);
  EXPECT_EQ(refused.first_document_median_s, std::nullopt);
  // The last result's time is the end time given by Ended, not the start.
  EXPECT_EQ(refused.last_time, March2025(4, 14, 16, 3)) << "the last result's time is its end";
}

// Files read in any order (an older one opened after the journals): the
// last result is that of the latest start, not of the record read last.
TEST(AddressStatisticsOrderTest, TheLastResultIsThatOfTheLatestStart) {
  AddressStatisticsModel model;
  const MeasurementRecord newest = RecordBuilder("http://a/", March2025(14, 9, 0)).Loaded(100);
  const MeasurementRecord older = RecordBuilder("http://a/", March2025(1, 9, 0)).Aborted().Failed(FailureKind::Dns);
  MeasurementRecord same_instant_in_utc = RecordBuilder("http://a/", March2025(14, 7, 30)).Aborted();
  // With the offset one hour lower, 07:30 local is 30 minutes before the newest start in UTC.
  // Ordering must therefore compare instants, not local clock readings.
  same_instant_in_utc.start.utc_offset_seconds = newest.start.utc_offset_seconds - 3600;  // 30 min earlier
  model.Add(newest);
  model.Add(older);
  model.Add(same_instant_in_utc);
  const AddressStatistics row = model.Row(0);
  // Records arrive newest first, so the last result has to be chosen by start time rather than by
  // arrival order.
  EXPECT_EQ(row.last_result, ResultText(newest));
  EXPECT_EQ(row.last_time, newest.end);
  EXPECT_EQ(row.loads, 3);
}

TEST_F(AddressStatisticsTest, RowTextsUseTheGivenDecimalMark) {
  StatisticsTextFormat format;
  format.decimal_mark = ",";
  // Times are shown in seconds with three decimals and the rate with one decimal and " %". A value
  // that is absent shows as an en dash. For slow, the first-document times 2 s and 4 s give a
  // median of 3,000 and a p90 of 2 + 0.9 × 2 = 3,800.
  const std::vector<std::vector<std::string>> expected = {
      {"http://fast/", "3", "0", "0", "100,0 %", "0,200", "0,280", "0,300", "0,250", "0,235", "Test abgebrochen",
       "04.03.2025 14:20:01"},
      {"http://slow/", "3", "1", "1 (HTTP)", "33,3 %", "3,000", "3,800", "4,000", "3,500", "2,100", "geladen",
       "04.03.2025 14:10:01"},
      {"http://refused/", "4", "4", "4 (keine Antwort)", "0,0 %", "–", "–", "–", "–", "–",
       "Abbruch, Verbindung abgelehnt",
       "04.03.2025 14:16:03"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const AddressStatisticsTexts t = StatisticsTexts(model_.Row(i), format);
    const std::vector<std::string> got = {t.address,
                                          t.loads,
                                          t.aborted,
                                          t.failed,
                                          t.success_rate,
                                          t.first_document_median,
                                          t.first_document_p90,
                                          t.first_document_max,
                                          t.page_load_median,
                                          t.first_paint_median,
                                          t.last_result,
                                          t.last_time};
    EXPECT_EQ(got, expected[i]) << "row " << i;
  }

  format.decimal_mark = ".";
  // time_text replaces the default date-and-time text of the last time.
  format.time_text = [](const LocalDateTime& t) { return std::to_string(t.hour) + "h" + std::to_string(t.minute); };
  const AddressStatisticsTexts slow = StatisticsTexts(model_.Row(1), format);
  EXPECT_EQ(slow.first_document_median, "3.000");
  EXPECT_EQ(slow.success_rate, "33.3 %");
  EXPECT_EQ(slow.last_time, "14h10");
}

TEST_F(AddressStatisticsTest, ResetStartsAfresh) {
  model_.Reset();
  EXPECT_EQ(model_.RowCount(), 0u);
  EXPECT_EQ(model_.Find("http://fast/"), std::nullopt);

  EXPECT_EQ(model_.Add(RecordBuilder("http://slow/", March2025(4, 15, 0)).Loaded(1000)), 0u);
  const AddressStatistics slow = model_.Row(0);
  EXPECT_EQ(slow.loads, 1);
  EXPECT_EQ(slow.aborted, 0);
  EXPECT_EQ(slow.most_frequent_failure, std::nullopt);
  EXPECT_EQ(slow.first_document_max_s, 1.0);
  // After Reset only one row exists, so asking for index 1 throws.
  EXPECT_THROW(model_.Row(1), std::out_of_range);
}

TEST(AddressStatistics, TheLastResultsPictureIsTheLastRecordsOwn) {
  AddressStatisticsModel model;
  MeasurementRecord failed = RecordBuilder("http://a/", March2025(4, 9, 0)).Loaded(100).Failed(FailureKind::Http);
  failed.snapshot = "bilder/durchgang-1-adresse-1.png";
  model.Add(failed);
  EXPECT_EQ(model.Row(0).last_picture, "bilder/durchgang-1-adresse-1.png");
  model.Add(RecordBuilder("http://a/", March2025(4, 9, 5)).Loaded(100));
  // The picture always follows the latest record, so a good load clears the one before it.
  EXPECT_EQ(model.Row(0).last_picture, std::nullopt) << "the last load went well: nothing to show";
}

TEST(AddressStatistics, AnAddressOnlyCancelledHasARowWithoutLoads) {
  AddressStatisticsModel model;
  model.Add(RecordBuilder("http://a/", March2025(4, 9, 0)).Cancelled());
  const AddressStatisticsTexts t = StatisticsTexts(model.Row(0), {});
  EXPECT_EQ(t.loads, "0");
  // Zero loads has no rate, so the dash is shown rather than 0 %.
  EXPECT_EQ(t.success_rate, "–") << "no loads is no rate, not 0 %";
  EXPECT_EQ(t.last_result, "Test abgebrochen");
}

// Rows are per site and address; how many sites the rows come from tells
// the table whether it needs a Standort column.
TEST(AddressStatistics, KeepsTheSitesOfAnAddressApart) {
  // One record to add. empty_line makes it a line without an address, which adds no row and no
  // site.
  struct Record {
    std::optional<std::string> site;
    const char* address;
    bool empty_line = false;
  };
  struct Row {
    const char* name;
    std::vector<Record> records;
    std::vector<std::vector<std::string>> rows;  // site text, address, loads
    std::size_t sites;
  };
  const Row rows[] = {
      {"one site: one row per address",
       {{"Berlin", "http://a/"}, {"Berlin", "http://b/"}, {"Berlin", "http://a/"}},
       {{"Berlin", "http://a/", "2"}, {"Berlin", "http://b/", "1"}},
       1},
      {"no site at all, as the window records",
       {{std::nullopt, "http://a/"}, {std::nullopt, "http://a/"}},
       {{"–", "http://a/", "2"}},
       1},
      {"same address from two sites: two rows",
       {{"Berlin", "http://a/"}, {"Köln", "http://a/"}, {"Berlin", "http://a/"}},
       {{"Berlin", "http://a/", "2"}, {"Köln", "http://a/", "1"}},
       2},
      {"no site beside a site: two rows",
       {{std::nullopt, "http://a/"}, {"Berlin", "http://a/"}},
       {{"–", "http://a/", "1"}, {"Berlin", "http://a/", "1"}},
       2},
      {"a site's name is its text, case included",
       {{"berlin", "http://a/"}, {"Berlin", "http://a/"}},
       {{"berlin", "http://a/", "1"}, {"Berlin", "http://a/", "1"}},
       2},
      {"an empty line from a second site makes no row and no site",
       {{"Berlin", "http://a/"}, {"Köln", "", true}},
       {{"Berlin", "http://a/", "1"}},
       1},
  };
  for (const Row& row : rows) {
    AddressStatisticsModel model;
    for (const Record& r : row.records) {
      RecordBuilder record(r.address, March2025(4, 9, 0));
      record.FromSite(r.site);
      if (r.empty_line)
        record.NoAddress();
      else
        record.Loaded(100);
      model.Add(record);
    }
    std::vector<std::vector<std::string>> got;
    for (const AddressStatistics& statistics : model.Rows()) {
      const AddressStatisticsTexts t = StatisticsTexts(statistics, {});
      got.push_back({t.site, t.address, t.loads});
    }
    EXPECT_EQ(got, row.rows) << row.name;
    EXPECT_EQ(model.SiteCount(), row.sites) << row.name;
    // Every row can be found again by its own address and site together.
    for (std::size_t i = 0; i < model.RowCount(); ++i)
      EXPECT_EQ(model.Find(model.Row(i).address, model.Row(i).site), i) << row.name << ", row " << i;
  }

  AddressStatisticsModel model;
  model.Add(RecordBuilder("http://a/", March2025(4, 9, 0)).FromSite("Berlin").Loaded(100));
  // Find with only an address looks for the row without a site, so a row with the site Berlin does
  // not match it.
  EXPECT_EQ(model.Find("http://a/"), std::nullopt) << "no site is a site of its own, not any site";
  model.Reset();
  // Reset forgets the sites as well as the rows.
  EXPECT_EQ(model.SiteCount(), 0u);
}

}  // namespace
}  // namespace tarvelin
