// The 100k-triangle terrain the physics mesh benchmarks share: as our meshes in every storage
// type and as Bullet's btBvhTriangleMeshShape over the same triangles.
#pragma once

#include "external/kinemotion2.0/tests/knm_mesh_geometry_fixtures.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace physics_terrain {

constexpr uint32_t kGrid = 224; // 2 · 224² = 100,352 triangles

inline const knm_fixtures::Triangles& Terrain() {
    static const knm_fixtures::Triangles t = knm_fixtures::Terrain(kGrid, 4);
    return t;
}

inline const KnmLargeTriMesh& OurMesh(uint32_t type) {
    static KnmLargeTriMesh meshes[8];
    static bool built[8] = {};
    if (!built[type]) {
        meshes[type] = knm_fixtures::BuildGeometric(Terrain(), type, 64);
        built[type] = true;
    }
    return meshes[type];
}

struct BulletScene {
    std::vector<int> indices;
    std::vector<btScalar> verts;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    BulletScene() {
        const knm_fixtures::Triangles& t = Terrain();
        for (uint32_t i : t.indices) indices.push_back(int(i));
        for (const KnmFloat3& v : t.verts) verts.insert(verts.end(), {v.x, v.y, v.z});
        array = std::make_unique<btTriangleIndexVertexArray>(int(indices.size() / 3), indices.data(),
                                                             3 * sizeof(int), int(t.verts.size()),
                                                             verts.data(), 3 * sizeof(btScalar));
        shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
    }
};
inline BulletScene& Bullet() {
    static BulletScene scene;
    return scene;
}

// Each triangle the tree yields goes through GJK and EPA against the convex shape, as Bullet's
// convex-versus-concave algorithm does for every overlapping triangle. `reach` > 0 limits the
// closest-point search and takes the triangles' margin away.
struct ConvexCollector : btTriangleCallback, btDiscreteCollisionDetectorInterface::Result {
    const btConvexShape* convex = nullptr;
    btTransform convexAt;
    btScalar reach = 0.0f;
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    uint64_t contacts = 0, triangles = 0;
    void processTriangle(btVector3* triangle, int, int) override {
        ++triangles;
        btTriangleShape tri(triangle[0], triangle[1], triangle[2]);
        if (reach > 0.0f) tri.setMargin(0.0f);
        btGjkPairDetector gjk(convex, &tri, &simplex, &epa);
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = convexAt;
        input.m_transformB.setIdentity();
        if (reach > 0.0f) input.m_maximumDistanceSquared = reach * reach;
        gjk.getClosestPoints(input, *this, nullptr);
    }
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
        if (depth < 0.0f) ++contacts;
    }
};

/// Every placement through Bullet's tree walk over the shape's box, counting what was found.
inline void RunBulletConvex(benchmark::State& state, BulletScene& scene, ConvexCollector& collector,
                            const std::vector<btTransform>& at, uint32_t queries) {
    for (auto _ : state) {
        for (const btTransform& t : at) {
            collector.convexAt = t;
            btVector3 lo, hi;
            collector.convex->getAabb(t, lo, hi);
            scene.shape->processAllTriangles(&collector, lo, hi);
        }
    }
    benchmark::DoNotOptimize(collector.contacts);
    state.counters["contacts/query"] = double(collector.contacts) / double(state.iterations() * queries);
    state.counters["triangles/query"] = double(collector.triangles) / double(state.iterations() * queries);
}

} // namespace physics_terrain
