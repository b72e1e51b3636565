// Building a large mesh from an indexed triangle list, against Bullet building its quantised tree
// (btBvhTriangleMeshShape with quantised box compression) on the same 100k-triangle grid. Both
// start from the caller's arrays and end with a mesh they can collide against: ours runs the
// whole build pass (facets, edges and neighbours, edge geometry, island tree, facet trees,
// quantised records); Bullet computes the mesh box and builds its tree over the triangles. The
// build with automatic thickness also beside a floor of the work that pass cannot leave out.
// Each row is the median of five repetitions: a single iteration now and then runs a fifth
// slower than the rest, and one such outlier moved a row's mean by several per cent.
#include "bench/physics_mesh_grid.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"
#include "external/kinemotion2.0/src/util/knm_mesh_internal.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench_mesh::Grid;

// FNV-1a over the mesh's blob, shown as the row's label: a faster build must label its row
// with the same digest as the build it replaces (the built mesh byte for byte).
void LabelDigest(benchmark::State& state, const KnmLargeMeshParam& param) {
    KnmLargeTriMesh mesh{};
    if (KnmCreateLargeTriMesh(&mesh, param) != KNM_OK) std::abort();
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    if (KnmWriteLargeTriMesh(&mesh, &blob, &size) != KNM_OK) std::abort();
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t i = 0; i < size; ++i) h = (h ^ blob[i]) * 0x100000001b3ull;
    Knm_AlignedFree(blob);
    KnmReleaseLargeTriMesh(&mesh);
    char text[32];
    std::snprintf(text, sizeof(text), "digest %016" PRIx64, h);
    state.SetLabel(text);
}

void OursBuild(benchmark::State& state, uint32_t flags) {
    const knm_fixtures::Triangles& g = Grid();
    const KnmLargeMeshParam param{flags | kKnmMeshFlagIndex32,
                                  g.verts.data(),
                                  uint32_t(g.verts.size()),
                                  g.indices.data(),
                                  nullptr,
                                  uint32_t(g.indices.size() / 3),
                                  sizeof(KnmFloat3),
                                  12,
                                  64,
                                  0.0f,
                                  0.25f,
                                  "grid"};
    for (auto _ : state) {
        KnmLargeTriMesh mesh{};
        if (KnmCreateLargeTriMesh(&mesh, param) != KNM_OK) std::abort();
        benchmark::DoNotOptimize(mesh.m_facetBuffer);
        KnmReleaseLargeTriMesh(&mesh);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * (g.indices.size() / 3)));
    LabelDigest(state, param);
}

void PeerBuild(benchmark::State& state) {
    const knm_fixtures::Triangles& g = Grid();
    std::vector<int> indices(g.indices.begin(), g.indices.end());
    std::vector<float> verts;
    for (KnmFloat3 v : g.verts) verts.insert(verts.end(), {v.x, v.y, v.z});
    btTriangleIndexVertexArray array(int(indices.size() / 3), indices.data(), 3 * sizeof(int),
                                     int(g.verts.size()), verts.data(), 3 * sizeof(float));
    for (auto _ : state) {
        btBvhTriangleMeshShape shape(&array, true, true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * (g.indices.size() / 3)));
}

// What the automatic thickness pass must add to a type-3 build whatever its pair search: the
// island tree it walks (built a second time, as the build with the pass does) and the corner
// tilts, whose steps and arithmetic are fixed (raises of 0.2618 until the corner line leans past
// half the fold). The facet pairs' slab tests and the thinning come on top of this floor.
struct ThicknessFloor {
    KnmMeshInternal analysis;
    KnmLargeMeshParam param;
    std::vector<KnmMeshEdge> untilted;

    explicit ThicknessFloor(const KnmLargeMeshParam& p) : param(p) {
        if (!analysis.Create() || analysis.Build(param) != KNM_OK) std::abort();
        untilted.assign(analysis.edges.data(), analysis.edges.data() + analysis.edges.size());
    }
    ~ThicknessFloor() { analysis.Destroy(); }
};

void FloorThickness(benchmark::State& state) {
    const knm_fixtures::Triangles& g = Grid();
    const KnmLargeMeshParam param{kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagIndex32,
                                  g.verts.data(),
                                  uint32_t(g.verts.size()),
                                  g.indices.data(),
                                  nullptr,
                                  uint32_t(g.indices.size() / 3),
                                  sizeof(KnmFloat3),
                                  12,
                                  64,
                                  0.0f,
                                  0.25f,
                                  "grid"};
    static ThicknessFloor floor(param);
    for (auto _ : state) {
        KnmLargeTriMesh mesh{};
        if (KnmCreateLargeTriMesh(&mesh, param) != KNM_OK) std::abort();
        benchmark::DoNotOptimize(mesh.m_facetBuffer);
        KnmReleaseLargeTriMesh(&mesh);
        if (floor.analysis.BuildIslandTree(floor.param) != KNM_OK) std::abort();
        state.PauseTiming(); // the edges as they were before any tilt
        std::copy(floor.untilted.begin(), floor.untilted.end(), floor.analysis.edges.data());
        state.ResumeTiming();
        floor.analysis.TiltRidgeCorners();
        benchmark::DoNotOptimize(floor.analysis.edges.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * (g.indices.size() / 3)));
}

} // namespace

BENCHMARK_CAPTURE(OursBuild, x, kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize)
    ->Name("MeshBuild100k/ours:type3")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(OursBuild, x, kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagCompact)
    ->Name("MeshBuild100k/ours:type7")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(OursBuild, x, kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize | kKnmMeshFlagEdgeAngles)
    ->Name("MeshBuild100k/ours:type3_thickness")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(PeerBuild)->Name("MeshBuild100k/peer:bullet")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(FloorThickness)
    ->Name("MeshBuild100k/floor:type3_tree_and_tilts")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
