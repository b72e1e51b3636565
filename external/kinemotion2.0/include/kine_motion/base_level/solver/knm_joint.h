// KnmJoint: two rigid bodies tied by up to six scalar rows (three linear along the joint frame's
// axes at a pair of anchors, three angular), one element of a world's joint pool; the row rules
// every type's set-up shares, the warm start and iteration of types 1-7 and the ball joint's four
// operations, the operations of types 1-7. The solver calls a joint through the tables of its `m_type`
// (knm_joint_tables.h) and admits it through its constraint pair. Operations touch only the joint and the two
// bodies they are given: any thread, no two concurrent calls sharing a body.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_body.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_row.h"

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    kKnmJointBall = 0, // 3 rows
    kKnmJointSwingTwist = 1,
    kKnmJointHinge = 2, // 5 rows
    kKnmJointSlider = 3,
    kKnmJointFix = 4,
    kKnmJointUniversal = 5,
    kKnmJointPoseDrive = 6,
    kKnmJointShoulder = 7,
    kKnmJointDistanceLimit = 8, // also kKnmJointDistance
    kKnmJointTypeCount = 15,    // 9-14: empty operations until set (user types 0-5)
};

enum : uint8_t {
    kKnmJointLockFree = 0,
    kKnmJointLockLimit = 1,
    kKnmJointLockFix = 2,
};

struct alignas(16) KnmJointConstraint {
    uint8_t m_lock;
    uint8_t m_converged; // 1 when the last velocity iteration's change was below 0.025
    uint8_t m_reserved[2];
    float m_lowerLimit; // metres or radians
    float m_upperLimit;
    float m_bias;
    float m_positionWeight;
    float m_damping;
    float m_maxImpulse;
    float m_lastDeltaImpulse;
    KnmSolverRow m_solverRow;
};
static_assert(sizeof(KnmJointConstraint) == 64 && alignof(KnmJointConstraint) == 16 &&
              offsetof(KnmJointConstraint, m_positionWeight) == 16 &&
              offsetof(KnmJointConstraint, m_solverRow) == 32);

struct alignas(16) KnmJoint {
    uint8_t m_active;         // 0: not solved
    uint8_t m_numConstraints; // rows the type uses: the joint pair's constraint count
    uint8_t m_type;
    uint8_t m_reserved0;
    uint32_t m_rigidBodyIdA;
    uint32_t m_rigidBodyIdB;
    KnmJointConstraint m_constraints[6]; // 0-2 linear along frame X, Y, Z; 3-5 angular
    void* m_userData;
    uint32_t m_reserved1[16];
    KnmVector3 m_anchorA; // body A's space
    KnmVector3 m_anchorB;
    KnmMatrix3 m_frameA; // axes X (the principal axis), Y, Z in body A's space
    KnmMatrix3 m_frameB;
    KnmQuat m_targetOrientation; // the pose drive's; (0, 0, 0, 1) otherwise
};
static_assert(sizeof(KnmJoint) == 624 && offsetof(KnmJoint, m_type) == 2 &&
              offsetof(KnmJoint, m_rigidBodyIdA) == 4 && offsetof(KnmJoint, m_constraints) == 16 &&
              offsetof(KnmJoint, m_userData) == 400 && offsetof(KnmJoint, m_anchorA) == 480 &&
              offsetof(KnmJoint, m_frameA) == 512 && offsetof(KnmJoint, m_targetOrientation) == 608);

// Constants of the rows.
constexpr float kKnmJointMaxImpulse = 1e38f;      // bits 0x7E967699
constexpr float kKnmJointDefaultBias = 0.2f;      // every row after an initialiser
constexpr float kKnmJointLimitSlop = 0.01f;       // a limit may be passed by this before it acts
constexpr float kKnmJointRegularisation = 0.001f; // added to every set-up denominator
constexpr float kKnmJointConvergedDelta = 0.025f; // below: converged; beyond as a 1/K change: no warm start
constexpr float kKnmJointSoftness = 0.05f;        // s(e) = |e| / (|e| + 0.05)
constexpr float kKnmJointTwoPi = 6.2831855f;      // the one wrap of angular limit distances
constexpr float kKnmJointAngleBound = 3.1515927f; // bits 0x4049B3B2: angular limits, a little past π

// The four operations of a joint type, in the order the solver calls them each step: set-up (once,
// after the accumulated impulses were scaled by the time-step ratio), warm start (once), solve
// (every velocity iteration), position correction (every position iteration; the bodies are
// position copies: the first vector holds the position, B's relative to A's cell).
using KnmJointSetupFunc = void (*)(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                   const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB,
                                   float timeStep);
using KnmJointWarmStartFunc = void (*)(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
using KnmJointSolveFunc = void (*)(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
using KnmJointCorrectPositionFunc = void (*)(KnmJoint& joint, KnmSolverBodyState& positionA,
                                             KnmSolverBodyState& positionB);

/// What a row's lock mode makes of its coordinate: the error to remove, the row's weight and the
/// bounds of its accumulated impulse.
struct KnmJointRowTarget {
    float m_error;
    float m_weight;
    float m_lowerBound;
    float m_upperBound;
};
/// Free: no error, weight `m_damping`. Fix: the coordinate is the error, weight 1. Limit: inside
/// [lower, upper] (bounds included) as free; past a limit by more than the slop the excess is the
/// error, weight 1 and the impulse may only push back.
KnmJointRowTarget knmJointLinearRowTarget(const KnmJointConstraint& row, float coordinate);
/// The angular form: outside its limits, the distances to them are first wrapped once into
/// [−2π, 2π].
KnmJointRowTarget knmJointAngularRowTarget(const KnmJointConstraint& row, float coordinate);
/// Stores a row from its unit direction, denominator K (the +0.001 included), the bodies'
/// relative velocity along the direction and its target: inverse effective mass w / K, right-hand
/// side (−v·w + s(e)·bias·e / dt) / K (s(e) = 1 unless softened). The accumulated impulse goes
/// to 0 when 1/K moved by more than 0.025 or the row did not converge in its last iteration.
void knmSetupJointRow(KnmJointConstraint* row, const KnmFloat3& direction, float denominator,
                      float relativeVelocity, const KnmJointRowTarget& target, float timeStep, bool softened);

/// Types 1-7: every row's accumulated impulse applied, rows 0-2 at the anchors, rows 3-5 angular,
/// whatever their lock mode. (Also KnmWarmStartJointSixRows.)
void knmWarmStartJoint(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
/// Types 1-7: one sequential-impulse pass, rows 3-5 first, then 0-2; each row's unclamped change
/// kept in `m_lastDeltaImpulse`, then all six converged flags. (Also KnmSolveJointSixRows.)
void knmSolveJoint(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);

// The ball joint (type 0): rows 0-2 along the axes of frame A hold the anchors together; rows 3-5
// are never read or written. (Also KnmSetupJointPoint, KnmWarmStartJointPoint, KnmSolveJointPoint,
// KnmCorrectJointPositionPoint.)
void knmSetupBallJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                       const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep);
void knmWarmStartBallJoint(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
void knmSolveBallJoint(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
void knmCorrectBallJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                 KnmSolverBodyState& positionB);
/// The linear position correction (rows 0-2, every value taken from the bodies on entry) that also
/// opens the shoulder's and the universal's: each row moves and turns both bodies by
/// error × `m_positionWeight` / (n·K·n); a row whose n·K·n is at or below 1e-8 moves nothing,
/// and a body a row does not turn keeps its orientation bit for bit.
void knmCorrectJointLinearPosition(const KnmJoint& joint, KnmSolverBodyState& positionA,
                                   KnmSolverBodyState& positionB);

// The swing-twist joint (type 1) and the six-row set-up and position correction that the slider
// (3) and fix (4) joints share with it: rows 0-2 as the ball joint's, rows 3-5 along the swing-twist
// axes with the twist and swing as coordinates. Angular rows have K = n·(IA + IB)·n + 0.001; every
// row whose K is at or below 1e-8, or not finite, is left inert. The position pass clamps each
// angular error to ±0.15.
void knmSetupSwingTwistJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                             const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB,
                             float timeStep);
void knmCorrectSwingTwistJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                       KnmSolverBodyState& positionB);
/// World frames A and B → angles (twist about B's X, swing, 0) and world axes (B's X, the swing
/// axis, their cross). The twist takes the sign of its axis against B's X; a swing below 1e-5 has
/// axis A's Y; B's X straight against A's X gives the half turn about A's Y.
void knmCalcSwingTwistAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                             KnmMatrix3* axes);
/// The six row errors of the rigid states as they stand: signed, by each row's lock (a limited row
/// past its limit by the slop or less gives 0).
void knmCalcSwingTwistJointError(const KnmJoint& joint, const KnmRigidState& stateA,
                                 const KnmRigidState& stateB, float errors[6]);

// The hinge joint (type 2): the six-row kernels on the hinge angle atan2(yB·ZA, yB·YA) and the
// swing, the bias on the full error (no soft factor).
void knmSetupHingeJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                        const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep);
void knmCorrectHingeJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                  KnmSolverBodyState& positionB);
/// Angles (hinge in (−π, π], swing, 0), axes as knmCalcSwingTwistAngles.
void knmCalcHingeAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                        KnmMatrix3* axes);
/// Outputs 0-2 the bare linear coordinates whatever the locks; 3-5 by the angular rows' locks.
void knmCalcHingeJointError(const KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                            float errors[6]);

// The universal joint (type 5): rows 0-3 fix, rows 4 and 5 two limited angles by atan2.
void knmSetupUniversalJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                            const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep);
void knmCorrectUniversalJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                      KnmSolverBodyState& positionB);
/// Angles: −atan2(B.Z·A.Y, B.Y·A.Y) along B's X; atan2(A.Y·B.X, h) along B.X × A.Y (0 along A's Z
/// when h, B's X off A's Y, is at most 1e-5); −atan2(B.X·A.Z, B.Z·A.Z) along B's Y.
void knmCalcUniversalAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                            KnmMatrix3* axes);
/// As knmCalcSwingTwistJointError, on the universal angles.
void knmCalcUniversalJointError(const KnmJoint& joint, const KnmRigidState& stateA,
                                const KnmRigidState& stateB, float errors[6]);

// The shoulder joint (type 7): anchors fix, twist, swing and elevation limited.
void knmSetupShoulderJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                           const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep);
void knmCorrectShoulderJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                     KnmSolverBodyState& positionB);
/// Angles (twist, swing, elevation of B's X out of A's XY plane) with their world axes; the twist
/// and swing as knmCalcSwingTwistAngles. B's X along A's Z has elevation 0 about A's Z; B's X in
/// A's plane has elevation 0 about twist axis × swing axis.
void knmCalcShoulderAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                           KnmMatrix3* axes);

// The pose-drive joint (type 6): every row pulls towards its target with its own weight
// (`m_damping`) and one-sided bounds, never free. Linear rows: the target offset in both limits,
// the lock not read, 0.01 slop. Angular rows against frame A turned by `m_targetOrientation`: a
// fixed row holds its angle, the others have a dead zone of 0.0001; right-hand sides × w / K.
void knmSetupPoseDriveJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                            const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep);
void knmCorrectPoseDriveJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                      KnmSolverBodyState& positionB);
/// The rows' errors by the pose-drive rules; output 5 is 0.
void knmCalcPoseDriveJointError(const KnmJoint& joint, const KnmRigidState& stateA,
                                const KnmRigidState& stateB, float errors[6]);
/// The pose drive's row rules, by coordinate.
KnmJointRowTarget knmPoseDriveLinearRowTarget(const KnmJointConstraint& row, float coordinate);
KnmJointRowTarget knmPoseDriveAngularRowTarget(const KnmJointConstraint& row, float coordinate);

// The distance limit joint (type 8): rows 0-2 along frame A turned each set-up so that its X axis
// lies along the anchors' separation (X against it: the half turn about an axis across X); warm
// start and solve as the ball joint's; the position pass corrects row 0 only, along the
// separation when it is at least 1e-5 long.
void KnmSetupJointDistanceLimit(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB,
                                float timeStep);
void KnmWarmStartJointDistanceLimit(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
void KnmSolveJointDistanceLimit(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
void KnmCorrectJointPositionDistanceLimit(KnmJoint& joint, KnmSolverBodyState& positionA,
                                          KnmSolverBodyState& positionB);

/// Every column of FᵀF within a squared distance below 1e-5 of the identity's.
bool knmIsOrthonormal(const KnmMatrix3& frame);
/// Two unit vectors across the unit vector n, q = n × p (the branch on |n.z| > 0.707).
void knmCalcJointPlaneSpace(const KnmFloat3& n, KnmFloat3* p, KnmFloat3* q);
