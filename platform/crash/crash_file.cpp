/*
 * Splits the work in two, so that the part run during a crash needs little more than system calls
 * and stack buffers. CrashFile_SetUp does the folder lookup, which allocates, and leaves the
 * finished path in a static buffer. CrashFile_Write builds a file name from that buffer, creates
 * the file, writes and flushes it. An empty buffer means that set-up has not succeeded, and
 * writing then fails at once.
 */
#include "platform/crash/crash_file.h"

#include "shim/win32/known_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds the search for a free file name, so that a crash path cannot loop for long.
constexpr int kNameTries = 64;

constinit char g_directory[kCrashPathSize] = {};

// Needs a terminated string in out. Text that does not fit with its terminator is refused and out
// stays as it was: 1020 characters plus 4 are too many for 1024 bytes.
bool AppendPath(char* out, size_t size, const char* text) {
    const size_t used = strnlen(out, size);
    const size_t length = std::strlen(text);
    if (used + length >= size) return false;
    std::memcpy(out + used, text, length + 1);
    return true;
}

// Decimal digits of a value, without the C library's locale-aware formatting.
void AppendDecimal(char* out, size_t size, uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    AppendPath(out, size, text);
}

// An existing folder is accepted, but lstat does not follow links, so a link or a plain file in
// the folder's place is refused.
bool MakeOwnFolder(const char* path) {
    if (mkdir(path, 0700) == 0 || errno == EEXIST) {
        struct stat info {};
        return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

bool WriteWhole(int fd, const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped. A
        // result of 0 counts as failure, as retrying it could go on forever.
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= static_cast<uint64_t>(written);
    }
    return true;
}

} // namespace

bool CrashFile_SetUp() {
    g_directory[0] = '\0';
    char* known = nullptr;
    const bool found = win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_CREATE, nullptr,
                                                   &known) == win32::S_OK;
    char path[kCrashPathSize] = {};
    // The order matters: the path grows piece by piece, and each folder must exist before the one
    // inside it is made.
    const bool fits = found && known != nullptr && AppendPath(path, sizeof path, known) &&
                      AppendPath(path, sizeof path, "/Wyrmfall") && MakeOwnFolder(path) &&
                      AppendPath(path, sizeof path, "/.crashdata") && MakeOwnFolder(path);
    // Comes before the test of fits, so the folder string is released on failure too.
    win32::CoTaskMemFree(known);
    if (!fits) return false;
    std::memcpy(g_directory, path, sizeof path);
    return true;
}

const char* CrashFile_Directory() {
    return g_directory;
}

bool CrashFile_Write(const void* bytes, uint64_t length, char* path, size_t pathSize) {
    if (g_directory[0] == '\0' || (bytes == nullptr && length > 0)) return false;
    // A name already taken moves on to the next number: process 4210 tries crash-4210-0.kdxfd,
    // then crash-4210-1.kdxfd. Any other open error ends the attempt.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        char name[kCrashPathSize];
        std::memcpy(name, g_directory, sizeof name);
        AppendPath(name, sizeof name, "/crash-");
        AppendDecimal(name, sizeof name, static_cast<uint64_t>(getpid()));
        AppendPath(name, sizeof name, "-");
        AppendDecimal(name, sizeof name, static_cast<uint64_t>(attempt));
        if (!AppendPath(name, sizeof name, ".kdxfd")) return false;
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // The flush is part of success: true is returned only after fsync has accepted the data.
        const bool written = WriteWhole(fd, static_cast<const uint8_t*>(bytes), length) && fsync(fd) == 0;
        close(fd);
        if (!written) {
            unlink(name);
            return false;
        }
        if (path != nullptr && pathSize > 0) {
            // A path longer than the caller's buffer is cut, and always terminated.
            const size_t n = strnlen(name, pathSize - 1);
            std::memcpy(path, name, n);
            path[n] = '\0';
        }
        return true;
    }
    return false;
}
