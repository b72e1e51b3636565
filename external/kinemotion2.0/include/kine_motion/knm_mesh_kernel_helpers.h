// Small geometric routines the mesh kernels and casts share. Triangles are three corners in
// winding order, each in a 16-byte slot. Pure functions, any thread.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

#include <cstdint>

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
