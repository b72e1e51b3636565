// The container's location and direct access to the file, and the module's state.
#include "platform/save/detail/save_state.h"
#include "platform/store/store.h"

#include "core/system/debug_output.h"
#include "core/system/file_info.h"
#include "shim/win32/exception.h"
#include "shim/win32/known_folder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds or creates the container file, checks that it is the right one, and moves bytes to and
// from it. The module keeps one shared state, which starts with -1 for the slots, so that slot 0
// is not taken as chosen. SaveData_InitLocation must run first, because it stores the path that
// later opens use. Reads and writes by offset then pass through SaveData_OpenFileAt, which repeats
// the file checks, and TransferAll, which finishes partial transfers. SaveData_Reset drops the
// queue and returns the state to its start values.
constexpr SaveDataState InitialState() {
    SaveDataState state{};
    state.buildNumber = kSaveUnknownBuild;
    state.currentSlot = -1;
    state.autoSlot = -1;
    state.recordedSlot = -1;
    state.request.slot = -1;
    state.request.value = -1;
    return state;
}

// constinit has the state built at compile time, so code that runs during static initialisation
// already finds the -1 slots and the fallback build number.
constinit SaveDataState g_state = InitialState();

// Appends only when the text and its NUL both fit; otherwise path stays as it was. With size 10
// and 6 characters used, 3 more fit (9 < 10, NUL at index 9), while 4 more are refused.
bool Append(char* path, size_t size, const char* text) {
    const size_t used = std::strlen(path);
    const size_t length = std::strlen(text);
    if (used + length >= size) return false;
    std::memcpy(path + used, text, length + 1);
    return true;
}

// Folder creation failures are not reported here: the file's own open reports what matters.
void MakeFolder(const char* path) {
    // EEXIST is the normal case from the second run on, so it is not logged.
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        tb::DebugPrintf("SaveData: folder \"%s\" could not be made (%s)\n", path, std::strerror(errno));
}

void PermissionsBox(const char* folder) {
    char text[kSavePathSize + 64];
    if (folder != nullptr)
        std::snprintf(text, sizeof text, "Unable to access\n%s\nPlease check your permissions", folder);
    else
        std::snprintf(text, sizeof text, "Unable to access Saved Games please check your permissions");
    win32::MessageBoxA(nullptr, text, "Permissions Error", win32::MB_OK | win32::MB_TOPMOST);
}

// Loops because pread and pwrite may move fewer bytes than asked. If 100 bytes at offset 64 move
// 60 at first, the next call asks for 40 at 124. Both calls take their own offset, so the
// descriptor's file position plays no part. A length of 0 succeeds without a call.
bool TransferAll(int fd, void* buffer, uint64_t length, int64_t offset, bool write) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t moved = write ? pwrite(fd, bytes, length, offset) : pread(fd, bytes, length, offset);
        // A signal that interrupts the call before a byte moved is no failure; the same range is
        // tried again.
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) {
            // A return of 0 leaves errno unset, yet callers turn errno into the text the user
            // sees, so a value is supplied: no space for a write, no data for a read past the end.
            if (moved == 0) errno = write ? ENOSPC : ENODATA;
            return false;
        }
        bytes += moved;
        length -= static_cast<uint64_t>(moved);
        offset += moved;
    }
    return true;
}

// Says once, until an open succeeds again, why the container is not used.
void ReportRefusal(int error, int64_t size) {
    // An open may be tried each frame while the queue has entries, so the same error is logged
    // once. A different error is logged again, and SaveData_OpenFileAt sets lastRefusal back to 0
    // when the file passes its checks. Errors without a branch below are remembered but print
    // nothing.
    if (g_state.lastRefusal == error) return;
    g_state.lastRefusal = error;
    const char* path = g_state.path;
    if (error == ELOOP)
        tb::DebugPrintf("SaveData: \"%s\" is a symbolic link; nothing is read or written through it\n", path);
    else if (error == EMLINK)
        tb::DebugPrintf(
            "SaveData: \"%s\" has other names (hard links); nothing is read or written through it\n", path);
    else if (error == EINVAL || error == EISDIR)
        tb::DebugPrintf("SaveData: \"%s\" is not a regular file; nothing is read or written through it\n",
                        path);
    else if (error == EFBIG)
        tb::DebugPrintf(
            "SaveData: \"%s\" holds %lld bytes, not a container's %u; it is left as it is (move it "
            "aside to start a new one)\n",
            path, static_cast<long long>(size), kSaveFileSize);
}

} // namespace

SaveDataState& SaveData_State() {
    return g_state;
}

// A clock supplied through the services takes precedence over the system's, so save times and the
// queue's delays all follow the same source.
int64_t SaveData_Now() {
    if (g_state.services.now != nullptr) return g_state.services.now();
    return static_cast<int64_t>(std::time(nullptr));
}

void SaveData_ShowWriteError(const char* reason) {
    char text[kSavePathSize + 256];
    std::snprintf(text, sizeof text, "Error writing %s\n%s", g_state.path, reason);
    win32::MessageBoxA(nullptr, text, "Error", win32::MB_OK | win32::MB_TOPMOST);
}

// Returns true only when a regular file of exactly kSaveFileSize with a single name is in place,
// found or newly made. The steps depend on each other: the base folder is needed for the space
// check, and the path must be stored before the file is examined.
bool SaveData_InitLocation() {
    char path[kSavePathSize] = {};
    char* known = nullptr;
    if (win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_CREATE | win32::KF_FLAG_INIT,
                                    nullptr, &known) != win32::S_OK) {
        win32::CoTaskMemFree(known);
        known = nullptr;
        // This second lookup only serves the message: without verification the folder's name may
        // still be had, so the box can show it. The function fails either way.
        win32::SHGetKnownFolderPath(win32::FOLDERID_SavedGames, win32::KF_FLAG_DONT_VERIFY, nullptr, &known);
        PermissionsBox(known != nullptr && known[0] != '\0' ? known : nullptr);
        win32::CoTaskMemFree(known);
        return false;
    }
    const bool fits = Append(path, sizeof path, known);
    win32::CoTaskMemFree(known);
    if (!fits || path[0] == '\0') {
        PermissionsBox(nullptr);
        return false;
    }

    // Free space the file system cannot tell counts as enough.
    win32::ULARGE_INTEGER available;
    uint64_t freeBytes = UINT64_MAX;
    if (win32::GetDiskFreeSpaceExA(path, &available, nullptr, nullptr)) freeBytes = available.QuadPart;

    g_state.path[0] = '\0';
    std::memset(g_state.accountText, 0, sizeof g_state.accountText);
    // Without a store user the account is 0, and its folder "0".
    std::snprintf(g_state.accountText, sizeof g_state.accountText, "%" PRIu32, Store_GetAccountId());
    if (!Append(path, sizeof path, "/Wyrmfall")) return false;
    MakeFolder(path);
    if (!Append(path, sizeof path, "/") || !Append(path, sizeof path, g_state.accountText)) return false;

    // Checked before the account folder and the container are made, so a full disc gets neither.
    // The shift by 20 turns bytes into the whole megabytes shown.
    if (freeBytes < static_cast<uint64_t>(kSaveMinFreeBytes)) {
        char text[kSavePathSize + 64];
        std::snprintf(text, sizeof text, "Requires %zd MB free disc space for\n%s/game.sav",
                      static_cast<ssize_t>(kSaveMinFreeBytes >> 20), path);
        win32::MessageBoxA(nullptr, text, "Not Enough Disk Space", win32::MB_OK);
        return false;
    }
    MakeFolder(path);
    if (!Append(path, sizeof path, "/game.sav")) return false;
    // Stored ahead of the checks below because ReportRefusal prints g_state.path.
    std::memcpy(g_state.path, path, sizeof path);

    struct stat info;
    // lstat looks at the link itself, where stat would describe its target and the link test could
    // never match. If lstat fails, for whatever reason, control goes on to the creation below,
    // whose open reports what is wrong.
    if (lstat(path, &info) == 0) {
        // Followed, a link would have the container written wherever it points.
        if (S_ISLNK(info.st_mode)) {
            ReportRefusal(ELOOP, 0);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            tb::DebugPrintf("SaveData: \"%s\" is not a regular file\n", path);
            return false;
        }
        // The container is only ever made whole and alone: another size or another name is not it.
        if (info.st_nlink > 1) {
            ReportRefusal(EMLINK, 0);
            return false;
        }
        // Compared for equality, since slots lie at fixed offsets up to the last byte. A file of
        // 33,554,399 bytes is refused and left untouched, just as a longer one is.
        if (info.st_size != kSaveFileSize) {
            ReportRefusal(EFBIG, info.st_size);
            return false;
        }
        return true;
    }
    // A new container: full size at once, zero-filled (sparse), so later writes only overwrite.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        tb::DebugPrintf("SaveData: \"%s\" could not be created (%s)\n", path, std::strerror(errno));
        return false;
    }
    const bool sized = ftruncate(fd, kSaveFileSize) == 0;
    // Kept at once, because close and unlink may change errno before the message is printed.
    const int error = errno;
    close(fd);
    if (!sized) {
        // A file left at the wrong size would be refused by the size check on the next start, so
        // it is removed and creation can be tried again.
        unlink(path);
        tb::DebugPrintf("SaveData: \"%s\" could not be sized (%s)\n", path, std::strerror(error));
        return false;
    }
    return true;
}

const char* SaveData_GetPath() {
    return g_state.path;
}

const char* SaveData_GetAccountText() {
    return g_state.accountText;
}

// With an empty path SaveData_OpenFileAt returns -1 before it touches the disc, which stops reads
// and writes alike. The account text stays.
void SaveData_ReleaseLocation() {
    g_state.path[0] = '\0';
}

void SaveData_SetBuildNumber(int32_t build) {
    g_state.buildNumber = build;
}

int32_t SaveData_GetBuildNumber() {
    return g_state.buildNumber;
}

// Returns a descriptor the caller must close, or -1. Only the access mode is kept from openFlags,
// so a caller cannot create or truncate the container by passing O_CREAT or O_TRUNC.
int SaveData_OpenFileAt(int openFlags, int64_t offset) {
    if (g_state.path[0] == '\0') return -1;
    // Checked at every open: something put in the container's place since the location was set
    // (a pipe, a folder) is refused at once instead of blocking the save queue.
    const int fd =
        File_OpenRegular(g_state.path, (openFlags & O_ACCMODE) | O_NOFOLLOW, nullptr, kFileSoleLink);
    if (fd < 0) {
        ReportRefusal(errno, 0);
        return -1;
    }
    // Zeroed so that a failed fstat reports a size of 0 and not stray stack bytes.
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size != kSaveFileSize) {
        ReportRefusal(EFBIG, info.st_size);
        close(fd);
        // Set after the report and close, which may both change errno; SaveData_Flush reads it for
        // its error box.
        errno = EFBIG;
        return -1;
    }
    g_state.lastRefusal = 0;
    if (lseek(fd, offset, SEEK_SET) != offset) {
        close(fd);
        return -1;
    }
    return fd;
}

// Opens and closes the file on each call. On failure the whole buffer is zeroed, so a caller never
// sees the front part of a read that broke off.
bool SaveData_ReadFileAt(void* buffer, uint64_t length, int64_t offset) {
    const int fd = SaveData_OpenFileAt(O_RDONLY, offset);
    const bool ok = fd >= 0 && TransferAll(fd, buffer, length, offset, false);
    if (fd >= 0) close(fd);
    if (!ok) std::memset(buffer, 0, length);
    return ok;
}

bool SaveData_WriteFileAt(const void* data, uint64_t length, int64_t offset) {
    const int fd = SaveData_OpenFileAt(O_WRONLY, offset);
    // The const_cast is sound because TransferAll only reads from the buffer when write is true.
    const bool ok = fd >= 0 && TransferAll(fd, const_cast<void*>(data), length, offset, true);
    if (fd >= 0) close(fd);
    return ok;
}

// Works on a descriptor the caller already holds. The flush needs this to put many entries and the
// syncs between them through a single open.
bool SaveData_WriteAll(int fd, const void* data, uint64_t length, int64_t offset) {
    return TransferAll(fd, const_cast<void*>(data), length, offset, true);
}

void SaveData_SetServices(const SaveDataServices& services) {
    g_state.services = services;
}

void SaveData_SetIoObserver(SaveIoObserver observer, void* user) {
    g_state.observer = observer;
    g_state.observerUser = user;
}

// The queue goes first: assigning the fresh state would overwrite the only pointer to its staging
// block and leak it. Services, observer and path are cleared too, so they must be set again before
// further use.
void SaveData_Reset() {
    SaveData_DestroyWriteQueue();
    g_state = InitialState();
}
