// KnmJoint: two rigid bodies tied by up to six scalar rows (three linear along the joint frame's
// axes at a pair of anchors, three angular), one element of a world's joint pool. The per-type
// operations read `m_type`; the solver admits a joint through its constraint pair.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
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
    kKnmJointTypeCount = 15,    // 9-14: empty operations until set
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
