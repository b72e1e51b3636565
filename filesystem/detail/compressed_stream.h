// The state of one compressed stream, shared by the OS file layer's sources. One per stream,
// owned by its OS file entry from the compressed open to OSFile_CloseStream.
#pragma once

#include "filesystem/os_file.h"

#include <zlib.h>

#include <cstdint>

constexpr uint32_t kCompressedStreamBufferSize = 65536;

constexpr uint32_t kCSF_Compressed = 0x1;
constexpr uint32_t kCSF_Reading = 0x2;

/// Why a read stream gives no more bytes.
enum eCompressedStatus : uint8_t {
    kCS_Ok = 0,
    kCS_Ended = 1,  // the zlib stream ended where the header said
    kCS_Failed = 2, // corrupt, truncated or unreadable; a backward seek starts over
};

struct CompressedStreamState {
    uint32_t flags;
    uint64_t size;     // reading: the header's uncompressed size; writing: bytes written so far
    uint64_t position; // uncompressed
    z_stream* zstream;
    uint8_t* buffer;
    z_stream stream;
    uint8_t status;
    uint8_t input[kCompressedStreamBufferSize];   // staging between the file and zlib
    uint8_t scratch[kCompressedStreamBufferSize]; // where skipped bytes go
};

uint64_t CompressedStream_Read(OSFileEntry* file, CompressedStreamState* state, void* buffer, uint64_t count);
uint64_t CompressedStream_Write(OSFileEntry* file, CompressedStreamState* state, const void* buffer,
                                uint64_t count);
/// Ends zlib's work and frees the state.
void CompressedStream_Free(CompressedStreamState* state);
bool CompressedStream_Seek(OSFileEntry* file, CompressedStreamState* state, int64_t offset, int32_t origin);
