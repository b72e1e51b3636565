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
    __m128 inverse;    // 0 on the still axes
    __m128 stillAxes;  // all ones on the axes with |d| < 1e-4
    __m128 stillFloor; // 1 on the still axes and the fourth lane, −∞ on the others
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
    alignas(16) uint32_t still[4] = {0, 0, 0, 0};
    alignas(16) float floor[4] = {-INFINITY, -INFINITY, -INFINITY, 1.0f};
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(d[axis]) < 1e-4f) {
            still[axis] = ~0u;
            floor[axis] = 1.0f;
        } else {
            inverse[axis] = 1.0f / d[axis];
        }
    }
    p.startCell = _mm_load_si128(reinterpret_cast<const __m128i*>(cell));
    p.startLocal = _mm_load_ps(local);
    p.inverse = _mm_load_ps(inverse);
    p.stillFloor = _mm_load_ps(floor);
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

// The clamped entry (lo) and exit (hi) of the segment through one box's slabs, per axis lane:
// still lanes (and the fourth) enter at 0 and leave at 1, and `outside` marks the still axes
// whose slab misses the start. Neither bound can be NaN: the clamps answer 0 and 1 for it.
// kStill: the segment has a still axis (else no start-in-slab test is needed). kRadius: the box
// is widened by the radius (a zero radius changes at most the sign of a zero, which no compare
// sees).
template <bool kStill, bool kRadius>
inline void SlabSpan(const KnmCellPoint& min, const KnmCellPoint& max, __m128 fromMin, __m128 fromMax,
                     const PreparedSegment& segment, __m128* lo, __m128* hi, __m128* outside) {
    __m128 lower = _mm_loadu_ps(&min.m_local.x), upper = _mm_loadu_ps(&max.m_local.x);
    if constexpr (kRadius) {
        lower = _mm_sub_ps(lower, segment.radius);
        upper = _mm_add_ps(upper, segment.radius);
    }
    // A still axis needs the start within its slab.
    if constexpr (kStill)
        *outside = _mm_and_ps(_mm_or_ps(_mm_cmplt_ps(fromMin, lower), _mm_cmpgt_ps(fromMax, upper)),
                              segment.stillAxes);
    else
        *outside = _mm_setzero_ps();
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(lower, fromMin), segment.inverse);
    const __m128 t2 = _mm_mul_ps(_mm_sub_ps(upper, fromMax), segment.inverse);
    // A still lane's inverse is 0, so its t is ±0 or NaN: the clamp to 0 makes its entry 0, and
    // the floor lifts its exit to 1 (the clamped exit is never NaN, so the floor of −∞ leaves the
    // moving lanes as they are).
    *lo = _mm_max_ps(_mm_min_ps(t2, t1), _mm_setzero_ps());
    *hi = _mm_max_ps(_mm_min_ps(_mm_max_ps(t2, t1), _mm_set1_ps(1.0f)), segment.stillFloor);
}

// knmSegmentHitsAabb over a prepared segment: the same slab test, the three axes in lanes. The
// running bounds only narrow, so testing them once at the end decides as the per-axis exits do.
// One branch-free answer: entry lo and exit hi meet the segment when max(lo, 0) <= min(hi, 1),
// and that is every lane's clamped entry at or below every lane's clamped exit.
template <bool kStill, bool kRadius>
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
    __m128 lo, hi, outside;
    SlabSpan<kStill, kRadius>(min, max, fromMin, fromMax, segment, &lo, &hi, &outside);
    __m128 meet = _mm_cmple_ps(lo, hi);
    meet = _mm_and_ps(meet, _mm_cmple_ps(lo, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 3, 2, 1))));
    meet = _mm_and_ps(meet, _mm_cmple_ps(lo, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2))));
    meet = _mm_and_ps(meet, _mm_cmple_ps(lo, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 1, 0, 3))));
    return _mm_movemask_ps(_mm_andnot_ps(outside, meet)) == 0xF;
}

// The tree walk's test: one box, or both children of a node at once (bit 0 the first, bit 1 the
// second). Two children in the start's cell share one cell check, and their latest entries and
// earliest exits are found side by side in the lanes of one reduction.
template <bool kStill, bool kRadius> struct SegmentTest {
    const PreparedSegment& segment;

    bool operator()(const KnmCellPoint& min, const KnmCellPoint& max) const {
        return SegmentHits<kStill, kRadius>(min, max, segment);
    }
    int Pair(const KnmBvhNode& a, const KnmBvhNode& b) const {
        const auto cell = [](const KnmCellPoint& p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p.m_cell));
        };
        const __m128i start = segment.startCell;
        const __m128i apart = _mm_or_si128(
            _mm_or_si128(_mm_xor_si128(cell(a.m_min), start), _mm_xor_si128(cell(a.m_max), start)),
            _mm_or_si128(_mm_xor_si128(cell(b.m_min), start), _mm_xor_si128(cell(b.m_max), start)));
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(apart, _mm_setzero_si128()))) & 7) != 7)
            return static_cast<int>((*this)(a.m_min, a.m_max)) | static_cast<int>((*this)(b.m_min, b.m_max))
                                                                     << 1;
        __m128 loA, hiA, outA, loB, hiB, outB;
        SlabSpan<kStill, kRadius>(a.m_min, a.m_max, segment.startLocal, segment.startLocal, segment, &loA,
                                  &hiA, &outA);
        SlabSpan<kStill, kRadius>(b.m_min, b.m_max, segment.startLocal, segment.startLocal, segment, &loB,
                                  &hiB, &outB);
        // Lane 0 a's, lane 1 b's: the largest entry and the smallest exit over the axes.
        __m128 entry = _mm_max_ps(_mm_unpacklo_ps(loA, loB), _mm_unpackhi_ps(loA, loB));
        entry = _mm_max_ps(entry, _mm_movehl_ps(entry, entry));
        __m128 exit = _mm_min_ps(_mm_unpacklo_ps(hiA, hiB), _mm_unpackhi_ps(hiA, hiB));
        exit = _mm_min_ps(exit, _mm_movehl_ps(exit, exit));
        int pass = _mm_movemask_ps(_mm_cmple_ps(entry, exit)) & 3;
        if constexpr (kStill) {
            __m128 out = _mm_or_ps(_mm_unpacklo_ps(outA, outB), _mm_unpackhi_ps(outA, outB));
            out = _mm_or_ps(out, _mm_movehl_ps(out, out));
            pass &= ~_mm_movemask_ps(out);
        }
        return pass;
    }
};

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
    const bool still = HasStillAxis(prepared), widened = radius != 0.0f;
    const auto walk = [&](const auto& test) {
        if (!KnmBvhWalkSorted(*this, test, callback)) KnmBvhWalk(*this, test, callback);
    };
    if (still && widened)
        walk(SegmentTest<true, true>{prepared});
    else if (still)
        walk(SegmentTest<true, false>{prepared});
    else if (widened)
        walk(SegmentTest<false, true>{prepared});
    else
        walk(SegmentTest<false, false>{prepared});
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
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return SegmentHits<true, true>(lo, hi, prepared);
        },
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
