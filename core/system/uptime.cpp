/*
 * Measures time from one stored start tick. Until Time_RecordStartTick has run that tick is 0, and
 * uptime counts from the counter's own zero.
 */
#include "core/system/uptime.h"

#include "core/system/timer.h"

#include <atomic>

namespace {

std::atomic<int64_t> g_startTick{0};

} // namespace

void Time_RecordStartTick() {
    g_startTick.store(Timer_GetTicks(), std::memory_order_relaxed);
}

uint32_t Time_GetUptimeMs() {
    uint64_t elapsed = static_cast<uint64_t>(Timer_GetTicks()) -
                       static_cast<uint64_t>(g_startTick.load(std::memory_order_relaxed));
    // At 10,000,000 ticks a second, 25,000,000 ticks give 2 * 1000 + 5,000,000 * 1000 / 10,000,000
    // = 2500 ms.
    uint64_t frequency = Timer_GetFrequency();
    // Whole seconds and the remainder apart, so the product cannot overflow.
    uint64_t ms = elapsed / frequency * 1000 + elapsed % frequency * 1000 / frequency;
    return static_cast<uint32_t>(ms);
}

int64_t Time_GetUptimeSeconds() {
    return Time_GetUptimeTicks(Timer_GetTicks()) / static_cast<int64_t>(Timer_GetFrequency());
}

int64_t Time_GetUptimeTicks(int64_t ticks) {
    return ticks - g_startTick.load(std::memory_order_relaxed);
}
