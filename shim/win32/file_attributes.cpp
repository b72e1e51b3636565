/*
 * Answers Windows file queries with Linux system calls, and opens or creates files under strict
 * checks. Functions taking an engine path convert it, act on the named entry without following a
 * final link, and report failure through the last error. OpenRegularFile and CreateFreshFile take
 * a system path as it stands and report through errno instead, so callers must look in the right
 * place. No state is kept between calls.
 */
#include "shim/win32/file_attributes.h"

#include "shim/win32/detail/system_path.h"
#include "shim/win32/module.h"
#include "shim/win32/text_conversion.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Reads only st_mode from `info`, so GetFileAttributesExA can pass a stat with nothing else filled
// in. The path serves links alone, to ask what they point at; a link whose target cannot be
// reached gets no directory bit.
DWORD AttributesOf(const char* systemPath, const struct stat& info) {
    DWORD attributes = 0;
    if (S_ISLNK(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (stat(systemPath, &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    // Read-only means that nobody has a write bit: 0444 sets it, 0644 does not.
    // FILE_ATTRIBUTE_NORMAL is an answer for when no other bit applies, never combined with one.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

FILETIME SplitTime(uint64_t time) {
    return FILETIME{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
}

} // namespace

// Shifts the seconds to 1601, scales them to 100 ns units and drops any remainder below 100 ns:
// (1, 250) gives 11644473601 * 10000000 + 2. A time before 1601 becomes 0, since a negative count
// would wrap to a huge unsigned one.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    int64_t since1601 = seconds + kSecondsFrom1601To1970;
    if (since1601 < 0) return 0;
    return static_cast<uint64_t>(since1601) * 10000000u + nanoseconds / 100u;
}

DWORD GetFileAttributesA(const char* path) {
    char systemPath[detail::kMaxSystemPath];
    if (!detail::ToSystemPath(path, systemPath)) return INVALID_FILE_ATTRIBUTES;
    struct stat info;
    if (lstat(systemPath, &info) != 0) {
        detail::SetLastErrorFromErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(systemPath, info);
}

BOOL GetFileAttributesExA(const char* path, int infoLevel, void* info) {
    if (infoLevel != GetFileExInfoStandard || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char systemPath[detail::kMaxSystemPath];
    if (!detail::ToSystemPath(path, systemPath)) return FALSE;
    struct statx extended;
    if (statx(AT_FDCWD, systemPath, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &extended) != 0) {
        detail::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    struct stat basic {};
    basic.st_mode = extended.stx_mode;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    data->dwFileAttributes = AttributesOf(systemPath, basic);
    // The mask tells whether the file system supplied a birth time; without that bit the field
    // holds nothing usable.
    uint64_t creation = (extended.stx_mask & STATX_BTIME) != 0
                            ? FileTimeFromUnix(extended.stx_btime.tv_sec, extended.stx_btime.tv_nsec)
                            : 0;
    data->ftCreationTime = SplitTime(creation);
    data->ftLastAccessTime =
        SplitTime(FileTimeFromUnix(extended.stx_atime.tv_sec, extended.stx_atime.tv_nsec));
    data->ftLastWriteTime =
        SplitTime(FileTimeFromUnix(extended.stx_mtime.tv_sec, extended.stx_mtime.tv_nsec));
    // Windows reports no size for directories or links themselves.
    uint64_t size = S_ISREG(extended.stx_mode) ? extended.stx_size : 0;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL DeleteFileA(const char* path) {
    char systemPath[detail::kMaxSystemPath];
    if (!detail::ToSystemPath(path, systemPath)) return FALSE;
    if (unlink(systemPath) != 0) {
        detail::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL QueryReparsePointA(const char* path, void* buffer, DWORD size, DWORD* returned) {
    if (returned != nullptr) *returned = 0;
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char systemPath[detail::kMaxSystemPath];
    if (!detail::ToSystemPath(path, systemPath)) return FALSE;
    struct stat info;
    if (lstat(systemPath, &info) != 0) {
        detail::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (!S_ISLNK(info.st_mode)) {
        SetLastError(ERROR_NOT_A_REPARSE_POINT);
        return FALSE;
    }
    char target[detail::kMaxSystemPath];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t length = readlink(systemPath, target, sizeof(target) - 1);
    if (length <= 0) {
        detail::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    target[length] = '\0';
    // This call only counts UTF-16 units. For the target "/tmp/a" it gives 6, so nameBytes is 12
    // and total is 20 + 2 * 12 = 44.
    int units = MultiByteToWideChar(CP_UTF8, 0, target, static_cast<int>(length), nullptr, 0);
    DWORD nameBytes = static_cast<DWORD>(units) * 2;
    DWORD total = kReparseHeaderSize + 2 * nameBytes;
    if (units <= 0 || nameBytes > 0x7FFF || total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    if (size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* data = static_cast<REPARSE_DATA_BUFFER*>(buffer);
    data->ReparseTag = IO_REPARSE_TAG_SYMLINK;
    // Leaves out the first 8 bytes (tag, this length and Reserved): a total of 44 is stored as 36.
    data->ReparseDataLength = static_cast<uint16_t>(total - 8);
    data->Reserved = 0;
    data->SubstituteNameOffset = 0;
    data->SubstituteNameLength = static_cast<uint16_t>(nameBytes);
    // The print name starts right where the substitute name ends. Neither has a terminator, so a
    // reader must go by the lengths.
    data->PrintNameOffset = static_cast<uint16_t>(nameBytes);
    data->PrintNameLength = static_cast<uint16_t>(nameBytes);
    data->Flags = target[0] == '/' ? 0 : SYMLINK_FLAG_RELATIVE;
    char16_t* names = data->PathBuffer;
    MultiByteToWideChar(CP_UTF8, 0, target, static_cast<int>(length), names, units);
    MultiByteToWideChar(CP_UTF8, 0, target, static_cast<int>(length), names + units, units);
    if (returned != nullptr) *returned = total;
    return TRUE;
}

int OpenRegularFile(const char* path, int flags, unsigned rules, unsigned* found) {
    if (found != nullptr) *found = 0;
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // Folder-relative, so a link that replaces the checked folder afterwards is not followed.
    int folder = AT_FDCWD;
    const char* name = path;
    // Splits at the last slash: "dir/a.txt" gives "dir" and "a.txt", "/a.txt" gives "/" and
    // "a.txt", and a bare name keeps "." as its folder.
    if ((rules & kOpenFolderNoLink) != 0) {
        char parent[PATH_MAX] = ".";
        if (const char* slash = std::strrchr(path, '/')) {
            const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
            if (length >= sizeof parent) {
                errno = ENAMETOOLONG;
                return -1;
            }
            std::memcpy(parent, path, length);
            parent[length] = '\0';
            name = slash + 1;
        }
        folder = open(parent, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            // A link to anything but a folder is ENOTDIR: still a link.
            struct stat info;
            if (errno == ENOTDIR && lstat(parent, &info) == 0 && S_ISLNK(info.st_mode)) errno = ELOOP;
            return -1;
        }
    }
    // O_TRUNC is held back so that a file refused below keeps its content. O_NOCTTY stops a
    // terminal at this path from becoming the controlling one.
    const int opened = openat(folder, name, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    // Saved at once, because the fstatat and close below can overwrite errno.
    int error = errno;
    struct stat info;
    if (opened < 0) {
        // A pipe without a reader refuses a non-blocking writer: say what lies there.
        const int at = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
        if (error == ENXIO && fstatat(folder, name, &info, at) == 0) {
            if (found != nullptr) *found = static_cast<unsigned>(info.st_mode);
            error = EINVAL;
        }
        if (folder != AT_FDCWD) close(folder);
        errno = error;
        return -1;
    }
    if (folder != AT_FDCWD) close(folder);
    // Sets errno after close, which may change it; `why` was evaluated before the call, so
    // refuse(errno) keeps the first error.
    const auto refuse = [opened](int why) {
        close(opened);
        errno = why;
        return -1;
    };
    // The checks ask the open descriptor, not the path, so they hold for the very file that is
    // returned even if the name is changed meanwhile.
    if (fstat(opened, &info) != 0) return refuse(errno);
    // Filled before the refusals, so a caller who gets -1 can still learn what lay there.
    if (found != nullptr) *found = static_cast<unsigned>(info.st_mode);
    if (!S_ISREG(info.st_mode)) return refuse(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    if ((rules & kOpenSoleLink) != 0 && info.st_nlink > 1) return refuse(EMLINK);
    const int status = fcntl(opened, F_GETFL);
    if (status != -1) fcntl(opened, F_SETFL, status & ~O_NONBLOCK);
    // A descriptor opened O_RDONLY is left alone, as ftruncate needs write access.
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && ftruncate(opened, 0) != 0)
        return refuse(errno);
    return opened;
}

// ENOENT from unlink just means there was no stale entry. Should the name turn up again before the
// open, O_EXCL fails with EEXIST. The old entry is already gone by then, so a failed open does not
// bring it back.
int CreateFreshFile(const char* path, unsigned mode) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // unlink(2) removes the name itself: a link's target and a hard link's other names stay.
    if (unlink(path) != 0 && errno != ENOENT) return -1;
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
}

} // namespace win32
