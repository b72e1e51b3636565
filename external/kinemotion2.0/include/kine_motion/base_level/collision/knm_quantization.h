// Floats to compact integers and back relative to a mesh's frame (centre c, half extent h,
// non-zero on every axis), the library's float box, and float sort keys. These are the only
// quantise and decode forms of the library: mesh builders, readers, casts and kernels all use
// them, so a query box rounds exactly as the stored boxes did. Conversions are range-guarded
// (clamped first; a NaN element gives the hardware's truncation result, never UB).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#include <cmath>
#include <cstdint>

struct KnmQuantFrame {
    KnmFloat3 m_center;
    KnmFloat3 m_halfExtent;
};

struct KnmQuantPoint16 {
    int16_t x, y, z;
};
struct KnmQuantBox16 {
    KnmQuantPoint16 m_min, m_max;
};

/// Lower then upper corner, each padded to 16 bytes.
struct alignas(16) KnmAabb {
    KnmFloat3 m_min;
    float m_pad0;
    KnmFloat3 m_max;
    float m_pad1;
};
static_assert(sizeof(KnmAabb) == 32);

/// trunc(clamp((p − c)·(0.5/h), −0.5, 0.5)·65535): −32767..32767.
KnmQuantPoint16 KnmQuantizePoint(const KnmQuantFrame& f, KnmFloat3 p);
/// The same for a vector (no centre).
KnmQuantPoint16 KnmQuantizeVector(const KnmQuantFrame& f, KnmFloat3 v);
/// q·(h·3.0518044e−05) + c. Inline: the mesh kernels decode every corner they test.
inline KnmFloat3 KnmDequantizeVector(const KnmQuantFrame& f, KnmQuantPoint16 q) {
    const float k = 3.0518044e-05f;
    return {q.x * (f.m_halfExtent.x * k), q.y * (f.m_halfExtent.y * k), q.z * (f.m_halfExtent.z * k)};
}
inline KnmFloat3 KnmDequantizePoint(const KnmQuantFrame& f, KnmQuantPoint16 q) {
    return KnmDequantizeVector(f, q) + f.m_center;
}
/// Lower corner floored, upper corner ceiled, both clamped to −32768..32767: the quantised box
/// holds the float box.
KnmQuantBox16 KnmQuantizeBox(const KnmQuantFrame& f, KnmFloat3 lo, KnmFloat3 hi);
/// Stored boxes given as centre ± extent overlap the query box on every axis.
/// Inline: the flat quantised facet scan tests every facet of an island with it.
inline bool KnmQuantBox_Overlaps(const KnmQuantBox16& q, KnmQuantPoint16 c, KnmQuantPoint16 e) {
    return c.x - e.x <= q.m_max.x && c.x + e.x >= q.m_min.x && c.y - e.y <= q.m_max.y &&
           c.y + e.y >= q.m_min.y && c.z - e.z <= q.m_max.z && c.z + e.z >= q.m_min.z;
}

/// Relative to c − h, 0..65535: trunc(clamp((p − c + h)·(0.5/h), 0, 1)·65535).
KnmVecInt3 KnmQuantizePointUnsigned(const KnmQuantFrame& f, KnmFloat3 p);
KnmFloat3 KnmDequantizePointUnsigned(const KnmQuantFrame& f, KnmVecInt3 q);
/// Floor of the lower corner, ceiling of the upper one.
void KnmQuantizeBoxUnsigned(const KnmQuantFrame& f, KnmFloat3 lo, KnmFloat3 hi, KnmVecInt3* qlo,
                            KnmVecInt3* qhi);

/// A length against the record scale s: trunc(clamp(x·(0.5/s), −0.5, 0.5)·65535).
int16_t KnmQuantizeScalar(float s, float x);
inline float KnmDecodeScalar(float s, int16_t q) {
    return q * 1.5259022e-05f * 2.0f * s;
}
/// x limited to [0, 1], ×65535, truncated; the low 16 bits.
uint16_t KnmQuantizeUnitFraction(float x);
/// Polar then azimuth codes of a unit direction.
void KnmEncodeDirection(KnmFloat3 n, int16_t* polar, int16_t* azimuth);
inline KnmFloat3 KnmDecodeDirection(int16_t polar, int16_t azimuth) {
    const float theta = polar * 4.7937632e-05f + 1.5707964f;
    const float phi = azimuth * 9.5875264e-05f;
    const float s = std::sin(theta);
    return {std::cos(phi) * s, std::sin(phi) * s, std::cos(theta)};
}
/// Each element + 2³¹ (sign bit flipped), so unsigned comparison orders signed values.
void KnmBiasVecInt3(KnmVecInt3* a, KnmVecInt3* b, KnmVecInt3* c);

inline KnmAabb KnmAabb_Set(KnmFloat3 lo, KnmFloat3 hi) {
    return {lo, 0.0f, hi, 0.0f};
}
/// Closed intervals: touching boxes overlap; a NaN comparison counts as apart.
bool KnmAabb_Overlap(const KnmAabb& a, const KnmAabb& b);
/// b inside a, faces may coincide.
bool KnmAabb_Contains(const KnmAabb& a, const KnmAabb& b);
KnmAabb KnmAabb_Union(const KnmAabb& a, const KnmAabb& b);
float KnmAabb_Size(const KnmAabb& a);
inline float KnmAabb_Size(const KnmAabb& a, const KnmAabb& b) {
    return KnmAabb_Size(KnmAabb_Union(a, b));
}
/// The whole line s + t·d (t unbounded) meets the box; a direction element below 1.0e−4 in
/// magnitude is replaced by ±1.0e−4 when s lies in that slab, else the answer is false.
bool KnmLineIntersectsBox(const KnmAabb& box, KnmFloat3 start, KnmFloat3 direction);

/// Unsigned order of the keys is numeric order of the floats (−0 just below +0).
uint32_t knmFloatSortKey(float key);
inline void KnmSortEntry_Set(KnmSortEntry* entries, uint32_t i, float key, uint64_t payload) {
    entries[i].m_payloadLow = static_cast<uint32_t>(payload);
    entries[i].m_payloadHigh = static_cast<uint32_t>(payload >> 32);
    entries[i].m_key = knmFloatSortKey(key);
}
inline uint64_t KnmSortEntry_Payload(const KnmSortEntry* entries, uint32_t i) {
    return (uint64_t(entries[i].m_payloadHigh) << 32) | entries[i].m_payloadLow;
}
