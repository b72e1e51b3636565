// Sphere contacts against a 100k-triangle terrain: 10,000 spheres resting on it, each through our
// mesh dispatch (island selection, facet selection, the sphere's facet test and the merges into
// the caller's buffer) in every storage type, against Bullet's btBvhTriangleMeshShape with its
// quantised tree walked over the sphere's box and each triangle met tested by its sphere-triangle
// detector (the work of its sphere-versus-mesh collision algorithm, without the dispatcher).
// Both sides find the same contacts; each row counts them so nothing is optimised away.
//
// Capsules (h 0.6, r 0.3) and boxes (0.5, 0.25, 0.35) on the same terrain, resting (upright, a
// little into the surface) and sliding (turned about the vertical and tilted, as a shape sliding
// over the slopes), against Bullet's convex-versus-concave work: the tree walked over the shape's
// box and each triangle met tested by GJK with its EPA penetration solver, as its convex-convex
// algorithm does for every triangle of the walk.
#include "bench/physics_mesh_terrain.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"

#include <BulletCollision/CollisionDispatch/SphereTriangleDetector.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace physics_terrain;

constexpr uint32_t kQueries = 10000;
constexpr float kRadius = 0.5f;

// Sphere centres a little into the surface, spread over the whole terrain.
const std::vector<KnmFloat3>& Centres() {
    static const std::vector<KnmFloat3> c = [] {
        std::vector<KnmFloat3> out;
        uint32_t s = 12345;
        auto next = [&] {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1u << 24);
        };
        for (uint32_t i = 0; i < kQueries; ++i) {
            const float x = 1.0f + next() * (kGrid - 2), z = 1.0f + next() * (kGrid - 2);
            const float y = 0.3f * std::sin(0.7f * x) * std::cos(0.5f * z) + 0.35f;
            out.push_back({x, y, z});
        }
        return out;
    }();
    return c;
}

// Every placement of the shape through the mesh dispatch of the type.
void RunOurs(benchmark::State& state, uint32_t type, const KnmShape& shape,
             const std::vector<KnmTransform3>& at) {
    const KnmLargeTriMesh& mesh = OurMesh(type);
    KnmShape meshShape = KnmShape::Defaults();
    meshShape.m_type = kKnmShapeLargeTriMesh;
    meshShape.m_vecDataPtr[0] = const_cast<KnmLargeTriMesh*>(&mesh);
    const KnmTransform3 meshAt = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    std::vector<__int128> bytes(1 << 14);
    KnmHeapManager heap{};
    heap.Initialize(bytes.data(), uint32_t(bytes.size() * 16));
    const bool trees = KnmMeshTypeHasTrees(type);
    uint64_t contacts = 0;
    for (auto _ : state) {
        KnmContactBuffer out(&heap);
        for (const KnmTransform3& t : at) {
            out.Reset();
            contacts += trees ? KnmContactLargeMeshShapeBvh(&heap, out, meshShape, mesh, meshAt, shape, t)
                              : KnmContactLargeMeshShape(&heap, out, meshShape, mesh, meshAt, shape, t);
        }
    }
    benchmark::DoNotOptimize(contacts);
    state.counters["contacts/query"] = double(contacts) / double(state.iterations() * at.size());
}

void Ours(benchmark::State& state, uint32_t type) {
    KnmShape sphere = KnmShape::Defaults();
    sphere.m_vecData[0] = kRadius;
    std::vector<KnmTransform3> at;
    for (const KnmFloat3& c : Centres()) at.push_back(KnmTransform3_FromTranslation(KnmVector3_Load(c)));
    RunOurs(state, type, sphere, at);
}

// Each triangle the tree yields goes through the sphere-triangle detector, as Bullet's
// sphere-versus-concave algorithm does for every overlapping triangle.
struct Collector : btTriangleCallback, btDiscreteCollisionDetectorInterface::Result {
    btSphereShape sphere{kRadius};
    btTransform sphereAt;
    uint64_t contacts = 0, triangles = 0;
    void processTriangle(btVector3* triangle, int, int) override {
        ++triangles;
        btTriangleShape tri(triangle[0], triangle[1], triangle[2]);
        SphereTriangleDetector detector(&sphere, &tri, 0.0f);
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = sphereAt;
        input.m_transformB.setIdentity();
        detector.getClosestPoints(input, *this, nullptr);
    }
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar) override { ++contacts; }
};

void Peer(benchmark::State& state) {
    BulletScene& scene = Bullet();
    Collector collector;
    for (auto _ : state) {
        for (const KnmFloat3& c : Centres()) {
            const btVector3 centre(c.x, c.y, c.z), r(kRadius, kRadius, kRadius);
            collector.sphereAt.setIdentity();
            collector.sphereAt.setOrigin(centre);
            scene.shape->processAllTriangles(&collector, centre - r, centre + r);
        }
    }
    benchmark::DoNotOptimize(collector.contacts);
    state.counters["contacts/query"] = double(collector.contacts) / double(state.iterations() * kQueries);
    state.counters["triangles/query"] = double(collector.triangles) / double(state.iterations() * kQueries);
}

BENCHMARK_CAPTURE(Ours, x, kKnmMeshTypeFloat)
    ->Name("SphereTerrain100k/ours:type0")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, x, kKnmMeshTypeQuantized)
    ->Name("SphereTerrain100k/ours:type1")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, x, kKnmMeshTypeBvhFloat)
    ->Name("SphereTerrain100k/ours:type2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, x, kKnmMeshTypeBvhQuantized)
    ->Name("SphereTerrain100k/ours:type3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, x, kKnmMeshTypeCompressed)
    ->Name("SphereTerrain100k/ours:type7")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("SphereTerrain100k/peer:bullet_bvh_triangle_mesh")->Unit(benchmark::kMillisecond);

// ---- Capsules and boxes ----

enum class Kind { kCapsule, kBox };
constexpr float kHalfLength = 0.6f, kCapsuleRadius = 0.3f;
constexpr KnmFloat3 kBoxHalf = {0.5f, 0.25f, 0.35f};

// Placements over the terrain: resting ones upright, sliding ones turned about y and tilted.
struct Placement {
    KnmFloat3 at;
    KnmQuat q;
};
const std::vector<Placement>& Placements(Kind kind, bool sliding) {
    static std::vector<Placement> cache[4];
    std::vector<Placement>& out = cache[(kind == Kind::kBox ? 2 : 0) + (sliding ? 1 : 0)];
    if (!out.empty()) return out;
    uint32_t s = 777u + (sliding ? 1u : 0u);
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    const float low = kind == Kind::kBox ? kBoxHalf.y : kCapsuleRadius;
    for (uint32_t i = 0; i < kQueries; ++i) {
        const float x = 2.0f + next() * (kGrid - 4), z = 2.0f + next() * (kGrid - 4);
        const float y = 0.3f * std::sin(0.7f * x) * std::cos(0.5f * z) + low - 0.05f;
        KnmQuat q = KnmQuat_Identity();
        if (sliding) {
            const KnmQuat yaw = KnmQuat_FromAxisAngle({0, 1, 0}, next() * 6.2831853f);
            const KnmQuat tilt = KnmQuat_FromAxisAngle({1, 0, 0}, (next() - 0.5f) * 0.5f);
            q = KnmQuat_Mul(yaw, tilt);
        }
        out.push_back({{x, y, z}, q});
    }
    return out;
}

void OursShape(benchmark::State& state, uint32_t type, Kind kind, bool sliding) {
    KnmShape shape = KnmShape::Defaults();
    if (kind == Kind::kCapsule) {
        shape.m_type = kKnmShapeCapsule;
        shape.m_vecData[0] = kHalfLength, shape.m_vecData[1] = kCapsuleRadius;
    } else {
        shape.m_type = kKnmShapeBox;
        shape.m_vecData[0] = kBoxHalf.x, shape.m_vecData[1] = kBoxHalf.y, shape.m_vecData[2] = kBoxHalf.z;
    }
    std::vector<KnmTransform3> at;
    for (const Placement& p : Placements(kind, sliding))
        at.push_back(KnmTransform3_FromQuat(p.q, KnmVector3_Load(p.at)));
    RunOurs(state, type, shape, at);
}

void PeerShape(benchmark::State& state, Kind kind, bool sliding) {
    static BulletScene scene;
    btCapsuleShapeX capsule(kCapsuleRadius, 2.0f * kHalfLength);
    btBoxShape box(btVector3(kBoxHalf.x, kBoxHalf.y, kBoxHalf.z));
    ConvexCollector collector;
    collector.convex = kind == Kind::kCapsule ? static_cast<const btConvexShape*>(&capsule) : &box;
    collector.reach = collector.convex->getMargin() + 0.02f; // margin-free triangles, contacts only
    std::vector<btTransform> at;
    for (const Placement& p : Placements(kind, sliding)) {
        alignas(16) float q[4];
        _mm_store_ps(q, p.q.m);
        at.emplace_back(btQuaternion(q[0], q[1], q[2], q[3]), btVector3(p.at.x, p.at.y, p.at.z));
    }
    RunBulletConvex(state, scene, collector, at, kQueries);
}

#define KNM_SHAPE_ROWS(Label, kind, sliding)                                                                 \
    BENCHMARK_CAPTURE(OursShape, x, kKnmMeshTypeFloat, kind, sliding)                                        \
        ->Name(Label "/ours:type0")                                                                          \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(OursShape, x, kKnmMeshTypeBvhQuantized, kind, sliding)                                 \
        ->Name(Label "/ours:type3")                                                                          \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(OursShape, x, kKnmMeshTypeCompressed, kind, sliding)                                   \
        ->Name(Label "/ours:type7")                                                                          \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(PeerShape, x, kind, sliding)                                                           \
        ->Name(Label "/peer:bullet_bvh_triangle_mesh_gjk")                                                   \
        ->Unit(benchmark::kMillisecond);
KNM_SHAPE_ROWS("CapsuleRestingTerrain100k", Kind::kCapsule, false)
KNM_SHAPE_ROWS("CapsuleSlidingTerrain100k", Kind::kCapsule, true)
KNM_SHAPE_ROWS("BoxRestingTerrain100k", Kind::kBox, false)
KNM_SHAPE_ROWS("BoxSlidingTerrain100k", Kind::kBox, true)
#undef KNM_SHAPE_ROWS

} // namespace
