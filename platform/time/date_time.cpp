/*
 * Turns a Unix time into local calendar parts and text. Time_FormatDateTime goes through
 * Time_ToLocal and then Time_FormatDate, so both text functions share one format and one length
 * check.
 */
#include "platform/time/date_time.h"

#include "core/system/timer.h"

#include <cstdio>

int64_t Time_Now() {
    return Time_GetUnixTime();
}

bool Time_ToLocal(int64_t time, std::tm* out) {
    const std::time_t value = static_cast<std::time_t>(time);
    *out = {};
    // localtime_r fills the caller's struct instead of a shared static one, which keeps concurrent
    // callers apart.
    return localtime_r(&value, out) != nullptr;
}

bool Time_GetLocalDateTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                           int32_t* second) {
    std::tm local;
    Time_ToLocal(Time_Now(), &local);
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    *hour = local.tm_hour;
    *minute = local.tm_min;
    *second = local.tm_sec;
    return true;
}

bool Time_FormatDateTime(char (&out)[kTimeTextBytes], int64_t time) {
    std::tm local;
    if (!Time_ToLocal(time, &local)) {
        // A failed conversion leaves an empty text.
        out[0] = '\0';
        return false;
    }
    return Time_FormatDate(out, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec);
}

bool Time_FormatDate(char (&out)[kTimeTextBytes], int32_t year, int32_t month, int32_t day, int32_t hour,
                     int32_t minute, int32_t second) {
    const int written =
        std::snprintf(out, sizeof out, "%d/%d/%d/%02d:%02d:%02d", month, day, year, hour, minute, second);
    // snprintf returns the length it wanted, so 64 or more means the text was cut.
    return written >= 0 && written < kTimeTextBytes;
}
