/*
 * Answers questions about paths through the win32 shim and turns its results into plain values.
 * Size and times share one attribute query, while links take a second step that reads the reparse
 * data into a heap buffer freed on return. Nothing is cached, so two calls on one path can see
 * different states of the file system. Opening and creating pass straight through to the shim.
 */
#include "core/system/file_info.h"

#include "shim/win32/file_attributes.h"
#include "shim/win32/text_conversion.h"

#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// The callers pass an uninitialised struct, so they may read it only after this returned true.
bool Query(const char* path, win32::WIN32_FILE_ATTRIBUTE_DATA* data) {
    return win32::GetFileAttributesExA(path, win32::GetFileExInfoStandard, data) != 0;
}

FileTime Join(const win32::FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// A zeroed reparse buffer on the heap: 64 KiB is too much for a 64 KiB engine thread stack.
std::unique_ptr<uint8_t[]> ReadReparseData(const char* path) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReparseBufferBytes]());
    if (!File_GetReparsePoint(buffer.get(), path)) return nullptr;
    return buffer;
}

} // namespace

bool File_Exists(const char* path) {
    return win32::GetFileAttributesA(path) != win32::INVALID_FILE_ATTRIBUTES;
}

bool File_IsFile(const char* path) {
    win32::DWORD attributes = win32::GetFileAttributesA(path);
    return attributes != win32::INVALID_FILE_ATTRIBUTES &&
           (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int64_t File_GetSize(const char* path) {
    win32::WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Query(path, &data) || (data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    return static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

FileTime File_GetLastWriteTime(const char* path) {
    win32::WIN32_FILE_ATTRIBUTE_DATA data;
    return Query(path, &data) ? Join(data.ftLastWriteTime) : 0;
}

FileTime File_GetCreationTime(const char* path) {
    win32::WIN32_FILE_ATTRIBUTE_DATA data;
    return Query(path, &data) ? Join(data.ftCreationTime) : 0;
}

FileTime File_GetLastAccessTime(const char* path) {
    win32::WIN32_FILE_ATTRIBUTE_DATA data;
    return Query(path, &data) ? Join(data.ftLastAccessTime) : 0;
}

bool File_Delete(const char* path) {
    return win32::DeleteFileA(path) != 0;
}

bool File_GetReparsePoint(void* buffer, const char* path) {
    // The byte count is dropped, so callers learn only success; File_ReadSymbolicLink therefore
    // checks offsets against the whole buffer.
    win32::DWORD returned = 0;
    return win32::QueryReparsePointA(path, buffer, kReparseBufferBytes, &returned) != 0;
}

bool File_IsSymbolicLink(const char* path) {
    win32::DWORD attributes = win32::GetFileAttributesA(path);
    // The failure value has every bit set in Win32 and would pass the flag test, so it is ruled
    // out first.
    if (attributes == win32::INVALID_FILE_ATTRIBUTES ||
        (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    std::unique_ptr<uint8_t[]> data = ReadReparseData(path);
    // Other kinds of reparse point, such as junctions, carry the same attribute; only the tag
    // tells a symbolic link apart.
    return data != nullptr && reinterpret_cast<const win32::REPARSE_DATA_BUFFER*>(data.get())->ReparseTag ==
                                  win32::IO_REPARSE_TAG_SYMLINK;
}

char* File_ReadSymbolicLink(char* out, uint32_t outSize, const char* path) {
    if (out == nullptr || outSize == 0) return out;
    // Every early return below then leaves an empty, terminated text.
    out[0] = '\0';
    std::unique_ptr<uint8_t[]> data = ReadReparseData(path);
    if (data == nullptr) return out;
    const auto* reparse = reinterpret_cast<const win32::REPARSE_DATA_BUFFER*>(data.get());
    // Offsets come from the file system; keep them inside the buffer.
    constexpr uint32_t kRoom = kReparseBufferBytes - win32::kReparseHeaderSize;
    uint32_t offset = reparse->PrintNameOffset;
    uint32_t length = reparse->PrintNameLength;
    // The 2 bytes are room for the terminator written behind the name. Offset 20 and length 10 put
    // it in bytes 30 and 31, so 32 bytes must fit.
    if (offset + length + 2 > kRoom) return out;
    auto* names = reinterpret_cast<char16_t*>(data.get() + win32::kReparseHeaderSize);
    // Offsets and lengths count bytes, so they are halved to index 16-bit units.
    names[(offset + length) / 2] = 0;
    const char16_t* printName = names + offset / 2;
    // Convert, then cut at the last whole character that fits with its terminator.
    int needed = win32::WideCharToMultiByte(win32::CP_UTF8, 0, printName, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator, so an empty name still needs 1 and 0 can only mean
    // failure.
    if (needed <= 0) return out;
    if (static_cast<uint32_t>(needed) <= outSize) {
        win32::WideCharToMultiByte(win32::CP_UTF8, 0, printName, -1, out, static_cast<int>(outSize), nullptr,
                                   nullptr);
    } else {
        // The conversion fails on a short buffer instead of cutting the text, so the whole text is
        // converted first.
        std::unique_ptr<char[]> whole(new char[static_cast<size_t>(needed)]);
        win32::WideCharToMultiByte(win32::CP_UTF8, 0, printName, -1, whole.get(), needed, nullptr, nullptr);
        // A continuation byte at the cut means a character would be split, so the cut moves back
        // to its lead byte. With outSize 4 and the bytes 61 62 C3 A9, it goes from 3 to 2 and
        // leaves "ab".
        uint32_t cut = outSize - 1;
        while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
        std::memcpy(out, whole.get(), cut);
        out[cut] = '\0';
    }
    out[outSize - 1] = '\0';
    return out;
}

// File_OpenRegular hands its rules over untranslated, so both sets of flags must keep equal
// values.
static_assert(kFileSoleLink == win32::kOpenSoleLink && kFileFolderNoLink == win32::kOpenFolderNoLink);

int File_OpenRegular(const char* path, int flags, unsigned* found, unsigned rules) {
    return win32::OpenRegularFile(path, flags, rules, found);
}

int File_CreateFresh(const char* path, unsigned mode) {
    return win32::CreateFreshFile(path, mode);
}

const char* File_DescribeNonRegular(unsigned mode) {
    // The answers are string literals, so callers must not free them. A mode that matches none of
    // the tests, such as a symbolic link's, gets the last one.
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}
