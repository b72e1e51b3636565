/*
 * Reads the performance counter and turns tick differences into durations, and converts the
 * system's file time to Unix seconds. The elapsed functions share one cached frequency and one
 * unsigned subtraction, and the stopwatch is built on them. Stopwatch_Start has to run before
 * Stopwatch_Elapsed or Stopwatch_Lap, because both measure from the stored start.
 */
#include "core/system/timer.h"

#include "shim/win32/performance_counter.h"
#include "shim/win32/system_time.h"

#include <atomic>

namespace {

// 0 until first needed. Every thread that fills it stores the same value.
std::atomic<uint64_t> g_frequency{0};

// Subtracting as unsigned makes a wrap well defined, where a signed overflow would be undefined
// behaviour.
inline double TickDifference(int64_t later, int64_t earlier) {
    return static_cast<double>(static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier));
}

} // namespace

int64_t Timer_GetTicks() {
    int64_t ticks = 0;
    win32::QueryPerformanceCounter(&ticks);
    return ticks;
}

uint64_t Timer_GetFrequency() {
    uint64_t frequency = g_frequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        int64_t queried = 0;
        win32::QueryPerformanceFrequency(&queried);
        frequency = static_cast<uint64_t>(queried);
        g_frequency.store(frequency, std::memory_order_relaxed);
    }
    return frequency;
}

double Timer_ElapsedMicroseconds(int64_t later, int64_t earlier) {
    return (1000000.0 / static_cast<double>(Timer_GetFrequency())) * TickDifference(later, earlier);
}

float Timer_ElapsedMs(int64_t later, int64_t earlier) {
    return static_cast<float>((1000.0 / static_cast<double>(Timer_GetFrequency())) *
                              TickDifference(later, earlier));
}

float Timer_ElapsedSeconds(int64_t later, int64_t earlier) {
    return static_cast<float>(TickDifference(later, earlier) / static_cast<double>(Timer_GetFrequency()));
}

void Stopwatch_Start(Stopwatch* watch) {
    watch->seconds = 0.0f;
    watch->start = Timer_GetTicks();
}

float Stopwatch_Elapsed(Stopwatch* watch) {
    watch->seconds = Timer_ElapsedSeconds(Timer_GetTicks(), watch->start);
    return watch->seconds;
}

float Stopwatch_Lap(Stopwatch* watch) {
    // One reading both ends this lap and starts the next, so no time is lost between laps.
    int64_t now = Timer_GetTicks();
    watch->seconds = Timer_ElapsedSeconds(now, watch->start);
    watch->start = now;
    return watch->seconds;
}

int64_t Time_GetUnixTime() {
    win32::FILETIME time;
    win32::GetSystemTimeAsFileTime(&time);
    // A FILETIME counts 100 ns steps from 1601, so 10,000,000 make a second; 11,644,473,600
    // seconds lie between 1601 and 1970.
    uint64_t intervals = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(intervals / 10000000ULL) - 11644473600LL;
}

int32_t Time_GetTimeZoneBias() {
    win32::TIME_ZONE_INFORMATION zone;
    win32::GetTimeZoneInformation(&zone);
    return zone.Bias;
}
