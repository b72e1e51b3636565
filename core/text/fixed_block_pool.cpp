/*
 * Threads a free list through the caller's memory: each block starts with the address of the next,
 * the last with null.
 */
#include "core/text/fixed_block_pool.h"

#include <cstring>

void FixedBlockPool_Init(FixedBlockPool* pool, void* memory, int32_t byteSize, int32_t blockSize) {
    // A request of 20 becomes (20 + 7) & ~7 = 24.
    blockSize = blockSize < 8 ? 8 : (blockSize + 7) & ~7;
    pool->base = static_cast<uint8_t*>(memory);
    pool->size = byteSize;
    pool->blockSize = blockSize;
    pool->capacity = byteSize > 0 ? byteSize / blockSize : 0;
    pool->used = 0;
    pool->freeHead = pool->capacity > 0 ? pool->base : nullptr;
    for (int32_t i = 0; i < pool->capacity; ++i) {
        uint8_t* block = pool->base + static_cast<int64_t>(i) * blockSize;
        void* next = i + 1 < pool->capacity ? block + blockSize : nullptr;
        std::memcpy(block, &next, sizeof next);
    }
}
