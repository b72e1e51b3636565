// The uptime clock: time since the process's start tick, which boot records once.
#pragma once

#include <cstdint>

/// Reads the counter and keeps it as the start tick. Runs once from the start-up table;
/// tests may call it again.
void Time_RecordStartTick();

/// Milliseconds since the start tick, from the full 64-bit tick difference (it wraps only
/// as the 32-bit millisecond count does, after about 49.7 days). Any thread.
uint32_t Time_GetUptimeMs();
/// Whole seconds since the start tick. Any thread.
int64_t Time_GetUptimeSeconds();
/// `ticks` minus the start tick.
int64_t Time_GetUptimeTicks(int64_t ticks);
