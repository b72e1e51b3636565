/*
 * Reports the wall clock as 100 ns ticks since 1601, split into two DWORDs, and fills the zone
 * record from the C library's zone globals. Two atomics shared by all threads can replace the
 * clock with a fixed time.
 */
#include "shim/win32/system_time.h"

#include <atomic>
#include <cstring>
#include <ctime>

namespace win32 {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifferenceSeconds = 11644473600ULL;

// Stored after the value with release and loaded before it with acquire, so a thread that sees
// true also sees the time that belongs to it.
std::atomic<bool> g_timeOverridden{false};
std::atomic<uint64_t> g_overrideFileTime{0};

void CopyZoneName(char16_t (&destination)[32], const char* name) {
    std::memset(destination, 0, sizeof destination);
    // Stopping at 31 leaves the last cleared element as terminator; a null name gives an empty
    // field.
    for (int i = 0; name != nullptr && name[i] != '\0' && i < 31; ++i)
        destination[i] = static_cast<unsigned char>(name[i]);
}

} // namespace

void GetSystemTimeAsFileTime(FILETIME* time) {
    uint64_t value;
    if (g_timeOverridden.load(std::memory_order_acquire)) {
        value = g_overrideFileTime.load(std::memory_order_relaxed);
    } else {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        // Times before 1601 cannot be expressed; the clock never reports them.
        value = (static_cast<uint64_t>(now.tv_sec) + kEpochDifferenceSeconds) * 10'000'000ULL +
                static_cast<uint64_t>(now.tv_nsec) / 100;
    }
    time->dwLowDateTime = static_cast<DWORD>(value);
    time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* information) {
    // Must come first: it sets timezone, daylight and tzname, which are read below. One hour east
    // of UTC, timezone is -3600 and Bias becomes -60.
    tzset();
    std::memset(information, 0, sizeof *information);
    // glibc's `timezone` is seconds west of UTC for standard time: the Windows bias sign.
    information->Bias = static_cast<LONG>(timezone / 60);
    information->StandardBias = 0;
    information->DaylightBias = daylight != 0 ? -60 : 0;
    CopyZoneName(information->StandardName, tzname[0]);
    CopyZoneName(information->DaylightName, tzname[1]);
    if (daylight == 0) return TIME_ZONE_ID_UNKNOWN;
    time_t now = ::time(nullptr);
    tm local;
    if (localtime_r(&now, &local) == nullptr) return TIME_ZONE_ID_INVALID;
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

void OverrideSystemTime(bool enabled, uint64_t fileTime) {
    g_overrideFileTime.store(fileTime, std::memory_order_relaxed);
    g_timeOverridden.store(enabled, std::memory_order_release);
}

} // namespace win32
