// Date and time helpers of the level scripts and telemetry: the local time and its text
// "month/day/year/hh:mm:ss". Any thread.
#pragma once

#include <cstdint>
#include <ctime>

constexpr int32_t kTimeTextBytes = 64;

/// Seconds since 1970-01-01 00:00 UTC.
int64_t Time_Now();
/// The local time of a time value; false when it cannot be represented.
bool Time_ToLocal(int64_t time, std::tm* out);
/// The current local time: year, month 1-12, day, hour, minute, second. Always true.
bool Time_GetLocalDateTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                           int32_t* second);
/// "%d/%d/%d/%02d:%02d:%02d" of month, day, year, hour, minute and second of the local time;
/// true when the text fitted in 63 characters.
bool Time_FormatDateTime(char (&out)[kTimeTextBytes], int64_t time);
/// The same text from given parts, month first.
bool Time_FormatDate(char (&out)[kTimeTextBytes], int32_t year, int32_t month, int32_t day, int32_t hour,
                     int32_t minute, int32_t second);
