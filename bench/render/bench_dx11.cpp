// The render thread's submission ring against a std::mutex + std::deque queue with a
// condition variable: a frame's hand-over into an empty queue, and a stream of entries from one
// producer, two, and every core (the ring is bounded: a producer that finds it full waits for
// the consumer, the deque grows instead). The stream also beside the same deque held to the
// ring's 512 entries (the floor: what a hand-over bounded as the ring is must pay).
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <immintrin.h>
#include <mutex>
#include <thread>

namespace {

// An empty context: the render thread executes its (empty) list for each entry.
DxGfxContext* const kBenchContext = [] {
    auto* context = new DxGfxContext();
    context->Init();
    return context;
}();

void Ring_Submit(benchmark::State& state) {
    DxRenderThread& thread = DxGetRenderThread();
    if (state.thread_index() == 0 && !thread.IsRunning()) thread.Start();
    for (auto _ : state) thread.SubmitCommandList(kBenchContext);
    if (state.thread_index() == 0) thread.WaitIdle();
    state.SetItemsProcessed(state.iterations());
}

struct MutexDequeQueue {
    std::mutex mutex;
    std::condition_variable added;
    std::deque<std::pair<uint8_t, void*>> entries;
    std::atomic<uint64_t> consumed{0};
    bool quit = false;
    std::thread consumer;

    void Start() {
        consumer = std::thread([this] {
            std::unique_lock lock(mutex);
            for (;;) {
                added.wait(lock, [this] { return quit || !entries.empty(); });
                if (quit) return;
                while (!entries.empty()) {
                    benchmark::DoNotOptimize(entries.front());
                    entries.pop_front();
                    consumed.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    void Submit(uint8_t kind, void* pointer) {
        {
            std::lock_guard lock(mutex);
            entries.emplace_back(kind, pointer);
        }
        added.notify_one();
    }
    void WaitDrained() {
        for (;;) {
            std::lock_guard lock(mutex);
            if (entries.empty()) return;
        }
    }
};

MutexDequeQueue& PeerQueue() {
    static MutexDequeQueue* queue = [] {
        auto* made = new MutexDequeQueue;
        made->Start();
        return made;
    }();
    return *queue;
}

void Deque_Submit(benchmark::State& state) {
    MutexDequeQueue& queue = PeerQueue();
    for (auto _ : state) queue.Submit(kDxRingCommandList, kBenchContext);
    if (state.thread_index() == 0) queue.WaitDrained();
    state.SetItemsProcessed(state.iterations());
}

// One frame's hand-over of 8 entries into an empty queue, the consumer drained (untimed)
// before the next: what the main thread pays per frame when the render thread keeps up.
constexpr int kFrameEntries = 8;

void Ring_Frame(benchmark::State& state) {
    DxRenderThread& thread = DxGetRenderThread();
    if (!thread.IsRunning()) thread.Start();
    for (auto _ : state) {
        for (int i = 0; i < kFrameEntries; ++i) thread.SubmitCommandList(kBenchContext);
        state.PauseTiming();
        while (thread.ReadIndex() != thread.WriteIndex()) _mm_pause();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrameEntries);
}

void Deque_Frame(benchmark::State& state) {
    MutexDequeQueue& queue = PeerQueue();
    for (auto _ : state) {
        const uint64_t target = queue.consumed.load() + kFrameEntries;
        for (int i = 0; i < kFrameEntries; ++i) queue.Submit(kDxRingCommandList, kBenchContext);
        state.PauseTiming();
        while (queue.consumed.load() < target) _mm_pause();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrameEntries);
}

// The same queue held to the ring's 512 entries: a producer that finds it full waits for the
// consumer, which takes every entry under the lock and executes them (the same empty list as
// the ring's) after it. What any bounded hand-over of this size does: the producers run at the
// consumer's pace once it is full.
struct BoundedMutexDeque {
    static constexpr size_t kCapacity = DxRenderThread::kRingSize;
    std::mutex mutex;
    std::condition_variable added;
    std::condition_variable freed;
    std::deque<std::pair<uint8_t, void*>> entries;
    size_t waitingProducers = 0;
    bool consumerWaiting = false;
    std::thread consumer;

    void Start() {
        consumer = std::thread([this] {
            std::deque<std::pair<uint8_t, void*>> taken;
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    consumerWaiting = true;
                    added.wait(lock, [this] { return !entries.empty(); });
                    consumerWaiting = false;
                    taken.swap(entries);
                    if (waitingProducers != 0) freed.notify_all();
                }
                for (const auto& entry : taken)
                    DxGfxContext_Execute(static_cast<DxGfxContext*>(entry.second));
                taken.clear();
            }
        });
    }
    void Submit(uint8_t kind, void* pointer) {
        std::unique_lock lock(mutex);
        if (entries.size() >= kCapacity) {
            ++waitingProducers;
            freed.wait(lock, [this] { return entries.size() < kCapacity; });
            --waitingProducers;
        }
        entries.emplace_back(kind, pointer);
        if (consumerWaiting) added.notify_one();
    }
    void WaitDrained() {
        for (;;) {
            std::lock_guard lock(mutex);
            if (entries.empty()) return;
        }
    }
};

BoundedMutexDeque& FloorQueue() {
    static BoundedMutexDeque* queue = [] {
        auto* made = new BoundedMutexDeque;
        made->Start();
        return made;
    }();
    return *queue;
}

void BoundedDeque_Submit(benchmark::State& state) {
    BoundedMutexDeque& queue = FloorQueue();
    for (auto _ : state) queue.Submit(kDxRingCommandList, kBenchContext);
    if (state.thread_index() == 0) queue.WaitDrained();
    state.SetItemsProcessed(state.iterations());
}

const int kAllCores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));

void Producers(benchmark::internal::Benchmark* b) {
    b->Threads(1)->Threads(2)->Threads(kAllCores)->UseRealTime();
}

} // namespace

BENCHMARK(Ring_Frame)->Name("RenderFrameHandOver/ours:dx_render_ring")->UseRealTime();
BENCHMARK(Deque_Frame)->Name("RenderFrameHandOver/peer:mutex_deque")->UseRealTime();
BENCHMARK(Ring_Submit)->Name("RenderSubmit/ours:dx_render_ring")->Apply(Producers);
BENCHMARK(Deque_Submit)->Name("RenderSubmit/peer:mutex_deque")->Apply(Producers);
BENCHMARK(BoundedDeque_Submit)->Name("RenderSubmit/floor:mutex_deque_held_to_512")->Apply(Producers);
