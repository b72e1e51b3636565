// A bump arena over fixed-size chunks: hands out bytes unaligned from the current chunk and
// moves on to a new chunk when a request does not fit; Reset keeps only chunk 0. Chunks come
// from the calling thread's current heap. One owner thread.
#pragma once

#include <cstdint>

struct ChunkArena {
    uint64_t chunkSize;
    uint64_t capacity; // chunk pointers
    uint8_t** chunks;
    uint64_t current;
    uint64_t used; // bytes of the current chunk
};

constexpr uint64_t kChunkArenaDefaultChunkSize = 1024;
constexpr uint64_t kChunkArenaDefaultCapacity = 20;

/// Allocates the pointer array and chunk 0 (16-byte aligned). False, with the arena empty, when
/// either cannot be had or a size is 0.
bool ChunkArena_Init(ChunkArena* arena, uint64_t capacity = kChunkArenaDefaultCapacity,
                     uint64_t chunkSize = kChunkArenaDefaultChunkSize);
/// The next `size` bytes, or null when the request is larger than a chunk, no chunk is left to
/// move on to, or the new chunk cannot be had. [Limit: size <= chunkSize]
void* ChunkArena_Alloc(ChunkArena* arena, uint64_t size);
/// Frees chunks 1 up to the current one and starts again at offset 0 of chunk 0.
void ChunkArena_Reset(ChunkArena* arena);
/// Resets, then frees chunk 0 and the pointer array.
void ChunkArena_Destroy(ChunkArena* arena);
