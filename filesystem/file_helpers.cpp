/*
 * Whole-file transfers as one open, one read or write and one close; an entry once opened is given
 * back on success and failure alike.
 */
#include "filesystem/file_helpers.h"

#include "filesystem/os_file.h"

#include <cstring>

bool File_ReadAll(const char* path, void* buffer, uint64_t capacity) {
    OSFileEntry* file = OSFile_Open(path, "rb", 0);
    if (file == nullptr) return false;
    const uint64_t size = OSFile_Size(file);
    // With capacity 16, 15 bytes are read and 16 refused.
    if (size >= capacity) {
        OSFile_Close(file, 0);
        return false;
    }
    const bool read = OSFile_Read(file, buffer, size) == size;
    const bool closed = OSFile_Close(file, 0);
    return read && closed;
}

bool File_WriteBuffer(const char* path, const void* data, uint64_t length) {
    OSFileEntry* file = OSFile_Open(path, "wb", 0);
    if (file == nullptr) return false;
    if (length > 0 && OSFile_Write(file, data, length) != length) {
        // Closing here would put the short file in place of the old one.
        OSFile_Abandon(file);
        return false;
    }
    return OSFile_Close(file, 0);
}

bool File_WriteText(const char* path, const char* text) {
    return File_WriteBuffer(path, text, std::strlen(text));
}
