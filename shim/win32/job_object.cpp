/*
 * Fails each job-object call with ERROR_NOT_SUPPORTED, reading none of its arguments and keeping
 * no state between calls.
 */
#include "shim/win32/job_object.h"

namespace win32 {

HANDLE CreateJobObjectA(void*, const char*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

BOOL SetInformationJobObject(HANDLE, int, void*, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL AssignProcessToJobObject(HANDLE, HANDLE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

} // namespace win32
