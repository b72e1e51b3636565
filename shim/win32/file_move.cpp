/*
 * Moves a file by renaming it, or by copying when source and target lie on different file systems.
 * MoveFileExA tries the rename first and turns to CopyOver only on EXDEV with
 * MOVEFILE_COPY_ALLOWED. Both ways yield an errno value, which becomes the last error in one
 * place.
 */
#include "shim/win32/file_move.h"

#include "shim/win32/detail/system_path.h"
#include "shim/win32/file_attributes.h"
#include "shim/win32/module.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

// A write may take only part of the data: if 10000 of 16384 bytes go through, the loop continues
// with the other 6384.
bool WriteAllBytes(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Copies `source` into a new file beside `target` and renames it over the target, so that the
// target is either the old file or the whole new one. Answers 0 or an errno value.
int CopyOver(const char* source, const char* target, bool replace) {
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat info;
    if (fstat(in, &info) != 0) {
        int error = errno;
        close(in);
        return error;
    }
    char temporary[detail::kMaxSystemPath];
    // A cut-off name must be refused: mkostemp needs the six X at the end, and overwrites them in
    // place with the name it chose.
    int written = std::snprintf(temporary, sizeof temporary, "%s.moveXXXXXX", target);
    if (written < 0 || static_cast<size_t>(written) >= sizeof temporary) {
        close(in);
        return ENAMETOOLONG;
    }
    int out = mkostemp(temporary, O_CLOEXEC);
    if (out < 0) {
        int error = errno;
        close(in);
        return error;
    }
    int error = 0;
    char chunk[1 << 14];
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (!WriteAllBytes(out, chunk, static_cast<size_t>(n))) {
            error = errno != 0 ? errno : EIO;
            break;
        }
    }
    // mkostemp creates the file with mode 0600, so the source's bits are copied, and only after
    // the writes, which can clear a set-user-ID bit.
    if (error == 0) fchmod(out, info.st_mode & 07777);
    // The data is flushed before the rename gives it the target's name.
    if (error == 0 && fsync(out) != 0) error = errno;
    if (close(out) != 0 && error == 0) error = errno;
    close(in);
    if (error == 0) {
        if (!replace && access(target, F_OK) == 0)
            error = EEXIST;
        else if (rename(temporary, target) != 0)
            error = errno;
    }
    if (error != 0) {
        unlink(temporary);
        return error;
    }
    // The source goes last, so a failure above leaves it in place.
    unlink(source);
    return 0;
}

} // namespace

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    char source[detail::kMaxSystemPath];
    char target[detail::kMaxSystemPath];
    if (!detail::ToSystemPath(existing, source) || !detail::ToSystemPath(newName, target)) return FALSE;
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    // RENAME_NOREPLACE has the kernel refuse an existing target within the rename itself, leaving
    // no gap between check and move.
    int result =
        replace ? rename(source, target) : renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE);
    int error = result == 0 ? 0 : errno;
    if (error == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) != 0) error = CopyOver(source, target, replace);
    if (error != 0) {
        detail::SetLastErrorFromErrno(error);
        return FALSE;
    }
    return TRUE;
}

} // namespace win32
