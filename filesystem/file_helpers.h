// Whole-file helpers over the OS file layer's plain open, read, write and close. Writes go
// through a temporary file, so a failed write leaves the old file as it was. Any thread.
#pragma once

#include <cstdint>

/// Reads the whole file into `buffer`; false (the file closed) when its length is not below
/// `capacity`, when fewer bytes arrive, or when the close fails.
bool File_ReadAll(const char* path, void* buffer, uint64_t capacity);
/// Writes the text without its terminator to a new file that replaces `path` at the close.
bool File_WriteText(const char* path, const char* text);
/// Writes `length` bytes the same way.
bool File_WriteBuffer(const char* path, const void* data, uint64_t length);
