/*
 * Turns a path with backslashes into a bounded POSIX path, and an errno value into the Windows
 * last-error code. Failures reach the caller through SetLastError, and neither function touches
 * the file system.
 */
#include "shim/win32/detail/system_path.h"

#include "shim/win32/file_attributes.h"
#include "shim/win32/file_move.h"
#include "shim/win32/module.h"

#include <cerrno>

namespace win32::detail {

bool ToSystemPath(const char* path, char (&out)[kMaxSystemPath]) {
    if (path == nullptr || path[0] == '\0') {
        SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return false;
    }
    size_t i = 0;
    for (; path[i] != '\0'; ++i) {
        // One slot is kept for the terminator: kMaxSystemPath - 1 characters still fit, one more
        // is refused. After a refusal out holds an unterminated prefix and must not be used.
        if (i + 1 >= kMaxSystemPath) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        out[i] = path[i] == '\\' ? '/' : path[i];
    }
    out[i] = '\0';
    return true;
}

void SetLastErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
    case ENOTDIR:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
    case EBUSY:
    case ETXTBSY:
        SetLastError(ERROR_SHARING_VIOLATION);
        break;
    case EXDEV:
        SetLastError(ERROR_NOT_SAME_DEVICE);
        break;
    case EEXIST:
        SetLastError(ERROR_ALREADY_EXISTS);
        break;
    case ENOSPC:
    case EDQUOT:
        SetLastError(ERROR_DISK_FULL);
        break;
    case ENAMETOOLONG:
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        break;
    // Unlisted errors also land here, so ERROR_ACCESS_DENIED does not prove a permission problem.
    default: // EACCES, EPERM, EISDIR and the rest
        SetLastError(ERROR_ACCESS_DENIED);
        break;
    }
}

} // namespace win32::detail
