#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"

#include <bit>
#include <cmath>
#include <initializer_list>

namespace {

/// The hardware's truncation: out-of-range and NaN give INT32_MIN.
int32_t Trunc(float v) {
    return _mm_cvttss_si32(_mm_set_ss(v));
}
float Clamp(float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}
float ClampHighFirst(float v, float lo, float hi) {
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return v;
}
float FloorOf(float t) {
    const float r = static_cast<float>(Trunc(t));
    return (r != t && t < 0.0f) ? r - 1.0f : r;
}
float CeilOf(float t) {
    const float r = static_cast<float>(Trunc(t));
    return (r != t && !(t < 0.0f)) ? r + 1.0f : r;
}
float Axis(const KnmFloat3& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

int16_t SignedCode(float d, float h) {
    const float t = Clamp(d * (0.5f / h), -0.5f, 0.5f);
    return static_cast<int16_t>(Trunc(t * 65535.0f));
}

float UnsignedT(float p, float c, float h) {
    return Clamp((p - c + h) * (0.5f / h), 0.0f, 1.0f);
}

} // namespace

KnmQuantPoint16 KnmQuantizePoint(const KnmQuantFrame& f, KnmFloat3 p) {
    return KnmQuantizeVector(f, p - f.m_center);
}

KnmQuantPoint16 KnmQuantizeVector(const KnmQuantFrame& f, KnmFloat3 v) {
    return {SignedCode(v.x, f.m_halfExtent.x), SignedCode(v.y, f.m_halfExtent.y),
            SignedCode(v.z, f.m_halfExtent.z)};
}

KnmQuantBox16 KnmQuantizeBox(const KnmQuantFrame& f, KnmFloat3 lo, KnmFloat3 hi) {
    int16_t out[2][3];
    for (int corner = 0; corner < 2; ++corner) {
        const KnmFloat3& v = corner == 0 ? lo : hi;
        for (int i = 0; i < 3; ++i) {
            const float h = Axis(f.m_halfExtent, i);
            float t = Clamp((Axis(v, i) - Axis(f.m_center, i)) * (0.5f / h), -0.5f, 0.5f);
            t = Clamp(t * 65535.0f, -32768.0f, 32767.0f);
            const float r = corner == 0 ? FloorOf(t) : CeilOf(t);
            out[corner][i] = static_cast<int16_t>(Trunc(r));
        }
    }
    return {{out[0][0], out[0][1], out[0][2]}, {out[1][0], out[1][1], out[1][2]}};
}

KnmVecInt3 KnmQuantizePointUnsigned(const KnmQuantFrame& f, KnmFloat3 p) {
    int32_t q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = Trunc(UnsignedT(Axis(p, i), Axis(f.m_center, i), Axis(f.m_halfExtent, i)) * 65535.0f);
    return {q[0], q[1], q[2], 0};
}

KnmFloat3 KnmDequantizePointUnsigned(const KnmQuantFrame& f, KnmVecInt3 q) {
    const float k = 3.0518044e-05f;
    const KnmFloat3& h = f.m_halfExtent;
    const KnmFloat3& c = f.m_center;
    return {q.x * (h.x * k) + c.x - h.x, q.y * (h.y * k) + c.y - h.y, q.z * (h.z * k) + c.z - h.z};
}

void KnmQuantizeBoxUnsigned(const KnmQuantFrame& f, KnmFloat3 lo, KnmFloat3 hi, KnmVecInt3* qlo,
                            KnmVecInt3* qhi) {
    int32_t a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        const float c = Axis(f.m_center, i), h = Axis(f.m_halfExtent, i);
        a[i] = Trunc(FloorOf(UnsignedT(Axis(lo, i), c, h) * 65535.0f));
        b[i] = Trunc(CeilOf(UnsignedT(Axis(hi, i), c, h) * 65535.0f));
    }
    *qlo = {a[0], a[1], a[2], 0};
    *qhi = {b[0], b[1], b[2], 0};
}

int16_t KnmQuantizeScalar(float s, float x) {
    return static_cast<int16_t>(Trunc(ClampHighFirst(x * (0.5f / s), -0.5f, 0.5f) * 65535.0f));
}

uint16_t KnmQuantizeUnitFraction(float x) {
    return static_cast<uint16_t>(Trunc(ClampHighFirst(x, 0.0f, 1.0f) * 65535.0f));
}

void KnmEncodeDirection(KnmFloat3 n, int16_t* polar, int16_t* azimuth) {
    const float x = Clamp(n.x, -1.0f, 1.0f), y = Clamp(n.y, -1.0f, 1.0f), z = Clamp(n.z, -1.0f, 1.0f);
    *polar = static_cast<int16_t>(Trunc((std::acos(z) - 1.5707964f) * 20860.438f));
    *azimuth = static_cast<int16_t>(Trunc(std::atan2(y, x) * 10430.219f));
}

void KnmBiasVecInt3(KnmVecInt3* a, KnmVecInt3* b, KnmVecInt3* c) {
    for (KnmVecInt3* v : {a, b, c}) {
        v->x = static_cast<int32_t>(static_cast<uint32_t>(v->x) ^ 0x80000000u);
        v->y = static_cast<int32_t>(static_cast<uint32_t>(v->y) ^ 0x80000000u);
        v->z = static_cast<int32_t>(static_cast<uint32_t>(v->z) ^ 0x80000000u);
    }
}

bool KnmAabb_Overlap(const KnmAabb& a, const KnmAabb& b) {
    for (int i = 0; i < 3; ++i) {
        if (!(Axis(b.m_min, i) <= Axis(a.m_max, i)) || !(Axis(b.m_max, i) >= Axis(a.m_min, i))) return false;
    }
    return true;
}

bool KnmAabb_Contains(const KnmAabb& a, const KnmAabb& b) {
    for (int i = 0; i < 3; ++i) {
        if (!(Axis(b.m_max, i) <= Axis(a.m_max, i)) || !(Axis(b.m_min, i) >= Axis(a.m_min, i))) return false;
    }
    return true;
}

KnmAabb KnmAabb_Union(const KnmAabb& a, const KnmAabb& b) {
    return KnmAabb_Set(KnmFloat3_Min(a.m_min, b.m_min), KnmFloat3_Max(a.m_max, b.m_max));
}

float KnmAabb_Size(const KnmAabb& a) {
    return (a.m_max.x - a.m_min.x) + (a.m_max.y - a.m_min.y) + (a.m_max.z - a.m_min.z);
}

bool KnmLineIntersectsBox(const KnmAabb& box, KnmFloat3 start, KnmFloat3 direction) {
    float d[3] = {direction.x, direction.y, direction.z};
    float nearT = -3.4028235e38f, farT = 3.4028235e38f;
    for (int i = 0; i < 3; ++i) {
        const float s = Axis(start, i), lo = Axis(box.m_min, i), hi = Axis(box.m_max, i);
        if (std::fabs(d[i]) < 1.0e-4f) {
            if (s < lo || s > hi) return false;
            d[i] = d[i] >= 0.0f ? 1.0e-4f : -1.0e-4f;
        }
    }
    for (int i = 0; i < 3; ++i) {
        const float s = Axis(start, i);
        const float t1 = (Axis(box.m_min, i) - s) / d[i];
        const float t2 = (Axis(box.m_max, i) - s) / d[i];
        nearT = std::fmax(nearT, std::fmin(t1, t2));
        farT = std::fmin(farT, std::fmax(t1, t2));
    }
    return nearT <= farT;
}

uint32_t knmFloatSortKey(float key) {
    const uint32_t bits = std::bit_cast<uint32_t>(key);
    return bits ^ ((bits & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0x80000000u);
}
