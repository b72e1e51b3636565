// The blenders' UpdateBlends over the whole entry pool: eight blenders of 128 started blends
// each (1,024 active entries, five priorities started interleaved), whose update advances every
// entry and queues a pending copy of each (the other 1,024 entries), then frees the copies as
// the frame's update does. Beside our own floor: one pass that touches each of the 2,048
// entries once (advance the active entry, write its copy), with no lists, phases or sorting.
#include "core/memory/heap_stack.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Both benchmarks run on one world of eight blenders, built on first use and kept for the whole
// process. The first drives the real update and then frees the pending copies; the second borrows
// the pool's free entries as its copies and writes them directly. Each must leave the pool half
// free, because the other benchmark, or a repeat run, starts from that state. The empty Refresh
// keeps the cost of applying a state out of the figures.
class BenchState : public blender::State {
public:
    using blender::State::State;
    void Refresh() override {}
};

class BenchKind : public fxBlender {
public:
    BenchKind(int32_t kindChannel) : fxBlender(kindChannel, 0) {
        // The pool's element size and alignment must be those of the type CreateState builds, so a
        // change of state class has to be made in both places.
        if (!InitStatePool(Mem_GetCurrentHeap(), sizeof(BenchState), alignof(BenchState))) std::abort();
    }
    int32_t GetTypeId() const override { return 39; }
    blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect*, int32_t) override {
        return NewState<BenchState>(this, target);
    }
};

constexpr int32_t kKinds = 8;
constexpr int32_t kPriorities = 5;

struct World {
    std::vector<std::unique_ptr<BenchKind>> kinds;
    std::vector<dc::tEffectParm> records; // kKinds x kPriorities
};

World& Blends() {
    static World* world = [] {
        // Memory comes first, since the entry pool and each blender's state pool are set up after
        // it, the latter from the current heap. The world is never deleted, so no teardown runs at
        // exit.
        testsupport::StartSmallMemory();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        // No frame loop runs here, so the step is fixed by hand; the floor reads the same element.
        TimeGroupSteps[1] = 1.0f / 60.0f;
        auto* w = new World;
        // Sized once, before any address is taken, because the targets are given pointers into
        // this vector.
        w->records.resize(kKinds * kPriorities);
        for (int32_t k = 0; k < kKinds; ++k) {
            w->kinds.push_back(std::make_unique<BenchKind>(k));
            fxBlenderTable_Register(w->kinds.back().get());
            for (int32_t p = 0; p < kPriorities; ++p) {
                // Five consecutive records per kind: kind 2, priority index 3 is record 13. Within
                // a kind the records differ only in p * 10.
                dc::tEffectParm& r = w->records[k * kPriorities + p];
                r = dc::tEffectParm{24,    uint32_t(k),    1, 0, {}, p * 10, {2.0f, 0, 0, 1, 1},
                                    -1.0f, {1, 0, 0, 1, 1}};
            }
            for (int32_t i = 0; i < kFxBlenderStateSlots; ++i) {
                fxBlenderTarget target;
                // Stepping by 3 modulo 5 visits the records in the order 0, 3, 1, 4, 2, so
                // successive starts jump between priorities instead of arriving sorted.
                target.Init("FSE_Bench", &w->records[k * kPriorities + (i * 3) % kPriorities], nullptr,
                            nullptr, nullptr, nullptr);
                fxBlendId id = 0;
                fxBlend_Start(&id, target, kHold_Forever, nullptr, 0, kFxTag_Code);
                if (id == 0) std::abort();
            }
        }
        // Half the pool must remain, one free entry for the pending copy of each active one.
        if (fxBlendEntryPool_FreeCount() != kFxBlendEntryCount / 2) std::abort();
        return w;
    }();
    return *world;
}

void UpdateBlends2048_Ours(benchmark::State& state) {
    World& world = Blends();
    for (auto _ : state) {
        for (auto& kind : world.kinds) kind->UpdateBlends();
        // Freeing waits until all eight have updated, so the pool really reaches 1,024 active
        // entries plus 1,024 copies. The next iteration needs those copies back.
        for (auto& kind : world.kinds) {
            benchmark::DoNotOptimize(kind->pendingTail);
            kind->FreePendingEntries();
        }
    }
    // Read after the copies are freed, so only the 1,024 active entries are in use; doubling adds
    // their copies and gives 2,048.
    state.counters["entries"] = double(kFxBlendEntryCount - fxBlendEntryPool_FreeCount()) * 2.0;
}
BENCHMARK(UpdateBlends2048_Ours)->Name("UpdateBlends2048/ours:update_and_free");

void UpdateBlends2048_Floor(benchmark::State& state) {
    World& world = Blends();
    std::vector<fxBlendEntry*> copies;
    while (fxBlendEntry* entry = fxBlendEntry_Take()) copies.push_back(entry);
    const float dt = TimeGroupSteps[1];
    for (auto _ : state) {
        size_t c = 0;
        for (auto& kind : world.kinds) {
            for (fxBlendEntry* e = kind->activeHead; e != nullptr; e = e->next) {
                // The elapsed time stops at the tween's length, however many iterations run.
                e->tweenInElapsed =
                    e->tweenInElapsed + dt < e->tweenIn.Time ? e->tweenInElapsed + dt : e->tweenIn.Time;
                fxBlendEntry* copy = copies[c++];
                copy->scale = e->scale * e->envelope;
                copy->state = e->state;
            }
        }
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
    }
    for (fxBlendEntry* entry : copies) {
        // The copy only borrowed the active entry's state, so the pointer is cleared before the
        // entry goes back to the pool.
        entry->state = nullptr;
        fxBlendEntry_Release(entry);
    }
}
BENCHMARK(UpdateBlends2048_Floor)->Name("UpdateBlends2048/floor:one_touch_per_entry");

} // namespace
