// The traverse links' per-frame location jobs: 256 links on the test fixture's ground, 32 of
// which moved since the last frame, one job per link on one job group of our scheduler. Ours runs
// `UpdateNavLocations` (exact compares, a nearest-point query per moved end, the backward ends
// sharing the forward ones' locations where they coincide, which they do not here); the floor
// runs, on the same group, a body that makes the same exact compares of the same nodes and, for
// each moved end, Detour's findNearestPoly (extents 10 x 10 x 10) with a per-thread query object
// reused across frames.
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_mesh.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_traverse_link.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/nav_graph_builder.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using tb::Scheduler::JobGroup;
using tb::Scheduler::JobParams;

constexpr int32_t kLinks = 256;
constexpr int32_t kMoved = 32;

tools::NavGraphDesc GroundDesc() {
    tools::NavGraphDesc d;
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 0}, {0, 0, 10}, {50, 0, 10}, {50, 0, 0}));
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 14}, {0, 0, 50}, {50, 0, 50}, {50, 0, 14}));
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 10}, {0, 0, 14}, {10, 0, 14}, {10, 0, 10}));
    d.meshes.push_back(tools::NavQuadMesh({14, 0, 10}, {14, 0, 14}, {50, 0, 14}, {50, 0, 10}));
    return d;
}

int Workers() {
    cpu_set_t set;
    int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 2;
    count = count < 2 ? 2 : count;
    return count - 1 > kSchedulerMaxWorkers ? kSchedulerMaxWorkers : count - 1;
}

/// The floor's record of one link: its cached positions and nearest polygons.
struct FloorLink {
    wypTraverseLinkClient* link;
    float cached[4][4];
    dtPolyRef polygon[4];
    float nearest[4][3];
};

struct Scene {
    BumpRange frame;
    void* frameBlock = nullptr;
    dc::tTraverseLinkType type{};
    std::vector<std::unique_ptr<uint8_t[]>> data;
    std::vector<std::unique_ptr<dc::ClientBase::ClientParmBase>> parms;
    std::vector<std::unique_ptr<wypTraverseLinkClient>> links;
    std::vector<FloorLink> floor;
    int32_t frameNumber = 0;

    Scene() {
        Mem_Startup();
        Scheduler_SetThreadSlot(0);
        const int workers = Workers();
        if (!Scheduler_Start(workers, std::aligned_alloc(16384, Scheduler_MemorySize(workers)))) std::abort();
        frameBlock = std::aligned_alloc(128, 16u << 20);
        BumpRange_Init(&frame, reinterpret_cast<uint64_t>(frameBlock), 16u << 20);
        static tools::NavGraphBuilt built;
        std::string error;
        if (!tools::NavGraph_Build(GroundDesc(), &built, &error)) {
            std::fprintf(stderr, "bench_nav_links: %s\n", error.c_str());
            std::abort();
        }
        wypNavWorld::Init();
        for (const tools::WaypointColumnDesc& column : built.graph.columns)
            for (const tools::ByteVector& tile : column.tiles) {
                if (tile.empty()) continue;
                auto* bytes = static_cast<uint8_t*>(dtAlloc(tile.size(), DT_ALLOC_PERM));
                std::memcpy(bytes, tile.data(), tile.size());
                if (dtStatusFailed(wypNavWorld::Get().staticMesh.AddTile(bytes, int32_t(tile.size()), nullptr,
                                                                         kWypTileKindGraph, true, 0,
                                                                         kWypLinkGraph, nullptr)))
                    dtFree(bytes);
            }
        type.ForwardPathing = type.BackwardPathing = 1;
        type.BackwardStartOffset.Set(0.5f); // the backward ends lie apart from the forward ones
        type.BackwardEndOffset.Set(0.5f);
        for (int32_t i = 0; i < kLinks; ++i) {
            data.emplace_back(new uint8_t[64]());
            parms.emplace_back(new dc::ClientBase::ClientParmBase);
            parms.back()->defaultData = data.back().get();
            parms.back()->dataSize = sizeof(dc::tTraverseLink);
            links.emplace_back(new wypTraverseLinkClient(parms.back().get(), nullptr));
            wypTraverseLinkClient* link = links.back().get();
            link->linkType = &type;
            const float x = 2 + float(i % 16) * 3, z = 16 + float(i / 16) * 2;
            const float zs[4] = {z, z - 1.5f, z - 2, z + 0.5f};
            for (int32_t n = 0; n < 4; ++n) link->nodes[n].node.local.r[3] = Vec4_Set(x, 0.3f, zs[n], 1);
            link->UpdateNavLocations(true);
            FloorLink f{link, {}, {}, {}};
            for (int32_t n = 0; n < 4; ++n) std::memcpy(f.cached[n], &link->cachedPositions[n], 16);
            floor.push_back(f);
        }
    }
    BumpRange* NewFrame() {
        AtomicPair::Exchange(&frame);
        return &frame;
    }
    /// Every eighth link moves its four ends a little, back and forth.
    void MoveSome() {
        const float step = (++frameNumber & 1) != 0 ? 0.01f : -0.01f;
        for (int32_t i = 0; i < kLinks; i += kLinks / kMoved)
            for (TraverseLinkNode& n : links[size_t(i)]->nodes)
                n.node.local.r[3] = Vec4_Add(n.node.local.r[3], Vec4_Set(step, 0, 0, 0));
    }
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

thread_local dtNavMeshQuery* t_query = nullptr;

void FloorJob(JobParams* params, uint64_t, uint64_t) {
    auto* f = static_cast<FloorLink*>(params->data);
    if (t_query == nullptr) {
        wypNavSystemScope system; // as our per-thread query objects are made
        t_query = dtAllocNavMeshQuery();
        t_query->init(wypNavWorld::Get().staticMesh.mesh, 4096);
    }
    dtQueryFilter filter;
    filter.setIncludeFlags(0xFFFF);
    const float extents[3] = {10, 10, 10};
    for (int32_t n = 0; n < 4; ++n) {
        const Vec4 p = f->link->NodePosition(n);
        float now[4];
        std::memcpy(now, &p, 16);
        if (std::memcmp(now, f->cached[n], 16) == 0) continue;
        std::memcpy(f->cached[n], now, 16);
        t_query->findNearestPoly(now, extents, &filter, &f->polygon[n], f->nearest[n]);
    }
}

template <bool kOurs> void LocationJobs(benchmark::State& state) {
    Scene& scene = GetScene();
    testsupport::ThreadFrameStack stack(1u << 20);
    uint64_t entry;
    JobEntry_Make(&entry, kOurs ? &WypTraverseLinks_LocationJob : &FloorJob, 0);
    for (auto _ : state) {
        scene.MoveSome();
        JobGroup group;
        group.Init(scene.NewFrame(), kTraverseLinksTaskTag, kLinks, 1, false, "kWypTraverseLinksTask");
        for (int32_t i = 0; i < kLinks; ++i)
            group.AppendJob(entry, 0, 0,
                            kOurs ? static_cast<void*>(scene.links[size_t(i)].get())
                                  : static_cast<void*>(&scene.floor[size_t(i)]));
        group.Kick();
        group.Wait(false);
    }
    state.SetItemsProcessed(state.iterations() * kLinks);
    int32_t located = 0;
    for (const auto& link : scene.links) located += link->locations[0].polygon != 0 ? 1 : 0;
    state.counters["located"] = double(located);
}

BENCHMARK(LocationJobs<true>)->Name("TraverseLinkLocations256Moved32/ours:UpdateNavLocations")->UseRealTime();
BENCHMARK(LocationJobs<false>)
    ->Name("TraverseLinkLocations256Moved32/peer:compare+dtNavMeshQuery_findNearestPoly")
    ->UseRealTime();

} // namespace
