/*
 * Checks the performance counter, UUID creation, system time and time zone calls against the C
 * library's clocks and against fixed values. The override and injection hooks act on state outside
 * the test, so the clock overrides are switched off again after use, and the TZ variable is put
 * back.
 */
#include "shim/win32/performance_counter.h"
#include "shim/win32/system_time.h"
#include "shim/win32/uuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using namespace win32;

TEST(Win32PerformanceCounter, TenMegahertzMonotonicAndOverridable) {
    int64_t frequency = 0;
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 10000000);
    int64_t first = 0;
    int64_t second = 0;
    EXPECT_TRUE(QueryPerformanceCounter(&first));
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // One tick is 100 ns, so 2.5 s on the monotonic clock reads as 25,000,000.
    EXPECT_NEAR(static_cast<double>(first), now.tv_sec * 1e7 + now.tv_nsec / 100.0, 1e6); // within 0.1 s
    EXPECT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_GE(second, first);

    OverridePerformanceCounter(true, 42);
    QueryPerformanceCounter(&first);
    EXPECT_EQ(first, 42);
    OverridePerformanceCounter(false);
    QueryPerformanceCounter(&first);
    EXPECT_GE(first, second);
}

TEST(Win32Uuid, RandomVersionFourUuids) {
    UUID a{};
    UUID b{};
    EXPECT_EQ(UuidCreate(&a), RPC_S_OK);
    EXPECT_EQ(UuidCreate(&b), RPC_S_OK);
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    // The top four bits of Data3 hold version 4, and the top two bits of Data4[0] hold the
    // variant, binary 10.
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] >> 6, 2);

    uint8_t bytes[16];
    // The bytes run from F0 to FF and the integer fields read them low byte first, so F6 F7 gives
    // 0xF7F6 and then 0x47F6 with the version set.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i);
    InjectUuidBytes(bytes);
    EXPECT_EQ(UuidCreate(&a), RPC_S_OK);
    EXPECT_EQ(a.Data1, 0xF3F2F1F0u);
    EXPECT_EQ(a.Data2, 0xF5F4);
    EXPECT_EQ(a.Data3, 0x47F6);  // the version replaces the top four bits
    EXPECT_EQ(a.Data4[0], 0xB8); // the variant replaces the top two bits
    EXPECT_EQ(a.Data4[7], 0xFF);

    // With null injected, UuidCreate fails and must leave the caller's Data1 as it was.
    InjectUuidBytes(nullptr);
    UUID untouched{1, 2, 3, {4}};
    EXPECT_EQ(UuidCreate(&untouched), RPC_S_UUID_NO_ADDRESS);
    EXPECT_EQ(untouched.Data1, 1u);
}

TEST(Win32SystemTime, FileTimeAndTimeZone) {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // 11644473600 is the number of seconds from 1601 to 1970.
    EXPECT_NEAR(static_cast<double>(value / 10000000 - 11644473600ULL), static_cast<double>(::time(nullptr)),
                2.0);
    // The two halves differ, so swapping them would show.
    OverrideSystemTime(true, 0x0123456789ABCDEFULL);
    GetSystemTimeAsFileTime(&time);
    EXPECT_EQ(time.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(time.dwLowDateTime, 0x89ABCDEFu);
    OverrideSystemTime(false);

    const char* old = getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "EST5EDT", 1);
    TIME_ZONE_INFORMATION zone;
    // Bias is UTC minus local time in minutes, so five hours west gives 300. The id depends on the
    // day the test runs, so both are accepted.
    DWORD id = GetTimeZoneInformation(&zone);
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(zone.Bias, 300);
    EXPECT_EQ(zone.DaylightBias, -60);
    EXPECT_EQ(std::u16string(zone.StandardName), u"EST");
    EXPECT_EQ(std::u16string(zone.DaylightName), u"EDT");
    setenv("TZ", "UTC0", 1);
    // A zone without daylight saving reports the unknown id.
    EXPECT_EQ(GetTimeZoneInformation(&zone), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(zone.Bias, 0);
    // An unset variable is removed again, not left behind as an empty one.
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library reread TZ, so later tests do not keep this zone.
    tzset();
}

} // namespace
