#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

#include <cmath>

namespace {

float Limit(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

KnmSegmentClosest KnmSegmentSegmentClosest(KnmFloat3 p, KnmFloat3 dA, KnmFloat3 dB, float a, float b) {
    const float r = KnmFloat3_Dot(dA, dB);
    const float e = KnmFloat3_Dot(dA, p);
    const float f = KnmFloat3_Dot(dB, p);
    const float denom = 1.0f - r * r;
    float s = 0.0f;
    if (denom != 0.0f) {
        s = (e - f * r) / denom;
        s = std::isnan(s) ? -a : Limit(s, -a, a);
    }
    float t = s * r - f;
    if (t < -b) {
        t = -b;
        s = Limit(e - b * r, -a, a);
    } else if (t > b) {
        t = b;
        s = Limit(e + b * r, -a, a);
    }
    KnmSegmentClosest out;
    out.s = s;
    out.t = t;
    out.pointA = dA * s;
    out.pointB = dB * t;
    out.separation = p + out.pointB - out.pointA;
    return out;
}

KnmFloat3 KnmPointSegmentClosest(KnmFloat3 d, float a, KnmFloat3 x, KnmFloat3* closest) {
    const float e = Limit(KnmFloat3_Dot(d, x), -a, a);
    *closest = d * e;
    return x - *closest;
}

float KnmPointRectangleClosest(float hx, float hy, KnmFloat3 x, KnmFloat3* v) {
    const float s = Limit(x.x, -hx, hx), t = Limit(x.y, -hy, hy);
    *v = {x.x - s, x.y - t, x.z};
    return KnmFloat3_LengthSq(*v);
}

float KnmEdgePointRectangleTest(float hx, float hy, KnmFloat3 e0, KnmFloat3 u, float k, float sigma,
                                KnmFloat3* v, bool* accept) {
    const KnmFloat3 q = e0 + u * k;
    const float sq = KnmPointRectangleClosest(hx, hy, q, v);
    *accept = KnmFloat3_Dot(*v, u) * sigma <= 1.0e-5f;
    return sq;
}

float KnmBoxBoxVertexBFaceATest(float hx, float hy, KnmFloat3 o, KnmFloat3 u1, KnmFloat3 u2, float g, float l,
                                float z0, KnmFloat3 m, KnmFloat3 r1, KnmFloat3 r2, KnmFloat3 n,
                                bool* accept) {
    const KnmFloat3 q = o + u1 * g + u2 * l;
    const float s = Limit(q.x, -hx, hx), t = Limit(q.y, -hy, hy);
    const KnmFloat3 w = m + r1 * s + r2 * t;
    const float X = (w.x - g) * n.x, Y = (w.y - l) * n.y, Z = (w.z - z0) * n.z;
    *accept = X >= -1.0e-5f * Z && Y >= -1.0e-5f * X && Z >= -1.0e-5f * Y;
    const KnmFloat3 diff = {q.x - s, q.y - t, q.z};
    return KnmFloat3_LengthSq(diff);
}

void KnmGjkSimplex::Reset() {
    m_count = 0;
    for (float& l : m_lambda) l = 0.0f;
}

bool KnmGjkSimplex::Contains(KnmFloat3 w) const {
    for (uint32_t i = 0; i < m_count; ++i)
        if (KnmFloat3_LengthSq(m_W[i].v - w) <= 9.999999e-09f) return true;
    return false;
}

void KnmGjkSimplex::Add(KnmFloat3 w, KnmFloat3 p, KnmFloat3 q) {
    m_W[m_count].v = w;
    m_P[m_count].v = p;
    m_Q[m_count].v = q;
    ++m_count;
}

void KnmGjkSimplex::TranslateSecond(KnmFloat3 v) {
    for (uint32_t i = 0; i < m_count; ++i) {
        m_Q[i].v = m_Q[i].v + v;
        m_W[i].v = m_P[i].v - m_Q[i].v;
    }
}

void KnmGjkSimplex::ClosestPoints(KnmFloat3* onFirst, KnmFloat3* onSecond) const {
    if (m_count < 1 || m_count > 4) return;
    KnmFloat3 a = m_P[0].v * m_lambda[0], b = m_Q[0].v * m_lambda[0];
    for (uint32_t i = 1; i < m_count; ++i) {
        a = a + m_P[i].v * m_lambda[i];
        b = b + m_Q[i].v * m_lambda[i];
    }
    *onFirst = a;
    *onSecond = b;
}

void KnmGjkSimplex::RemoveVertex(uint32_t i) {
    const uint32_t last = m_count - 1;
    m_W[i] = m_W[last];
    m_P[i] = m_P[last];
    m_Q[i] = m_Q[last];
    m_lambda[i] = m_lambda[last];
    m_count = last;
}

void KnmGjkSimplex::Compact() {
    for (int i = 3; i >= 0; --i) {
        const uint32_t k = static_cast<uint32_t>(i);
        if (k < m_count && (m_lambda[k] == 0.0f || std::isnan(m_lambda[k]))) RemoveVertex(k);
    }
}

bool KnmTetrahedronContainsOrigin(KnmFloat3 p0, KnmFloat3 p1, KnmFloat3 p2, KnmFloat3 p3) {
    const KnmFloat3 faces[4][4] = {{p0, p1, p2, p3}, {p1, p2, p3, p0}, {p2, p3, p0, p1}, {p3, p1, p0, p2}};
    for (const auto& f : faces) {
        const KnmFloat3 n = KnmFloat3_Cross(f[1] - f[0], f[2] - f[0]);
        if (KnmFloat3_Dot(f[3] - f[0], n) * KnmFloat3_Dot(f[0], n) > 0.0f) return false;
    }
    return true;
}

KnmFloat3 KnmFaceOffsetVector(KnmFloat3 a, KnmFloat3 b, KnmFloat3 c) {
    const KnmFloat3 n = KnmFloat3_SafeNormalize(KnmFloat3_Cross(c - a, b - a));
    const float d = KnmFloat3_Dot(a, n);
    const float v = d > 0.01f ? d : 0.01f;
    return n * -v;
}

void KnmClosestPointCache::Add(KnmFloat3 a, KnmFloat3 b, float distance) {
    uint32_t farthest = 0;
    float farthestDistance = -1.0e38f;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (KnmFloat3_LengthSq(m_pointA[i].v - a) < 1.0e-5f &&
            KnmFloat3_LengthSq(m_pointB[i].v - b) < 1.0e-5f && distance > m_distance[i])
            return;
        if (m_distance[i] > farthestDistance) {
            farthestDistance = m_distance[i];
            farthest = i;
        }
    }
    const uint32_t slot = m_count < 4 ? m_count++ : farthest;
    m_threshold = distance + 1.0e-5f;
    Store(slot, a, b, distance);
}
