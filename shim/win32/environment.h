// Process environment variables.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

/// Copies the value into `buffer` and returns its length without the NUL. When the buffer is
/// too small, returns the size needed including the NUL and writes nothing. 0 with
/// ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);

/// Sets the variable (a null value removes it). The text is copied.
BOOL SetEnvironmentVariableA(const char* name, const char* value);

/// The run-time library's "name=value" form (`_putenv`): 0 on success, -1 on a malformed
/// text. Unlike POSIX putenv, the text is copied, never kept.
int PutEnvironmentString(const char* text);

} // namespace win32
