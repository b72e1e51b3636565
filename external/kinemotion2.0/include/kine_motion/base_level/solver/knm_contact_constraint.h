// The rows of a contact manifold: set-up of a contact point's normal and friction rows, of a
// speculative closest-point row and of the manifold's rolling-friction row (once per step,
// before warm starting; accumulated impulses survive), and the position correction that removes
// overlap by moving two position copies directly. Pure arithmetic, any thread.
//
//   knmSetupContactPoint(&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1, p.m_distance, e, mu,
//                        &p.m_normalRow.m_direction, &p.m_localPointA, &p.m_localPointB, &stateA,
//                        &stateB, &copyA, &copyB, 0.0f, dt);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_body.h"

/// The three rows of one contact point. Normal from B towards A; distance negative when the
/// bodies overlap. Each row's inverse effective mass is 1 / (dir·K·dir + 0.001); restitution
/// applies only when the bodies approach at 0.5 or faster; the penetration bias acts beyond 0.001
/// of overlap. `friction` is not read (friction acts in the solve). Bounds 0 … 1e38.
void knmSetupContactPoint(KnmSolverRow* normalRow, KnmSolverRow* frictionRow1, KnmSolverRow* frictionRow2,
                          float distance, float restitution, float friction, const KnmFloat3* normal,
                          const KnmFloat3* localA, const KnmFloat3* localB, const KnmRigidState* stateA,
                          const KnmRigidState* stateB, const KnmSolverBodyState* bodyA,
                          const KnmSolverBodyState* bodyB, float biasFactor, float timeStep);
/// A speculative row: pushes only when the bodies would close more than the gap within the step.
/// 1 / (n·K·n) without regularisation; an n·K·n at or below 1e-8 leaves the row inert (inverse
/// effective mass and target 0). `secondRow` is not touched.
void knmSetupClosestPointRow(KnmSolverRow* normalRow, KnmSolverRow* secondRow, float distance,
                             const KnmFloat3* normal, const KnmFloat3* localA, const KnmFloat3* localB,
                             const KnmRigidState* stateA, const KnmRigidState* stateB,
                             const KnmSolverBodyState* bodyA, const KnmSolverBodyState* bodyB,
                             float timeStep);
/// Against the relative spin ωA − ωB, bounded by ±coefficient. Bodies spinning alike get a zero
/// direction and their impulse cleared (the solve skips such a row). No motion-type-3 rule.
void knmSetupRollingFrictionRow(KnmSolverRow* row, float coefficient, const KnmRigidState* stateA,
                                const KnmRigidState* stateB, const KnmSolverBodyState* bodyA,
                                const KnmSolverBodyState* bodyB);
/// Two tangents of the unit normal: (0, −n.z, n.y) normalised when |n.z| > 0.707, else
/// (−n.y, n.x, 0) normalised; t2 = n × t1. (Also KnmPlaneSpace, of the velocity changes.)
void knmTangentBasis(const KnmFloat3* normal, KnmFloat3* tangent1, KnmFloat3* tangent2);
/// depth / (depth + 0.05) · factor.
float knmPenetrationSoftness(float depth, float factor);

/// Moves two position copies (position in the first vector, rigid state's orientation) apart
/// along the point's normal by a mass-weighted projection: nothing unless they overlap by more
/// than 0.001, nor when n·K·n is at or below 1e-8. The motion-type-3 rule applies.
void knmCorrectContactPosition(const KnmSolverRow* normalRow, const KnmFloat3* localA,
                               const KnmFloat3* localB, KnmSolverBodyState* positionA,
                               KnmSolverBodyState* positionB, float factor);
