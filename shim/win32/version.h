// The operating-system version test (VerifyVersionInfoW) over a reported version: Linux has
// no Windows version, so the layer reports Windows 10.0 unless a test sets another.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

using WCHAR = char16_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using ULONGLONG = uint64_t;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

constexpr DWORD VER_MINORVERSION = 0x0000001;
constexpr DWORD VER_MAJORVERSION = 0x0000002;
constexpr DWORD VER_BUILDNUMBER = 0x0000004;
constexpr DWORD VER_PLATFORMID = 0x0000008;
constexpr DWORD VER_SERVICEPACKMINOR = 0x0000010;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x0000020;

constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;

constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;

/// Adds `condition` for the one field named by `typeMask` to the mask (3 bits per field).
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);

/// Compares the reported version with the fields of `info` named by `typeMask`, each under
/// its condition. Major, minor and service-pack major asked together compare as one version,
/// as Windows does. FALSE with ERROR_OLD_WIN_VERSION when the test fails, with
/// ERROR_INVALID_PARAMETER for a wrong structure size, an empty type mask or a field without
/// a condition. Any thread.
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask);

/// The version the layer reports: Windows 10.0, build 19045, no service pack, by default.
struct ReportedVersion {
    DWORD major;
    DWORD minor;
    DWORD build;
    WORD servicePackMajor;
    WORD servicePackMinor;
};
ReportedVersion GetReportedVersion();
/// Changes the reported version (tests). Not meant to race with VerifyVersionInfoW.
void SetReportedVersion(const ReportedVersion& version);

} // namespace win32
