// Rays and sphere casts into one terrain of about a million triangles (a 707 × 707 height grid),
// the same mesh and segments on both sides. Ours: the large-mesh casts on the quantised island
// tree (KnmCastLargeMesh for sweeps). Bullet: btBvhTriangleMeshShape::performRaycast with a
// closest-hit triangle callback, and btCollisionWorld::objectQuerySingle (convexSweepTest's
// per-object step) with a btSphereShape. Both sides hit either face of a triangle for rays.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds one wavy height-field mesh in each of the two libraries and times the same downward
// segments against both. Terrain is the shared source: OurMesh and BulletMesh read its vertices
// and indices, and the four benchmark functions read its segments. Each is a function-local
// static, built on first use, and the benchmarks ask for it before their timed loop, so mesh
// building stays out of the figures. Ray rows use the first kRays segments and sweep rows the
// kSweeps after them; each adds up its hits and reports items per second.
constexpr uint32_t kGrid = 707; // cells per side: 2 × 707² ≈ 1.0e6 triangles
constexpr uint32_t kRays = 1000000;
constexpr uint32_t kSweeps = 100000;
constexpr float kSweepRadius = 0.4f;

float Height(float x, float z) {
    // The two waves add up to at most 3.7 either way, so segments running from y = 8 to y = -8
    // start above the whole surface and end below it.
    return 3.0f * std::sin(x * 0.05f) * std::cos(z * 0.043f) + 0.7f * std::sin(x * 0.31f + z * 0.17f);
}

struct Terrain {
    std::vector<KnmFloat3> verts;
    std::vector<uint32_t> indices;
    std::vector<KnmFloat3> from, to; // rays first, then sweeps
    Terrain() {
        for (uint32_t z = 0; z <= kGrid; ++z)
            for (uint32_t x = 0; x <= kGrid; ++x)
                verts.push_back({float(x), Height(float(x), float(z)), float(z)});
        for (uint32_t z = 0; z < kGrid; ++z)
            for (uint32_t x = 0; x < kGrid; ++x) {
                // A row holds kGrid + 1 = 708 vertices, one more than its cells. For x = 2, z = 1:
                // a = 710, b = 711, c = 1418, d = 1419.
                const uint32_t a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
                // Both triangles share the edge b-c and wind the same way, with their normals
                // towards +y.
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        std::mt19937 rng(136);
        std::uniform_real_distribution<float> at(2.0f, float(kGrid) - 2.0f), tilt(-6.0f, 6.0f);
        // The fixed seed and the order of the draws decide every segment, so a new draw in this
        // loop would change all that follow. A start may lie 2 from the border and drift up to 6,
        // so a segment can leave the grid before it meets the surface and miss.
        for (uint32_t i = 0; i < kRays + kSweeps; ++i) {
            const float x = at(rng), z = at(rng);
            from.push_back({x, 8.0f, z});
            to.push_back({x + tilt(rng), -8.0f, z + tilt(rng)});
        }
    }
};
const Terrain& TheTerrain() {
    static const Terrain t;
    return t;
}

struct OurMesh {
    KnmLargeTriMesh m{};
    OurMesh() {
        const Terrain& t = TheTerrain();
        // The fields are filled by position, so their order must follow the struct. The pointers
        // lead into the Terrain static, which is complete before this object and is therefore
        // destroyed after it.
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
        if (KnmCreateLargeTriMesh(&m, p) != KNM_OK) std::abort();
    }
};
const OurMesh& Ours() {
    static const OurMesh m;
    return m;
}

// The index array keeps pointers into the two vectors and the shape keeps one to the array, so the
// vectors must be full before the array is made and must not grow afterwards. The member order
// also matters: destruction runs backwards, from the object and shape to the vectors.
struct BulletMesh {
    std::vector<int> indices;
    std::vector<btScalar> verts;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btCollisionObject object;
    btSphereShape sphere{kSweepRadius};
    BulletMesh() {
        const Terrain& t = TheTerrain();
        for (uint32_t i : t.indices) indices.push_back(int(i));
        for (const KnmFloat3& v : t.verts) verts.insert(verts.end(), {v.x, v.y, v.z});
        array = std::make_unique<btTriangleIndexVertexArray>(int(indices.size() / 3), indices.data(),
                                                             int(3 * sizeof(int)), int(t.verts.size()),
                                                             verts.data(), int(3 * sizeof(btScalar)));
        shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
        object.setCollisionShape(shape.get());
    }
};
// Not const, because performRaycast and objectQuerySingle need a mutable shape and object.
BulletMesh& Theirs() {
    static BulletMesh m;
    return m;
}

btVector3 Bt(const KnmFloat3& v) {
    return {v.x, v.y, v.z};
}

// Bullet stores the returned fraction as the new limit: after a hit at 0.6, a triangle at 0.7 is
// no longer reported but one at 0.4 is. The flag adds at most one hit per ray, however many
// triangles report.
struct ClosestTriangle : btTriangleRaycastCallback {
    bool hit = false;
    ClosestTriangle(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        hit = true;
        return fraction; // later triangles must beat it
    }
};

void Rays_Ours(benchmark::State& state) {
    const KnmLargeTriMesh& m = Ours().m;
    const Terrain& t = TheTerrain();
    const KnmTransform3 pose = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    int64_t hits = 0;
    for (auto _ : state)
        for (uint32_t i = 0; i < kRays; ++i) {
            KnmRayCastInput in{};
            in.m_startPosition = KnmVector3_Load(t.from[i]);
            // The direction is the whole segment, not a unit vector, so fraction 1 is its end; a
            // surface at y = 0 is met at 0.5.
            in.m_direction = KnmVector3_Load(t.to[i] - t.from[i]);
            in.m_facetMode = kKnmFacetModeBoth;
            KnmRayCastOutput out{};
            out.m_fraction = 1.0f;
            hits += KnmRayCastLargeTriMeshBvh(in, out, m, pose);
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(kRays));
}

void Rays_Bullet(benchmark::State& state) {
    BulletMesh& b = Theirs();
    const Terrain& t = TheTerrain();
    int64_t hits = 0;
    for (auto _ : state)
        for (uint32_t i = 0; i < kRays; ++i) {
            ClosestTriangle cb(Bt(t.from[i]), Bt(t.to[i]));
            b.shape->performRaycast(&cb, Bt(t.from[i]), Bt(t.to[i]));
            hits += cb.hit;
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(kRays));
}

void Sweeps_Ours(benchmark::State& state) {
    const KnmLargeTriMesh& m = Ours().m;
    const Terrain& t = TheTerrain();
    const KnmTransform3 pose = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    int64_t hits = 0;
    for (auto _ : state)
        for (uint32_t i = kRays; i < kRays + kSweeps; ++i) {
            // Sweeps start at index kRays, past the segments of the ray rows.
            KnmSphereCastInput in{};
            in.m_startPosition = KnmVector3_Load(t.from[i]);
            in.m_direction = KnmVector3_Load(t.to[i] - t.from[i]);
            in.m_radius = kSweepRadius;
            KnmSphereCastOutput out{};
            out.m_fraction = 1.0f;
            hits += KnmCastLargeMesh(in, out, m, pose, false, kSweepRadius);
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(kSweeps));
}

void Sweeps_Bullet(benchmark::State& state) {
    BulletMesh& b = Theirs();
    const Terrain& t = TheTerrain();
    int64_t hits = 0;
    for (auto _ : state)
        for (uint32_t i = kRays; i < kRays + kSweeps; ++i) {
            btTransform from, to;
            // A default btTransform is uninitialised, and setIdentity also clears the origin, so
            // it has to come before setOrigin.
            from.setIdentity(), to.setIdentity();
            from.setOrigin(Bt(t.from[i])), to.setOrigin(Bt(t.to[i]));
            btCollisionWorld::ClosestConvexResultCallback result(Bt(t.from[i]), Bt(t.to[i]));
            btCollisionWorld::objectQuerySingle(&b.sphere, from, to, &b.object, b.shape.get(),
                                                b.object.getWorldTransform(), result, 0.0f);
            // hasHit is true when the closest fraction fell below 1, so a sweep counts once at
            // most.
            hits += result.hasHit();
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * int64_t(kSweeps));
}

} // namespace

BENCHMARK(Rays_Ours)->Name("TerrainRays1M/ours:KnmRayCastLargeTriMeshBvh")->Unit(benchmark::kMillisecond);
BENCHMARK(Rays_Bullet)
    ->Name("TerrainRays1M/peer:btBvhTriangleMeshShape::performRaycast")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Sweeps_Ours)->Name("TerrainSphereCasts100k/ours:KnmCastLargeMesh")->Unit(benchmark::kMillisecond);
BENCHMARK(Sweeps_Bullet)
    ->Name("TerrainSphereCasts100k/peer:btCollisionWorld::objectQuerySingle")
    ->Unit(benchmark::kMillisecond);
