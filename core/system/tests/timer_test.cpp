/*
 * Checks tick conversion, the stopwatch, wall-clock time, the time zone bias and uptime. Exact
 * results come from the override hooks for the performance counter and the system time, which
 * replace the real clocks with chosen values. Those overrides and the TZ variable are state of the
 * whole process, so each test that changes one puts it back. The literal tick counts below rest on
 * a frequency of 10 MHz, that is 100 ns for each tick.
 */
#include "core/system/timer.h"
#include "core/system/uptime.h"
#include "shim/win32/performance_counter.h"
#include "shim/win32/system_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Holds the counter still for a test.
class FrozenCounter {
public:
    explicit FrozenCounter(int64_t ticks) { Set(ticks); }
    // Hands the real counter back even when a failed ASSERT leaves the test early.
    ~FrozenCounter() { win32::OverridePerformanceCounter(false); }
    void Set(int64_t ticks) { win32::OverridePerformanceCounter(true, ticks); }
};

TEST(Timer, ConversionsAtTenMegahertz) {
    // An ASSERT because the rest depends on it: 15000 ticks are 1500 microseconds only at this
    // frequency.
    ASSERT_EQ(Timer_GetFrequency(), 10000000u);
    const int64_t earlier = 123456789;
    const int64_t later = earlier + 15000;
    EXPECT_DOUBLE_EQ(Timer_ElapsedMicroseconds(later, earlier), 1500.0);
    EXPECT_FLOAT_EQ(Timer_ElapsedMs(later, earlier), 1.5f);
    EXPECT_FLOAT_EQ(Timer_ElapsedSeconds(later, earlier), 0.0015f);
    EXPECT_EQ(Timer_ElapsedMicroseconds(later, later), 0.0);
    EXPECT_EQ(Timer_ElapsedMs(later, later), 0.0f);
    EXPECT_EQ(Timer_ElapsedSeconds(later, later), 0.0f);
    // Swapped readings wrap to a huge positive duration, never a negative one.
    EXPECT_GT(Timer_ElapsedSeconds(earlier, later), 1e12f);
}

TEST(Timer, FrequencyIsQueriedOnce) {
    // Makes sure the one query has already happened, whichever test ran first, before the count is
    // taken.
    Timer_GetFrequency();
    const uint64_t queries = win32::GetPerformanceFrequencyQueries();
    for (int i = 0; i < 10; ++i) Timer_ElapsedMs(Timer_GetTicks(), 0);
    EXPECT_EQ(win32::GetPerformanceFrequencyQueries(), queries);
}

TEST(Timer, CounterAdvances) {
    int64_t first = Timer_GetTicks();
    // Two milliseconds. nanosleep does not return early unless a signal interrupts it, so only a
    // lower bound is checked; a busy machine may take much longer.
    timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(Timer_ElapsedMs(Timer_GetTicks(), first), 2.0f);
}

TEST(Timer, StopwatchElapsedAndLap) {
    FrozenCounter counter(1000);
    Stopwatch watch;
    Stopwatch_Start(&watch);
    EXPECT_EQ(watch.start, 1000);
    EXPECT_EQ(watch.seconds, 0.0f);
    counter.Set(1000 + 5000000);
    EXPECT_FLOAT_EQ(Stopwatch_Elapsed(&watch), 0.5f);
    // Lap returns the same time as Elapsed but also moves the start to now. The next reading
    // therefore covers 2,500,000 ticks, 0.25 s, and not 0.75 s.
    EXPECT_FLOAT_EQ(Stopwatch_Lap(&watch), 0.5f);
    EXPECT_EQ(watch.start, 1000 + 5000000);
    counter.Set(1000 + 7500000);
    EXPECT_FLOAT_EQ(Stopwatch_Elapsed(&watch), 0.25f);
}

TEST(Timer, UnixTimeRoundsTowardZero) {
    // The seconds from 1601, where Windows file time begins, to 1970, in units of 100 ns.
    constexpr uint64_t kUnixEpochAsFileTime = 11644473600ULL * 10000000ULL;
    win32::OverrideSystemTime(true, kUnixEpochAsFileTime);
    EXPECT_EQ(Time_GetUnixTime(), 0);
    win32::OverrideSystemTime(true, kUnixEpochAsFileTime + 1700000000ULL * 10000000ULL + 9990000);
    EXPECT_EQ(Time_GetUnixTime(), 1700000000); // 999 ms into the second
    // The override must be off before the comparison with time(), which reads the real clock.
    win32::OverrideSystemTime(false);
    EXPECT_NEAR(static_cast<double>(Time_GetUnixTime()), static_cast<double>(time(nullptr)), 2.0);
}

TEST(Timer, TimeZoneBiasLeavesOutDaylightSaving) {
    const char* old = getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "EST5EDT", 1);
    // Minutes to add to local time to get UTC, so west is positive: five hours are 300, in summer
    // too. CET-1 is one hour east and gives -60.
    EXPECT_EQ(Time_GetTimeZoneBias(), 300);
    setenv("TZ", "CET-1CEST", 1);
    EXPECT_EQ(Time_GetTimeZoneBias(), -60);
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library read the restored TZ, so later tests do not run in the zone set here.
    tzset();
}

TEST(Uptime, CountsFromTheStartTickWithoutWrapping) {
    FrozenCounter counter(5000);
    Time_RecordStartTick();
    EXPECT_EQ(Time_GetUptimeMs(), 0u);
    counter.Set(5000 + 10000000);
    EXPECT_EQ(Time_GetUptimeMs(), 1000u);
    EXPECT_EQ(Time_GetUptimeSeconds(), 1);
    EXPECT_EQ(Time_GetUptimeTicks(5000 + 42), 42);
    // Past 2^32 ticks (about 7 minutes) the clock keeps counting.
    const int64_t later = 5000 + (int64_t{1} << 32) + 10000000;
    counter.Set(later);
    // 4294967296 + 10000000 ticks are 430496 ms, or 430 whole seconds. Were the difference cut to
    // 32 bits, only the last 10,000,000 ticks would remain, and the result would be 1000 ms.
    EXPECT_EQ(Time_GetUptimeMs(), static_cast<uint32_t>(((int64_t{1} << 32) + 10000000) / 10000));
    EXPECT_EQ(Time_GetUptimeSeconds(), ((int64_t{1} << 32) + 10000000) / 10000000);
}

} // namespace
