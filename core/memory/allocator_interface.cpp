/*
 * Forwards to one pool, ignoring the requested size, alignment and tag.
 */
#include "core/memory/allocator_interface.h"

#include "core/memory/mem_pool.h"

void* PoolAllocator::Allocate(uint32_t, uint32_t, const char*) {
    return Mem_PoolAlloc(pool_);
}

void PoolAllocator::Free(void* pointer) {
    Mem_PoolFree(pool_, pointer);
}
