// The 100k-triangle terrain the physics mesh benchmarks share: as our meshes in every storage
// type and as Bullet's btBvhTriangleMeshShape over the same triangles.
#pragma once

#include "external/kinemotion2.0/tests/knm_mesh_geometry_fixtures.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <memory>
#include <vector>

namespace physics_terrain {

// Both sides are built from one cached triangle list, so a benchmark compares the same geometry in
// our storage types and in Bullet's. Shapes are made on the first request and held in statics for
// later ones, so a request before the timed loop keeps the build out of the measurement.
constexpr uint32_t kGrid = 224; // 2 · 224² = 100,352 triangles

inline const knm_fixtures::Triangles& Terrain() {
    static const knm_fixtures::Triangles t = knm_fixtures::Terrain(kGrid, 4);
    return t;
}

// `type` doubles as the array index and so must be below 8; a mesh is built the first time its
// type is asked for.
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
    // Bullet keeps pointers into these vectors, and the shape one to `array`. Members are
    // destroyed in reverse order, so the shape goes before what it reads.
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

} // namespace physics_terrain
