/*
 * Reads the command line of a run without a window into a HeadlessCommandLine that asks for help,
 * reports an error with exit code 2, or carries the options and any notices.
 * ParseHeadlessCommandLine answers help first, then builds a table of options whose handlers write
 * straight into result.options and return false to refuse a value; ReadCommandLine walks the
 * arguments with that table. The handlers hold references to result and its options, so the table
 * is only used inside the call that builds it. The helpers above check the single values: minutes,
 * ports, metrics addresses.
 */
#include "headless/headless_options.h"

#include <algorithm>
#include <cstdio>

#include "common/command_line.h"
#include "common/integer_text.h"
#include "common/minute_field.h"
#include "common/utf8.h"

namespace tarvelin {
namespace {

constexpr std::string_view kHeadless = "--headless";

// An empty text is no number, and signs are not digits, so "+3" and "-1" fail here.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The minutes a field would hold for this text, or nullopt when the text is
// no number. Only what can be typed into the field counts: digits and
// signs; the settings file's hex forms are not for people.
std::optional<int> FieldMinutes(std::string_view text) {
  // Each byte must be one a minute field accepts, and control bytes are refused whatever that test
  // says.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || !IsMinuteFieldInputChar(byte)) return std::nullopt;
  }
  // The text must still read as an integer; the corrected field text then decides the minutes,
  // which may differ from the number as typed.
  if (!ParseIntegerSaturating(text)) return std::nullopt;
  return MinuteFieldValue(CorrectMinuteFieldText(std::string(text)));
}

std::optional<int> Port(std::string_view text) {
  // At most five digits, so stoi cannot overflow; "0" and "65536" are refused, while "00080" gives
  // 80.
  if (!AllDigits(text) || text.size() > 5) return std::nullopt;
  const int port = std::stoi(std::string(text));
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// "::1" and "[::1]:9464" count as IPv6; "localhost:9464" has one colon and does not.
bool LooksLikeIPv6(std::string_view text) {
  return text.starts_with('[') || std::count(text.begin(), text.end(), ':') > 1;
}

std::optional<MetricsAddress> ParseMetricsAddress(std::string_view text) {
  MetricsAddress address;
  std::string_view port_text = text;
  // Split at the last colon: "localhost:9464" gives host localhost and port 9464, ":9464" leaves
  // the host as MetricsAddress has it, and text without a colon is the port alone.
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    const std::string_view host = text.substr(0, colon);
    if (!host.empty()) address.host = std::string(host);
    port_text = text.substr(colon + 1);
  }
  // A host with blanks, brackets, a slash or a colon cannot be a name or an IPv4 address.
  if (address.host.find_first_of(" \t[]/:") != std::string::npos) return std::nullopt;
  const std::optional<int> port = Port(port_text);
  if (!port) return std::nullopt;
  address.port = *port;
  return address;
}

// The options read so far are dropped; only the action and the message line remain.
HeadlessCommandLine Error(std::string_view message) {
  HeadlessCommandLine result;
  result.action = HeadlessCommandLine::Action::Error;
  result.text = ProgramMessageLine(message);
  return result;
}

}  // namespace

std::string MetricsAddress::ListenText() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Help and a parsed run both give 0; only a wrong command line gives 2, as the usage text states.
int HeadlessCommandLine::ExitCode() const { return action == Action::Error ? 2 : 0; }

bool WantsHeadless(const std::vector<std::string>& args) {
  // Only an argument that is exactly "--headless", anywhere on the line, chooses this mode.
  return std::find(args.begin(), args.end(), kHeadless) != args.end();
}

HeadlessCommandLine ParseHeadlessCommandLine(const std::vector<std::string>& args, std::string_view host_name) {
  // Help is answered before any option is checked, so it wins even over wrong arguments.
  if (AsksForHelp(args)) {
    HeadlessCommandLine help;
    help.action = HeadlessCommandLine::Action::Help;
    help.text = HeadlessUsage();
    return help;
  }

  HeadlessCommandLine result;
  HeadlessOptions& options = result.options;
  // An empty label value is no label at all to Prometheus: the site must
  // have a name.
  options.site = host_name.empty() ? std::string("localhost") : std::string(host_name);

  // Builds the handler for one minutes option: a value the field would correct, such as one beyond
  // kMinuteFieldMax, is still accepted with the corrected minutes, and a notice names the number
  // in force.
  auto minutes = [&result](std::string_view name, int& target) {
    return [&result, name, &target](const std::string& value, std::string&) {
      const std::optional<int> m = FieldMinutes(value);
      if (!m) return false;
      target = *m;
      // An equal parsed value means the text needed no correction, so no notice is added.
      if (ParseIntegerSaturating(value) != *m) {
        result.notices.push_back(ProgramMessageLine(std::string(name) + " " + QuotedArgument(value) + " liegt auß" +
                                                    "erhalb von " + std::to_string(kMinuteFieldMin) + " bis " +
                                                    std::to_string(kMinuteFieldMax) + " Minuten; es gilt " +
                                                    std::to_string(*m)));
      }
      return true;
    };
  };
  // The file name is stored as given; nothing here checks that the file exists.
  auto file = [](std::optional<std::string>& target) {
    return [&target](const std::string& value, std::string&) {
      target = value;
      return true;
    };
  };
  // For options without a value: the value argument is ignored and the fixed setting is written.
  auto set = [](bool& target, bool value) {
    return [&target, value](const std::string&, std::string&) {
      target = value;
      return true;
    };
  };
  // Stops the build when the largest picture limit changes while the option's description still
  // names the old one.
  static_assert(kMaxPictureLimitMb == 1'000'000, "the text of --snapshot-limit-mb names the largest limit");
  // Each entry names an option, the kind of value it wants (empty for those without one) and the
  // handler that stores it; a handler overwrites its target each time it runs.
  const CommandLineOption table[] = {
      // The mode itself, which brought the line here.
      {kHeadless, "", [](const std::string&, std::string&) { return true; }},
      {"--allow-root", "", set(options.allow_root, true)},
      {"--no-snapshots", "", set(options.snapshots, false)},
      {"--addresses", "einen Dateinamen", file(options.addresses_file)},
      {"--interval", "eine Zahl von Minuten", minutes("--interval", options.interval_minutes)},
      {"--abort", "eine Zahl von Minuten", minutes("--abort", options.abort_minutes)},
      {"--log", "einen Dateinamen", file(options.log_file)},
      {"--record", "einen Dateinamen", file(options.record_file)},
      {"--passes", "eine Anzahl ab 1",
       [&options](const std::string& value, std::string&) {
         // Digits only, so signs are refused; a number ParseInteger cannot read, or 0, is refused
         // too.
         const std::optional<int> n = AllDigits(value) ? ParseInteger(value) : std::nullopt;
         if (!n || *n < 1) return false;
         options.passes = *n;
         return true;
       }},
      {"--metrics", "HOST:PORT, :PORT oder PORT mit einem Port von 1 bis 65535",
       [&options](const std::string& value, std::string& refusal) {
         // The HTTP server of this system has no IPv6: refused here, with
         // the reason, rather than at the start with a vague one.
         if (LooksLikeIPv6(value)) {
           // Besides returning false the handler fills refusal with its own reason, here the
           // reason IPv6 is not taken.
           refusal = "--metrics: IPv6-Adressen wie " + QuotedArgument(value) +
                     " sind nicht möglich, nur IPv4-Adressen oder Namen (127.0.0.1:9464, localhost:9464)";
           return false;
         }
         // The metrics address is set only when host and port both passed; a refused value leaves
         // the option as it was.
         std::optional<MetricsAddress> address = ParseMetricsAddress(value);
         if (!address) return false;
         options.metrics = std::move(address);
         return true;
       }},
      {"--snapshot-limit-mb", "eine ganze Zahl von MB von 1 bis 1000000",
       [&options](const std::string& value, std::string&) {
         // PictureLimitMbOfText alone decides which texts are a valid limit.
         const std::optional<std::int64_t> mb = PictureLimitMbOfText(value);
         if (!mb) return false;
         options.snapshot_limit_mb = *mb;
         return true;
       }},
      {"--site", "einen Namen in UTF-8 ohne Steuerzeichen",
       [&options](const std::string& value, std::string&) {
         // The site is a label value; Prometheus reads its text as UTF-8.
         const bool control = std::any_of(value.begin(), value.end(),
                                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
         // A control byte (below 0x20 or DEL) or ill-formed UTF-8 refuses the name; otherwise it
         // replaces the host name taken above.
         if (control || ValidUtf8(value) != value) return false;
         options.site = value;
         return true;
       }},
  };
  // For something that looks like an option the message names the option; for any other stray
  // argument it quotes the argument whole.
  const auto unknown = [](const std::string& argument, std::string_view name, bool option) {
    return option ? "unbekannte Option " + QuotedArgument(name) + " (--help zeigt alle Optionen)"
                  : "unerwartetes Argument " + QuotedArgument(argument) + " (--help zeigt alle Optionen)";
  };
  // Any problem discards the options and notices gathered so far and returns only the error line.
  if (const std::optional<std::string> problem = ReadCommandLine(args, table, unknown)) return Error(*problem);
  return result;
}

// The defaults this text names (5 and 1 minutes, 200 MB) are set outside this parser; the text
// must be kept in step with the table above.
std::string HeadlessUsage() {
  return "Aufruf: tarvelin-protokoll --headless [OPTION]...\n"
         "Misst die Adressen in Durchgängen ohne Fenster, bis der Prozess beendet wird.\n"
         "\n"
         "  --addresses DATEI    Adressen, eine je Zeile; leere Zeilen und Zeilen, die mit #\n"
         "                       beginnen, zählen nicht (Vorgabe: die Liste der Einstellungen)\n"
         "  --interval MIN       Minuten von Durchgang zu Durchgang, 1 bis 100000 (Vorgabe: 5)\n"
         "  --abort MIN          Abbruchzeit je Adresse in Minuten, 1 bis 100000 (Vorgabe: 1)\n"
         "  --log DATEI          das Protokoll auch an diese Textdatei anhängen (Vorgabe: nur das Journal)\n"
         "  --record DATEI       die Messungen auch als JSON Lines an diese Datei anhängen\n"
         "                       (Vorgabe: nur das Journal)\n"
         "  --passes N           nach N Durchgängen enden (Vorgabe: bis zum Beenden)\n"
         "  --metrics HOST:PORT  Metriken für Prometheus unter /metrics; mit :PORT oder PORT\n"
         "                       nur auf 127.0.0.1; HOST ist eine IPv4-Adresse oder ein Name\n"
         "  --site NAME          Wert des Labels site (Vorgabe: der Rechnername)\n"
         "  --no-snapshots       keine Bilder der Seiten, deren Laden fehlschlug (Vorgabe: ein PNG\n"
         "                       je Fehlschlag neben dem Journal)\n"
         "  --snapshot-limit-mb MB\n"
         "                       höchstens so viele MB Bilder aller Serien zusammen; die ältesten\n"
         "                       werden dafür gelöscht (Vorgabe: 200)\n"
         "  --allow-root         auch als root laufen (nur für Testrechner)\n"
         "  --help               diese Hilfe\n"
         "\n"
         "SIGTERM und SIGINT beenden die Serie wie Abbrechen; SIGHUP liest die Adressliste\n"
         "vor dem nächsten Durchgang neu. Ohne Bildschirm: xvfb-run -a tarvelin-protokoll --headless ...\n"
         "Exit-Code: 0 beendet, 1 Fehler beim Lauf, 2 falscher Aufruf, 3 Port der Metriken belegt.\n";
}

std::string ProgramUsage() {
  // The window mode's lines come first, then the whole headless usage, so both modes are shown by
  // one help text.
  return "Aufruf: tarvelin-protokoll [--allow-root]\n"
         "       tarvelin-protokoll --version   zeigt die Version\n"
         "Öffnet das Fenster. Ohne Fenster misst tarvelin-protokoll --headless mit diesen Optionen:\n"
         "\n" +
         HeadlessUsage();
}

}  // namespace tarvelin
