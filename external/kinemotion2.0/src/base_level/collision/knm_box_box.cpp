// Box-box closest points: fifteen separating axes, then a local search between the facing faces
// (corners of each face against the other, then the sixteen edge pairs), stopping at the first
// candidate that passes its Voronoi-region check.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"

#include <cmath>
#include <immintrin.h>

namespace knm_box_box {

using Vec = float[3];

float Clamp(float v, float e) {
    return v < -e ? -e : (v > e ? e : v);
}
float Sign(float v) {
    return v >= 0.0f ? 1.0f : -1.0f; // a zero of either sign counts as +1
}
// The dominant component: x when strictly greater than y and z, else y when strictly greater
// than z, else z.
int Dominant(const Vec v) {
    const float x = std::fabs(v[0]), y = std::fabs(v[1]), z = std::fabs(v[2]);
    if (x > y && x > z) return 0;
    return y > z ? 1 : 2;
}

// Everything of the local search, in the two face frames.
struct Search {
    float m[3][3];  // M' (rows: A's face frame, columns: B's)
    float oAB[3];   // B's face centre from A's, A's face frame
    float oBA[3];
    float hA[3], hB[3];
    float sA[3], sB[3];
    float cA[3], cB[3];
    bool done = false;
    bool first = true;
    float bestSq = 0.0f;
    float a[2] = {}, b[2] = {};

    void Offer(float sq, float a0, float a1, float b0, float b1) {
        if (first || sq < bestSq) bestSq = sq, a[0] = a0, a[1] = a1, b[0] = b0, b[1] = b1;
        first = false;
    }

    static bool Accept(float u, float w, float v) {
        return u >= -1.0e-5f * v && w >= -1.0e-5f * u && v >= -1.0e-5f * w;
    }

    // One corner of B's face against A's face.
    void CornerBOnFaceA() {
        float p[3];
        for (int r = 0; r < 3; ++r) p[r] = oAB[r] + m[r][0] * cB[0] + m[r][1] * cB[1];
        const float s = Clamp(p[0], hA[0]), t = Clamp(p[1], hA[1]);
        const float sq = (p[0] - s) * (p[0] - s) + (p[1] - t) * (p[1] - t) + p[2] * p[2];
        float q[3];
        for (int r = 0; r < 3; ++r) q[r] = oBA[r] + m[0][r] * s + m[1][r] * t;
        done = Accept((q[0] - cB[0]) * sB[0], (q[1] - cB[1]) * sB[1], q[2] * sB[2]);
        Offer(sq, s, t, cB[0], cB[1]);
    }

    void CornerAOnFaceB() {
        float p[3];
        for (int r = 0; r < 3; ++r) p[r] = oBA[r] + m[0][r] * cA[0] + m[1][r] * cA[1];
        const float s = Clamp(p[0], hB[0]), t = Clamp(p[1], hB[1]);
        const float sq = (p[0] - s) * (p[0] - s) + (p[1] - t) * (p[1] - t) + p[2] * p[2];
        float q[3];
        for (int r = 0; r < 3; ++r) q[r] = oAB[r] + m[r][0] * s + m[r][1] * t;
        done = Accept((q[0] - cA[0]) * sA[0], (q[1] - cA[1]) * sA[1], q[2] * sA[2]);
        Offer(sq, cA[0], cA[1], s, t);
    }

    void FlipA(int i) { sA[i] = -sA[i], cA[i] = -cA[i]; }
    void FlipB(int i) { sB[i] = -sB[i], cB[i] = -cB[i]; }

    // The four corners of B's face: test, flip x, test, flip y, test, flip x, test. The flips stay.
    void CornersOfB() {
        CornerBOnFaceA();
        if (done) return;
        FlipB(0);
        CornerBOnFaceA();
        if (done) return;
        FlipB(1);
        CornerBOnFaceA();
        if (done) return;
        FlipB(0);
        CornerBOnFaceA();
    }

    void CornersOfA() {
        CornerAOnFaceB();
        if (done) return;
        FlipA(0);
        CornerAOnFaceB();
        if (done) return;
        FlipA(1);
        CornerAOnFaceB();
        if (done) return;
        FlipA(0);
        CornerAOnFaceB();
    }

    // A's edge along alpha at its corner's beta, B's edge along gamma at its corner's delta.
    void EdgePair(int alpha, int beta, int gamma, int delta) {
        float eAB[3], eBA[3];
        for (int r = 0; r < 3; ++r) eAB[r] = oAB[r] + m[r][delta] * cB[delta];
        eAB[beta] -= cA[beta];
        for (int r = 0; r < 3; ++r) eBA[r] = oBA[r] + m[beta][r] * cA[beta];
        eBA[delta] -= cB[delta];
        const float k = m[alpha][gamma];
        const float denominator = 1.0f - k * k;
        float tA = denominator != 0.0f && !std::isnan(denominator) ? (eAB[alpha] + eBA[gamma] * k) / denominator : 0.0f;
        tA = Clamp(tA, hA[alpha]);
        float tB = tA * k + eBA[gamma];
        if (tB < -hB[gamma]) {
            tB = -hB[gamma];
            tA = Clamp(tB * k + eAB[alpha], hA[alpha]);
        } else if (tB > hB[gamma]) {
            tB = hB[gamma];
            tA = Clamp(tB * k + eAB[alpha], hA[alpha]);
        }
        float onB[3], vAB[3], vBA[3];
        for (int r = 0; r < 3; ++r) {
            onB[r] = eAB[r] + m[r][gamma] * tB;
            vAB[r] = onB[r] * sA[r];
            vBA[r] = (eBA[r] + m[alpha][r] * tA) * sB[r];
        }
        done = vAB[beta] >= -1.0e-5f * vAB[2] && vAB[2] >= -1.0e-5f * vAB[beta] &&
               vBA[delta] >= -1.0e-5f * vBA[2] && vBA[2] >= -1.0e-5f * vBA[delta];
        onB[alpha] -= tA;
        const float sq = onB[0] * onB[0] + onB[1] * onB[1] + onB[2] * onB[2];
        float pa[2], pb[2];
        pa[alpha] = tA, pa[beta] = cA[beta];
        pb[gamma] = tB, pb[delta] = cB[delta];
        Offer(sq, pa[0], pa[1], pb[0], pb[1]);
    }

    // Four runs of one variant with the flips between them (and after the last, when given).
    void EdgeVariant(int alpha, int beta, int gamma, int delta, bool flipAfterLast) {
        for (int run = 0; run < 4; ++run) {
            EdgePair(alpha, beta, gamma, delta);
            if (done) return;
            if (run == 3 && !flipAfterLast) return;
            if (run % 2 == 0)
                FlipA(beta);
            else
                FlipB(delta);
        }
    }

    void Edges() {
        EdgeVariant(1, 0, 1, 0, true); // YY
        if (done) return;
        EdgeVariant(0, 1, 1, 0, true); // XY
        if (done) return;
        EdgeVariant(1, 0, 0, 1, true); // YX
        if (done) return;
        EdgeVariant(0, 1, 0, 1, false); // XX
    }
};

} // namespace knm_box_box

float KnmBoxBoxDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* hA,
                        const KnmTransform3& transformA, const float* hB, const KnmTransform3& transformB) {
    using namespace knm_box_box;
    const KnmTransform3 ab = KnmTransform3_Mul(KnmTransform3_RigidInverse(transformA), transformB);
    const KnmFrame rel = KnmFrame_Of(ab);
    float M[3][3], oAB[3], oBA[3];
    for (int c = 0; c < 3; ++c) {
        const float col[3] = {rel.axis[c].x, rel.axis[c].y, rel.axis[c].z};
        for (int r = 0; r < 3; ++r) M[r][c] = col[r];
    }
    oAB[0] = rel.origin.x, oAB[1] = rel.origin.y, oAB[2] = rel.origin.z;
    for (int j = 0; j < 3; ++j) oBA[j] = -(M[0][j] * oAB[0] + M[1][j] * oAB[1] + M[2][j] * oAB[2]);
    float absM[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) absM[r][c] = std::fabs(M[r][c]);

    // Feature 0: a face of A; 1: a face of B; 2: an edge of each. Ties keep the earlier axis.
    float best = 0.0f;
    int feature = 0, faceA = 0, faceB = 0, edgeA = 0, edgeB = 0;
    float axis[3] = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const float gap = std::fabs(oAB[i]) - hA[i] - (absM[i][0] * hB[0] + absM[i][1] * hB[1] + absM[i][2] * hB[2]);
        if (gap > 1e38f) return gap;
        if (i == 0 || gap > best) {
            best = gap, feature = 0, faceA = i;
            axis[0] = i == 0, axis[1] = i == 1, axis[2] = i == 2;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const float gap = std::fabs(oBA[j]) - hB[j] - (absM[0][j] * hA[0] + absM[1][j] * hA[1] + absM[2][j] * hA[2]);
        if (gap > 1e38f) return gap;
        if (gap > best) {
            best = gap, feature = 1, faceB = j;
            axis[0] = j == 0, axis[1] = j == 1, axis[2] = j == 2;
        }
    }
    // The edge axes' radii take the padded elements, so a parallel edge never beats its face.
    float padded[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) padded[r][c] = absM[r][c] + 1.0e-5f;
    // The nine gaps are formed first and divided four at a time (the same correctly rounded
    // square roots and quotients), then taken in their order.
    alignas(16) float lengthSq[12], numerator[12], length[12], gaps[12];
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const int at = i * 3 + j;
            // L = e_i × M_j: component i is 0, i + 1 is −M[i + 2][j], i + 2 is M[i + 1][j].
            const float along = oAB[i2] * M[i1][j] - oAB[i1] * M[i2][j];
            lengthSq[at] = M[i1][j] * M[i1][j] + M[i2][j] * M[i2][j];
            const float rA = hA[i1] * padded[i2][j] + hA[i2] * padded[i1][j];
            const float rB = hB[j1] * padded[i][j2] + hB[j2] * padded[i][j1];
            numerator[at] = std::fabs(along) - rA - rB;
        }
    }
    for (int at = 9; at < 12; ++at) lengthSq[at] = 1.0f, numerator[at] = 0.0f;
    for (int g = 0; g < 12; g += 4) {
        const __m128 root = _mm_sqrt_ps(_mm_load_ps(lengthSq + g));
        _mm_store_ps(length + g, root);
        _mm_store_ps(gaps + g, _mm_div_ps(_mm_load_ps(numerator + g), root));
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int at = i * 3 + j;
            if (lengthSq[at] <= 1e-30f) continue;
            const float gap = gaps[at];
            if (gap > 1e38f) return gap;
            if (gap > best) {
                best = gap, feature = 2, edgeA = i, edgeB = j;
                axis[i] = 0.0f, axis[i1] = -M[i2][j] / length[at], axis[i2] = M[i1][j] / length[at];
            }
        }
    }

    // n in A's frame from A towards B; nB the same direction in B's frame, from B towards A.
    float n[3], nB[3];
    auto towards = [](const float* o, float* v) {
        if (o[0] * v[0] + o[1] * v[1] + o[2] * v[2] < 0.0f)
            for (int k = 0; k < 3; ++k) v[k] = -v[k];
    };
    if (feature == 1) {
        towards(oBA, axis);
        for (int k = 0; k < 3; ++k) nB[k] = axis[k];
        for (int r = 0; r < 3; ++r) n[r] = -(M[r][0] * nB[0] + M[r][1] * nB[1] + M[r][2] * nB[2]);
    } else {
        towards(oAB, axis);
        for (int k = 0; k < 3; ++k) n[k] = axis[k];
        for (int c = 0; c < 3; ++c) nB[c] = -(M[0][c] * n[0] + M[1][c] * n[1] + M[2][c] * n[2]);
    }
    // Face frames: columns ((d + 1), (d + 2), d) for a face, (other, edge, face) for an edge.
    int pa[3], pb[3];
    auto faceColumns = [](int d, int* p) { p[0] = (d + 1) % 3, p[1] = (d + 2) % 3, p[2] = d; };
    auto edgeColumns = [](int e, const float* v, int* p) {
        const int e1 = (e + 1) % 3, e2 = (e + 2) % 3;
        const int face = std::fabs(v[e1]) > std::fabs(v[e2]) ? e1 : e2;
        p[0] = face == e1 ? e2 : e1, p[1] = e, p[2] = face;
    };
    if (feature == 0) {
        faceColumns(faceA, pa);
        faceColumns(Dominant(nB), pb);
    } else if (feature == 1) {
        faceColumns(Dominant(n), pa);
        faceColumns(faceB, pb);
    } else {
        edgeColumns(edgeA, n, pa);
        edgeColumns(edgeB, nB, pb);
    }

    Search s;
    float oA[3], oB[3], nA[3], nBf[3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) s.m[r][c] = M[pa[r]][pb[c]];
        oA[r] = oAB[pa[r]], oB[r] = oBA[pb[r]];
        s.hA[r] = hA[pa[r]], s.hB[r] = hB[pb[r]];
        nA[r] = n[pa[r]], nBf[r] = nB[pb[r]];
        s.sA[r] = Sign(nA[r]), s.sB[r] = Sign(nBf[r]);
        s.cA[r] = s.sA[r] * s.hA[r], s.cB[r] = s.sB[r] * s.hB[r];
    }
    for (int r = 0; r < 3; ++r) {
        s.oAB[r] = oA[r] + s.m[r][2] * s.cB[2] - (r == 2 ? s.cA[2] : 0.0f);
        s.oBA[r] = oB[r] + s.m[2][r] * s.cA[2] - (r == 2 ? s.cB[2] : 0.0f);
    }
    // Overlapping boxes are searched moved apart by a little more than their depth.
    if (best < 0.0f) {
        const float push = best * 1.01f;
        for (int r = 0; r < 3; ++r) s.oAB[r] -= push * nA[r], s.oBA[r] -= push * nBf[r];
    }
    const float zA = s.cA[2], zB = s.cB[2];
    s.cA[2] = 0.0f, s.cB[2] = 0.0f;

    if (feature == 0) {
        s.CornersOfB();
        if (!s.done) s.CornersOfA();
        if (!s.done) s.Edges();
    } else if (feature == 1) {
        s.CornersOfA();
        if (!s.done) s.CornersOfB();
        if (!s.done) s.Edges();
    } else {
        s.Edges();
        if (!s.done) s.CornersOfB();
        if (!s.done) s.CornersOfA();
    }

    float outA[3], outB[3];
    outA[pa[0]] = s.a[0], outA[pa[1]] = s.a[1], outA[pa[2]] = zA;
    outB[pb[0]] = s.b[0], outB[pb[1]] = s.b[1], outB[pb[2]] = zB;
    *pointA = {outA[0], outA[1], outA[2]};
    *pointB = {outB[0], outB[1], outB[2]};
    *normal = KnmFrame_Rotate(KnmFrame_Of(transformA), {n[0], n[1], n[2]});
    return best >= 0.0f ? std::sqrt(s.bestSq) : best;
}
