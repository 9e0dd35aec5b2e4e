/*
 * Tests the command-line parsers of the two modes without a window, headless and report, through
 * one Parse adapter that maps each mode's result onto a shared action, text and exit code. Table
 * rows check that each bad line gives a single message behind the program's name and exit code 2,
 * and that help overrides any error with exit code 0 and the mode's usage text. ReadCommandLine is
 * driven with a one-switch table so that its unknown-argument callback shows what it is handed.
 * QuotedArgument and ProgramMessageLine, which shape those messages, are checked on their own.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/headless_options.h"
#include "report/report_options.h"

// The command lines of the modes without a window, through the parser and
// the messages they share.

namespace tarvelin {
namespace {

// Chooses which parser Parse calls: ParseHeadlessCommandLine or ParseReportCommandLine.
enum class Mode { Headless, Report };

// What a mode's parser made of a line, as far as the modes have it alike.
struct Parsed {
  // Filled by static_cast from the mode's own Action enum, so it is only right while the
  // enumerators keep the same values; the static_assert below checks this for Help and Error.
  enum class Action { Run, Help, Error } action;
  std::string text;
  // Taken from the parser's ExitCode(); the tests expect 2 for Error and 0 for Help.
  int exit_code;
};

// Gives both parsers one result type so that a single table can mix rows of both modes.
Parsed Parse(Mode mode, const std::vector<std::string>& args) {
  if (mode == Mode::Headless) {
    const HeadlessCommandLine line = ParseHeadlessCommandLine(args, "box1");
    return {static_cast<Parsed::Action>(line.action), line.text, line.ExitCode()};
  }
  const ReportCommandLine line = ParseReportCommandLine(args);
  return {static_cast<Parsed::Action>(line.action), line.text, line.ExitCode()};
}

// Compile-time check that the casts in Parse turn Error into Error and Help into Help for both
// modes; if either enum were reordered, the build would stop here instead of the tests failing in
// confusing ways.
static_assert(static_cast<int>(HeadlessCommandLine::Action::Error) == static_cast<int>(Parsed::Action::Error) &&
              static_cast<int>(ReportCommandLine::Action::Error) == static_cast<int>(Parsed::Action::Error) &&
              static_cast<int>(HeadlessCommandLine::Action::Help) == static_cast<int>(Parsed::Action::Help) &&
              static_cast<int>(ReportCommandLine::Action::Help) == static_cast<int>(Parsed::Action::Help));

// Each row gives the exact message. The name reported for "--color=red" is only the part before
// '='. An option-looking next argument is not taken as a value, so "--log --site a" is missing its
// file name. 2147483648 is one past the largest 32-bit int and is refused like 0. A line break in
// --site is shown escaped as \n. The byte that is not UTF-8 is echoed raw. The report parser words
// its --site and unknown-option messages differently and points to "--report --help".
TEST(CommandLineTest, BadCommandLinesGiveOneLineAndExitCode2) {
  struct Row {
    Mode mode;
    const char* name;
    std::vector<std::string> args;
    const char* line;
  };
  const Row rows[] = {
      {Mode::Headless, "unknown option", {"--headless", "--intervall", "5"},
       "tarvelin-protokoll: unbekannte Option \"--intervall\" (--help zeigt alle Optionen)"},
      {Mode::Headless, "unknown option with a value", {"--color=red"},
       "tarvelin-protokoll: unbekannte Option \"--color\" (--help zeigt alle Optionen)"},
      {Mode::Headless, "stray argument", {"list.txt"},
       "tarvelin-protokoll: unerwartetes Argument \"list.txt\" (--help zeigt alle Optionen)"},
      {Mode::Headless, "non-numeric interval", {"--interval", "x"},
       "tarvelin-protokoll: --interval erwartet eine Zahl von Minuten, nicht \"x\""},
      {Mode::Headless, "a fraction", {"--abort", "1.5"}, "tarvelin-protokoll: --abort erwartet eine Zahl von Minuten, nicht \"1.5\""},
      {Mode::Headless, "hex is for the settings file only", {"--interval", "$10"},
       "tarvelin-protokoll: --interval erwartet eine Zahl von Minuten, nicht \"$10\""},
      {Mode::Headless, "blanks", {"--interval", " 5"}, "tarvelin-protokoll: --interval erwartet eine Zahl von Minuten, nicht \" 5\""},
      {Mode::Headless, "missing value at the end", {"--interval"}, "tarvelin-protokoll: --interval erwartet eine Zahl von Minuten"},
      {Mode::Headless, "missing value before an option", {"--log", "--site", "a"}, "tarvelin-protokoll: --log erwartet einen Dateinamen"},
      {Mode::Headless, "empty value", {"--addresses="}, "tarvelin-protokoll: --addresses erwartet einen Dateinamen"},
      {Mode::Headless, "zero passes", {"--passes", "0"}, "tarvelin-protokoll: --passes erwartet eine Anzahl ab 1, nicht \"0\""},
      {Mode::Headless, "too many passes", {"--passes", "2147483648"},
       "tarvelin-protokoll: --passes erwartet eine Anzahl ab 1, nicht \"2147483648\""},
      {Mode::Headless, "port 0", {"--metrics", "0"},
       "tarvelin-protokoll: --metrics erwartet HOST:PORT, :PORT oder PORT mit einem Port von 1 bis 65535, nicht \"0\""},
      {Mode::Headless, "port too large", {"--metrics", "localhost:65536"},
       "tarvelin-protokoll: --metrics erwartet HOST:PORT, :PORT oder PORT mit einem Port von 1 bis 65535, nicht "
       "\"localhost:65536\""},
      {Mode::Headless, "no port", {"--metrics", "localhost"},
       "tarvelin-protokoll: --metrics erwartet HOST:PORT, :PORT oder PORT mit einem Port von 1 bis 65535, nicht "
       "\"localhost\""},
      // The HTTP server behind the endpoint has no IPv6.
      {Mode::Headless, "IPv6 in brackets", {"--metrics", "[::1]:9464"},
       "tarvelin-protokoll: --metrics: IPv6-Adressen wie \"[::1]:9464\" sind nicht möglich, nur "
       "IPv4-Adressen oder Namen (127.0.0.1:9464, localhost:9464)"},
      {Mode::Headless, "IPv6 without brackets", {"--metrics", "::1:9464"},
       "tarvelin-protokoll: --metrics: IPv6-Adressen wie \"::1:9464\" sind nicht möglich, nur "
       "IPv4-Adressen oder Namen (127.0.0.1:9464, localhost:9464)"},
      {Mode::Headless, "a host with a bracket", {"--metrics", "a]:9464"},
       "tarvelin-protokoll: --metrics erwartet HOST:PORT, :PORT oder PORT mit einem Port von 1 bis 65535, nicht "
       "\"a]:9464\""},
      {Mode::Headless, "site with a line break, shown on one line", {"--site", "a\nb"},
       "tarvelin-protokoll: --site erwartet einen Namen in UTF-8 ohne Steuerzeichen, nicht \"a\\nb\""},
      {Mode::Headless, "site that is no UTF-8", {"--site", "M\xFCnchen"},
       "tarvelin-protokoll: --site erwartet einen Namen in UTF-8 ohne Steuerzeichen, nicht \"M\xFCnchen\""},
      {Mode::Headless, "option given twice", {"--interval", "5", "--interval=6"}, "tarvelin-protokoll: --interval ist mehrfach angegeben"},
      {Mode::Headless, "no room for pictures is --no-snapshots", {"--snapshot-limit-mb", "0"},
       "tarvelin-protokoll: --snapshot-limit-mb erwartet eine ganze Zahl von MB von 1 bis 1000000, nicht \"0\""},
      {Mode::Headless, "a picture limit with its unit", {"--snapshot-limit-mb=200MB"},
       "tarvelin-protokoll: --snapshot-limit-mb erwartet eine ganze Zahl von MB von 1 bis 1000000, nicht \"200MB\""},
      {Mode::Headless, "a picture limit beyond a terabyte", {"--snapshot-limit-mb", "1000001"},
       "tarvelin-protokoll: --snapshot-limit-mb erwartet eine ganze Zahl von MB von 1 bis 1000000, nicht "
       "\"1000001\""},
      {Mode::Report, "--report without its file", {"--report"},
       "tarvelin-protokoll: --report erwartet einen Dateinamen für das PDF"},
      {Mode::Report, "a time that is none", {"--report", "b.pdf", "--from", "gestern"},
       "tarvelin-protokoll: --from erwartet eine Zeit wie 2026-12-13 oder 2026-12-13T14:05, nicht \"gestern\""},
      {Mode::Report, "missing time at the end", {"--report", "b.pdf", "--to"},
       "tarvelin-protokoll: --to erwartet eine Zeit wie 2026-12-13 oder 2026-12-13T14:05"},
      {Mode::Report, "an option of the run without a window", {"--report", "b.pdf", "--interval", "5"},
       "tarvelin-protokoll: unbekannte Option \"--interval\" für den Bericht (--report --help zeigt alle Optionen)"},
      {Mode::Report, "--report given twice", {"--report", "a.pdf", "--report", "b.pdf"},
       "tarvelin-protokoll: --report ist mehrfach angegeben"},
      {Mode::Report, "a second file", {"--report", "b.pdf", "c.pdf"},
       "tarvelin-protokoll: unerwartetes Argument \"c.pdf\" (--report --help zeigt alle Optionen)"},
      {Mode::Report, "a site with a line break, shown on one line", {"--report", "b.pdf", "--site", "a\nb"},
       "tarvelin-protokoll: --site erwartet einen Namen, nicht \"a\\nb\""},
  };
  // SCOPED_TRACE adds the row's name to any failure. ASSERT_EQ ends the whole test at the first
  // row that is not an Error, because its text and exit code would mean nothing.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Parsed parsed = Parse(row.mode, row.args);
    ASSERT_EQ(parsed.action, Parsed::Action::Error);
    EXPECT_EQ(parsed.text, row.line);
    EXPECT_EQ(parsed.exit_code, 2);
  }
}

// Help is checked before anything else is judged: the help text wins even when it comes after an
// unknown option or a bad value, in either mode. The text must equal that mode's usage exactly.
TEST(CommandLineTest, HelpWinsOverEverything) {
  struct Row {
    Mode mode;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {Mode::Headless, {"--headless", "--help"}},
      {Mode::Headless, {"-h"}},
      {Mode::Headless, {"--bogus", "--interval", "x", "--help"}},
      {Mode::Report, {"--report", "x", "--bogus", "--help"}},
  };
  for (const Row& row : rows) {
    // The last argument names the row in a failure message; it is the help switch in every row.
    SCOPED_TRACE(row.args.back());
    const Parsed parsed = Parse(row.mode, row.args);
    ASSERT_EQ(parsed.action, Parsed::Action::Help);
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_EQ(parsed.text, row.mode == Mode::Headless ? HeadlessUsage() : ReportUsage());
  }
  // Only the exact switches count: a longer word that starts with --help, an upper-case -H, or
  // help without dashes are no request for help.
  EXPECT_FALSE(AsksForHelp({"--helpful", "-H", "help"}));
}

// The window's table: one switch, and every other argument named as given.
TEST(CommandLineTest, SwitchesTakeNoValueAndMayRepeat) {
  // Counts handler calls, to show that a repeated switch runs its handler each time instead of
  // being refused as a duplicate.
  int allowed = 0;
  // A switch entry: its handler must see an empty value and returns true to accept it.
  const CommandLineOption table[] = {{"--allow-root", "", [&allowed](const std::string& value, std::string&) {
                                        EXPECT_EQ(value, "");
                                        ++allowed;
                                        return true;
                                      }}};
  // Builds the reader's error text from its three inputs: the argument as given, the name it was
  // read as, and whether it counted as an option. The expected strings below therefore show what
  // ReadCommandLine passes in.
  const auto unknown = [](const std::string& argument, std::string_view name, bool option) {
    return std::string(option ? "option " : "stray ") + argument + " " + std::string(name);
  };
  // A nullopt result means the line was read without error.
  EXPECT_EQ(ReadCommandLine({"--allow-root", "--allow-root"}, table, unknown), std::nullopt);
  EXPECT_EQ(allowed, 2);
  // A value attached to a switch makes the whole argument unknown, but the name passed on is the
  // switch's own.
  EXPECT_EQ(ReadCommandLine({"--allow-root=1"}, table, unknown), "option --allow-root=1 --allow-root");
  // A single-dash argument does not count as an option here; it is reported as stray, with its
  // name equal to the argument.
  EXPECT_EQ(ReadCommandLine({"-x"}, table, unknown), "stray -x -x");
  // An empty line reads without error and calls no handler.
  EXPECT_EQ(ReadCommandLine({}, table, unknown), std::nullopt);
}

// QuotedArgument keeps blanks and encloses the argument in double quotes. It writes \n and \t as
// backslash letters and other control bytes, such as ESC and DEL, as \x with two upper-case hex
// digits, so a message stays on one line.
TEST(CommandLineTest, ArgumentsAreQuotedOnOneLine) {
  EXPECT_EQ(QuotedArgument("a b"), "\"a b\"");
  EXPECT_EQ(QuotedArgument("a\nb\tc\x1B\x7F"), "\"a\\nb\\tc\\x1B\\x7F\"");
  EXPECT_EQ(ProgramMessageLine("kaputt"), "tarvelin-protokoll: kaputt");
}

}  // namespace
}  // namespace tarvelin
