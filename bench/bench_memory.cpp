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

// Times three allocation patterns: fixed-size blocks, per-frame bumps and a simulated package
// load. The block and package cases replay request sequences generated once from fixed seeds, so
// competing allocators see identical sizes and free orders. Benchmarks of the engine's own pools,
// frame region and heap zone first run a shared one-time start-up, while the stack, pmr and floor
// variants bump through one static buffer. Each iteration gives back or rewinds what it took, so
// the next one can run in the same space.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* pointer);
// jemalloc's extended interface. sdallocx is told the block's size, which must fit the original
// request, and can use it to avoid looking the size up.
extern "C" void* mallocx(size_t size, int flags);
extern "C" void sdallocx(void* pointer, size_t size, int flags);

namespace {

// All of these blocks are live together before the first free, spread over the size classes.
constexpr int kBlocks = 1024;
constexpr int kClasses = 8; // 32, 48, ... 144 bytes

// Memory start-up once, with ranges sized for a benchmark machine.
void StartMemory() {
    // The static's initialiser runs once however many benchmarks call in, and the configuration is
    // filled in before Mem_Startup runs.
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
    // A permutation of 0 to 1023, so each block is freed exactly once.
    std::vector<uint32_t> shuffled; // free order
    Trace() {
        std::mt19937 random(42);
        // Each size is a random pick among the classes: a remainder of 3 gives 32 + 48 = 80 bytes.
        // The fixed seed makes the sizes repeat from run to run.
        for (int i = 0; i < kBlocks; ++i) sizes.push_back(32 + 16 * (random() % kClasses));
        for (int i = 0; i < kBlocks; ++i) shuffled.push_back(i);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
    }
};
const Trace& GetTrace() {
    static Trace trace;
    return trace;
}

// One pool per size class, all carved from a single 64 MiB zone. The set lives in a static and is
// kept until the process ends.
struct Pools {
    HeapZone* zone;
    MemPool* pools[kClasses];
    Pools() {
        StartMemory();
        void* memory = win32::VirtualAlloc(nullptr, 64 << 20, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                           win32::PAGE_READWRITE);
        zone = Mem_CreateHeap(memory, 64 << 20, "bench pools", nullptr);
        // Pool c serves blocks of 32 + 16·c bytes, from 32 at index 0 to 144 at index 7. For()
        // inverts this formula, so the two must change together.
        for (int c = 0; c < kClasses; ++c) pools[c] = Mem_CreatePool(zone, 32 + 16 * c, 256, 256, 16, 0, 0);
    }
    // Expects a multiple of 16 from 32 to 144: 80 gives 48 >> 4 = 3. The shift rounds down, so 40
    // would select the 32-byte pool, and sizes outside the range would index past the array.
    MemPool* For(uint32_t size) const { return pools[(size - 32) >> 4]; }
};
const Pools& GetPools() {
    static Pools pools;
    return pools;
}

// The four allocator types share the Alloc and Free shape that the benchmark templates call, so
// dispatch is resolved at compile time. Binding the pools as a member puts their creation ahead of
// the timed loop.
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
        // Counts down from 1023 to 0, so the newest block is freed first.
        for (int i = kBlocks; i-- > 0;) allocator.Free(blocks[i], trace.sizes[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Nothing is reset between iterations, so each round after the first allocates from whatever state
// the previous shuffled frees left behind.
template <class Allocator> void PoolShuffled(benchmark::State& state) {
    Allocator allocator;
    const Trace& trace = GetTrace();
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) blocks[i] = allocator.Alloc(trace.sizes[i]);
        benchmark::DoNotOptimize(blocks.data());
        for (uint32_t i : trace.shuffled) allocator.Free(blocks[i], trace.sizes[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Frame memory: 4,096 pieces of 48 bytes aligned to 16, then the frame's reset.
constexpr int kPieces = 4096;
// Already a multiple of 16, so once the start is aligned no padding appears between pieces, and a
// frame's worth is 4096 · 48 = 196,608 bytes.
constexpr uint32_t kPiece = 48;

void FrameBlocks(benchmark::State& state) {
    StartMemory();
    FrameRegion_Init(MemConfig_FrameBytes());
    for (auto _ : state) {
        FrameBlockAllocator::Sync();
        {
            // The inner scope ends the cursor's life before the range below is reset, so no cursor
            // spans two frames.
            FrameBlockCursor cursor; // a hot loop keeps the block's position in registers
            for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(cursor.Alloc(kPiece, 16));
        }
        // The reset has two steps, the shared range and then this thread's block state.
        // FrameAtomic takes its pieces straight from the range and needs only the first.
        AtomicPair::Exchange(&FrameRegion_Current()->range);
        FrameBlockAllocator::InitThread();
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// The plain entry point: the thread's record through thread-local storage on every call.
void FrameBlocksPlain(benchmark::State& state) {
    StartMemory();
    FrameRegion_Init(MemConfig_FrameBytes());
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
    FrameRegion_Init(MemConfig_FrameBytes());
    AtomicFrameAllocator* allocator = FrameRegion_Current();
    for (auto _ : state) {
        for (int i = 0; i < kPieces; ++i)
            benchmark::DoNotOptimize(BumpRange_AllocLow(&allocator->range, kPiece, 16));
        AtomicPair::Exchange(&allocator->range);
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

// Holds 266,240 bytes, enough for one iteration's 196,608 but not for two, so every user must
// start over at the front in each iteration.
alignas(64) uint8_t g_frameMemory[kPieces * 64 + 4096];

void FrameStack(benchmark::State& state) {
    FrameStackAllocator stack;
    FrameStack_Init(&stack, g_frameMemory, sizeof(g_frameMemory));
    for (auto _ : state) {
        // Taken while the stack is empty and restored after the last piece, which rewinds the
        // whole frame at once.
        FrameStackBookmark mark = FrameStackBookmark_Take(&stack);
        for (int i = 0; i < kPieces; ++i) benchmark::DoNotOptimize(FrameStack_Alloc(&stack, kPiece, 16));
        FrameStackBookmark_Restore(&mark);
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

void FramePmr(benchmark::State& state) {
    for (auto _ : state) {
        // Constructed anew in each iteration because a monotonic resource does not reuse memory as
        // it goes. The null upstream throws if the buffer runs out, so a fallback to the heap
        // can't slip into the timing.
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
            // Rounds up to the next multiple of 16: 100 becomes 112, and 112 stays 112.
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
        // Once the record's address has escaped, each DoNotOptimize in the loop may read or change
        // it, so the cursor can't stay in a register.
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
            // A failed exchange, which the weak form may also report spuriously, reloads old with
            // the current cursor. The aligned start therefore has to be recomputed inside the
            // loop.
            do {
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
    // Counts allocations, not trace steps: after two allocations and a free, the next allocation
    // is number 2 although it is step 3. It indexes the replay's blocks array, which grows only on
    // allocations.
    int32_t freeIndex; // -1: allocate, else free the block allocated at that step
};
const std::vector<LoadStep>& LoadTrace() {
    static std::vector<LoadStep> steps = [] {
        std::vector<LoadStep> out;
        std::mt19937 random(9);
        int allocated = 0;
        std::vector<int> live;
        for (int i = 0; i < 6000; ++i) {
            // The emptiness test comes first, so the trace opens with an allocation and a free
            // always has a live block to name.
            if (!live.empty() && random() % 10 == 0) {
                // Picks among the 64 most recent live blocks: with 100 live the position falls
                // between 36 and 99, with 5 live between 0 and 4.
                size_t pick = live.size() - 1 - random() % std::min<size_t>(live.size(), 64);
                out.push_back({0, live[pick]});
                // Removing the entry keeps a block from being freed twice.
                live.erase(live.begin() + static_cast<long>(pick));
                continue;
            }
            unsigned r = random() % 100;
            // Out of 100 values of r, 80 give 16 to 255 bytes, 18 give 1,024 to 65,535 and 2 give
            // 262,144 to 1,048,575.
            uint32_t size = r < 80   ? 16 + random() % 240
                            : r < 98 ? 1024 + random() % 64512
                                     : 262144 + random() % 786432;
            live.push_back(allocated++);
            out.push_back({size, -1});
        }
        return out;
    }();
    return steps;
}

void PackageLoadZone(benchmark::State& state) {
    StartMemory();
    // Static, so repeated calls by the library reuse one 256 MiB zone instead of reserving
    // another.
    static HeapZone* zone = [] {
        void* memory = win32::VirtualAlloc(nullptr, 256 << 20, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                           win32::PAGE_READWRITE);
        return Mem_CreateHeap(memory, 256 << 20, "bench package", nullptr);
    }();
    const auto& steps = LoadTrace();
    std::vector<void*> blocks;
    // The step count is an upper bound on allocations, so the vector never regrows, and never
    // calls an allocator itself, while being timed.
    blocks.reserve(steps.size());
    for (auto _ : state) {
        blocks.clear();
        for (const LoadStep& step : steps) {
            if (step.freeIndex < 0)
                blocks.push_back(Mem_HeapAlloc(zone, step.size, 16));
            else
                Mem_HeapFree(zone, blocks[step.freeIndex]);
        }
        // Drops all surviving blocks in one call. The pointers left in the vector are stale from
        // here on and are cleared before the next replay.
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
                // The final sweep visits every entry; freeing null does nothing, whereas the old
                // pointer would be freed a second time.
                blocks[step.freeIndex] = nullptr;
            }
        }
        for (void* p : blocks) __libc_free(p);
    }
}

} // namespace

BENCHMARK(PoolLifo<MemPoolAllocator>)->Name("PoolLifo/ours:MemPool");
BENCHMARK(PoolLifo<GlibcAllocator>)->Name("PoolLifo/peer:glibc");
BENCHMARK(PoolLifo<MimallocAllocator>)->Name("PoolLifo/peer:mimalloc");
BENCHMARK(PoolLifo<JemallocAllocator>)->Name("PoolLifo/peer:jemalloc");
BENCHMARK(PoolShuffled<MemPoolAllocator>)->Name("PoolShuffled/ours:MemPool");
BENCHMARK(PoolShuffled<GlibcAllocator>)->Name("PoolShuffled/peer:glibc");
BENCHMARK(PoolShuffled<MimallocAllocator>)->Name("PoolShuffled/peer:mimalloc");
BENCHMARK(PoolShuffled<JemallocAllocator>)->Name("PoolShuffled/peer:jemalloc");
// Four variants of ours share this case with one peer and three floors, so a full run yields 16
// ratio rows.
BENCHMARK(FrameBlocks)->Name("FrameBump/ours:frame_block");
BENCHMARK(FrameBlocksPlain)->Name("FrameBump/ours:frame_block_alloc");
BENCHMARK(FrameAtomic)->Name("FrameBump/ours:atomic_frame");
BENCHMARK(FrameStack)->Name("FrameBump/ours:frame_stack");
BENCHMARK(FramePmr)->Name("FrameBump/peer:pmr_monotonic");
BENCHMARK(FramePointerBump)->Name("FrameBump/floor:pointer_bump");
BENCHMARK(FrameBumpInMemory)->Name("FrameBump/floor:bump_in_memory");
BENCHMARK(FrameBumpCas)->Name("FrameBump/floor:cas_bump");
// Shown in microseconds because one iteration replays all 6,000 steps; the ratio table converts
// units back to nanoseconds.
BENCHMARK(PackageLoadZone)->Name("PackageLoad/ours:heap_zone")->Unit(benchmark::kMicrosecond);
BENCHMARK(PackageLoadGlibc)->Name("PackageLoad/peer:glibc")->Unit(benchmark::kMicrosecond);
