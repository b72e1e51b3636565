// Termination signals ask the main loop to quit, as the window's quit message does: SIGTERM,
// SIGINT and SIGHUP set the quit code, so the frame ends, the ordered shutdown runs and the run
// report is written; more of them change nothing. Main thread installs.
#pragma once

/// Installs the handlers (once; later calls do nothing).
void QuitSignals_Install();
/// The first termination signal received, 0 while none came. Any thread.
int QuitSignals_Received();
