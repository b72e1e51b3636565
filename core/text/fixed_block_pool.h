// A pool of fixed-size blocks threaded on a free list over one caller-supplied block of
// memory. It never grows; taking from an empty pool answers null. No lock: callers
// serialise their use.
#pragma once

#include <cstdint>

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
/// The head of the free list, or null when the pool is exhausted.
void* FixedBlockPool_Take(FixedBlockPool* pool);
/// Pushes a block taken from this pool back on the free list.
void FixedBlockPool_Give(FixedBlockPool* pool, void* block);
/// base <= p < base + capacity * blockSize.
bool FixedBlockPool_Contains(const FixedBlockPool* pool, const void* p);
