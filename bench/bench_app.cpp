// The frame's own cost: one empty frame (every stage, its jobs and waits, with the servers the
// program creates today, then with an idle server under every id) against the floor, a loop
// that only swaps the frame allocator.
#include "app/engine_main.h"
#include "app/exit_list.h"
#include "app/frame_update.h"
#include "app/program_entry.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_config.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "generated/startup.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

class IdleServer : public svrMultiContext {
public:
    explicit IdleServer(int32_t id) : svrMultiContext(id) {}
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
};

void StopEngine() {
    Engine_Stop();
    ExitList_Run();
}

// The engine up to its main loop, once per process, with small heaps and no frame limiter.
void BootOnce() {
    static bool booted = [] {
        MemConfig* config = Mem_GetConfig();
        config->root = 128;
        config->frame = 16;
        static char saveDir[] = "/tmp/wyrm-bench-XXXXXX";
        if (mkdtemp(saveDir) == nullptr) std::abort();
        CommandLine line;
        line.frames = 0;
        line.fixedStep = true;
        line.fpsLimit = 0;
        line.saveDir = saveDir;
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
BENCHMARK(BM_EmptyFrame_SwapOnly)->Name("EmptyFrame/peer:allocator-swap-only");

} // namespace
