/*
 * Answers counter queries from CLOCK_MONOTONIC, or from a held tick value while the override flag
 * is set.
 */
#include "shim/win32/performance_counter.h"

#include <atomic>
#include <ctime>

namespace win32 {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;

std::atomic<bool> g_overridden{false};
std::atomic<int64_t> g_overrideTicks{0};
std::atomic<uint64_t> g_frequencyQueries{0};

} // namespace

BOOL QueryPerformanceFrequency(int64_t* frequency) {
    g_frequencyQueries.fetch_add(1, std::memory_order_relaxed);
    *frequency = kTicksPerSecond;
    return TRUE;
}

BOOL QueryPerformanceCounter(int64_t* count) {
    if (g_overridden.load(std::memory_order_acquire)) {
        *count = g_overrideTicks.load(std::memory_order_relaxed);
        return TRUE;
    }
    // Whole seconds and nanoseconds are both scaled to 100 ns ticks: 2 s and 350 ns give
    // 20,000,003.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    *count = static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
    return TRUE;
}

void OverridePerformanceCounter(bool enabled, int64_t ticks) {
    // The value is stored before the flag, so a query that sees the flag set cannot read ticks
    // older than these.
    g_overrideTicks.store(ticks, std::memory_order_relaxed);
    g_overridden.store(enabled, std::memory_order_release);
}

uint64_t GetPerformanceFrequencyQueries() {
    return g_frequencyQueries.load(std::memory_order_relaxed);
}

} // namespace win32
