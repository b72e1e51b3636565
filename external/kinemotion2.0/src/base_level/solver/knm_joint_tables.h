// The joint function tables: per joint type (the joint's `m_type`, 0-14) the set-up, warm start,
// solve and position-correction operations the solver stages call. Process-wide and read without
// locks by every worker of a stage: replace a slot only while no stage runs.
//
//   knmSetJointSolveFunc(9, &MySolve); // user type 0; slots 9-14 do nothing until set
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_status.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

#include <cstdint>

extern KnmJointSetupFunc KnmJointSetupFuncs[kKnmJointTypeCount];
extern KnmJointWarmStartFunc KnmJointWarmStartFuncs[kKnmJointTypeCount];
extern KnmJointSolveFunc KnmJointSolveFuncs[kKnmJointTypeCount];
extern KnmJointCorrectPositionFunc KnmJointCorrectPositionFuncs[kKnmJointTypeCount];

// Only the low byte of a type index counts (0x100 is slot 0). Setters: KNM_ERR_OUT_OF_RANGE and no
// change above 14, else the slot replaced for the rest of the process. Getters take 0-14 only.
// (Also KnmSetJoint*Func, KnmGetJoint*Func.)
KnmStatus knmSetJointSetupFunc(uint32_t type, KnmJointSetupFunc func);
KnmStatus knmSetJointWarmStartFunc(uint32_t type, KnmJointWarmStartFunc func);
KnmStatus knmSetJointSolveFunc(uint32_t type, KnmJointSolveFunc func);
KnmStatus knmSetJointCorrectPositionFunc(uint32_t type, KnmJointCorrectPositionFunc func);
KnmJointSetupFunc knmGetJointSetupFunc(uint32_t type);
KnmJointWarmStartFunc knmGetJointWarmStartFunc(uint32_t type);
KnmJointSolveFunc knmGetJointSolveFunc(uint32_t type);
KnmJointCorrectPositionFunc knmGetJointCorrectPositionFunc(uint32_t type);

// The empty operations of slots 9-14. (Also KnmJointUser*Stub.)
void knmSetupJointNop(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                      const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep);
void knmWarmStartJointNop(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
void knmSolveJointNop(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB);
void knmCorrectJointPositionNop(KnmJoint& joint, KnmSolverBodyState& positionA,
                                KnmSolverBodyState& positionB);

/// Whether a stage may call the joint's slots: a type past the tables is our own bug, which stops
/// the program, and in release builds leaves the joint unsolved.
bool knmJointDispatchable(const KnmJoint& joint);
