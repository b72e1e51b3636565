// A pool of fixed-size blocks threaded on a free list over one caller-supplied block of
// memory. It never grows; taking from an empty pool answers null. No lock: callers
// serialise their use.
#pragma once

#include "core/system/assert.h"

#include <cstdint>
#include <cstring>

struct FixedBlockPool {
    uint8_t* base;
    int32_t size;      // bytes
    int32_t blockSize; // a multiple of 8, at least 8
    int32_t capacity;  // blocks
    void* freeHead;    // each free block's first 8 bytes point at the next; null at the end
    int32_t used;      // blocks taken
};

/// Rounds the block size up to a multiple of 8 (at least 8) and threads every block onto the
/// free list in address order.
void FixedBlockPool_Init(FixedBlockPool* pool, void* memory, int32_t byteSize, int32_t blockSize);
/// base <= p < base + capacity * blockSize.
inline bool FixedBlockPool_Contains(const FixedBlockPool* pool, const void* p) {
    const auto* byte = static_cast<const uint8_t*>(p);
    return pool->base != nullptr && byte >= pool->base &&
           byte < pool->base + static_cast<int64_t>(pool->capacity) * pool->blockSize;
}

/// The head of the free list, or null when the pool is exhausted.
inline void* FixedBlockPool_Take(FixedBlockPool* pool) {
    void* block = pool->freeHead;
    if (block == nullptr) return nullptr;
    std::memcpy(&pool->freeHead, block, sizeof pool->freeHead);
    ++pool->used;
    return block;
}

/// Pushes a block taken from this pool back on the free list.
inline void FixedBlockPool_Give(FixedBlockPool* pool, void* block) {
    TB_ASSERT(FixedBlockPool_Contains(pool, block), "block %p is not from this pool", block);
    std::memcpy(block, &pool->freeHead, sizeof pool->freeHead);
    pool->freeHead = block;
    --pool->used;
}
