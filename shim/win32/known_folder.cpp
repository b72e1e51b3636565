/*
 * Works out the save and picture folder paths, checks or makes them on disc, and answers
 * free-space queries. SHGetKnownFolderPath starts from the redirected path, or from the
 * environment through DefaultSavedGames, appends the Pictures part where asked, then verifies the
 * result before handing out a malloc'd copy. One mutex guards the redirection and the free-space
 * override. The reason for a failure is kept per thread, so KnownFolderProblem must be asked on
 * the thread that failed.
 */
#include "shim/win32/known_folder.h"

#include "shim/win32/file_attributes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace win32 {
namespace {

constexpr size_t kFolderPathSize = PATH_MAX;

// Held for the copies and the environment lookup, but not across mkdir, stat or statvfs, so a slow
// disc does not block other callers.
std::mutex g_lock;
// An empty first byte means no redirection; the default is then worked out anew on each request.
constinit char g_savedGames[kFolderPathSize] = {};
constinit bool g_freeOverridden = false;
constinit uint64_t g_freeOverride = 0;
thread_local const char* t_problem = "";

bool SameId(const KNOWNFOLDERID& a, const KNOWNFOLDERID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool DefaultSavedGames(char* out, size_t size) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    int written = -1;
    // A relative XDG_DATA_HOME counts as unset and falls through to HOME, but an absolute one that
    // is too long fails without trying HOME.
    if (data != nullptr && data[0] == '/') {
        written = std::snprintf(out, size, "%s/Wyrmfall", data);
        if (written < 0 || static_cast<size_t>(written) >= size)
            t_problem = "XDG_DATA_HOME is too long for a save folder path";
    } else if (home != nullptr && home[0] == '/') {
        written = std::snprintf(out, size, "%s/.local/share/Wyrmfall", home);
        if (written < 0 || static_cast<size_t>(written) >= size) t_problem = "HOME is too long for a save folder path";
    } else {
        t_problem = "neither XDG_DATA_HOME nor HOME names an absolute folder";
        return false;
    }
    // snprintf returns the length it wanted without the terminator, so a result equal to size
    // already means a cut path.
    return written > 0 && static_cast<size_t>(written) < size;
}

// mkdir -p; EEXIST on the way is fine, the final check decides.
bool MakeFolders(const char* path) {
    char partial[kFolderPathSize];
    const size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof partial) {
        t_problem = "the path is too long";
        return false;
    }
    std::memcpy(partial, path, length + 1);
    // Cuts the path at each separator and once at its end: "/a/b" makes "/a", then "/a/b".
    // Starting at 1 keeps the leading slash from giving mkdir an empty name.
    for (size_t i = 1; i <= length; ++i) {
        if (partial[i] != '/' && partial[i] != '\0') continue;
        const char saved = partial[i];
        partial[i] = '\0';
        if (mkdir(partial, 0700) != 0 && errno != EEXIST) {
            t_problem = std::strerror(errno);
            return false;
        }
        partial[i] = saved;
    }
    return true;
}

HRESULT FromErrno(int error) {
    // Any other error, a full or read-only disc included, reads as access denied.
    return error == ENOENT || error == ENOTDIR ? HRESULT_PATH_NOT_FOUND : E_ACCESSDENIED;
}

} // namespace

HRESULT SHGetKnownFolderPath(const KNOWNFOLDERID& id, DWORD flags, HANDLE, char** path) {
    if (path == nullptr) return E_INVALIDARG;
    *path = nullptr;
    const bool pictures = SameId(id, FOLDERID_Pictures);
    if (!pictures && !SameId(id, FOLDERID_SavedGames)) return E_INVALIDARG;
    // A second, unverified ask (for the message box) keeps the first ask's reason.
    if ((flags & KF_FLAG_DONT_VERIFY) == 0) t_problem = "";
    char folder[kFolderPathSize];
    {
        std::lock_guard guard(g_lock);
        if (g_savedGames[0] != '\0')
            std::memcpy(folder, g_savedGames, sizeof folder);
        else if (!DefaultSavedGames(folder, sizeof folder))
            return E_FAIL;
    }
    if (pictures) {
        const size_t length = std::strlen(folder);
        constexpr char kPictures[] = "/Pictures";
        // sizeof kPictures is 10 with its terminator, so where PATH_MAX is 4096 a folder of 4086
        // characters still fits and one of 4087 does not.
        if (length + sizeof kPictures > sizeof folder) {
            t_problem = "the Pictures folder path is too long";
            return E_FAIL;
        }
        std::memcpy(folder + length, kPictures, sizeof kPictures);
    }
    // KF_FLAG_DONT_VERIFY wins over KF_FLAG_CREATE: with both set no folder is made and the path
    // is returned untested.
    if ((flags & KF_FLAG_DONT_VERIFY) == 0) {
        if ((flags & KF_FLAG_CREATE) != 0 && !MakeFolders(folder)) return FromErrno(errno);
        struct stat info;
        if (stat(folder, &info) != 0) {
            t_problem = std::strerror(errno);
            return FromErrno(errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            t_problem = "something that is not a folder is in its place";
            return HRESULT_PATH_NOT_FOUND;
        }
        // Making a file in a folder takes both write and search permission.
        if (access(folder, W_OK | X_OK) != 0) {
            t_problem = std::strerror(errno);
            return E_ACCESSDENIED;
        }
    }
    const size_t size = std::strlen(folder) + 1;
    *path = static_cast<char*>(std::malloc(size));
    if (*path == nullptr) return E_FAIL;
    std::memcpy(*path, folder, size);
    return S_OK;
}

HRESULT SHSetKnownFolderPath(const KNOWNFOLDERID& id, DWORD, HANDLE, const char* path) {
    if (!SameId(id, FOLDERID_SavedGames) || path == nullptr || path[0] == '\0') return E_INVALIDARG;
    const size_t length = std::strlen(path);
    if (length >= kFolderPathSize) return E_INVALIDARG;
    std::lock_guard guard(g_lock);
    std::memcpy(g_savedGames, path, length + 1);
    return S_OK;
}

void ResetKnownFolderPaths() {
    std::lock_guard guard(g_lock);
    g_savedGames[0] = '\0';
}

const char* KnownFolderProblem() {
    return t_problem;
}

void CoTaskMemFree(void* block) {
    std::free(block);
}

BOOL GetDiskFreeSpaceExA(const char* folder, ULARGE_INTEGER* availableToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
    struct statvfs volume;
    if (folder == nullptr || statvfs(folder, &volume) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // f_bavail leaves out the blocks reserved for root, which f_bfree below includes. The override
    // replaces this figure alone; total and totalFree stay the volume's own.
    uint64_t available = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
    {
        std::lock_guard guard(g_lock);
        if (g_freeOverridden) available = g_freeOverride;
    }
    if (availableToCaller != nullptr) availableToCaller->QuadPart = available;
    if (total != nullptr) total->QuadPart = static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize;
    if (totalFree != nullptr) totalFree->QuadPart = static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize;
    return TRUE;
}

void OverrideDiskFreeSpace(const uint64_t* availableBytes) {
    std::lock_guard guard(g_lock);
    // The flag is kept apart from the value so that an override of 0 bytes, a full disc, differs
    // from no override.
    g_freeOverridden = availableBytes != nullptr;
    g_freeOverride = availableBytes != nullptr ? *availableBytes : 0;
}

} // namespace win32
