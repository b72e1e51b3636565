// KnmContactManifold: the persistent contact record of one body pair (up to four points kept
// across steps for warm starting, plus a slice of closest points handed out each step), and
// KnmContactStore, the world's pool of them with the closest-point area. One thread at a time
// per manifold; the store's create, free and reserve calls from one thread.
//
//   knmInitContactStore(&store, maxPairs, buffer, bytes);
//   store.CreateManifold(idA, idB, &index);          // a new pair
//   store.m_pool.Get(index).AddContactPoint(...);    // detection
//   store.m_pool.Get(index).Refresh(pA, qA, pB, qB); // next step, after the bodies moved
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sub_data.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_row.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_pool_array.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kKnmManifoldMaxPoints = 4;

// Also called KnmContactPoint.
struct KnmManifoldPoint {
    uint8_t m_duration; // refreshes survived, up to 255
    uint8_t m_reserved[3];
    KnmSubData m_subDataA;
    KnmSubData m_subDataB;
    float m_distance; // along the normal; negative when penetrating
    KnmFloat3 m_localPointA;
    KnmFloat3 m_localPointB;
    KnmSolverRow m_normalRow; // direction: the normal, from body B towards body A
    KnmSolverRow m_frictionRow0;
    KnmSolverRow m_frictionRow1;
};
static_assert(sizeof(KnmManifoldPoint) == 160 && offsetof(KnmManifoldPoint, m_distance) == 36 &&
              offsetof(KnmManifoldPoint, m_normalRow) == 64);

struct KnmClosestPoint {
    KnmSubData m_subDataA;
    KnmSubData m_subDataB;
    float m_distance;
    KnmFloat3 m_localPointA;
    KnmFloat3 m_localPointB;
    KnmSolverRow m_normalRow;
    KnmSolverRow m_row1;
};
static_assert(sizeof(KnmClosestPoint) == 124);

// Also called KnmPairContact and KnmContactCache.
struct alignas(16) KnmContactManifold {
    uint32_t m_rigidBodyIdA;
    uint32_t m_rigidBodyIdB;
    uint16_t m_duration; // steps in a row that ended with points, up to 65535
    uint16_t m_numContactPoints;
    uint16_t m_numClosestPoints;
    uint16_t m_closestPointCapacity;
    float m_restitution; // -1 until the solver writes them
    float m_friction;
    float m_rollingFriction;
    KnmSolverRow m_rollingFrictionRow;
    KnmManifoldPoint m_points[kKnmManifoldMaxPoints];
    KnmClosestPoint* m_closestPoints; // the slice of the store's area; null when none
    uint64_t m_reserved[3];
    uint8_t m_kept; // 1: detection kept a resting pair's points unchanged this step

    uint32_t getRigidBodyIdA() const { return m_rigidBodyIdA; }
    uint32_t getRigidBodyIdB() const { return m_rigidBodyIdB; }

    /// Matches the point to a held one (within 0.01 in both bodies' spaces), or takes a free
    /// slot, or replaces one: a fifth point always gets in, the deepest held point stays.
    void AddContactPoint(float distance, const KnmFloat3& normal, const KnmFloat3& localA,
                         const KnmFloat3& localB, const KnmSubData& subDataA, const KnmSubData& subDataB);
    /// Merges every point of another manifold of the same pair (asserts that it is).
    void Merge(const KnmContactManifold& other);
    void MergeContactPoint(const KnmManifoldPoint& point);
    /// The held point nearest in the larger of its two squared distances (below 1e-4), or -1.
    int32_t FindContactPoint(const KnmFloat3& localA, const KnmFloat3& localB) const;
    /// With four points held: the slot whose loss keeps the largest area, never the deepest.
    int32_t FindReplaceIndex(const KnmFloat3& localA, float distance) const;
    void AddClosestPoint(float distance, const KnmFloat3& normal, const KnmFloat3& localA,
                         const KnmFloat3& localB, const KnmSubData& subDataA, const KnmSubData& subDataB);
    void SetClosestPointBuffer(KnmClosestPoint* points, uint16_t capacity);
    /// The end of a step without refresh: duration counts on or restarts; closest points go.
    void Reset();
    /// Drops points that separated (> 0.01) or slid (drift² > 0.002) after the bodies moved,
    /// then as Reset. Both positions in one frame.
    void Refresh(const KnmFloat3& positionA, const KnmQuat& orientationA, const KnmFloat3& positionB,
                 const KnmQuat& orientationB);

private:
    void RemovePoint(uint32_t i);
};
static_assert(sizeof(KnmContactManifold) == 752 && offsetof(KnmContactManifold, m_rollingFrictionRow) == 28 &&
              offsetof(KnmContactManifold, m_points) == 60 &&
              offsetof(KnmContactManifold, m_closestPoints) == 704 &&
              offsetof(KnmContactManifold, m_kept) == 736);

/// The largest squared length of the cross products of the three pairings' diagonals.
float knmQuadAreaMeasure(const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, const KnmFloat3& p3);

struct KnmContactRowTerms;

// Also called KnmContactPool.
struct KnmContactStore {
    KnmHeapManager m_heap;
    uint32_t m_maxManifolds;
    uint32_t m_closestPointCapacity;
    uint32_t m_closestPointsUsed;
    KnmPoolArray<KnmContactManifold> m_pool;
    KnmClosestPoint* m_closestPoints; // null when the capacity is 0
    // Per pair record, lent by a running solver stage from its scratch; null outside one.
    KnmContactRowTerms* m_solverTerms = nullptr;

    /// KNM_ERR_OUT_OF_BUFFER when every manifold is in use.
    [[nodiscard]] KnmStatus CreateManifold(uint16_t rigidBodyIdA, uint16_t rigidBodyIdB, uint32_t* index);
    /// An index not in use changes nothing. 0.
    KnmStatus FreeManifold(uint32_t index);
    /// n consecutive records of the area, or null (nothing changed) when they do not fit.
    KnmClosestPoint* ReserveClosestPoints(uint32_t n);
    void ClearClosestPoints() { m_closestPointsUsed = 0; }
    /// Frees every manifold and every closest point.
    void Clear();
    /// The pair's manifold, or null when its index was never handed out since the last Clear.
    KnmContactManifold* GetContact(const KnmConstraintPair& pair);
};

/// Bytes a store of n manifolds needs before closest points, from a 16-aligned buffer.
uint64_t knmContactStoreBytes(uint32_t n);
/// Sets the store up over the buffer: n manifolds, then as many closest points as the rest
/// holds. KNM_ERR_OUT_OF_BUFFER (store untouched) when the manifolds do not fit.
KnmStatus knmInitContactStore(KnmContactStore* store, uint32_t n, void* buffer, uint32_t bytes);
/// The pair pool's size rule: manifolds, free-id stack and bit table, plus `extra` bytes.
uint32_t KnmContactPool_QueryBytes(uint32_t n, uint32_t extra);
/// KNM_ERR_OUT_OF_BUFFER below KnmContactPool_QueryBytes(n, 0), else knmInitContactStore.
KnmStatus KnmContactPool_Init(KnmContactStore* store, uint32_t n, void* buffer, uint32_t bytes);
/// callback(manifold, body A, body B, user) for each pair in order until it answers false.
void KnmForEachPairContact(KnmContactStore* store, const KnmConstraintPair* pairs, uint32_t count,
                           bool (*callback)(KnmContactManifold* manifold, uint32_t idA, uint32_t idB,
                                            void* user),
                           void* user);
