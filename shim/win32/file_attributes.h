// Queries on files by name: attributes, sizes and times, deletion, and the reparse data of
// symbolic links. Paths are the engine's ANSI paths; '\' is turned into '/' here. Also the
// layer's own safe opens for folders others can write into (the save folder), by system path.
#pragma once

#include "shim/win32/text_conversion.h"
#include "shim/win32/types.h"

namespace win32 {

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_NOT_A_REPARSE_POINT = 4390;

constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000Cu;
constexpr DWORD SYMLINK_FLAG_RELATIVE = 1;
constexpr DWORD MAXIMUM_REPARSE_DATA_BUFFER_SIZE = 16 * 1024;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

constexpr int GetFileExInfoStandard = 0;

/// The symbolic-link form of the reparse data; names are UTF-16 in `PathBuffer`, offsets
/// and lengths in bytes from its start.
struct REPARSE_DATA_BUFFER {
    DWORD ReparseTag;
    uint16_t ReparseDataLength;
    uint16_t Reserved;
    uint16_t SubstituteNameOffset;
    uint16_t SubstituteNameLength;
    uint16_t PrintNameOffset;
    uint16_t PrintNameLength;
    DWORD Flags;
    char16_t PathBuffer[1];
};
constexpr DWORD kReparseHeaderSize = 20; // bytes before PathBuffer

/// The attributes of the file or directory itself (a symbolic link is not followed: it has
/// FILE_ATTRIBUTE_REPARSE_POINT, and FILE_ATTRIBUTE_DIRECTORY when it points at a
/// directory). INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
/// ERROR_ACCESS_DENIED or ERROR_FILENAME_EXCED_RANGE on failure.
DWORD GetFileAttributesA(const char* path);

/// Attributes, times (100 ns since 1601; creation time 0 where the file system keeps none)
/// and size. Only GetFileExInfoStandard.
BOOL GetFileAttributesExA(const char* path, int infoLevel, void* info);

/// Removes a file (not a directory: ERROR_ACCESS_DENIED).
BOOL DeleteFileA(const char* path);

/// What opening `path` with FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS and
/// asking FSCTL_GET_REPARSE_POINT gives: the reparse data of a symbolic link, both names
/// holding its target. ERROR_NOT_A_REPARSE_POINT for anything else, ERROR_INSUFFICIENT_BUFFER
/// when `size` bytes cannot hold it; `*returned` gets the bytes written.
BOOL QueryReparsePointA(const char* path, void* buffer, DWORD size, DWORD* returned);

/// Seconds and nanoseconds since 1970 as a Windows file time (100 ns since 1601).
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);

// Not Win32: opens by system path that never wait on what is not a regular file and never write
// through a name that leads elsewhere.

/// OpenRegularFile's extra refusals (errno in brackets).
constexpr unsigned kOpenSoleLink = 1;     ///< the file has other names, hard links [EMLINK]
constexpr unsigned kOpenFolderNoLink = 2; ///< the file's own folder is a symbolic link [ELOOP]

/// Opens `path` only when it is a regular file: open(2) with `flags` and O_NONBLOCK, so a named
/// pipe or a device never holds the caller, then fstat, then blocking again. O_TRUNC is applied
/// only once the file passed every check. Answers the descriptor (close-on-exec), or -1 with
/// errno set: EISDIR for a directory, EINVAL for anything else that is not a regular file (a pipe
/// without a reader included), ELOOP for a link refused by O_NOFOLLOW, or a `rules` refusal.
/// `found` (when given) receives the st_mode of what lay at the path, 0 when unknown.
int OpenRegularFile(const char* path, int flags, unsigned rules = 0, unsigned* found = nullptr);

/// Makes `path` anew for writing (O_WRONLY, `mode`): a stale entry of that name (a file, a link,
/// a pipe) is removed, then the file is created exclusively, so nothing another name shares or a
/// link points at is ever written. -1 with errno set (EISDIR: a folder has the name).
int CreateFreshFile(const char* path, unsigned mode);

} // namespace win32
