// The named per-heap pool registry: types that keep per-object data in fixed-size blocks
// register by name; per package heap the registry counts how many blocks the heap needs and
// holds the block pool that serves them. Main thread; the trees share the hash-id node pool,
// which must be initialised first.
//
//   NamedPool_Register(&g_soldierPool, "goSoldier", 16, sizeof(SoldierData));  // start-up row
//   NamedPoolRegistry_Build();                                                  // game init
//   NamedPoolRegistry_Find(StringHash64NoCase("goSoldier"))->AddCount(heap, 12);
//   NamedPoolRegistry_CreatePools(heap);
//   MemPool* pool = g_soldierPool->FindPool(heap);
#pragma once

#include "core/text/hash_id_tree.h"

#include <cstdint>

struct HeapZone;
struct MemPool;
struct NamedPoolType;

constexpr int kNamedPoolRegistrations = 64;

struct NamedPoolRegistration {
    const char* name;
    uint32_t blockSize; // the type's size rounded up to a multiple of the alignment
    uint32_t alignment;
    NamedPoolType** typePointer; // set by NamedPoolRegistry_Build
};

struct NamedPoolType {
    const NamedPoolRegistration* registration;
    HashIdTree pools;  // heap address -> MemPool in that heap
    HashIdTree counts; // heap address -> blocks wanted in that heap

    NamedPoolType() = default;
    /// Adds n to the heap's count, creating the count at 0 first.
    void AddCount(HeapZone* heap, uint32_t n);
    /// The heap's count; false when the heap has none.
    bool GetCount(HeapZone* heap, uint32_t* count) const;
    /// The type's pool in the heap, or null.
    MemPool* FindPool(HeapZone* heap) const;
};
static_assert(sizeof(NamedPoolType) == 40);

/// Appends a registration and clears *typePointer. False (logged, nothing stored) when the 64
/// entries are used or the alignment is not a power of two. Start-up, before the build.
bool NamedPool_Register(NamedPoolType** typePointer, const char* name, uint32_t alignment, uint32_t size);
/// Makes a type record for every registration and enters it under the case-insensitive name
/// hash. A second name with the same hash is refused with a message. Once, at game init.
void NamedPoolRegistry_Build();
/// The type registered under the name hash, or null.
NamedPoolType* NamedPoolRegistry_Find(uint64_t nameHash);
/// For every type with a count for the heap and no pool there yet: a pool with the count as its
/// first run of blocks. False when a pool could not be made (logged; the others are made).
bool NamedPoolRegistry_CreatePools(HeapZone* heap);
/// Removes the heap's count from every type.
void NamedPoolRegistry_ClearCounts(HeapZone* heap);
/// Destroys every type's pool in the heap.
void NamedPoolRegistry_DestroyPools(HeapZone* heap);
/// Package set-up: the counts of a package's memory-pool list, then the pools. Names that find
/// no type are passed over.
struct NamedPoolCount {
    uint64_t nameHash;
    uint32_t count;
};
bool NamedPoolRegistry_SetUpHeap(HeapZone* heap, const NamedPoolCount* counts, int32_t countCount);
/// A number that changes whenever pools are destroyed or the registry released: a pool cached
/// under an older number may be gone.
uint32_t NamedPoolRegistry_PoolGeneration();
/// Shutdown: frees every type record and clears the registrations and type pointers.
void NamedPoolRegistry_Release();
/// Registrations in the table.
int32_t NamedPoolRegistry_RegistrationCount();
/// Whether a registration's name has this case-insensitive name hash.
bool NamedPool_IsRegistered(uint64_t nameHash);
/// Visits the registry's types in pre-order (a node, its left subtree, its right subtree).
void NamedPoolRegistry_ForEach(void (*visit)(NamedPoolType* type, void* user), void* user);
