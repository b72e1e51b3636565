// The particle frame's four-stage job graph over 3,000 trivial systems on 8 workers, beside
// oneTBB's flow graph running the same four stages over the same items (batches of 10 in the
// parallel stages); and the frame ring's lock-free allocation of spawn-batch records on 8
// threads beside mi_malloc, with the floor of any allocator that shares one cursor.
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "render/fx/particles/particle_pools.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/flow_graph.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t kSystems = 3000;
constexpr int kWorkers = 8;

alignas(64) std::atomic<uint32_t> g_work{0};

void Trivial(particle::FrameData*, uint32_t item) {
    g_work.fetch_add(item & 1, std::memory_order_relaxed);
}
void Allocate(particle::FrameData* frame, uint32_t) {
    frame->stages[1]->handOver = kSystems; // one simulate item per system
}
void Nothing(particle::FrameData*, uint32_t) {}

particle::FrameData* Ready() {
    static particle::FrameData* frame = [] {
        testsupport::StartSmallMemory();
        Scheduler_SetThreadSlot(0);
        static void* block = std::aligned_alloc(16384, Scheduler_MemorySize(kWorkers));
        if (!Scheduler_Start(kWorkers, block)) std::abort();
        return new particle::FrameData;
    }();
    return frame;
}

void FrameGraph_Ours(benchmark::State& state) {
    particle::FrameData* frame = Ready();
    alignas(64) static particle::JobStage stages[4];
    for (auto _ : state) {
        particle::ResetJobRecords(frame);
        particle::JobStage::Init(&stages[3], &Nothing, frame, nullptr, "Finalize", 1);
        particle::JobStage::Init(&stages[2], &Trivial, frame, &stages[3], "Simulate", 10);
        stages[2].handOver = 1;
        particle::JobStage::Init(&stages[1], &Allocate, frame, &stages[2], "Allocate", 1);
        stages[1].handOver = 1;
        particle::JobStage::Init(&stages[0], &Trivial, frame, &stages[1], "Update", 10);
        stages[0].handOver = 1;
        for (int i = 0; i < 4; ++i) frame->stages[i] = &stages[i];
        particle::JobStage::AddItems(&stages[0], kSystems);
        particle::JobStage::Close(&stages[0]);
        for (particle::JobStage& s : stages) JobCounter_Wait(&s.counter, true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSystems * 2);
}

void FrameGraph_Tbb(benchmark::State& state) {
    static tbb::task_arena arena(kWorkers + 1);
    arena.execute([&] {
        for (auto _ : state) {
            tbb::flow::graph g;
            uint32_t handOver = 0;
            auto parallel = [](uint32_t n) {
                tbb::parallel_for(
                    tbb::blocked_range<uint32_t>(0, n, 10),
                    [](const tbb::blocked_range<uint32_t>& r) {
                        for (uint32_t i = r.begin(); i != r.end(); ++i) Trivial(nullptr, i);
                    },
                    tbb::simple_partitioner());
            };
            tbb::flow::continue_node<tbb::flow::continue_msg> update(
                g, [&](tbb::flow::continue_msg) { parallel(kSystems); });
            tbb::flow::continue_node<tbb::flow::continue_msg> allocate(
                g, [&](tbb::flow::continue_msg) { handOver = kSystems; });
            tbb::flow::continue_node<tbb::flow::continue_msg> simulate(
                g, [&](tbb::flow::continue_msg) { parallel(handOver); });
            tbb::flow::continue_node<tbb::flow::continue_msg> finalize(g, [](tbb::flow::continue_msg) {});
            tbb::flow::make_edge(update, allocate);
            tbb::flow::make_edge(allocate, simulate);
            tbb::flow::make_edge(simulate, finalize);
            update.try_put(tbb::flow::continue_msg());
            g.wait_for_all();
        }
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kSystems * 2);
}

// The work the graph's rules add to any scheduler's, on oneTBB's: the parallel stages as jobs of
// 10 items (300 a stage), every job's finish lowering the stage's shared pending count and raising
// its finished count, as each job of ours does on its stage's counter. oneTBB's own chunks share
// no counter.
void FrameGraph_TbbCounted(benchmark::State& state) {
    static tbb::task_arena arena(kWorkers + 1);
    struct alignas(64) Counter {
        std::atomic<int64_t> pending{0};
        std::atomic<uint32_t> finished{0};
    };
    static Counter counters[2];
    arena.execute([&] {
        for (auto _ : state) {
            tbb::flow::graph g;
            uint32_t handOver = 0;
            auto parallel = [](uint32_t n, Counter* counter) {
                const uint32_t jobs = (n + 9) / 10;
                counter->pending.store(jobs + 1);
                counter->finished.store(0);
                tbb::parallel_for(
                    tbb::blocked_range<uint32_t>(0, jobs, 1),
                    [=](const tbb::blocked_range<uint32_t>& r) {
                        for (uint32_t job = r.begin(); job != r.end(); ++job) {
                            for (uint32_t i = job * 10, end = std::min(i + 10, n); i < end; ++i)
                                Trivial(nullptr, i);
                            counter->pending.fetch_sub(1);
                            counter->finished.fetch_add(1);
                        }
                    },
                    tbb::simple_partitioner());
                counter->pending.fetch_sub(1); // the open reference
            };
            tbb::flow::continue_node<tbb::flow::continue_msg> update(
                g, [&](tbb::flow::continue_msg) { parallel(kSystems, &counters[0]); });
            tbb::flow::continue_node<tbb::flow::continue_msg> allocate(
                g, [&](tbb::flow::continue_msg) { handOver = kSystems; });
            tbb::flow::continue_node<tbb::flow::continue_msg> simulate(
                g, [&](tbb::flow::continue_msg) { parallel(handOver, &counters[1]); });
            tbb::flow::continue_node<tbb::flow::continue_msg> finalize(g, [](tbb::flow::continue_msg) {});
            tbb::flow::make_edge(update, allocate);
            tbb::flow::make_edge(allocate, simulate);
            tbb::flow::make_edge(simulate, finalize);
            update.try_put(tbb::flow::continue_msg());
            g.wait_for_all();
        }
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kSystems * 2);
}

particle::FrameRing* Ring() {
    static particle::FrameRing* ring = [] {
        testsupport::StartSmallMemory();
        auto* r = new particle::FrameRing;
        if (!r->Init(1u << 20, false)) std::abort();
        return r;
    }();
    return ring;
}

void FrameRingAlloc_Ours(benchmark::State& state) {
    particle::FrameRing* ring = Ring();
    for (auto _ : state) {
        void* p = ring->Alloc(336, 16);
        // A full segment starts over: the measure is the allocation, not the segment's size.
        if (p == nullptr) ring->cursor.store(0, std::memory_order_relaxed);
        benchmark::DoNotOptimize(p);
    }
}

void FrameRingAlloc_Mimalloc(benchmark::State& state) {
    for (auto _ : state) {
        void* p = mi_malloc_aligned(336, 16);
        benchmark::DoNotOptimize(p);
        mi_free(p);
    }
}

// What a lock-free bump shared by 8 threads cannot go below: one atomic add on one line.
void FrameRingAlloc_Floor(benchmark::State& state) {
    alignas(64) static std::atomic<uint64_t> cursor{0};
    for (auto _ : state) benchmark::DoNotOptimize(cursor.fetch_add(336, std::memory_order_relaxed));
}

// The ring's own required step without its checks: one compare-exchange loop on one shared word,
// retried at once on a lost exchange.
void FrameRingAlloc_CasFloor(benchmark::State& state) {
    alignas(64) static std::atomic<uint64_t> cursor{0};
    for (auto _ : state) {
        uint64_t seen = cursor.load(std::memory_order_relaxed);
        while (!cursor.compare_exchange_weak(seen, seen + 336, std::memory_order_relaxed)) {
        }
        benchmark::DoNotOptimize(seen);
    }
}

} // namespace

BENCHMARK(FrameGraph_Ours)->Name("ParticleFrameGraph3000/ours:job_stages")->UseRealTime();
BENCHMARK(FrameGraph_TbbCounted)
    ->Name("ParticleFrameGraph3000/floor:tbb_flow_graph_counted_batches_of_10")
    ->UseRealTime();
BENCHMARK(FrameGraph_Tbb)->Name("ParticleFrameGraph3000/peer:tbb_flow_graph")->UseRealTime();
BENCHMARK(FrameRingAlloc_Ours)->Name("FrameRingAlloc336/ours:frame_ring")->Threads(8)->UseRealTime();
BENCHMARK(FrameRingAlloc_Floor)->Name("FrameRingAlloc336/floor:shared_atomic_add")->Threads(8)->UseRealTime();
BENCHMARK(FrameRingAlloc_CasFloor)
    ->Name("FrameRingAlloc336/floor:shared_cas_loop")
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(FrameRingAlloc_Mimalloc)->Name("FrameRingAlloc336/peer:mi_malloc")->Threads(8)->UseRealTime();
