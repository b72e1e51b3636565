#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"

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

// Depth first from the root, left subtree first, without a stack: the parent links lead back up,
// so no tree shape (removal never rebalances) can outgrow the walk.
template <class Test> void Walk(const KnmDynamicBvh& tree, Test test, const KnmBroadphaseCallback& callback) {
    if (tree.m_root < 0 || tree.m_treeNodes.size() == 0) return;
    uint32_t at = static_cast<uint32_t>(tree.m_root);
    while (true) {
        const KnmBvhNode& node = tree.Node(at);
        if (test(node.m_min, node.m_max)) {
            if (!node.IsLeaf()) {
                at = node.m_left;
                continue;
            }
            if (callback.m_routine(node.m_proxyId, &node.m_min, &node.m_max, callback.m_user) == 0) return;
        }
        // Up to the first ancestor reached from its left side, then across to its right.
        uint32_t child = at;
        uint32_t parent = tree.Node(child).m_parent;
        while (parent != kKnmBvhNone && tree.Node(parent).m_right == child) {
            child = parent;
            parent = tree.Node(child).m_parent;
        }
        if (parent == kKnmBvhNone) return;
        at = tree.Node(parent).m_right;
    }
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
    Walk(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return knmSegmentHitsAabb(lo, hi, segment, radius);
        },
        callback);
}
void KnmDynamicBvh::QueryAabb(const KnmCellPoint& min, const KnmCellPoint& max,
                              const KnmBroadphaseCallback& callback) const {
    Walk(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) { return knmAabbOverlap(min, max, lo, hi); },
        callback);
}
void KnmDynamicBvh::QuerySphere(const KnmCellPoint& point, float radius,
                                const KnmBroadphaseCallback& callback) const {
    Walk(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return knmAabbWithinRadius(lo, hi, point, radius);
        },
        callback);
}
void KnmDynamicBvh::Traverse(const KnmBroadphaseCallback& callback) const {
    Walk(
        *this, [](const KnmCellPoint&, const KnmCellPoint&) { return true; }, callback);
}

void KnmProxyArray::CastSegment(const KnmBroadphaseSegment& segment, float radius,
                                const KnmBroadphaseCallback& callback) const {
    Scan(
        *this,
        [&](const KnmCellPoint& lo, const KnmCellPoint& hi) {
            return knmSegmentHitsAabb(lo, hi, segment, radius);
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
