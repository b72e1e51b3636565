// The light data job (renLight_ComputeJob) over the 45 entries of the frame's views, each
// compacted from its light list with the shared constant blocks of views 0 and 2-3, beside a
// plain loop writing the same 45 entries from the same lists on one thread (a floor); the kick
// and wait of the job on one worker are measured apart (no floor: the scheduler's own cost).
#include "core/memory/frame_allocator.h"
#include "core/threads/scheduler.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/lights/ren_light_server.h"
#include "render/ren/views/ren_frame_jobs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kLights = 96;
constexpr int kViews = kRenLightViewCapacity; // 45
constexpr uint64_t kMemoryBytes = 256u << 20;

struct Scene {
    std::vector<renLightRecord> records = std::vector<renLightRecord>(kLights);
    std::vector<renGpuLight> gpu = std::vector<renGpuLight>(kLights);
    std::vector<renLightExtra> extras = std::vector<renLightExtra>(kLights);
    std::vector<uint64_t> memory = std::vector<uint64_t>(kMemoryBytes / 8);
    dmaVectorContext frame{reinterpret_cast<uint64_t>(memory.data()), kMemoryBytes};
    // Never destroyed: the lights' globals it registers outlive the benchmarks.
    renLightServer* server = new renLightServer();
    int32_t ids[kViews];

    Scene() {
        for (int i = 0; i < kLights; ++i) {
            renLightRecord& r = records[i];
            for (int a = 0; a < 3; ++a) r.world[a * 5] = 1.0f;
            r.world[12] = float(i % 12) * 3.0f - 18.0f;
            r.world[13] = 2.0f;
            r.world[14] = -float(i / 12) * 3.0f;
            r.world[15] = 1.0f;
            r.colour[0] = r.colour[1] = r.colour[2] = 0.5f;
            r.range = 5.0f;
            r.cosOuter = 0.8f;
            r.viewMask = 1;
            r.type = i % 3 == 0 ? 1u : 0u; // no shadows: the main view places none
        }
        server->visibleLightCount = kLights;
        server->lightRecords = records.data();
        server->gpuLights = gpu.data();
        server->lightExtras = extras.data();
        server->viewCount = kViews;
        for (int v = 0; v < kViews; ++v) {
            renLightView& view = server->views[v];
            for (int a = 0; a < 3; ++a) view.axes[a][a] = 1.0f;
            view.position[0] = float(v % 9) * 4.0f - 18.0f;
            view.position[2] = -float(v / 9) * 4.0f;
            view.position[3] = 1.0f;
            const float n = 0.1f, f = 60.0f;
            view.viewProjection[0] = view.viewProjection[5] = 1.0f;
            view.viewProjection[10] = f / (n - f);
            view.viewProjection[11] = -1.0f;
            view.viewProjection[12] = -view.position[0];
            view.viewProjection[14] = n * f / (n - f) - view.position[2];
            view.viewMask = 1;
            view.viewId = v;
            view.tanHalfX = view.tanHalfY = 1.0f;
            view.nearNegated = -n;
            view.farDistance = f;
            ids[v] = v;
        }
        Rebuild();
    }
    // The lists live in the frame memory the compaction takes from: both start again together.
    void Rebuild() {
        frame.Reset();
        ++server->frameNumber;
        renLightServer_BuildViewLists(*server, &frame);
    }
    void RebuildWhenLow(benchmark::State& state) {
        if (frame.Remaining() > (8u << 20)) return;
        state.PauseTiming();
        Rebuild();
        state.ResumeTiming();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void LightJob45_body(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.RebuildWhenLow(state);
        renLightServer_ViewLightJob(s.ids, kViews);
        benchmark::DoNotOptimize(renLightServer_CompactList(0)->list.lightCount);
    }
}
BENCHMARK(LightJob45_body)->Name("LightJob45/ours:job_body");

void LightJob45_floor(benchmark::State& state) {
    // The same 45 entries from the same lists and blocks, written by a plain loop.
    Scene& s = TheScene();
    static renCompactLightList entries[kViews];
    static renLightConstants constants[2];
    for (auto _ : state) {
        s.RebuildWhenLow(state);
        for (renCompactLightList& e : entries) e = renCompactLightList{};
        for (int v = 0; v < kViews; ++v) {
            renLightConstants* block = v == 0 ? &constants[0] : v == 2 || v == 3 ? &constants[1] : nullptr;
            renCompactViewLightList(&entries[v], *renLightServer_ViewList(v), block, &s.frame);
        }
        benchmark::DoNotOptimize(entries[0].list.lightCount);
    }
}
BENCHMARK(LightJob45_floor)->Name("LightJob45/floor:plain_loop_one_thread");

void LightJobKickWait45(benchmark::State& state) {
    Scene& s = TheScene();
    Scheduler_SetThreadSlot(0);
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(1));
    if (!block || !Scheduler_Start(1, block)) {
        state.SkipWithError("no scheduler");
        std::free(block);
        return;
    }
    renSetDrawSubmissionOpen(true);
    for (auto _ : state) {
        s.RebuildWhenLow(state);
        renLightServer_KickViewLightJob(*s.server, &s.frame);
        renLightServer_WaitViewLightJob();
        benchmark::DoNotOptimize(renLightServer_CompactList(0)->list.lightCount);
    }
    renSetDrawSubmissionOpen(false);
    Scheduler_Shutdown();
    std::free(block);
}
BENCHMARK(LightJobKickWait45)->Name("LightJobKickWait45/ours:kick_job_wait_1_worker");

} // namespace
