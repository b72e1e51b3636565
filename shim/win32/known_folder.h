// Known folders and free disc space. The Saved Games folder is $XDG_DATA_HOME/Wyrmfall
// ($HOME/.local/share/Wyrmfall without it) unless SHSetKnownFolderPath redirected it; the
// Pictures folder is "Pictures" inside it (and follows the redirection); the other known
// folders are not offered. Paths are narrow UTF-8 with '/' separators.
#pragma once

#include "shim/win32/types.h"
#include "shim/win32/uuid.h"

namespace win32 {

using HRESULT = int32_t;
using KNOWNFOLDERID = UUID;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT HRESULT_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);

constexpr DWORD KF_FLAG_INIT = 0x00000800;
constexpr DWORD KF_FLAG_DONT_VERIFY = 0x00004000;
constexpr DWORD KF_FLAG_CREATE = 0x00008000;

/// {4C5C32FF-BB9D-43b0-B5B4-2D72E54EAAA4}
constexpr KNOWNFOLDERID FOLDERID_SavedGames = {
    0x4C5C32FF, 0xBB9D, 0x43B0, {0xB5, 0xB4, 0x2D, 0x72, 0xE5, 0x4E, 0xAA, 0xA4}};
/// {33E28130-4E1E-4676-835A-98395C3BC3BB}
constexpr KNOWNFOLDERID FOLDERID_Pictures = {
    0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};

/// The folder's path in a block the caller frees with CoTaskMemFree. With KF_FLAG_CREATE the
/// folder and its parents are made (mode 0700); unless KF_FLAG_DONT_VERIFY the folder must exist
/// and be writable, else E_ACCESSDENIED (or the path error) and *path null. Any thread.
HRESULT SHGetKnownFolderPath(const KNOWNFOLDERID& id, DWORD flags, HANDLE token, char** path);
/// Redirects the Saved Games folder to `path` (copied; shorter than PATH_MAX). E_INVALIDARG for another
/// folder, an empty or over-long path. Main thread, before the folder is asked for.
HRESULT SHSetKnownFolderPath(const KNOWNFOLDERID& id, DWORD flags, HANDLE token, const char* path);
/// Tests: forgets a redirection.
void ResetKnownFolderPaths();
/// Why the last SHGetKnownFolderPath of this thread failed, in words ("" after a success): an
/// over-long or missing HOME / XDG_DATA_HOME, something that is not a folder in its place, or
/// the system's error text.
const char* KnownFolderProblem();
void CoTaskMemFree(void* block);

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
};

/// statvfs of the folder: bytes available to the caller (f_bavail × f_frsize), the volume's
/// size and its free bytes; each output may be null. FALSE with the last error set when the
/// folder cannot be examined.
BOOL GetDiskFreeSpaceExA(const char* folder, ULARGE_INTEGER* availableToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);
/// Tests: every later call answers these available bytes (null: the file system's answer again).
void OverrideDiskFreeSpace(const uint64_t* availableBytes);

} // namespace win32
