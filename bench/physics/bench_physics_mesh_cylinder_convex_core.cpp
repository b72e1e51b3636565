// Cylinders, convex hulls and fast core spheres against a 100k-triangle terrain, through our mesh
// dispatch in every storage type, against Bullet's btBvhTriangleMeshShape on the same triangles:
// - resting hulls and cylinders: Bullet's quantised tree walked over the shape's box and each
//   triangle met run through its GJK pair detector with EPA (the work of its convex-versus-mesh
//   algorithm, without the dispatcher);
// - fast spheres crossing the terrain in one step: Bullet's sphere sweep over the tree
//   (performConvexcast with its triangle convex-cast callback, what convexSweepTest does against
//   a triangle mesh) beside our core-sphere contacts. A different question (a sweep against the
//   contacts along the path), the same spheres and paths.
// Each row counts what it found so nothing is optimised away.
#include "bench/physics_mesh_terrain.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace physics_terrain;

// Places shapes on a shared terrain and counts what each library finds there. Places gives the
// points for every row; the resting rows turn them into poses sunk slightly into the surface, and
// the fast rows into a start above and an end below it. Our rows send the poses through the
// dispatch that fits the mesh's storage type, with OurScene holding the mesh shape and the working
// memory. The Bullet rows repeat the same placements through their own callbacks. Totals run over
// all iterations and are divided back to a count per query, and the macros at the end register the
// rows.
constexpr uint32_t kQueries = 10000;
constexpr float kHalf = 0.5f;        // hull half side, cylinder radius and half length
constexpr float kCoreRadius = 0.25f; // the fast spheres
constexpr float kTravel = 1.0f;      // their step (four radii), from 0.5 above the surface to 0.5 below

// Poses take their height from here, so it has to agree with the surface of the terrain mesh;
// otherwise the shapes would hang above it or sink too deep.
float Height(float x, float z) {
    return 0.3f * std::sin(0.7f * x) * std::cos(0.5f * z);
}

// Query places over the whole terrain, at the surface's height there.
const std::vector<KnmFloat3>& Places() {
    // Built once and then shared, so every storage type and both libraries get identical points in
    // the same order.
    static const std::vector<KnmFloat3> c = [] {
        std::vector<KnmFloat3> out;
        uint32_t s = 2024;
        auto next = [&] {
            // The state wraps modulo 2^32. Its top 24 bits divided by 2^24 give a value from 0 up
            // to but not including 1, which a float holds exactly.
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1u << 24);
        };
        for (uint32_t i = 0; i < kQueries; ++i) {
            const float x = 2.0f + next() * (kGrid - 4), z = 2.0f + next() * (kGrid - 4);
            out.push_back({x, Height(x, z), z});
        }
        return out;
    }();
    return c;
}

// The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is (0.5, -0.5,
// 0.5). OurHull's index list depends on this numbering.
std::vector<KnmFloat3> HullPoints() {
    std::vector<KnmFloat3> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({i & 1 ? kHalf : -kHalf, i & 2 ? kHalf : -kHalf, i & 4 ? kHalf : -kHalf});
    return v;
}
// The list has two triangles for each of the cube's six faces, all wound with their normals
// outwards; 0, 2, 1 for example lies on the z = -0.5 face and points to -z. Shapes store a pointer
// to this static hull, so it has to outlive them.
const KnmConvexMesh& OurHull() {
    static const KnmConvexMesh hull =
        knm_fixtures::Hull(HullPoints(), {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                          2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5},
                           false);
    return hull;
}

// Resting a little into the surface, turned about y so the shapes meet the triangles askew.
KnmTransform3 RestingAt(const KnmFloat3& p, float i) {
    // With the surface at 0.2 the centre lies at 0.6 and the underside, kHalf lower, at 0.1, which
    // is 0.1 deep. The angle is in radians and grows with the index: place 10 is turned by 3.7.
    // PeerResting repeats both formulas, so change them together.
    return KnmTransform3_FromQuat(KnmQuat_FromAxisAngle({0, 1, 0}, 0.37f * i),
                                  KnmVector3_Load({p.x, p.y + kHalf - 0.1f, p.z}));
}

// The heap works inside bytes, so that vector must not be resized once Initialize has run. The
// shape only points at the mesh, which must live longer than the scene.
struct OurScene {
    KnmShape meshShape = KnmShape::Defaults();
    KnmTransform3 meshAt = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    // 16,384 elements of 16 bytes make 262,144 bytes, and the element type keeps the block aligned
    // to 16.
    std::vector<__int128> bytes = std::vector<__int128>(1 << 14);
    KnmHeapManager heap{};
    explicit OurScene(const KnmLargeTriMesh& mesh) {
        meshShape.m_type = kKnmShapeLargeTriMesh;
        meshShape.m_vecDataPtr[0] = const_cast<KnmLargeTriMesh*>(&mesh);
        heap.Initialize(bytes.data(), uint32_t(bytes.size() * 16));
    }
};

void OursResting(benchmark::State& state, uint32_t type, bool cylinder) {
    const KnmLargeTriMesh& mesh = OurMesh(type);
    OurScene scene(mesh);
    KnmShape shape = KnmShape::Defaults();
    if (cylinder) {
        shape.m_type = kKnmShapeCylinder;
        // Radius and half length are equal, so the cylinder is as high as the hull when lying on
        // its side and RestingAt fits both.
        shape.m_vecData[0] = kHalf, shape.m_vecData[1] = kHalf;
    } else {
        shape.m_type = kKnmShapeConvexMesh;
        shape.m_vecDataPtr[0] = const_cast<KnmConvexMesh*>(&OurHull());
    }
    std::vector<KnmTransform3> at;
    // All poses are computed before the loop, which keeps their trigonometry out of the timing.
    for (size_t i = 0; i < Places().size(); ++i) at.push_back(RestingAt(Places()[i], float(i)));
    // The storage type decides the entry point: meshes with trees go through the Bvh variant, the
    // others through the plain one.
    const bool trees = KnmMeshTypeHasTrees(type);
    uint64_t contacts = 0;
    for (auto _ : state) {
        KnmContactBuffer out(&scene.heap);
        for (const KnmTransform3& t : at) {
            // Each query starts from a reset buffer, so contacts of one pose cannot mix with those
            // of the next.
            out.Reset();
            contacts += trees ? KnmContactLargeMeshShapeBvh(&scene.heap, out, scene.meshShape, mesh,
                                                            scene.meshAt, shape, t)
                              : KnmContactLargeMeshShape(&scene.heap, out, scene.meshShape, mesh,
                                                         scene.meshAt, shape, t);
        }
    }
    benchmark::DoNotOptimize(contacts);
    // The total covers every iteration: 120,000 contacts after 3 iterations are 4 per query.
    state.counters["contacts/query"] = double(contacts) / double(state.iterations() * kQueries);
}

void OursFast(benchmark::State& state, uint32_t type) {
    const KnmLargeTriMesh& mesh = OurMesh(type);
    OurScene scene(mesh);
    KnmShape core = KnmShape::Defaults();
    core.m_type = kKnmShapeCoreSphere;
    core.m_vecData[0] = kCoreRadius;
    std::vector<KnmTransform3> from, to;
    for (const KnmFloat3& p : Places()) {
        // Over a surface at 0.2 the centre goes from 0.7 to -0.3. With a radius of 0.25 the sphere
        // is clear of the surface height at both ends, so only a test that looks along the path
        // can find the crossing.
        from.push_back(KnmTransform3_FromTranslation(KnmVector3_Load({p.x, p.y + 0.5f * kTravel, p.z})));
        to.push_back(KnmTransform3_FromTranslation(KnmVector3_Load({p.x, p.y - 0.5f * kTravel, p.z})));
    }
    const bool trees = KnmMeshTypeHasTrees(type);
    uint64_t contacts = 0;
    for (auto _ : state) {
        KnmContactBuffer out(&scene.heap);
        for (size_t i = 0; i < from.size(); ++i) {
            out.Reset();
            contacts += trees ? KnmContactLargeMeshCoreSphereBvh(&scene.heap, out, scene.meshShape, mesh,
                                                                 scene.meshAt, core, from[i], to[i])
                              : KnmContactLargeMeshCoreSphere(&scene.heap, out, scene.meshShape, mesh,
                                                              scene.meshAt, core, from[i], to[i]);
        }
    }
    benchmark::DoNotOptimize(contacts);
    state.counters["contacts/query"] = double(contacts) / double(state.iterations() * kQueries);
}

void PeerResting(benchmark::State& state, bool cylinder) {
    BulletScene& scene = Bullet();
    std::vector<btVector3> points;
    for (const KnmFloat3& p : HullPoints()) points.emplace_back(p.x, p.y, p.z);
    // The stride is the full btVector3, which carries a fourth, unused component; a stride of
    // three scalars would read that padding as coordinates.
    btConvexHullShape hull(&points[0].x(), int(points.size()), sizeof(btVector3));
    btCylinderShapeX cyl(btVector3(kHalf, kHalf, kHalf));
    ConvexCollector collector;
    // The cast gives both branches a common pointer type. The collector only points at the shape,
    // so hull and cyl stay in scope for the whole run.
    collector.convex = cylinder ? static_cast<const btConvexShape*>(&cyl) : &hull;
    std::vector<btTransform> at;
    for (size_t i = 0; i < Places().size(); ++i) {
        const KnmFloat3& p = Places()[i];
        at.emplace_back(btQuaternion(btVector3(0, 1, 0), 0.37f * float(i)),
                        btVector3(p.x, p.y + kHalf - 0.1f, p.z));
    }
    RunBulletConvex(state, scene, collector, at, kQueries);
}

// Counts reported triangles, not paths, so one sweep can add several hits. The triangles are used
// as they stand in the mesh, with an identity transform and no margin.
struct SweepCollector : btTriangleConvexcastCallback {
    uint64_t hits = 0;
    SweepCollector(const btConvexShape* s, const btTransform& from, const btTransform& to)
        : btTriangleConvexcastCallback(s, from, to, btTransform::getIdentity(), 0.0f) {}
    btScalar reportHit(const btVector3&, const btVector3&, btScalar fraction, int, int) override {
        ++hits;
        return fraction < m_hitFraction ? fraction : m_hitFraction;
    }
};

void PeerFast(benchmark::State& state) {
    BulletScene& scene = Bullet();
    btSphereShape sphere(kCoreRadius);
    const btVector3 r(kCoreRadius, kCoreRadius, kCoreRadius);
    uint64_t hits = 0;
    for (auto _ : state) {
        for (const KnmFloat3& p : Places()) {
            const btTransform from(btQuaternion::getIdentity(), btVector3(p.x, p.y + 0.5f * kTravel, p.z));
            const btTransform to(btQuaternion::getIdentity(), btVector3(p.x, p.y - 0.5f * kTravel, p.z));
            // A new callback for each path, since its hit count and fraction limit belong to a
            // single sweep.
            SweepCollector cb(&sphere, from, to);
            cb.m_hitFraction = 1.0f;
            // The last two arguments are the sphere's box relative to its centre, which Bullet
            // moves along the path; they are not world positions.
            scene.shape->performConvexcast(&cb, from.getOrigin(), to.getOrigin(), -r, r);
            hits += cb.hits;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits/query"] = double(hits) / double(state.iterations() * kQueries);
}

// Calls X once per storage type and passes the remaining arguments on. The number serves only as
// the row's label, the constant selects the mesh. At least one extra argument is needed, or a
// stray comma is left behind.
#define KNM_TYPES(X, ...)                                                                                    \
    X(0, kKnmMeshTypeFloat, __VA_ARGS__)                                                                     \
    X(1, kKnmMeshTypeQuantized, __VA_ARGS__)                                                                 \
    X(2, kKnmMeshTypeBvhFloat, __VA_ARGS__)                                                                  \
    X(3, kKnmMeshTypeBvhQuantized, __VA_ARGS__)                                                              \
    X(7, kKnmMeshTypeCompressed, __VA_ARGS__)

// The name must be a string literal, because it is joined to its neighbours at compile time:
// "HullTerrain100k" with n = 3 becomes HullTerrain100k/ours:type3.
#define KNM_RESTING(n, type, name, cylinder)                                                                 \
    BENCHMARK_CAPTURE(OursResting, x, type, cylinder)                                                        \
        ->Name(name "/ours:type" #n)                                                                         \
        ->Unit(benchmark::kMillisecond);
#define KNM_FAST(n, type, name)                                                                              \
    BENCHMARK_CAPTURE(OursFast, x, type)->Name(name "/ours:type" #n)->Unit(benchmark::kMillisecond);

// No semicolon follows, as each expanded row ends with its own.
KNM_TYPES(KNM_RESTING, "HullTerrain100k", false)
BENCHMARK_CAPTURE(PeerResting, x, false)
    ->Name("HullTerrain100k/peer:bullet_bvh_triangle_mesh")
    ->Unit(benchmark::kMillisecond);
KNM_TYPES(KNM_RESTING, "CylinderTerrain100k", true)
BENCHMARK_CAPTURE(PeerResting, x, true)
    ->Name("CylinderTerrain100k/peer:bullet_bvh_triangle_mesh")
    ->Unit(benchmark::kMillisecond);
KNM_TYPES(KNM_FAST, "FastSphereTerrain100k")
BENCHMARK(PeerFast)->Name("FastSphereTerrain100k/peer:bullet_convex_sweep")->Unit(benchmark::kMillisecond);

} // namespace
