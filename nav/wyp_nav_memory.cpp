/*
 * Sorts the navigation library's allocations into five sources by hint, two thread-local flags and
 * a process-wide switch. A hook turns the request into a total with Total and passes it to one of
 * the From helpers; Finish stamps the header and counts the block. wypNav_Free works from that
 * header alone, so it needs no record of the switches in force when the block was made. The
 * helpers find the pools through g_shared, so the pools must be filled in before an install
 * function publishes it.
 */
#include "nav/wyp_nav_memory.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"

#include <atomic>
#include <cstdlib>

namespace {

struct Header {
    uint32_t kind;
    uint32_t pad;
    WypAllocator* allocator;
};
// The payload starts one header past a 16-aligned block, so a 16-byte header keeps it 16-aligned
// too. Finish steps forward and wypNav_Free steps back by this same constant.
static_assert(sizeof(Header) == kWypNavAllocHeaderBytes);

std::atomic<uint8_t> g_systemAllocation{0};
std::atomic<WypAllocator*> g_shared{nullptr};
std::atomic<int64_t> g_liveBlocks[kWypNavAllocKinds];
thread_local bool t_tileDataToPools = false;
thread_local bool t_systemForThread = false;

// The request rounded up to 8, plus the header; 0 when it would not fit 32 bits.
uint64_t Total(size_t size) {
    // A request of 100 becomes 104, then 120 with the header.
    const uint64_t total = ((uint64_t(size) + 7) & ~uint64_t{7}) + kWypNavAllocHeaderBytes;
    return total > 0xFFFFFFF0u ? 0 : total;
}

void* Finish(void* block, uint32_t kind) {
    if (block == nullptr) return nullptr;
    auto* header = static_cast<Header*>(block);
    header->kind = kind;
    header->pad = 0;
    header->allocator = g_shared.load(std::memory_order_relaxed);
    g_liveBlocks[kind].fetch_add(1, std::memory_order_relaxed);
    return static_cast<uint8_t*>(block) + kWypNavAllocHeaderBytes;
}

void* FromHeap(uint64_t total) {
    return total == 0 ? nullptr : Finish(Mem_Alloc(uint32_t(total), 16), kWypNavAllocHeap);
}

void* FromSystem(uint64_t total) {
    void* block = nullptr;
    if (total == 0 || posix_memalign(&block, 16, total) != 0) return nullptr;
    return Finish(block, kWypNavAllocSystem);
}

void* FromFrame(uint64_t total) {
    FrameStackAllocator* stack = FrameStack_Current();
    if (stack == nullptr || total == 0) return nullptr;
    return Finish(FrameStack_Alloc(stack, uint32_t(total), 16), kWypNavAllocFrame);
}

void* FromPools(uint64_t total) {
    WypAllocator* shared = g_shared.load(std::memory_order_acquire);
    if (total == 0) return nullptr;
    // A request too large for a large block takes the heap instead of running past the block.
    if (total > kWypNavLargeBlockBytes) return FromHeap(total);
    // wypNav_CreatePools sets both pools or neither, so testing the small one answers for the
    // large one as well.
    if (shared == nullptr || shared->smallPool == nullptr) return FromHeap(total); // no pools could be made
    // The limit counts the header: a request of 65,520 totals 65,536 and still fits a small block,
    // while 65,521 rounds up to 65,528, totals 65,544 and takes a large one. A null from the pool
    // is passed on; neither the other pool nor the heap is tried.
    if (total <= kWypNavSmallBlockBytes)
        return Finish(Mem_PoolAlloc(shared->smallPool), kWypNavAllocSmallPool);
    return Finish(Mem_PoolAlloc(shared->largePool), kWypNavAllocLargePool);
}

bool SystemOn() {
    return t_systemForThread || g_systemAllocation.load(std::memory_order_acquire) != 0;
}

} // namespace

// WypAllocator

int32_t WypAllocator::getMark() {
    FrameStackAllocator* stack = FrameStack_Current();
    return stack != nullptr ? stack->offset : -1;
}

void WypAllocator::rewind(int32_t mark) {
    FrameStackAllocator* stack = FrameStack_Current();
    // Can only lower the position: with the offset at 1024 a mark of 256 sets it to 256, while a
    // mark of 2048 is ignored. What was taken above the mark is void afterwards, so nested marks
    // go back innermost first.
    if (stack != nullptr && mark >= 0 && mark <= stack->offset) stack->offset = mark;
}

void* WypAllocator::alloc(const size_t size) {
    return wypNav_FrameAlloc(size);
}

wypNavFrameScope::wypNavFrameScope() {
    FrameStackAllocator* stack = FrameStack_Current();
    mark_ = stack != nullptr ? stack->offset : -1;
}

wypNavFrameScope::~wypNavFrameScope() {
    FrameStackAllocator* stack = FrameStack_Current();
    if (stack != nullptr && mark_ >= 0 && mark_ <= stack->offset) stack->offset = mark_;
}

// Hooks

void* wypNav_Alloc(size_t size, int32_t hint) {
    const uint64_t total = Total(size);
    switch (hint) {
    case 0:
        // Tested before the system switch, so a tile's data goes to the pools even while that
        // switch is on.
        if (t_tileDataToPools) return FromPools(total);
        return SystemOn() ? FromSystem(total) : FromHeap(total);
    case 1:
        return FromFrame(total);
    case 2:
    case 3:
        return FromPools(total);
    case 4:
        return FromSystem(total);
    default:
        return nullptr;
    }
}

void* wypNav_DetourAlloc(size_t size, dtAllocHint hint) {
    return wypNav_Alloc(size, int32_t(hint));
}

void* wypNav_DetourAllocInit(size_t size, dtAllocHint) {
    const uint64_t total = Total(size);
    return SystemOn() ? FromSystem(total) : FromHeap(total);
}

void* wypNav_RecastAlloc(size_t size, rcAllocHint hint) {
    const uint64_t total = Total(size);
    if (hint != RC_ALLOC_TEMP && hint != RC_ALLOC_PERM) return nullptr;
    // With the switch on, a lasting request goes on to frame memory, not to the system allocator,
    // so what it gets may be void after the next rewind.
    if (hint == RC_ALLOC_PERM && !SystemOn()) return FromHeap(total);
    // Recast's rcAlloc* constructors build into whatever they get, null included: with no frame
    // memory left (or none on this thread) the block comes from the heap, freed by its kind.
    void* block = FromFrame(total);
    return block != nullptr ? block : FromHeap(total);
}

void* wypNav_FrameAlloc(size_t size) {
    return FromFrame(Total(size));
}

uint32_t wypNav_KindOf(const void* block) {
    return reinterpret_cast<const Header*>(static_cast<const uint8_t*>(block) - kWypNavAllocHeaderBytes)
        ->kind;
}

void wypNav_Free(void* block) {
    if (block == nullptr) return;
    auto* header = reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - kWypNavAllocHeaderBytes);
    // Both fields are read before the release, since the header lies inside the memory being given
    // back. The pools come from the header's allocator, not from g_shared, so wypNav_Free still
    // works on a block after wypNav_RestoreHooks has cleared that pointer.
    const uint32_t kind = header->kind;
    WypAllocator* shared = header->allocator;
    switch (kind) {
    case kWypNavAllocHeap:
        Mem_Free(header);
        break;
    case kWypNavAllocFrame:
        return; // comes back when the position is rewound
    case kWypNavAllocSmallPool:
        Mem_PoolFree(shared->smallPool, header);
        break;
    case kWypNavAllocLargePool:
        Mem_PoolFree(shared->largePool, header);
        break;
    case kWypNavAllocSystem:
        std::free(header);
        break;
    default:
        tb::DebugPrintf("navigation: a block %p with allocation kind %u is not ours; not freed\n", block,
                        kind);
        return;
    }
    g_liveBlocks[kind].fetch_sub(1, std::memory_order_relaxed);
}

// Pools and hooks

bool wypNav_CreatePools(WypAllocator* shared) {
    HeapZone* heap = Mem_GetCurrentHeap();
    // The blocks alone come to 300 x 65,536 = 19,660,800 and 8 x 131,072 = 1,048,576 bytes. The
    // allocator is written only once both pools exist; if the second fails, the first is
    // destroyed.
    MemPool* small = Mem_CreatePool(heap, kWypNavSmallBlockBytes, kWypNavSmallBlocks, 0, 8, 1, 0);
    MemPool* large = small != nullptr
                         ? Mem_CreatePool(heap, kWypNavLargeBlockBytes, kWypNavLargeBlocks, 0, 8, 1, 0)
                         : nullptr;
    if (large == nullptr) {
        if (small != nullptr) Mem_DestroyPool(small);
        tb::DebugPrintf(
            "navigation: the current heap has no room for the tile pools (%u x %u and %u x %u bytes)\n",
            kWypNavSmallBlocks, kWypNavSmallBlockBytes, kWypNavLargeBlocks, kWypNavLargeBlockBytes);
        return false;
    }
    shared->smallPool = small;
    shared->largePool = large;
    return true;
}

void wypNav_DestroyPools(WypAllocator* shared) {
    if (shared->smallPool != nullptr) Mem_DestroyPool(shared->smallPool);
    if (shared->largePool != nullptr) Mem_DestroyPool(shared->largePool);
    shared->smallPool = nullptr;
    shared->largePool = nullptr;
}

void wypNav_InstallInitHooks(WypAllocator* shared) {
    g_shared.store(shared, std::memory_order_release);
    dtAllocSetCustom(&wypNav_DetourAllocInit, &wypNav_Free);
}

void wypNav_InstallHooks(WypAllocator* shared) {
    g_shared.store(shared, std::memory_order_release);
    dtAllocSetCustom(&wypNav_DetourAlloc, &wypNav_Free);
    rcAllocSetCustom(&wypNav_RecastAlloc, &wypNav_Free);
}

void wypNav_RestoreHooks() {
    // Blocks from the hooks must be gone by now: the libraries' default free would get a pointer
    // 16 bytes into the block, past the header.
    dtAllocSetCustom(nullptr, nullptr);
    rcAllocSetCustom(nullptr, nullptr);
    g_shared.store(nullptr, std::memory_order_release);
}

void wypNav_SetSystemAllocation(bool on) {
    g_systemAllocation.store(on ? 1 : 0, std::memory_order_release);
}

bool wypNav_SystemAllocation() {
    return SystemOn();
}

// The earlier value is kept, so the end of an inner scope leaves an outer one in force. The flag
// is thread-local: a scope has to begin and end on the same thread.
wypNavTileDataScope::wypNavTileDataScope() : previous_(t_tileDataToPools) {
    t_tileDataToPools = true;
}

wypNavTileDataScope::~wypNavTileDataScope() {
    t_tileDataToPools = previous_;
}

wypNavSystemScope::wypNavSystemScope() : previous_(t_systemForThread) {
    t_systemForThread = true;
}

wypNavSystemScope::~wypNavSystemScope() {
    t_systemForThread = previous_;
}

int64_t wypNav_LiveBlocks(uint32_t kind) {
    return kind < kWypNavAllocKinds ? g_liveBlocks[kind].load(std::memory_order_relaxed) : 0;
}
