// Moving and replacing files by name (MoveFileExA). Paths are the engine's ANSI paths; '\' is
// turned into '/' here. Any thread.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;

/// Renames `existing` to `newName`. With MOVEFILE_REPLACE_EXISTING an existing file is
/// replaced (atomically, by rename(2)); without it an existing target fails with
/// ERROR_ALREADY_EXISTS. Across file systems the move fails with ERROR_NOT_SAME_DEVICE unless
/// MOVEFILE_COPY_ALLOWED is given: then the bytes are copied beside the target, renamed over it
/// and the source is removed; a failed copy leaves source and target as they were. A busy
/// target (EBUSY, ETXTBSY) reads as ERROR_SHARING_VIOLATION.
BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags);

} // namespace win32
