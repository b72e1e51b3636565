// The camera's collision probe through a physics world, in two scenes: the 2,000 primitives of
// the world-cast benchmarks, and a terrain of 10,082 triangles (a 71 x 71 height grid, our
// island-tree mesh and Bullet's btBvhTriangleMeshShape over the same triangles) far from them,
// swept by 1,000 camera lines from a pivot above it out and down behind. Per line one Run, the
// sphere swept from the pivot out to the camera with every hit and back with every hit, the hits
// sorted along the line and walked. Ours: camera::CollisionProbe::Setup and Run
// (collision::CastFiltered twice, the collector and the sort in the probe's 128-hit block). Peer:
// btCollisionWorld::convexSweepTest with an all-hits callback forward and backward over the same
// shapes, then std::sort of the hits. The floor is our two sweeps alone with hit callbacks that
// keep nothing. One thread.
#include "engine/physics/collision_casts.h"
#include "engine/physics/physics_setup.h"
#include "gameplay/camera/camera_collision_probe.h"
#include "gameplay/camera/camera_frame.h"

#include "core/memory/frame_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"

#include "physics_cast_engine_scene.h"
#include "physics_cast_scene.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace castscene;

constexpr uint32_t kTerrainCells = 71; // 2 x 71 x 71 = 10,082 triangles
constexpr float kTerrainX = 2000.0f;   // clear of the primitives' block

float TerrainHeight(float x, float z) {
    return 1.5f * std::sin(x * 0.21f) * std::cos(z * 0.17f) + 0.4f * std::sin(x * 0.9f + z * 0.6f);
}

struct Terrain {
    std::vector<KnmFloat3> verts;
    std::vector<uint32_t> indices;
    std::vector<Segment> segments;
    Terrain() {
        for (uint32_t z = 0; z <= kTerrainCells; ++z)
            for (uint32_t x = 0; x <= kTerrainCells; ++x)
                verts.push_back({kTerrainX + float(x), TerrainHeight(float(x), float(z)), float(z)});
        for (uint32_t z = 0; z < kTerrainCells; ++z)
            for (uint32_t x = 0; x < kTerrainCells; ++x) {
                const uint32_t a = z * (kTerrainCells + 1) + x, b = a + 1, c = a + kTerrainCells + 1,
                               d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        // A pivot 1.5 m above the ground, the camera 3-8 m behind it, between 10 degrees above
        // and 40 below the pivot's level, so that most lines run into the slopes.
        std::mt19937 rng(223);
        std::uniform_real_distribution<float> at(10.0f, float(kTerrainCells) - 10.0f), yaw(0.0f, 6.2831853f),
            pitch(-0.7f, 0.17f), length(3.0f, 8.0f);
        for (uint32_t i = 0; i < kSegments; ++i) {
            const float x = at(rng), z = at(rng), a = yaw(rng), p = pitch(rng), l = length(rng);
            const KnmFloat3 pivot{kTerrainX + x, TerrainHeight(x, z) + 1.5f, z};
            const KnmFloat3 dir{std::cos(p) * std::sin(a), std::sin(p), std::cos(p) * std::cos(a)};
            segments.push_back({pivot, {pivot.x + l * dir.x, pivot.y + l * dir.y, pivot.z + l * dir.z}});
        }
    }
};
const Terrain& TheTerrain() {
    static const Terrain t;
    return t;
}

// Ours as the level's meshes are made: 32-bit indices, quantised, an island tree.
std::vector<uint8_t> TerrainBlob() {
    const Terrain& t = TheTerrain();
    const KnmLargeMeshParam p{kKnmMeshFlagIndex32 | kKnmMeshFlagIslandBvh | kKnmMeshFlagQuantize,
                              t.verts.data(),
                              uint32_t(t.verts.size()),
                              t.indices.data(),
                              nullptr,
                              uint32_t(t.indices.size() / 3),
                              sizeof(KnmFloat3),
                              12,
                              64,
                              0.0f,
                              0.25f,
                              "terrain"};
    KnmLargeTriMesh mesh{};
    if (KnmCreateLargeTriMesh(&mesh, p) != KNM_OK) std::abort();
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    if (KnmWriteLargeTriMesh(&mesh, &blob, &size) != KNM_OK) std::abort();
    std::vector<uint8_t> out(blob, blob + size);
    Knm_AlignedFree(blob);
    KnmReleaseLargeTriMesh(&mesh);
    return out;
}

struct EngineWorld {
    castscene::EngineScene scene;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    std::unique_ptr<camera::CollisionProbe> probe;

    EngineWorld() {
        scene.Load();
        physicstest::ShapeSpec mesh;
        mesh.type = kKnmShapeLargeTriMesh;
        mesh.blob = TerrainBlob();
        scene.bodies.Add(mesh, 0.0f, 0.0f, 0.0f);
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), 1.0f / 30.0f);
        filter.CollidesWith = ~0u;
        filter.GeometrySet = 0;
        probe = std::make_unique<camera::CollisionProbe>();
    }

    // The camera at the segment's end, looking back along it at the pivot.
    void Setup(const Segment& s) {
        const Vec4 from = Vec4_Set(s.from.x, s.from.y, s.from.z, 1), to = Vec4_Set(s.to.x, s.to.y, s.to.z, 1);
        const Vec4 back = Vec4_Sub(from, to);
        float pitch, yaw;
        const float flat = std::sqrt(Vec4_GetX(back) * Vec4_GetX(back) + Vec4_GetZ(back) * Vec4_GetZ(back));
        pitch = std::atan2(Vec4_GetY(back), flat) * 57.29578f;
        yaw = std::atan2(-Vec4_GetX(back), -Vec4_GetZ(back)) * 57.29578f;
        const Mat44 camera = camera::MatrixFromAnglesAndPosition(pitch, yaw, 0, to);
        const float length = std::sqrt(Vec4_GetX(back) * Vec4_GetX(back) + Vec4_GetY(back) * Vec4_GetY(back) +
                                       Vec4_GetZ(back) * Vec4_GetZ(back));
        probe->Setup(from, camera, length, 0.0f, kSweepRadius, filter, &camera::CollisionProbe::EntryHit,
                     &camera::CollisionProbe::ExitHit, "soft");
    }
};

struct PeerHit {
    float distance;
    int kind;
};
struct AllHits : btCollisionWorld::ConvexResultCallback {
    std::vector<PeerHit>* hits;
    int kind;
    float length;
    bool forward;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
        const float t = r.m_hitFraction;
        hits->push_back({forward ? t * length : (1.0f - t) * length, kind});
        return m_closestHitFraction; // keep sweeping: every hit
    }
};

EngineWorld& Ours() {
    static EngineWorld world;
    return world;
}

// The same triangles in the peer's world beside its primitives.
struct PeerWorld : BulletWorld {
    std::vector<int> indices;
    std::vector<btScalar> verts;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> terrain;
    btCollisionObject terrainObject;
    PeerWorld() {
        const Terrain& t = TheTerrain();
        for (uint32_t i : t.indices) indices.push_back(int(i));
        for (const KnmFloat3& v : t.verts) verts.insert(verts.end(), {v.x, v.y, v.z});
        array = std::make_unique<btTriangleIndexVertexArray>(int(indices.size() / 3), indices.data(),
                                                             int(3 * sizeof(int)), int(t.verts.size()),
                                                             verts.data(), int(3 * sizeof(btScalar)));
        terrain = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
        terrainObject.setCollisionShape(terrain.get());
        world.addCollisionObject(&terrainObject);
        world.updateAabbs();
    }
    ~PeerWorld() { world.removeCollisionObject(&terrainObject); }
};
PeerWorld& Theirs() {
    static PeerWorld world;
    return world;
}

const std::vector<Segment>& Lines(bool terrain) {
    return terrain ? TheTerrain().segments : TheScene().segments;
}

void Probe_Ours(benchmark::State& state, bool terrain) {
    EngineWorld& w = Ours();
    int64_t hits = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        for (const Segment& s : Lines(terrain)) {
            w.Setup(s);
            w.probe->Run();
            hits += w.probe->hitCount;
        }
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

int KeepNothing(const collision::QueryFilter*, collision::QueryHit*, int, const collision::QueryFilter*) {
    return 1;
}

// Floor: the two sweeps the probe makes, their hits dropped at once.
void Probe_Floor(benchmark::State& state, bool terrain) {
    EngineWorld& w = Ours();
    collision::QueryFilter f = w.filter;
    f.EntityType = camera::kProbeMaskWord;
    f.hitCallback = &KeepNothing;
    const float radius[4] = {kSweepRadius, kSweepRadius, kSweepRadius, kSweepRadius};
    for (auto _ : state) {
        FrameRegion_Swap();
        for (const Segment& s : Lines(terrain)) {
            const float from[4] = {s.from.x, s.from.y, s.from.z, 1}, to[4] = {s.to.x, s.to.y, s.to.z, 1};
            collision::QueryHit hit;
            collision::CastFiltered(from, to, radius, false, 0, 0, 0, &f, &hit);
            collision::CastFiltered(to, from, radius, false, 0, 0, 0, &f, &hit);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}

void Probe_Bullet(benchmark::State& state, bool terrain) {
    PeerWorld& w = Theirs();
    std::vector<PeerHit> hits;
    hits.reserve(256);
    int64_t total = 0;
    for (auto _ : state) {
        for (const Segment& s : Lines(terrain)) {
            hits.clear();
            const btVector3 a = Bt(s.from), b = Bt(s.to);
            const float length = (b - a).length();
            btTransform from, to;
            from.setIdentity(), to.setIdentity();
            AllHits cb;
            cb.hits = &hits;
            cb.length = length;
            cb.kind = 0;
            cb.forward = true;
            from.setOrigin(a), to.setOrigin(b);
            w.world.convexSweepTest(&w.sweepShape, from, to, cb);
            cb.kind = 1;
            cb.forward = false;
            from.setOrigin(b), to.setOrigin(a);
            w.world.convexSweepTest(&w.sweepShape, from, to, cb);
            std::sort(hits.begin(), hits.end(),
                      [](const PeerHit& x, const PeerHit& y) { return x.distance < y.distance; });
            total += static_cast<int64_t>(hits.size());
            benchmark::DoNotOptimize(hits.data());
        }
    }
    state.counters["hits"] = static_cast<double>(total) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

} // namespace

BENCHMARK_CAPTURE(Probe_Ours, primitives, false)
    ->Name("CameraProbe1000x2000/ours:camera::CollisionProbe::Run");
BENCHMARK_CAPTURE(Probe_Bullet, primitives, false)
    ->Name("CameraProbe1000x2000/peer:btCollisionWorld::convexSweepTest+std::sort");
BENCHMARK_CAPTURE(Probe_Floor, primitives, false)
    ->Name("CameraProbe1000x2000/floor:two collision::CastFiltered sweeps");
BENCHMARK_CAPTURE(Probe_Ours, terrain, true)->Name("CameraProbeTerrain10k/ours:camera::CollisionProbe::Run");
BENCHMARK_CAPTURE(Probe_Bullet, terrain, true)
    ->Name("CameraProbeTerrain10k/peer:btCollisionWorld::convexSweepTest+std::sort");
BENCHMARK_CAPTURE(Probe_Floor, terrain, true)
    ->Name("CameraProbeTerrain10k/floor:two collision::CastFiltered sweeps");
