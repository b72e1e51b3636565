// Sphere contacts against a 100k-triangle terrain: 10,000 spheres resting on it, each through our
// mesh dispatch (island selection, facet selection, the sphere's facet test and the merges into
// the caller's buffer) in every storage type, against Bullet's btBvhTriangleMeshShape with its
// quantised tree walked over the sphere's box and each triangle met tested by its sphere-triangle
// detector (the work of its sphere-versus-mesh collision algorithm, without the dispatcher).
// Both sides find the same contacts; each row counts them so nothing is optimised away.
#include "bench/physics_mesh_terrain.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"

#include <BulletCollision/CollisionDispatch/SphereTriangleDetector.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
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

void Ours(benchmark::State& state, uint32_t type) {
    const KnmLargeTriMesh& mesh = OurMesh(type);
    KnmShape meshShape = KnmShape::Defaults();
    meshShape.m_type = kKnmShapeLargeTriMesh;
    meshShape.m_vecDataPtr[0] = const_cast<KnmLargeTriMesh*>(&mesh);
    KnmShape sphere = KnmShape::Defaults();
    sphere.m_vecData[0] = kRadius;
    const KnmTransform3 meshAt = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    std::vector<KnmTransform3> at;
    for (const KnmFloat3& c : Centres()) at.push_back(KnmTransform3_FromTranslation(KnmVector3_Load(c)));
    std::vector<__int128> bytes(1 << 14);
    KnmHeapManager heap{};
    heap.Initialize(bytes.data(), uint32_t(bytes.size() * 16));
    const bool trees = KnmMeshTypeHasTrees(type);
    uint64_t contacts = 0;
    for (auto _ : state) {
        KnmContactBuffer out(&heap);
        for (const KnmTransform3& t : at) {
            out.Reset();
            contacts += trees ? KnmContactLargeMeshShapeBvh(&heap, out, meshShape, mesh, meshAt, sphere, t)
                              : KnmContactLargeMeshShape(&heap, out, meshShape, mesh, meshAt, sphere, t);
        }
    }
    benchmark::DoNotOptimize(contacts);
    state.counters["contacts/query"] = double(contacts) / double(state.iterations() * kQueries);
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

} // namespace
