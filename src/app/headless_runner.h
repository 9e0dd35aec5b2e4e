#pragma once

#include "headless/headless_options.h"

namespace tarvelin {

// The exit code of a run whose metrics port another program or user
// holds. It has a code of its own because waiting does not free the port:
// the systemd unit starts the service again 30 s after an exit 1, but
// not after this one (RestartPreventExitStatus=).
inline constexpr int kExitMetricsPortTaken = 3;

// Runs a measurement series without a window, as the options ask, until
// it is stopped (SIGTERM, SIGINT) or its passes are done. Every problem
// is a line on stderr; nothing shows on the screen. Returns the exit
// code: 0 when the series ended, 1 when it could not run (no display, a
// metrics address the machine does not have), 2 when the options name
// something unusable (an address file that cannot be read or holds no
// address, a log or record file that cannot be opened),
// kExitMetricsPortTaken when the metrics port is taken. Before a series
// runs nothing is written.
int RunHeadless(const HeadlessOptions& options);

// The first thing a run without a window does, before it reads its
// arguments: from here on SIGTERM, SIGINT and SIGHUP no longer end the
// process with their default action (a stop during the start would exit
// 143 and leave no line); they are kept, and RunHeadless handles them as
// soon as its main loop can. SIGPIPE no longer ends it either: a log file
// that is a pipe whose reader went away gives a failed write, which the
// run reports, and the series goes on.
void HoldSignalsForTheRun();

}  // namespace tarvelin
