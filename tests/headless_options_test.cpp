/*
 * Checks the headless command-line parser. Every case hands an argument list and a host name to
 * ParseHeadlessCommandLine, then compares the returned action, HeadlessOptions and notices with
 * the defaults as that case changes them. Table rows cover accepted spellings and ranges, and
 * minute values held at the nearer limit with one notice per option. Further cases cover the usage
 * texts with and without --headless, and how a metrics listen address is written out.
 */
#include "headless/headless_options.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvelin {
namespace {

using Action = HeadlessCommandLine::Action;

// Every expected HeadlessOptions puts "box1" in site, since the parse uses this host name when no
// --site is given.
HeadlessCommandLine Parse(const std::vector<std::string>& args) { return ParseHeadlessCommandLine(args, "box1"); }

TEST(HeadlessOptionsTest, DefaultsWithoutOptions) {
  const HeadlessCommandLine parsed = Parse({"--headless"});
  ASSERT_EQ(parsed.action, Action::Run) << parsed.text;
  HeadlessOptions expected;
  expected.site = "box1";
  EXPECT_EQ(parsed.options, expected);
  // Spelled out apart from the struct comparison, so that a change to the defaults (a 5-minute
  // interval, a 1-minute abort time) shows up by its numbers.
  EXPECT_EQ(parsed.options.interval_minutes, 5);
  EXPECT_EQ(parsed.options.abort_minutes, 1);
  EXPECT_TRUE(parsed.notices.empty());
  EXPECT_EQ(parsed.ExitCode(), 0);
  // --headless is found in second place as well, and --allow-root alone does not ask for the
  // headless mode.
  EXPECT_TRUE(WantsHeadless({"--allow-root", "--headless"}));
  EXPECT_FALSE(WantsHeadless({"--allow-root"}));
}

TEST(HeadlessOptionsTest, GoodCommandLines) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::function<void(HeadlessOptions&)> expect;  // applied to the defaults
  };
  // Each row's function edits a copy of the defaults, with site already "box1", into what the
  // parse must give; fields it leaves alone must keep their default.
  const Row rows[] = {
      {"every option",
       {"--headless", "--addresses", "/etc/list.txt", "--interval", "10", "--abort", "2", "--log", "p.log", "--record",
        "r.jsonl", "--passes", "3", "--metrics", "0.0.0.0:9464", "--site", "Filiale Nord", "--allow-root",
        "--no-snapshots", "--snapshot-limit-mb", "50"},
       [](HeadlessOptions& o) {
         o.addresses_file = "/etc/list.txt";
         o.interval_minutes = 10;
         o.abort_minutes = 2;
         o.log_file = "p.log";
         o.record_file = "r.jsonl";
         o.passes = 3;
         o.metrics = MetricsAddress{"0.0.0.0", 9464};
         o.site = "Filiale Nord";
         o.allow_root = true;
         o.snapshots = false;
         o.snapshot_limit_mb = 50;
       }},
      {"values after =", {"--interval=7", "--log=a=b.log", "--site=Zentrale"},
       [](HeadlessOptions& o) {
         o.interval_minutes = 7;
         // Only the first "=" separates option and value, so "--log=a=b.log" names the file
         // "a=b.log".
         o.log_file = "a=b.log";
         o.site = "Zentrale";
       }},
      {"order does not matter", {"--site", "x", "--headless"}, [](HeadlessOptions& o) { o.site = "x"; }},
      {"pictures on unless turned off", {"--no-snapshots", "--site", "x"},
       [](HeadlessOptions& o) {
         o.snapshots = false;
         o.site = "x";
       }},
      {"limits of the fields", {"--interval", "100000", "--abort", "1"},
       [](HeadlessOptions& o) {
         // 100000 and 1 are the ends of the allowed range and are taken without a notice, unlike
         // the values just outside them in the next test.
         o.interval_minutes = 100000;
         o.abort_minutes = 1;
       }},
      {"a sign as the field takes it", {"--interval", "+5"}, [](HeadlessOptions& o) { o.interval_minutes = 5; }},
      {"metrics on a bare port", {"--metrics", "9464"}, [](HeadlessOptions& o) { o.metrics = MetricsAddress{"127.0.0.1", 9464}; }},
      {"metrics on :port", {"--metrics", ":9100"}, [](HeadlessOptions& o) { o.metrics = MetricsAddress{"127.0.0.1", 9100}; }},
      {"metrics on a name", {"--metrics", "localhost:80"}, [](HeadlessOptions& o) { o.metrics = MetricsAddress{"localhost", 80}; }},
      {"a site in UTF-8", {"--site", "München"}, [](HeadlessOptions& o) { o.site = "München"; }},
      {"many passes", {"--passes", "2147483647"}, [](HeadlessOptions& o) { o.passes = 2147483647; }},
      {"the largest picture limit", {"--snapshot-limit-mb=1000000"},
       [](HeadlessOptions& o) { o.snapshot_limit_mb = 1'000'000; }},
  };
  // Each row parses from scratch, so rows cannot affect each other.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HeadlessCommandLine parsed = Parse(row.args);
    ASSERT_EQ(parsed.action, Action::Run) << parsed.text;
    HeadlessOptions expected;
    expected.site = "box1";
    row.expect(expected);
    EXPECT_EQ(parsed.options, expected);
    // The streamed message is evaluated only when the check fails, that is when notices is not
    // empty, so front() is never called on an empty vector.
    EXPECT_TRUE(parsed.notices.empty()) << parsed.notices.front();
  }
}

TEST(HeadlessOptionsTest, MinutesBeyondTheLimitsAreHeldThereWithANotice) {
  // The fields correct such a number to the nearer limit when they lose
  // the focus; the command line does the same, and says so, since nobody
  // sees a field.
  struct Row {
    const char* text;
    int minutes;
  };
  // Each text goes to both --interval and --abort, so two notices come back. "0" and "-5" become 1
  // and "100001" becomes 100000. Numbers too large for an int, of either sign, are also held at
  // the limits instead of being refused.
  for (const Row& row : {Row{"0", 1}, Row{"-5", 1}, Row{"100001", 100000}, Row{"99999999999", 100000},
                         Row{"-99999999999", 1}}) {
    const HeadlessCommandLine parsed = Parse({"--interval", row.text, "--abort", row.text});
    ASSERT_EQ(parsed.action, Action::Run) << row.text << ": " << parsed.text;
    EXPECT_EQ(parsed.options.interval_minutes, row.minutes) << row.text;
    EXPECT_EQ(parsed.options.abort_minutes, row.minutes) << row.text;
    ASSERT_EQ(parsed.notices.size(), 2u) << row.text;
    // The notice quotes the text as it was given and ends with the value that now applies.
    EXPECT_EQ(parsed.notices[0], "tarvelin-protokoll: --interval \"" + std::string(row.text) +
                                     "\" liegt außerhalb von 1 bis 100000 Minuten; es gilt " +
                                     std::to_string(row.minutes));
  }
}

TEST(HeadlessOptionsTest, HelpNamesEveryOption) {
  for (const char* option : {"--addresses", "--interval", "--abort", "--log", "--record", "--passes", "--metrics",
                             "--site", "--no-snapshots", "--snapshot-limit-mb", "--help"})
    EXPECT_NE(HeadlessUsage().find(option), std::string::npos) << option;
  EXPECT_EQ(HeadlessUsage().find("IPv6"), std::string::npos);
  // Without --headless: the window's option, then the same list.
  EXPECT_NE(ProgramUsage().find("--allow-root"), std::string::npos);
  // The window program's usage must end with exactly the headless list, so both texts carry the
  // same option descriptions.
  EXPECT_TRUE(ProgramUsage().ends_with(HeadlessUsage()));
}

TEST(HeadlessOptionsTest, WithoutAHostNameTheSiteStillHasOne) {
  // No arguments and an empty host name still give a non-empty site, "localhost".
  EXPECT_EQ(ParseHeadlessCommandLine({}, "").options.site, "localhost");
}

TEST(HeadlessOptionsTest, ListenTextBracketsIPv6) {
  EXPECT_EQ((MetricsAddress{"127.0.0.1", 9464}).ListenText(), "127.0.0.1:9464");
  // The IPv6 address "::1" is put in square brackets, so the colon before the port stays apart
  // from its own colons; the IPv4 address is written bare.
  EXPECT_EQ((MetricsAddress{"::1", 80}).ListenText(), "[::1]:80");
}

}  // namespace
}  // namespace tarvelin
