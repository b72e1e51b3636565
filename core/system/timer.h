// Durations from the performance counter, and the wall clock. Code keeps raw tick readings
// and converts a difference only when it needs a duration; the later reading goes first.
//
//   int64_t start = Timer_GetTicks();
//   ...
//   float ms = Timer_ElapsedMs(Timer_GetTicks(), start);
#pragma once

#include <cstdint>

/// The current counter value. Any thread.
int64_t Timer_GetTicks();
/// Ticks per second, queried once and cached. Any thread.
uint64_t Timer_GetFrequency();

// The tick difference is taken modulo 2^64 and read as unsigned: swapped arguments give a
// huge duration, never a negative one. The operation order is part of the result.
double Timer_ElapsedMicroseconds(int64_t later, int64_t earlier);
float Timer_ElapsedMs(int64_t later, int64_t earlier);
float Timer_ElapsedSeconds(int64_t later, int64_t earlier);

/// A small stopwatch value; owned by one thread at a time.
struct Stopwatch {
    float seconds; // the last measured duration
    int64_t start; // ticks
};

void Stopwatch_Start(Stopwatch* watch);
/// Stores and returns the seconds since the start.
float Stopwatch_Elapsed(Stopwatch* watch);
/// As Stopwatch_Elapsed, then the next measurement starts at this reading.
float Stopwatch_Lap(Stopwatch* watch);

/// Whole seconds since 1970-01-01 00:00 UTC, rounded toward zero. Any thread.
int64_t Time_GetUnixTime();
/// The time zone's standard bias in minutes (UTC = local time + bias; daylight saving is
/// not added). Main thread.
int32_t Time_GetTimeZoneBias();
