// What the ray and sphere casts share: plain-float views of the records and the writes of a hit's
// sub-shape description.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sub_data.h"

#include <cmath>
#include <cstdint>

namespace knm_cast {

constexpr float kEpsilon = 1e-5f; // the float 9.9999997e-6
constexpr float kHuge = 1e38f;
constexpr float kTinySq = 9.9999994e-11f;

inline KnmFloat3 Load(const KnmVector3& v) {
    return KnmFloat3_Store(v.m);
}
inline KnmVector3 Store(const KnmFloat3& f) {
    return KnmVector3_Load(f);
}

/// A whole primitive: bits 1-3 cleared, bit 0 set; the caller's bits 4-7 and the other fifteen
/// bytes stay.
inline void MarkShape(KnmSubData& s) {
    s.m_kind = static_cast<uint8_t>((s.m_kind & 0xF1u) | kKnmSubDataShape);
}
/// A facet: bits 0, 2 and 3 cleared, bit 1 set.
inline void MarkFacet(KnmSubData& s) {
    s.m_kind = static_cast<uint8_t>((s.m_kind & 0xF2u) | kKnmSubDataFacet);
}

/// A sphere-cast hit on a whole primitive.
inline bool ReportShape(KnmSphereCastOutput& output, float t, const KnmFloat3& point,
                        const KnmFloat3& normal) {
    output.m_contactPoint = Store(point);
    output.m_contactNormal = Store(normal);
    output.m_fraction = t;
    output.m_flags |= kKnmCastHit;
    MarkShape(output.m_subData);
    return true;
}

/// A weight as a fraction of 65535, truncated; clamped to [0, 1] first, not a number → 0.
inline uint16_t Weight16(float w) {
    if (!(w > 0.0f)) return 0;
    if (w > 1.0f) w = 1.0f;
    return static_cast<uint16_t>(w * 65535.0f);
}

/// The weights of V1 and V2 for p on the triangle's plane: with n = (V1 − V0) × (V2 − V0) and
/// w = (V0 − p) × n, ((V2 − p) · w) / |n|² and ((p − V1) · w) / |n|².
inline void FacetWeights(const KnmFloat3& p, const KnmFloat3& v0, const KnmFloat3& v1, const KnmFloat3& v2,
                         KnmSubData& s) {
    const KnmFloat3 n = KnmFloat3_Cross(v1 - v0, v2 - v0);
    const KnmFloat3 w = KnmFloat3_Cross(v0 - p, n);
    const float nn = KnmFloat3_Dot(n, n);
    s.m_weight1 = Weight16(KnmFloat3_Dot(v2 - p, w) / nn);
    s.m_weight2 = Weight16(KnmFloat3_Dot(p - v1, w) / nn);
}

} // namespace knm_cast
