// The frame's own cost: one frame with nothing to draw (every stage, its jobs and waits, the
// clears, the present's passes and its flip, with the servers the program creates today, then
// with an idle server under every id), an absolute figure shown beside its floors, a loop that
// only swaps the frame allocator and one clear of the present (no peer library runs a frame of
// ours; the ratios are to those floors, not comparisons); a frame of the sample level for scale;
// the processor time of the idle engine. The streaming manager's update with a full catalogue
// against the floor of an update with an empty one, and the loading fiber's yield (unwinding and
// rebuilding the package, game-object and heap stacks) against a bare fiber switch.
#include "app/flow/game_flow.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "bench/sample_boot.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/threads/fiber.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

class IdleServer : public svrMultiContext {
public:
    explicit IdleServer(int32_t id) : svrMultiContext(id) {}
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
};

using benchsample::RunFrame;
using benchsample::SettleStreaming;

void BootOnce() {
    benchsample::BootOnce("bench_app");
}

void RunFrames(benchmark::State& state) {
    for (auto _ : state) RunFrame();
}

/// The camera looks at the level only once gameplay has started: with the mark down for the
/// scope, a frame draws what a menu's frame draws, nothing. Every stage still runs, the clears,
/// the present's passes and its flip included. The frames the render thread still holds go
/// first.
class NothingToDraw {
public:
    NothingToDraw() : started_(GameFlow_State().gameStarted) {
        GameFlow_State().gameStarted = 0;
        for (int i = 0; i < 8; ++i) RunFrame();
    }
    ~NothingToDraw() { GameFlow_State().gameStarted = started_; }
    NothingToDraw(const NothingToDraw&) = delete;
    NothingToDraw& operator=(const NothingToDraw&) = delete;

private:
    uint8_t started_;
};

void BM_EmptyFrame_BuiltServers(benchmark::State& state) {
    BootOnce();
    NothingToDraw nothing;
    RunFrames(state);
}
BENCHMARK(BM_EmptyFrame_BuiltServers)->Name("EmptyFrame/ours:servers-that-exist");

void BM_EmptyFrame_IdleServers(benchmark::State& state) {
    BootOnce();
    std::vector<IdleServer*> added;
    for (uint32_t id = kSvrFirstServerId; id <= kSvrLastServerId; ++id) {
        if (svrGetServer(id) != nullptr) continue;
        added.push_back(new IdleServer(static_cast<int32_t>(id)));
        added.back()->Register();
    }
    {
        NothingToDraw nothing;
        RunFrames(state);
    }
    for (IdleServer* server : added) delete server;
}
BENCHMARK(BM_EmptyFrame_IdleServers)->Name("EmptyFrame/ours:23-idle-servers");

void BM_EmptyFrame_SwapOnly(benchmark::State& state) {
    BootOnce();
    for (auto _ : state) FrameRegion_Swap();
}
BENCHMARK(BM_EmptyFrame_SwapOnly)->Name("EmptyFrame/floor:allocator-swap-only");

// The least a frame with nothing to draw costs: one clear of the 1920 x 1080 present, 32 bits
// a pixel (about 8 MB of writes).
void BM_EmptyFrame_ClearOnly(benchmark::State& state) {
    // Outside the engine's heaps, which the boot sizes for the engine alone.
    constexpr size_t kPixels = size_t(1920) * 1080;
    std::unique_ptr<uint32_t, decltype(&std::free)> present(static_cast<uint32_t*>(std::malloc(kPixels * 4)),
                                                            &std::free);
    uint32_t colour = 0;
    for (auto _ : state) {
        std::fill_n(present.get(), kPixels, ++colour);
        benchmark::DoNotOptimize(present.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmptyFrame_ClearOnly)->Name("EmptyFrame/floor:clear-1920x1080-present");

// A frame of the sample level as the CPU rasteriser draws it at 1920 x 1080, for scale: no
// floor, and far from empty.
void BM_LevelFrame(benchmark::State& state) {
    BootOnce();
    RunFrames(state);
}
BENCHMARK(BM_LevelFrame)
    ->Name("LevelFrame/ours:sample-level-1920x1080")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The processor time the whole booted engine (workers, render, sound, streaming and loader
// threads) takes over 10 s in which the main thread runs no frame. Absolute: the share of one
// core, to stay within 1 %.
void BM_IdleEngine(benchmark::State& state) {
    BootOnce();
    {
        // The level's frames the render thread still holds are work, not idling: they go first.
        NothingToDraw nothing;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double share = 0;
    for (auto _ : state) {
        timespec start{}, end{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
        share = (double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9) / 10.0;
    }
    state.counters["cpu_percent_of_core"] = share * 100.0;
    state.SetLabel("absolute; at most 1 % of one core");
}
BENCHMARK(BM_IdleEngine)
    ->Name("IdleEngine10s/ours:booted-engine")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

/// The running engine's catalogue set aside for the length of a benchmark.
class CatalogueAside {
public:
    CatalogueAside() : saved_(std::make_unique<WadStreamState>(WadStream_State())) {
        WadStream_ClearCatalogue();
    }
    ~CatalogueAside() { WadStream_State() = *saved_; }

private:
    std::unique_ptr<WadStreamState> saved_;
};

void RunStreamUpdates(benchmark::State& state) {
    for (auto _ : state) {
        svrImmediateScope immediate;
        WadStream_Update();
    }
}

void BM_StreamUpdate_Full(benchmark::State& state) {
    BootOnce();
    SettleStreaming();
    CatalogueAside aside;
    // Every record wanted, none of their packages present: each update walks them all.
    WadStreamState& s = WadStream_State();
    for (int32_t i = 0; i < kWadLevelRecordCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Bench%03d", i);
        WadStream_GetOrAddLevel(name, true);
        s.levels[i].flags |= kWadLevelWanted | kWadLevelActive;
    }
    for (int32_t i = 0; i < kWadRsrcRecordCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Bench%03d", i);
        WadStream_RegisterRsrcNeed(&s.levels[i], name);
    }
    RunStreamUpdates(state);
}
BENCHMARK(BM_StreamUpdate_Full)->Name("StreamUpdate/ours:512-levels-256-resources");

void BM_StreamUpdate_Empty(benchmark::State& state) {
    BootOnce();
    SettleStreaming();
    CatalogueAside aside;
    RunStreamUpdates(state);
}
BENCHMARK(BM_StreamUpdate_Empty)->Name("StreamUpdate/floor:empty-catalogue");

struct YieldLoop {
    wadContext* level;
    bool stop;
};

void YieldBody(void* argument) {
    auto* loop = static_cast<YieldLoop*>(argument);
    WadStream_PushPackage(loop->level);
    while (!loop->stop) WadStream_FiberYield(true);
    WadStream_PopPackage();
}

void BM_FiberYield_Streaming(benchmark::State& state) {
    BootOnce();
    // The sample level streamed in: a package whose contexts the yield takes off and puts back.
    {
        const char* level = "Zez100_Uzazi";
        svrImmediateScope immediate;
        WadStream_SetWanted(1, &level);
    }
    WadLevelRecord* record = nullptr;
    for (int frame = 0; frame < 100000; ++frame) {
        record = WadStream_FindLevelByName("Zez100_Uzazi");
        if (record != nullptr && (record->flags & kWadLevelInitialised) != 0) break;
        RunFrame();
    }
    const WadLevelSlot* slot = WadStream_SlotOfRecord(record);
    if (slot == nullptr) {
        state.SkipWithError("the sample level did not stream in");
        return;
    }
    YieldLoop loop{slot->context, false};
    for (auto _ : state) WadStream_RunOnFiber(&YieldBody, &loop, "Bench");
    loop.stop = true;
    while (!WadStream_RunOnFiber(&YieldBody, &loop, "Bench")) {
    }
}
BENCHMARK(BM_FiberYield_Streaming)->Name("FiberYield/ours:unwind-and-rebuild");

struct BareLoop {
    sysFiber fiber;
    bool stop;
};

void BareBody(void* owner) {
    while (!static_cast<BareLoop*>(owner)->stop) Fiber_Yield();
}

void BM_FiberYield_Bare(benchmark::State& state) {
    BootOnce();
    BareLoop loop{};
    Fiber_Init(&loop.fiber, nullptr, &BareBody, &loop, "Bare", kWadFiberStackBytes);
    for (auto _ : state) Fiber_Run(&loop.fiber);
    loop.stop = true;
    Fiber_Run(&loop.fiber);
    Fiber_Delete(&loop.fiber);
}
BENCHMARK(BM_FiberYield_Bare)->Name("FiberYield/floor:bare-fiber-switch");

} // namespace
