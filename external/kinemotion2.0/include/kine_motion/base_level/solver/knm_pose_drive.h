// The pose drive: pulls a chain of jointed bodies (a ragdoll) towards the rest pose its type-6
// joints describe, without the constraint solver. For each entry only the child body B moves,
// towards where the joint and the parent body A place it, as a body of unit mass and inertia;
// other joint types in the list are left alone. The caller orders the entries from the heaviest
// body outward, measures the error, then snaps, drives by velocity, or both.
//
//   KnmPoseDrive_SortEntries(entries, n, bodies, work, n * 8);
//   if (KnmPoseDrive_MeanSquaredError(entries, n, states, joints) > limit)
//       KnmPoseDrive_SnapPose(entries, n, states, joints, h);
//   KnmPoseDrive_SolveVelocity(entries, n, states, joints, h, dt);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

#include <cstdint>

struct KnmPoseDriveEntry {
    uint32_t m_jointId;      // into the world's joint array
    uint32_t m_rigidBodyIdA; // the parent
    uint32_t m_rigidBodyIdB; // the child, the one that moves
    float m_rate;
};
static_assert(sizeof(KnmPoseDriveEntry) == 16);

/// e / (e + 0.05) × s.
inline float KnmSoftErrorScale(float e, float s) {
    return e / (e + kKnmJointSoftness) * s;
}
/// One wrap by 2π when past ±2π.
inline float KnmWrapAngle(float x) {
    if (x > kKnmJointTwoPi) return x - kKnmJointTwoPi;
    if (x < -kKnmJointTwoPi) return x + kKnmJointTwoPi;
    return x;
}

/// Breadth first from the heaviest body: an entry follows the one that placed its body A.
/// Entries never reached stay behind. KNM_ERR_OUT_OF_BUFFER below count × 8 work bytes.
KnmStatus KnmPoseDrive_SortEntries(KnmPoseDriveEntry* entries, uint32_t count, const KnmRigidBody* bodies,
                                   void* work, uint32_t workBytes);
/// Mean squared angle between each body B and its target orientation, over every entry of any
/// joint type (count 0: not a number).
float KnmPoseDrive_MeanSquaredError(const KnmPoseDriveEntry* entries, uint32_t count,
                                    const KnmRigidState* states, const KnmJoint* joints);
/// Moves each body B the fraction h × rate of the way to its target position and orientation.
void KnmPoseDrive_SnapPose(const KnmPoseDriveEntry* entries, uint32_t count, KnmRigidState* states,
                           const KnmJoint* joints, float h);
/// The three linear rows in their limits and the twist and swing rows, from the velocities as
/// they were before the entry's first row; changes only body B's velocities.
void KnmPoseDrive_SolveVelocity(const KnmPoseDriveEntry* entries, uint32_t count, KnmRigidState* states,
                                const KnmJoint* joints, float h, float tau);
/// The linear rows without limits or error terms: removes the anchors' relative velocity.
void KnmPoseDrive_SolveAnchorVelocity(const KnmPoseDriveEntry* entries, uint32_t count, KnmRigidState* states,
                                      const KnmJoint* joints);
/// Frame F against target frame T: angles (twist, swing, 0) about the axes (F's x, the swing
/// axis, their cross product), the axes as the columns of `axes`.
void KnmSwingTwist(const KnmMatrix3& target, const KnmMatrix3& frame, KnmFloat3* angles, KnmMatrix3* axes);
