// Termination signals ask the main loop to quit, as the window's quit message does: SIGTERM,
// SIGINT and SIGHUP set the quit code, so the frame ends, the ordered shutdown runs and the run
// report is written. A loop that no longer ends frames (a script that never returns) cannot get
// there, so the process ends at once, with a line on standard error and code 128 + the signal,
// when a quit signal comes a second time or finds the main loop's frame stalled for
// kQuitSignalStallMs. A repeat within kQuitSignalEchoMs of the first is the same request sent
// to the process and its group (as timeout(1) does) and changes nothing. Main thread installs.
#pragma once

#include <cstdint>

constexpr int64_t kQuitSignalStallMs = 5000;
constexpr int64_t kQuitSignalEchoMs = 250;

/// Installs the handlers (once; later calls do nothing).
void QuitSignals_Install();
/// The first termination signal received, 0 while none came. Any thread.
int QuitSignals_Received();
/// The main loop ended a frame. Outside the loop (start-up, shutdown) no stall is measured, so
/// the loop clears the mark when it leaves; `stallMs` other than the default is for tests.
void QuitSignals_NoteFrame(int64_t stallMs = kQuitSignalStallMs);
void QuitSignals_LeaveLoop();
