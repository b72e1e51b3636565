// The constraint solver's two pipeline stages: the solver step (set-up, velocity iterations,
// integration, position correction; what the world runs every step) and the velocity solve
// (set-up and velocity iterations only). Each entry checks its record and the scratch heap's
// room, then runs the parallel form when the context has workers and kKnmPipelineParallelSolver,
// else the serial form. Called by the thread that runs the world's step.
//
//   KnmSolverStepParam param = {states, bodies, n, contactPairs, nc, &store, jointPairs, nj, joints,
//                               {5, 8, 16}, 2, dt, dt / previousDt, factor, ratio, 1.2f, 0x10000};
//   const KnmStatus s = knmRunSolverStep(&context, &param);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"

#include <cstdint>

struct KnmCompoundContainer;

using KnmSolverHook = void (*)(uint64_t word);

struct KnmSolverStepParam {
    KnmRigidState* m_rigidStates; // 16-aligned, by rigid body id
    KnmRigidBody* m_rigidBodies;  // 16-aligned, same indexing
    uint32_t m_numRigidStates;
    KnmConstraintPair* m_contactPairs; // 16-aligned when there are any
    uint32_t m_numContactPairs;
    KnmContactStore* m_contacts;     // the pairs' manifolds; any alignment
    KnmConstraintPair* m_jointPairs; // 16-aligned when there are any
    uint32_t m_numJointPairs;
    KnmJoint* m_joints;              // 16-aligned when there are joint pairs
    int32_t m_velocityIterations[3]; // any order: the stage sorts them
    uint32_t m_positionIterations;
    float m_timeStep;      // seconds, above 0
    float m_timeStepRatio; // this step's time over the previous one's: scales warm starts
    float m_positionCorrectionFactor;
    float m_contactMassScaleRatio; // below 1 counts as 1
    float m_jointMassScaleRatio;   // below 1 counts as 1
    uint32_t m_reserved;           // the world writes 0x10000; not read
    KnmSolverHook m_setupHook;     // may be null: once, after the joint set-up
    KnmSolverHook m_endHook;       // may be null: the stage's last action
    uint32_t m_numCompounds;
    KnmCompoundContainer* m_compounds;
    uint8_t m_separateJointLevels; // joints get their own levels and every list is level-sorted
    uint64_t m_setupHookWord;
    uint64_t m_endHookWord;
};

struct KnmVelocitySolveParam {
    KnmRigidState* m_rigidStates;
    KnmRigidBody* m_rigidBodies;
    uint32_t m_numRigidStates;
    KnmConstraintPair* m_contactPairs;
    uint32_t m_numContactPairs;
    KnmContactStore* m_contacts;
    KnmConstraintPair* m_jointPairs;
    uint32_t m_numJointPairs;
    KnmJoint* m_joints;
    uint32_t m_iterations;
    float m_timeStep;          // above 0
    float m_contactBiasFactor; // velocity-level penetration bias of the contact rows
    float m_contactMassScaleRatio;
    float m_jointMassScaleRatio;
    KnmSolverHook m_setupHook;
    KnmSolverHook m_endHook; // before the velocity changes reach the rigid states
    uint8_t m_separateJointLevels;
    uint64_t m_setupHookWord;
    uint64_t m_endHookWord;
};

/// The serial forms, on the calling thread: the record must have passed its check. 0, or
/// KNM_ERR_OUT_OF_BUFFER (nothing moved, the heap as on entry) when the scratch heap runs out.
KnmStatus knmSolverStepSerial(KnmPipelineContext* context, const KnmSolverStepParam* param);
KnmStatus knmVelocitySolveSerial(KnmPipelineContext* context, const KnmVelocitySolveParam* param);

/// The parallel forms, on the calling thread driving the context's task manager (the context must
/// have workers): 0; KNM_ERR_PAIR_GRAPH when a pair graph would overflow its batch array or 256
/// phases, or KNM_ERR_OUT_OF_BUFFER when the heap cannot hold the form's blocks, both with nothing
/// moved and the heap as on entry (the serial form can then solve the step).
KnmStatus knmSolverStepParallel(KnmPipelineContext* context, const KnmSolverStepParam* param);
KnmStatus knmVelocitySolveParallel(KnmPipelineContext* context, const KnmVelocitySolveParam* param);

/// The record's status, else the parallel or serial form's.
KnmStatus knmRunSolverStep(KnmPipelineContext* context, const KnmSolverStepParam* param);
KnmStatus knmRunVelocitySolve(KnmPipelineContext* context, const KnmVelocitySolveParam* param);
/// KNM_ERR_INVALID_VALUE for a null array the counts need or a time step not above 0,
/// KNM_ERR_INVALID_ALIGN for a misaligned array (null checks first, then alignment, then the
/// time step), KNM_ERR_OUT_OF_BUFFER when the heap's free room is below the form's need or the
/// need passes 0x7FFFFFFF; else 0. The iteration counts are not checked.
KnmStatus knmCheckSolverStepParam(const KnmPipelineContext* context, const KnmSolverStepParam* param);
KnmStatus knmCheckVelocitySolveParam(const KnmPipelineContext* context, const KnmVelocitySolveParam* param);

/// True when the context runs the solver stages' parallel forms: workers (with their task manager)
/// and the flag.
bool knmSolverRunsParallel(const KnmPipelineContext* context);
/// Scratch bytes the form the context chooses takes at most, in 64 bits (no wrap-around).
uint64_t knmSolverStepScratchBytes(const KnmPipelineContext* context, const KnmSolverStepParam* param);
uint64_t knmVelocitySolveScratchBytes(const KnmPipelineContext* context, const KnmVelocitySolveParam* param);

/// Work bytes of a pair-graph build over `pairs` list entries of `pairs2` records, `bodies`
/// bodies and `workers` workers (0 counts as 1); the stages pass pairs2 = pairs. Saturates at
/// 0xFFFFFFFF rather than wrapping.
uint32_t knmPairGraphWorkBytes(uint32_t pairs, uint32_t pairs2, uint32_t bodies, uint32_t workers);
