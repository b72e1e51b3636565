// A shape against a large mesh through the pair routines, for the contact tests.
#pragma once

#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"
#include "external/kinemotion2.0/tests/knm_mesh_geometry_fixtures.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace knm_fixtures {

/// The pair routine with the mesh (its index meshIndex, scaled by meshScale) as A, or as B, and
/// the shape (index 9) placed at `world`; a core sphere moves on to `worldEnd`. The heap's stack
/// is checked around it. The reduced set's points, or the unique list's for a core sphere.
inline std::vector<KnmContactPoint> MeshPair(const KnmLargeTriMesh& mesh, const KnmShape& other,
                                             const KnmTransform3& world, const KnmTransform3& worldEnd,
                                             bool meshFirst = true, KnmFloat3 meshScale = {1, 1, 1},
                                             int32_t meshIndex = 3) {
    using knm_compound_fixtures::At;
    KnmShape meshShape = KnmShape::Defaults();
    meshShape.m_type = kKnmShapeLargeTriMesh;
    meshShape.m_vecDataPtr[0] = const_cast<KnmLargeTriMesh*>(&mesh);
    meshShape.m_scale = meshScale;
    KnmTransform3 meshWorld = At(0, 0, 0);
    meshWorld.col[0] = _mm_mul_ps(meshWorld.col[0], _mm_set1_ps(meshScale.x));
    meshWorld.col[1] = _mm_mul_ps(meshWorld.col[1], _mm_set1_ps(meshScale.y));
    meshWorld.col[2] = _mm_mul_ps(meshWorld.col[2], _mm_set1_ps(meshScale.z));
    const KnmTransform3 identity = At(0, 0, 0), otherOffset = other.GetScaledOffsetTransform();
    knm_compound_fixtures::Scratch s;
    KnmContactBuffer out(&s.heap);
    const int32_t depth = s.heap.m_curStack;
    const uint32_t bytes = s.heap.GetAllocatedBytes();
    const bool core = other.m_type == kKnmShapeCoreSphere;
    const auto routine = core ? &KnmContact_LargeMeshVsCoreSphere : &KnmContact_LargeMeshVsShape;
    if (meshFirst)
        routine(&s.heap, &out, &meshShape, identity, meshWorld, meshWorld, meshIndex, &other, otherOffset,
                world, worldEnd, 9, 0.0f);
    else
        routine(&s.heap, &out, &other, otherOffset, world, worldEnd, 9, &meshShape, identity, meshWorld,
                meshWorld, meshIndex, 0.0f);
    EXPECT_EQ(s.heap.m_curStack, depth);
    EXPECT_EQ(s.heap.GetAllocatedBytes(), bytes);
    const KnmContactPoint* p = core ? out.m_uniqueContacts : out.m_contacts;
    return {p, p + (core ? out.m_numUniqueContacts : out.m_numContacts)};
}

inline const KnmContactPoint* Deepest(const std::vector<KnmContactPoint>& points) {
    const KnmContactPoint* best = nullptr;
    for (const KnmContactPoint& p : points)
        if (best == nullptr || p.m_distance < best->m_distance) best = &p;
    return best;
}

/// Terrain()'s height at its vertices (between them it is the triangles' plane).
inline float HeightAt(float x, float z) {
    return 0.3f * std::sin(0.7f * x) * std::cos(0.5f * z);
}

} // namespace knm_fixtures
