/*
 * Keeps a binary tree of boxes up to date as proxies come and go. Insert walks down to the
 * cheapest leaf, puts a new inner node in its place to hold both, then climbs the parent links
 * refitting boxes and rotating lopsided nodes; Remove splices out a leaf with its parent and
 * repairs the ancestors. Both keep the proxy map, the leaf counts, the parent links and the moved
 * flags in step. Leaves reuse their child links as filter masks, so a node must be known to be
 * inner before its links are followed. Init has to run first, since map and nodes live in its
 * buffer.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_dynamic_bvh.h"

#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#define KNM_BVH_PATH KNM_PATH_SRC "low_level/broadphase/knm_dynamic_bvh"

namespace {

float LocalOf(const KnmCellPoint& p, int axis) {
    return axis == 0 ? p.m_local.x : axis == 1 ? p.m_local.y : p.m_local.z;
}
// Cell and local offset move together: a local offset means nothing without the cell it was
// measured from.
void SetAxis(KnmCellPoint* to, const KnmCellPoint& from, int axis) {
    if (axis == 0) {
        to->m_cell.x = from.m_cell.x;
        to->m_local.x = from.m_local.x;
    } else if (axis == 1) {
        to->m_cell.y = from.m_cell.y;
        to->m_local.y = from.m_local.y;
    } else {
        to->m_cell.z = from.m_cell.z;
        to->m_local.z = from.m_local.z;
    }
}

struct Box {
    KnmCellPoint min, max;
};

// Both cache lines a node can span.
void PrefetchNode(const KnmBvhNode* n) {
    __builtin_prefetch(n);
    __builtin_prefetch(reinterpret_cast<const char*>(n) + sizeof(KnmBvhNode) - 1);
}

// The 0xFFF mask keeps the twelve bytes of x, y and z and drops the fourth word, so whatever that
// holds cannot make equal cells differ.
bool SameCell(const KnmCellPoint& a, const KnmCellPoint& b) {
    const __m128i ca = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.m_cell));
    const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b.m_cell));
    return (_mm_movemask_epi8(_mm_cmpeq_epi32(ca, cb)) & 0xFFF) == 0xFFF;
}

// The local coordinates of a or b, lane by lane as `takeB` says; the padding word stays a's.
void PickLocal(KnmCellPoint* into, const KnmCellPoint& a, const KnmCellPoint& b, __m128 takeB) {
    const __m128 la = _mm_loadu_ps(&a.m_local.x), lb = _mm_loadu_ps(&b.m_local.x);
    const __m128 mask = _mm_and_ps(takeB, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    _mm_storeu_ps(&into->m_local.x, _mm_or_ps(_mm_and_ps(mask, lb), _mm_andnot_ps(mask, la)));
}

// The smallest box around both. It starts as a's box and takes b's coordinate on each axis where b
// reaches further, so ties keep a's.
Box Union(const KnmCellPoint& aMin, const KnmCellPoint& aMax, const KnmCellPoint& bMin,
          const KnmCellPoint& bMax) {
    Box u{aMin, aMax};
    // Boxes of one cell (the usual case): the cell gap is 0, so each axis's test is the sign
    // of the scaled local difference, all three lanes at once and with the same rounding.
    if (SameCell(aMin, bMin) && SameCell(aMax, bMax)) {
        // With minima 5 (a) and 2 (b) on an axis the gap is positive and b's is taken; with 2 and
        // 5 it is negative and a's stays. Only the locals need picking, as the cells are equal.
        const __m128 k = _mm_set1_ps(knmInvCellSize), zero = _mm_setzero_ps();
        const __m128 minGap =
            _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(&aMin.m_local.x), _mm_loadu_ps(&bMin.m_local.x)), k);
        const __m128 maxGap =
            _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(&aMax.m_local.x), _mm_loadu_ps(&bMax.m_local.x)), k);
        PickLocal(&u.min, aMin, bMin, _mm_cmpnle_ps(minGap, zero)); // not 0 ≥ gap, NaN included
        PickLocal(&u.max, aMax, bMax, _mm_cmplt_ps(maxGap, zero));  // 0 > gap
        return u;
    }
    // The cells differ somewhere, so locals cannot be compared alone. If cells were 8 wide, a at
    // cell 1, local −3 and b at cell 0, local 2 lie at 5 and 2: the gap −1 is below (−3 − 2) / 8 =
    // −0.625, so b's is the lower minimum.
    for (int axis = 0; axis < 3; ++axis) {
        if (!KnmCellGreaterEqual(bMin, aMin, axis)) SetAxis(&u.min, bMin, axis);
        if (KnmCellGreater(bMax, aMax, axis)) SetAxis(&u.max, bMax, axis);
    }
    return u;
}
Box Union(const KnmBvhNode& a, const KnmBvhNode& b) {
    return Union(a.m_min, a.m_max, b.m_min, b.m_max);
}

// Insertion cost: the sum of the box's three extents.
float Cost(const Box& b) {
    // Extents of 2, 1 and 3 cost 6. Unlike a volume, the sum does not drop to zero for a box that
    // is flat on one axis.
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        sum += KnmCellGap(b.max, b.min, axis) * static_cast<float>(knmCellSize) +
               (LocalOf(b.max, axis) - LocalOf(b.min, axis));
    return sum;
}

} // namespace

// Adds up six blocks, each at least 16 bytes even for n = 0. The 192n is room for 2n nodes of 96
// bytes, and the last term is one 32-bit word per 32 of those nodes, rounded up. For n = 100: 3200
// + 800 + 400 + 800 + 19200 + 32 = 24432. It must stay in step with what Init carves from the
// heap.
uint32_t knmDynamicBvhWorkBytes(uint32_t n) {
    auto atLeast16 = [](uint64_t v) { return static_cast<uint32_t>(std::max<uint64_t>(v, 16)); };
    return atLeast16(32ull * n) + atLeast16(Knm_RoundUp16(8ull * n)) + atLeast16(Knm_RoundUp16(4ull * n)) +
           atLeast16(Knm_RoundUp16(8ull * n)) + atLeast16(192ull * n) +
           atLeast16(Knm_RoundUp16(4ull * ((2ull * n + 31) / 32)));
}

// The heap comes first because the map and the node pool are both carved from it. A tree with n
// leaves has n − 1 inner nodes, so 2n slots hold it.
void KnmDynamicBvh::Init(uint32_t n, void* buffer, uint32_t bytes) {
    m_heap.Initialize(buffer, bytes);
    m_maxProxies = n;
    m_proxyMap.Initialize(&m_heap, n);
    m_treeNodes.Initialize(&m_heap, 2 * n);
    m_kind = 0;
    Clear();
}

// Forgets the nodes and the map entries together; a map entry left behind would name a leaf that
// is gone.
void KnmDynamicBvh::Clear() {
    m_root = -1;
    m_treeNodes.Clear();
    m_proxyMap.Clear();
    m_numProxies = 0;
}

int32_t KnmDynamicBvh::LeafOf(uint32_t proxyId) const {
    const uint32_t* leaf = m_proxyMap.Find(proxyId);
    return leaf != nullptr ? static_cast<int32_t>(*leaf) : -1;
}

// Everything but the links starts at zero: no leaf flag, height 0, count 0. The caller has to fill
// in the box and the count.
uint32_t KnmDynamicBvh::NewNode() {
    KnmBvhNode node{};
    node.m_parent = kKnmBvhNone;
    node.m_left = kKnmBvhNone;
    node.m_right = kKnmBvhNone;
    return m_treeNodes.Push(node);
}

// For inner nodes only, as a leaf's links are filter masks. Only the box is redone; height and
// count are left to the caller.
void KnmDynamicBvh::FitToChildren(uint32_t i) {
    KnmBvhNode& node = Node(i);
    const Box u = Union(Node(node.m_left), Node(node.m_right));
    node.m_min = u.min;
    node.m_max = u.max;
}

// Swaps the taller child's taller grandchild (the right one on ties) with the shorter child, and
// marks the taller child moved.
void KnmDynamicBvh::Rotate(uint32_t j) {
    // Called when the children's heights differ by 10 or more, so the taller child cannot be a
    // leaf and has grandchildren to give. The top node keeps its index, so m_root and the link
    // from above stay valid, and it keeps the same leaves, so its box and count stand too. Its
    // height is left to the caller.
    KnmBvhNode& top = Node(j);
    const bool leftTaller = Node(top.m_left).m_height > Node(top.m_right).m_height;
    const uint32_t tall = leftTaller ? top.m_left : top.m_right;
    const uint32_t shortSide = leftTaller ? top.m_right : top.m_left;
    KnmBvhNode& t = Node(tall);
    const bool firstTaller = Node(t.m_left).m_height > Node(t.m_right).m_height;
    // L taller: a (its left) moves up when taller, else b; R taller: c (its left) or d.
    uint32_t& slot = firstTaller ? t.m_left : t.m_right;
    // Read before the slot is overwritten below, or the index of the rising grandchild would be
    // lost.
    const uint32_t up = slot;
    KnmBvhNode& upNode = Node(up);
    KnmBvhNode& down = Node(shortSide);
    // The taller child gains the shorter side's leaves and loses the grandchild's: with 12, 1 and
    // 8 leaves it ends at 12 + 1 − 8 = 5.
    t.m_info = t.m_info + down.m_info - upNode.m_info;
    slot = shortSide;
    down.m_parent = tall;
    (leftTaller ? top.m_right : top.m_left) = up;
    upNode.m_parent = j;
    // The shorter side may hold the leaf just inserted: its new parent has changed below it.
    t.m_flags |= kKnmBvhNodeMoved;
    // Needed before the caller works out the top node's height, which reads this one.
    t.m_height = static_cast<uint16_t>(1 + std::max(Node(t.m_left).m_height, Node(t.m_right).m_height));
    FitToChildren(tall);
}

int32_t KnmDynamicBvh::Insert(int32_t start, uint32_t proxyId, uint32_t filterSelf, uint32_t filterTarget,
                              uint8_t motion, uint8_t priority, uint16_t group, uint16_t subGroup,
                              const KnmCellPoint& center, KnmFloat3 halfExtent) {
    // A second leaf under the same id could not be reached through the map, which leads from an id
    // to one leaf.
    KNM_ASSERT_AT(!m_proxyMap.Contains(proxyId), KNM_BVH_PATH, 49, "!proxyExists");
    if (start == -1) start = m_root;
    const uint32_t leaf = NewNode();
    {
        KnmBvhNode& n = Node(leaf);
        KnmPaddedBox(center, halfExtent, &n.m_min, &n.m_max);
        n.m_proxyId = proxyId;
        // The masks sit where an inner node keeps its children; the leaf flag set below is what
        // tells the two uses apart.
        n.m_left = filterSelf;
        n.m_right = filterTarget;
        n.m_group = group;
        n.m_subGroup = subGroup;
        n.m_motion = motion;
        // The mask keeps a large priority out of the leaf and moved bits: 5 is stored as 1, giving
        // 1 + 4 + 8 = 13.
        n.m_flags =
            static_cast<uint8_t>((priority & kKnmBvhNodePriorityMask) | kKnmBvhNodeLeaf | kKnmBvhNodeMoved);
        n.m_info = 1;
    }
    m_proxyMap.Insert(proxyId, leaf);
    m_numProxies = static_cast<uint32_t>(m_proxyMap.size());
    if (m_root == -1) {
        m_root = static_cast<int32_t>(leaf);
        return m_root;
    }

    uint32_t at = static_cast<uint32_t>(start);
    // Each inner node passed will have the new leaf below it, so its count and moved flag are
    // updated on the way down. The climb afterwards mends only boxes and heights.
    while (!Node(at).IsLeaf()) {
        KnmBvhNode& n = Node(at);
        n.m_flags |= kKnmBvhNodeMoved;
        ++n.m_info;
        const KnmBvhNode& added = Node(leaf);
        const KnmBvhNode& left = Node(n.m_left);
        const KnmBvhNode& right = Node(n.m_right);
        // The next level's four nodes are read while this level's costs are worked out.
        for (const KnmBvhNode* child : {&left, &right})
            if (!child->IsLeaf()) {
                PrefetchNode(&Node(child->m_left));
                PrefetchNode(&Node(child->m_right));
            }
        // The whole cost of each union is compared, not its growth: a left child already costing
        // 30 that would not grow loses to a right child that grows from 2 to 6. Equal costs go
        // right.
        const float costLeft = Cost(Union(added, left));
        const float costRight = Cost(Union(added, right));
        at = costLeft < costRight ? n.m_left : n.m_right;
    }

    const uint32_t sibling = at;
    const uint32_t inner = NewNode();
    // These references are taken after both nodes have been pushed, so none is held across a push.
    KnmBvhNode& s = Node(sibling);
    KnmBvhNode& l = Node(leaf);
    KnmBvhNode& p = Node(inner);
    const Box u = Union(s, l);
    p.m_min = u.min;
    p.m_max = u.max;
    p.m_left = sibling;
    p.m_right = leaf;
    // The descent ends at a leaf, so the new inner node holds exactly two: the one found and the
    // one added.
    p.m_info = 2;
    KNM_ASSERT_AT(p.m_info == s.m_info + l.m_info, KNM_BVH_PATH, 97, "node.info == ins.info + leaf.info");
    p.m_height = 1;
    p.m_flags |= kKnmBvhNodeMoved;
    // Saved before the sibling's parent link is redirected; it is the only way back to the node
    // that must adopt the new one.
    const uint32_t oldParent = s.m_parent;
    p.m_parent = oldParent;
    s.m_parent = inner;
    l.m_parent = inner;
    // The sibling was the whole tree, so there is no ancestor to refit.
    if (static_cast<int32_t>(sibling) == m_root) {
        m_root = static_cast<int32_t>(inner);
        return m_root;
    }
    KnmBvhNode& g = Node(oldParent);
    (g.m_left == sibling ? g.m_left : g.m_right) = inner;

    uint32_t j = oldParent;
    // Works upward, so both children's boxes and heights are final when a node is handled. The
    // height is set after the possible rotation, which changes the children. Heights 12 and 2
    // rotate, 11 and 2 do not.
    while (true) {
        FitToChildren(j);
        KnmBvhNode& n = Node(j);
        const int heightLeft = Node(n.m_left).m_height, heightRight = Node(n.m_right).m_height;
        if (std::abs(heightLeft - heightRight) >= 10) Rotate(j);
        n.m_height = static_cast<uint16_t>(1 + std::max(Node(n.m_left).m_height, Node(n.m_right).m_height));
        if (n.m_parent == kKnmBvhNone) break;
        j = n.m_parent;
    }
    return static_cast<int32_t>(j);
}

// The leaf's parent would be left with one child, so it goes too and the leaf's sibling takes its
// place. An unknown id changes nothing.
int32_t KnmDynamicBvh::Remove(uint32_t proxyId) {
    const uint32_t* found = m_proxyMap.Find(proxyId);
    if (found == nullptr) return m_root;
    const uint32_t leaf = *found;
    KNM_ASSERT_AT(Node(leaf).IsLeaf(), KNM_BVH_PATH, 272, "leaf.isLeaf()");
    m_proxyMap.Erase(proxyId);
    m_numProxies = static_cast<uint32_t>(m_proxyMap.size());
    // Read before the leaf's slot is given back. A leaf that is the root has no parent, which is
    // why the root case returns before the parent is looked up.
    const uint32_t parent = Node(leaf).m_parent;
    m_treeNodes.Remove(leaf);
    if (static_cast<int32_t>(leaf) == m_root) {
        m_root = -1;
        return -1;
    }
    KnmBvhNode& p = Node(parent);
    // The sibling and the grandparent are both noted before the parent's slot is freed.
    const uint32_t other = p.m_left == leaf ? p.m_right : p.m_left;
    const uint32_t grand = p.m_parent;
    m_treeNodes.Remove(parent);
    // The parent was the root, so the sibling becomes the root and no ancestor is left to mend.
    if (grand == kKnmBvhNone) {
        Node(other).m_parent = kKnmBvhNone;
        m_root = static_cast<int32_t>(other);
        return m_root;
    }
    KnmBvhNode& g = Node(grand);
    (g.m_left == parent ? g.m_left : g.m_right) = other;
    Node(other).m_parent = grand;

    // Up from the grandparent: boxes shrink until one still holds its new box; counts drop on
    // every ancestor; a node already marked moved (and settled) ends the marking.
    bool settled = false;
    uint32_t n = grand;
    while (true) {
        KnmBvhNode& node = Node(n);
        if (!settled) {
            const Box u = Union(Node(node.m_left), Node(node.m_right));
            settled = KnmCellBoxContains(node.m_min, node.m_max, u.min, u.max);
            node.m_min = u.min;
            node.m_max = u.max;
        }
        // Stops before this node's own count has dropped; the loop after this one therefore starts
        // at n itself, and each ancestor is counted down exactly once.
        if (settled && (node.m_flags & kKnmBvhNodeMoved) != 0) break;
        KNM_ASSERT_AT(node.m_info > 0, KNM_BVH_PATH, 314, "curr.info > 0");
        node.m_flags |= kKnmBvhNodeMoved;
        --node.m_info;
        // The root has been counted down here, so the second loop has nothing left to do.
        if (node.m_parent == kKnmBvhNone) return m_root;
        n = node.m_parent;
    }
    for (uint32_t a = n; a != kKnmBvhNone; a = Node(a).m_parent) {
        KNM_ASSERT_AT(Node(a).m_info > 0, KNM_BVH_PATH, 325, "m_treeNodes[ nodeId ].info > 0");
        --Node(a).m_info;
    }
    return static_cast<int32_t>(n);
}

// Every live node of the pool rather than a walk of the tree: the same nodes, and no stack that
// a deep tree could overflow.
void KnmDynamicBvh::ClearMovedFlags() {
    for (uint32_t i = 0; i < m_treeNodes.usedRange(); ++i)
        if (!m_treeNodes.IsFree(i)) m_treeNodes.m_data[i].m_flags &= static_cast<uint8_t>(~kKnmBvhNodeMoved);
}

#define KNM_CONTAINER_PATH KNM_PATH_SRC "low_level/broadphase/knm_broadphase"

// Without a stack: parent links lead back up, and the node we came from says where to go next.
uint32_t KnmDynamicBvh::CheckInfo(uint32_t node) {
    KnmBvhNode& start = Node(node);
    if (start.IsLeaf()) {
        start.m_info = 1;
        return 1;
    }
    // The parent of the starting node marks the end of the walk. For the root it is kKnmBvhNone,
    // which also equals `from` at the start, so the walk begins as if arriving from above.
    const uint32_t stop = start.m_parent;
    uint32_t at = node, from = stop;
    // For a node with two leaves: arriving from the parent, it checks the left leaf and swaps
    // back; arriving from the left, it does the same on the right; arriving from the right, it
    // checks 1 + 1 against its count and goes up. A leaf is never current at the top of the loop,
    // since its links are masks.
    while (at != stop) {
        const KnmBvhNode& n = Node(at);
        const uint32_t parent = n.m_parent;
        if (from == parent) {
            from = at;
            at = n.m_left;
            if (Node(at).IsLeaf()) {
                KNM_ASSERT_AT(Node(at).m_info == 1, KNM_CONTAINER_PATH, 809, "node.info == 1");
                std::swap(at, from); // back at n, having come from its left
            }
        } else if (from == n.m_left) {
            from = at;
            at = n.m_right;
            if (Node(at).IsLeaf()) {
                KNM_ASSERT_AT(Node(at).m_info == 1, KNM_CONTAINER_PATH, 824, "node.info == 1");
                std::swap(at, from);
            }
        } else {
            // Reached only after both subtrees have been checked, so the children's counts can be
            // relied on here.
            KNM_ASSERT_AT(
                n.m_info == Node(n.m_left).m_info + Node(n.m_right).m_info, KNM_CONTAINER_PATH, 838,
                "node.info == tree->m_treeNodes[node.left].info + tree->m_treeNodes[node.right].info");
            from = at;
            at = parent;
        }
    }
    return start.m_info;
}

void KnmDynamicBvh::Print() const {
    if (m_treeNodes.size() == 0 || m_root < 0) return;
    Knm_DebugPrintf("------------ Dynamic AABB Tree ------------\n");
    uint32_t at = static_cast<uint32_t>(m_root), depth = 0;
    while (true) {
        const KnmBvhNode& n = Node(at);
        char line[1024];
        int used = 0;
        // The dashes stop at 1022 characters (depth 511), which leaves snprintf at least two
        // bytes; it cuts off the text that does not fit.
        for (uint32_t d = 0; d < depth && used + 2 < static_cast<int>(sizeof line); ++d) {
            line[used++] = '-';
            line[used++] = '-';
        }
        float volume = 1.0f;
        for (int axis = 0; axis < 3; ++axis)
            volume *= KnmCellGap(n.m_max, n.m_min, axis) * static_cast<float>(knmCellSize) +
                      (LocalOf(n.m_max, axis) - LocalOf(n.m_min, axis));
        const uint32_t shift = (n.m_flags & kKnmBvhNodeMoved) ? 1 : 0;
        // The two child numbers printed for a leaf are its filter masks, not node indices.
        if (n.IsLeaf())
            std::snprintf(line + used, sizeof line - static_cast<size_t>(used),
                          "%u depth:%u shift:%u parent:%u child:%u,%u volume %f info:%u proxyId %u ", at,
                          depth, shift, n.m_parent, n.m_left, n.m_right, static_cast<double>(volume),
                          n.m_info, n.m_proxyId);
        else
            std::snprintf(line + used, sizeof line - static_cast<size_t>(used),
                          "%u depth:%u shift:%u parent:%u child:%u,%u volume %f info:%u", at, depth, shift,
                          n.m_parent, n.m_left, n.m_right, static_cast<double>(volume), n.m_info);
        Knm_DebugPrintf("%s\n", line);
        if (!n.IsLeaf()) {
            for (uint32_t child : {n.m_left, n.m_right}) {
                const KnmBvhNode& c = Node(child);
                if (!KnmCellBoxContains(n.m_min, n.m_max, c.m_min, c.m_max)) {
                    Knm_DebugPrintf("error! %d - %d\n", static_cast<int>(at), static_cast<int>(child));
                    KNM_ASSERT_AT(false, KNM_CONTAINER_PATH, __LINE__, "child box inside its parent");
                }
            }
            at = n.m_left;
            ++depth;
            continue;
        }
        // Up to the first ancestor reached from its left, then across to its right.
        uint32_t child = at, parent = n.m_parent;
        // Each step up from a right child takes one off the depth; crossing to a sibling keeps it.
        // From a right leaf at depth 3 whose parent is a left child, the walk goes to depth 2 and
        // on to the parent's sibling, also at depth 2.
        while (parent != kKnmBvhNone && Node(parent).m_right == child) {
            child = parent;
            parent = Node(child).m_parent;
            --depth;
        }
        // The root was reached from its right side, or is itself a lone leaf: every node has been
        // printed.
        if (parent == kKnmBvhNone) return;
        at = Node(parent).m_right;
    }
}
