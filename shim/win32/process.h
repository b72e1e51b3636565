// The process itself: its id, its image path, the system's error texts, reading its own
// memory without faulting, and the final exit.
#pragma once

#include "shim/win32/text_conversion.h"
#include "shim/win32/types.h"

#include <cstddef>

namespace win32 {

constexpr DWORD ERROR_PARTIAL_COPY = 299;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_NOACCESS = 998;

DWORD GetCurrentProcessId();

/// The full path of the process's executable (flags 0: Win32 form). Only the current process
/// (the GetCurrentProcess pseudo handle) can be asked: the layer has no other process
/// objects, so any other handle fails with ERROR_INVALID_HANDLE. `*size` holds the buffer's
/// size on entry and the length without the NUL on success; a small buffer fails with
/// ERROR_INSUFFICIENT_BUFFER. Async-signal-safe.
BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, char* name, DWORD* size);

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;

/// The system's text for an error code of this layer ("Access is denied.\r\n" ...), copied
/// into `buffer`. Only FORMAT_MESSAGE_FROM_SYSTEM (with or without IGNORE_INSERTS) is offered;
/// `source` and `arguments` are not read. Returns the length, or 0 with ERROR_MR_MID_NOT_FOUND
/// for a code without a text, ERROR_INSUFFICIENT_BUFFER when it does not fit,
/// ERROR_INVALID_PARAMETER for other flags. No allocation: safe on a crash path.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                     DWORD size, void* arguments);

/// Reads memory of the current process without faulting: an unreadable range fails with
/// ERROR_PARTIAL_COPY (`*bytesRead` tells how much came). Async-signal-safe.
BOOL ReadProcessMemory(HANDLE process, const void* address, void* buffer, size_t size, size_t* bytesRead);

/// Ends the process at once with `exitCode`. Linux keeps 8 bits of an exit status, so a
/// non-zero code whose low byte is 0 ends with 1: a failure never reads as success.
[[noreturn]] void ExitProcess(DWORD exitCode);

/// The status ExitProcess gives the system for `exitCode`.
int ExitStatusFor(DWORD exitCode);

} // namespace win32
