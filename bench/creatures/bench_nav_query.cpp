// Navigation-mesh queries on the static mesh: a path of at most 100 corners through our query
// (thread's query object, frame scratch, the filter's second pair and leash checks) beside
// Detour's findPath + findStraightPath with a reused query object on the same mesh, on the test
// fixture's ground (50 x 50 m round a hole) and on the sample level's field (floor, bridge and
// stand); and the nearest point with no moving graph beside a bare findNearestPoly.
#include "core/memory/mem_startup.h"
#include "nav/wyp_nav_mesh.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/nav_graph_builder.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Measures path and nearest-point queries against one global navigation world that holds one scene
// at a time. A benchmark first calls UseScene, which swaps the tiles if needed and returns the two
// ends of the route, and only then makes its query object, since that works on the world just set
// up. Our side also needs the thread's frame stack from Frame. The path benchmarks move both ends
// onto the mesh before the loop, so the loop times the path search alone, and they report the
// corner count so the two results can be compared.
enum class Scene { kNone, kFixture, kSample };

// Four quads leave a 4 x 4 m hole at x and z 10 to 14. A ramp then climbs from height 0 at z 20 to
// 2 at z 26, where it meets the top of a box 2 m high.
tools::NavGraphDesc FixtureDesc() {
    tools::NavGraphDesc d;
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 0}, {0, 0, 10}, {50, 0, 10}, {50, 0, 0}));
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 14}, {0, 0, 50}, {50, 0, 50}, {50, 0, 14}));
    d.meshes.push_back(tools::NavQuadMesh({0, 0, 10}, {0, 0, 14}, {10, 0, 14}, {10, 0, 10}));
    d.meshes.push_back(tools::NavQuadMesh({14, 0, 10}, {14, 0, 14}, {50, 0, 14}, {50, 0, 10}));
    d.meshes.push_back(tools::NavQuadMesh({20, 0, 20}, {20, 2, 26}, {24, 2, 26}, {24, 0, 20}));
    d.meshes.push_back(tools::NavBoxMesh({20, 0, 26}, {24, 2, 30}));
    return d;
}

// The tops of the first two boxes both lie at height 0 and meet at x = -1 for z 4 to 8, which is
// where a route can cross from one to the other.
tools::NavGraphDesc SampleDesc() {
    tools::NavGraphDesc d;
    d.meshes.push_back(tools::NavBoxMesh({-13, -1, -4}, {-1, 0, 8}));
    d.meshes.push_back(tools::NavBoxMesh({-1, -0.2f, 4}, {3, 0, 20}));
    d.meshes.push_back(tools::NavBoxMesh({2.5f, 0, 7.5f}, {3.5f, 1, 8.5f}));
    return d;
}

struct Route {
    Vec4 from, to;
};

/// The world with the scene's prebuilt tiles in its static mesh (made again when the scene
/// changes), and the path each scene is measured on.
Route UseScene(Scene scene) {
    // Remembers what the world holds between calls, as the library may run a benchmark function
    // several times.
    static Scene current = Scene::kNone;
    // On the fixture the straight line between the ends crosses the ramp and box: it is at z 24.4
    // where x is 20 and at z 27.7 where x is 24.
    const Route route = scene == Scene::kFixture ? Route{Vec4_Set(5, 0, 12, 1), Vec4_Set(45, 0, 45, 1)}
                                                 : Route{Vec4_Set(-12, 0, -3, 1), Vec4_Set(0.5f, 0, 19, 1)};
    if (current == scene) return route;
    // A static initializer runs once, so a later scene change does not start the heaps again.
    static const bool memory = [] {
        Mem_Startup(); // the engine heaps the world's pools come from
        return true;
    }();
    (void)memory;
    // Indexed by the scene's value and kept, so going back to a scene adds its tiles again without
    // a new build.
    static tools::NavGraphBuilt built[3];
    tools::NavGraphBuilt& b = built[int(scene)];
    if (b.graph.columns.empty()) {
        std::string error;
        if (!tools::NavGraph_Build(scene == Scene::kFixture ? FixtureDesc() : SampleDesc(), &b, &error)) {
            std::fprintf(stderr, "bench_nav_query: %s\n", error.c_str());
            std::abort();
        }
    }
    wypNavWorld::Init();
    for (const tools::WaypointColumnDesc& column : b.graph.columns) {
        for (const tools::ByteVector& tile : column.tiles) {
            if (tile.empty()) continue;
            // The mesh gets a copy, because the kept build must stay intact for the next change of
            // scene. It comes from dtAlloc to match the dtFree below, which releases a tile the
            // mesh refused.
            auto* data = static_cast<uint8_t*>(dtAlloc(tile.size(), DT_ALLOC_PERM));
            std::memcpy(data, tile.data(), tile.size());
            if (dtStatusFailed(wypNavWorld::Get().staticMesh.AddTile(
                    data, int32_t(tile.size()), nullptr, kWypTileKindGraph, true, 0, kWypLinkGraph, nullptr)))
                dtFree(data);
        }
    }
    current = scene;
    return route;
}

testsupport::ThreadFrameStack& Frame() {
    static testsupport::ThreadFrameStack frame(1u << 20);
    return frame;
}

void PathOurs(benchmark::State& state, Scene scene) {
    const Route route = UseScene(scene);
    // Called for its effect: the first call creates the frame stack, which must exist before our
    // queries run.
    Frame();
    wypNavQueryFilter filter;
    wypNavQuery query;
    const NavMeshLocation from = query.FindNearestPointDefault(route.from, filter);
    const NavMeshLocation to = query.FindNearestPointDefault(route.to, filter);
    NavMeshLocation corners[100];
    int32_t n = 0;
    for (auto _ : state) {
        n = wypNav_FindPathOnMesh(from, to, filter, corners, 100);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(corners);
    }
    state.counters["corners"] = double(n);
}

void PathPeer(benchmark::State& state, Scene scene) {
    const Route route = UseScene(scene);
    // Read after UseScene, which may have set the world up anew.
    const dtNavMesh* mesh = wypNavWorld::Get().staticMesh.mesh;
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    // The node pool for the search is allocated here, once, and reused by each findPath in the
    // loop.
    query->init(mesh, 4096);
    dtQueryFilter filter;
    filter.setIncludeFlags(0x8077);
    filter.setExcludeFlags(0);
    const float extents[3] = {10, 10, 10};
    float from[3] = {Vec4_GetX(route.from), Vec4_GetY(route.from), Vec4_GetZ(route.from)};
    float to[3] = {Vec4_GetX(route.to), Vec4_GetY(route.to), Vec4_GetZ(route.to)};
    dtPolyRef start = 0, end = 0;
    // The point is both input and output, so from and to end up on the mesh surface and match the
    // polygons found.
    query->findNearestPoly(from, extents, &filter, &start, from);
    query->findNearestPoly(to, extents, &filter, &end, to);
    dtPolyRef corridor[100], refs[100];
    // Three floats for each of up to 100 corners.
    float points[300];
    unsigned char flags[100];
    int n = 0;
    for (auto _ : state) {
        int count = 0;
        // Two steps: findPath gives the polygons to cross, then findStraightPath pulls a line
        // tight through them and yields the corners.
        query->findPath(start, end, from, to, &filter, corridor, &count, 100);
        query->findStraightPath(from, to, corridor, count, points, flags, refs, &n, 100);
        benchmark::DoNotOptimize(points);
    }
    state.counters["corners"] = double(n);
    dtFreeNavMeshQuery(query);
}

void NearestOurs(benchmark::State& state) {
    UseScene(Scene::kFixture);
    Frame();
    wypNavQueryFilter filter;
    wypNavQuery query;
    // One metre above open ground, clear of the hole and the ramp. NearestPeer uses the same
    // numbers, and the two must stay equal.
    const Vec4 at = Vec4_Set(33.3f, 1.0f, 17.7f, 1);
    for (auto _ : state) benchmark::DoNotOptimize(query.FindNearestPointDefault(at, filter));
}

void NearestPeer(benchmark::State& state) {
    UseScene(Scene::kFixture);
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    query->init(wypNavWorld::Get().staticMesh.mesh, 4096);
    dtQueryFilter filter;
    filter.setIncludeFlags(0x8077);
    const float at[3] = {33.3f, 1.0f, 17.7f}, extents[3] = {10, 10, 10};
    for (auto _ : state) {
        dtPolyRef ref = 0;
        float nearest[3];
        query->findNearestPoly(at, extents, &filter, &ref, nearest);
        benchmark::DoNotOptimize(ref);
        benchmark::DoNotOptimize(nearest);
    }
    dtFreeNavMeshQuery(query);
}

BENCHMARK_CAPTURE(PathOurs, fixture, Scene::kFixture)
    ->Name("NavPathOnFixtureGround/ours:wypNav_FindPathOnMesh");
BENCHMARK_CAPTURE(PathPeer, fixture, Scene::kFixture)
    ->Name("NavPathOnFixtureGround/peer:dtNavMeshQuery_findPath+findStraightPath");
BENCHMARK_CAPTURE(PathOurs, sample, Scene::kSample)->Name("NavPathOnSampleField/ours:wypNav_FindPathOnMesh");
BENCHMARK_CAPTURE(PathPeer, sample, Scene::kSample)
    ->Name("NavPathOnSampleField/peer:dtNavMeshQuery_findPath+findStraightPath");
// Back to the fixture after the sample runs: UseScene adds its tiles again from the build it kept.
BENCHMARK(NearestOurs)->Name("NavNearestPointNoMovingGraph/ours:wypNavQuery_FindNearestPoint");
BENCHMARK(NearestPeer)->Name("NavNearestPointNoMovingGraph/peer:dtNavMeshQuery_findNearestPoly");

} // namespace
