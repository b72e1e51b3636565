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

void* ClassPool_AllocInHeap(const NamedPoolType* kind, const HeapZone* heap) noexcept {
    MemPool* pool = ClassPool_FindPool(kind, heap);
    return pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
}

void* ClassPool_Alloc(const NamedPoolType* kind, wadContext* context) noexcept {
    if (context == nullptr) context = wadCurrentContext();
    return context != nullptr ? ClassPool_AllocInHeap(kind, context->scope.heap) : nullptr;
}

void ClassPool_Free(const NamedPoolType* kind, void* block) noexcept {
    if (block == nullptr) return;
    MemPool* pool = ClassPool_FindPool(kind, Mem_FindHeap(block));
    if (pool != nullptr && Mem_PoolOwns(pool, block)) Mem_PoolFree(pool, block);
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
