/*
 * Hands out bytes by advancing an offset in the current chunk, and takes a further chunk from the
 * heap when a request does not fit. Chunks 0 to `current` are allocated, and Reset and Destroy
 * free by that rule. A null `chunks` marks the empty arena, which Alloc, Reset and Destroy all
 * turn away.
 */
#include "app/boot/chunk_arena.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"

#include <cstring>

namespace {

constexpr uint32_t kChunkAlignment = 16;

} // namespace

bool ChunkArena_Init(ChunkArena* arena, uint64_t capacity, uint64_t chunkSize) {
    *arena = {};
    // Both limits keep the sizes within the 32 bits they are cast to; with 8-byte pointers the
    // capacity may reach 536870911.
    if (capacity == 0 || chunkSize == 0 || chunkSize > UINT32_MAX || capacity > UINT32_MAX / sizeof(uint8_t*))
        return false;
    auto** chunks = static_cast<uint8_t**>(
        Mem_Alloc(static_cast<uint32_t>(capacity * sizeof(uint8_t*)), kChunkAlignment));
    if (chunks == nullptr) return false;
    std::memset(chunks, 0, capacity * sizeof(uint8_t*));
    chunks[0] = static_cast<uint8_t*>(Mem_Alloc(static_cast<uint32_t>(chunkSize), kChunkAlignment));
    if (chunks[0] == nullptr) {
        Mem_Free(chunks);
        return false;
    }
    *arena = {chunkSize, capacity, chunks, 0, 0};
    return true;
}

void* ChunkArena_Alloc(ChunkArena* arena, uint64_t size) {
    if (arena->chunks == nullptr || size > arena->chunkSize) return nullptr;
    // With 1024-byte chunks and 1000 bytes used, 24 more still fit; 25 move on and leave those 24
    // unused.
    if (arena->used + size > arena->chunkSize) {
        // A request past the last chunk is refused rather than indexing past the pointer array.
        if (arena->current + 1 >= arena->capacity) return nullptr;
        auto* chunk =
            static_cast<uint8_t*>(Mem_Alloc(static_cast<uint32_t>(arena->chunkSize), kChunkAlignment));
        // Nothing has changed yet, so after a failure the arena can still serve smaller requests.
        if (chunk == nullptr) return nullptr;
        arena->chunks[++arena->current] = chunk;
        arena->used = 0;
    }
    void* bytes = arena->chunks[arena->current] + arena->used;
    arena->used += size;
    return bytes;
}

void ChunkArena_Reset(ChunkArena* arena) {
    if (arena->chunks == nullptr) return;
    for (uint64_t i = 1; i <= arena->current; ++i) {
        Mem_Free(arena->chunks[i]);
        arena->chunks[i] = nullptr;
    }
    arena->current = 0;
    arena->used = 0;
}

void ChunkArena_Destroy(ChunkArena* arena) {
    if (arena->chunks == nullptr) return;
    ChunkArena_Reset(arena);
    Mem_Free(arena->chunks[0]);
    Mem_Free(arena->chunks);
    *arena = {};
}
