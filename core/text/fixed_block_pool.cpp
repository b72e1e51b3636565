#include "core/text/fixed_block_pool.h"

#include "core/system/assert.h"

#include <cstring>

void FixedBlockPool_Init(FixedBlockPool* pool, void* memory, int32_t byteSize, int32_t blockSize) {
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

void* FixedBlockPool_Take(FixedBlockPool* pool) {
    void* block = pool->freeHead;
    if (block == nullptr) return nullptr;
    std::memcpy(&pool->freeHead, block, sizeof pool->freeHead);
    ++pool->used;
    return block;
}

void FixedBlockPool_Give(FixedBlockPool* pool, void* block) {
    TB_ASSERT(FixedBlockPool_Contains(pool, block), "block %p is not from this pool", block);
    std::memcpy(block, &pool->freeHead, sizeof pool->freeHead);
    pool->freeHead = block;
    --pool->used;
}

bool FixedBlockPool_Contains(const FixedBlockPool* pool, const void* p) {
    const auto* byte = static_cast<const uint8_t*>(p);
    return pool->base != nullptr && byte >= pool->base &&
           byte < pool->base + static_cast<int64_t>(pool->capacity) * pool->blockSize;
}
