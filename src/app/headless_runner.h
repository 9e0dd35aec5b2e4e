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

}  // namespace tarvelin
