// The shadow atlas packing 16 tile requests (the shadow budget) beside stb_rect_pack over the
// same sizes; the per-view light lists of 1,000 lights over 10 views beside copying the records
// once into each view's memory (a floor: what any list holding its own copies must pay), also
// as the frame runs them: the server's lists with the main view's shadows, then the view light
// job on 1 and on 4 workers.
#include "core/memory/frame_allocator.h"
#include "core/threads/scheduler.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/lights/ren_shadow_atlas.h"
#include "render/ren/views/ren_frame_jobs.h"

#include <benchmark/benchmark.h>

// The peer's header is not held to our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#pragma GCC diagnostic pop

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Times shadow tile packing and per-view light lists on synthetic inputs that are the same for
// each contender. Both packers start from an empty atlas in each iteration and receive one shared
// set of sizes. The lists are built either by direct calls, view after view, or through a light
// server whose job is kicked and waited for inside the iteration. Both ways reset their frame
// allocator first, so the lists of one iteration last only until the next begins.
constexpr int kAtlas = 4096;
constexpr int kRequests = 16;

// Sides are drawn from 64 to 1024 inclusive and passed through renShadowTileSize. Width and height
// are separate draws, so a tile need not be square, and the fixed seed keeps the requests the same
// between runs.
struct Sizes {
    int w[kRequests], h[kRequests];
    Sizes() {
        std::mt19937 rng(16);
        std::uniform_int_distribution<int> side(64, 1024);
        for (int i = 0; i < kRequests; ++i) {
            w[i] = renShadowTileSize(side(rng));
            h[i] = renShadowTileSize(side(rng));
        }
    }
};
const Sizes g_sizes;

void ShadowAtlas16_ours(benchmark::State& state) {
    renShadowAtlas atlas;
    for (auto _ : state) {
        // Emptying the atlas is timed, as stbrp_init_target is for the peer. Without it each round
        // would pack on top of the tiles of the last.
        atlas.Reset(kAtlas, kAtlas);
        int placed = 0;
        for (int i = 0; i < kRequests; ++i) {
            int32_t x, y;
            // The results are summed so that the work stays observable; the positions are not
            // read.
            placed += atlas.Allocate(g_sizes.w[i], g_sizes.h[i], &x, &y);
        }
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(ShadowAtlas16_ours)->Name("ShadowAtlas16/ours:guillotine");

void ShadowAtlas16_stb(benchmark::State& state) {
    // One node per unit of atlas width: with fewer nodes than that, stb_rect_pack may round widths
    // up to a coarser grid.
    std::vector<stbrp_node> nodes(kAtlas);
    stbrp_rect rects[kRequests];
    for (auto _ : state) {
        stbrp_context context;
        stbrp_init_target(&context, kAtlas, kAtlas, nodes.data(), kAtlas);
        // Rebuilt in each iteration because stbrp_pack_rects writes the positions and the packed
        // flag back into the rectangles. The three zeros are those outputs.
        for (int i = 0; i < kRequests; ++i) rects[i] = stbrp_rect{i, g_sizes.w[i], g_sizes.h[i], 0, 0, 0};
        benchmark::DoNotOptimize(stbrp_pack_rects(&context, rects, kRequests));
    }
}
BENCHMARK(ShadowAtlas16_stb)->Name("ShadowAtlas16/peer:stb_rect_pack");

constexpr int kLights = 1000;
constexpr int kViews = 10;

// A flat grid of lights and a row of views along x. The three light arrays run parallel, one
// element per light index; the GPU lights and extras keep their initial values, as only the
// records are filled in.
struct LightScene {
    std::vector<renLightRecord> records = std::vector<renLightRecord>(kLights);
    std::vector<renGpuLight> gpu = std::vector<renGpuLight>(kLights);
    std::vector<renLightExtra> extras = std::vector<renLightExtra>(kLights);
    renLightView views[kViews] = {};
    LightScene() {
        for (int i = 0; i < kLights; ++i) {
            renLightRecord& r = records[i];
            // Steps of 5 walk the diagonal of the 4 x 4 matrix (elements 0, 5 and 10), which gives
            // unit axes; the position follows in elements 12 to 14.
            for (int a = 0; a < 3; ++a) r.world[a * 5] = 1.0f;
            // Rows of 40 lights, one unit apart in x and two in z. Light 85 has 85 % 40 = 5 and 85
            // / 40 = 2, so it sits at x = -15, z = -4; the last light, 999, is at x = 19, z = -48.
            r.world[12] = float(i % 40) - 20.0f;
            r.world[13] = 2.0f;
            r.world[14] = -float(i / 40) * 2.0f;
            r.world[15] = 1.0f;
            r.colour[0] = r.colour[1] = r.colour[2] = 0.5f;
            r.range = 6.0f;
            r.cosOuter = 0.8f;
            r.viewMask = 1;
            // Indices divisible by 3 get type 1: 334 lights, against 666 of type 0.
            r.type = i % 3 == 0 ? 1u : 0u;
            // Twenty lights cast shadows: 0, 50 and so on up to 950.
            if (i % 50 == 0) r.flags |= kRenLightCastsShadow;
        }
        for (int v = 0; v < kViews; ++v) {
            renLightView& view = views[v];
            for (int a = 0; a < 3; ++a) view.axes[a][a] = 1.0f;
            view.position[0] = float(v) - 5.0f;
            view.position[3] = 1.0f;
            // The terms below map z = -n to depth 0 and z = -f to depth 1, with w = -z. At z =
            // -200 both clip z and w come to 200.
            const float n = 0.1f, f = 200.0f;
            view.viewProjection[0] = view.viewProjection[5] = 1.0f;
            view.viewProjection[10] = f / (n - f);
            view.viewProjection[11] = -1.0f;
            // The x scale is 1, so the view's offset goes in directly: view 0 stands at x = -5 and
            // gets +5 here. The y and z positions are zero and need no term.
            view.viewProjection[12] = -view.position[0];
            view.viewProjection[14] = n * f / (n - f);
            // The same bit as in the lights' viewMask, so lights and views share it.
            view.viewMask = 1;
            view.viewId = v;
            view.tanHalfX = view.tanHalfY = 1.0f;
            view.nearNegated = -n;
            view.farDistance = f;
        }
    }
    // The result points into this scene's vectors, so the scene must outlive it and the vectors
    // must not be resized meanwhile.
    renLightListInputs Inputs() const {
        renLightListInputs in;
        in.lightCount = kLights;
        in.records = records.data();
        in.gpuLights = gpu.data();
        in.extras = extras.data();
        return in;
    }
};

void ViewLightLists_ours(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the scene is then built only once.
    static LightScene scene;
    // A frame allocator of its own over plain memory: no heap set-up needed.
    static std::vector<uint64_t> memory((64u << 20) / 8);
    // The size is turned back into bytes: 8,388,608 words of 8 bytes are 64 MiB.
    static dmaVectorContext frameMemory(reinterpret_cast<uint64_t>(memory.data()), memory.size() * 8);
    const renLightListInputs in = scene.Inputs();
    for (auto _ : state) {
        AtomicFrameAllocator* frame = &frameMemory;
        // Releases the lists of the previous iteration; without it they would pile up until the 64
        // MiB ran out.
        frame->Reset();
        for (int v = 0; v < kViews; ++v) {
            renLightList list;
            renCompactLightList compact;
            renBuildViewLightList(&list, in, scene.views[v], frame);
            // Reads the list built just above, so the order is fixed. Both steps are given the
            // frame allocator, and the reset takes the place of freeing each list.
            renCompactViewLightList(&compact, list, nullptr, frame);
            benchmark::DoNotOptimize(compact.list.lightCount);
        }
    }
}
BENCHMARK(ViewLightLists_ours)->Name("ViewLightLists1000x10/ours:lists");

// The statics below are shared by the runs with 1 and 4 workers, so the server's frame count
// carries on from one to the other, while the scheduler is started and shut down in each call.
void ViewLightLists_job(benchmark::State& state, int workers) {
    static LightScene scene;
    static std::vector<uint64_t> memory((64u << 20) / 8);
    static dmaVectorContext frameMemory(reinterpret_cast<uint64_t>(memory.data()), memory.size() * 8);
    // The server only as the lists read it: its records are the scene's.
    static renLightServer* server = [] {
        auto* s = new renLightServer();
        s->visibleLightCount = kLights;
        s->lightRecords = scene.records.data();
        s->gpuLights = scene.gpu.data();
        s->lightExtras = scene.extras.data();
        s->viewCount = kViews;
        for (int v = 0; v < kViews; ++v) s->views[v] = scene.views[v];
        return s;
    }();
    Scheduler_SetThreadSlot(0);
    // The scheduler lives in this block, so it may be freed only after Scheduler_Shutdown. On the
    // failing path std::free also copes with null.
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(workers));
    if (!block || !Scheduler_Start(workers, block)) {
        state.SkipWithError("no scheduler");
        std::free(block);
        return;
    }
    // Opened once for the whole loop and closed again before the scheduler goes down.
    renSetDrawSubmissionOpen(true);
    for (auto _ : state) {
        AtomicFrameAllocator* frame = &frameMemory;
        frame->Reset();
        // Each iteration poses as a new frame: the number goes up by one and the lowest parity bit
        // flips.
        ++server->frameNumber;
        server->frameParity ^= 1;
        // The order matters: the job follows the server's lists, and the compact list is read only
        // after the wait. The wait also keeps the next Reset from taking frame memory away under a
        // running job.
        renLightServer_BuildViewLists(*server, frame);
        renLightServer_KickViewLightJob(*server, frame);
        renLightServer_WaitViewLightJob();
        benchmark::DoNotOptimize(renLightServer_CompactList(0)->list.lightCount);
    }
    renSetDrawSubmissionOpen(false);
    Scheduler_Shutdown();
    std::free(block);
}
// The table compares wall-clock times, so the job's time on the worker counts.
void ViewLightLists_job1(benchmark::State& state) {
    ViewLightLists_job(state, 1);
}
BENCHMARK(ViewLightLists_job1)->Name("ViewLightLists1000x10/ours:server_and_job_1_worker");
void ViewLightLists_job4(benchmark::State& state) {
    ViewLightLists_job(state, 4);
}
BENCHMARK(ViewLightLists_job4)->Name("ViewLightLists1000x10/ours:server_and_job_4_workers");

void ViewLightLists_floor(benchmark::State& state) {
    // Per view, one pass copying every light's GPU light, extra and record into that view's own
    // memory (every view's list lives for the frame): the copies without any test or ordering.
    static LightScene scene;
    // One full set of arrays per view, so the ten views write to separate memory instead of
    // overwriting one warm buffer.
    struct Copy {
        std::vector<renGpuLight> gpu = std::vector<renGpuLight>(kLights);
        std::vector<renLightExtra> extras = std::vector<renLightExtra>(kLights);
        std::vector<renLightRecord> records = std::vector<renLightRecord>(kLights);
    };
    // Allocated once and outside the loop, so only the copying is timed.
    static std::vector<Copy> copies(kViews);
    for (auto _ : state) {
        for (Copy& c : copies) {
            std::memcpy(c.gpu.data(), scene.gpu.data(), sizeof(renGpuLight) * kLights);
            // The cast to void* tells GCC that a raw copy over a class type is intended, which it
            // may otherwise warn about.
            std::memcpy(static_cast<void*>(c.extras.data()), scene.extras.data(),
                        sizeof(renLightExtra) * kLights);
            std::memcpy(static_cast<void*>(c.records.data()), scene.records.data(),
                        sizeof(renLightRecord) * kLights);
            // Makes the compiler assume that the copies are read; otherwise it could drop writes
            // that nothing here looks at.
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(ViewLightLists_floor)->Name("ViewLightLists1000x10/floor:copy_records_per_view_memory");

} // namespace
