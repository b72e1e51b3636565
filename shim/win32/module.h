// Run-time loaded libraries (LoadLibraryW, GetProcAddress, FreeLibrary) over dlopen. A
// Windows library name "dir\name.dll" is looked for as "dir/libname.so".
#pragma once

#include "shim/win32/types.h"

#include <cstddef>

namespace win32 {

using HMODULE = struct HINSTANCE__*;
using FARPROC = void (*)();

constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

/// Loads the library at `path` (UTF-16, '\' or '/' separators). Null with
/// ERROR_INVALID_PARAMETER for an empty path, ERROR_FILENAME_EXCED_RANGE for one that does not
/// fit 4096 bytes, ERROR_MOD_NOT_FOUND when the library cannot be loaded. Never asks the
/// loader for the main program. Not for a crash path.
HMODULE LoadLibraryW(const char16_t* path);

/// The exported symbol, or null with ERROR_PROC_NOT_FOUND. Takes the loader's lock: not for
/// a crash path.
FARPROC GetProcAddress(HMODULE module, const char* name);

/// Drops one load of the library. FALSE with ERROR_INVALID_HANDLE for a null module.
BOOL FreeLibrary(HMODULE module);

/// Turns a Windows library path (UTF-8) into the file the loader opens: separators become
/// '/', and a final "name.dll" becomes "libname.so". False when it does not fit `size`.
bool MapLibraryPath(const char* path, char* out, size_t size);

} // namespace win32
