// Small geometric routines the mesh kernels and casts share. Triangles are three corners in
// winding order, each in a 16-byte slot. Pure functions, any thread; the facet selections write
// at most one island's facets (64) and allocate nothing.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_walk_stack.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

/// Feature codes of KnmTriangleClosestPoint: corner k, edge k (0 V0-V1, 1 V1-V2, 2 V2-V0), face.
constexpr uint32_t kKnmTriangleCorner = 0x20000;
constexpr uint32_t kKnmTriangleEdge = 0x10000;
constexpr uint32_t kKnmTriangleFace = 0;

/// The closest point of the triangle to p by its Voronoi regions, tested corner V0, corner V1,
/// edge V0-V1, corner V2, edge V2-V0, edge V1-V2, then the face; returns the feature code.
/// (KnmClosestPointTriangle.)
inline uint32_t KnmTriangleClosestPoint(const KnmFloat3& p, const KnmSlot3* triangle, KnmFloat3* q) {
    const KnmFloat3 a = triangle[0].v, b = triangle[1].v, c = triangle[2].v;
    const KnmFloat3 ab = b - a, ac = c - a;
    const KnmFloat3 ap = p - a;
    const float d1 = KnmFloat3_Dot(ab, ap), d2 = KnmFloat3_Dot(ac, ap);
    if (!(d1 > 0.0f) && !(d2 > 0.0f)) {
        *q = a;
        return kKnmTriangleCorner;
    }
    const KnmFloat3 bp = p - b;
    const float d3 = KnmFloat3_Dot(ab, bp), d4 = KnmFloat3_Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) {
        *q = b;
        return kKnmTriangleCorner + 1;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (!(vc > 0.0f) && d1 >= 0.0f && !(d3 > 0.0f)) {
        *q = a + ab * (d1 / (d1 - d3));
        return kKnmTriangleEdge;
    }
    const KnmFloat3 cp = p - c;
    const float d5 = KnmFloat3_Dot(ab, cp), d6 = KnmFloat3_Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) {
        *q = c;
        return kKnmTriangleCorner + 2;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (!(vb > 0.0f) && d2 >= 0.0f && !(d6 > 0.0f)) {
        *q = a + ac * (d2 / (d2 - d6));
        return kKnmTriangleEdge + 2;
    }
    const float va = d3 * d6 - d5 * d4;
    if (!(va > 0.0f) && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        *q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        return kKnmTriangleEdge + 1;
    }
    const float s = 1.0f / (va + vb + vc);
    *q = a + ab * (vb * s) + ac * (vc * s);
    return kKnmTriangleFace;
}

/// Barycentric weights of p's projection onto the triangle's plane: *w1 of V1, *w2 of V2 (V0's
/// is 1 − w1 − w2). Returns 1 / |N|², N = (V1 − V0) × (V2 − V0).
inline float KnmTriangleBarycentric(const KnmFloat3& p, const KnmSlot3* triangle, float* w1, float* w2) {
    const KnmFloat3 a = triangle[0].v, b = triangle[1].v, c = triangle[2].v;
    const KnmFloat3 n = KnmFloat3_Cross(b - a, c - a);
    const KnmFloat3 w = KnmFloat3_Cross(a - p, n);
    const float s = 1.0f / KnmFloat3_Dot(n, n);
    *w1 = KnmFloat3_Dot(c - p, w) * s;
    *w2 = KnmFloat3_Dot(p - b, w) * s;
    return s;
}

/// The edge bits (two per edge: V0-V1, V1-V2, V2-V0) that meet at the feature the weights name:
/// a corner's two edges, an edge's own, 0 inside the face. The one form of the flat-edge rule.
inline uint32_t KnmTriangleFeatureEdgeMask(float w1, float w2) {
    const float eps = 1e-4f;
    if (w1 >= eps) {
        if (w2 >= eps) return static_cast<double>(w1 + w2) > 0.99990000000252621 ? 0x0Cu : 0u;
        return w1 > 0.9999f ? 0x0Fu : 0x03u;
    }
    if (w2 >= eps) return w2 > 0.9999f ? 0x3Cu : 0x30u;
    return 0x33u;
}
/// Whether every edge at the feature of the weights is flat (type 0); false inside the face.
inline bool KnmTriangleFlatEdgeTest(float w1, float w2, uint32_t edgeTypes) {
    const uint32_t mask = KnmTriangleFeatureEdgeMask(w1, w2);
    return mask != 0 && (edgeTypes & mask) == 0;
}
/// The same for the point p on the triangle.
inline bool KnmTriangleFlatEdgeTest(const KnmFloat3& p, uint32_t edgeTypes, const KnmSlot3* triangle) {
    float w1, w2;
    KnmTriangleBarycentric(p, triangle, &w1, &w2);
    return KnmTriangleFlatEdgeTest(w1, w2, edgeTypes);
}

/// A weight as stored in a sub-data: not a number counts as 0, then [0, 1] × 65535, truncated.
inline uint16_t KnmTriangleWeight16(float w) {
    if (!(w == w)) w = 0.0f;
    if (w > 1.0f) w = 1.0f;
    if (w < 0.0f) w = 0.0f;
    return static_cast<uint16_t>(w * 65535.0f);
}

inline void KnmTriangleProjectAxis(const KnmSlot3* triangle, const KnmFloat3& d, float* min, float* max) {
    const float a = KnmFloat3_Dot(d, triangle[0].v), b = KnmFloat3_Dot(d, triangle[1].v),
                c = KnmFloat3_Dot(d, triangle[2].v);
    *min = std::fmin(a, std::fmin(b, c));
    *max = std::fmax(a, std::fmax(b, c));
}

/// Facets of a float island (type 0) whose box meets centre c ± h: a facet goes only on a
/// strictly positive gap (touching boxes stay; a NaN gap stays too). Returns the count.
inline uint32_t KnmIslandFacetScanFloat(const KnmMeshIslandFlat& island, const KnmFloat3& c,
                                        const KnmFloat3& h, uint8_t* out) {
    const auto* facets = static_cast<const KnmIslandFacet0*>(island.m_facets);
    uint32_t n = 0;
    for (uint32_t j = 0; j < island.m_numFacets; ++j) {
        const KnmIslandFacet0& f = facets[j];
        if (std::fabs(f.m_center.x - c.x) - (h.x + f.m_halfExtent.x) > 0.0f) continue;
        if (std::fabs(f.m_center.y - c.y) - (h.y + f.m_halfExtent.y) > 0.0f) continue;
        if (std::fabs(f.m_center.z - c.z) - (h.z + f.m_halfExtent.z) > 0.0f) continue;
        out[n++] = static_cast<uint8_t>(j);
    }
    return n;
}

/// Facets of a quantised island (type 1) whose 16-bit box meets the query box on the signed
/// facet grid (KnmQuantizeBox; touching counts).
inline uint32_t KnmIslandFacetScanQuantized(const KnmMeshIslandFlat& island, const KnmQuantBox16& box,
                                            uint8_t* out) {
    const auto* facets = static_cast<const KnmIslandFacet1*>(island.m_facets);
    uint32_t n = 0;
    for (uint32_t j = 0; j < island.m_numFacets; ++j) {
        const KnmIslandFacet1& f = facets[j];
        const KnmQuantPoint16 c = {f.m_center[0], f.m_center[1], f.m_center[2]};
        const KnmQuantPoint16 e = {f.m_halfExtent[0], f.m_halfExtent[1], f.m_halfExtent[2]};
        if (KnmQuantBox_Overlaps(box, c, e)) out[n++] = static_cast<uint8_t>(j);
    }
    return n;
}

/// A tree node's box in lanes x, y, z (w not part of it), for the walks.
struct KnmTreeBox4 {
    __m128 lo, hi;
};
inline __m128 KnmTreeLanes(const KnmFloat3& v) {
    return _mm_setr_ps(v.x, v.y, v.z, 0.0f);
}
/// A node's six box bytes in the low bytes of one word, read in one load that stays inside the
/// node (two narrower loads into one wide one would stall on the store forward).
inline uint64_t KnmTreeBoxBits(const KnmIslandBvhNode& node) {
    static_assert(sizeof(KnmIslandBvhNode) == 9 && offsetof(KnmIslandBvhNode, m_box) == 3);
    uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&node) + 1, 8);
    return bits >> 16;
}
inline uint64_t KnmTreeBoxBits(const KnmLargeMeshBvhNode& node) {
    static_assert(sizeof(KnmLargeMeshBvhNode) == 16 && offsetof(KnmLargeMeshBvhNode, m_box) == 8);
    uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&node) + 8, 8);
    return bits;
}
/// KnmDecodeTreeNodeBox in lanes (bytes as KnmTreeBoxBits gives them; the two above the six
/// only reach the unused lane): the same products in the same order, so the same box.
[[gnu::always_inline]] inline KnmTreeBox4 KnmDecodeTreeNodeBox4(const KnmTreeBox4& parent, uint64_t bits) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b16 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bits)), zero);
    const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b16, zero));
    const __m128 hi = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(b16, 6), zero));
    const __m128 step = _mm_set1_ps(0.003921569f), e = _mm_sub_ps(parent.hi, parent.lo);
    return {_mm_add_ps(parent.lo, _mm_mul_ps(_mm_mul_ps(lo, step), e)),
            _mm_sub_ps(parent.hi, _mm_mul_ps(_mm_mul_ps(hi, step), e))};
}
/// Apart on some axis of x, y, z (touching is not apart; a NaN compares as not apart).
[[gnu::always_inline]] inline bool KnmTreeBoxApart(const KnmTreeBox4& b, __m128 qmin, __m128 qmax) {
    return (_mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(b.hi, qmin), _mm_cmpgt_ps(b.lo, qmax))) & 7) != 0;
}

namespace knm_mesh_detail {
struct TreeEntry {
    uint32_t node;
    KnmTreeBox4 box;
};
// Depth first from node 0 under the island's box; kinds 2 and 3 are no child. A child's box is
// tested before it is pushed (the same facets in the same order as testing it when popped),
// written always and kept only when it meets the query: no branch on the box test.
// Validated trees never pass the inline entries; a deeper one spills rather than stops.
inline uint32_t FacetTreeQuery(const KnmIslandBvhNode* nodes, const KnmFloat3& islandMin,
                               const KnmFloat3& islandMax, const KnmFloat3& qmin, const KnmFloat3& qmax,
                               uint8_t* out) {
    const __m128 qlo = KnmTreeLanes(qmin), qhi = KnmTreeLanes(qmax);
    KnmWalkStack<TreeEntry, 100> stack;
    const KnmTreeBox4 root =
        KnmDecodeTreeNodeBox4({KnmTreeLanes(islandMin), KnmTreeLanes(islandMax)}, KnmTreeBoxBits(nodes[0]));
    if (KnmTreeBoxApart(root, qlo, qhi)) return 0;
    stack.Push({0, root});
    uint32_t n = 0;
    while (!stack.Empty()) {
        const TreeEntry e = stack.Pop();
        const KnmIslandBvhNode& node = nodes[e.node];
        const uint32_t kinds[2] = {node.m_flags & 3u, (node.m_flags >> 2) & 3u};
        const uint32_t child[2] = {node.m_left, node.m_right};
        for (int side = 0; side < 2; ++side) {
            if (kinds[side] == 0) {
                const KnmTreeBox4 b = KnmDecodeTreeNodeBox4(e.box, KnmTreeBoxBits(nodes[child[side]]));
                if (stack.Reserve(1)) stack.PushIf({child[side], b}, !KnmTreeBoxApart(b, qlo, qhi));
            } else if (kinds[side] == 1 && n < kKnmMeshIslandMaxFacets) {
                out[n++] = static_cast<uint8_t>(child[side]);
            }
        }
    }
    return n;
}
} // namespace knm_mesh_detail

/// Facets of a tree island (types 2, 3) whose tree box meets [qmin, qmax] (touching counts).
inline uint32_t KnmIslandFacetTreeQuery(const KnmMeshIslandTree& island, const KnmFloat3& qmin,
                                        const KnmFloat3& qmax, uint8_t* out) {
    return knm_mesh_detail::FacetTreeQuery(island.m_bvhNodes, island.m_aabbMin, island.m_aabbMax, qmin, qmax,
                                           out);
}
/// The same for a compact island (type 7), its nodes in the mesh-wide array.
inline uint32_t KnmIslandFacetTreeQueryCompact(const KnmMeshIslandCompact& island,
                                               const KnmIslandBvhNode* meshNodes, const KnmFloat3& qmin,
                                               const KnmFloat3& qmax, uint8_t* out) {
    return knm_mesh_detail::FacetTreeQuery(meshNodes + island.m_firstNode, island.m_aabbMin, island.m_aabbMax,
                                           qmin, qmax, out);
}
