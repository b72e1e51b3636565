#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_finding.h"

#include "external/kinemotion2.0/include/kine_motion/util/knm_walk_stack.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <emmintrin.h>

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

// A node and, when a walk keeps ranks, the number of leaves left of it below the walk's start
// node: of two leaves, the one of lower rank lies below the left child of their lowest common node.
struct Entry {
    uint32_t node, rank;
};

// The moved leaves below a start node, left to right. A node is marked moved whenever anything
// below it changed, so only moved nodes are entered.
template <bool kRanks> class MovedLeaves {
public:
    MovedLeaves(const KnmBvhNode* nodes, uint32_t start) : m_nodes(nodes) {
        if (Moved(nodes[start].m_flags)) m_ok = m_stack.Push({start, 0});
    }
    bool Next(Entry* out) {
        while (!m_stack.Empty()) {
            const Entry e = m_stack.Pop();
            const KnmBvhNode& n = m_nodes[e.node];
            if (n.IsLeaf()) {
                *out = e;
                return true;
            }
            if (!m_stack.Reserve(2)) {
                m_ok = false;
                return false;
            }
            const KnmBvhNode& l = m_nodes[n.m_left];
            m_stack.PushIf({n.m_right, kRanks ? e.rank + l.m_info : 0}, Moved(m_nodes[n.m_right].m_flags));
            m_stack.PushIf({n.m_left, e.rank}, Moved(l.m_flags));
        }
        return false;
    }
    /// A walk deeper than the stack found no spill room.
    bool Failed() const { return !m_ok; }

private:
    const KnmBvhNode* m_nodes;
    KnmWalkStack<Entry, 1024> m_stack;
    bool m_ok = true;
};

void PrefetchNode(const KnmBvhNode* nodes, uint32_t i) {
    const char* p = reinterpret_cast<const char*>(nodes + i);
    _mm_prefetch(p, _MM_HINT_T0);
    _mm_prefetch(p + sizeof(KnmBvhNode) - 1, _MM_HINT_T0);
}

// The boxes of up to four query leaves, axis by axis, tested against one node at once: per leaf
// the same compares as knmAabbOverlap, in the same order.
struct GroupBoxes {
    void Set(uint32_t slot, const KnmBvhNode& n) {
        for (int k = 0; k < 3; ++k) {
            minCell[k][slot] = (&n.m_min.m_cell.x)[k];
            maxCell[k][slot] = (&n.m_max.m_cell.x)[k];
            minLocal[k][slot] = (&n.m_min.m_local.x)[k];
            maxLocal[k][slot] = (&n.m_max.m_local.x)[k];
        }
    }
    template <int k>
    __m128 Axis(__m128i nMinCell, __m128i nMaxCell, __m128 nMinLocal, __m128 nMaxLocal) const {
        const __m128 inv = _mm_set1_ps(knmInvCellSize);
        const __m128i loC = _mm_shuffle_epi32(nMinCell, k * 0x55),
                      hiC = _mm_shuffle_epi32(nMaxCell, k * 0x55);
        const __m128 loL = _mm_shuffle_ps(nMinLocal, nMinLocal, k * 0x55);
        const __m128 hiL = _mm_shuffle_ps(nMaxLocal, nMaxLocal, k * 0x55);
        const __m128i myMinC = _mm_load_si128(reinterpret_cast<const __m128i*>(minCell[k]));
        const __m128i myMaxC = _mm_load_si128(reinterpret_cast<const __m128i*>(maxCell[k]));
        // leaf max >= node min, and node max >= leaf min
        const __m128 up = _mm_cmpge_ps(_mm_cvtepi32_ps(_mm_sub_epi32(myMaxC, loC)),
                                       _mm_mul_ps(_mm_sub_ps(loL, _mm_load_ps(maxLocal[k])), inv));
        const __m128 down = _mm_cmpge_ps(_mm_cvtepi32_ps(_mm_sub_epi32(hiC, myMinC)),
                                         _mm_mul_ps(_mm_sub_ps(_mm_load_ps(minLocal[k]), hiL), inv));
        return _mm_and_ps(up, down);
    }
    /// Bit i: leaf i's box overlaps n's.
    uint32_t Mask(const KnmBvhNode& n) const {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&n.m_min.m_cell));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&n.m_max.m_cell));
        const __m128 l0 = _mm_loadu_ps(&n.m_min.m_local.x), l1 = _mm_loadu_ps(&n.m_max.m_local.x);
        const __m128 all =
            _mm_and_ps(_mm_and_ps(Axis<0>(c0, c1, l0, l1), Axis<1>(c0, c1, l0, l1)), Axis<2>(c0, c1, l0, l1));
        return static_cast<uint32_t>(_mm_movemask_ps(all));
    }
    alignas(16) int32_t minCell[3][4];
    alignas(16) int32_t maxCell[3][4];
    alignas(16) float minLocal[3][4];
    alignas(16) float maxLocal[3][4];
};

constexpr uint32_t kLanes = 8, kGroup = 4;

// A node of a query walk, with the query leaves of its group whose boxes overlap it (bits), in
// one 8-byte word with the rank (node indices stay far below 2^28: the facade's trees hold at
// most 2 × 65,536 nodes).
struct Item {
    uint32_t node : 28, mask : 4;
    uint32_t rank;
};
static_assert(sizeof(Item) == 8);

// Box queries of the leaves `source` hands out (leaves of queryNodes' tree) against the subtree
// of `nodes` below `start`; found(query leaf, found leaf) takes every overlapping pair. Leaves
// next to each other in the tree go in groups that walk together, each node read once for the
// group; several groups run a node at a time in turn, the children of each expanded node
// prefetched a round ahead, so one group's node reads are in flight while the others test theirs.
template <bool kRanks, class Source, class Found>
KnmStatus QueryLeaves(const KnmBvhNode* queryNodes, Source& source, const KnmBvhNode* nodes, uint32_t start,
                      Found&& found) {
    struct Lane {
        GroupBoxes boxes{};
        Entry leaf[kGroup];
        uint32_t count = 0;
        Item pending{}; // an overlapping inner node whose children are on their way
        bool active = false, hasPending = false;
        KnmWalkStack<Item, 64> stack;
        uint32_t Mask(const KnmBvhNode& n) const { return boxes.Mask(n); }
    };
    Lane lanes[kLanes];
    bool more = true;
    auto refill = [&](Lane& lane) {
        while (more) {
            lane.count = 0;
            Entry q;
            while (lane.count < kGroup && (more = source.Next(&q))) {
                lane.boxes.Set(lane.count, queryNodes[q.node]);
                lane.leaf[lane.count++] = q;
            }
            // Empty slots keep an earlier box; their bits never get into a mask.
            const uint32_t mask = lane.Mask(nodes[start]) & ((1u << lane.count) - 1);
            if (mask == 0) continue;
            lane.pending = {start, mask, 0};
            lane.hasPending = true;
            lane.active = true;
            return true;
        }
        return false;
    };
    auto report = [&](const Lane& lane, const Item& leaf) -> KnmStatus {
        for (uint32_t m = leaf.mask; m != 0; m &= m - 1)
            if (KnmStatus s = found(lane.leaf[__builtin_ctz(m)], Entry{leaf.node, leaf.rank}); s != KNM_OK)
                return s;
        return KNM_OK;
    };
    while (true) {
        bool any = false;
        for (Lane& lane : lanes) {
            if (!lane.active && !refill(lane)) continue;
            any = true;
            if (lane.hasPending) {
                lane.hasPending = false;
                const Item& p = lane.pending;
                const KnmBvhNode& n = nodes[p.node];
                if (n.IsLeaf()) { // only a start node that is a leaf
                    if (KnmStatus s = report(lane, p); s != KNM_OK) return s;
                } else {
                    if (!lane.stack.Reserve(2)) return KNM_ERR_OUT_OF_BUFFER;
                    const uint32_t l = n.m_left, r = n.m_right;
                    const uint32_t mr = lane.Mask(nodes[r]) & p.mask, ml = lane.Mask(nodes[l]) & p.mask;
                    lane.stack.PushIf({r, mr, kRanks ? p.rank + nodes[l].m_info : 0}, mr != 0);
                    lane.stack.PushIf({l, ml, p.rank}, ml != 0);
                }
            }
            if (lane.stack.Empty()) {
                lane.active = false;
                continue;
            }
            const Item e = lane.stack.Pop();
            const KnmBvhNode& n = nodes[e.node];
            if (n.IsLeaf()) {
                if (KnmStatus s = report(lane, e); s != KNM_OK) return s;
                if (lane.stack.Empty()) lane.active = false;
                continue;
            }
            PrefetchNode(nodes, n.m_left);
            PrefetchNode(nodes, n.m_right);
            lane.pending = e;
            lane.hasPending = true;
        }
        if (!any) break;
    }
    return source.Failed() ? KNM_ERR_OUT_OF_BUFFER : KNM_OK;
}

// The pairs the node-pair walk reports (a moved side at every node pair and overlapping boxes,
// down to two leaves), found from the moved leaves instead: since a moved leaf's ancestors are
// all moved, those are exactly the overlapping leaf pairs with a moved leaf. Each moved leaf is
// a box query, so pairs of two unmoved subtrees are never tested. A pair of two moved leaves is
// reported once. P, the first of a pair, is the leaf the walk would hold first: node a's across
// two subtrees; within one subtree the one below the left child of the leaves' lowest common
// node, which is the one of lower rank.
KnmStatus WalkPairs(const KnmDynamicBvh& treeX, uint32_t a, const KnmDynamicBvh& treeY, uint32_t b, bool self,
                    const KnmPairSink& sink) {
    const KnmBvhNode* nodesX = &treeX.Node(a) - a;
    const KnmBvhNode* nodesY = &treeY.Node(b) - b;
    if (self && a == b) {
        if (!Moved(nodesX[a].m_flags)) return KNM_OK; // nothing below a changed: no walk set up
        MovedLeaves<true> moved(nodesX, a);
        return QueryLeaves<true>(nodesX, moved, nodesX, a, [&](Entry q, Entry f) -> KnmStatus {
            if (q.node == f.node) return KNM_OK;
            const KnmBvhNode& x = nodesX[q.node];
            const KnmBvhNode& y = nodesX[f.node];
            if (Moved(y.m_flags) && y.m_proxyId < x.m_proxyId) return KNM_OK; // y's own query has it
            return q.rank < f.rank ? Accept(SideOf(x), SideOf(y), sink) : Accept(SideOf(y), SideOf(x), sink);
        });
    }
    if (!(Moved(nodesX[a].m_flags) || Moved(nodesY[b].m_flags)) ||
        !knmAabbOverlap(nodesX[a].m_min, nodesX[a].m_max, nodesY[b].m_min, nodesY[b].m_max))
        return KNM_OK;
    const bool sameTree = &treeX == &treeY;
    // Moved leaves of a against every overlapping leaf of b...
    {
        MovedLeaves<false> moved(nodesX, a);
        KnmStatus s = QueryLeaves<false>(nodesX, moved, nodesY, b, [&](Entry q, Entry f) -> KnmStatus {
            if (sameTree && q.node == f.node) return KNM_OK;
            return Accept(SideOf(nodesX[q.node]), SideOf(nodesY[f.node]), sink);
        });
        if (s != KNM_OK) return s;
    }
    // ...then moved leaves of b against the unmoved leaves of a.
    MovedLeaves<false> moved(nodesY, b);
    return QueryLeaves<false>(nodesY, moved, nodesX, a, [&](Entry q, Entry f) -> KnmStatus {
        const KnmBvhNode& x = nodesX[f.node];
        if (Moved(x.m_flags) || (sameTree && q.node == f.node)) return KNM_OK;
        return Accept(SideOf(x), SideOf(nodesY[q.node]), sink);
    });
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
