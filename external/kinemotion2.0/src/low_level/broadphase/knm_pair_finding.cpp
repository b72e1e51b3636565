#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_finding.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_walk_stack.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <xmmintrin.h>

namespace {

constexpr uint16_t kNoGroup = 0xFFFF;

// One side of a pair, read from a tree leaf or a list proxy (their field orders differ).
struct Side {
    const KnmCellPoint* min;
    const KnmCellPoint* max;
    uint32_t id, self, target;
    uint16_t group, subGroup;
    uint8_t motion, flags;
};
Side SideOf(const KnmBvhNode& n) {
    return {&n.m_min,  &n.m_max,     n.m_proxyId, n.m_left, n.m_right,
            n.m_group, n.m_subGroup, n.m_motion,  n.m_flags};
}
Side SideOf(const KnmBroadphaseProxy& p) {
    return {&p.m_min,  &p.m_max,     p.m_proxyId, p.m_filterSelf, p.m_filterTarget,
            p.m_group, p.m_subGroup, p.m_motion,  p.m_flags};
}
bool Moved(uint8_t flags) {
    return (flags & kKnmBvhNodeMoved) != 0;
}

// Acceptance of (P, Q) and the record it writes; KNM_ERR_OUT_OF_PAIRS when the buffer is full.
KnmStatus Accept(const Side& p, const Side& q, const KnmPairSink& sink) {
    if (!knmMotionTypesCollide(p.motion & 0x7F, q.motion & 0x7F)) return KNM_OK;
    if (!knmCheckContactFilter(p.self, p.target, q.self, q.target)) return KNM_OK;
    if (!knmCheckIgnoreGroups(p.group, p.subGroup, q.group, q.subGroup)) return KNM_OK;
    if (sink.m_filter != nullptr && sink.m_filter(p.id, q.id, sink.m_user, q.subGroup) == 0) return KNM_OK;
    const int32_t n = std::atomic_ref<int32_t>(*sink.m_counter).fetch_add(1);
    if (n >= sink.m_capacity) return KNM_ERR_OUT_OF_PAIRS;
    KnmConstraintPair& pair = sink.m_pairs[n];
    const bool pFirst = p.id < q.id;
    const Side& a = pFirst ? p : q;
    const Side& b = pFirst ? q : p;
    pair.m_flags = static_cast<uint8_t>((pair.m_flags & 0x0F) | kKnmPairActive);
    pair.m_solverPriority =
        static_cast<uint8_t>(std::max(p.flags & kKnmBvhNodePriorityMask, q.flags & kKnmBvhNodePriorityMask));
    pair.m_packedTypeA = a.motion;
    pair.m_packedTypeB = b.motion;
    pair.m_rigidBodyIdA = static_cast<uint16_t>(a.id);
    pair.m_rigidBodyIdB = static_cast<uint16_t>(b.id);
    return KNM_OK;
}

bool Overlap(const Side& p, const Side& q) {
    return knmAabbOverlap(*p.min, *p.max, *q.min, *q.max);
}

// Both cache lines of both children of an inner node (a leaf has none): the box and the flags byte.
void Prefetch(const KnmBvhNode* nodes, const KnmBvhNode& n) {
    if (n.IsLeaf()) return;
    const char* l = reinterpret_cast<const char*>(nodes + n.m_left);
    const char* r = reinterpret_cast<const char*>(nodes + n.m_right);
    _mm_prefetch(l, _MM_HINT_T0);
    _mm_prefetch(l + sizeof(KnmBvhNode) - 1, _MM_HINT_T0);
    _mm_prefetch(r, _MM_HINT_T0);
    _mm_prefetch(r + sizeof(KnmBvhNode) - 1, _MM_HINT_T0);
}

struct NodePair {
    uint32_t x, y;
};

// The pair walk of two trees (the same tree for the self form). A pair of two nodes is tested
// (one side moved, boxes overlapping) before it is pushed rather than after it is popped, which
// keeps the stack to the pairs that go on; a node with itself goes on when it is moved.
// The start nodes go through the pool's in-use checks; every node after them is a child of a
// node in use, read straight from the pool. The tests' outcomes are close to random, so they
// decide how far the stack grows rather than which way the code branches.
KnmStatus WalkPairs(const KnmDynamicBvh& treeX, uint32_t a, const KnmDynamicBvh& treeY, uint32_t b, bool self,
                    const KnmPairSink& sink) {
    const KnmBvhNode* nodesX = &treeX.Node(a) - a;
    const KnmBvhNode* nodesY = &treeY.Node(b) - b;
    KnmWalkStack<NodePair, 1024> stack;
    auto consider = [&](uint32_t x, const KnmBvhNode& nx, uint32_t y, const KnmBvhNode& ny) {
        const bool moved = ((nx.m_flags | ny.m_flags) & kKnmBvhNodeMoved) != 0;
        stack.PushIf({x, y}, moved & knmAabbOverlap(nx.m_min, nx.m_max, ny.m_min, ny.m_max));
    };
    auto innerMoved = [](const KnmBvhNode& n) {
        return (n.m_flags & (kKnmBvhNodeLeaf | kKnmBvhNodeMoved)) == kKnmBvhNodeMoved;
    };
    if (!stack.Reserve(1)) return KNM_ERR_OUT_OF_BUFFER;
    if (self && a == b)
        stack.PushIf({a, b}, innerMoved(nodesX[a]));
    else
        consider(a, nodesX[a], b, nodesY[b]);
    while (!stack.Empty()) {
        const NodePair top = stack.Pop();
        const KnmBvhNode& x = nodesX[top.x];
        const KnmBvhNode& y = nodesY[top.y];
        if (!stack.Empty()) { // the next pair's children, read one round from now
            const NodePair next = stack.Top();
            Prefetch(nodesX, nodesX[next.x]);
            Prefetch(nodesY, nodesY[next.y]);
        }
        if (!stack.Reserve(4)) return KNM_ERR_OUT_OF_BUFFER;
        if (self && top.x == top.y) {
            const KnmBvhNode& l = nodesX[x.m_left];
            const KnmBvhNode& r = nodesX[x.m_right];
            stack.PushIf({x.m_left, x.m_left}, innerMoved(l));
            stack.PushIf({x.m_right, x.m_right}, innerMoved(r));
            consider(x.m_left, l, x.m_right, r);
        } else if (!x.IsLeaf() && y.IsLeaf()) {
            consider(x.m_left, nodesX[x.m_left], top.y, y);
            consider(x.m_right, nodesX[x.m_right], top.y, y);
        } else if (!x.IsLeaf()) {
            const KnmBvhNode& xl = nodesX[x.m_left];
            const KnmBvhNode& xr = nodesX[x.m_right];
            const KnmBvhNode& yl = nodesY[y.m_left];
            const KnmBvhNode& yr = nodesY[y.m_right];
            consider(x.m_left, xl, y.m_left, yl);
            consider(x.m_left, xl, y.m_right, yr);
            consider(x.m_right, xr, y.m_left, yl);
            consider(x.m_right, xr, y.m_right, yr);
        } else if (!y.IsLeaf()) {
            consider(top.x, x, y.m_left, nodesY[y.m_left]);
            consider(top.x, x, y.m_right, nodesY[y.m_right]);
        } else if (KnmStatus s = Accept(SideOf(x), SideOf(y), sink); s != KNM_OK) {
            return s;
        }
    }
    return KNM_OK;
}

} // namespace

bool knmMotionTypesCollide(uint8_t motionA, uint8_t motionB) {
    const uint32_t bit = static_cast<uint32_t>(motionA) + 5u * motionB;
    return bit <= 24 && ((0xbfafbeu >> (24 - bit)) & 1u) != 0;
}
bool knmCheckContactFilter(uint32_t selfA, uint32_t targetA, uint32_t selfB, uint32_t targetB) {
    return (selfA & targetB) != 0 && (targetA & selfB) != 0;
}
bool knmCheckIgnoreGroups(uint16_t groupA, uint16_t subGroupA, uint16_t groupB, uint16_t subGroupB) {
    if (groupA == kNoGroup || groupB == kNoGroup || groupA != groupB) return true;
    return subGroupA != kNoGroup && subGroupB != kNoGroup && subGroupA == subGroupB;
}
bool knmCheckPairFilters(uint32_t selfA, uint32_t targetA, uint8_t motionA, uint16_t groupA,
                         uint16_t subGroupA, uint32_t selfB, uint32_t targetB, uint8_t motionB,
                         uint16_t groupB, uint16_t subGroupB) {
    return knmMotionTypesCollide(motionA & 0x7F, motionB & 0x7F) &&
           knmCheckContactFilter(selfA, targetA, selfB, targetB) &&
           knmCheckIgnoreGroups(groupA, subGroupA, groupB, subGroupB);
}
uint32_t knmAtomicIncrement(uint32_t* counter) {
    return std::atomic_ref<uint32_t>(*counter).fetch_add(1);
}

KnmStatus knmFindPairsTreeSelf(const KnmDynamicBvh& tree, uint32_t a, uint32_t b, const KnmPairSink& sink) {
    return WalkPairs(tree, a, tree, b, true, sink);
}

KnmStatus knmFindPairsTreeTree(const KnmDynamicBvh& treeA, uint32_t a, const KnmDynamicBvh& treeB, uint32_t b,
                               const KnmPairSink& sink) {
    return WalkPairs(treeA, a, treeB, b, false, sink);
}

KnmStatus knmFindPairsListTree(const KnmBroadphaseProxy* list, uint32_t first, uint32_t count,
                               const KnmDynamicBvh& tree, uint32_t start, const KnmPairSink& sink) {
    KnmWalkStack<uint32_t, 1024> stack;
    for (uint32_t i = first; i < first + count; ++i) {
        const Side p = SideOf(list[i]);
        stack.Push(start);
        while (!stack.Empty()) {
            const KnmBvhNode& n = tree.Node(stack.Pop());
            if (!(Moved(p.flags) || Moved(n.m_flags)) || !knmAabbOverlap(*p.min, *p.max, n.m_min, n.m_max))
                continue;
            if (n.IsLeaf()) {
                if (KnmStatus s = Accept(p, SideOf(n), sink); s != KNM_OK) return s;
            } else if (!stack.Push(n.m_right) || !stack.Push(n.m_left)) {
                return KNM_ERR_OUT_OF_BUFFER;
            }
        }
    }
    return KNM_OK;
}

KnmStatus knmFindPairsSweep(const KnmBroadphaseProxy* list, uint32_t first, uint32_t count,
                            const KnmSweepEntry* entries, const KnmSweepRange* ranges,
                            const KnmPairSink& sink) {
    for (uint32_t i = first; i < first + count; ++i) {
        const Side p = SideOf(list[i]);
        for (uint32_t j = ranges[i].m_first + 1; j < ranges[i].m_last; ++j) {
            if (entries[j].m_skip != 0) continue;
            const Side q = SideOf(list[entries[j].m_index]);
            if (!(Moved(p.flags) || Moved(q.flags)) || !Overlap(p, q)) continue;
            if (KnmStatus s = Accept(p, q, sink); s != KNM_OK) return s;
        }
    }
    return KNM_OK;
}

KnmStatus knmFindPairsSweepTwoLists(const KnmBroadphaseProxy* listA, const KnmBroadphaseProxy* listB,
                                    uint32_t first, uint32_t count, uint32_t sizeA,
                                    const KnmSweepEntry* entries, const KnmSweepRange* ranges,
                                    const KnmPairSink& sink) {
    auto at = [&](uint32_t k) { return SideOf(k < sizeA ? listA[k] : listB[k - sizeA]); };
    for (uint32_t i = first; i < first + count; ++i) {
        const Side p = at(i);
        for (uint32_t j = ranges[i].m_first + 1; j < ranges[i].m_last; ++j) {
            const uint32_t k = entries[j].m_index;
            if (entries[j].m_skip != 0 || (k < sizeA) == (i < sizeA)) continue;
            const Side q = at(k);
            if (!(Moved(p.flags) || Moved(q.flags)) || q.id == p.id || !Overlap(p, q)) continue;
            if (KnmStatus s = Accept(p, q, sink); s != KNM_OK) return s;
        }
    }
    return KNM_OK;
}
