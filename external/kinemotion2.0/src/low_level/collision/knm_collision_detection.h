// The collision-detection stage: every pair of the step through the shape-pair contact table,
// its points into the pair's persistent manifold, fast pairs' speculative points into a slice
// of the store's closest-point area. Serial on the calling thread, or in four jobs per worker
// of the task manager; both give every manifold the same contents (only where the slices lie
// in the area, and which pairs lose theirs when it is full, depends on timing).
//
//   KnmCollisionDetectionParam param = {pairs, count, states, collidables, numStates, &store, dt};
//   const KnmStatus s = knmRunCollisionDetection(&context, &param); // KNM_ERR_OUT_OF_BUFFER: area full
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_collidable_implementation.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"
#include "external/kinemotion2.0/src/low_level/task/knm_task_manager.h"

#include "core/threads/spin_lock.h"

#include <cstdint>

struct KnmCollisionDetectionParam {
    KnmConstraintPair* m_pairs; // 16-aligned
    uint32_t m_numPairs;
    KnmRigidState* m_rigidStates;       // 16-aligned, by rigid body id
    const KnmCollidable* m_collidables; // 16-aligned, by rigid body id
    uint32_t m_numRigidStates;
    KnmContactStore* m_contacts;
    float m_timeStep; // seconds, above 0
};

/// One job's share of the parallel form.
struct KnmCollisionTaskArg {
    int32_t m_firstPair;
    uint32_t m_numPairs;
    uint32_t m_subHeapBytes; // 0x20000
    uint8_t* m_subHeap;
    uint32_t m_result;
};
static_assert(sizeof(KnmCollisionTaskArg) == 32);

/// What every job reads. The lock guards the store's used count of closest-point records, the
/// one thing the jobs share.
struct KnmCollisionTaskShared {
    mutable sysSpinLock m_reservationLock; // rank LockRank::kKnmClosestPoints
    KnmContactStore* m_contacts;
    KnmConstraintPair* m_pairs;
    KnmRigidState* m_rigidStates;
    const KnmCollidable* m_collidables;
    uint32_t m_numRigidStates;
    float m_timeStep;
};

constexpr uint32_t kKnmCollisionSubHeapBytes = 0x20000;

/// KNM_ERR_INVALID_VALUE for a null pointer or a time step not above 0, KNM_ERR_INVALID_ALIGN for
/// pairs, states or collidables off 16; else 0.
KnmStatus knmCheckCollisionDetectionParam(const KnmCollisionDetectionParam* param);
/// The parallel form when the context has workers and kKnmPipelineParallelDetection, else the
/// serial one; checks nothing itself. (KnmDetectPairContacts.)
KnmStatus knmRunCollisionDetection(KnmPipelineContext* context, const KnmCollisionDetectionParam* param);
/// Checks the record, then every pair in order with one 128 KiB sub-heap of `heap`.
/// KNM_ERR_OUT_OF_BUFFER (every pair still done) when closest points found no room; the same
/// (no pair done) when `heap` has no room for the sub-heap.
KnmStatus knmCollisionDetectionSerial(KnmHeapManager* heap, const KnmCollisionDetectionParam* param);
/// Four jobs per worker, each with its own range of pairs and sub-heap (fewer when the
/// context's heap cannot hold that many sub-heaps); the record must pass the check. The
/// lowest-numbered job's failure, else 0; KNM_ERR_OUT_OF_BUFFER (no pair done) when not even
/// one sub-heap fits.
KnmStatus knmCollisionDetectionParallel(KnmPipelineContext* context, const KnmCollisionDetectionParam* param);
/// The job routine: runs the pairs of its KnmCollisionTaskArg and stores its status there.
void knmCollisionDetectionTask(kdx::Kinemotion::KnmTaskArgs* args, uint32_t jobIndex);

/// A conservative test of the core sphere's sweep against the other shape's box carried along
/// the other body's motion.
bool knmCheckCoreSphereSweep(float radius, const KnmShape* other, const KnmFloat3& sphereStart,
                             const KnmFloat3& sphereEnd, const KnmTransform3& otherStart,
                             const KnmTransform3& otherEnd);
/// The motion types collide (bit 7 masked), not both asleep, not asleep against type 0.
bool knmPairNeedsDetection(const KnmConstraintPair& pair);
/// Both allowed to rest (0x40), neither moved (0x04) nor of type 4, both below 0.2 linear and
/// 0.3 angular speed.
bool knmIsRestingPair(const KnmRigidState& a, const KnmRigidState& b, const KnmFloat3& linearA,
                      const KnmFloat3& linearB, const KnmFloat3& angularA, const KnmFloat3& angularB);
/// The transform a time step later: the rotation's quaternion (recovered from its matrix) turned
/// by the angular velocity, the position moved by the linear one. (Also KnmPredictTransform.)
void knmIntegrateTransform(KnmTransform3* out, float timeStep, const KnmTransform3& transform,
                           const KnmFloat3& linearVelocity, const KnmFloat3& angularVelocity);
