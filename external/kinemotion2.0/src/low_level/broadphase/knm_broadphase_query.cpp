#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"

#include "external/kinemotion2.0/src/low_level/broadphase/knm_bvh_walk.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_proxy_array.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t CellAxis(const KnmCellPoint& p, int axis) {
    return axis == 0 ? p.m_cell.x : axis == 1 ? p.m_cell.y : p.m_cell.z;
}
float LocalAxis(const KnmCellPoint& p, int axis) {
    return axis == 0 ? p.m_local.x : axis == 1 ? p.m_local.y : p.m_local.z;
}
float DirAxis(KnmFloat3 d, int axis) {
    return axis == 0 ? d.x : axis == 1 ? d.y : d.z;
}
// p's coordinate on an axis in the frame of `frame`'s cell.
float InCellOf(const KnmCellPoint& p, const KnmCellPoint& frame, int axis) {
    const float gap = static_cast<float>(static_cast<int64_t>(CellAxis(p, axis)) - CellAxis(frame, axis));
    return gap * static_cast<float>(knmCellSize) + LocalAxis(p, axis);
}

// A segment made ready for many slab tests: its direction's inverse per axis and the axes it
// hardly moves along, in four lanes (the fourth always passes).
struct PreparedSegment {
    __m128i startCell;
    __m128 startLocal;
    __m128 inverse;   // 0 on the still axes
    __m128 still;     // all ones on the axes with |d| < 1e-4, and on the fourth lane
    __m128 stillAxes; // the same without the fourth lane
    __m128 radius;
    __m128 cellSize; // read once: a callback may run between any two tests
};

PreparedSegment Prepare(const KnmBroadphaseSegment& segment, float radius) {
    PreparedSegment p;
    alignas(16)
        int32_t cell[4] = {segment.m_start.m_cell.x, segment.m_start.m_cell.y, segment.m_start.m_cell.z, 0};
    alignas(16) float local[4] = {segment.m_start.m_local.x, segment.m_start.m_local.y,
                                  segment.m_start.m_local.z, 0.0f};
    const float d[3] = {segment.m_direction.x, segment.m_direction.y, segment.m_direction.z};
    alignas(16) float inverse[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    alignas(16) uint32_t still[4] = {0, 0, 0, ~0u};
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(d[axis]) < 1e-4f)
            still[axis] = ~0u;
        else
            inverse[axis] = 1.0f / d[axis];
    }
    p.startCell = _mm_load_si128(reinterpret_cast<const __m128i*>(cell));
    p.startLocal = _mm_load_ps(local);
    p.inverse = _mm_load_ps(inverse);
    p.still = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(still)));
    still[3] = 0;
    p.stillAxes = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(still)));
    p.radius = _mm_set1_ps(radius);
    p.cellSize = _mm_set1_ps(static_cast<float>(knmCellSize));
    return p;
}

bool HasStillAxis(const PreparedSegment& segment) {
    return (_mm_movemask_ps(segment.stillAxes) & 7) != 0;
}

// The segment's start in the frame of a corner's cell, three axes at once.
__m128 InCellOf(const PreparedSegment& segment, const KnmCellPoint& frame) {
    const __m128 gap = _mm_cvtepi32_ps(
        _mm_sub_epi32(segment.startCell, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&frame.m_cell))));
    return _mm_add_ps(_mm_mul_ps(gap, segment.cellSize), segment.startLocal);
}

// knmSegmentHitsAabb over a prepared segment: the same slab test, the three axes in lanes. The
// running bounds only narrow, so testing them once at the end decides as the per-axis exits do.
// One branch-free answer: entry lo and exit hi meet the segment when max(lo, 0) <= min(hi, 1),
// and that is every lane's clamped entry at or below every lane's clamped exit.
// kStill: the segment has a still axis (else no start-in-slab test is needed).
template <bool kStill>
inline bool SegmentHits(const KnmCellPoint& min, const KnmCellPoint& max, const PreparedSegment& segment) {
    // Boxes in the start's own cell (nearly all of them) skip the frame change: a zero gap gives
    // the start's local offset as it stands.
    const __m128i minCell = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&min.m_cell));
    const __m128i maxCell = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&max.m_cell));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(minCell, segment.startCell),
                                       _mm_cmpeq_epi32(maxCell, segment.startCell));
    __m128 fromMin = segment.startLocal, fromMax = segment.startLocal;
    if ((_mm_movemask_ps(_mm_castsi128_ps(same)) & 7) != 7) {
        fromMin = InCellOf(segment, min);
        fromMax = InCellOf(segment, max);
    }
    const __m128 lower = _mm_sub_ps(_mm_loadu_ps(&min.m_local.x), segment.radius);
    const __m128 upper = _mm_add_ps(_mm_loadu_ps(&max.m_local.x), segment.radius);
    // A still axis needs the start within its slab.
    __m128 outside = _mm_setzero_ps();
    if constexpr (kStill)
        outside = _mm_and_ps(_mm_or_ps(_mm_cmplt_ps(fromMin, lower), _mm_cmpgt_ps(fromMax, upper)),
                             segment.stillAxes);
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(lower, fromMin), segment.inverse);
    const __m128 t2 = _mm_mul_ps(_mm_sub_ps(upper, fromMax), segment.inverse);
    // Still lanes take no part: their entry is 0 and their exit 1 once clamped.
    const __m128 lo = _mm_andnot_ps(segment.still, _mm_max_ps(_mm_min_ps(t2, t1), _mm_setzero_ps()));
    const __m128 hi =
        _mm_or_ps(_mm_andnot_ps(segment.still, _mm_min_ps(_mm_max_ps(t2, t1), _mm_set1_ps(1.0f))),
                  _mm_and_ps(segment.still, _mm_set1_ps(1.0f)));
    __m128 meet = _mm_cmple_ps(lo, hi);
    meet = _mm_and_ps(meet, _mm_cmple_ps(lo, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 3, 2, 1))));
    meet = _mm_and_ps(meet, _mm_cmple_ps(lo, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2))));
    meet = _mm_and_ps(meet, _mm_cmple_ps(lo, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 1, 0, 3))));
    return _mm_movemask_ps(_mm_andnot_ps(outside, meet)) == 0xF;
}

template <class Test>
void Scan(const KnmProxyArray& array, Test test, const KnmBroadphaseCallback& callback) {
    if (array.m_numProxies == 0) return;
    for (uint32_t i = 0; i < array.m_proxies.usedRange(); ++i) {
        const KnmBroadphaseProxy* p = array.Slot(i);
        if (p == nullptr || !test(p->m_min, p->m_max)) continue;
        if (callback.m_routine(p->m_proxyId, &p->m_min, &p->m_max, callback.m_user) == 0) return;
    }
}

} // namespace

bool knmSegmentHitsAabb(const KnmCellPoint& min, const KnmCellPoint& max, const KnmBroadphaseSegment& segment,
                        float radius) {
    float tmin = -1e38f, tmax = 1e38f;
    for (int axis = 0; axis < 3; ++axis) {
        const float fromMin = InCellOf(segment.m_start, min, axis);
        const float fromMax = InCellOf(segment.m_start, max, axis);
        const float lower = LocalAxis(min, axis) - radius, upper = LocalAxis(max, axis) + radius;
        const float d = DirAxis(segment.m_direction, axis);
        if (std::fabs(d) < 1e-4f) {
            if (fromMin < lower || fromMax > upper) return false;
            continue;
        }
        const float inv = 1.0f / d;
        const float t1 = (lower - fromMin) * inv, t2 = (upper - fromMax) * inv;
        tmin = std::max(tmin, std::min(t1, t2));
        tmax = std::min(tmax, std::max(t1, t2));
        if (tmin > tmax) return false;
    }
    return tmax >= 0.0f && tmin <= 1.0f;
}

bool knmAabbWithinRadius(const KnmCellPoint& min, const KnmCellPoint& max, const KnmCellPoint& point,
                         float radius) {
    float distSq = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const KnmCellPoint* c = &point;
        if (!KnmCellGreaterEqual(point, min, axis))
            c = &min;
        else if (KnmCellGreater(point, max, axis))
            c = &max;
        const float v = static_cast<float>(static_cast<int64_t>(CellAxis(*c, axis)) - CellAxis(point, axis)) *
                            static_cast<float>(knmCellSize) +
                        (LocalAxis(*c, axis) - LocalAxis(point, axis));
        distSq += v * v;
    }
    return radius * radius > distSq;
}

void KnmDynamicBvh::CastSegment(const KnmBroadphaseSegment& segment, float radius,
                                const KnmBroadphaseCallback& callback) const {
    const PreparedSegment prepared = Prepare(segment, radius);
    if (HasStillAxis(prepared))
        KnmBvhWalk(
            *this,
            [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
                return SegmentHits<true>(lo, hi, prepared);
            },
            callback);
    else
        KnmBvhWalk(
            *this,
            [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
                return SegmentHits<false>(lo, hi, prepared);
            },
            callback);
}
void KnmDynamicBvh::QueryAabb(const KnmCellPoint& min, const KnmCellPoint& max,
                              const KnmBroadphaseCallback& callback) const {
    KnmBvhWalk(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) { return knmAabbOverlap(min, max, lo, hi); },
        callback);
}
void KnmDynamicBvh::QuerySphere(const KnmCellPoint& point, float radius,
                                const KnmBroadphaseCallback& callback) const {
    KnmBvhWalk(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return knmAabbWithinRadius(lo, hi, point, radius);
        },
        callback);
}
void KnmDynamicBvh::Traverse(const KnmBroadphaseCallback& callback) const {
    KnmBvhWalk(
        *this, [](const KnmCellPoint&, const KnmCellPoint&) { return true; }, callback);
}

void KnmProxyArray::CastSegment(const KnmBroadphaseSegment& segment, float radius,
                                const KnmBroadphaseCallback& callback) const {
    const PreparedSegment prepared = Prepare(segment, radius);
    Scan(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) { return SegmentHits<true>(lo, hi, prepared); },
        callback);
}
void KnmProxyArray::QueryAabb(const KnmCellPoint& min, const KnmCellPoint& max,
                              const KnmBroadphaseCallback& callback) const {
    Scan(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) { return knmAabbOverlap(min, max, lo, hi); },
        callback);
}
void KnmProxyArray::QuerySphere(const KnmCellPoint& point, float radius,
                                const KnmBroadphaseCallback& callback) const {
    Scan(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return knmAabbWithinRadius(lo, hi, point, radius);
        },
        callback);
}
void KnmProxyArray::Traverse(const KnmBroadphaseCallback& callback) const {
    Scan(
        *this, [](const KnmCellPoint&, const KnmCellPoint&) { return true; }, callback);
}
