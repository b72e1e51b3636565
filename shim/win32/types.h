// Basic types, constants and the last-error value of the Windows layer.
#pragma once

#include <cstdint>

namespace win32 {

using BOOL = int;
using DWORD = uint32_t;
using LONG = int32_t;
using DWORD_PTR = uint64_t;
using HANDLE = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD STILL_ACTIVE = 259;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

// The pseudo handles: the current process is -1 (the same value as an invalid handle), the
// current thread -2.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t{-1});
inline HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(intptr_t{-1});
}
inline HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(intptr_t{-2});
}

/// The calling thread's last error (thread-local).
DWORD GetLastError();
void SetLastError(DWORD error);

} // namespace win32
