// Wall-clock time and the time zone: the system time as a FILETIME over the real-time clock,
// and the time-zone bias from the C library's zone rules.
#pragma once

#include "shim/win32/types.h"

#include "shim/win32/file_attributes.h" // FILETIME

namespace win32 {

struct SYSTEMTIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct TIME_ZONE_INFORMATION {
    LONG Bias; // minutes; UTC = local time + Bias
    char16_t StandardName[32];
    SYSTEMTIME StandardDate; // the change-over dates are not known here: all zero
    LONG StandardBias;
    char16_t DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

/// Any thread.
void GetSystemTimeAsFileTime(FILETIME* time);

/// Bias is the standard-time offset of the TZ rules (daylight saving not included, as on
/// Windows); DaylightBias is -60 when the zone has daylight saving, else 0. Answers
/// TIME_ZONE_ID_DAYLIGHT or _STANDARD by whether daylight saving is in effect now, or
/// TIME_ZONE_ID_UNKNOWN for a zone without it. Main thread (the C library's zone state).
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* information);

/// Tests: hold the system time at `fileTime` until released with `enabled` false.
void OverrideSystemTime(bool enabled, uint64_t fileTime = 0);

} // namespace win32
