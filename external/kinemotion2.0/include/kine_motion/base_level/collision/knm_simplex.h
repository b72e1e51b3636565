// Small geometric routines shared by the closest-point solvers and the mesh kernels: closest
// points of segments, points and rectangles, the simplex bookkeeping of the closest-point
// solver, a small work stack, a four-entry closest-pair cache and one separating-axis step.
// Single precision, no allocation, no failure path.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include <cstdint>

/// Three floats in a four-float slot.
struct alignas(16) KnmSlot3 {
    KnmFloat3 v;
    float pad;
};

struct KnmSegmentClosest {
    float s, t;           // parameters on A and on B
    KnmFloat3 pointA;     // dA·s, relative to A's centre
    KnmFloat3 pointB;     // dB·t, relative to B's centre
    KnmFloat3 separation; // p + dB·t − dA·s, from the point on A to the point on B
};
/// p = centre B − centre A; unit directions; half lengths a, b. One back-projection after t is
/// clamped.
KnmSegmentClosest KnmSegmentSegmentClosest(KnmFloat3 p, KnmFloat3 dA, KnmFloat3 dB, float a, float b);
/// e = clamp(d·x, −a, a); *closest = d·e; returns x − d·e.
KnmFloat3 KnmPointSegmentClosest(KnmFloat3 d, float a, KnmFloat3 x, KnmFloat3* closest);
/// The rectangle [−hx, hx] × [−hy, hy] in z = 0: *v = x minus its clamped point; returns |v|².
float KnmPointRectangleClosest(float hx, float hy, KnmFloat3 x, KnmFloat3* v);
/// q = e0 + k·u against the rectangle; *accept = (v·u)·σ ≤ 1.0e−5; returns |v|².
float KnmEdgePointRectangleTest(float hx, float hy, KnmFloat3 e0, KnmFloat3 u, float k, float sigma,
                                KnmFloat3* v, bool* accept);
/// The face point–rectangle test: q = o + g·u1 + l·u2 on the second face, clamped into the
/// rectangle, mapped back by (m, r1, r2) and compared in the face's frame scaled by n.
float KnmBoxBoxVertexBFaceATest(float hx, float hy, KnmFloat3 o, KnmFloat3 u1, KnmFloat3 u2, float g, float l,
                                float z0, KnmFloat3 m, KnmFloat3 r1, KnmFloat3 r2, KnmFloat3 n, bool* accept);
/// The twin with the two face frames in the other order.
inline float KnmBoxBoxVertexAFaceBTest(float hx, float hy, KnmFloat3 m, KnmFloat3 r1, KnmFloat3 r2, float g,
                                       float l, float z0, KnmFloat3 o, KnmFloat3 u1, KnmFloat3 u2,
                                       KnmFloat3 n, bool* accept) {
    return KnmBoxBoxVertexBFaceATest(hx, hy, o, u1, u2, g, l, z0, m, r1, r2, n, accept);
}

/// The simplex of the closest-point solver: W[i] = P[i] − Q[i].
struct KnmGjkSimplex {
    uint32_t m_count;
    KnmSlot3 m_W[4];
    KnmSlot3 m_P[4];
    KnmSlot3 m_Q[4];
    float m_lambda[4];

    void Reset();
    bool IsFull() const { return m_count == 4; }
    /// Some vertex within squared distance 9.999999e−09 of w.
    bool Contains(KnmFloat3 w) const;
    /// The caller keeps the count below 4.
    void Add(KnmFloat3 w, KnmFloat3 p, KnmFloat3 q);
    void TranslateSecond(KnmFloat3 v);
    /// Σλ·P and Σλ·Q over 1 to 4 vertices; other counts leave the outputs unset.
    void ClosestPoints(KnmFloat3* onFirst, KnmFloat3* onSecond) const;
    /// The last vertex (W, P, Q, λ) moves into slot i.
    void RemoveVertex(uint32_t i);
    /// Removes, from index 3 down to 0, every vertex whose weight is exactly 0 or not a number.
    /// (Not the Voronoi reduction of the distance solver.)
    void Compact();
    /// The closest point of the simplex to the origin into *v, as weights of the vertices that
    /// carry it; the others are removed. A tetrahedron that encloses the origin keeps all four
    /// vertices with weights 0 and v = 0. False for a count outside 1..4 or a negative weight.
    bool Reduce(KnmFloat3* v);
};

/// A closest point to the origin and the weights of the vertices it was found from, in the
/// order they were passed.
struct KnmClosestPointResult {
    KnmFloat3 point;
    float weights[4];
};
/// Voronoi regions of the triangle in the order A, B, AB, C, AC, BC, face; the earlier region
/// wins on a boundary. The fourth weight is not written.
void KnmClosestPointTriangleOrigin(KnmFloat3 a, KnmFloat3 b, KnmFloat3 c, KnmClosestPointResult* out);
/// 0 when the origin lies inside (point 0, weights not written); else 1 with the vertex, edge
/// or face region's point. When no face candidate qualifies the point stays 0 and the weights
/// as they were.
int32_t KnmClosestPointTetrahedronOrigin(KnmFloat3 a, KnmFloat3 b, KnmFloat3 c, KnmFloat3 d,
                                         KnmClosestPointResult* out);

/// True unless the origin lies strictly on the other side of a face from the opposite vertex.
bool KnmTetrahedronContainsOrigin(KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2, KnmFloat3 p3);
/// Joins edge ea of face a and edge eb of face b: each names the other as its neighbour on that
/// edge, with the shared edge's index there. Faces carry m_adjacentEdge[3] and m_adjacentFace[3].
template <class Face> void KnmLinkFaces(Face* a, int32_t ea, Face* b, int32_t eb) {
    a->m_adjacentFace[ea] = b;
    a->m_adjacentEdge[ea] = eb;
    b->m_adjacentFace[eb] = a;
    b->m_adjacentEdge[eb] = ea;
}
/// n = unit normal of (C − A) × (B − A) ((1, 0, 0) when |n|² ≤ 1.0e−6); −max(A·n, 0.01)·n.
/// (OffsetStartPoint of the penetration solver.)
KnmFloat3 KnmFaceOffsetVector(KnmFloat3 a, KnmFloat3 b, KnmFloat3 c);

/// Twenty 16-byte entries; the caller keeps within that.
struct KnmWorkStack {
    KnmSlot3 m_entries[20];
    uint8_t m_flag;
    int32_t m_count;

    void Init() {
        m_flag = 1;
        m_count = 0;
    }
    void Push(const KnmSlot3& e) { m_entries[m_count++] = e; }
    KnmSlot3 Pop() { return m_entries[--m_count]; }
    bool Empty() const { return m_count == 0; }
};

/// Up to four closest point pairs of a shape-versus-mesh kernel.
struct KnmClosestPointCache {
    KnmSlot3 m_pointA[4];
    KnmSlot3 m_pointB[4];
    float m_distance[4];
    float m_threshold; // last stored distance + 1.0e−5; 1.0e38 after a reset
    uint32_t m_count;

    void Reset() {
        m_threshold = 1.0e38f;
        m_count = 0;
    }
    void Store(uint32_t slot, KnmFloat3 a, KnmFloat3 b, float distance) {
        m_pointA[slot].v = a;
        m_pointB[slot].v = b;
        m_distance[slot] = distance;
    }
    /// Refused when a stored pair within 1.0e−5 (squared) on both points is nearer; a fifth pair
    /// replaces the farthest.
    void Add(KnmFloat3 a, KnmFloat3 b, float distance);
};

// Inline: the mesh kernels run one per candidate axis.
/// One separating-axis step: s1 = a − d along +n, s2 = c − b along −n; the best (largest)
/// separation D and its axis N are updated where n·r stays within ±0.26. True when the shapes
/// overlap along n.
inline bool KnmSeparatingAxisTest(KnmFloat3 n, KnmFloat3 r, float a, float b, float c, float d,
                                  float* bestDistance, KnmFloat3* bestAxis) {
    const float k = KnmFloat3_Dot(n, r);
    const float s1 = a - d, s2 = c - b;
    if (*bestDistance < s1 && k <= 0.26f) {
        *bestDistance = s1;
        *bestAxis = n;
    }
    if (s2 > *bestDistance && k >= -0.26f) {
        *bestDistance = s2;
        *bestAxis = n * -1.0f;
    }
    return s1 <= 0.0f && s2 <= 0.0f;
}

/// The triangle form: limits n·r ≤ −0 and ≥ 0; each acceptance ORs `featureBit` into *feature.
inline bool KnmSeparatingAxisTestFeature(KnmFloat3 n, KnmFloat3 r, float a, float b, float c, float d,
                                         float* bestDistance, KnmFloat3* bestAxis, uint32_t featureBit,
                                         uint32_t* feature) {
    const float k = KnmFloat3_Dot(n, r);
    const float s1 = a - d, s2 = c - b;
    if (*bestDistance < s1 && !(k > -0.0f)) {
        *bestDistance = s1;
        *bestAxis = n;
        *feature |= featureBit;
    }
    if (s2 > *bestDistance && k >= 0.0f) {
        *bestDistance = s2;
        *bestAxis = n * -1.0f;
        *feature |= featureBit;
    }
    return s1 <= 0.0f && s2 <= 0.0f;
}
