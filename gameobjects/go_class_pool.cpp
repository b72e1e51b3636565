// Pooled classes: blocks from the class's pool in a package heap, back to the owning heap's.
#include "gameobjects/go_class_pool.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "framework/pools/named_pool_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

MemPool* ClassPool_FindPool(const NamedPoolType* kind, const HeapZone* heap) {
    return kind != nullptr && heap != nullptr ? kind->FindPool(const_cast<HeapZone*>(heap)) : nullptr;
}

namespace {

// The pool a thread last used, per kind and heap, kept while no pool has gone since (the
// registry's pool generation): finding the owning heap takes the zone list's lock and the
// registry lookup walks a tree, which this saves on the common path.
struct LastPool {
    const NamedPoolType* kind;
    const HeapZone* heap;
    MemPool* pool;
    uint8_t* runStart; // the pool's first run of blocks, where most of them lie
    uint8_t* runEnd;
    uint32_t generation;
};
thread_local constinit LastPool t_last{nullptr, nullptr, nullptr, nullptr, nullptr, 0};

MemPool* Remember(const NamedPoolType* kind, const HeapZone* heap, MemPool* pool) {
    if (pool == nullptr) return nullptr;
    t_last = LastPool{kind, heap, pool, nullptr, nullptr, NamedPoolRegistry_PoolGeneration()};
    Mem_PoolInitialRun(pool, &t_last.runStart, &t_last.runEnd);
    return pool;
}

// A kind of null never matches: Remember stores only pools that exist.
bool Current(const NamedPoolType* kind) {
    return t_last.kind == kind && t_last.generation == NamedPoolRegistry_PoolGeneration();
}

bool InLastPool(const void* block) {
    const auto* p = static_cast<const uint8_t*>(block);
    return (p >= t_last.runStart && p < t_last.runEnd) || Mem_PoolOwns(t_last.pool, block);
}

} // namespace

void* ClassPool_AllocInHeap(const NamedPoolType* kind, const HeapZone* heap) noexcept {
    MemPool* pool = Current(kind) && t_last.heap == heap ? t_last.pool
                                                          : Remember(kind, heap, ClassPool_FindPool(kind, heap));
    return pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
}

void* ClassPool_Alloc(const NamedPoolType* kind, wadContext* context) noexcept {
    if (context == nullptr) context = wadCurrentContext();
    return context != nullptr ? ClassPool_AllocInHeap(kind, context->scope.heap) : nullptr;
}

void ClassPool_Free(const NamedPoolType* kind, void* block) noexcept {
    if (block == nullptr || kind == nullptr) return;
    if (Current(kind) && InLastPool(block)) {
        Mem_PoolFree(t_last.pool, block);
        return;
    }
    const HeapZone* heap = Mem_FindHeap(block);
    MemPool* pool = ClassPool_FindPool(kind, heap);
    if (pool == nullptr || !Mem_PoolOwns(pool, block)) return;
    Mem_PoolFree(Remember(kind, heap, pool), block);
}

void ClassPool_FreeIn(const NamedPoolType* kind, void* block, wadContext* context) noexcept {
    if (block == nullptr) return;
    if (context == nullptr) context = wadCurrentContext();
    MemPool* pool = context != nullptr ? ClassPool_FindPool(kind, context->scope.heap) : nullptr;
    if (pool != nullptr && Mem_PoolOwns(pool, block)) Mem_PoolFree(pool, block);
}

void tFlyingSystem_Follow(tFlyingSystem** system, uint32_t navFlags, wadContext* creatureContext) {
    const bool wanted = (navFlags & kNavFlagFly) != 0;
    if (wanted && *system == nullptr) *system = new (creatureContext) tFlyingSystem;
    if (!wanted && *system != nullptr) {
        tFlyingSystem::Destroy(*system, kGoDestroyFree);
        *system = nullptr;
    }
}

void tIOSystem_Follow(tIOSystem** system, uint32_t navFlags, wadContext* creatureContext) {
    const bool wanted = (navFlags & kNavFlagInteractiveObjects) != 0;
    if (wanted && *system == nullptr) *system = new (creatureContext) tIOSystem;
    if (!wanted && *system != nullptr) {
        tIOSystem::Destroy(*system, kGoDestroyFree);
        *system = nullptr;
    }
}

tHandleSystem* tHandleSystem_Create(bool definesHandles, bool hasSkeleton, wadContext* creatureContext) {
    return definesHandles && hasSkeleton ? new (creatureContext) tHandleSystem : nullptr;
}
