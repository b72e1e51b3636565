// The box tests shared by both broadphases' queries, and the query records. A query reports each
// proxy whose box it touches to a callback; a callback answering 0 ends the whole query.
#pragma once

#include "external/kinemotion2.0/src/low_level/broadphase/knm_dynamic_bvh.h"

#include <cstdint>

struct KnmBroadphaseSegment {
    KnmCellPoint m_start;
    KnmFloat3 m_direction; // end − start
};

struct KnmBroadphaseCallback {
    /// Non-zero to go on.
    uint8_t (*m_routine)(uint32_t proxyId, const KnmCellPoint* min, const KnmCellPoint* max, uint64_t user);
    uint64_t m_user;
};

/// The slab test of a segment against the box widened by `radius`, each corner's own cell as the
/// frame; an axis the segment hardly moves along (|d| < 1e-4) needs the start within its slab.
bool knmSegmentHitsAabb(const KnmCellPoint& min, const KnmCellPoint& max, const KnmBroadphaseSegment& segment,
                        float radius = 0.0f);
/// The point within `radius` of the box, strictly.
bool knmAabbWithinRadius(const KnmCellPoint& min, const KnmCellPoint& max, const KnmCellPoint& point,
                         float radius);
/// Two boxes overlap, touching faces included.
bool knmAabbOverlap(const KnmCellPoint& aMin, const KnmCellPoint& aMax, const KnmCellPoint& bMin,
                    const KnmCellPoint& bMax);
