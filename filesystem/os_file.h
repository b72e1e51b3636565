// The OS file table and the compressed file layer: a thin layer over the C library's files
// that keeps the open files in a 512-entry table, writes every new file through a temporary
// file that replaces its target only at a successful close, and reads and writes the engine's
// compressed format ("zlib", the 64-bit uncompressed size, one zlib stream) transparently.
//
//   OSFileEntry* file = OSFile_OpenStream(path, "wb", kOSFileCompress);
//   OSFile_Write(file, data, size);
//   bool written = OSFile_CloseStream(file); // the target changes only here
//
// Opens and closes of every thread are serialised by the "osfileinfo" lock; reads, writes,
// seeks and tells take no lock: a file is used by one thread at a time. Failures are results,
// with `errno` set to what went wrong.
#pragma once

#include <cstdint>
#include <cstdio>

struct CompressedStreamState;

/// One open file; free when `file` is null.
struct OSFileEntry {
    FILE* file;
    uint8_t temporary; // written through a temporary file
    uint8_t writing;   // opened with a mode beginning with 'w' or 'a'
    uint8_t openFlags; // the open flags, kept for the close
    char temporaryPath[1024];
    char targetPath[1024];
    CompressedStreamState* stream; // null for a plain file
};

static_assert(sizeof(OSFileEntry) == 2072);

constexpr int32_t kOSFileTableSize = 512;

// Open flags.
constexpr uint32_t kOSFileTempFolder = 0x2; ///< the temporary file goes to the folder named by "TEMP"
constexpr uint32_t kOSFileQuiet = 0x4;      ///< the close retries the final rename on any error
constexpr uint32_t kOSFileCompress = 0x8;   ///< write the compressed format (modes beginning with 'w')

constexpr uint32_t kCompressedHeaderSize = 12; ///< "zlib" and the 64-bit uncompressed size
constexpr uint32_t kCompressedMinFileSize = 13;

/// Opens `path` (a host path). A mode beginning with 'w' writes a temporary file beside the
/// target (or in "TEMP" with kOSFileTempFolder, when that folder belongs to this user); other
/// modes open the file itself. A missing file is looked up again ignoring case. Null when
/// the open fails or all 512 entries are in use (errno EMFILE, logged).
OSFileEntry* OSFile_Open(const char* path, const char* mode, uint32_t flags);
/// OSFile_Open plus the compressed format: "r..." reads a compressed file as its uncompressed
/// bytes; "w..." with kOSFileCompress writes one. A truncated header gives null.
OSFileEntry* OSFile_OpenStream(const char* path, const char* mode, uint32_t flags);

/// Reads up to `count` bytes. A plain file answers the bytes that arrived (fewer at the end
/// of the file); a compressed file answers `count` or 0, never part of it (errno EIO for a
/// corrupt or truncated stream, 0 for a read past the end).
uint64_t OSFile_Read(OSFileEntry* file, void* buffer, uint64_t count);
/// Reads up to `count` bytes at `offset` of a plain file opened for reading, leaving its
/// position where it was; `*bytes` gets the bytes that arrived. False, with nothing read,
/// when the file cannot be read at an offset (compressed, writing, a pipe): seek and read.
bool OSFile_ReadAt(OSFileEntry* file, uint64_t offset, void* buffer, uint64_t count, uint64_t* bytes);
/// Writes `count` bytes; answers count, or 0 when not everything was written.
uint64_t OSFile_Write(OSFileEntry* file, const void* buffer, uint64_t count);
/// Moves the position (origin 0 start, 1 current, 2 end). A compressed read stream moves in
/// uncompressed bytes (backwards it starts over); a compressed write stream does not move.
/// False when the position could not be reached.
bool OSFile_Seek(OSFileEntry* file, int64_t offset, int32_t origin);
/// The position (uncompressed for compressed streams); -1 when it cannot be had.
int64_t OSFile_Tell(OSFileEntry* file);
/// The uncompressed size of a compressed read stream, else the file's length.
uint64_t OSFile_Size(OSFileEntry* file);
/// The last-write time as a Windows file time (100 ns since 1601); 0 when unknown.
uint64_t OSFile_GetModTime(OSFileEntry* file);
/// The file was opened as a compressed read or write stream.
bool OSFile_IsCompressed(const OSFileEntry* file);

/// Closes the file; a temporary file then replaces its target (across file systems by a
/// copy), retried once a second up to 100 attempts while the target is busy, or on any error
/// with kOSFileQuiet (given here or at the open). The retries hold no lock. False when the
/// close or the replacement failed: the target then keeps its old content and the temporary
/// file stays. False for null.
bool OSFile_Close(OSFileEntry* file, uint32_t flags);
/// Ends compression (writing the size into the header) or decompression, then OSFile_Close.
/// A compressed write that cannot be finished removes its temporary file and answers false.
bool OSFile_CloseStream(OSFileEntry* file);
/// Closes without replacing the target: a temporary file is removed. False for null.
bool OSFile_Abandon(OSFileEntry* file);

/// Entries in use.
int32_t OSFile_OpenCount();
/// The table's entry of an open C stream; null when no entry holds it.
OSFileEntry* OSFile_FindByStream(const FILE* stream);
/// Finds the stream's entry and clears it (the caller has closed the stream itself; its
/// temporary file, if any, is left where it is). False when no entry holds it.
bool OSFile_ForgetStream(const FILE* stream);
