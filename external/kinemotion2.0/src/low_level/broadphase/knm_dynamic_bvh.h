// KnmDynamicBvh: the broadphase tree of boxes, one leaf per proxy (keyed by rigid body id), two
// children per inner node, kept balanced on insertion. Boxes are cell positions (integer cell and
// float local offset) and are compared in cell terms, never as world floats, so far-apart cells
// keep their precision. All memory comes from one caller buffer carved at Init.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_hash_map.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_pool_array.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <cstddef>
#include <cstdint>

// Node flags: bits 0-1 the proxy's solver priority.
enum : uint8_t {
    kKnmBvhNodePriorityMask = 0x03,
    kKnmBvhNodeLeaf = 0x04,
    kKnmBvhNodeMoved = 0x08, // the node or something below it changed since the last clear
};
constexpr uint32_t kKnmBvhNone = 0xFFFFFFFFu;

struct KnmBroadphaseSegment;  // knm_broadphase_query.h
struct KnmBroadphaseCallback; // knm_broadphase_query.h
/// How far a leaf's box reaches beyond its proxy's box on every side.
constexpr float kKnmBvhLeafMargin = 0.001f;

/// The stored box of a proxy: its own box grown by the leaf margin on every side.
inline void KnmPaddedBox(const KnmCellPoint& center, KnmFloat3 halfExtent, KnmCellPoint* min,
                         KnmCellPoint* max) {
    *min = center;
    *max = center;
    min->m_local = {center.m_local.x - halfExtent.x - kKnmBvhLeafMargin,
                    center.m_local.y - halfExtent.y - kKnmBvhLeafMargin,
                    center.m_local.z - halfExtent.z - kKnmBvhLeafMargin};
    max->m_local = {center.m_local.x + halfExtent.x + kKnmBvhLeafMargin,
                    center.m_local.y + halfExtent.y + kKnmBvhLeafMargin,
                    center.m_local.z + halfExtent.z + kKnmBvhLeafMargin};
}

// Also called KnmBroadphaseNode (tree form).
struct KnmBvhNode {
    KnmCellPoint m_min;
    KnmCellPoint m_max;
    uint32_t m_proxyId; // leaves; 0 in inner nodes
    uint32_t m_parent;  // kKnmBvhNone for the root
    uint16_t m_group;   // leaves; 0xFFFF none
    uint16_t m_subGroup;
    uint32_t m_left;  // inner nodes; leaves: contact filter self mask
    uint32_t m_right; // inner nodes; leaves: contact filter target mask
    uint32_t m_reserved;
    uint32_t m_info;   // leaves below (1 for a leaf)
    uint16_t m_height; // 0 for a leaf; kept by insertion only
    uint8_t m_motion;  // leaves: motion type in bits 0-6, bit 7 sleeping
    uint8_t m_flags;

    bool IsLeaf() const { return (m_flags & kKnmBvhNodeLeaf) != 0; }
    uint32_t FilterSelf() const { return m_left; }
    uint32_t FilterTarget() const { return m_right; }
};
static_assert(sizeof(KnmBvhNode) == 96 && offsetof(KnmBvhNode, m_proxyId) == 64 &&
              offsetof(KnmBvhNode, m_group) == 72 && offsetof(KnmBvhNode, m_left) == 76 &&
              offsetof(KnmBvhNode, m_info) == 88 && offsetof(KnmBvhNode, m_height) == 92 &&
              offsetof(KnmBvhNode, m_flags) == 95);

/// Per axis, a ≥ b (and a > b) in cell terms: (a.cell − b.cell) against (b.local − a.local) / cell size.
/// Inline: the tree walks call them for every node they test.
inline float KnmCellGap(const KnmCellPoint& a, const KnmCellPoint& b, int axis) {
    const int32_t ca = (&a.m_cell.x)[axis], cb = (&b.m_cell.x)[axis];
    return static_cast<float>(static_cast<int64_t>(ca) - cb); // 64 bits: far cells cannot wrap
}
inline bool KnmCellGreaterEqual(const KnmCellPoint& a, const KnmCellPoint& b, int axis) {
    return KnmCellGap(a, b, axis) >= ((&b.m_local.x)[axis] - (&a.m_local.x)[axis]) * knmInvCellSize;
}
inline bool KnmCellGreater(const KnmCellPoint& a, const KnmCellPoint& b, int axis) {
    return KnmCellGap(a, b, axis) > ((&b.m_local.x)[axis] - (&a.m_local.x)[axis]) * knmInvCellSize;
}
/// Whether box (min, max) holds box (innerMin, innerMax) on every axis, faces touching included.
inline bool KnmCellBoxContains(const KnmCellPoint& min, const KnmCellPoint& max, const KnmCellPoint& innerMin,
                               const KnmCellPoint& innerMax) {
    for (int axis = 0; axis < 3; ++axis)
        if (!KnmCellGreaterEqual(innerMin, min, axis) || !KnmCellGreaterEqual(max, innerMax, axis))
            return false;
    return true;
}

/// Buffer bytes for a tree of n proxies (16-byte aligned buffer).
uint32_t knmDynamicBvhWorkBytes(uint32_t n);

// Also called KnmDynamicTree; KnmCellPoint_Less(a, b) is KnmCellGreater(b, a, axis).
struct KnmDynamicBvh {
    uint32_t m_maxProxies;
    int32_t m_root; // −1 when empty
    uint32_t m_numProxies;
    KnmHeapManager m_heap;
    KnmHashMap m_proxyMap; // proxy id → leaf index
    KnmPoolArray<KnmBvhNode> m_treeNodes;
    uint32_t m_kind; // 0

    void Init(uint32_t n, void* buffer, uint32_t bytes);
    void Clear();
    /// Empties the embedded heap only.
    void ResetHeap() { m_heap.Clear(); }

    /// Adds a leaf for the proxy, descending from `start` (−1: the root). Returns the leaf when the
    /// tree was empty, else the node where the refit ended (no meaning to callers).
    int32_t Insert(int32_t start, uint32_t proxyId, uint32_t filterSelf, uint32_t filterTarget,
                   uint8_t motion, uint8_t priority, uint16_t group, uint16_t subGroup,
                   const KnmCellPoint& center, KnmFloat3 halfExtent);
    /// The root when the id is absent; −1 when the tree became empty; else where the upward walk
    /// stopped (or the root).
    int32_t Remove(uint32_t proxyId);
    void ClearMovedFlags();

    // Queries (knm_broadphase_query.cpp): depth first, left before right, pruning subtrees whose box
    // fails the test.
    void CastSegment(const KnmBroadphaseSegment& segment, float radius,
                     const KnmBroadphaseCallback& callback) const;
    void QueryAabb(const KnmCellPoint& min, const KnmCellPoint& max,
                   const KnmBroadphaseCallback& callback) const;
    void QuerySphere(const KnmCellPoint& point, float radius, const KnmBroadphaseCallback& callback) const;
    void Traverse(const KnmBroadphaseCallback& callback) const;

    /// Checks the leaf counts below a node (a leaf's is set to 1) and returns the node's count;
    /// a wrong count stops the program.
    uint32_t CheckInfo(uint32_t node);
    /// One debug line per node, depth first, left first; stops the program when a child's box
    /// pokes out of its parent's. Writes nothing into the tree.
    void Print() const;

    KnmBvhNode& Node(uint32_t i) { return m_treeNodes.Get(i); }
    const KnmBvhNode& Node(uint32_t i) const { return m_treeNodes.Get(i); }
    /// The leaf of a proxy, or −1.
    int32_t LeafOf(uint32_t proxyId) const;

private:
    uint32_t NewNode();
    void FitToChildren(uint32_t i);
    void Rotate(uint32_t j);
};
