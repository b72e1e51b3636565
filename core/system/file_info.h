// Queries on files addressed by name: existence, size, times, deletion and symbolic links.
// The engine's own file system (mounts, packages) lies above and apart from these.
// Any thread; failures read as false, -1 or 0.
#pragma once

#include <cstdint>

/// A file time: 100-nanosecond intervals since 1601-01-01 UTC; 0 when not available.
using FileTime = uint64_t;

/// Bytes of the reparse-data buffer File_GetReparsePoint fills.
constexpr uint32_t kReparseBufferBytes = 65556;

/// A file or a directory exists at the path.
bool File_Exists(const char* path);
/// Something that is not a directory exists at the path.
bool File_IsFile(const char* path);
/// The size in bytes (all 64 bits); -1 when the query fails or the path is a directory.
int64_t File_GetSize(const char* path);
FileTime File_GetLastWriteTime(const char* path);
/// 0 where the file system keeps no creation time.
FileTime File_GetCreationTime(const char* path);
FileTime File_GetLastAccessTime(const char* path);
bool File_Delete(const char* path);

/// Reads the reparse data of the link at `path` itself (not its target) into `buffer` of
/// kReparseBufferBytes, in the symbolic-link layout. False when there is none.
bool File_GetReparsePoint(void* buffer, const char* path);
/// The path is a symbolic link (checked from its attributes before anything is opened).
bool File_IsSymbolicLink(const char* path);
/// The link's target (its print name) in `out` of `outSize` bytes, always terminated and
/// cut at a whole character; the empty text when it cannot be read.
char* File_ReadSymbolicLink(char* out, uint32_t outSize, const char* path);

/// File_OpenRegular's extra refusals, for files in folders others can write into (the save
/// folder): a file with other names (hard links: EMLINK), so nothing is written through a name
/// elsewhere; a file whose own folder is a symbolic link (ELOOP).
constexpr unsigned kFileSoleLink = 1;
constexpr unsigned kFileFolderNoLink = 2;

/// Opens a data file only when it is a regular file, without ever waiting on what is not (a
/// named pipe, a device): `flags` are open(2) flags (O_RDONLY, O_RDWR, O_APPEND, O_CREAT,
/// O_NOFOLLOW ...; O_TRUNC only once the file passed). Answers the descriptor (close-on-exec,
/// blocking), or -1 with errno set: EISDIR for a directory, EINVAL for anything else that is not
/// a regular file, ELOOP for a link O_NOFOLLOW refused, or one of `rules`' refusals. `found`
/// (when given) receives what lay at the path, so callers can say what it was.
int File_OpenRegular(const char* path, int flags, unsigned* found = nullptr, unsigned rules = 0);
/// A temporary made anew for writing (mode `mode`): a stale one of that name (a file, a link, a
/// named pipe) is removed first and the file is created exclusively (O_CREAT | O_EXCL), so
/// nothing that another name shares or a link points at is written. -1 with errno set (EISDIR
/// when a folder has the name).
int File_CreateFresh(const char* path, unsigned mode);
/// "a directory", "a named pipe", "a character device", "a block device", "a socket", or
/// "not a regular file", for a st_mode that File_OpenRegular refused; null for a regular file.
const char* File_DescribeNonRegular(unsigned mode);
