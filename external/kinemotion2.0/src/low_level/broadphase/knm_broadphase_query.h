// The box tests shared by both broadphases' queries, and the query records. A query reports each
// proxy whose box it touches to a callback; a callback answering 0 ends the whole query.
#pragma once

#include "external/kinemotion2.0/src/low_level/broadphase/knm_dynamic_bvh.h"

#include <cstdint>

#include <emmintrin.h>

struct KnmBroadphaseSegment {
    KnmCellPoint m_start;
    KnmFloat3 m_direction; // end − start
};

struct KnmBroadphaseCallback {
    /// Non-zero to go on.
    uint8_t (*m_routine)(uint32_t proxyId, const KnmCellPoint* min, const KnmCellPoint* max, uint64_t user);
    uint64_t m_user;
};

// Also called KnmBroadphaseNode_TestSegment.
/// The slab test of a segment against the box widened by `radius`, each corner's own cell as the
/// frame; an axis the segment hardly moves along (|d| < 1e-4) needs the start within its slab.
bool knmSegmentHitsAabb(const KnmCellPoint& min, const KnmCellPoint& max, const KnmBroadphaseSegment& segment,
                        float radius = 0.0f);
// Also called KnmBroadphaseNode_TestSphere.
/// The point within `radius` of the box, strictly.
bool knmAabbWithinRadius(const KnmCellPoint& min, const KnmCellPoint& max, const KnmCellPoint& point,
                         float radius);
/// Per axis (bit 0 x, 1 y, 2 z): a ≥ b as KnmCellGreaterEqual decides, three axes at once. The
/// cell difference is taken in 32 bits, the same as the 64-bit form for cells within ±2³⁰.
inline int KnmCellGreaterEqualMask(const KnmCellPoint& a, const KnmCellPoint& b) {
    const __m128 gap =
        _mm_cvtepi32_ps(_mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.m_cell)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b.m_cell))));
    const __m128 local = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(&b.m_local.x), _mm_loadu_ps(&a.m_local.x)),
                                    _mm_set1_ps(knmInvCellSize));
    return _mm_movemask_ps(_mm_cmpge_ps(gap, local)) & 7;
}
/// Two boxes overlap, touching faces included.
inline bool knmAabbOverlap(const KnmCellPoint& aMin, const KnmCellPoint& aMax, const KnmCellPoint& bMin,
                           const KnmCellPoint& bMax) {
    return (KnmCellGreaterEqualMask(aMax, bMin) & KnmCellGreaterEqualMask(bMax, aMin)) == 7;
}
