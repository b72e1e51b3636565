// The save stream: the bytes of the save section being written or read, with a cursor and a
// limit. A write that does not fit and a read past the end transfer nothing and set the error
// state (1 overflow, 2 short read), which stays until the next stream begins. The save games
// point it at their section buffers; blocks write and read themselves through it. Main thread.
//
//   SaveData_BeginWriteStream(buffer, sizeof buffer);
//   SaveData_WriteBytes(&block, sizeof block);        // false: it did not fit
//   SaveData_BeginReadStream(buffer, SaveData_StreamUsed());
#pragma once

#include <cstdint>

enum eSaveStreamError : int32_t {
    kSaveStreamOk = 0,
    kSaveStreamOverflow = 1,
    kSaveStreamUnderflow = 2,
};

void SaveData_BeginWriteStream(void* buffer, uint32_t capacity);
void SaveData_BeginReadStream(const void* data, uint32_t length);
/// No stream: writes and reads fail.
void SaveData_EndStream();
bool SaveData_WriteBytes(const void* source, uint32_t length);
/// A short read leaves the destination as it was.
bool SaveData_ReadBytes(void* destination, uint32_t length);
/// Bytes written or read so far.
uint32_t SaveData_StreamUsed();
int32_t SaveData_StreamError();
