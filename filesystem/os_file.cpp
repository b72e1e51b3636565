/*
 * Keeps a fixed table of open files in which "w" modes write to a temporary file that replaces its
 * target only at a successful close. OSFile_Open claims a slot and OpenTemporary or OpenDirect
 * fills it; OSFile_Close, OSFile_Abandon or OSFile_ForgetStream empties it. Uncompressed reads use
 * the descriptor directly while writes go through the C stream, and entries with a compressed
 * stream pass reads, writes and seeks on to it. The table lock covers opening, emptying and
 * searching, but not reads, writes or seeks, so threads sharing an entry must order those
 * themselves.
 */
#include "filesystem/os_file.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/system/file_info.h"
#include "core/threads/critical_section.h"
#include "core/threads/thread.h"
#include "filesystem/detail/compressed_stream.h"
#include "filesystem/host_path.h"
#include "shim/win32/file_attributes.h"
#include "shim/win32/file_move.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kRenameAttempts = 100;
constexpr uint32_t kRenameRetryMs = 1000;
constexpr rlim_t kOpenFileLimit = 2048;

constinit sysCriticalSection g_tableLock{{{0}, {0}, 0, kCriticalSectionSpin}, "osfileinfo"};
constinit OSFileEntry g_table[kOSFileTableSize]{};
constinit bool g_limitRaised = false;

// Lets the process hold as many files as the table and the C library's streams need.
void RaiseOpenFileLimit() {
    if (g_limitRaised) return;
    g_limitRaised = true;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kOpenFileLimit) return;
    // Without privileges the soft limit can rise only to the hard one: a hard limit of 4096 gives
    // 2048, one of 1500 gives 1500.
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kOpenFileLimit ? kOpenFileLimit : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// A slot is free while its file is null and is not reserved by being found, so the caller keeps
// the table lock until file is set.
OSFileEntry* FindFreeEntry() {
    for (OSFileEntry& entry : g_table)
        if (entry.file == nullptr) return &entry;
    return nullptr;
}

// Closes and frees nothing: the caller must already have taken over the stream and copied the
// paths it still needs.
void ClearEntry(OSFileEntry* entry) {
    entry->file = nullptr;
    entry->temporary = 0;
    entry->writing = 0;
    entry->openFlags = 0;
    entry->temporaryPath[0] = '\0';
    entry->targetPath[0] = '\0';
    entry->stream = nullptr;
}

bool CopyPath(char (&destination)[1024], const char* path) {
    size_t length = std::strlen(path);
    if (length >= sizeof destination) return false;
    std::memcpy(destination, path, length + 1);
    return true;
}

// The C library mode: the caller's standard letters, plus "e" (not inherited by children).
void SystemMode(char (&out)[8], const char* mode) {
    size_t n = 0;
    // The bound leaves room for six letters, the 'e' and the terminator. Letters outside the list
    // are dropped, so "rbS" becomes "rbe".
    for (const char* c = mode; *c != '\0' && n + 2 < sizeof out; ++c)
        if (std::strchr("rwab+x", *c) != nullptr) out[n++] = *c;
    out[n++] = 'e';
    out[n] = '\0';
}

// "TEMP" when it names a folder that belongs to this user, else null.
const char* TrustedTempFolder() {
    const char* folder = std::getenv("TEMP");
    if (folder == nullptr || folder[0] == '\0') return nullptr;
    struct stat info;
    if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return nullptr;
    return folder;
}

// Opens a temporary file for `path` into `entry`. The caller holds the table lock.
bool OpenTemporary(OSFileEntry* entry, const char* path, const char* systemMode, uint32_t flags) {
    char target[kHostPathMax];
    if (!HostPath_ResolveForCreate(target, sizeof target, path)) {
        errno = ENOENT;
        return false;
    }
    const char* slash = std::strrchr(target, '/');
    const char* name = slash != nullptr ? slash + 1 : target;
    char folder[kHostPathMax];
    // The temporary folder may lie on another file system than the target, a case covered by the
    // copy that ReplaceTarget allows. When it is not usable, the file goes beside the target.
    const char* temp = (flags & kOSFileTempFolder) != 0 ? TrustedTempFolder() : nullptr;
    if (temp != nullptr) {
        std::snprintf(folder, sizeof folder, "%s", temp);
    } else {
        // "/data/a.bin" gives "/data"; "/a.bin" gives length 0 and needs the "/" put back below,
        // or it would look like a name without a folder.
        size_t length = slash != nullptr ? static_cast<size_t>(slash - target) : 0;
        std::memcpy(folder, target, length);
        folder[length] = '\0';
        if (slash == target) std::strcpy(folder, "/");
    }
    size_t folderLength = std::strlen(folder);
    while (folderLength > 1 && folder[folderLength - 1] == '/') folder[--folderLength] = '\0';

    char pattern[1024];
    int written = folder[0] != '\0' ? std::snprintf(pattern, sizeof pattern, "%s%s%s_XXXXXX", folder,
                                                    folder[folderLength - 1] == '/' ? "" : "/", name)
                                    : std::snprintf(pattern, sizeof pattern, "%s_XXXXXX", name);
    if (written < 0 || static_cast<size_t>(written) >= sizeof pattern ||
        !CopyPath(entry->targetPath, target)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // mkostemp writes the name it chose into pattern, so the copy into temporaryPath has to come
    // after it.
    int fd = mkostemp(pattern, O_CLOEXEC);
    if (fd < 0) return false;
    struct stat existing;
    // mkostemp creates the file with mode 0600; without this step, replacing the target would lose
    // its permissions.
    if (stat(target, &existing) == 0 && S_ISREG(existing.st_mode)) fchmod(fd, existing.st_mode & 07777);
    FILE* file = fdopen(fd, systemMode);
    if (file == nullptr) {
        int error = errno;
        close(fd);
        unlink(pattern);
        errno = error;
        return false;
    }
    entry->file = file;
    entry->temporary = 1;
    entry->writing = 1;
    entry->openFlags = static_cast<uint8_t>(flags);
    CopyPath(entry->temporaryPath, pattern);
    return true;
}

// The open(2) flags of a C library mode other than "w".
int OpenFlags(const char* systemMode) {
    const bool update = std::strchr(systemMode, '+') != nullptr;
    // Only append creates a missing file. The read modes fail with ENOENT, which OpenDirect takes
    // as its cue to search without regard to case.
    if (systemMode[0] == 'a') return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    return update ? O_RDWR : O_RDONLY;
}

// Only regular files are opened: a named pipe or a device in a file's place would block the
// worker or feed it endless bytes.
FILE* OpenRegularStream(const char* path, const char* systemMode) {
    unsigned found = 0;
    const int fd = File_OpenRegular(path, OpenFlags(systemMode), &found);
    if (fd < 0) {
        if (const char* what = found != 0 ? File_DescribeNonRegular(found) : nullptr) {
            const int error = errno;
            tb::DebugPrintf("OSFile_Open: '%s' is %s, not a file; it is not opened\n", path, what);
            errno = error;
        }
        return nullptr;
    }
    FILE* file = fdopen(fd, systemMode);
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

// Opens `path` itself into `entry`. The caller holds the table lock.
bool OpenDirect(OSFileEntry* entry, const char* path, const char* systemMode, uint32_t flags) {
    char resolved[kHostPathMax];
    const bool appending = systemMode[0] == 'a';
    const char* real = path;
    // Append would create a missing file under the given spelling at once, so its path has to be
    // resolved before the open, not after a failure.
    if (appending && HostPath_ResolveForCreate(resolved, sizeof resolved, path)) real = resolved;
    FILE* file = OpenRegularStream(real, systemMode);
    if (file == nullptr && errno == ENOENT && !appending &&
        HostPath_FindNoCase(resolved, sizeof resolved, path))
        file = OpenRegularStream(resolved, systemMode);
    if (file == nullptr) return false;
    entry->file = file;
    entry->temporary = 0;
    entry->writing = appending || std::strchr(systemMode, '+') != nullptr ? 1 : 0;
    entry->openFlags = static_cast<uint8_t>(flags);
    entry->temporaryPath[0] = '\0';
    if (!CopyPath(entry->targetPath, path)) entry->targetPath[0] = '\0';
    entry->stream = nullptr;
    return true;
}

// Tries up to 100 times with 1000 ms between tries, so it can block for about 99 seconds. A quiet
// caller retries after every error, others only after a sharing violation. On failure the
// temporary file is kept, as it holds the new content.
bool ReplaceTarget(const char* temporary, const char* target, bool quiet) {
    for (int32_t attempt = 1;; ++attempt) {
        if (win32::MoveFileExA(temporary, target,
                               win32::MOVEFILE_REPLACE_EXISTING | win32::MOVEFILE_COPY_ALLOWED))
            return true;
        win32::DWORD error = win32::GetLastError();
        if (attempt >= kRenameAttempts || (!quiet && error != win32::ERROR_SHARING_VIOLATION)) {
            tb::DebugPrintf(
                "OSFile_Close: could not replace '%s' (error %u); the new content stays in '%s'\n", target,
                error, temporary);
            return false;
        }
        Thread_SleepMs(kRenameRetryMs);
    }
}

// An entry must not be used after it is closed, because the next open may give the same slot to
// another file.
void CheckEntry(const OSFileEntry* file) {
    TB_ASSERT(file >= g_table && file < g_table + kOSFileTableSize && file->file != nullptr,
              "not an open OS file entry: %p", static_cast<const void*>(file));
}

} // namespace

OSFileEntry* OSFile_Open(const char* path, const char* mode, uint32_t flags) {
    if (path == nullptr || mode == nullptr || mode[0] == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    char systemMode[8];
    SystemMode(systemMode, mode);
    ScopedCriticalSection lock(&g_tableLock);
    RaiseOpenFileLimit();
    OSFileEntry* entry = FindFreeEntry();
    if (entry == nullptr) {
        tb::DebugPrintf("OSFile_Open: the open-file table is full (%d entries); '%s' is not opened\n",
                        kOSFileTableSize, path);
        errno = EMFILE;
        return nullptr;
    }
    // "w+" goes the temporary way too; "r+" and "a" work on the file itself, so what they have
    // written is not undone by OSFile_Abandon.
    bool opened = systemMode[0] == 'w' ? OpenTemporary(entry, path, systemMode, flags)
                                       : OpenDirect(entry, path, systemMode, flags);
    if (!opened) {
        int error = errno;
        ClearEntry(entry);
        errno = error;
        return nullptr;
    }
    return entry;
}

namespace {

// Reads until `count` bytes arrived, the end of the file or an error (EINTR is retried): with
// pread at `offset`, or at the position when `offset` is negative.
uint64_t ReadFully(int fd, void* buffer, uint64_t count, int64_t offset) {
    auto* into = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    while (total < count) {
        const uint64_t left = count - total;
        const size_t want = left < 0x7FFFFFFFu ? static_cast<size_t>(left) : 0x7FFFFFFFu;
        const ssize_t n = offset < 0 ? read(fd, into + total, want)
                                     : pread(fd, into + total, want,
                                             static_cast<off_t>(offset) + static_cast<off_t>(total));
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes have arrived ends the loop just as the end of the file does:
        // the caller sees only a short count.
        if (n <= 0) break;
        total += static_cast<uint64_t>(n);
        if (static_cast<size_t>(n) < want) break;
    }
    return total;
}

} // namespace

uint64_t OSFile_Read(OSFileEntry* file, void* buffer, uint64_t count) {
    CheckEntry(file);
    if (file->stream != nullptr) return CompressedStream_Read(file, file->stream, buffer, count);
    return ReadFully(fileno(file->file), buffer, count, -1);
}

// False tells the caller that this entry cannot be read by offset: it has a compressed stream, is
// open for writing or is not seekable. pread leaves the position alone, so such reads do not
// disturb OSFile_Read.
bool OSFile_ReadAt(OSFileEntry* file, uint64_t offset, void* buffer, uint64_t count, uint64_t* bytes) {
    CheckEntry(file);
    *bytes = 0;
    if (file->stream != nullptr || file->writing) return false;
    // A read at the end of the file does not touch errno, so an old ESPIPE left there would be
    // mistaken for this read's result.
    errno = 0;
    const uint64_t total = ReadFully(fileno(file->file), buffer, count, static_cast<int64_t>(offset));
    if (total == 0 && errno == ESPIPE) return false;
    *bytes = total;
    return true;
}

uint64_t OSFile_Write(OSFileEntry* file, const void* buffer, uint64_t count) {
    CheckEntry(file);
    if (file->stream != nullptr) return CompressedStream_Write(file, file->stream, buffer, count);
    // A partial write answers 0, not the number of bytes accepted. The data may still sit in the
    // buffer, so an error can surface as late as the fclose in OSFile_Close.
    return std::fwrite(buffer, 1, count, file->file) == count ? count : 0;
}

bool OSFile_Seek(OSFileEntry* file, int64_t offset, int32_t origin) {
    CheckEntry(file);
    if (file->stream != nullptr) return CompressedStream_Seek(file, file->stream, offset, origin);
    if (origin < 0 || origin > 2) return false;
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    // Written data may still be buffered, so the move has to go through the C stream; plain reads
    // bypass that buffer and need only the descriptor moved.
    if (file->writing) return fseeko(file->file, offset, whence) == 0;
    std::fflush(file->file);
    return lseek(fileno(file->file), offset, whence) >= 0;
}

int64_t OSFile_Tell(OSFileEntry* file) {
    CheckEntry(file);
    if (file->stream != nullptr) return static_cast<int64_t>(file->stream->position);
    // ftello counts buffered bytes: after writing 10 bytes to a new file it answers 10, while the
    // descriptor may still stand at 0.
    if (file->writing) return ftello(file->file);
    std::fflush(file->file);
    return lseek(fileno(file->file), 0, SEEK_CUR);
}

uint64_t OSFile_Size(OSFileEntry* file) {
    CheckEntry(file);
    if (file->stream != nullptr && (file->stream->flags & kCSF_Reading) != 0) return file->stream->size;
    // Without the flush, fstat would miss bytes still in the buffer. For a "w" file the result is
    // the size of the temporary file, not of the target.
    if (file->writing) std::fflush(file->file);
    struct stat info;
    if (fstat(fileno(file->file), &info) != 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}

uint64_t OSFile_GetModTime(OSFileEntry* file) {
    CheckEntry(file);
    struct stat info;
    if (fstat(fileno(file->file), &info) != 0) return 0;
    return win32::FileTimeFromUnix(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec));
}

bool OSFile_IsCompressed(const OSFileEntry* file) {
    return file != nullptr && file->stream != nullptr && (file->stream->flags & kCSF_Compressed) != 0;
}

bool OSFile_Close(OSFileEntry* file, uint32_t flags) {
    if (file == nullptr) return false;
    FILE* stream;
    bool temporary;
    bool quiet;
    char temporaryPath[1024];
    char targetPath[1024];
    {
        // Everything needed is copied out and the slot emptied under the lock; the fclose and the
        // possibly long retries of ReplaceTarget then run without holding up other files.
        ScopedCriticalSection lock(&g_tableLock);
        CheckEntry(file);
        TB_ASSERT(file->stream == nullptr, "a compressed stream is closed with OSFile_CloseStream");
        stream = file->file;
        temporary = file->temporary != 0;
        quiet = ((flags | file->openFlags) & kOSFileQuiet) != 0;
        std::memcpy(temporaryPath, file->temporaryPath, sizeof temporaryPath);
        std::memcpy(targetPath, file->targetPath, sizeof targetPath);
        ClearEntry(file);
    }
    // fclose writes out the rest of the buffer, so its result decides whether the temporary file
    // may replace the target.
    bool closed = std::fclose(stream) == 0;
    if (!temporary) return closed;
    if (!closed) {
        tb::DebugPrintf("OSFile_Close: writing '%s' failed; '%s' keeps its old content\n", temporaryPath,
                        targetPath);
        return false;
    }
    return ReplaceTarget(temporaryPath, targetPath, quiet);
}

// Closes without replacing: a temporary file is deleted and its target stays as it was.
bool OSFile_Abandon(OSFileEntry* file) {
    if (file == nullptr) return false;
    FILE* stream;
    bool temporary;
    char temporaryPath[1024];
    {
        ScopedCriticalSection lock(&g_tableLock);
        CheckEntry(file);
        if (file->stream != nullptr) CompressedStream_Free(file->stream);
        stream = file->file;
        temporary = file->temporary != 0;
        std::memcpy(temporaryPath, file->temporaryPath, sizeof temporaryPath);
        ClearEntry(file);
    }
    std::fclose(stream);
    if (temporary) unlink(temporaryPath);
    return true;
}

OSFileEntry* OSFile_FindByStream(const FILE* stream) {
    // Free slots hold a null file, so a null stream would match the first of them.
    if (stream == nullptr) return nullptr;
    ScopedCriticalSection lock(&g_tableLock);
    for (OSFileEntry& entry : g_table)
        if (entry.file == stream) return &entry;
    return nullptr;
}

// Empties the slot but neither closes the stream nor moves or deletes a temporary file; that is
// left to the caller.
bool OSFile_ForgetStream(const FILE* stream) {
    if (stream == nullptr) return false;
    ScopedCriticalSection lock(&g_tableLock);
    for (OSFileEntry& entry : g_table) {
        if (entry.file != stream) continue;
        if (entry.stream != nullptr) CompressedStream_Free(entry.stream);
        ClearEntry(&entry);
        return true;
    }
    return false;
}

int32_t OSFile_OpenCount() {
    // The lock makes the count consistent, but it may be out of date as soon as the function
    // returns.
    ScopedCriticalSection lock(&g_tableLock);
    int32_t count = 0;
    for (const OSFileEntry& entry : g_table)
        if (entry.file != nullptr) ++count;
    return count;
}
