// The solver's per-constraint and per-body work on one stage record, shared by the serial forms
// and by the task routines the parallel forms hand to the task manager. A routine's job finds
// its per-job record at perJob + index × perJobSize and reads the stage's KnmSolverTaskShared.
// Constraint work runs on copies of the two solver bodies (the one nearer the seeds made heavier
// by the mass scale); only the movable bodies (motion types 1 and 3) are written back, so that
// concurrent batches may share any body the solver does not move.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_constraint_pair.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_body.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_pair_graph.h"
#include "external/kinemotion2.0/src/low_level/task/knm_task_manager.h"

#include <cstddef>
#include <cstdint>

/// What every job of one solver stage reads (the serial forms work on it too).
struct KnmSolverTaskShared {
    KnmContactStore* m_contacts;
    KnmConstraintPair* m_contactPairs;
    KnmJoint* m_joints;
    KnmConstraintPair* m_jointPairs;
    KnmRigidState* m_rigidStates;
    const KnmRigidBody* m_rigidBodies;
    KnmSolverBodyState* m_solverBodies; // one per rigid state
    uint8_t* m_contactLevels;
    uint8_t* m_jointLevels; // the contact levels unless joints have their own
    uint8_t m_separateJointLevels;
    uint32_t m_numRigidStates;
    float m_timeStep;
    float m_timeStepRatio;    // 1 in the velocity solve
    float m_contactFactor;    // the step's position-correction factor, the velocity solve's bias
    float m_contactMassScale; // 1 / max(ratio, 1)
    float m_jointMassScale;
    uint32_t m_contextFlags;
    uint8_t m_integrate; // 1 in the solver step, 0 in the velocity solve
};
static_assert(sizeof(KnmSolverTaskShared) == 112 &&
              offsetof(KnmSolverTaskShared, m_separateJointLevels) == 72 &&
              offsetof(KnmSolverTaskShared, m_numRigidStates) == 76 &&
              offsetof(KnmSolverTaskShared, m_contextFlags) == 100 &&
              offsetof(KnmSolverTaskShared, m_integrate) == 104);

/// A contact pair's rows as the velocity iterations see them, worked out once by its set-up: the
/// inverse masses after the level scaling and the motion-type-3 rule, per point and row
/// rA × d, IA·(rA × d), rB × d and IB·(rB × d), and the rolling-friction row's turns. The row kernels would
/// otherwise remake them for every row of every iteration; solving from them gives the same bits.
/// The head also holds what the iterations would otherwise read from the manifold's first line and
/// its closest-point line: the point count, the friction and whether the rarer rows run.
struct alignas(16) KnmContactRowTerms {
    float m_invMassA;
    float m_invMassB;
    uint8_t m_movableA; // knmSolverMovable of the rigid states' types
    uint8_t m_movableB;
    uint8_t m_numPoints; // the manifold's points the set-up saw (at most kKnmManifoldMaxPoints)
    uint8_t m_rareRows;  // kKnmTermsClosestRows | kKnmTermsRollingRow
    float m_friction;    // the manifold's combined friction
    __m128 m_rows[kKnmManifoldMaxPoints][3][4]; // normal, friction 1, friction 2: cA, turnA, cB, turnB
    __m128 m_rolling[2];                        // IA·d, IB·d of the rolling-friction row (solver step)
};
static_assert(offsetof(KnmContactRowTerms, m_rows) == 16);
/// m_rareRows: the pair has closest points to solve; its rolling-friction row acts.
constexpr uint8_t kKnmTermsClosestRows = 1;
constexpr uint8_t kKnmTermsRollingRow = 2;

/// A range job's share: ids or pair records first … first + count − 1.
struct KnmTaskRange {
    uint32_t m_first;
    uint32_t m_count;
};
static_assert(sizeof(KnmTaskRange) == 8);

/// A batch job's share: one batch of a pair graph. The jobs of a phase share its items: each job
/// claims one batch not yet run in this pass, the ones its thread ran in the pass before first, so
/// that a batch's manifolds and terms stay in one processor's cache from pass to pass (the batches
/// of a phase share no movable body, so which job runs which batch changes no result).
struct KnmBatchWorkItem {
    uint32_t m_phaseBatches; // the batches of this item's phase; 0: job k runs item k
    uint32_t m_claim;        // runs in this call (24 bits, wrapping) << 8 | the last runner's thread mark
    const KnmPairBatch* m_batch;
    const uint32_t* m_pairIndices; // the graph's
};
static_assert(sizeof(KnmBatchWorkItem) == 24 && offsetof(KnmBatchWorkItem, m_batch) == 8);

/// The item a batch job runs: among the `m_phaseBatches` items from `items`, one not yet run in
/// this pass, preferring those this thread ran last; item `job` when the items carry no count.
const KnmBatchWorkItem& knmClaimBatchWorkItem(KnmBatchWorkItem* items, uint32_t job);

/// What the contact set-up's jobs share beside their ranges (the entry's argument block points at
/// it, else job k sets up range k). Each job claims a range not yet taken, first one its thread
/// set up in the owner's previous call, then marks as its thread's the batches of `m_items` whose
/// first pair lies in that range: the warm start, whose claims prefer those marks, and the passes
/// after it, which keep their threads' batches, find the rows and terms in the cache of the
/// processor that wrote them, and so does the next call's set-up. The ranges are disjoint and the
/// batches of a phase share no movable body, so which job runs what changes no result.
struct KnmSetupClaims {
    uint32_t* m_words;         // per range: 0 until a job takes it, then that job's thread mark
    uint32_t m_numRanges;      // at most 64
    uint32_t m_call;           // differs from the owner's previous call
    const void* m_owner;       // what the calls set up (the contact store)
    KnmBatchWorkItem* m_items; // the all-tier contact graph's, or null
    uint32_t m_numItems;
};
/// The range a contact set-up job of `ranges` runs (see KnmSetupClaims).
uint32_t knmClaimSetupRange(const KnmSetupClaims& claims, uint32_t job);
/// Marks the items whose batch starts in `range` as this thread's (their runs still 0).
void knmMarkSetupBatches(const KnmSetupClaims& claims, const KnmTaskRange& range);

/// 1 / max(ratio, 1).
float knmSolverMassScale(float ratio);
/// True for motion types 1 and 3, the bodies the solver moves.
bool knmSolverMovable(uint8_t motionType);

// ---- Per body and per constraint ----

/// Starts fetching what a contact constraint's work reads first (its manifold's head and first
/// points, its row terms, its two solver bodies). The serial form's list walks use it (about a
/// tenth off a step there); in the parallel form's batches it showed no gain.
void knmPrefetchContactConstraint(const KnmSolverTaskShared& s, uint32_t pairIndex);

/// Solver body i from its rigid state: zero velocity changes, the orientation, the packed motion
/// code and, for a dynamic body, its inverse mass and world inverse inertia.
void knmSetupSolverBody(const KnmSolverTaskShared& s, uint32_t i);
/// The velocity changes added to rigid state i; with `m_integrate`, the state integrated, its
/// closest-point flag cleared, a dynamic body's masses taken from the new orientation and, with
/// context flag bit 0, its position renormalised into its cell.
void knmFinishSolverBody(const KnmSolverTaskShared& s, uint32_t i);
/// A contact pair's set-up: combined materials, warm starts scaled by the time-step ratio, rows
/// of every contact point, closest point and (solver step) the rolling-friction row; with the
/// store's `m_solverTerms` lent, the pair's row terms too.
void knmSetupContactConstraint(const KnmSolverTaskShared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex);
void knmWarmStartContactConstraint(const KnmSolverTaskShared& s, uint32_t idA, uint32_t idB,
                                   uint32_t pairIndex);
void knmSolveContactConstraint(const KnmSolverTaskShared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex);
void knmCorrectContactConstraintPosition(const KnmSolverTaskShared& s, uint32_t idA, uint32_t idB,
                                         uint32_t pairIndex);
/// How a joint's set-up refreshes its pair: motion types and priority with the warm starts
/// scaled (solver step, every parallel form), or the whole pair (serial velocity solve).
enum class KnmJointPairRefresh { kStep, kWhole };
/// Joint pair `pairIndex`: its active bit refreshed (an inactive pair, or one of a single body,
/// is skipped), then the joint type's set-up on the two scaled body copies.
void knmSetupJointConstraint(const KnmSolverTaskShared& s, uint32_t pairIndex, KnmJointPairRefresh refresh);
void knmWarmStartJointConstraint(const KnmSolverTaskShared& s, uint32_t idA, uint32_t idB,
                                 uint32_t pairIndex);
void knmSolveJointConstraint(const KnmSolverTaskShared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex);
void knmCorrectJointConstraintPosition(const KnmSolverTaskShared& s, uint32_t idA, uint32_t idB,
                                       uint32_t pairIndex);

// ---- Task routines (per-job records: KnmPairGraphParam, KnmTaskRange or KnmBatchWorkItem) ----

using KnmTaskArgs = kdx::Kinemotion::KnmTaskArgs;
/// knmBuildPairGraph on the record; its status 0, or −1 when the result reads negative.
void knmPairGraphBuildTask(KnmTaskArgs* args, uint32_t job);
void knmSolverBodySetupTask(KnmTaskArgs* args, uint32_t job);
/// Every solvable contact pair record of the range.
void knmContactSetupTask(KnmTaskArgs* args, uint32_t job);
/// Every joint pair record of the range (step-style refresh).
void knmJointSetupTask(KnmTaskArgs* args, uint32_t job);
void knmSolverBodyFinishTask(KnmTaskArgs* args, uint32_t job);
void knmJointWarmStartTask(KnmTaskArgs* args, uint32_t job);
void knmContactWarmStartTask(KnmTaskArgs* args, uint32_t job);
void knmJointSolveTask(KnmTaskArgs* args, uint32_t job);
void knmContactSolveTask(KnmTaskArgs* args, uint32_t job);
void knmJointPositionTask(KnmTaskArgs* args, uint32_t job);
void knmContactPositionTask(KnmTaskArgs* args, uint32_t job);
