#include <gtkmm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "about/about_dialog.h"
#include "app/error_message.h"
#include "app/headless_runner.h"
#include "app/main_window.h"
#include "app/report_runner.h"
#include "common/command_line.h"
#include "common/program_identity.h"
#include "common/program_version.h"
#include "headless/headless_options.h"
#include "report/report_options.h"
#include "widgets/save_dialog.h"

namespace {

constexpr const char* kAllowRoot = "--allow-root";

// The browser parses and runs scripts of arbitrary web pages; as root a
// flaw in the engine would own the whole machine. German, like every other
// line the program writes, with a window or without.
bool RefuseRoot(bool allow_root) {
  if (::geteuid() != 0 || allow_root) return false;
  std::fprintf(stderr, "%s\n",
               tarvelin::ProgramMessageLine(
                   "läuft nicht als root: es lädt Webseiten und führt ihre Skripte aus, "
                   "was nie mit Root-Rechten geschehen darf. Als eigener Benutzer starten (scripts/run tut das "
                   "auch unter sudo), oder " +
                   std::string(kAllowRoot) + " angeben, wenn es wirklich so sein soll (Testrechner).")
                   .c_str());
  return true;
}

// The machine's name, the site label's default.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  // Before everything else, as --help is: whatever the rest of the line.
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::printf("tarvelin-protokoll %s\n", tarvelin::kProgramVersion);
    return 0;
  }
  // A report reads records and writes a PDF: no display, no web page, so
  // it runs as anyone, root included.
  if (tarvelin::WantsReport(args)) {
    const tarvelin::ReportCommandLine command = tarvelin::ParseReportCommandLine(args);
    if (command.action == tarvelin::ReportCommandLine::Action::Help) {
      std::fputs(command.text.c_str(), stdout);
      return 0;
    }
    if (command.action == tarvelin::ReportCommandLine::Action::Error) {
      std::fprintf(stderr, "%s\n", command.text.c_str());
      return command.ExitCode();
    }
    return tarvelin::RunReport(command.options);
  }
  if (tarvelin::WantsHeadless(args)) {
    // Before anything else: a service manager may stop the run at once.
    tarvelin::HoldSignalsForTheRun();
    const tarvelin::HeadlessCommandLine command = tarvelin::ParseHeadlessCommandLine(args, HostName());
    if (command.action == tarvelin::HeadlessCommandLine::Action::Help) {
      std::fputs(command.text.c_str(), stdout);
      return command.ExitCode();
    }
    if (command.action == tarvelin::HeadlessCommandLine::Action::Error) {
      std::fprintf(stderr, "%s\n", command.text.c_str());
      return command.ExitCode();
    }
    if (RefuseRoot(command.options.allow_root)) return 1;
    for (const std::string& notice : command.notices) std::fprintf(stderr, "%s\n", notice.c_str());
    return tarvelin::RunHeadless(command.options);
  }

  // Without --headless the only option is the explicit consent to run as
  // root; GTK gets no command line.
  // As with --headless, help wins over whatever else the line holds.
  if (tarvelin::AsksForHelp(args)) {
    std::fputs((tarvelin::ProgramUsage() + "\n" + tarvelin::ReportUsage()).c_str(), stdout);
    return 0;
  }
  bool allow_root = false;
  const tarvelin::CommandLineOption table[] = {{kAllowRoot, "", [&allow_root](const std::string&, std::string&) {
                                                  allow_root = true;
                                                  return true;
                                                }}};
  // Every argument is named as it was given: a value after "=" may be why
  // it is not the one option.
  const auto unknown = [](const std::string& argument, std::string_view, bool) {
    return "unbekannte Option " + tarvelin::QuotedArgument(argument) + " (das Fenster kennt nur " + kAllowRoot +
           "; --headless --help zeigt die Optionen ohne Fenster)";
  };
  if (const std::optional<std::string> problem = tarvelin::ReadCommandLine(args, table, unknown)) {
    std::fprintf(stderr, "%s\n", tarvelin::ProgramMessageLine(*problem).c_str());
    return 2;
  }
  if (RefuseRoot(allow_root)) return 1;

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s\n",
                 tarvelin::ProgramMessageLine(
                     "kein Bildschirm: das Fenster aus einer Desktop-Sitzung starten (DISPLAY oder "
                     "WAYLAND_DISPLAY muss gesetzt sein), oder unter xvfb-run")
                     .c_str());
    return 1;
  }
  try {
    auto app = Gtk::Application::create(tarvelin::kApplicationId, Gio::APPLICATION_NON_UNIQUE);
    Glib::set_application_name(tarvelin::kApplicationTitle);
    // Whatever leaves a handler is shown to the user; the program goes on.
    Glib::add_exception_handler(&tarvelin::ReportCurrentException);

    tarvelin::MainWindow main_window;
    tarvelin::AboutDialog about_dialog;
    main_window.SetAboutDialog(about_dialog);
    const int status = app->run(main_window);
    // While the toolkit is still there to take them down.
    tarvelin::CloseOpenMessages();
    tarvelin::CloseOpenSaveQuestions();
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tarvelin::kApplicationTitle, e.what());
    return 1;
  }
}
