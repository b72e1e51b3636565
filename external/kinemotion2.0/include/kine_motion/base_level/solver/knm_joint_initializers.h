// The initialisers that fill a pool slot as a joint of a type, from two rigid states: the basic
// forms (header and rows; anchors and frames left to the caller), the world forms (anchors and
// frames from one world point and a world axis or frame, the bodies where they stand now) and the
// frame forms (local anchors and frames given). A failed initialiser has written the header and
// the rows already: do not add such a joint to a world. Any thread, one joint per call.
//
//   KnmJoint& joint = joints.Get(joints.Allocate());
//   knmInitializeBallJoint(&joint, stateA, stateB, 0.8f);
//   joint.m_anchorA = ...; joint.m_anchorB = ...;
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

#include <cstdint>

struct KnmBallJointWorldParam {
    KnmCellPoint m_anchor; // the world anchor point
    KnmMatrix3 m_frame;    // world axes as columns
    uint8_t m_useFrame;    // non-zero: take m_frame when it is orthonormal, else the identity
    float m_damping;
};

/// The world record of the slider, shoulder, universal, swing-twist and hinge joints. The limits
/// read by type: swing-twist twist lower, twist upper, swing lower, swing upper; hinge and slider
/// lower, upper; shoulder twist lower, twist upper, swing 1, swing 2;
/// universal lower 1, upper 1, lower 2, upper 2.
struct KnmJointWorldParam {
    KnmCellPoint m_anchor;
    KnmVector3 m_axis;  // the joint's X axis in world space, when no frame is taken
    KnmMatrix3 m_frame; // world axes as columns
    uint8_t m_useFrame; // non-zero: take m_frame when it is orthonormal, else the axis frame
    float m_damping;
    float m_bias;
    float m_limits[4];
};

struct KnmBallJointFrameParam {
    KnmVector3 m_anchorA; // body A's space
    KnmVector3 m_anchorB; // body B's space
    float m_damping;
};

struct KnmFixJointFrameParam {
    KnmVector3 m_anchorA;
    KnmVector3 m_anchorB;
    KnmMatrix3 m_frameA;
    KnmMatrix3 m_frameB;
};

/// The world pose of a pose-drive joint: its anchor and frame (the identity when not orthonormal).
struct KnmPoseDriveJointWorldParam {
    KnmCellPoint m_anchor;
    KnmMatrix3 m_frame;
};

/// The local record of the swing-twist, slider, shoulder and universal joints, limits as in
/// KnmJointWorldParam (swing-twist: twist lower, twist upper, swing lower, swing upper).
struct KnmJointFrameParam {
    KnmVector3 m_anchorA;
    KnmVector3 m_anchorB;
    KnmMatrix3 m_frameA;
    KnmMatrix3 m_frameB;
    float m_damping;
    float m_bias;
    float m_limits[4];
};

// Basic forms: KNM_ERR_OUT_OF_RANGE for limits out of range or in the wrong order (angular limits
// within ±3.1515927; a comparison with NaN fails). Bias and damping orders differ by type.
/// Rows 0-2 fix with the row defaults; rows 3-5 get only lock free and `m_damping` = damping.
KnmStatus knmInitializeBallJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                 float damping);
/// Every row fix with the row defaults.
KnmStatus knmInitializeFixJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB);
/// Row 0 (along X) limited when either limit is non-zero, else free; rows 1-5 fix. lower > upper:
/// refused, row 0's limits left at 0.
KnmStatus knmInitializeSliderJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                   float damping, float bias, float lower, float upper);
/// Rows 3-5 limited: row 3 the twist range, rows 4 and 5 [0, the larger swing] and [0, the smaller].
/// Twist checked (and stored) before the swings, which lie in [0, 3.1515927].
KnmStatus knmInitializeShoulderJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                     const KnmRigidState& stateB, float bias, float damping, float twistLower,
                                     float twistUpper, float swing1, float swing2);
/// Rows 4 and 5 limited to [lower 1, upper 1] and [lower 2, upper 2], stored only when all pass.
KnmStatus knmInitializeUniversalJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                      const KnmRigidState& stateB, float damping, float bias, float lower1,
                                      float upper1, float lower2, float upper2);
/// Rows 0-2 fix, row 3 the twist limit, row 4 the swing limit (0 ≤ lower ≤ upper), row 5 free. The
/// twist is checked and stored before the swing.
KnmStatus knmInitializeSwingTwistJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                       const KnmRigidState& stateB, float bias, float damping,
                                       float twistLower, float twistUpper, float swingLower,
                                       float swingUpper);
/// Rows 0-2, 4, 5 fix; row 3 (the hinge angle) limited when either limit is non-zero (NaN counts
/// as zero), else free, with the bias and damping given. Damping comes before bias here.
KnmStatus knmInitializeHingeJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                  float damping, float bias, float lower, float upper);

// World forms: the basic form's status, else KNM_ERR_INVALID_VALUE for a zero or non-finite axis
// that the frame must be built from (anchors and frames then unwritten), else 0.
KnmStatus knmInitializeBallJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                          const KnmRigidState& stateB, const KnmBallJointWorldParam& param);
/// Frame A the identity, frame B = R(qB)ᵀ·R(qA): the bodies' present relative turn is kept.
/// (The anchor is a KnmCellPosition.)
KnmStatus knmInitializeFixJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                         const KnmRigidState& stateB, const KnmCellPoint& anchor);
KnmStatus knmInitializeSliderJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                            const KnmRigidState& stateB, const KnmJointWorldParam& param);
KnmStatus knmInitializeShoulderJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                              const KnmRigidState& stateB, const KnmJointWorldParam& param);
KnmStatus knmInitializeUniversalJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB, const KnmJointWorldParam& param);
KnmStatus knmInitializeSwingTwistJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                                const KnmRigidState& stateB, const KnmJointWorldParam& param);
KnmStatus knmInitializeHingeJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                           const KnmRigidState& stateB, const KnmJointWorldParam& param);

// Frame forms: the basic form's status, else the anchors and frames copied and 0.
/// Both frames the identity.
KnmStatus knmInitializeBallJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                           const KnmRigidState& stateB, const KnmBallJointFrameParam& param);
KnmStatus knmInitializeFixJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                          const KnmRigidState& stateB, const KnmFixJointFrameParam& param);
KnmStatus knmInitializeSwingTwistJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                                 const KnmRigidState& stateB,
                                                 const KnmJointFrameParam& param);
KnmStatus knmInitializeSliderJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                             const KnmRigidState& stateB, const KnmJointFrameParam& param);
KnmStatus knmInitializeShoulderJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB, const KnmJointFrameParam& param);
KnmStatus knmInitializeUniversalJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                                const KnmRigidState& stateB, const KnmJointFrameParam& param);
KnmStatus knmInitializeHingeJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                            const KnmRigidState& stateB, const KnmJointFrameParam& param);

// Limit accessors; each stops the program on a joint of another type.
/// lower > upper: KNM_ERR_OUT_OF_RANGE, nothing stored. The lock mode is not changed.
KnmStatus knmSetSliderJointLimits(KnmJoint* joint, float lower, float upper);
void knmGetSliderJointLimits(const KnmJoint& joint, float* lower, float* upper);
/// The shoulder initialiser's checks, all before anything is stored; the swings go to rows 4 and 5
/// as given (not sorted), their lower limits untouched.
KnmStatus knmSetShoulderJointLimits(KnmJoint* joint, float twistLower, float twistUpper, float swing1,
                                    float swing2);
void knmGetShoulderJointLimits(const KnmJoint& joint, float* twistLower, float* twistUpper, float* swing1,
                               float* swing2);
KnmStatus knmSetUniversalJointLimits(KnmJoint* joint, float lower1, float upper1, float lower2, float upper2);
void knmGetUniversalJointLimits(const KnmJoint& joint, float* lower1, float* upper1, float* lower2,
                                float* upper2);
/// Both ranges checked before anything is stored (the swing's lower limit at least 0).
KnmStatus knmSetSwingTwistJointLimits(KnmJoint* joint, float twistLower, float twistUpper, float swingLower,
                                      float swingUpper);
void knmGetSwingTwistJointLimits(const KnmJoint& joint, float* twistLower, float* twistUpper,
                                 float* swingLower, float* swingUpper);
/// Row 3's limits; its lock mode is not changed.
KnmStatus knmSetHingeJointLimits(KnmJoint* joint, float lower, float upper);
void knmGetHingeJointLimits(const KnmJoint& joint, float* lower, float* upper);

// The pose-drive joint (type 6): rows 0-4 limit, row 5 fix, bias 0.2, weight (`m_damping`) 1, the
// target orientation the identity. The initialisers always succeed.
KnmStatus knmInitializePoseDriveJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                      const KnmRigidState& stateB);
KnmStatus knmInitializePoseDriveJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB,
                                               const KnmPoseDriveJointWorldParam& param);
/// The anchors and frames of the record copied (the fix joint's record).
KnmStatus knmInitializePoseDriveJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                                const KnmRigidState& stateB,
                                                const KnmFixJointFrameParam& param);
// Target setters: KNM_ERR_INVALID_TYPE on another type (no stop), nothing changed on any error.
/// Row `axis` (0-2, else KNM_ERR_INVALID_VALUE): both limits the target offset, bias and weight.
KnmStatus knmSetPoseDriveJointLinearTarget(KnmJoint* joint, uint32_t axis, float target, float bias,
                                           float weight);
KnmStatus knmSetPoseDriveJointPositionTarget(KnmJoint* joint, const KnmFloat3& target, float bias,
                                             float weight);
/// The quaternion as given (not normalised); bias and weight of rows 3 and 4.
KnmStatus knmSetPoseDriveJointOrientationTarget(KnmJoint* joint, const KnmQuat& target, float bias,
                                                float weight);

// The distance limit joint (type 8). (Also the body-space and world parameter records of the
// distance joint.)
struct KnmDistanceLimitJointParam {
    KnmVector3 m_anchorA;
    KnmVector3 m_anchorB;
    KnmMatrix3 m_frameA;
    KnmMatrix3 m_frameB;
    float m_damping;
    float m_maxDistance;
};
struct KnmDistanceLimitJointWorldParam {
    KnmCellPoint m_anchor;
    KnmMatrix3 m_frame; // taken when m_useFrame is set and it is orthonormal, else the identity
    uint8_t m_useFrame;
    float m_damping;
    float m_maxDistance;
};
/// Row 0 limited to [−max, max] along the anchors' line, rows 1 and 2 free with the damping as
/// their weight, rows 3-5 free and never solved. A maximum that is not at least 0 (NaN too):
/// KNM_ERR_OUT_OF_RANGE with the rows written and the limits 0.
KnmStatus KnmInitJointDistanceLimitBase(KnmJoint* joint, const KnmRigidState& stateA,
                                        const KnmRigidState& stateB, float damping, float maxDistance);
KnmStatus KnmInitializeDistanceLimitJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                          const KnmRigidState& stateB,
                                          const KnmDistanceLimitJointParam& param);
KnmStatus KnmInitializeDistanceLimitJointWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB,
                                               const KnmDistanceLimitJointWorldParam& param);
