// Job objects. Linux has no equivalent the engine could use (cgroups are the system's
// business), so creating or joining a job fails the way Windows reports failure.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

constexpr int JobObjectExtendedLimitInformation = 9;

/// Always null with ERROR_NOT_SUPPORTED.
HANDLE CreateJobObjectA(void* security, const char* name);
/// Always FALSE with ERROR_NOT_SUPPORTED (there is no job to set).
BOOL SetInformationJobObject(HANDLE job, int infoClass, void* info, DWORD size);
/// Always FALSE with ERROR_NOT_SUPPORTED.
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);

} // namespace win32
