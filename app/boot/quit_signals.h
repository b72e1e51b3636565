// Termination signals ask the main loop to quit, as the window's quit message does: SIGTERM,
// SIGINT and SIGHUP set the quit code, so the frame ends, the ordered shutdown runs and the run
// report is written. A loop that no longer ends frames (a script that never returns) or a
// shutdown that no longer ends steps (an open that waits forever) cannot get there, so the
// process ends at once, with a line on standard error and code 128 + the signal, when a quit
// signal comes a second time, or when after one the main loop's frame stalls for
// kQuitSignalStallMs or the shutdown's step for kQuitSignalShutdownStallMs (a watch that looks
// once a second from the first signal on). A repeat within kQuitSignalEchoMs of the first is the
// same request sent to the process and its group (as timeout(1) does) and changes nothing.
// Start-up is not watched. Main thread installs.
#pragma once

#include <cstdint>

constexpr int64_t kQuitSignalStallMs = 5000;
/// Longer than the longest shutdown step that waits on purpose (a telemetry request's 15 s).
constexpr int64_t kQuitSignalShutdownStallMs = 20000;
constexpr int64_t kQuitSignalEchoMs = 250;

/// Installs the handlers (once; later calls do nothing).
void QuitSignals_Install();
/// The first termination signal received, 0 while none came. Any thread.
int QuitSignals_Received();
/// The main loop ended a frame. Before the loop (start-up) no stall is measured; `stallMs` other
/// than the default is for tests.
void QuitSignals_NoteFrame(int64_t stallMs = kQuitSignalStallMs);
/// The main loop is left: from now on the shutdown's steps are watched (again: a later call
/// restarts the measure). `stallMs` other than the default is for tests.
void QuitSignals_LeaveLoop(int64_t stallMs = kQuitSignalShutdownStallMs);
/// A step of the shutdown or of the exit list began (nothing before the loop was left).
void QuitSignals_NoteStep();
