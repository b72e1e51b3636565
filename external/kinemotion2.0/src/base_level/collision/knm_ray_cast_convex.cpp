// Ray cast against a convex mesh: every facet from the front, the nearest crossing kept; the
// normal, weights and user value are worked out once, for that facet.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_cast_detail.h"

#include <cmath>

bool KnmRayCastConvexMesh(const KnmRayCastInput& input, KnmRayCastOutput& output, const KnmConvexMesh& mesh,
                          const KnmTransform3& transform) {
    // The transform may carry scale: the general inverse, normals by its transpose.
    const KnmTransform3 inverse = KnmTransform3_Inverse(transform);
    const KnmMatrix3 inverse3{{inverse.col[0], inverse.col[1], inverse.col[2]}};
    const KnmFloat3 s = KnmTransform3_MulFloat3(inverse, knm_cast::Load(input.m_startPosition));
    const KnmFloat3 d = KnmMatrix3_MulFloat3(inverse3, knm_cast::Load(input.m_direction));
    const uint32_t numFacets = mesh.m_numIndices / 3u;
    const uint8_t* idx = mesh.m_indices;
    const KnmFloat3* v = mesh.m_vertices;
    float best = output.m_fraction;
    uint32_t chosen = numFacets;
    for (uint32_t i = 0; i < numFacets; ++i) {
        const KnmFloat3 v0 = v[idx[3 * i]], v1 = v[idx[3 * i + 1]], v2 = v[idx[3 * i + 2]];
        const KnmFloat3 e1 = v1 - v0, e2 = v2 - v0;
        const KnmFloat3 n = KnmFloat3_Cross(e1, e2);
        const float den = -KnmFloat3_Dot(d, n);
        if (den <= 0.0f) continue;
        const KnmFloat3 w = s - v0;
        const float t = KnmFloat3_Dot(w, n) / den;
        if (t < 0.0f || t > 1.0f) continue;
        const KnmFloat3 q = KnmFloat3_Cross(-d, w);
        const float b1 = KnmFloat3_Dot(e2, q) / den;
        const float b2 = -KnmFloat3_Dot(e1, q) / den;
        if (b1 < -1e-5f || b1 > 1.00001f) continue;
        if (b2 < -1e-5f || b1 + b2 > 1.00001f) continue;
        // Strictly nearer only: an edge shared by two facets stays with the lower one.
        if (!(t < best)) continue;
        best = t;
        chosen = i;
    }
    if (chosen == numFacets) return false;

    const KnmFloat3 v0 = v[idx[3 * chosen]], v1 = v[idx[3 * chosen + 1]], v2 = v[idx[3 * chosen + 2]];
    const KnmFloat3 local = KnmFloat3_Cross(v2 - v1, v0 - v1);
    const KnmFloat3 world = KnmMatrix3_MulFloat3(KnmMatrix3_Transpose(inverse3), local);
    output.m_fraction = best;
    output.m_flags |= kKnmCastHit;
    output.m_contactNormal = knm_cast::Store(world * (1.0f / std::sqrt(KnmFloat3_Dot(world, world))));
    knm_cast::MarkFacet(output.m_subData);
    output.m_subData.m_facetId = static_cast<uint8_t>(chosen);
    knm_cast::FacetWeights(s + d * best, v0, v1, v2, output.m_subData);
    if (mesh.m_facetUserData != nullptr) output.m_subData.m_userValue = mesh.m_facetUserData[chosen];
    return true;
}
