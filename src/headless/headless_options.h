#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/picture_store.h"

namespace tarvelin {

// The address the metrics endpoint listens on. The host is the text as
// given (an IPv4 address or a name).
struct MetricsAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 1..65535

  // The form the HTTP server takes: "127.0.0.1:9464", "[::1]:9464".
  std::string ListenText() const;

  friend bool operator==(const MetricsAddress&, const MetricsAddress&) = default;
};

// How a series without a window is run. Every optional is nullopt when its
// option was not given.
struct HeadlessOptions {
  std::optional<std::string> addresses_file;  // nullopt: the list in the settings file
  int interval_minutes = 5;
  int abort_minutes = 1;
  std::optional<std::string> log_file;     // nullopt: the journal only
  std::optional<std::string> record_file;  // nullopt: the journal
  std::optional<int> passes;               // nullopt: until stopped
  std::optional<MetricsAddress> metrics;   // nullopt: no endpoint
  std::string site;  // the host name unless --site gives one
  bool allow_root = false;
  bool snapshots = true;  // false with --no-snapshots: no pictures of loads that went wrong
  // What the pictures of all series in the journal's folder take together
  // at most, in MB (--snapshot-limit-mb).
  std::int64_t snapshot_limit_mb = kDefaultPictureLimitMb;

  friend bool operator==(const HeadlessOptions&, const HeadlessOptions&) = default;
};

// What the command line asks for.
struct HeadlessCommandLine {
  enum class Action {
    Run,   // options holds the series to run
    Help,  // print text to stdout, exit 0
    Error  // print text (one line) to stderr, exit 2
  };
  Action action = Action::Run;
  HeadlessOptions options;
  // Help: the usage text. Error: the one line, program name first and no
  // line break.
  std::string text;
  // Lines for stderr on a run: a number the program held within its limits,
  // so that the user learns which value applies.
  std::vector<std::string> notices;

  // 0 for Run and Help, 2 for Error.
  int ExitCode() const;
};

// True when the arguments ask for the run without a window.
bool WantsHeadless(const std::vector<std::string>& args);

// Reads the arguments after the program file's name. "--headless" itself,
// "--allow-root" and "--no-snapshots" are accepted anywhere, without a value. Options take their value as the
// next argument or after "=" ("--interval 5", "--interval=5"); a next
// argument that starts with "--" is taken as a missing value. Each option
// may be given once. "--help" (or "-h") anywhere asks for the help alone.
//
// --interval and --abort follow the window's fields: whole minutes from 1
// to 100000, a number beyond them held at the nearer limit (with a notice),
// anything else refused. --metrics takes HOST:PORT, :PORT or PORT; without
// a host the endpoint listens on 127.0.0.1 only, since the addresses in the
// metrics may be private. An IPv6 address is refused with a line that says
// so: the HTTP server behind the endpoint speaks IPv4 only.
// --snapshot-limit-mb takes whole MB from 1 to kMaxPictureLimitMb.
HeadlessCommandLine ParseHeadlessCommandLine(const std::vector<std::string>& args, std::string_view host_name);

// The help text printed by --headless --help.
std::string HeadlessUsage();

// The help text printed by --help without --headless: the window's one
// option, then HeadlessUsage.
std::string ProgramUsage();

}  // namespace tarvelin
