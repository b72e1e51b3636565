// The performance counter: a 10 MHz count (100 ns ticks) over the monotonic clock, so tick
// values keep the magnitudes the engine expects.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

/// Always 10,000,000 ticks per second. Any thread.
BOOL QueryPerformanceFrequency(int64_t* frequency);
/// The current tick count. Any thread.
BOOL QueryPerformanceCounter(int64_t* count);

/// Tests: hold the counter at `ticks` (every query answers it) until released with
/// `enabled` false.
void OverridePerformanceCounter(bool enabled, int64_t ticks = 0);
/// How often QueryPerformanceFrequency was called, for tests.
uint64_t GetPerformanceFrequencyQueries();

} // namespace win32
