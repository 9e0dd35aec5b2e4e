#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// kProgramName, ": " and the message: a line for stderr.
std::string ProgramMessageLine(std::string_view message);

// A value as the user typed it, inside quotes, made fit for one line: a
// control character (a pasted line break, say) is shown as an escape.
std::string QuotedArgument(std::string_view value);

// Whether "--help" or "-h" is anywhere among the arguments: help wins over
// whatever else the line holds, since someone who typed a wrong option next
// to it wants to see the right ones.
bool AsksForHelp(const std::vector<std::string>& args);

// One option of a mode of the program.
struct CommandLineOption {
  std::string_view name;  // "--interval"
  // What its value must be, for the messages ("eine Zahl von Minuten");
  // empty for a switch, which takes no value, is accepted anywhere and any
  // number of times, and is called with "".
  std::string_view expects;
  // Takes the value; false when it is refused. Refused with refusal left
  // empty, the message says what the option expects; otherwise refusal is
  // the message, for a value refused for a reason of its own.
  std::function<bool(const std::string& value, std::string& refusal)> take;
};

// The message for an argument the table does not know: option is true for
// one that starts with "--" (name is then the part before "="), false for
// a stray argument.
using UnknownArgumentText =
    std::function<std::string(const std::string& argument, std::string_view name, bool option)>;

// Reads the arguments after the program file's name by the table. Options
// with a value take it as the next argument or after "=" ("--interval 5",
// "--interval=5"); a next argument that starts with "--" is taken as a
// missing value, and so is an empty one. Each option with a value may be
// given once. Returns nullopt when every argument was taken, otherwise the
// one message (without the program's name) for the first that was not.
std::optional<std::string> ReadCommandLine(const std::vector<std::string>& args,
                                           std::span<const CommandLineOption> table,
                                           const UnknownArgumentText& unknown);

}  // namespace tarvelin
