// The navigation library's memory: the hooks installed into Detour and Recast, the tile caches'
// allocator `WypAllocator` (the calling thread's frame memory with mark and rewind) and the two
// block pools of tile data. Every block the hooks hand out follows a 16-byte header {u32 kind:
// 0 heap, 1 frame memory, 2 small pool, 3 large pool, 4 system; the shared WypAllocator}; the
// request is rounded up to 8 and the header added, and one free routine releases every kind
// (frame memory by rewinding, never one by one). The system-allocation switch (on while a
// merged tile is built) is an atomic byte; frees follow each header's kind, so blocks made on
// either side of a switch are freed right. Any thread; the pools are shared.
//
//   wypNav_InstallHooks(&allocator);                 // with wypNavWorld::Init
//   { wypNavFrameScope scratch; ... }                // frame memory comes back here
//   wypNav_RestoreHooks();                           // with wypNavWorld::Shutdown
#pragma once

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/RecastAlloc.h>

#include <cstddef>
#include <cstdint>

struct MemPool;

enum eWypNavAllocKind : uint32_t {
    kWypNavAllocHeap = 0,
    kWypNavAllocFrame = 1,
    kWypNavAllocSmallPool = 2,
    kWypNavAllocLargePool = 3,
    kWypNavAllocSystem = 4,
};
constexpr uint32_t kWypNavAllocKinds = 5;
constexpr uint32_t kWypNavAllocHeaderBytes = 16;
constexpr uint32_t kWypNavSmallBlockBytes = 65536;
constexpr uint32_t kWypNavLargeBlockBytes = 131072;
constexpr uint32_t kWypNavSmallBlocks = 300;
constexpr uint32_t kWypNavLargeBlocks = 8;
/// Allocation hints beyond Detour's two (0 lasting, 1 temporary): 2 and 3 the block pools, 4 the
/// system allocator.
constexpr int32_t kWypNavHintPool = 2;
constexpr int32_t kWypNavHintSystem = 4;

/// The tile caches' allocator: frame memory of the calling thread. Only the shared instance
/// holds the pools.
class WypAllocator : public dtTileCacheAlloc {
public:
    /// The thread's frame-memory position; -1 when it has no frame memory.
    int32_t getMark();
    /// Sets the position back (nothing for -1).
    void rewind(int32_t mark);
    /// wypNav_FrameAlloc.
    void* alloc(const size_t size) override;
    /// Frame memory comes back by rewinding.
    void free(void*) override {}

    MemPool* smallPool = nullptr;
    MemPool* largePool = nullptr;
};

/// A frame-memory scope of the calling thread: what is taken after it is given back at its end.
class wypNavFrameScope {
public:
    wypNavFrameScope();
    ~wypNavFrameScope();
    wypNavFrameScope(const wypNavFrameScope&) = delete;
    wypNavFrameScope& operator=(const wypNavFrameScope&) = delete;

private:
    int32_t mark_;
};

/// Detour's hook with every hint: 0 the current heap (the system allocator while the switch is
/// on), 1 frame memory, 2 and 3 a pool block (small up to 65,536 bytes with the header, large up
/// to 131,072, the heap beyond), 4 the system allocator; null for any other hint, an empty pool
/// or a thread without frame memory.
void* wypNav_Alloc(size_t size, int32_t hint);
void* wypNav_DetourAlloc(size_t size, dtAllocHint hint);
/// The hook while the static mesh is made: the heap, or the system allocator while the switch is on.
void* wypNav_DetourAllocInit(size_t size, dtAllocHint hint);
/// Recast's hook: 1 frame memory; 0 frame memory while the switch is on, else the heap. Never
/// null for want of frame memory (Recast constructs its structures in what it gets): the heap then.
void* wypNav_RecastAlloc(size_t size, rcAllocHint hint);
/// Frees by the header's kind (frame memory: nothing). Null does nothing.
void wypNav_Free(void* block);
/// Frame memory (kind 1); null when the thread has none.
void* wypNav_FrameAlloc(size_t size);
/// The kind a hooked block was made with.
uint32_t wypNav_KindOf(const void* block);

/// Builds the pools from the calling thread's current heap into the allocator; false (none made)
/// when the heap has no room.
bool wypNav_CreatePools(WypAllocator* shared);
void wypNav_DestroyPools(WypAllocator* shared);
/// Step 2 of the start: Detour's hooks for the static mesh's creation.
void wypNav_InstallInitHooks(WypAllocator* shared);
/// Step 3: the hooks for good.
void wypNav_InstallHooks(WypAllocator* shared);
/// The libraries' own allocators again (at shutdown, when nothing of theirs is left).
void wypNav_RestoreHooks();

/// The system-allocation switch: on while a merged tile is built.
void wypNav_SetSystemAllocation(bool on);
bool wypNav_SystemAllocation();
class wypNavSystemAllocationScope {
public:
    wypNavSystemAllocationScope() { wypNav_SetSystemAllocation(true); }
    ~wypNavSystemAllocationScope() { wypNav_SetSystemAllocation(false); }
    wypNavSystemAllocationScope(const wypNavSystemAllocationScope&) = delete;
    wypNavSystemAllocationScope& operator=(const wypNavSystemAllocationScope&) = delete;
};

/// While it lives, the calling thread's lasting Detour allocations (a tile's data) take pool
/// blocks (hint 2): tile builds run on workers, which have no heap of their own.
class wypNavTileDataScope {
public:
    wypNavTileDataScope();
    ~wypNavTileDataScope();
    wypNavTileDataScope(const wypNavTileDataScope&) = delete;
    wypNavTileDataScope& operator=(const wypNavTileDataScope&) = delete;

private:
    bool previous_;
};

/// While it lives, the calling thread's heap requests (hint 0) take the system allocator: what a
/// worker makes for itself, its query objects (the engine's heaps are the game thread's).
class wypNavSystemScope {
public:
    wypNavSystemScope();
    ~wypNavSystemScope();
    wypNavSystemScope(const wypNavSystemScope&) = delete;
    wypNavSystemScope& operator=(const wypNavSystemScope&) = delete;

private:
    bool previous_;
};

/// Blocks of each kind handed out and not yet freed; for frame memory, which comes back by
/// rewinding, the blocks taken so far.
int64_t wypNav_LiveBlocks(uint32_t kind);
