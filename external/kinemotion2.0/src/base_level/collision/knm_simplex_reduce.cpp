// The closest point of a simplex to the origin: triangle and tetrahedron Voronoi regions, and
// the reduction the GJK-based queries run after every new vertex.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

namespace {

// vc of the triangle routine for edge PQ in face P, Q, X.
float TetraEdgeValue(KnmFloat3 p, KnmFloat3 q, KnmFloat3 x) {
    const float d1 = KnmFloat3_Dot(-(p), q - p), d2 = KnmFloat3_Dot(-(p), x - p);
    const float d3 = KnmFloat3_Dot(-(q), q - p), d4 = KnmFloat3_Dot(-(q), x - p);
    // Zero or negative means the origin projects onto the line PQ or past it, away from X. With P
    // (0,1,0), Q (1,1,0), X (0,2,0) the value is 0 * -1 - (-1 * -1) = -1.
    return d1 * d4 - d3 * d2;
}

// Compares the sides of plane PQR on which the origin and S lie. The normal enters the product
// twice, so the winding of P, Q, R does not matter. An origin exactly on the plane gives zero and
// does not count as outside.
bool TetraOutsideFace(KnmFloat3 p, KnmFloat3 q, KnmFloat3 r, KnmFloat3 s) {
    const KnmFloat3 n = KnmFloat3_Cross(q - p, r - p);
    return KnmFloat3_Dot(n, -(p)) * KnmFloat3_Dot(n, s - p) < 0.0f;
}

} // namespace

// Writes the point and the first three weights only; a fourth weight keeps what the caller put
// there. The branches form a chain, so a later region may rely on the earlier ones having failed.
void KnmClosestPointTriangleOrigin(KnmFloat3 a, KnmFloat3 b, KnmFloat3 c, KnmClosestPointResult* out) {
    const KnmFloat3 ab = b - a, ac = c - a;
    const float d1 = KnmFloat3_Dot(-(a), ab), d2 = KnmFloat3_Dot(-(a), ac);
    const float d3 = KnmFloat3_Dot(-(b), ab), d4 = KnmFloat3_Dot(-(b), ac);
    const float d5 = KnmFloat3_Dot(-(c), ab), d6 = KnmFloat3_Dot(-(c), ac);
    // Unnormalised barycentric weights of C, B and A for the origin's projection. Their sum is the
    // squared length of the triangle's normal, which the last branch divides out.
    const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    float* w = out->weights;
    if (d1 <= 0.0f && d2 <= 0.0f) {
        out->point = a;
        w[0] = 1.0f, w[1] = 0.0f, w[2] = 0.0f;
    } else if (d3 >= 0.0f && d4 <= d3) {
        out->point = b;
        w[0] = 0.0f, w[1] = 1.0f, w[2] = 0.0f;
    } else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // d1 - d3 is the squared length of AB. For A (-1,1,0), B (3,1,0), C (0,3,0): d1 = 4, d3 =
        // -12, t = 4 / 16 = 0.25, and the point is (0,1,0).
        const float t = d1 / (d1 - d3);
        out->point = a + ab * t;
        w[0] = 1.0f - t, w[1] = t, w[2] = 0.0f;
    } else if (d6 >= 0.0f && d5 <= d6) {
        out->point = c;
        w[0] = 0.0f, w[1] = 0.0f, w[2] = 1.0f;
    } else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float t = d2 / (d2 - d6);
        out->point = a + ac * t;
        w[0] = 1.0f - t, w[1] = 0.0f, w[2] = t;
    } else if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        out->point = b + (c - b) * t;
        w[0] = 0.0f, w[1] = 1.0f - t, w[2] = t;
    } else {
        const float s = 1.0f / (va + vb + vc);
        w[0] = va * s, w[1] = vb * s, w[2] = vc * s;
        out->point = a * w[0] + b * w[1] + c * w[2];
    }
}

// Returns 0 when the origin is outside no face, leaving the weights unwritten, and 1 otherwise.
// Vertices are tried first, then edges, then faces.
int32_t KnmClosestPointTetrahedronOrigin(KnmFloat3 a, KnmFloat3 b, KnmFloat3 c, KnmFloat3 d,
                                         KnmClosestPointResult* out) {
    out->point = {0.0f, 0.0f, 0.0f};
    const KnmFloat3 v[4] = {a, b, c, d};
    // Faces ABC, ACD, ADB, BCD with the vertex off each.
    static constexpr int kFaces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 2, 3, 0}};
    bool outside[4];
    bool any = false;
    for (int f = 0; f < 4; ++f) {
        const int* i = kFaces[f];
        outside[f] = TetraOutsideFace(v[i[0]], v[i[1]], v[i[2]], v[i[3]]);
        any = any || outside[f];
    }
    if (!any) return 0;

    float* w = out->weights;
    for (int p = 0; p < 4; ++p) {
        bool region = true;
        // A vertex is closest when the origin lies ahead of it along none of its three edges.
        for (int q = 0; q < 4 && region; ++q)
            if (q != p && !(KnmFloat3_Dot(-(v[p]), v[q] - v[p]) <= 0.0f)) region = false;
        if (region) {
            for (int k = 0; k < 4; ++k) w[k] = k == p ? 1.0f : 0.0f;
            out->point = v[p];
            return 1;
        }
    }

    // Edges AB, AC, AD, BD, BC, CD, each with the far vertices of its two faces.
    static constexpr int kEdges[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2},
                                         {1, 3, 0, 2}, {1, 2, 0, 3}, {2, 3, 0, 1}};
    for (const auto& e : kEdges) {
        const KnmFloat3 p = v[e[0]], q = v[e[1]];
        const float d1 = KnmFloat3_Dot(-(p), q - p), d3 = KnmFloat3_Dot(-(q), q - p);
        // The origin must project between the edge's ends and fall on the outer side of the edge
        // in both faces that share it.
        if (d1 >= 0.0f && d3 <= 0.0f && TetraEdgeValue(p, q, v[e[2]]) <= 0.0f && TetraEdgeValue(p, q, v[e[3]]) <= 0.0f) {
            const float t = d1 / KnmFloat3_LengthSq(q - p);
            for (int k = 0; k < 4; ++k) w[k] = 0.0f;
            w[e[0]] = 1.0f - t;
            w[e[1]] = t;
            out->point = p + (q - p) * t;
            return 1;
        }
    }

    float best = 1.0e38f;
    for (int f = 0; f < 4; ++f) {
        if (!outside[f]) continue;
        const int* i = kFaces[f];
        KnmClosestPointResult face{};
        const KnmFloat3 p = v[i[0]], q = v[i[1]], r = v[i[2]];
        const KnmFloat3 pq = q - p, pr = r - p;
        const float d1 = KnmFloat3_Dot(-(p), pq), d2 = KnmFloat3_Dot(-(p), pr);
        const float d3 = KnmFloat3_Dot(-(q), pq), d4 = KnmFloat3_Dot(-(q), pr);
        const float d5 = KnmFloat3_Dot(-(r), pq), d6 = KnmFloat3_Dot(-(r), pr);
        const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        const float s = 1.0f / (va + vb + vc);
        face.weights[0] = va * s, face.weights[1] = vb * s, face.weights[2] = vc * s;
        // Negative weights mean the projection misses this face. The test is negated so that NaN
        // weights, as from a zero sum of areas, are skipped too.
        if (!(face.weights[0] >= 0.0f && face.weights[1] >= 0.0f && face.weights[2] >= 0.0f)) continue;
        face.point = p * face.weights[0] + q * face.weights[1] + r * face.weights[2];
        const float length = KnmFloat3_LengthSq(face.point);
        if (!(length < best)) continue;
        best = length;
        out->point = face.point;
        // Weights go back to tetrahedron order through the face's indices: face ADB fills slots 0,
        // 3 and 1 and zeroes slot 2. Writing all four lets a nearer face fully replace an earlier
        // one.
        w[i[0]] = face.weights[0];
        w[i[1]] = face.weights[1];
        w[i[2]] = face.weights[2];
        w[i[3]] = 0.0f;
    }
    return 1;
}

// Sets the weights for the current vertices and hands back the closest vector in v. An origin
// inside the tetrahedron returns early with v and all weights zero, and without compacting.
bool KnmGjkSimplex::Reduce(KnmFloat3* v) {
    for (float& l : m_lambda) l = 0.0f;
    KnmClosestPointResult result{};
    switch (m_count) {
    case 1:
        *v = m_P[0].v - m_Q[0].v;
        m_lambda[0] = 1.0f;
        return true;
    case 2: {
        const KnmFloat3 edge = m_W[1].v - m_W[0].v;
        const float length = KnmFloat3_LengthSq(edge);
        // A zero-length segment is its first point.
        float t = length > 0.0f ? KnmFloat3_Dot(-(m_W[0].v), edge) / length : 0.0f;
        // Clamping keeps the point on the segment. From (1,0,0) to (3,0,0) the raw t is -2 / 4 =
        // -0.5, which becomes 0 and selects the first vertex.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        m_lambda[0] = 1.0f - t;
        m_lambda[1] = t;
        *v = (m_P[0].v + (m_P[1].v - m_P[0].v) * t) - (m_Q[0].v + (m_Q[1].v - m_Q[0].v) * t);
        break;
    }
    case 3:
        KnmClosestPointTriangleOrigin(m_W[0].v, m_W[1].v, m_W[2].v, &result);
        for (int i = 0; i < 3; ++i) m_lambda[i] = result.weights[i];
        break;
    case 4:
        if (KnmClosestPointTetrahedronOrigin(m_W[0].v, m_W[1].v, m_W[2].v, m_W[3].v, &result) == 0) {
            *v = {0.0f, 0.0f, 0.0f};
            return true;
        }
        for (int i = 0; i < 4; ++i) m_lambda[i] = result.weights[i];
        break;
    default:
        return false;
    }
    // The routines' own point is not used here: v is the difference of the two points from
    // ClosestPoints, asked for once the weights are stored and before the simplex is compacted.
    if (m_count >= 3) {
        KnmFloat3 a{}, b{};
        ClosestPoints(&a, &b);
        *v = a - b;
    }
    Compact();
    for (float l : m_lambda)
        if (l < 0.0f) return false;
    return true;
}
