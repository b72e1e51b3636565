// The frame's draw submission with empty job bodies: 5,000 render models and 1,000 static mesh
// sets in the frame lists, prepared and drawn through our groups (8 models and 4 sets a job,
// the counters, the frame blocks between the two stages, the end-of-frame waits), beside
// oneTBB's parallel_for over the same lists with grains 8 and 4, prepare then draw, at the same
// thread count (the waiting thread helps in both).
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "core/threads/scheduler.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/views/ren_frame_blocks.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Both counts divide evenly by the job sizes: 5,000 / 8 = 625 model jobs and 1,000 / 4 = 250 set
// jobs in each stage.
constexpr uint32_t kModels = 5000;
constexpr uint32_t kSets = 1000;

// Shared by both benchmarks, and each zeroes it at its end: a count left over from one run could
// hide a body that did not run in the next.
std::atomic<uint64_t> g_seen{0};

// Empty bodies: they only count their batch, so that nothing is optimised away.
void CountModels(renModel* const*, uint32_t n) {
    g_seen.fetch_add(n, std::memory_order_relaxed);
}
// The setup goes unread, which lets the oneTBB side pass nullptr for it.
void CountModelDraws(renModel* const*, uint32_t n, const renModelDrawSetup*) {
    g_seen.fetch_add(n, std::memory_order_relaxed);
}
void CountSets(renStaticMesh* const*, uint32_t n) {
    g_seen.fetch_add(n, std::memory_order_relaxed);
}
void CountSetDraws(renStaticMesh* const*, uint32_t n, const renModelDrawSetup*) {
    g_seen.fetch_add(n, std::memory_order_relaxed);
}

// Builds made-up client addresses, never to be dereferenced, 16 bytes apart. Counting from i + 1
// keeps the first one non-null even at base 0. Sets span 0x10 to 0x3E80 and models start at
// 0x100010, so the two ranges never overlap. A list is filled only when its size differs from
// count, so later calls return the same addresses.
std::vector<void*>& Clients(uint32_t count, uintptr_t base) {
    static std::vector<void*> lists[2];
    std::vector<void*>& list = lists[base != 0 ? 1 : 0];
    if (list.size() != count) {
        list.resize(count);
        for (uintptr_t i = 0; i < count; ++i) list[i] = reinterpret_cast<void*>(base + 16 * (i + 1));
    }
    return list;
}

// Our scheduler with threads - 1 workers (restarted when the count changes).
bool StartOurs(int threads) {
    static int running = -1;
    static bool memory = [] {
        Mem_Startup();
        return FrameRegion_Init(32u << 20);
    }();
    if (!memory) return false;
    // The library calls a benchmark several times while it settles the iteration count; those
    // calls reuse the running scheduler.
    if (running == threads) return true;
    if (running >= 0) Scheduler_Shutdown();
    Scheduler_SetThreadSlot(0);
    // The calling thread is the remaining one: threads = 1 gives 0 workers.
    const int workers = threads - 1;
    if (!Scheduler_Start(workers, std::aligned_alloc(16384, Scheduler_MemorySize(workers)))) return false;
    running = threads;
    renFrameBlocks_Init();
    renGpuSlotTable::Reset();
    renModelJobHooks hooks;
    hooks.prepareModels = &CountModels;
    hooks.drawModels = &CountModelDraws;
    hooks.prepareStaticMeshes = &CountSets;
    hooks.drawStaticMeshes = &CountSetDraws;
    renModelHooks_Install(&hooks);
    return true;
}

void DrawSubmit_Ours(benchmark::State& state) {
    if (!StartOurs(static_cast<int>(state.range(0)))) {
        state.SkipWithError("no scheduler or frame memory");
        return;
    }
    std::vector<void*>& models = Clients(kModels, 0x100000);
    std::vector<void*>& sets = Clients(kSets, 0);
    for (auto _ : state) {
        // The per-frame resets and the list fills are inside the timed loop, so our side pays for
        // them, while the oneTBB side reads its vectors directly.
        FrameRegion_Swap();
        FrameBlockAllocator::Sync();
        renFrameBlocks_Reset();
        renDrawSubmit_ResetCounters();
        renFrameModelList().Append(models.data(), kModels);
        renFrameStaticMeshList().Append(sets.data(), kSets);
        renDrawList().AddProducer();
        renSubmitPrepareJobs();
        renSubmitDrawJobs();
        renDrawList().ReleaseProducer();
        renFinishFrameDraws();
    }
    // Each client is counted once in prepare and once in draw, so an iteration adds 2 * 6,000 =
    // 12,000.
    if (g_seen.load() < state.iterations() * 2 * (kModels + kSets)) state.SkipWithError("a body did not run");
    g_seen = 0;
    // An item is a client, not a body call: 6,000 an iteration on both sides, which keeps the
    // rates comparable.
    state.SetItemsProcessed(state.iterations() * (kModels + kSets));
}

void DrawSubmit_Tbb(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    tbb::task_arena arena(threads);
    std::vector<void*>& models = Clients(kModels, 0x100000);
    std::vector<void*>& sets = Clients(kSets, 0);
    // parallel_for returns only when its whole range is done, so models finish before sets start,
    // and all of prepare before draw.
    auto stage = [&](bool draw) {
        // simple_partitioner halves a range while it is larger than the grain, so 8 is an upper
        // limit: ten halvings of 5,000 give 1,024 batches of 4 or 5 models.
        tbb::parallel_for(
            tbb::blocked_range<uint32_t>(0, kModels, 8),
            [&](const tbb::blocked_range<uint32_t>& r) {
                auto* const* batch = reinterpret_cast<renModel* const*>(models.data() + r.begin());
                if (draw)
                    CountModelDraws(batch, r.size(), nullptr);
                else
                    CountModels(batch, r.size());
            },
            tbb::simple_partitioner());
        // By the same halving, 1,000 sets end up as 256 batches of 3 or 4.
        tbb::parallel_for(
            tbb::blocked_range<uint32_t>(0, kSets, 4),
            [&](const tbb::blocked_range<uint32_t>& r) {
                auto* const* batch = reinterpret_cast<renStaticMesh* const*>(sets.data() + r.begin());
                if (draw)
                    CountSetDraws(batch, r.size(), nullptr);
                else
                    CountSets(batch, r.size());
            },
            tbb::simple_partitioner());
    };
    for (auto _ : state) {
        // The calling thread joins the arena and takes one of its slots, so it counts towards
        // threads.
        arena.execute([&] {
            stage(false);
            stage(true);
        });
    }
    g_seen = 0;
    state.SetItemsProcessed(state.iterations() * (kModels + kSets));
}

} // namespace

// The argument is the scheduler's thread count, not the library's own: the benchmark body runs on
// one thread. Real time is used because CPU time would miss the workers' share.
BENCHMARK(DrawSubmit_Ours)
    ->Name("DrawSubmit5000x1000/ours:groups_8_4")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime();
BENCHMARK(DrawSubmit_Tbb)
    ->Name("DrawSubmit5000x1000/peer:tbb_parallel_for_8_4")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime();
