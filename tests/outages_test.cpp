/*
 * Tests outage finding over measurement records written in the pass notation. FindOutages takes
 * pointers to records and returns connection outages and per-address outages, which most checks
 * compare as short text lines. OutageTracker gets records one at a time, with EndPass after each
 * pass and EndSeries at the end, and reports each began, grew or ended change as it comes. Short,
 * Shorts and Pointers turn results into text and records into the pointer list the finder takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "outage/outages.h"
#include "pass_notation.h"
#include "record_builder.h"

namespace tarvelin {
namespace {

using testing::March2025;
using testing::Passes;
using testing::RecordBuilder;

// An outage in short: "8:05:00-8:20:00 3 recovered" (seconds after 8:00 as
// clock time; "ongoing" and "stopped" for the other ends).
std::string Short(const Outage& o) {
  // Hours print unpadded and minutes and seconds with two digits, so 8 h 5 min 0 s becomes
  // "8:05:00".
  const auto clock = [](const LocalDateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", t.hour, t.minute, t.second);
    return std::string(text);
  };
  // Any end that is neither Recovered nor Ongoing prints as "stopped".
  const char* how = o.how_it_ended == OutageEnd::Recovered ? "recovered"
                    : o.how_it_ended == OutageEnd::Ongoing ? "ongoing"
                                                           : "stopped";
  // The address and its space are added only when the address is non-empty, so the connection rows
  // of the tables, which show no address, start with the clock time.
  return (o.address.empty() ? "" : o.address + " ") + clock(o.start) + "-" + clock(o.end) + " " +
         std::to_string(o.failed_loads) + " " + how;
}

std::vector<std::string> Shorts(const std::vector<Outage>& outages) {
  std::vector<std::string> out;
  for (const Outage& o : outages) out.push_back(Short(o));
  return out;
}

// The pointers point into records, so each test keeps its records in a named vector that lives as
// long as the pointers are used.
std::vector<const MeasurementRecord*> Pointers(const std::vector<MeasurementRecord>& records) {
  std::vector<const MeasurementRecord*> out;
  for (const MeasurementRecord& r : records) out.push_back(&r);
  return out;
}

TEST(Outages, ConnectionAndAddressOutagesFromPasses) {
  struct Row {
    const char* name;
    std::vector<std::string> passes;
    std::vector<std::string> connection;
    std::vector<std::string> addresses;
  };
  // In "the connection down for three passes", passes 2 to 4 start at 8:05, 8:10 and 8:15. Line a
  // loads again at 8:20:00 in pass 5, so the connection outage runs 8:05:00-8:20:00 over 3 passes.
  // Line b starts 10 s into each pass, so its outage runs 8:05:10-8:20:10.
  const Row rows[] = {
      {"all loaded", {"..", ".."}, {}, {}},
      {"the connection down for three passes",
       {"..", "xx", "aa", "xa", ".."},
       {"8:05:00-8:20:00 3 recovered"},
       {"http://a/ 8:05:00-8:20:00 3 recovered", "http://b/ 8:05:10-8:20:10 3 recovered"}},
      {"one address down for one pass is a short outage, not the connection's",
       {"..", ".x", ".."},
       {},
       {"http://b/ 8:05:10-8:10:10 1 recovered"}},
      {"the connection ends at the first load that succeeds after it",
       {"xx", "x.", "x."},
       {"8:00:00-8:05:10 1 recovered"},
       {"http://a/ 8:00:00-8:10:02 3 ongoing", "http://b/ 8:00:10-8:05:10 1 recovered"}},
      {"still down at the last record: ongoing, as far as measured",
       {"..", "hh"},
       {"8:05:00-8:05:12 1 ongoing"},
       {"http://a/ 8:05:00-8:05:02 1 ongoing", "http://b/ 8:05:10-8:05:12 1 ongoing"}},
      {"empty lines and cancelled loads count neither way",
       {"x-", "xc", ".c"},
       {"8:00:00-8:10:00 2 recovered"},
       {"http://a/ 8:00:00-8:10:00 2 recovered"}},
      {"a pass of only cancelled loads neither ends nor extends it",
       {"xx", "cc", "x."},
       {"8:00:00-8:10:10 1 recovered"},
       {"http://a/ 8:00:00-8:10:02 2 ongoing", "http://b/ 8:00:10-8:10:10 1 recovered"}},
      {"an outage does not cross into the next series",
       {"..", "xx", "|", "xx", ".."},
       {"8:05:00-8:05:12 1 stopped", "9:00:00-9:05:00 1 recovered"},
       {"http://a/ 8:05:00-8:05:02 1 stopped", "http://b/ 8:05:10-8:05:12 1 stopped",
        "http://a/ 9:00:00-9:05:00 1 recovered", "http://b/ 9:00:10-9:05:10 1 recovered"}},
  };
  // Each row gets its own records, and the row's name is printed with any failed expectation.
  for (const Row& row : rows) {
    const std::vector<MeasurementRecord> records = Passes(row.passes);
    const OutageList found = FindOutages(Pointers(records));
    EXPECT_EQ(Shorts(found.connection), row.connection) << row.name;
    EXPECT_EQ(Shorts(found.addresses), row.addresses) << row.name;
  }
}

TEST(Outages, KnowTheAddressesKindsAndDuration) {
  // Pass 2 gives Refused and NoAnswer (an abort), and pass 3 gives NoAnswer and Http. Line a loads
  // again at 8:15:00, so the connection outage lasts from 8:05:00, which is 600 s or 600,000,000
  // µs.
  const std::vector<MeasurementRecord> records = Passes({"..", "xa", "ah", ".."});
  const OutageList found = FindOutages(Pointers(records));
  ASSERT_EQ(found.connection.size(), 1u);
  const Outage& line = found.connection[0];
  EXPECT_EQ(line.scope, OutageScope::Connection);
  EXPECT_EQ(line.addresses, (std::vector<std::string>{"http://a/", "http://b/"}));
  EXPECT_EQ(line.kinds, (std::vector<FailureKind>{FailureKind::Refused, FailureKind::NoAnswer, FailureKind::Http}))
      << "an abort with nothing named is no answer; kinds in the order first seen";
  EXPECT_EQ(line.DurationMicroseconds(), 10 * 60 * 1'000'000LL);
  ASSERT_EQ(found.addresses.size(), 2u);
  EXPECT_EQ(found.addresses[0].addresses, std::vector<std::string>{"http://a/"});
  EXPECT_EQ(found.addresses[0].kinds, (std::vector<FailureKind>{FailureKind::Refused, FailureKind::NoAnswer}));
}

// Both lines of "keller" fail in pass 2, which is a connection outage. In "büro" only line b
// fails, so it is an address outage only. That gives three address outages: keller a, keller b and
// büro b.
TEST(Outages, EachSiteIsItsOwnConnectionAndOrderOfInputDoesNotMatter) {
  std::vector<MeasurementRecord> records = Passes({"..", "xx", ".."}, "keller");
  const std::vector<MeasurementRecord> other = Passes({"..", ".x", ".."}, "büro");
  records.insert(records.end(), other.begin(), other.end());
  std::vector<const MeasurementRecord*> shuffled = Pointers(records);
  // A fixed seed makes the shuffle the same on every run.
  std::mt19937 random(7);
  std::shuffle(shuffled.begin(), shuffled.end(), random);

  // The same expectations must hold for the records in written order and in shuffled order.
  for (const auto& input : {Pointers(records), shuffled}) {
    const OutageList found = FindOutages(input);
    ASSERT_EQ(found.connection.size(), 1u);
    EXPECT_EQ(found.connection[0].site, std::optional<std::string>("keller"));
    EXPECT_EQ(Short(found.connection[0]), "8:05:00-8:10:00 1 recovered");
    ASSERT_EQ(found.addresses.size(), 3u);
    EXPECT_EQ(found.addresses[0].site, std::optional<std::string>("keller"));
    EXPECT_EQ(found.addresses[1].site, std::optional<std::string>("büro"));
  }
}

TEST(OutageTracker, TellsEachChangeAsItHappens) {
  OutageTracker tracker;
  std::vector<std::string> told;
  const auto note = [&](const std::vector<OutageChange>& changes) {
    for (const OutageChange& c : changes) {
      const char* kind = c.kind == OutageChange::Kind::Began ? "began" : c.kind == OutageChange::Kind::Grew ? "grew" : "ended";
      told.push_back(std::string(kind) + " " + (c.outage.scope == OutageScope::Connection ? "line" : c.outage.address) +
                     " " + std::to_string(c.outage.failed_loads));
    }
  };
  // Records alternate line a and line b, so every second record closes a pass.
  const std::vector<MeasurementRecord> records = Passes({"xx", "xx", ".x"});
  for (std::size_t i = 0; i < records.size(); ++i) {
    note(tracker.Add(records[i]));
    if (i % 2 == 1) note(tracker.EndPass());  // the live series' pass end
  }
  note(tracker.EndSeries());
  // Line b still fails in pass 3 and grows to 3. EndSeries closes it, and the test expects that
  // end as MeasurementStopped, not as recovered.
  EXPECT_EQ(told, (std::vector<std::string>{
                      "began http://a/ 1", "began http://b/ 1", "began line 1",
                      "grew http://a/ 2", "grew http://b/ 2", "grew line 2",
                      "ended http://a/ 2", "ended line 2", "grew http://b/ 3",
                      "ended http://b/ 3"}));
  ASSERT_EQ(tracker.AddressOutages().size(), 2u);
  EXPECT_EQ(tracker.AddressOutages()[1].how_it_ended, OutageEnd::MeasurementStopped);
  EXPECT_FALSE(tracker.OpenConnectionOutage());
}

}  // namespace
}  // namespace tarvelin
