// Sphere cast against a convex mesh: the first contact by the linear cast, then the facet that
// holds it; a start that already overlaps takes the nearest facet that faces the centre.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_gjk_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mesh_kernel_helpers.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_cast_detail.h"

#include <cmath>

namespace {

// A mirroring scale turns every facet inside out: its first and third corners swap.
struct HullFacets {
    const KnmConvexMesh& mesh;
    uint32_t first, last; // index offsets of V0 and V2 within a facet

    HullFacets(const KnmConvexMesh& m, bool mirrored)
        : mesh(m), first(mirrored ? 2u : 0u), last(mirrored ? 0u : 2u) {}
    uint32_t Count() const { return mesh.m_numIndices / 3u; }
    void Corners(uint32_t i, KnmFloat3* v0, KnmFloat3* v1, KnmFloat3* v2) const {
        const uint8_t* idx = mesh.m_indices + 3 * i;
        *v0 = mesh.m_vertices[idx[first]];
        *v1 = mesh.m_vertices[idx[1]];
        *v2 = mesh.m_vertices[idx[last]];
    }
};

void WriteHullFacet(KnmSphereCastOutput& output, const KnmConvexMesh& mesh, uint32_t facet) {
    knm_cast::MarkFacet(output.m_subData);
    output.m_subData.m_facetId = static_cast<uint8_t>(facet);
    if (mesh.m_facetUserData != nullptr) output.m_subData.m_userValue = mesh.m_facetUserData[facet];
}

} // namespace

bool KnmSphereCastConvexMesh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                             const KnmConvexMesh& mesh, const KnmTransform3& transform, bool mirrored) {
    const KnmFloat3 start = knm_cast::Load(input.m_startPosition), dir = knm_cast::Load(input.m_direction);
    KnmGjkCaster caster;
    caster.m_shapeA = &mesh;
    caster.m_shapeB = &input.m_radius;
    caster.m_supportA = &KnmSupportConvexMesh;
    caster.m_supportB = &KnmSupportSphere;
    const KnmTransform3 sphere = KnmTransform3_FromTranslation(input.m_startPosition);
    float t = 0.0f;
    KnmFloat3 normal{}, onMesh{}, offset{};
    const int32_t status =
        caster.Cast(&t, &normal, &onMesh, &offset, transform, {0.0f, 0.0f, 0.0f}, sphere, dir);
    const HullFacets facets(mesh, mirrored);

    if (status == kKnmQueryAnswered) {
        if (!(t < output.m_fraction)) return false;
        const float gg = KnmFloat3_Dot(offset, offset);
        KnmFloat3 towardSphere = -KnmFloat3_Div(offset, std::sqrt(gg));
        if (!(gg > knm_cast::kTinySq)) {
            // A sphere of no radius has no offset to the contact: the cast's own normal, turned
            // to face the sphere and brought into the world.
            const KnmMatrix3 linear{{transform.col[0], transform.col[1], transform.col[2]}};
            towardSphere = KnmFloat3_Normalize(
                KnmMatrix3_MulFloat3(KnmMatrix3_Transpose(KnmMatrix3_Inverse(linear)), -normal));
        }
        output.m_contactNormal = knm_cast::Store(towardSphere);
        output.m_contactPoint = knm_cast::Store(start + dir * t + offset);
        output.m_fraction = t;
        output.m_flags |= kKnmCastHit;
        // The facet whose plane passes nearest the contact (in the mesh's frame), the first within
        // 1e-5 ending the scan. Nearest by |distance|: the contact lies behind every other plane.
        uint32_t chosen = 0;
        float least = 1e38f;
        for (uint32_t i = 0; i < facets.Count(); ++i) {
            KnmFloat3 v0, v1, v2;
            facets.Corners(i, &v0, &v1, &v2);
            const KnmFloat3 n = KnmFloat3_Cross(v1 - v0, v2 - v0);
            const float d = std::fabs(KnmFloat3_Dot(n, onMesh - v0) / std::sqrt(KnmFloat3_Dot(n, n)));
            if (!(d < least)) continue;
            least = d;
            chosen = i;
            if (d < 1e-5f) break;
        }
        WriteHullFacet(output, mesh, chosen);
        if (facets.Count() == 0) {
            output.m_subData.m_weight1 = output.m_subData.m_weight2 = 0;
            return true;
        }
        KnmFloat3 v0, v1, v2;
        facets.Corners(chosen, &v0, &v1, &v2);
        knm_cast::FacetWeights(onMesh, v0, v1, v2, output.m_subData);
        return true;
    }
    if (status != kKnmQueryTouching || facets.Count() == 0) return false;

    // Overlapping at the start: the nearest facet that has the centre on its front, a later facet
    // winning a tie, in world space.
    float best = 1e38f;
    uint32_t chosen = facets.Count();
    KnmSlot3 corners[3] = {};
    KnmFloat3 closest{};
    for (uint32_t i = 0; i < facets.Count(); ++i) {
        KnmFloat3 v[3];
        facets.Corners(i, &v[0], &v[1], &v[2]);
        for (KnmFloat3& c : v) c = KnmTransform3_MulFloat3(transform, c);
        const KnmFloat3 n = KnmFloat3_Cross(v[1] - v[0], v[2] - v[0]);
        if (KnmFloat3_Dot(n, start - v[0]) / std::sqrt(KnmFloat3_Dot(n, n)) < 0.0f) continue;
        const KnmSlot3 triangle[3] = {{v[0], 0.0f}, {v[1], 0.0f}, {v[2], 0.0f}};
        KnmFloat3 c{};
        KnmTriangleClosestPoint(start, triangle, &c);
        const KnmFloat3 gap = c - start;
        const float q = KnmFloat3_Dot(gap, gap);
        if (q > best) continue;
        best = q;
        chosen = i;
        closest = c;
        for (int k = 0; k < 3; ++k) corners[k] = triangle[k];
    }
    if (chosen == facets.Count()) return false;
    const KnmFloat3 away = start - closest;
    // Fraction 0 whatever the bound: an overlap is always reported.
    output.m_contactNormal = knm_cast::Store(best > knm_cast::kTinySq ? KnmFloat3_Div(away, std::sqrt(best))
                                                                      : KnmFloat3{1.0f, 0.0f, 0.0f});
    output.m_contactPoint = knm_cast::Store(closest);
    output.m_fraction = 0.0f;
    output.m_flags |= kKnmCastHit;
    WriteHullFacet(output, mesh, chosen);
    knm_cast::FacetWeights(closest, corners[0].v, corners[1].v, corners[2].v, output.m_subData);
    return true;
}
