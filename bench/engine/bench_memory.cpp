// The memory system against general-purpose allocators: MemPool blocks of 32-144 bytes (LIFO and
// shuffled frees) against glibc malloc, mimalloc and jemalloc; frame-memory bumps against
// std::pmr::monotonic_buffer_resource and a plain pointer bump; a package-load trace on a heap
// zone against glibc malloc.
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "shim/win32/virtual_memory.h"

#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <random>
#include <vector>

// Declared by hand: these two names stay bound to glibc's own allocator even when a linked
// allocator takes over malloc and free, so the glibc rows can't end up measuring a competitor.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* pointer);
extern "C" void* mallocx(size_t size, int flags);
extern "C" void sdallocx(void* pointer, size_t size, int flags);

namespace {

constexpr int kBlocks = 1024;
constexpr int kClasses = 8; // 32, 48, ... 144 bytes

// Memory start-up once, with ranges sized for a benchmark machine.
void StartMemory() {
    // The static's initializer runs on the first call and is skipped afterwards, so every
    // benchmark can call this freely. The ranges are written before Mem_Startup, which is the only
    // start-up call here.
    static bool started = [] {
        MemConfig* config = Mem_GetConfig();
        config->root = 512;
        config->surfaces = 8;
        config->streaming = 8;
        config->texture = 64;
        config->frame = 64;
        Mem_Startup();
        return true;
    }();
    (void)started;
}

// The same request sequence for every allocator: sizes cycle through the classes.
struct Trace {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> shuffled; // free order
    Trace() {
        // Fixed seed: sizes and free order are the same for each allocator in a run, so
        // differences in time come from the allocators. The sizes are random draws, not a strict
        // rotation. shuffled holds indices into the blocks, so a free can look up its size by the
        // same index.
        std::mt19937 random(42);
        for (int i = 0; i < kBlocks; ++i) sizes.push_back(32 + 16 * (random() % kClasses));
        for (int i = 0; i < kBlocks; ++i) shuffled.push_back(i);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
    }
};
const Trace& GetTrace() {
    static Trace trace;
    return trace;
}

// One pool per size class, all carved from a single heap zone. The only instance is the static in
// GetPools, so set-up happens once and outside any timed loop.
struct Pools {
    HeapZone* zone;
    MemPool* pools[kClasses];
    Pools() {
        StartMemory();
        void* memory = win32::VirtualAlloc(nullptr, 64 << 20, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                           win32::PAGE_READWRITE);
        zone = Mem_CreateHeap(memory, 64 << 20, "bench pools", nullptr);
        for (int c = 0; c < kClasses; ++c) pools[c] = Mem_CreatePool(zone, 32 + 16 * c, 256, 256, 16, 0, 0);
    }
    // Maps a size to its class index: 32 gives 0, 48 gives (48 - 32) >> 4 = 1, 144 gives 7. It
    // holds just for the sizes Trace draws; there is no rounding up to a class and no range check.
    MemPool* For(uint32_t size) const { return pools[(size - 32) >> 4]; }
};
const Pools& GetPools() {
    static Pools pools;
    return pools;
}

// The four adapters share one shape so the benchmark templates can take any of them. Free receives
// the size because a pool must be found from it and sdallocx wants it; the other two ignore it.
struct MemPoolAllocator {
    const Pools& pools = GetPools();
    void* Alloc(uint32_t size) { return Mem_PoolAlloc(pools.For(size)); }
    void Free(void* p, uint32_t size) { Mem_PoolFree(pools.For(size), p); }
};
struct GlibcAllocator {
    void* Alloc(uint32_t size) { return __libc_malloc(size); }
    void Free(void* p, uint32_t) { __libc_free(p); }
};
struct MimallocAllocator {
    void* Alloc(uint32_t size) { return mi_malloc(size); }
    void Free(void* p, uint32_t) { mi_free(p); }
};
struct JemallocAllocator {
    void* Alloc(uint32_t size) { return mallocx(size, 0); }
    void Free(void* p, uint32_t size) { sdallocx(p, size, 0); }
};

template <class Allocator> void PoolLifo(benchmark::State& state) {
    Allocator allocator;
    const Trace& trace = GetTrace();
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) blocks[i] = allocator.Alloc(trace.sizes[i]);
        benchmark::DoNotOptimize(blocks.data());
        // Frees from index 1023 down to 0, the exact reverse of allocation, so the block given
        // back first is the one handed out last. One item in the reported rate is an allocate and
        // free pair.
        for (int i = kBlocks; i-- > 0;) allocator.Free(blocks[i], trace.sizes[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

template <class Allocator> void PoolShuffled(benchmark::State& state) {
    Allocator allocator;
    const Trace& trace = GetTrace();
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) blocks[i] = allocator.Alloc(trace.sizes[i]);
        benchmark::DoNotOptimize(blocks.data());
        // Same allocations as the LIFO run, but freed in the precomputed random order. The shuffle
        // is done once in Trace, so its cost stays out of the timing.
        for (uint32_t i : trace.shuffled) allocator.Free(blocks[i], trace.sizes[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Frame memory: 4,096 pieces of 48 bytes aligned to 16, then the frame's reset.
constexpr int kPieces = 4096;
constexpr uint32_t kPiece = 48;

void FrameBlocks(benchmark::State& state) {
    StartMemory();
    // Each of the three frame-region benchmarks makes the region itself, so none depends on
    // another having run first. On failure it must return before the timed loop, which would
    // otherwise use a region that was not made.
    if (!FrameRegion_Init(MemConfig_FrameBytes())) {
        state.SkipWithError("the frame region could not be made");
        return;
    }
    for (auto _ : state) {
        FrameBlockAllocator::Sync();
        {
            // The inner scope ends the cursor's life before the range is reset below, so no cursor
            // from this frame is still around when the next one starts.
            FrameBlockCursor cursor; // a hot loop keeps the block's position in registers
            for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(cursor.Alloc(kPiece, 16));
        }
        // Resets the shared range, then InitThread starts this thread's record afresh. Without
        // both, 4,096 pieces of 48 bytes, 196,608 bytes a pass, would pile up from one iteration
        // to the next.
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        FrameBlockAllocator::InitThread();
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// The plain entry point: the thread's record through thread-local storage on every call.
void FrameBlocksPlain(benchmark::State& state) {
    StartMemory();
    if (!FrameRegion_Init(MemConfig_FrameBytes())) {
        state.SkipWithError("the frame region could not be made");
        return;
    }
    for (auto _ : state) {
        FrameBlockAllocator::Sync();
        for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(FrameBlockAllocator::Alloc(kPiece, 16));
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        FrameBlockAllocator::InitThread();
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

void FrameAtomic(benchmark::State& state) {
    StartMemory();
    if (!FrameRegion_Init(MemConfig_FrameBytes())) {
        state.SkipWithError("the frame region could not be made");
        return;
    }
    // Bypasses the per-thread blocks: each piece is taken straight from the region's shared range,
    // so the per-piece cost of the shared bump can be compared with the two block variants above.
    AtomicFrameAllocator* allocator = FrameRegion_Current();
    for (auto _ : state) {
        for (int i = 0; i < kPieces; ++i)
            benchmark::DoNotOptimize(BumpRange_AllocLow(&allocator->range, kPiece, 16));
        AtomicPair::Exchange(&allocator->range);
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// Backing store for the benchmarks that need no frame region. It holds 266,240 bytes; a pass uses
// 196,608, since 48 is a multiple of 16 and an aligned start needs no padding between pieces.
alignas(64) uint8_t g_frameMemory[kPieces * 64 + 4096];

void FrameStack(benchmark::State& state) {
    FrameStackAllocator stack;
    FrameStack_Init(&stack, g_frameMemory, sizeof(g_frameMemory));
    for (auto _ : state) {
        // The bookmark taken before the pieces is restored after them, which releases the whole
        // batch in one step and lets the next iteration begin at the same position.
        FrameStackBookmark mark = FrameStackBookmark_Take(&stack);
        for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(FrameStack_Alloc(&stack, kPiece, 16));
        FrameStackBookmark_Restore(&mark);
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

void FramePmr(benchmark::State& state) {
    for (auto _ : state) {
        // Built anew each iteration because that is its reset. The null upstream throws
        // std::bad_alloc if the buffer runs out, so the timing can't quietly include a fall back
        // to the heap.
        std::pmr::monotonic_buffer_resource resource(g_frameMemory, sizeof(g_frameMemory),
                                                     std::pmr::null_memory_resource());
        for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(resource.allocate(kPiece, 16));
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// The floor: an inline pointer bump with no checks and no shared state (a bound of our own,
// not a peer library).
void FramePointerBump(benchmark::State& state) {
    for (auto _ : state) {
        uintptr_t cursor = reinterpret_cast<uintptr_t>(g_frameMemory);
        for (int i = 0; i < kPieces; ++i) {
            // Rounds up to a multiple of 16: an offset of 49 becomes (49 + 15) & ~15 = 64, and 48
            // stays 48. The optimizer barrier below keeps the loop from being folded away.
            uintptr_t start = (cursor + 15) & ~uintptr_t(15);
            cursor = start + kPiece;
            benchmark::DoNotOptimize(reinterpret_cast<void*>(start));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// The floor of a cursor that other code can see: the same bump with its cursor in memory, as a
// record's field is (every piece escapes, so the cursor goes to memory and back each time).
struct BumpRecord {
    uintptr_t cursor;
};

void FrameBumpInMemory(benchmark::State& state) {
    BumpRecord record;
    for (auto _ : state) {
        record.cursor = reinterpret_cast<uintptr_t>(g_frameMemory);
        // Lets the record's address escape, so the compiler must assume the barrier in the loop
        // can read or change the cursor. It therefore has to store and reload it for each piece
        // instead of keeping it in a register.
        benchmark::DoNotOptimize(&record);
        for (int i = 0; i < kPieces; ++i) {
            uintptr_t start = (record.cursor + 15) & ~uintptr_t(15);
            record.cursor = start + kPiece;
            benchmark::DoNotOptimize(reinterpret_cast<void*>(start));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// The floor of an allocator that any thread may bump at once: one uncontended compare-and-swap
// per piece.
void FrameBumpCas(benchmark::State& state) {
    std::atomic<uintptr_t> cursor;
    for (auto _ : state) {
        cursor.store(reinterpret_cast<uintptr_t>(g_frameMemory), std::memory_order_relaxed);
        for (int i = 0; i < kPieces; ++i) {
            uintptr_t old = cursor.load(std::memory_order_relaxed);
            uintptr_t start;
            do {
                // Computed inside the loop because a failed compare-and-swap writes the current
                // cursor into old, and start must follow from that value. The weak form may also
                // fail spuriously, which the same retry covers.
                start = (old + 15) & ~uintptr_t(15);
            } while (!cursor.compare_exchange_weak(old, start + kPiece, std::memory_order_acq_rel));
            benchmark::DoNotOptimize(reinterpret_cast<void*>(start));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// A package load: mostly small records, some medium tables, a few large blobs, with a tenth of
// the blocks freed again while loading; then the package goes (a heap reset for ours).
struct LoadStep {
    uint32_t size;
    int32_t freeIndex; // -1: allocate, else free the block allocated at that step
};
// Builds the trace once from a fixed seed and shares it, so the zone, glibc and floor runs replay
// identical requests.
const std::vector<LoadStep>& LoadTrace() {
    static std::vector<LoadStep> steps = [] {
        std::vector<LoadStep> out;
        std::mt19937 random(9);
        int allocated = 0;
        std::vector<int> live;
        for (int i = 0; i < 6000; ++i) {
            if (!live.empty() && random() % 10 == 0) {
                // Picks among the 64 newest live blocks: with 100 live the pick falls in 36 to 99.
                // Removing it from live means the trace frees a block at most once.
                size_t pick = live.size() - 1 - random() % std::min<size_t>(live.size(), 64);
                out.push_back({0, live[pick]});
                live.erase(live.begin() + static_cast<long>(pick));
                continue;
            }
            unsigned r = random() % 100;
            // Out of 100 draws, 80 give 16 to 255 bytes, 18 give 1,024 to 65,535 and 2 give
            // 262,144 to 1,048,575.
            uint32_t size = r < 80   ? 16 + random() % 240
                            : r < 98 ? 1024 + random() % 64512
                                     : 262144 + random() % 786432;
            // The stored number counts allocations only, not steps. The replay loops append to
            // their blocks vector just on allocation, so freeIndex is directly a position in that
            // vector.
            live.push_back(allocated++);
            out.push_back({size, -1});
        }
        return out;
    }();
    return steps;
}

void PackageLoadZone(benchmark::State& state) {
    StartMemory();
    // Static because the benchmark library may call this function several times while it settles
    // on an iteration count; the 256 MB range and the zone are made once and reused.
    static HeapZone* zone = [] {
        void* memory = win32::VirtualAlloc(nullptr, 256 << 20, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                           win32::PAGE_READWRITE);
        return Mem_CreateHeap(memory, 256 << 20, "bench package", nullptr);
    }();
    const auto& steps = LoadTrace();
    std::vector<void*> blocks;
    blocks.reserve(steps.size());
    for (auto _ : state) {
        blocks.clear();
        for (const LoadStep& step : steps) {
            if (step.freeIndex < 0)
                blocks.push_back(Mem_HeapAlloc(zone, step.size, 16));
            else
                Mem_HeapFree(zone, blocks[step.freeIndex]);
        }
        // Drops the blocks the trace left live in one call, without visiting them here. It is part
        // of the timed work, as the final free loop is for glibc.
        Mem_ResetHeap(zone);
    }
}

void PackageLoadGlibc(benchmark::State& state) {
    const auto& steps = LoadTrace();
    std::vector<void*> blocks;
    blocks.reserve(steps.size());
    for (auto _ : state) {
        blocks.clear();
        for (const LoadStep& step : steps) {
            if (step.freeIndex < 0) {
                blocks.push_back(__libc_malloc(step.size));
            } else {
                __libc_free(blocks[step.freeIndex]);
                // Clears the slot so the closing loop, which frees every entry, passes a null
                // pointer for it, which free ignores, instead of freeing it twice.
                blocks[step.freeIndex] = nullptr;
            }
        }
        for (void* p : blocks) __libc_free(p);
    }
}

// The floor of the zone's algorithm: the least work its rules require, with none of our own
// bookkeeping. 16-byte tags in a table of their own, reused oldest first; blocks in an
// address-ordered tag list; free blocks entered in three bins through entry tags; the
// lowest-addressed fit found by walking the bins; a 32-slot ring of recent tags; a directory of
// one entry per megabyte and zone; a zone lock around each call and the tag-list and directory
// locks around their work (uncontended spin locks, the cheapest a lock can be). The one
// liberty: a side table gives each free block's bin entry, where the rules leave that open.
namespace zone_floor {

// Tag indices must fit the 20 bits of kIndexMask; 0xD0000 is below 0x100000, so they do.
constexpr uint32_t kTags = 0xD0000;
constexpr uint32_t kIndexMask = 0xFFFFF;
constexpr uint32_t kAllocated = 1u << 20;
// An entry packs the tag index in bits 0-19, the zone in bits 20-28 and the next overflow slot in
// bits 29-38. The empty value has all zone and next bits set, so it reads as zone 0x1FF with no
// successor, and FindEntry needs no separate test for it.
constexpr uint64_t kEmptyEntry = 0x7FFFF00000ull;
constexpr uint32_t kNoZone = 0x1FF;
constexpr uint32_t kNoNext = 0x3FF;

// A node of a circular doubly linked list, linked by table index to stay at 16 bytes. In b, bits
// 0-19 are the next index, bit 20 marks an allocated block and bits 21-28 hold slack, the unused
// bytes between this block's end and the next tag's address. In a bin, address instead holds a
// pointer to the free block's tag.
struct Tag {
    uint64_t address;
    uint32_t a; // previous
    uint32_t b; // next, allocated bit, slack
};
static_assert(sizeof(Tag) == 16);

struct SpinLock {
    std::atomic<bool> held{false};
    void Lock() {
        // The exchange tries to take the lock; while it is held, the inner loop only reads, so a
        // waiter does not keep writing to the cache line. Acquire here pairs with the release in
        // Unlock.
        while (held.exchange(true, std::memory_order_acquire))
            while (held.load(std::memory_order_relaxed)) {}
    }
    void Unlock() { held.store(false, std::memory_order_release); }
};

// Shared by all floor zones. The unused tags form one ring, taken from unusedHead and given back
// at its tail. The tag vector is not resized after construction, so raw Tag pointers stay valid.
struct Tables {
    std::vector<Tag> tags = std::vector<Tag>(kTags);
    std::vector<uint32_t> entryOf = std::vector<uint32_t>(kTags); // a free block's bin entry
    uint32_t unusedHead = 0;
    SpinLock unusedLock;
    uint64_t heads[8192];
    // Chained entries for megabytes that several zones share. Only slots 0 to 1022 are handed out,
    // because index 0x3FF means no next entry.
    uint64_t overflow[1024];
    SpinLock directoryLock;
    Tables() {
        for (uint32_t i = 0; i < kTags; ++i) {
            tags[i].a = (i + kTags - 1) % kTags;
            tags[i].b = (i + 1) % kTags;
        }
        for (uint64_t& e : heads) e = kEmptyEntry;
        for (uint64_t& e : overflow) e = kEmptyEntry;
    }
};
Tables* g_floorTables = nullptr; // made once, before the first zone
inline Tables& T() { return *g_floorTables; }

inline uint32_t Index(const Tag* t) { return static_cast<uint32_t>(t - T().tags.data()); }
inline Tag* At(uint32_t i) { return &T().tags[i]; }
inline Tag* Next(const Tag* t) { return At(t->b & kIndexMask); }
inline Tag* Prev(const Tag* t) { return At(t->a & kIndexMask); }
inline uint32_t Slack(const Tag* t) { return (t->b >> 21) & 0xFF; }
inline void SetSlack(Tag* t, uint32_t s) { t->b = (t->b & ~(0xFFu << 21)) | (s << 21); }
inline bool IsAllocated(const Tag* t) { return (t->b & kAllocated) != 0; }
inline void SetNext(Tag* t, uint32_t i) { t->b = (t->b & ~kIndexMask) | i; }
inline void SetPrev(Tag* t, uint32_t i) { t->a = i; }

// Inserts t in front of another tag. The old predecessor is read before any link changes; if
// before is alone in its ring, prev is before itself and the same four writes give a correct ring
// of two.
void LinkBefore(Tag* t, Tag* before) {
    Tag* prev = Prev(before);
    SetPrev(t, Index(prev));
    SetNext(t, Index(before));
    SetNext(prev, Index(t));
    SetPrev(before, Index(t));
}
void LinkAfter(Tag* t, Tag* after) { LinkBefore(t, Next(after)); }
// Closes the ring around t but leaves t's own links as they were, so the caller must relink it,
// usually through Give.
void Unlink(Tag* t) {
    Tag* prev = Prev(t);
    Tag* next = Next(t);
    SetNext(prev, Index(next));
    SetPrev(next, Index(prev));
}

Tag* Take() {
    Tables& tables = T();
    tables.unusedLock.Lock();
    Tag* t = At(tables.unusedHead);
    // The head moves on before the tag is unlinked. The tag then leaves as a ring of one with the
    // allocated bit and slack cleared, which is why a fresh tag can serve directly as a bin head.
    tables.unusedHead = t->b & kIndexMask;
    Unlink(t);
    tables.unusedLock.Unlock();
    uint32_t self = Index(t);
    t->address = 0;
    t->a = self;
    t->b = self;
    return t;
}
void Give(Tag* t) {
    Tables& tables = T();
    tables.unusedLock.Lock();
    // Just before the head is the tail of the ring, so a returned tag is reused only after all
    // those already waiting.
    LinkBefore(t, At(tables.unusedHead));
    tables.unusedLock.Unlock();
}

inline int BinOf(uint64_t size) { return size < 1024 ? 0 : size < 65536 ? 1 : 2; }
// The point within each bin that decides which end a block enters: a 300-byte block goes to the
// front of bin 0, a 600-byte one to the back.
constexpr uint64_t kBinSplit[3] = {512, 32768, 1048576};

// Block tags run from first to end in address order and form a ring. A tag covers the space up to
// the next tag's address, less its slack, and end is a sentinel holding the upper bound. Two free
// blocks are never left side by side, because Free merges them. Callers hold the zone lock around
// AllocLow, FindTag and Free.
struct Zone {
    Tag* first;
    Tag* bins[3];
    Tag* end;
    uint64_t low, high;
    Tag* recent[32];
    int ring;
    uint32_t zoneIndex;
    SpinLock lock;

    uint64_t Size(const Tag* t) const {
        uint64_t next = Next(t)->address;
        uint64_t stop = next - Slack(t);
        return next > t->address && stop > t->address ? stop - t->address : 0;
    }
    // Bytes left once the start is rounded up, or 0 when rounding passes the end. The mask needs
    // align to be a power of two, and Carve must round the same way for its remainder not to go
    // below zero.
    uint64_t AlignedFree(const Tag* t, uint32_t align) const {
        uint64_t start = (t->address + align - 1) & ~uint64_t(align - 1);
        uint64_t stop = Next(t)->address;
        return stop > start ? stop - start : 0;
    }
    void BinInsert(Tag* block) {
        Tag* entry = Take();
        entry->address = reinterpret_cast<uint64_t>(block);
        // Remembers which entry stands for the block, so BinRemove can unlink it without searching
        // the bin.
        T().entryOf[Index(block)] = Index(entry);
        uint64_t size = Size(block);
        int bin = BinOf(size);
        if (size < kBinSplit[bin])
            LinkAfter(entry, bins[bin]);
        else
            LinkBefore(entry, bins[bin]);
    }
    void BinRemove(Tag* block) {
        Tag* entry = At(T().entryOf[Index(block)]);
        Unlink(entry);
        Give(entry);
    }

    void Init(uint64_t lowBound, uint64_t size, uint32_t index) {
        low = lowBound;
        high = lowBound + size;
        zoneIndex = index;
        ring = 0;
        for (Tag*& r : recent) r = nullptr;
        // Both tags are made with their addresses before BinInsert, since the block's size is
        // worked out from the address of the tag after it. The whole range starts as one free
        // block.
        first = Take();
        first->address = low;
        end = Take();
        end->address = high;
        LinkAfter(end, first);
        for (Tag*& bin : bins) bin = Take();
        BinInsert(first);
    }

    // Directory: one entry per megabyte and zone, holding its lowest allocated block.
    static uint32_t EntryTag(uint64_t e) { return static_cast<uint32_t>(e & kIndexMask); }
    static uint32_t EntryZone(uint64_t e) { return static_cast<uint32_t>((e >> 20) & 0x1FF); }
    static uint32_t EntryNext(uint64_t e) { return static_cast<uint32_t>((e >> 29) & 0x3FF); }
    static uint64_t Entry(uint32_t tag, uint32_t zone, uint32_t next) {
        return tag | (uint64_t(zone) << 20) | (uint64_t(next) << 29);
    }
    // Looks for this zone's entry in the chain for the address's megabyte and returns null if
    // there is none. previous becomes the entry before it, or null for the head, which DropEntry
    // needs. The index wraps every 8,192 MB, so a zone must span less than that for an entry to
    // mean a single megabyte.
    uint64_t* FindEntry(uint64_t address, uint64_t** previous) {
        Tables& tables = T();
        uint64_t* e = &tables.heads[(address >> 20) & 0x1FFF];
        *previous = nullptr;
        while (EntryZone(*e) != zoneIndex) {
            uint32_t next = EntryNext(*e);
            if (next == kNoNext) return nullptr;
            *previous = e;
            e = &tables.overflow[next];
        }
        return e;
    }
    void DirectoryAdd(Tag* t) {
        Tables& tables = T();
        tables.directoryLock.Lock();
        uint64_t* head = &tables.heads[(t->address >> 20) & 0x1FFF];
        if (*head == kEmptyEntry) {
            *head = Entry(Index(t), zoneIndex, kNoNext);
        } else {
            uint64_t* previous;
            uint64_t* e = FindEntry(t->address, &previous);
            if (e != nullptr) {
                // The entry must name the lowest allocated block in the megabyte, because FindTag
                // walks upward from it; a block at a higher address leaves it alone.
                if (t->address < At(EntryTag(*e))->address) *e = Entry(Index(t), zoneIndex, EntryNext(*e));
            } else {
                uint64_t* last = head;
                while (EntryNext(*last) != kNoNext) last = &tables.overflow[EntryNext(*last)];
                for (uint32_t i = 0; i < 1023; ++i) {
                    if (tables.overflow[i] != kEmptyEntry) continue;
                    tables.overflow[i] = Entry(Index(t), zoneIndex, kNoNext);
                    *last = Entry(EntryTag(*last), EntryZone(*last), i);
                    break;
                }
            }
        }
        tables.directoryLock.Unlock();
    }
    void DropEntry(uint64_t* e, uint64_t* previous) {
        Tables& tables = T();
        // An overflow entry is bypassed and its slot emptied. A head entry can't be bypassed,
        // since its place is fixed by the address, so its successor is copied into it and that
        // slot is emptied instead.
        if (previous != nullptr) {
            *previous = Entry(EntryTag(*previous), EntryZone(*previous), EntryNext(*e));
            *e = kEmptyEntry;
        } else if (EntryNext(*e) != kNoNext) {
            uint64_t* moved = &tables.overflow[EntryNext(*e)];
            *e = *moved;
            *moved = kEmptyEntry;
        } else {
            *e = kEmptyEntry;
        }
    }
    void DirectoryRemove(Tag* t) {
        Tables& tables = T();
        tables.directoryLock.Lock();
        uint64_t* previous;
        uint64_t* e = FindEntry(t->address, &previous);
        if (e != nullptr && EntryTag(*e) == Index(t)) {
            // The tag must still be linked here, because the replacement is found by walking on
            // from it to the next allocated block. If that block starts in another megabyte, this
            // one has none left and the entry goes.
            Tag* after = Next(t);
            while (after != end && !IsAllocated(after)) after = Next(after);
            if (after != end && (after->address >> 20) == (t->address >> 20))
                *e = Entry(Index(after), zoneIndex, EntryNext(*e));
            else
                DropEntry(e, previous);
        }
        tables.directoryLock.Unlock();
    }

    uint64_t AllocLow(uint64_t size, uint32_t align) {
        Tag* best = nullptr;
        uint64_t bestAddress = ~uint64_t(0);
        // Bins below the request's own can't hold a fit: a 2,000-byte request skips bin 0, whose
        // blocks are under 1,024. The remaining bins are walked in full, so the lowest address
        // wins whatever the order of entries. A result of 0 means nothing fits.
        for (int bin = BinOf(size); bin < 3; ++bin) {
            for (Tag* e = Next(bins[bin]); e != bins[bin]; e = Next(e)) {
                Tag* block = reinterpret_cast<Tag*>(e->address);
                if (block->address < bestAddress && AlignedFree(block, align) >= size) {
                    best = block;
                    bestAddress = block->address;
                }
            }
        }
        return best == nullptr ? 0 : Carve(best, size, align);
    }
    // Turns the aligned part of a free block into an allocation and handles what is left on either
    // side. Leftovers under 64 bytes become slack of the block before them; larger ones become
    // free blocks. Example: 100 bytes at 0x1000 leave a free block at 0x1064; the next request
    // aligned to 16 starts at 0x1070, so the first block gets a slack of 12.
    uint64_t Carve(Tag* block, uint64_t size, uint32_t align) {
        constexpr uint64_t kSplit = 64;
        BinRemove(block);
        Tag* next = Next(block);
        uint64_t start = (block->address + align - 1) & ~uint64_t(align - 1);
        uint64_t gap = start - block->address;
        Tag* leading = nullptr;
        if (block != first) {
            Tag* prev = Prev(block);
            if (gap + Slack(prev) < kSplit) {
                SetSlack(prev, static_cast<uint32_t>(gap + Slack(prev)));
            } else {
                leading = Take();
                // The new free block also takes back the slack of its predecessor, so it starts
                // where that block's own bytes end, and the slack is then cleared.
                leading->address = block->address - Slack(prev);
                SetSlack(prev, 0);
                LinkBefore(leading, block);
            }
        } else if (gap != 0) {
            leading = Take();
            leading->address = low;
            LinkBefore(leading, block);
            first = leading;
        }
        // Keeps only the next index, which clears old slack as well; this has to come before the
        // slack for the tail is set below.
        block->b = (block->b & kIndexMask) | kAllocated;
        block->address = start;
        recent[ring] = block;
        ring = (ring + 1) & 31;
        DirectoryAdd(block);
        uint64_t rest = next->address - start - size;
        Tag* trailing = nullptr;
        if (rest < kSplit) {
            SetSlack(block, static_cast<uint32_t>(rest));
        } else {
            trailing = Take();
            trailing->address = start + size;
            LinkAfter(trailing, block);
        }
        // Entered last because a block's size, and so its bin, depends on the address of the tag
        // after it, and those addresses are final only now.
        if (leading != nullptr) BinInsert(leading);
        if (trailing != nullptr) BinInsert(trailing);
        return start;
    }
    Tag* FindTag(uint64_t address) {
        // Recently carved blocks are found here without the directory. Otherwise the walk starts
        // at the megabyte's lowest allocated block and stops once past the address, as tags are in
        // address order.
        for (Tag* r : recent)
            if (r != nullptr && r->address == address) return r;
        Tables& tables = T();
        tables.directoryLock.Lock();
        uint64_t* previous;
        uint64_t* e = FindEntry(address, &previous);
        Tag* found = nullptr;
        if (e != nullptr) {
            for (Tag* t = At(EntryTag(*e)); t != end && t->address <= address; t = Next(t)) {
                if (t->address == address) {
                    found = t;
                    break;
                }
            }
        }
        tables.directoryLock.Unlock();
        return found;
    }
    void Free(Tag* tag) {
        // A tag must leave the ring before it can be given back and reused, or a later lookup
        // could match a tag that now means something else.
        for (Tag*& r : recent)
            if (r == tag) r = nullptr;
        Tag* block = tag;
        // The test for first is needed because the list is circular: the tag before first is end,
        // which doesn't have the allocated bit and would look like a free neighbour.
        if (block != first && !IsAllocated(Prev(block))) {
            Tag* prev = Prev(block);
            BinRemove(prev);
            // Comes before Unlink, since DirectoryRemove follows the tag's links. After the merge
            // the earlier tag stands for both blocks.
            DirectoryRemove(block);
            Unlink(block);
            Give(block);
            block = prev;
        }
        Tag* next = Next(block);
        if (next != end && !IsAllocated(next)) {
            BinRemove(next);
            Unlink(next);
            Give(next);
        }
        // True only if no merge with the previous block took place; in that case the directory
        // entry was dropped above and the surviving tag was already free.
        if (IsAllocated(block)) DirectoryRemove(block);
        block->b &= kIndexMask;
        BinInsert(block);
    }
    void Teardown() {
        Tables& tables = T();
        tables.unusedLock.Lock();
        tables.directoryLock.Lock();
        // Clears the zone's entries first, as they name tags that are about to go back to the
        // shared ring. Init must run before the zone is used again.
        for (uint64_t mb = low >> 20; mb <= (high >> 20) + 1; ++mb) {
            uint64_t* previous;
            uint64_t* e = FindEntry(mb << 20, &previous);
            if (e != nullptr) DropEntry(e, previous);
        }
        tables.directoryLock.Unlock();
        // Splice each circular list in before the unused head.
        auto splice = [&](Tag* head) {
            Tag* unused = At(tables.unusedHead);
            Tag* last = Prev(head);
            Tag* before = Prev(unused);
            SetNext(before, Index(head));
            SetPrev(head, Index(before));
            SetNext(last, Index(unused));
            SetPrev(unused, Index(last));
        };
        splice(first);
        for (Tag* bin : bins) splice(bin);
        tables.unusedLock.Unlock();
    }
};

uint64_t Alloc(Zone* zone, uint64_t size, uint32_t align) {
    zone->lock.Lock();
    uint64_t address = zone->AllocLow(size, align);
    zone->lock.Unlock();
    return address;
}
void Free(Zone* zone, uint64_t address) {
    zone->lock.Lock();
    if (Tag* tag = zone->FindTag(address)) zone->Free(tag);
    zone->lock.Unlock();
}

} // namespace zone_floor

void PackageLoadFloor(benchmark::State& state) {
    constexpr uint64_t kRange = 256 << 20;
    static uint64_t low = reinterpret_cast<uint64_t>(win32::VirtualAlloc(
        nullptr, kRange, win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE));
    if (zone_floor::g_floorTables == nullptr) zone_floor::g_floorTables = new zone_floor::Tables;
    static zone_floor::Zone zone;
    // Runs on each call of the benchmark function; the Teardown at the end returns the tags, so
    // repeated calls don't drain the shared table.
    zone.Init(low, kRange, 1);
    const auto& steps = LoadTrace();
    std::vector<uint64_t> blocks;
    blocks.reserve(steps.size());
    for (auto _ : state) {
        blocks.clear();
        for (const LoadStep& step : steps) {
            if (step.freeIndex < 0)
                blocks.push_back(zone_floor::Alloc(&zone, step.size, 16));
            else
                zone_floor::Free(&zone, blocks[step.freeIndex]);
        }
        benchmark::DoNotOptimize(blocks.data());
        zone.lock.Lock();
        // Stands in for the heap reset of the zone run and is timed as well: the blocks still live
        // are dropped along with their tags, and the range starts over as one free block.
        zone.Teardown();
        zone.Init(low, kRange, 1);
        zone.lock.Unlock();
    }
    zone.Teardown();
}

} // namespace

// The part before the slash names the workload and the word after it the role: ours, peer or
// floor. A benchmark filter on the first part therefore gives one comparable group.
BENCHMARK(PoolLifo<MemPoolAllocator>)->Name("PoolLifo/ours:MemPool");
BENCHMARK(PoolLifo<GlibcAllocator>)->Name("PoolLifo/peer:glibc");
BENCHMARK(PoolLifo<MimallocAllocator>)->Name("PoolLifo/peer:mimalloc");
BENCHMARK(PoolLifo<JemallocAllocator>)->Name("PoolLifo/peer:jemalloc");
BENCHMARK(PoolShuffled<MemPoolAllocator>)->Name("PoolShuffled/ours:MemPool");
BENCHMARK(PoolShuffled<GlibcAllocator>)->Name("PoolShuffled/peer:glibc");
BENCHMARK(PoolShuffled<MimallocAllocator>)->Name("PoolShuffled/peer:mimalloc");
BENCHMARK(PoolShuffled<JemallocAllocator>)->Name("PoolShuffled/peer:jemalloc");
BENCHMARK(FrameBlocks)->Name("FrameBump/ours:frame_block");
BENCHMARK(FrameBlocksPlain)->Name("FrameBump/ours:frame_block_alloc");
BENCHMARK(FrameAtomic)->Name("FrameBump/ours:atomic_frame");
BENCHMARK(FrameStack)->Name("FrameBump/ours:frame_stack");
BENCHMARK(FramePmr)->Name("FrameBump/peer:pmr_monotonic");
BENCHMARK(FramePointerBump)->Name("FrameBump/floor:pointer_bump");
BENCHMARK(FrameBumpInMemory)->Name("FrameBump/floor:bump_in_memory");
BENCHMARK(FrameBumpCas)->Name("FrameBump/floor:cas_bump");
// No item count is set for the package loads, so the figure is the time for one complete replay of
// 6,000 steps plus clean-up, shown in microseconds.
BENCHMARK(PackageLoadZone)->Name("PackageLoad/ours:heap_zone")->Unit(benchmark::kMicrosecond);
BENCHMARK(PackageLoadGlibc)->Name("PackageLoad/peer:glibc")->Unit(benchmark::kMicrosecond);
BENCHMARK(PackageLoadFloor)->Name("PackageLoad/floor:zone_rules")->Unit(benchmark::kMicrosecond);
