// KnmLargeCompound: the geometry of a large-compound shape, up to n child shapes in a pool and a
// tree of boxes over them, all carved from one caller buffer. Insertion descends to the cheaper
// side and never rebalances; removal never shrinks a box. The walks visit children by box,
// tree against tree, or along a line. Built and changed on one thread; the walks only read,
// so any number of threads may walk one compound at once.
//
//   KnmLargeCompound c;
//   knmLargeCompoundInit(&c, n, buffer, knmLargeCompoundBytes(n));
//   const uint32_t shape = c.m_shapes.Push(child);
//   knmLargeCompoundInsert(&c, kKnmCompoundNone, shape, child.m_categoryBits, child.m_collidesWithBits,
//                          centre, halfExtent);
//   c.QueryBox(&OnChild, query, &user);
//
// A buffer of knmLargeCompoundBytes(n) + knmLargeCompoundIndexBytes(n) also holds a query index:
// a flat four-wide tree over the leaf boxes. After a change, box walks go down the tree until
// they have cost about what building the index does (n / 16 walks), then one of them builds it;
// from then on a box walk finds the overlapping leaves through it and reports them in the
// tree's own order, so the children, their order and the early stop are those of the walk
// down the tree. Change the tree only through Insert, Remove and Clear.
//
// Also called KnmCompoundContainer (the shape geometry of the compound walks and the large-mesh
// kernels; the solver's weld record keeps that name).
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_implementation.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_pool_array.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kKnmCompoundNone = 0xFFFFFFFFu;

// Masks of KnmCompoundNode::m_nodeFlags.
enum : uint8_t {
    kKnmCompoundNodeInUse = 0x01,
    kKnmCompoundNodeLeaf = 0x02,
};

struct KnmCompoundNode {
    uint32_t m_parent; // kKnmCompoundNone at the root
    uint32_t m_childA; // inner: first child; leaf: filter self
    uint32_t m_childB; // inner: second child; leaf: filter target
    uint8_t m_depth;   // written by the dump only
    uint8_t m_reserved[2];
    uint8_t m_nodeFlags;
    uint32_t m_shapeIndex; // leaf: the child's index in m_shapes
    KnmFloat3 m_aabbMin;   // in the compound's frame
    float m_pad0;
    KnmFloat3 m_aabbMax;
    float m_pad1;

    bool IsLeaf() const { return (m_nodeFlags & kKnmCompoundNodeLeaf) != 0; }
};
static_assert(sizeof(KnmCompoundNode) == 52 && offsetof(KnmCompoundNode, m_nodeFlags) == 15 &&
              offsetof(KnmCompoundNode, m_shapeIndex) == 16 && offsetof(KnmCompoundNode, m_aabbMin) == 20 &&
              offsetof(KnmCompoundNode, m_aabbMax) == 36);

/// The query of a box walk: the node layout without its last word.
struct KnmCompoundQueryBox {
    uint32_t m_word0 = kKnmCompoundNone;
    uint32_t m_filterSelf = 0xFFFFFFFFu;
    uint32_t m_filterTarget = 0xFFFFFFFFu;
    uint32_t m_word3 = 0;
    uint32_t m_unused = 0;
    KnmFloat3 m_aabbMin{};
    float m_pad0 = 0.0f;
    KnmFloat3 m_aabbMax{};
};
static_assert(sizeof(KnmCompoundQueryBox) == 48 && offsetof(KnmCompoundQueryBox, m_filterSelf) == 4 &&
              offsetof(KnmCompoundQueryBox, m_aabbMin) == 20 &&
              offsetof(KnmCompoundQueryBox, m_aabbMax) == 36);

/// A visited child: (leaf node index, child shape, user data); false ends the walk.
using KnmCompoundLeafCallback = bool (*)(uint32_t nodeIndex, const KnmShape* child, void* userData);
/// A pair of overlapping leaves of two compounds; false ends the walk.
using KnmCompoundLeafPairCallback = bool (*)(uint32_t nodeA, const KnmShape* childA, uint32_t nodeB,
                                             const KnmShape* childB, void* userData);

struct KnmCompoundContactContext;
struct KnmCompoundQueryIndex;

// KnmLargeCompound::m_queryIndexState: below kKnmCompoundIndexReady, the box walks made down the
// tree since the last change.
enum : uint32_t {
    kKnmCompoundIndexStale = 0, // the tree just changed
    kKnmCompoundIndexReady = 0xFFFFFFFDu,
    kKnmCompoundIndexBuilding = 0xFFFFFFFEu,
    kKnmCompoundIndexUnusable = 0xFFFFFFFFu, // a box outside its parent's (a NaN): walks go down the tree
};

struct KnmLargeCompound {
    uint32_t m_shapeCapacity;
    uint32_t m_root; // kKnmCompoundNone: empty
    uint32_t m_bufferBytes;
    void* m_buffer;
    KnmHeapManager m_heap;
    KnmPoolArray<KnmShape> m_shapes;
    KnmPoolArray<KnmCompoundNode> m_nodes; // twice the shape capacity
    KnmCompoundQueryIndex* m_queryIndex;   // null: the buffer had no room for one
    mutable uint32_t m_queryIndexState;    // atomic; kKnmCompoundIndex* above

    /// Every child whose node box overlaps the query's (touching counts) and whose leaf passes
    /// the filter against the query's words, first child first.
    void QueryBox(KnmCompoundLeafCallback callback, const KnmCompoundQueryBox& query, void* userData) const;
    /// Every pair of leaves, one of each compound, whose boxes overlap (the other's boxes carried
    /// into this frame by otherInThis) and whose filter words match both ways.
    void CollideCompound(const KnmLargeCompound& other, const KnmTransform3& otherInThis,
                         KnmCompoundLeafPairCallback callback, void* userData) const;
    /// The same with the child-pair contact step (KnmCompoundChildPairCallback).
    void CollideCompound(const KnmLargeCompound& other, const KnmTransform3& otherInThis,
                         KnmCompoundContactContext& context) const;
    /// Every child whose node box the whole line start + t·direction crosses (KnmLineIntersectsBox)
    /// and whose leaf passes the filter against the line's words.
    void CastLine(const KnmFloat3& start, const KnmFloat3& direction, uint32_t filterSelf,
                  uint32_t filterTarget, KnmCompoundLeafCallback callback, void* context) const;
};

/// The buffer a compound of n shapes needs: node ids, nodes, node bits, shape ids, shapes,
/// shape bits, each rounded to 16 and at least 16.
uint32_t knmLargeCompoundBytes(uint32_t n);
/// The room past knmLargeCompoundBytes(n) that gives box walks a query index (0 past 32 bits).
uint32_t knmLargeCompoundIndexBytes(uint32_t n);
/// KNM_ERR_OUT_OF_BUFFER when the size is below knmLargeCompoundBytes(n); KNM_ERR_INVALID_VALUE
/// for a null buffer and KNM_ERR_INVALID_ALIGN for one that is not 16-aligned (the pools'
/// blocks would not fit). Empty compound on success, with a query index when the buffer also
/// holds knmLargeCompoundIndexBytes(n).
KnmStatus knmLargeCompoundInit(KnmLargeCompound* compound, uint32_t n, void* buffer, uint32_t bytes);
/// Empty tree, both pools emptied.
void knmLargeCompoundClear(KnmLargeCompound* compound);
/// The internal heap's stack back to empty (the pools' blocks are handed out again by the next Init).
void knmLargeCompoundResetHeap(KnmLargeCompound* compound);
/// A new leaf of box centre ± (half extent + 0.001), descending from startNode (kKnmCompoundNone:
/// the root) towards the child whose union with it costs less (ties go to the second). Returns
/// the leaf's node index.
uint32_t knmLargeCompoundInsert(KnmLargeCompound* compound, uint32_t startNode, uint32_t shapeIndex,
                                uint32_t filterA, uint32_t filterB, const KnmFloat3& centre,
                                const KnmFloat3& halfExtent);
/// Takes the leaf out; kKnmCompoundNone when the tree is now empty, the root when the leaf's
/// sibling became it, else the node where the refit stopped.
uint32_t knmLargeCompoundRemove(KnmLargeCompound* compound, uint32_t leaf);
/// callback(leaf node index, child shape, user word) for the leaves, first child first, until
/// it answers false.
void knmLargeCompoundForEachLeaf(const KnmLargeCompound* compound, KnmCompoundLeafCallback callback,
                                 void* user);
/// (a & d) != 0 and (b & c) != 0: a leaf's filter words (a, b) against a query's (c, d).
inline bool knmCompoundFilterPass(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a & d) != 0 && (b & c) != 0;
}
/// The tree through Knm_DebugPrintf; writes each node's depth byte.
void knmLargeCompoundPrint(KnmLargeCompound* compound);
