// The operating-system version test (VerifyVersionInfoW) over a reported version: Linux has
// no Windows version, so the layer reports Windows 10.0 unless a test sets another.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

using WCHAR = char16_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using ULONGLONG = uint64_t;
using UINT = uint32_t;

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

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS; // major << 16 | minor
    DWORD dwFileVersionLS; // build << 16 | revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

/// A version resource as this host keeps it: Linux executables carry none, so the program
/// attaches its own to its executable's path at entry. One translation; up to 8 string values.
struct VersionResource {
    VS_FIXEDFILEINFO fixed;
    WORD language;
    WORD codePage;
    struct Value {
        const char* name;
        const char* value;
    } strings[8];
    uint32_t stringCount;
};

/// Attaches `resource` (copied; names up to 63 and values up to 255 characters) to the file at
/// `path`; null detaches it. One file at a time. Not while the functions below run.
void SetFileVersionResource(const char* path, const VersionResource* resource);

/// The size of the file's version block; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND for a file
/// without a resource. `*handle` is set to 0.
DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle);
/// Copies the file's version block; FALSE with ERROR_RESOURCE_TYPE_NOT_FOUND or
/// ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfoA(const char* file, DWORD handle, DWORD length, void* data);
/// Finds a value in a version block: "\\" (the fixed information), "\\VarFileInfo\\Translation"
/// (language and code page, 4 bytes) and "\\StringFileInfo\\<language><code page>\\<name>"
/// (8 hexadecimal digits; the value with its NUL). FALSE with ERROR_RESOURCE_DATA_NOT_FOUND
/// for anything else. The pointer lies inside the block.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length);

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
