// The frame's own cost: one empty frame (every stage, its jobs and waits, with the servers the
// program creates today, then with an idle server under every id), an absolute figure shown
// beside its floors, a loop that only swaps the frame allocator and one clear of the present
// (no peer library runs a frame of ours; the ratios are to those floors, not comparisons). The
// streaming manager's update with a full catalogue against the floor of an update with an empty
// one, and the loading fiber's yield (unwinding and rebuilding the package, game-object and heap
// stacks) against a bare fiber switch.
#include "app/engine_main.h"
#include "app/exit_list.h"
#include "app/frame_update.h"
#include "app/program_entry.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_config.h"
#include "core/threads/fiber.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "generated/startup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

class IdleServer : public svrMultiContext {
public:
    explicit IdleServer(int32_t id) : svrMultiContext(id) {}
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
};

// The save folder of the run, made under /tmp at boot and removed with the engine at exit.
char g_saveDir[] = "/tmp/wyrm-bench-XXXXXX";

void StopEngine() {
    Engine_Stop();
    ExitList_Run();
    std::error_code ignored;
    std::filesystem::remove_all(g_saveDir, ignored);
}

// The engine up to its main loop, once per process, with small heaps and no frame limiter.
void BootOnce() {
    static bool booted = [] {
        MemConfig* config = Mem_GetConfig();
        config->root = 128;
        config->frame = 16;
        if (mkdtemp(g_saveDir) == nullptr) std::abort();
        CommandLine line;
        line.frames = 0;
        line.fixedStep = true;
        line.fpsLimit = 0;
        line.saveDir = g_saveDir;
        line.quiet = true;
        CommandLine_Apply(line);
        setenv("PUB_PATH", WYRM_SAMPLE_ROOT, 1); // the sample data set with its packages
        Startup_Run();
        Engine_Start();
        std::atexit(&StopEngine);
        if (!Engine_GameReady()) std::abort(); // frames of a failed boot measure nothing
        return true;
    }();
    (void)booted;
}

void RunFrames(benchmark::State& state) {
    for (auto _ : state) {
        Game_UpdateFrame();
        Game_EndFrame();
    }
}

void BM_EmptyFrame_BuiltServers(benchmark::State& state) {
    BootOnce();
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
    RunFrames(state);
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
    std::unique_ptr<uint32_t, decltype(&std::free)> present(static_cast<uint32_t*>(std::malloc(kPixels * 4)), &std::free);
    uint32_t colour = 0;
    for (auto _ : state) {
        std::fill_n(present.get(), kPixels, ++colour);
        benchmark::DoNotOptimize(present.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmptyFrame_ClearOnly)->Name("EmptyFrame/floor:clear-1920x1080-present");

/// Frames until the streaming manager has nothing left to do (the boot's packages are in).
void SettleStreaming() {
    int idle = 0;
    for (int frame = 0; frame < 100000 && idle < 10; ++frame) {
        Game_UpdateFrame();
        Game_EndFrame();
        idle = WadStream_IsIdle() ? idle + 1 : 0;
    }
}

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
        Game_UpdateFrame();
        Game_EndFrame();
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
