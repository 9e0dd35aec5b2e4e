/*
 * Checks once whether bubblewrap can run here. Both helper programs must be executable at their
 * fixed paths, and a trial run of bwrap with the web process's namespaces must exit successfully.
 * ProbeSandbox keeps the outcome in a function-local static, and SandboxAvailable adds a single
 * stderr notice when the sandbox cannot run.
 */
#include "browser/sandbox_probe.h"

#include <glibmm/fileutils.h>
#include <glibmm/spawn.h>

#include <cstdio>
#include <vector>

#include "common/program_identity.h"

namespace tarvelin {
namespace {

// The engine runs these programs by their full names, not through PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

SandboxProbeResult Probe() {
  if (!Glib::file_test(kBubblewrap, Glib::FILE_TEST_IS_EXECUTABLE))
    return {false, std::string(kBubblewrap) + " is missing (Debian package bubblewrap)"};
  if (!Glib::file_test(kDbusProxy, Glib::FILE_TEST_IS_EXECUTABLE))
    return {false, std::string(kDbusProxy) + " is missing (Debian package xdg-dbus-proxy)"};

  // The namespaces and mounts a web process gets; if any of them is refused
  // here, the engine's own start of bubblewrap would fail the same way.
  const std::vector<std::string> argv{kBubblewrap,
                                      "--ro-bind", "/", "/",
                                      "--proc", "/proc",
                                      "--dev", "/dev",
                                      "--unshare-user-try", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                                      "--unshare-net", "--unshare-cgroup-try",
                                      "--die-with-parent",
                                      "/bin/true"};
  std::string said;
  int status = 0;
  try {
    // Standard output goes to /dev/null; standard error is captured in said to explain a refusal.
    Glib::spawn_sync(std::string(), argv, Glib::SPAWN_STDOUT_TO_DEV_NULL, Glib::SlotSpawnChildSetup(), nullptr,
                     &said, &status);
  } catch (const Glib::Error& e) {
    return {false, "bubblewrap could not be started: " + e.what()};
  }
  // A non-zero exit or a death by signal counts as refused; only the first line of bwrap's
  // complaint is kept, so the reason stays one line.
  if (!g_spawn_check_wait_status(status, nullptr)) {
    if (const auto end = said.find('\n'); end != std::string::npos) said.resize(end);
    return {false, "bubblewrap cannot create its namespaces here" + (said.empty() ? "" : ": " + said)};
  }
  return {true, "bubblewrap created its namespaces"};
}

}  // namespace

const SandboxProbeResult& ProbeSandbox() {
  // Initialised on the first call only; later calls, even from other threads, get the same object
  // without spawning bwrap again.
  static const SandboxProbeResult result = Probe();
  return result;
}

bool SandboxAvailable() {
  const SandboxProbeResult& result = ProbeSandbox();
  static bool told = false;
  if (!result.available && !told) {
    told = true;
    std::fprintf(stderr, "%s: web pages run without the browser sandbox: %s.\n", kApplicationTitle,
                 result.reason.c_str());
  }
  return result.available;
}

}  // namespace tarvelin
