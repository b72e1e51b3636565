#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_walk_stack.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <xmmintrin.h>

#define KNM_COMPOUND_PATH KNM_PATH_SRC "low_level/rigidbody/knm_large_compound"

// Four boxes side by side, one per lane, and what each lane holds: a leaf's rank in the tree's
// walk order (top bit set) or another node. An empty lane's box is NaN, so it never overlaps.
struct KnmCompoundQueryNode {
    float m_min[3][4];
    float m_max[3][4];
    uint32_t m_child[4];
};
static_assert(sizeof(KnmCompoundQueryNode) == 112);

struct KnmCompoundQueryIndex {
    uint32_t m_nodeCapacity;
    uint32_t m_leafCapacity;
    uint32_t m_nodeCount;
    uint32_t m_leafCount;
    KnmCompoundQueryNode* m_nodes; // [0] the root while m_leafCount > 0
    uint32_t* m_leafByRank;        // leaf node index by walk order
    uint32_t* m_order;             // ranks, sorted in place while building
};

namespace knm_large_compound {

KnmAabb BoxOf(const KnmCompoundNode& n) {
    return KnmAabb_Set(n.m_aabbMin, n.m_aabbMax);
}
void SetBox(KnmCompoundNode& n, const KnmAabb& box) {
    n.m_aabbMin = box.m_min;
    n.m_aabbMax = box.m_max;
}

// A node back to the pool, no longer marked in use (the shape-box routine reads that bit).
void Free(KnmPoolArray<KnmCompoundNode>& nodes, uint32_t i) {
    nodes.Get(i).m_nodeFlags = 0;
    nodes.Remove(i);
}

// A walk that could not take spill room ends with what it found; said once per process.
void SpillFailed() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        Knm_DebugPrintf(
            "KnmLargeCompound: no memory for a walk deeper than its stack; the walk ended early\n");
}

// Node box against a box held in registers: closed on every axis, a NaN counts as apart.
inline bool Overlaps(const KnmCompoundNode& n, __m128 lo, __m128 hi) {
    const __m128 nodeMin = _mm_loadu_ps(&n.m_aabbMin.x); // fourth lane: the pad word
    const __m128 nodeMax = _mm_loadu_ps(&n.m_aabbMax.x);
    const __m128 both = _mm_and_ps(_mm_cmple_ps(nodeMin, hi), _mm_cmpge_ps(nodeMax, lo));
    return (_mm_movemask_ps(both) & 7) == 7;
}

// The walk of QueryBox and CastLine: a node passes `test`, an inner node hands the walk to its
// first child with its second behind it, a leaf that passes the filter meets the callback.
// Children are tested before they are pushed, without a branch on the answer: the same leaves
// in the same order as testing each node when popped, with half the stack traffic.
template <class Test>
void WalkLeaves(const KnmLargeCompound& c, Test test, uint32_t filterSelf, uint32_t filterTarget,
                KnmCompoundLeafCallback callback, void* user) {
    if (c.m_root == kKnmCompoundNone || !test(c.m_nodes.Get(c.m_root))) return;
    const KnmCompoundNode* nodes = c.m_nodes.m_data;
    const uint32_t capacity = c.m_nodes.m_maxData;
    KnmWalkStack<uint32_t, 512> stack;
    stack.Push(c.m_root);
    while (!stack.Empty()) {
        const uint32_t i = stack.Pop();
        const KnmCompoundNode& n = c.m_nodes.Get(i);
        if (!n.IsLeaf()) {
            const uint32_t a = n.m_childA, b = n.m_childB;
            // A child is read only once its index is known to lie in the pool; its use bit is
            // checked when it is popped.
            KNM_ASSERT_AT(a < capacity && b < capacity, KNM_POOL_PATH, 268, "i < m_maxData");
            if (!stack.Reserve(2)) return SpillFailed();
            stack.PushIf(b, test(nodes[b]));
            stack.PushIf(a, test(nodes[a]));
            continue;
        }
        if (!knmCompoundFilterPass(n.m_childA, n.m_childB, filterSelf, filterTarget)) continue;
        if (!callback(i, &c.m_shapes.Get(n.m_shapeIndex), user)) return;
    }
}

constexpr uint32_t kIndexLeaf = 0x80000000u;
// Each level pushes at most four and pops one: 3 × 20 + 1 entries fit the walk's stack.
constexpr uint32_t kIndexMaxDepth = 20;
constexpr uint32_t kIndexStack = 64;
// More overlapping leaves than this: the walk goes down the tree instead.
constexpr uint32_t kIndexMaxHits = 256;

uint64_t Align16(uint64_t bytes) {
    return (bytes + 15) & ~uint64_t{15};
}
// A node per three leaves and a little: every node but the last ones has four lanes in use.
uint64_t IndexNodeCapacity(uint32_t n) {
    return uint64_t{n} * 2 / 3 + 2;
}

std::atomic_ref<uint32_t> IndexState(const KnmLargeCompound& c) {
    return std::atomic_ref<uint32_t>(c.m_queryIndexState);
}
void MarkIndexStale(KnmLargeCompound& c) {
    IndexState(c).store(kKnmCompoundIndexStale, std::memory_order_relaxed);
}

// Closed containment with ordered compares: false when either box holds a NaN.
bool Inside(const KnmCompoundNode& child, const KnmCompoundNode& parent) {
    return parent.m_aabbMin.x <= child.m_aabbMin.x && parent.m_aabbMin.y <= child.m_aabbMin.y &&
           parent.m_aabbMin.z <= child.m_aabbMin.z && parent.m_aabbMax.x >= child.m_aabbMax.x &&
           parent.m_aabbMax.y >= child.m_aabbMax.y && parent.m_aabbMax.z >= child.m_aabbMax.z;
}

float Axis(const KnmFloat3& v, uint32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

struct IndexBuilder {
    const KnmLargeCompound& c;
    KnmCompoundQueryIndex& x;

    const KnmCompoundNode& Leaf(uint32_t rank) const { return c.m_nodes.m_data[x.m_leafByRank[rank]]; }
    float Centre(uint32_t rank, uint32_t axis) const {
        const KnmCompoundNode& n = Leaf(rank);
        return Axis(n.m_aabbMin, axis) + Axis(n.m_aabbMax, axis);
    }

    // Halves the ranks [b, e) at the median centre along the axis where the centres spread most.
    uint32_t Split(uint32_t b, uint32_t e) const {
        float lo[3], hi[3];
        for (uint32_t a = 0; a < 3; ++a) lo[a] = hi[a] = Centre(x.m_order[b], a);
        for (uint32_t i = b + 1; i < e; ++i)
            for (uint32_t a = 0; a < 3; ++a) {
                const float v = Centre(x.m_order[i], a);
                lo[a] = std::min(lo[a], v);
                hi[a] = std::max(hi[a], v);
            }
        uint32_t axis = 0;
        for (uint32_t a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
        const uint32_t mid = b + (e - b) / 2;
        std::nth_element(x.m_order + b, x.m_order + mid, x.m_order + e, [&](uint32_t p, uint32_t q) {
            const float cp = Centre(p, axis), cq = Centre(q, axis);
            return cp < cq || (cp == cq && p < q);
        });
        return mid;
    }

    // The node over the ranks [b, e): up to four groups, one per lane. kKnmCompoundNone when the
    // index has no room or grows too deep.
    uint32_t Node(uint32_t b, uint32_t e, uint32_t depth) {
        if (x.m_nodeCount == x.m_nodeCapacity || depth > kIndexMaxDepth) return kKnmCompoundNone;
        const uint32_t id = x.m_nodeCount++;
        KnmCompoundQueryNode& q = x.m_nodes[id];
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (uint32_t a = 0; a < 3; ++a)
            for (uint32_t k = 0; k < 4; ++k) q.m_min[a][k] = q.m_max[a][k] = nan;
        uint32_t bounds[5];
        uint32_t groups = 4;
        if (e - b <= 4) {
            groups = e - b;
            for (uint32_t k = 0; k <= groups; ++k) bounds[k] = b + k;
        } else {
            const uint32_t m = Split(b, e);
            bounds[0] = b, bounds[1] = Split(b, m), bounds[2] = m, bounds[3] = Split(m, e), bounds[4] = e;
        }
        for (uint32_t k = 0; k < groups; ++k) {
            const uint32_t gb = bounds[k], ge = bounds[k + 1];
            KnmFloat3 lo = Leaf(x.m_order[gb]).m_aabbMin, hi = Leaf(x.m_order[gb]).m_aabbMax;
            for (uint32_t i = gb + 1; i < ge; ++i) {
                const KnmCompoundNode& n = Leaf(x.m_order[i]);
                lo = {std::min(lo.x, n.m_aabbMin.x), std::min(lo.y, n.m_aabbMin.y),
                      std::min(lo.z, n.m_aabbMin.z)};
                hi = {std::max(hi.x, n.m_aabbMax.x), std::max(hi.y, n.m_aabbMax.y),
                      std::max(hi.z, n.m_aabbMax.z)};
            }
            for (uint32_t a = 0; a < 3; ++a) {
                q.m_min[a][k] = Axis(lo, a);
                q.m_max[a][k] = Axis(hi, a);
            }
            if (ge - gb == 1) {
                q.m_child[k] = x.m_order[gb] | kIndexLeaf;
                continue;
            }
            const uint32_t child = Node(gb, ge, depth + 1);
            if (child == kKnmCompoundNone) return kKnmCompoundNone;
            q.m_child[k] = child;
        }
        for (uint32_t k = groups; k < 4; ++k) q.m_child[k] = 0;
        return id;
    }

    // The leaves in walk order, then the node tree over them. False when the index cannot stand
    // in for the walk: a box outside its parent's, or more leaves or depth than it has room for.
    bool Build() {
        x.m_nodeCount = x.m_leafCount = 0;
        if (c.m_root == kKnmCompoundNone) return true;
        KnmWalkStack<uint32_t, 512> stack;
        stack.Push(c.m_root);
        while (!stack.Empty()) {
            const uint32_t i = stack.Pop();
            const KnmCompoundNode& n = c.m_nodes.Get(i);
            if (n.IsLeaf()) {
                if (x.m_leafCount == x.m_leafCapacity) return false;
                x.m_leafByRank[x.m_leafCount++] = i;
                continue;
            }
            // A leaf that overlaps a query then overlaps every node above it: the index may test
            // the leaves alone.
            if (!Inside(c.m_nodes.Get(n.m_childA), n) || !Inside(c.m_nodes.Get(n.m_childB), n)) return false;
            if (!stack.Push(n.m_childB) || !stack.Push(n.m_childA)) return false;
        }
        for (uint32_t r = 0; r < x.m_leafCount; ++r) x.m_order[r] = r;
        return Node(0, x.m_leafCount, 1) != kKnmCompoundNone;
    }
};

// The box walk through the index: the overlapping leaves by rank, then the callbacks in rank
// order. False, having called nothing, when more leaves overlap than it keeps.
bool IndexedQueryBox(const KnmLargeCompound& c, const KnmCompoundQueryIndex& x,
                     const KnmCompoundQueryBox& query, KnmCompoundLeafCallback callback, void* user) {
    if (x.m_leafCount == 0) return true;
    const __m128 loX = _mm_set1_ps(query.m_aabbMin.x), loY = _mm_set1_ps(query.m_aabbMin.y),
                 loZ = _mm_set1_ps(query.m_aabbMin.z);
    const __m128 hiX = _mm_set1_ps(query.m_aabbMax.x), hiY = _mm_set1_ps(query.m_aabbMax.y),
                 hiZ = _mm_set1_ps(query.m_aabbMax.z);
    uint32_t stack[kIndexStack];
    uint32_t hits[kIndexMaxHits];
    uint32_t depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const KnmCompoundQueryNode& q = x.m_nodes[stack[--depth]];
        const __m128 x0 = _mm_and_ps(_mm_cmple_ps(_mm_load_ps(q.m_min[0]), hiX),
                                     _mm_cmpge_ps(_mm_load_ps(q.m_max[0]), loX));
        const __m128 y0 = _mm_and_ps(_mm_cmple_ps(_mm_load_ps(q.m_min[1]), hiY),
                                     _mm_cmpge_ps(_mm_load_ps(q.m_max[1]), loY));
        const __m128 z0 = _mm_and_ps(_mm_cmple_ps(_mm_load_ps(q.m_min[2]), hiZ),
                                     _mm_cmpge_ps(_mm_load_ps(q.m_max[2]), loZ));
        for (uint32_t mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_and_ps(_mm_and_ps(x0, y0), z0)));
             mask != 0; mask &= mask - 1) {
            const uint32_t child = q.m_child[__builtin_ctz(mask)];
            if ((child & kIndexLeaf) == 0) {
                stack[depth++] = child;
                continue;
            }
            if (count == kIndexMaxHits) return false;
            hits[count++] = child & ~kIndexLeaf;
        }
    }
    // Few hits as a rule: an insertion sort.
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t v = hits[i];
        uint32_t j = i;
        for (; j > 0 && hits[j - 1] > v; --j) hits[j] = hits[j - 1];
        hits[j] = v;
    }
    for (uint32_t h = 0; h < count; ++h) {
        const uint32_t i = x.m_leafByRank[hits[h]];
        const KnmCompoundNode& n = c.m_nodes.Get(i);
        if (!knmCompoundFilterPass(n.m_childA, n.m_childB, query.m_filterSelf, query.m_filterTarget))
            continue;
        if (!callback(i, &c.m_shapes.Get(n.m_shapeIndex), user)) break;
    }
    return true;
}

// The index ready for a walk, or null when the walk goes down the tree. A changed tree gets its
// index once n / 16 walks have gone down it, about what a build costs (1,000 children: a build
// of some 110 us against walks of 1.5 us), so a compound changed every few walks is not rebuilt
// for each. The walk that finds the count due builds; the others go down the tree meanwhile.
const KnmCompoundQueryIndex* ReadyIndex(const KnmLargeCompound& c) {
    if (c.m_queryIndex == nullptr) return nullptr;
    std::atomic_ref<uint32_t> state = IndexState(c);
    uint32_t s = state.load(std::memory_order_acquire);
    if (s < kKnmCompoundIndexReady) {
        if (s < c.m_shapeCapacity / 16) {
            state.compare_exchange_strong(s, s + 1, std::memory_order_relaxed, std::memory_order_relaxed);
            return nullptr;
        }
        if (!state.compare_exchange_strong(s, kKnmCompoundIndexBuilding, std::memory_order_acquire,
                                           std::memory_order_acquire))
            return s == kKnmCompoundIndexReady ? c.m_queryIndex : nullptr;
        s = IndexBuilder{c, *c.m_queryIndex}.Build() ? kKnmCompoundIndexReady : kKnmCompoundIndexUnusable;
        state.store(s, std::memory_order_release);
    }
    return s == kKnmCompoundIndexReady ? c.m_queryIndex : nullptr;
}

} // namespace knm_large_compound

uint32_t knmLargeCompoundIndexBytes(uint32_t n) {
    using namespace knm_large_compound;
    const uint64_t total = Align16(sizeof(KnmCompoundQueryIndex)) +
                           IndexNodeCapacity(n) * sizeof(KnmCompoundQueryNode) + 2 * Align16(uint64_t{n} * 4);
    return total > 0xFFFFFFFFull ? 0u : static_cast<uint32_t>(total);
}

uint32_t knmLargeCompoundBytes(uint32_t n) {
    auto term = [](uint64_t bytes) { return bytes == 0 ? uint64_t{16} : (bytes + 15) & ~uint64_t{15}; };
    const uint64_t nodes = uint64_t{n} * 2;
    const uint64_t total = term(nodes * 4) + term(nodes * sizeof(KnmCompoundNode)) +
                           term(((nodes + 31) / 32) * 4) + term(uint64_t{n} * 4) +
                           term(uint64_t{n} * sizeof(KnmShape)) + term(((uint64_t{n} + 31) / 32) * 4);
    // A size past 32 bits fits no buffer: the set-up then refuses it.
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

KnmStatus knmLargeCompoundInit(KnmLargeCompound* compound, uint32_t n, void* buffer, uint32_t bytes) {
    if (compound == nullptr || buffer == nullptr) return KNM_ERR_INVALID_VALUE;
    const uint32_t need = knmLargeCompoundBytes(n);
    if (bytes < need || need == 0xFFFFFFFFu) return KNM_ERR_OUT_OF_BUFFER;
    // The pools take 16-aligned blocks; from a misaligned start they would outgrow the size.
    if ((reinterpret_cast<uintptr_t>(buffer) & 15) != 0) return KNM_ERR_INVALID_ALIGN;
    compound->m_shapeCapacity = n;
    compound->m_bufferBytes = bytes;
    compound->m_buffer = buffer;
    compound->m_heap.Initialize(buffer, bytes);
    compound->m_shapes.Initialize(&compound->m_heap, n);
    compound->m_nodes.Initialize(&compound->m_heap, n * 2);
    compound->m_root = kKnmCompoundNone;
    compound->m_queryIndex = nullptr;
    knm_large_compound::MarkIndexStale(*compound);
    const uint32_t indexBytes = knmLargeCompoundIndexBytes(n);
    if (indexBytes != 0 && bytes - need >= indexBytes) {
        if (void* block = compound->m_heap.TryAllocate(indexBytes, 16)) {
            auto* base = static_cast<uint8_t*>(block);
            auto* x = static_cast<KnmCompoundQueryIndex*>(block);
            const uint64_t nodes = knm_large_compound::IndexNodeCapacity(n);
            base += knm_large_compound::Align16(sizeof(KnmCompoundQueryIndex));
            x->m_nodeCapacity = static_cast<uint32_t>(nodes);
            x->m_leafCapacity = n;
            x->m_nodeCount = x->m_leafCount = 0;
            x->m_nodes = reinterpret_cast<KnmCompoundQueryNode*>(base);
            base += nodes * sizeof(KnmCompoundQueryNode);
            x->m_leafByRank = reinterpret_cast<uint32_t*>(base);
            base += knm_large_compound::Align16(uint64_t{n} * 4);
            x->m_order = reinterpret_cast<uint32_t*>(base);
            compound->m_queryIndex = x;
        }
    }
    return KNM_OK;
}

void knmLargeCompoundClear(KnmLargeCompound* compound) {
    knm_large_compound::MarkIndexStale(*compound);
    compound->m_root = kKnmCompoundNone;
    compound->m_shapes.Clear();
    compound->m_nodes.Clear();
}

void knmLargeCompoundResetHeap(KnmLargeCompound* compound) {
    compound->m_queryIndex = nullptr; // its block goes back with the pools'
    compound->m_heap.Clear();
}

uint32_t knmLargeCompoundInsert(KnmLargeCompound* compound, uint32_t startNode, uint32_t shapeIndex,
                                uint32_t filterA, uint32_t filterB, const KnmFloat3& centre,
                                const KnmFloat3& halfExtent) {
    knm_large_compound::MarkIndexStale(*compound);
    KnmPoolArray<KnmCompoundNode>& nodes = compound->m_nodes;
    KnmCompoundNode leaf{};
    leaf.m_parent = kKnmCompoundNone;
    leaf.m_childA = filterA;
    leaf.m_childB = filterB;
    leaf.m_nodeFlags = kKnmCompoundNodeInUse | kKnmCompoundNodeLeaf;
    leaf.m_shapeIndex = shapeIndex;
    leaf.m_aabbMin = {centre.x - halfExtent.x - 0.001f, centre.y - halfExtent.y - 0.001f,
                      centre.z - halfExtent.z - 0.001f};
    leaf.m_aabbMax = {centre.x + halfExtent.x + 0.001f, centre.y + halfExtent.y + 0.001f,
                      centre.z + halfExtent.z + 0.001f};
    const KnmAabb box = knm_large_compound::BoxOf(leaf);
    const uint32_t id = nodes.Push(leaf);
    if (compound->m_root == kKnmCompoundNone) {
        compound->m_root = id;
        return id;
    }

    uint32_t s = startNode == kKnmCompoundNone ? compound->m_root : startNode;
    for (;;) {
        const KnmCompoundNode& n = nodes.Get(s);
        if (n.IsLeaf()) break;
        const float ca = KnmAabb_Size(box, knm_large_compound::BoxOf(nodes.Get(n.m_childA)));
        const float cb = KnmAabb_Size(box, knm_large_compound::BoxOf(nodes.Get(n.m_childB)));
        s = ca >= cb ? n.m_childB : n.m_childA;
    }

    const uint32_t oldParent = nodes.Get(s).m_parent;
    KnmCompoundNode inner{};
    inner.m_parent = oldParent;
    inner.m_childA = s;
    inner.m_childB = id;
    inner.m_nodeFlags = kKnmCompoundNodeInUse;
    inner.m_shapeIndex = kKnmCompoundNone;
    knm_large_compound::SetBox(inner, KnmAabb_Union(box, knm_large_compound::BoxOf(nodes.Get(s))));
    const uint32_t p = nodes.Push(inner);
    nodes.Get(s).m_parent = p;
    nodes.Get(id).m_parent = p;
    if (oldParent == kKnmCompoundNone) {
        compound->m_root = p;
        return id;
    }

    KnmCompoundNode& g = nodes.Get(oldParent);
    (g.m_childA == s ? g.m_childA : g.m_childB) = p;
    uint32_t updated = p;
    for (uint32_t i = oldParent; i != kKnmCompoundNone;) {
        KnmCompoundNode& n = nodes.Get(i);
        if (KnmAabb_Contains(knm_large_compound::BoxOf(n), knm_large_compound::BoxOf(nodes.Get(updated))))
            break;
        knm_large_compound::SetBox(n, KnmAabb_Union(knm_large_compound::BoxOf(nodes.Get(n.m_childA)),
                                                    knm_large_compound::BoxOf(nodes.Get(n.m_childB))));
        updated = i;
        i = n.m_parent;
    }
    return id;
}

uint32_t knmLargeCompoundRemove(KnmLargeCompound* compound, uint32_t leaf) {
    knm_large_compound::MarkIndexStale(*compound);
    KnmPoolArray<KnmCompoundNode>& nodes = compound->m_nodes;
    const KnmCompoundNode l = nodes.Get(leaf);
    KNM_ASSERT_AT(l.IsLeaf(), KNM_COMPOUND_PATH, __LINE__, "m_nodeFlags&kKnmCompoundNodeLeaf");
    knm_large_compound::Free(nodes, leaf);
    if (leaf == compound->m_root) {
        compound->m_root = kKnmCompoundNone;
        return kKnmCompoundNone;
    }
    const uint32_t p = l.m_parent;
    const KnmCompoundNode parent = nodes.Get(p);
    const uint32_t sibling = parent.m_childA == leaf ? parent.m_childB : parent.m_childA;
    const uint32_t g = parent.m_parent;
    knm_large_compound::Free(nodes, p);
    nodes.Get(sibling).m_parent = g;
    if (g == kKnmCompoundNone) {
        compound->m_root = sibling;
        return sibling;
    }
    KnmCompoundNode& grand = nodes.Get(g);
    (grand.m_childA == p ? grand.m_childA : grand.m_childB) = sibling;
    for (uint32_t i = g; i != kKnmCompoundNone;) {
        KnmCompoundNode& n = nodes.Get(i);
        const KnmAabb u = KnmAabb_Union(knm_large_compound::BoxOf(nodes.Get(n.m_childA)),
                                        knm_large_compound::BoxOf(nodes.Get(n.m_childB)));
        if (KnmAabb_Contains(knm_large_compound::BoxOf(n), u)) return i;
        knm_large_compound::SetBox(n, u);
        i = n.m_parent;
    }
    return compound->m_root;
}

void knmLargeCompoundForEachLeaf(const KnmLargeCompound* compound, KnmCompoundLeafCallback callback,
                                 void* user) {
    if (callback == nullptr || compound->m_root == kKnmCompoundNone) return;
    KnmWalkStack<uint32_t, 512> stack;
    stack.Push(compound->m_root);
    while (!stack.Empty()) {
        const uint32_t i = stack.Top();
        const KnmCompoundNode& n = compound->m_nodes.Get(i);
        if (!n.IsLeaf()) {
            // The inner node's slot takes its second child; the first goes on top.
            stack.Top() = n.m_childB;
            if (!stack.Push(n.m_childA)) return knm_large_compound::SpillFailed();
            continue;
        }
        stack.Pop();
        if (!callback(i, &compound->m_shapes.Get(n.m_shapeIndex), user)) return;
    }
}

void knmLargeCompoundPrint(KnmLargeCompound* compound) {
    if (compound->m_root == kKnmCompoundNone) return;
    Knm_DebugPrintf("------------ Dynamic AABB Tree ------------\n");
    KnmPoolArray<KnmCompoundNode>& nodes = compound->m_nodes;
    const uint32_t limit = compound->m_shapeCapacity * 2;
    struct Entry {
        uint32_t node, depth; // the depth kept here as well: the byte wraps past 255
    };
    KnmWalkStack<Entry, 512> stack;
    nodes.Get(compound->m_root).m_depth = 0;
    stack.Push({compound->m_root, 0});
    while (!stack.Empty()) {
        const Entry e = stack.Pop();
        KnmCompoundNode& n = nodes.Get(e.node);
        // The indent in pieces: one print holds 1024 bytes, a deep tree's indent more.
        static const char kSpaces[] = "                                                                ";
        for (uint32_t left = e.depth * 2; left > 0;) {
            const uint32_t piece = left < sizeof(kSpaces) - 1 ? left : sizeof(kSpaces) - 1;
            Knm_DebugPrintf("%.*s", static_cast<int>(piece), kSpaces);
            left -= piece;
        }
        const float volume = KnmAabb_Size(knm_large_compound::BoxOf(n));
        if (e.node < limit && (n.m_nodeFlags & 3) == 3)
            Knm_DebugPrintf("%u shapeId:%d parent:%d child:%d,%d volume %f\n", e.node,
                            static_cast<int>(n.m_shapeIndex), static_cast<int>(n.m_parent),
                            static_cast<int>(n.m_childA), static_cast<int>(n.m_childB),
                            static_cast<double>(volume));
        else
            Knm_DebugPrintf("%u parent:%d child:%d,%d volume %f\n", e.node, static_cast<int>(n.m_parent),
                            static_cast<int>(n.m_childA), static_cast<int>(n.m_childB),
                            static_cast<double>(volume));
        if (n.IsLeaf()) continue;
        for (uint32_t child : {n.m_childA, n.m_childB}) {
            KnmCompoundNode& c = nodes.Get(child);
            if (!KnmAabb_Contains(knm_large_compound::BoxOf(n), knm_large_compound::BoxOf(c)))
                Knm_DebugPrintf("error! %d - %d\n", static_cast<int>(e.node), static_cast<int>(child));
            c.m_depth = static_cast<uint8_t>(e.depth + 1);
        }
        if (!stack.Push({n.m_childB, e.depth + 1}) || !stack.Push({n.m_childA, e.depth + 1}))
            return knm_large_compound::SpillFailed();
    }
}

void KnmLargeCompound::QueryBox(KnmCompoundLeafCallback callback, const KnmCompoundQueryBox& query,
                                void* userData) const {
    if (const KnmCompoundQueryIndex* index = knm_large_compound::ReadyIndex(*this))
        if (knm_large_compound::IndexedQueryBox(*this, *index, query, callback, userData)) return;
    const __m128 lo = _mm_setr_ps(query.m_aabbMin.x, query.m_aabbMin.y, query.m_aabbMin.z, 0.0f);
    const __m128 hi = _mm_setr_ps(query.m_aabbMax.x, query.m_aabbMax.y, query.m_aabbMax.z, 0.0f);
    knm_large_compound::WalkLeaves(
        *this, [lo, hi](const KnmCompoundNode& n) { return knm_large_compound::Overlaps(n, lo, hi); },
        query.m_filterSelf, query.m_filterTarget, callback, userData);
}

void KnmLargeCompound::CastLine(const KnmFloat3& start, const KnmFloat3& direction, uint32_t filterSelf,
                                uint32_t filterTarget, KnmCompoundLeafCallback callback,
                                void* context) const {
    knm_large_compound::WalkLeaves(
        *this,
        [&](const KnmCompoundNode& n) {
            return KnmLineIntersectsBox(knm_large_compound::BoxOf(n), start, direction);
        },
        filterSelf, filterTarget, callback, context);
}

void KnmLargeCompound::CollideCompound(const KnmLargeCompound& other, const KnmTransform3& otherInThis,
                                       KnmCompoundLeafPairCallback callback, void* userData) const {
    if (m_root == kKnmCompoundNone || other.m_root == kKnmCompoundNone) return;
    const KnmMatrix3 absR = {{_mm_andnot_ps(_mm_set1_ps(-0.0f), otherInThis.col[0]),
                              _mm_andnot_ps(_mm_set1_ps(-0.0f), otherInThis.col[1]),
                              _mm_andnot_ps(_mm_set1_ps(-0.0f), otherInThis.col[2])}};
    struct Pair {
        uint32_t a, b;
    };
    KnmWalkStack<Pair, 512> stack;
    stack.Push({m_root, other.m_root});
    while (!stack.Empty()) {
        const Pair p = stack.Pop();
        const KnmCompoundNode& na = m_nodes.Get(p.a);
        const KnmCompoundNode& nb = other.m_nodes.Get(p.b);
        const KnmFloat3 c = (nb.m_aabbMin + nb.m_aabbMax) * 0.5f;
        const KnmFloat3 e = (nb.m_aabbMax - nb.m_aabbMin) * 0.5f;
        const KnmFloat3 cc = KnmTransform3_MulFloat3(otherInThis, c);
        const KnmFloat3 ee = KnmMatrix3_MulFloat3(absR, e);
        const KnmFloat3 lo = cc - ee, hi = cc + ee;
        if (!knm_large_compound::Overlaps(na, _mm_setr_ps(lo.x, lo.y, lo.z, 0.0f),
                                          _mm_setr_ps(hi.x, hi.y, hi.z, 0.0f)))
            continue;
        const bool leafA = na.IsLeaf(), leafB = nb.IsLeaf();
        bool pushed = true;
        if (!leafA && leafB) {
            pushed = stack.Push({na.m_childA, p.b}) && stack.Push({na.m_childB, p.b});
        } else if (!leafA) {
            pushed = stack.Push({na.m_childA, nb.m_childA}) && stack.Push({na.m_childA, nb.m_childB}) &&
                     stack.Push({na.m_childB, nb.m_childA}) && stack.Push({na.m_childB, nb.m_childB});
        } else if (!leafB) {
            pushed = stack.Push({p.a, nb.m_childA}) && stack.Push({p.a, nb.m_childB});
        } else if (knmCompoundFilterPass(na.m_childA, na.m_childB, nb.m_childA, nb.m_childB)) {
            if (!callback(p.a, &m_shapes.Get(na.m_shapeIndex), p.b, &other.m_shapes.Get(nb.m_shapeIndex),
                          userData))
                return;
        }
        if (!pushed) return knm_large_compound::SpillFailed();
    }
}
