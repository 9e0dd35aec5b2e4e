/*
 * Shapes text for the user and reads arguments by a table of options. ReadCommandLine walks the
 * arguments once, passes each value to its option's take, and stops at the first message. That
 * message may come from the caller's unknown handler, from take through refusal, or from the
 * expects text built here, with a refused value shown by QuotedArgument.
 */
#include "common/command_line.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "common/program_identity.h"

namespace tarvelin {

std::string ProgramMessageLine(std::string_view message) {
  std::string line(kProgramName);
  line += ": ";
  line += message;
  return line;
}

std::string QuotedArgument(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool AsksForHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

std::optional<std::string> ReadCommandLine(const std::vector<std::string>& args,
                                           std::span<const CommandLineOption> table,
                                           const UnknownArgumentText& unknown) {
  // Holds only options with a value, so a repeated one is refused while switches may repeat.
  std::set<std::string_view> seen;
  std::string refusal;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Switches match only the whole argument and are tried before the "--" test, so a switch name
    // such as "-h" need not start with "--".
    const auto is_switch = [&arg](const CommandLineOption& o) { return o.expects.empty() && o.name == arg; };
    if (const auto option = std::find_if(table.begin(), table.end(), is_switch); option != table.end()) {
      option->take("", refusal);
      continue;
    }
    if (!arg.starts_with("--")) return unknown(arg, arg, false);

    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    // A switch given a value ("--allow-root=1") is no option of the table.
    const auto option = std::find_if(table.begin(), table.end(), [name](const CommandLineOption& o) {
      return !o.expects.empty() && o.name == name;
    });
    if (option == table.end()) return unknown(arg, name, true);
    if (!seen.insert(option->name).second) return std::string(option->name) + " ist mehrfach angegeben";

    std::optional<std::string> value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      value = args[++i];
    }
    const std::string expects = std::string(option->name) + " erwartet " + std::string(option->expects);
    if (!value || value->empty()) return expects;
    // Cleared so a message left by an earlier take is not mistaken for this option's.
    refusal.clear();
    if (!option->take(*value, refusal)) {
      if (!refusal.empty()) return refusal;
      return expects + ", nicht " + QuotedArgument(*value);
    }
  }
  return std::nullopt;
}

}  // namespace tarvelin
