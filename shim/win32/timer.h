// Waitable timers, and what the engine asked of them where tests can read it.
#pragma once

#include "shim/win32/handle.h"

namespace win32 {

// Waitable timers.
HANDLE CreateWaitableTimerA(void* security, BOOL manualReset, const char* name);
/// `dueTime` in 100-nanosecond units: negative is relative to now, positive an absolute
/// system time (intervals since 1601-01-01 UTC). Periods and completion routines are not
/// offered (FALSE, ERROR_NOT_SUPPORTED).
BOOL SetWaitableTimer(HANDLE timer, const int64_t* dueTime, LONG period, void* completionRoutine,
                      void* completionArgument, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

/// What the engine asked of waitable timers, process-wide, for tests.
struct TimerStats {
    int64_t lastDueTime; // the due time of the last SetWaitableTimer
    uint64_t arms;       // SetWaitableTimer calls
    uint64_t waits;      // waits on any timer
};
TimerStats GetTimerStats();
void ResetTimerStats();

} // namespace win32
