#pragma once

#include "headless/headless_options.h"

namespace tarvelin {

// Runs a measurement series without a window, as the options ask, until
// it is stopped (SIGTERM, SIGINT) or its passes are done. Every problem
// is a line on stderr; nothing shows on the screen. Returns the exit
// code: 0 when the series ended, 1 when it could not run (no display, the
// metrics port taken), 2 when the options name something unusable (an
// address file that cannot be read or holds no address, a log or record
// file that cannot be opened). Before a series runs nothing is written.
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
