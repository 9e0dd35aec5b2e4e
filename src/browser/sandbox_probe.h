#pragma once

#include <string>

namespace tarvelin {

// Whether the browser engine's web-process sandbox can run on this machine.
// The engine confines each web process with bubblewrap in namespaces of its
// own; where bubblewrap or the kernel cannot create them (many containers),
// switching the sandbox on makes the engine abort at the first load.
struct SandboxProbeResult {
  bool available = false;
  // One line: why the sandbox cannot run here, or what was found.
  std::string reason;
};

// Runs bubblewrap once with the namespaces the engine asks for. The first
// call probes, later calls return the same result.
const SandboxProbeResult& ProbeSandbox();

// ProbeSandbox().available; the first time it is false it also says once
// on stderr that web pages run without the sandbox, and why.
bool SandboxAvailable();

}  // namespace tarvelin
