/*
 * Finds a type's pool through a heap zone, then allocates from it or gives a block back; the
 * functions differ only in how they choose the heap.
 */
#include "resources/zone_pool.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "framework/pools/named_pool_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

namespace {

void FreeInHeap(const NamedPoolType* type, void* block, HeapZone* heap) {
    if (block == nullptr) return;
    MemPool* pool = type != nullptr && heap != nullptr ? type->FindPool(heap) : nullptr;
    if (pool == nullptr) {
        tb::DebugPrintf("ZonePool_Free: the heap of block %p has no pool of '%s'; the block is kept\n", block,
                        type != nullptr ? type->registration->name : "?");
        return;
    }
    Mem_PoolFree(pool, block);
}

} // namespace

void* ZonePool_Alloc(const NamedPoolType* type) {
    wadServer* wads = wadServer_Get();
    wadContext* current = wads != nullptr ? wads->CurrentWad() : nullptr;
    HeapZone* heap = current != nullptr ? current->scope.heap : nullptr;
    MemPool* pool = type != nullptr && heap != nullptr ? type->FindPool(heap) : nullptr;
    return pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
}

// The heap comes from the block's address, so another package may be current by now.
void ZonePool_Free(const NamedPoolType* type, void* block) {
    if (block != nullptr) FreeInHeap(type, block, Mem_FindHeap(block));
}

// The owner must lie in the heap whose pool supplied the block, because the block's own address is
// not consulted. A null owner finds no pool, so the block is logged and kept.
void ZonePool_FreeForOwner(const NamedPoolType* type, void* block, const void* owner) {
    if (block != nullptr) FreeInHeap(type, block, owner != nullptr ? Mem_FindHeap(owner) : nullptr);
}
