/*
 * Runs single units of solver work, a body or a constraint, on the arrays in KnmSolverTaskShared,
 * and wraps them as task routines over ranges or batches. Set-up fills the solver bodies and then
 * the rows, warm start and solve gather velocity changes in the solver bodies, the finish adds
 * these to the rigid states, and position correction edits the states directly. Constraint units
 * scale masses on pair-local values, so the shared bodies keep their own. Contact set-up can store
 * row terms that later units read instead of remaking them.
 */
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_tasks.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_contact_constraint.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_solver_math.h"
#include "external/kinemotion2.0/src/base_level/solver/knm_joint_tables.h"
#include "external/kinemotion2.0/src/low_level/knm_pipeline_context.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_joint_pair.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

// The joint-pair check keeps the serial form's path, where it was first reported.
#define KNM_SOLVER_SERIAL_PATH KNM_PATH_SRC "low_level/solver/knm_solver_serial"

namespace kns = knm_solver;

namespace {

using Shared = KnmSolverTaskShared;

/// Inverse mass and world inverse inertia of a dynamic state's body, else zero.
void SetMasses(KnmSolverBodyState& body, const KnmRigidState& state, const KnmRigidBody& rigid) {
    // Runs at body set-up and again after integration, because the world inertia depends on the
    // orientation. Zero inverse mass and inertia let a body take part in a row without being moved
    // by its impulses.
    if (knmSolverMovable(state.m_motionType)) {
        body.m_inverseMass = rigid.GetInverseMass();
        body.m_worldInvInertia = knmWorldInverseInertia(state.m_orientation, rigid.GetInverseInertia());
    } else {
        body.m_inverseMass = 0.0f;
        body.m_worldInvInertia = KnmMatrix3_Splat(0.0f);
    }
}

// The factor multiplies the inverses, so a factor below 1 makes the body act heavier. With ratio
// 1.2 the factor is about 0.833, and an inverse mass of 0.5 becomes about 0.417, as if 2 units of
// mass were 2.4.
void Scale(KnmSolverBodyState& body, float factor) {
    body.m_inverseMass *= factor;
    body.m_worldInvInertia = KnmMatrix3_Scale(body.m_worldInvInertia, factor);
}

/// Copies of two solver bodies, the one lower in the levels made heavier by the factor.
struct Copies {
    // Copies are needed because the scaling belongs to the pair: the same body can be the lower
    // one in one pair and the upper one in another. Scaling the shared body would carry over into
    // its other constraints.
    KnmSolverBodyState a, b;

    Copies(const Shared& s, uint32_t idA, uint32_t idB, const uint8_t* levels, float factor)
        : a(s.m_solverBodies[idA]), b(s.m_solverBodies[idB]) {
        // Only the lower body is scaled, and equal levels scale neither. With levels 1 for A and 3
        // for B, A is made heavier.
        if (levels[idA] < levels[idB])
            Scale(a, factor);
        else if (levels[idB] < levels[idA])
            Scale(b, factor);
    }
    void WriteBack(const Shared& s, uint32_t idA, uint32_t idB) const {
        // Only the velocity changes go back. The scaled masses end with the copy.
        StoreMovable(s, idA, idB, kns::LoadPair(&a, &b));
    }
    /// Only bodies the solver moves: the others' changes stay zero and other batches may read them.
    static void StoreMovable(const Shared& s, uint32_t idA, uint32_t idB, const kns::Pair& v) {
        if (knmSolverMovable(s.m_rigidStates[idA].m_motionType)) {
            s.m_solverBodies[idA].m_linearVelocityChange.m = v.linA;
            s.m_solverBodies[idA].m_angularVelocityChange.m = v.angA;
        }
        if (knmSolverMovable(s.m_rigidStates[idB].m_motionType)) {
            s.m_solverBodies[idB].m_linearVelocityChange.m = v.linB;
            s.m_solverBodies[idB].m_angularVelocityChange.m = v.angB;
        }
    }
};

// Contacts and joints each pair their own level array with their own scale, so set-up, solve and
// position correction of one kind agree on the masses.
Copies ContactCopies(const Shared& s, uint32_t idA, uint32_t idB) {
    return Copies(s, idA, idB, s.m_contactLevels, s.m_contactMassScale);
}
Copies JointCopies(const Shared& s, uint32_t idA, uint32_t idB) {
    return Copies(s, idA, idB, s.m_jointLevels, s.m_jointMassScale);
}

KnmContactManifold& ManifoldOf(const Shared& s, uint32_t pairIndex) {
    // The manifold sits in the pool slot named by the pair record's m_index, while the row terms
    // are indexed by the pair index itself. The two must not be swapped.
    return s.m_contacts->m_pool.Get(s.m_contactPairs[pairIndex].m_index);
}
uint32_t NumPoints(const KnmContactManifold& m) {
    // The clamp keeps the point loops inside the fixed arrays even when the stored count is
    // larger.
    return m.m_numContactPoints < kKnmManifoldMaxPoints ? m.m_numContactPoints : kKnmManifoldMaxPoints;
}
uint32_t NumClosest(const KnmContactManifold& m) {
    // A null array counts as empty whatever its count says, so callers can loop without a test of
    // their own.
    return m.m_closestPoints != nullptr ? m.m_numClosestPoints : 0;
}
/// Rolling friction is the solver step's, and acts only while its direction has no zero component.
bool RollingActive(const Shared& s, const KnmSolverRow& row) {
    // A direction such as (0.6, 0, 0.8) turns the row off because its y is exactly zero. A zero
    // vector fails the same test.
    return s.m_integrate != 0 && row.m_direction.x != 0.0f && row.m_direction.y != 0.0f &&
           row.m_direction.z != 0.0f;
}

/// The pair's row terms when the stage lent them and its set-up wrote them (the parallel set-up
/// skips records that are not solvable, which a compound's merge can leave in the lists).
const KnmContactRowTerms* TermsOf(const Shared& s, uint32_t pairIndex) {
    KnmContactRowTerms* terms = s.m_contacts->m_solverTerms;
    // Null sends the caller down the path that works from the bodies and manifold. An unsolvable
    // pair gets null even when terms were lent, since its slot may hold nothing written.
    return terms != nullptr && knmIsPairSolvable(s.m_contactPairs[pairIndex]) ? &terms[pairIndex] : nullptr;
}

/// The pair's masses and rolling turns as the kernels see them on the copies (the points' terms
/// come with their rows' set-up).
void SetUpPairTerms(const Shared& s, KnmContactRowTerms& t, const KnmContactManifold& m,
                    const KnmSolverBodyState& a, const KnmSolverBodyState& b, const KnmRigidState& stateA,
                    const KnmRigidState& stateB) {
    // The masses come from the pair's scaled copies, so the solve can later start from the
    // unscaled solver bodies and still apply the level scaling.
    const kns::Masses masses = kns::ContactMasses(&a, &b);
    t.m_invMassA = masses.invMassA;
    t.m_invMassB = masses.invMassB;
    t.m_movableA = knmSolverMovable(stateA.m_motionType) ? 1 : 0;
    t.m_movableB = knmSolverMovable(stateB.m_motionType) ? 1 : 0;
    // Nothing of these changes until the step's end.
    t.m_numPoints = static_cast<uint8_t>(NumPoints(m));
    // Reads the closest-point count, so it must run after the contact set-up has kept or cleared
    // those points. A count cleared later would leave the flag set.
    t.m_rareRows = static_cast<uint8_t>((NumClosest(m) != 0 ? kKnmTermsClosestRows : 0) |
                                        (RollingActive(s, m.m_rollingFrictionRow) ? kKnmTermsRollingRow : 0));
    t.m_friction = m.m_friction;
    // The rolling row has no motion-type-3 rule: the copies' own inertias.
    const kns::V d = kns::LoadDirection(&m.m_rollingFrictionRow);
    // These are the inertias times the rolling direction, kept so that the solve needs no matrix
    // product for the rolling row.
    t.m_rolling[0] = kns::MulMatrix(a.m_worldInvInertia, d);
    t.m_rolling[1] = kns::MulMatrix(b.m_worldInvInertia, d);
}

/// knmSolveContactPoint from the point's terms.
KNM_SOLVER_INLINE void SolvePointFromTerms(KnmManifoldPoint& p, const __m128 (&rows)[3][4], kns::Pair& v,
                                           float invMassA, float invMassB, float friction) {
    const auto solve = [&](KnmSolverRow* row, const __m128* t) {
        kns::SolveRowTerms(row, v, kns::LoadDirection(row), invMassA, t[0], t[1], invMassB, t[2], t[3]);
    };
    // The normal row goes first because its new impulse sets the friction limits: an impulse of 10
    // with friction 0.5 lets each friction row hold between -5 and 5.
    solve(&p.m_normalRow, rows[0]);
    const float bound = knmAbs(p.m_normalRow.m_accumulatedImpulse) * friction;
    p.m_frictionRow0.m_lowerBound = -bound;
    p.m_frictionRow0.m_upperBound = bound;
    p.m_frictionRow1.m_lowerBound = -bound;
    p.m_frictionRow1.m_upperBound = bound;
    // The second friction row starts from the velocities the first one left in v, so swapping the
    // two would change the result.
    solve(&p.m_frictionRow0, rows[1]);
    solve(&p.m_frictionRow1, rows[2]);
}

/// Two points of different pairs, each solved as SolvePointFromTerms does, row by row side by
/// side: each row waits on the one before it in its own pair, so two pairs keep twice the work in
/// flight.
KNM_SOLVER_INLINE void SolvePointsSideBySide(KnmManifoldPoint& p, const __m128 (&rowsP)[3][4], kns::Pair& vp,
                                             const KnmContactRowTerms& tp, float frictionP,
                                             KnmManifoldPoint& q, const __m128 (&rowsQ)[3][4], kns::Pair& vq,
                                             const KnmContactRowTerms& tq, float frictionQ) {
    const auto solve = [](KnmSolverRow* row, kns::Pair& v, const KnmContactRowTerms& t, const __m128* r) {
        kns::SolveRowTerms(row, v, kns::LoadDirection(row), t.m_invMassA, r[0], r[1], t.m_invMassB, r[2],
                           r[3]);
    };
    const auto bound = [](KnmManifoldPoint& point, float friction) {
        const float b = knmAbs(point.m_normalRow.m_accumulatedImpulse) * friction;
        point.m_frictionRow0.m_lowerBound = -b;
        point.m_frictionRow0.m_upperBound = b;
        point.m_frictionRow1.m_lowerBound = -b;
        point.m_frictionRow1.m_upperBound = b;
    };
    // Within each pair the order is still normal, bounds, first friction, second friction. The two
    // pairs use separate velocities, so interleaving their rows leaves each result as it would be
    // alone.
    solve(&p.m_normalRow, vp, tp, rowsP[0]);
    solve(&q.m_normalRow, vq, tq, rowsQ[0]);
    bound(p, frictionP);
    bound(q, frictionQ);
    solve(&p.m_frictionRow0, vp, tp, rowsP[1]);
    solve(&q.m_frictionRow0, vq, tq, rowsQ[1]);
    solve(&p.m_frictionRow1, vp, tp, rowsP[2]);
    solve(&q.m_frictionRow1, vq, tq, rowsQ[2]);
}

/// The pair's points from `first` on, from its terms.
KNM_SOLVER_INLINE void SolvePointsFromTerms(KnmContactManifold& m, const KnmContactRowTerms& t, kns::Pair& v,
                                            uint32_t first) {
    // A start at or past the point count runs nothing, which lets the side-by-side solver call
    // this for both pairs without checking which one has points left.
    for (uint32_t k = first; k < t.m_numPoints; ++k)
        SolvePointFromTerms(m.m_points[k], t.m_rows[k], v, t.m_invMassA, t.m_invMassB, t.m_friction);
}

/// Copies::StoreMovable with the set-up's reading of the motion types.
void StoreMovable(const Shared& s, const KnmContactRowTerms& t, uint32_t idA, uint32_t idB,
                  const kns::Pair& v) {
    if (t.m_movableA != 0) {
        s.m_solverBodies[idA].m_linearVelocityChange.m = v.linA;
        s.m_solverBodies[idA].m_angularVelocityChange.m = v.angA;
    }
    if (t.m_movableB != 0) {
        s.m_solverBodies[idB].m_linearVelocityChange.m = v.linB;
        s.m_solverBodies[idB].m_angularVelocityChange.m = v.angB;
    }
}

/// The speculative rows, then the rolling-friction row, on the pair's copies.
void SolveClosestAndRolling(KnmContactManifold& m, Copies& c, bool closest, bool rolling) {
    // These kernels take bodies, not loose velocities, so the caller must have put the current
    // velocity changes into the copies first.
    if (closest)
        for (uint32_t k = 0; k < NumClosest(m); ++k) {
            KnmClosestPoint& p = m.m_closestPoints[k];
            knmSolveClosestPointRow(&p.m_normalRow, &p.m_localPointA, &p.m_localPointB, &c.a, &c.b);
        }
    if (rolling) knmSolveRollingFrictionRow(&m.m_rollingFrictionRow, &c.a, &c.b);
}

/// What the terms path solves after the points: the speculative rows on the copies, the rolling
/// row, then the movable bodies' velocity changes stored.
void FinishFromTerms(const Shared& s, KnmContactManifold& m, const KnmContactRowTerms& t, uint32_t idA,
                     uint32_t idB, kns::Pair& v) {
    // The copies hold the velocity changes stored before this pair's points were solved. The
    // running values are therefore put in, the rows solved, and the results taken back out.
    if ((t.m_rareRows & kKnmTermsClosestRows) != 0) {
        Copies c = ContactCopies(s, idA, idB);
        kns::StorePair(v, &c.a, &c.b);
        SolveClosestAndRolling(m, c, true, false);
        v = kns::LoadPair(&c.a, &c.b);
    }
    // Solved from the stored turns after the speculative rows, the same order as on the path
    // without terms.
    if ((t.m_rareRows & kKnmTermsRollingRow) != 0)
        kns::SolveAngularRowTerms(&m.m_rollingFrictionRow, v.angA, t.m_rolling[0], v.angB, t.m_rolling[1]);
    StoreMovable(s, t, idA, idB, v);
}

/// True when pair q may be solved beside pair p, the one before it: neither moves a body the
/// other reads (both read their two bodies; each writes only those its terms mark movable).
bool SolvableSideBySide(const KnmContactRowTerms& tp, uint32_t aP, uint32_t bP, const KnmContactRowTerms& tq,
                        uint32_t aQ, uint32_t bQ) {
    const auto touches = [](uint32_t body, uint32_t a, uint32_t b) { return body == a || body == b; };
    // Pairs (1, 2) and (2, 3) are refused when body 2 is movable, as the second must see what the
    // first did to it. When body 2 is not movable neither pair writes it, and they may run
    // together.
    return !(tp.m_movableA != 0 && touches(aP, aQ, bQ)) && !(tp.m_movableB != 0 && touches(bP, aQ, bQ)) &&
           !(tq.m_movableA != 0 && touches(aQ, aP, bP)) && !(tq.m_movableB != 0 && touches(bQ, aP, bP));
}

/// Two independent pairs with terms (SolvableSideBySide): the same bits as solving p, then q.
void SolveContactConstraintsSideBySide(const Shared& s, uint32_t aP, uint32_t bP, uint32_t pairP,
                                       const KnmContactRowTerms& tp, uint32_t aQ, uint32_t bQ, uint32_t pairQ,
                                       const KnmContactRowTerms& tq) {
    KnmContactManifold& mp = ManifoldOf(s, pairP);
    KnmContactManifold& mq = ManifoldOf(s, pairQ);
    // Both pairs load their velocities before either stores. That matches solving one after the
    // other only because neither moves a body the other reads.
    kns::Pair vp = kns::LoadPair(&s.m_solverBodies[aP], &s.m_solverBodies[bP]);
    kns::Pair vq = kns::LoadPair(&s.m_solverBodies[aQ], &s.m_solverBodies[bQ]);
    // With 4 points in p and 2 in q, points 0 and 1 run side by side, p's points 2 and 3 follow
    // alone, and q's remaining loop is empty.
    const uint32_t np = tp.m_numPoints, nq = tq.m_numPoints, both = np < nq ? np : nq;
    const float frictionP = tp.m_friction, frictionQ = tq.m_friction;
    for (uint32_t k = 0; k < both; ++k)
        SolvePointsSideBySide(mp.m_points[k], tp.m_rows[k], vp, tp, frictionP, mq.m_points[k], tq.m_rows[k],
                              vq, tq, frictionQ);
    SolvePointsFromTerms(mp, tp, vp, both);
    SolvePointsFromTerms(mq, tq, vq, both);
    FinishFromTerms(s, mp, tp, aP, bP, vp);
    FinishFromTerms(s, mq, tq, aQ, bQ, vq);
}

// Null tells the caller to skip the joint. The check comes before the function tables are indexed
// by the joint's type.
KnmJoint* DispatchableJoint(const Shared& s, uint32_t pairIndex) {
    KnmJoint& joint = s.m_joints[s.m_jointPairs[pairIndex].m_index];
    return knmJointDispatchable(joint) ? &joint : nullptr;
}

/// Position copies: the first vector holds the position (B's rebased into A's cell), the
/// orientation is the rigid state's.
struct PositionCopies {
    Copies c;

    PositionCopies(const Shared& s, uint32_t idA, uint32_t idB, const uint8_t* levels, float factor)
        : c(s, idA, idB, levels, factor) {
        const KnmRigidState& sa = s.m_rigidStates[idA];
        const KnmRigidState& sb = s.m_rigidStates[idB];
        // Locals in different cells have no common origin, so B's is moved by the whole cells
        // between them. With A in cell 4 and B in cell 5 on x, B's local x grows by one cell size.
        const float size = static_cast<float>(knmCellSize);
        const KnmVecInt3& ca = sa.m_position.m_cell;
        const KnmVecInt3& cb = sb.m_position.m_cell;
        // The cell difference is taken in 64 bits, so cells at opposite ends of the 32-bit range
        // do not overflow before the conversion to float.
        const KnmFloat3 rebased = {
            sb.m_position.m_local.x + static_cast<float>(static_cast<int64_t>(cb.x) - ca.x) * size,
            sb.m_position.m_local.y + static_cast<float>(static_cast<int64_t>(cb.y) - ca.y) * size,
            sb.m_position.m_local.z + static_cast<float>(static_cast<int64_t>(cb.z) - ca.z) * size,
        };
        // From here the linear velocity field holds a position. These copies must go back through
        // PositionCopies::WriteBack, as Copies::WriteBack would store positions as velocity
        // changes.
        c.a.m_linearVelocityChange = KnmVector3_Load(sa.m_position.m_local);
        c.a.m_orientation = sa.m_orientation;
        c.b.m_linearVelocityChange = KnmVector3_Load(rebased);
        c.b.m_orientation = sb.m_orientation;
    }
    /// A's position stays in its cell, B's lands in A's cell; only dynamic states take them.
    void WriteBack(const Shared& s, uint32_t idA, uint32_t idB) const {
        KnmRigidState& sa = s.m_rigidStates[idA];
        KnmRigidState& sb = s.m_rigidStates[idB];
        const KnmVecInt3 cellA = sa.m_position.m_cell;
        if (knmSolverMovable(sa.m_motionType)) {
            sa.m_position.m_local = KnmFloat3_Store(c.a.m_linearVelocityChange.m);
            sa.m_orientation = c.a.m_orientation;
        }
        if (knmSolverMovable(sb.m_motionType)) {
            // Cell and local must change together, because the corrected local is measured from
            // A's cell. Keeping B's old cell would shift the body by whole cells.
            sb.m_position.m_cell = cellA;
            sb.m_position.m_local = KnmFloat3_Store(c.b.m_linearVelocityChange.m);
            sb.m_orientation = c.b.m_orientation;
        }
    }
};

// ---- Task routine plumbing ----

const Shared& SharedOf(const KnmTaskArgs* args) {
    return *static_cast<const Shared*>(args->shared);
}
template <class Record> Record& RecordOf(KnmTaskArgs* args, uint32_t job) {
    // Records lie perJobSize bytes apart, so job 3 with 24-byte records starts at byte 72. The
    // product is formed in 64 bits to keep it from wrapping.
    return *reinterpret_cast<Record*>(static_cast<uint8_t*>(args->perJob) + uint64_t{job} * args->perJobSize);
}

template <class Operation> void ForRange(KnmTaskArgs* args, uint32_t job, Operation operation) {
    const KnmTaskRange& range = RecordOf<KnmTaskRange>(args, job);
    const Shared& s = SharedOf(args);
    // Covers m_count indices from m_first: first 10 and count 5 run 10 to 14, and a count of 0
    // runs none.
    for (uint32_t i = range.m_first; i < range.m_first + range.m_count; ++i) operation(s, i);
}

/// The batch a job of a pass runs (knmClaimBatchWorkItem over the entry's items).
const KnmBatchWorkItem& BatchOf(KnmTaskArgs* args, uint32_t job) {
    // Takes the address of record 0 and lets the claim index the items as an array, so perJobSize
    // must equal the size of KnmBatchWorkItem.
    return knmClaimBatchWorkItem(&RecordOf<KnmBatchWorkItem>(args, 0), job);
}

/// Every constraint of one batch, in run order, with the bodies of its pair record.
template <class Operation>
void ForBatch(KnmTaskArgs* args, uint32_t job, KnmConstraintPair* Shared::*pairs, Operation operation) {
    // The batch is claimed once, before the loop. Its pairs start at m_start in the shared index
    // array: with m_start 12, the fourth constraint is entry 15.
    const KnmBatchWorkItem& item = BatchOf(args, job);
    const Shared& s = SharedOf(args);
    const KnmConstraintPair* records = s.*pairs;
    for (uint32_t k = 0; k < item.m_batch->m_count; ++k) {
        const uint32_t pair = item.m_pairIndices[item.m_batch->m_start + k];
        operation(s, records[pair].m_rigidBodyIdA, records[pair].m_rigidBodyIdB, pair);
    }
}

/// This thread's mark in the claim words: 1-255 (threads past 255 share marks, which only costs
/// them the preference).
uint32_t ThreadMark() {
    static std::atomic<uint32_t> next{0};
    // Thread 0 gets 1, thread 254 gets 255 and thread 255 gets 1 again. The mark is never 0, so a
    // claim word of 0 can stand for a range nobody has taken.
    thread_local const uint32_t mark = next.fetch_add(1, std::memory_order_relaxed) % 255 + 1;
    return mark;
}

/// Asks for every cache line of the record (records need not start on a line).
template <class T> void PrefetchRecord(const T* record, bool write) {
    // Rounding down catches a record that starts inside a line. A 112-byte record at address 100
    // ends at 212, so the lines at 64, 128 and 192 are fetched.
    const uintptr_t first = reinterpret_cast<uintptr_t>(record) & ~uintptr_t{63};
    const uintptr_t end = reinterpret_cast<uintptr_t>(record + 1);
    for (uintptr_t line = first; line < end; line += 64) {
        if (write)
            __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
        else
            __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

} // namespace

// Gives each job of a pass a different item, preferring one that this thread ran last time, whose
// data its cache may still hold. A claim word keeps the run count in its upper 24 bits and the
// last runner's mark in the lower 8.
const KnmBatchWorkItem& knmClaimBatchWorkItem(KnmBatchWorkItem* items, uint32_t job) {
    const uint32_t n = items[job].m_phaseBatches;
    // A job past the phase's batches gets its own item and touches no claim word.
    if (job >= n) return items[job];
    const auto word = [&](uint32_t i) { return std::atomic_ref<uint32_t>(items[i].m_claim); };
    // Every item holds the pass's run count or one more; as many jobs as items, each claiming
    // one, so one item still holds the count until this job claims.
    constexpr uint32_t kRunMask = 0xFFFFFFu;
    // Finds the lower of the two counts present. With counts 5, 4, 5 the first word says 5, the
    // second holds 5 - 1, and so 4 marks the items still open. When no word holds one less, the
    // first word's count is the open one.
    uint32_t runs = word(0).load(std::memory_order_relaxed) >> 8;
    for (uint32_t i = 1; i < n; ++i)
        if ((word(i).load(std::memory_order_relaxed) >> 8) == ((runs - 1) & kRunMask)) {
            runs = (runs - 1) & kRunMask;
            break;
        }
    // A claim raises the count and records the runner in a single write: run 4 taken by mark 7
    // stores 5 * 256 + 7 = 1287. The mask lets the count wrap to 0 after 0xFFFFFF.
    const uint32_t mark = ThreadMark(), claimed = (((runs + 1) & kRunMask) << 8) | mark;
    const auto take = [&](uint32_t i, bool mine) {
        // The exchange succeeds only if the word is still the one just read, so two threads cannot
        // take the same item. The loser moves on to the next candidate.
        uint32_t w = word(i).load(std::memory_order_relaxed);
        return (w >> 8) == runs && (!mine || (w & 0xFFu) == mark) &&
               word(i).compare_exchange_strong(w, claimed, std::memory_order_relaxed);
    };
    // The first sweep takes only items carrying this thread's mark, the second any open item. The
    // second starts at the job's own index, which spreads the threads out, and wraps to 0 after
    // the last item.
    for (uint32_t i = 0; i < n; ++i)
        if (take(i, true)) return items[i];
    for (uint32_t k = 0, i = job; k < n; ++k, i = i + 1 < n ? i + 1 : 0)
        if (take(i, false)) return items[i];
    return items[job]; // not reached: some item is left for this job
}

// Hands each job a setup range not yet taken in this call, trying first those the thread set up in
// the previous call. Returns the range index, which need not equal the job number.
uint32_t knmClaimSetupRange(const KnmSetupClaims& claims, uint32_t job) {
    // The ranges this thread set up in the owner's calls: the previous call's and this one's.
    struct Memory {
        const void* owner;
        uint32_t call, numRanges;
        uint64_t previous, current;
    };
    thread_local Memory memory = {};
    const uint32_t n = claims.m_numRanges;
    // Remembered range numbers mean something only for the same owner and the same number of
    // ranges, so a change in either forgets both masks.
    if (memory.owner != claims.m_owner || memory.numRanges != n) {
        memory = {claims.m_owner, claims.m_call, n, 0, 0};
    } else if (memory.call != claims.m_call) {
        // A new call turns the ranges just set up into the preferred ones and starts an empty
        // record. Further jobs in the same call skip this and keep adding to current.
        memory.previous = memory.current;
        memory.current = 0;
        memory.call = claims.m_call;
    }
    const uint32_t mark = ThreadMark();
    const auto take = [&](uint32_t i) {
        // A word must be 0 to be taken, so all the words have to be zeroed before each call's jobs
        // start.
        uint32_t free = 0;
        return std::atomic_ref<uint32_t>(claims.m_words[i])
            .compare_exchange_strong(free, mark, std::memory_order_relaxed);
    };
    uint32_t got = job;
    bool found = false;
    // Visits the set bits from the lowest up, clearing one each turn: a mask of binary 10110 tries
    // ranges 1, 2 and 4. A range that another thread already took is passed over.
    for (uint64_t mine = memory.previous; mine != 0 && !found; mine &= mine - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctzll(mine));
        found = i < n && take(i);
        if (found) got = i;
    }
    // Falls back to any free range, starting at the job's own number and wrapping around, so that
    // threads with nothing remembered begin at different words.
    for (uint32_t k = 0, i = job < n ? job : 0; k < n && !found; ++k, i = i + 1 < n ? i + 1 : 0) {
        found = take(i);
        if (found) got = i;
    }
    // As many jobs as ranges, each taking one: some range is left for this job.
    memory.current |= uint64_t{1} << got;
    return got;
}

// Marks the batches whose first constraint lies in the range this thread set up, so that
// knmClaimBatchWorkItem offers them to the same thread first. The first pair alone decides, even
// when the batch's other pairs lie in other ranges.
void knmMarkSetupBatches(const KnmSetupClaims& claims, const KnmTaskRange& range) {
    const uint32_t mark = ThreadMark();
    for (uint32_t b = 0; b < claims.m_numItems; ++b) {
        KnmBatchWorkItem& item = claims.m_items[b];
        if (item.m_batch->m_count == 0) continue;
        const uint32_t first = item.m_pairIndices[item.m_batch->m_start];
        // One unsigned comparison tests both ends. With a range of 20 from 50, pair 40 gives 40 -
        // 50, which wraps to a huge value and fails, while pair 55 gives 5 and passes. The store
        // also sets the word's run count to 0.
        if (first - range.m_first < range.m_count)
            std::atomic_ref<uint32_t>(item.m_claim).store(mark, std::memory_order_relaxed);
    }
}

void knmPrefetchContactConstraint(const Shared& s, uint32_t pairIndex) {
    const KnmConstraintPair& pair = s.m_contactPairs[pairIndex];
    // The manifold is found through the pair's m_index but the terms through the pair index. The
    // addresses are only hints: a prefetch beyond a record's end reads nothing and does not fault.
    const char* manifold = reinterpret_cast<const char*>(s.m_contacts->m_pool.m_data + pair.m_index);
    for (int line = 0; line < 6; ++line) __builtin_prefetch(manifold + 64 * line);
    if (const KnmContactRowTerms* terms = s.m_contacts->m_solverTerms; terms != nullptr)
        for (int line = 0; line < 7; ++line)
            __builtin_prefetch(reinterpret_cast<const char*>(terms + pairIndex) + 64 * line);
    __builtin_prefetch(&s.m_solverBodies[pair.m_rigidBodyIdA]);
    __builtin_prefetch(&s.m_solverBodies[pair.m_rigidBodyIdB]);
}

float knmSolverMassScale(float ratio) {
    // Ratios of 1 or below, and NaN, give a scale of 1, so the result never makes a body lighter.
    return 1.0f / (ratio > 1.0f ? ratio : 1.0f);
}

bool knmSolverMovable(uint8_t motionType) {
    // This test decides both who gets mass and who is written back. The two must agree, since a
    // body with mass that was never stored would lose its share of each impulse.
    return motionType == kKnmMotionTypeActive || motionType == kKnmMotionTypeActive2;
}

void knmSetupSolverBody(const Shared& s, uint32_t i) {
    const KnmRigidState& state = s.m_rigidStates[i];
    KnmSolverBodyState& body = s.m_solverBodies[i];
    // Clears the velocity changes, from which the warm start and the solve accumulate. Later units
    // add to them and do not reset them.
    std::memset(static_cast<void*>(&body), 0, sizeof(body));
    body.m_orientation = state.m_orientation;
    body.m_motionType = knmPackedMotionType(state);
    SetMasses(body, state, s.m_rigidBodies[i]);
}

void knmFinishSolverBody(const Shared& s, uint32_t i) {
    KnmRigidState& state = s.m_rigidStates[i];
    KnmSolverBodyState& body = s.m_solverBodies[i];
    // The changes are added before Integrate, so the state moves with its solved velocity. This
    // must happen once per stage, as the solver body keeps its changes and a second call would add
    // them again.
    state.m_linearVelocity = state.m_linearVelocity + KnmFloat3_Store(body.m_linearVelocityChange.m);
    state.m_angularVelocity = state.m_angularVelocity + KnmFloat3_Store(body.m_angularVelocityChange.m);
    if (s.m_integrate == 0) return;
    state.Integrate(s.m_timeStep);
    // The mark lasts one step. Unless it is set again, the next step's contact set-up drops the
    // pair's closest points.
    state.m_flags = static_cast<uint8_t>(state.m_flags & ~kKnmStateFlagClosestContact);
    // The orientation field keeps the step's start; masses follow the new orientation.
    if (knmSolverMovable(state.m_motionType)) SetMasses(body, state, s.m_rigidBodies[i]);
    // Normalised after the move, and only when the context flag asks for it.
    if ((s.m_contextFlags & kKnmPipelineCellSizeGiven) != 0) state.NormalizeCell();
}

void knmSetupContactConstraint(const Shared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex) {
    KnmContactManifold& m = ManifoldOf(s, pairIndex);
    const KnmRigidBody& ba = s.m_rigidBodies[idA];
    const KnmRigidBody& bb = s.m_rigidBodies[idB];
    const bool step = s.m_integrate != 0;
    m.m_restitution = (ba.m_restitution + bb.m_restitution) * 0.5f;
    // The geometric mean gives 0.4 for frictions of 0.2 and 0.8, and 0 when either body has none.
    // Restitution above is a plain average.
    m.m_friction = std::sqrt(ba.m_friction * bb.m_friction);
    if (step) m.m_rollingFriction = (ba.m_extraCoefficient + bb.m_extraCoefficient) * 0.5f;
    // The rows are set up on the scaled copies so that their masses match those the solve will
    // use.
    const Copies c = ContactCopies(s, idA, idB);
    const KnmRigidState& sa = s.m_rigidStates[idA];
    const KnmRigidState& sb = s.m_rigidStates[idB];
    // Restitution only while the pair has touched for at most one step. The step's rows carry
    // no penetration bias (its position passes remove overlap); the velocity solve's do.
    const float restitution = m.m_duration <= 1 ? m.m_restitution : 0.0f;
    // The same factor field serves as velocity bias in the velocity solve and as the position
    // correction factor in the step, so the step must pass 0 here.
    const float bias = step ? 0.0f : s.m_contactFactor, ratio = s.m_timeStepRatio, dt = s.m_timeStep;
    KnmContactRowTerms* terms =
        s.m_contacts->m_solverTerms != nullptr ? &s.m_contacts->m_solverTerms[pairIndex] : nullptr;
    for (uint32_t k = 0; k < NumPoints(m); ++k) {
        KnmManifoldPoint& p = m.m_points[k];
        // Scales last step's impulses to this step's length: at ratio 0.5 an impulse of 8 starts
        // as 4. The scaling is in place, so setting up a pair twice in one stage would apply it
        // twice.
        if (ratio != 1.0f) {
            p.m_normalRow.m_accumulatedImpulse *= ratio;
            p.m_frictionRow0.m_accumulatedImpulse *= ratio;
            p.m_frictionRow1.m_accumulatedImpulse *= ratio;
        }
        kns::RowTerms rows[3];
        kns::SetupContactPointTerms(&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1, p.m_distance,
                                    restitution, &p.m_normalRow.m_direction, &p.m_localPointA,
                                    &p.m_localPointB, &sa, &sb, &c.a, &c.b, bias, dt, rows);
        if (terms != nullptr)
            for (int r = 0; r < 3; ++r) {
                // The solve reads these slots by position: 0 and 1 for body A, 2 and 3 for body B,
                // with the rows in the order normal, first friction, second friction. A change
                // here must be made in the readers too.
                __m128* out = terms->m_rows[k][r];
                out[0] = rows[r].cA;
                out[1] = rows[r].turnA;
                out[2] = rows[r].cB;
                out[3] = rows[r].turnB;
            }
    }
    // The step keeps closest points only where detection marked a body; the velocity solve always.
    if (step && ((sa.m_flags | sb.m_flags) & kKnmStateFlagClosestContact) == 0) {
        // Clearing the count is enough to switch the speculative rows off, because both the solve
        // and the terms flag go by it.
        m.m_numClosestPoints = 0;
    } else {
        for (uint32_t k = 0; k < NumClosest(m); ++k) {
            KnmClosestPoint& p = m.m_closestPoints[k];
            knmSetupClosestPointRow(&p.m_normalRow, &p.m_row1, p.m_distance, &p.m_normalRow.m_direction,
                                    &p.m_localPointA, &p.m_localPointB, &sa, &sb, &c.a, &c.b, dt);
        }
    }
    if (step) {
        m.m_rollingFrictionRow.m_accumulatedImpulse *= ratio;
        knmSetupRollingFrictionRow(&m.m_rollingFrictionRow, m.m_rollingFriction, &sa, &sb, &c.a, &c.b);
    }
    // Comes last because it copies what was settled above: the friction, the closest-point count
    // and the rolling row's direction.
    if (terms != nullptr) SetUpPairTerms(s, *terms, m, c.a, c.b, sa, sb);
}

void knmWarmStartContactConstraint(const Shared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex) {
    KnmContactManifold& m = ManifoldOf(s, pairIndex);
    const KnmSolverBodyState& a = s.m_solverBodies[idA];
    const KnmSolverBodyState& b = s.m_solverBodies[idB];
    // The motion-type-3 rule before the level scaling.
    const kns::Masses masses = kns::ContactMasses(&a, &b);
    KnmMatrix3 inertiaA = *masses.invInertiaA, inertiaB = *masses.invInertiaB;
    float massA = masses.invMassA, massB = masses.invMassB;
    const uint8_t la = s.m_contactLevels[idA], lb = s.m_contactLevels[idB];
    // The same rule as in Copies, applied to local masses because this function works on the
    // shared bodies directly. The two must stay alike, or the warm start would apply impulses with
    // masses the solve does not use.
    if (la < lb) {
        massA *= s.m_contactMassScale;
        inertiaA = KnmMatrix3_Scale(inertiaA, s.m_contactMassScale);
    } else if (lb < la) {
        massB *= s.m_contactMassScale;
        inertiaB = KnmMatrix3_Scale(inertiaB, s.m_contactMassScale);
    }
    // The impulses gather in this local pair and reach the shared bodies once, at the end.
    kns::Pair v = kns::LoadPair(&a, &b);
    // The terms hold the same inertias times the same crosses: the same bits, without remaking them.
    const KnmContactRowTerms* terms = TermsOf(s, pairIndex);
    if (terms != nullptr) {
        for (uint32_t k = 0; k < NumPoints(m); ++k) {
            const KnmManifoldPoint& p = m.m_points[k];
            const KnmSolverRow* rows[3] = {&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1};
            for (int r = 0; r < 3; ++r) {
                const __m128* t = terms->m_rows[k][r];
                // Only the turn slots 1 and 3 are needed, since a known impulse is applied and no
                // row is solved.
                kns::ApplyImpulseTerms(v, kns::LoadDirection(rows[r]), rows[r]->m_accumulatedImpulse, massA,
                                       t[1], massB, t[3]);
            }
        }
    } else {
        for (uint32_t k = 0; k < NumPoints(m); ++k) {
            const KnmManifoldPoint& p = m.m_points[k];
            // The arms are turned into world space once per point and shared by its three rows.
            const kns::V rA = kns::Rotate(a.m_orientation.m, kns::Load3(&p.m_localPointA));
            const kns::V rB = kns::Rotate(b.m_orientation.m, kns::Load3(&p.m_localPointB));
            for (const KnmSolverRow* row : {&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1})
                kns::ApplyImpulse(v, kns::LoadDirection(row), row->m_accumulatedImpulse, massA, inertiaA, rA,
                                  massB, inertiaB, rB);
        }
    }
    const KnmSolverRow& roll = m.m_rollingFrictionRow;
    if (RollingActive(s, roll))
        kns::ApplyAngularImpulse(v, kns::LoadDirection(&roll), roll.m_accumulatedImpulse, inertiaA, inertiaB);
    if (terms != nullptr)
        StoreMovable(s, *terms, idA, idB, v);
    else
        Copies::StoreMovable(s, idA, idB, v);
}

void knmSolveContactConstraint(const Shared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex) {
    KnmContactManifold& m = ManifoldOf(s, pairIndex);
    // Both paths solve points, then speculative rows, then rolling friction. That order has to
    // stay the same in each, because every row starts from the velocities left by the one before.
    if (const KnmContactRowTerms* terms = TermsOf(s, pairIndex); terms != nullptr) {
        // Only the velocity changes are read; the body copies are made only for the rarer rows.
        kns::Pair v = kns::LoadPair(&s.m_solverBodies[idA], &s.m_solverBodies[idB]);
        SolvePointsFromTerms(m, *terms, v, 0);
        FinishFromTerms(s, m, *terms, idA, idB, v);
        return;
    }
    const bool closest = NumClosest(m) != 0, rolling = RollingActive(s, m.m_rollingFrictionRow);
    Copies c = ContactCopies(s, idA, idB);
    for (uint32_t k = 0; k < NumPoints(m); ++k) {
        KnmManifoldPoint& p = m.m_points[k];
        knmSolveContactPoint(&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1, &p.m_localPointA,
                             &p.m_localPointB, &c.a, &c.b, m.m_friction);
    }
    SolveClosestAndRolling(m, c, closest, rolling);
    c.WriteBack(s, idA, idB);
}

void knmCorrectContactConstraintPosition(const Shared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex) {
    const KnmContactManifold& m = ManifoldOf(s, pairIndex);
    // Built afresh for each constraint, so a body corrected by one contact enters the next at its
    // new position. The manifold is read and not changed.
    PositionCopies p(s, idA, idB, s.m_contactLevels, s.m_contactMassScale);
    for (uint32_t k = 0; k < NumPoints(m); ++k) {
        const KnmManifoldPoint& point = m.m_points[k];
        knmCorrectContactPosition(&point.m_normalRow, &point.m_localPointA, &point.m_localPointB, &p.c.a,
                                  &p.c.b, s.m_contactFactor);
    }
    p.WriteBack(s, idA, idB);
}

void knmSetupJointConstraint(const Shared& s, uint32_t pairIndex, KnmJointPairRefresh refresh) {
    KnmConstraintPair& pair = s.m_jointPairs[pairIndex];
    // Refreshes the pair's active state first and stops for an inactive one. A pair stopped here
    // or by the next test keeps its old rows and impulses.
    if (!knmRefreshJointPairActive(&pair, s.m_joints)) return;
    KnmJoint& joint = s.m_joints[pair.m_index];
    if (!knmJointDispatchable(joint)) return;
    KNM_ASSERT_AT(pair.m_rigidBodyIdA < s.m_numRigidStates && pair.m_rigidBodyIdB < s.m_numRigidStates,
                  KNM_SOLVER_SERIAL_PATH, 180, "rigidBodyId<numRigidStates");
    const uint32_t idA = pair.m_rigidBodyIdA, idB = pair.m_rigidBodyIdB;
    const KnmRigidState& sa = s.m_rigidStates[idA];
    const KnmRigidState& sb = s.m_rigidStates[idB];
    const Copies c = JointCopies(s, idA, idB);
    // The whole refresh rebuilds the pair record from the joint and the states. The step's refresh
    // updates just the types and the priority, then scales the impulses for the warm start.
    if (refresh == KnmJointPairRefresh::kWhole) {
        knmUpdateJointPair(&pair, pair.m_index, &joint, &sa, &sb);
    } else {
        pair.m_packedTypeA = knmPackedMotionType(sa);
        pair.m_packedTypeB = knmPackedMotionType(sb);
        // The higher of the two user levels wins: 2 and 5 give 5.
        pair.m_solverPriority = sa.m_userLevel > sb.m_userLevel ? sa.m_userLevel : sb.m_userLevel;
        for (KnmJointConstraint& row : joint.m_constraints)
            row.m_solverRow.m_accumulatedImpulse *= s.m_timeStepRatio;
    }
    KnmJointSetupFuncs[joint.m_type](joint, sa, sb, c.a, c.b, s.m_timeStep);
}

void knmWarmStartJointConstraint(const Shared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex) {
    KnmJoint* joint = DispatchableJoint(s, pairIndex);
    if (joint == nullptr) return;
    // The joint's function changes the scaled copies, and WriteBack then stores the velocity
    // changes of the movable bodies.
    Copies c = JointCopies(s, idA, idB);
    KnmJointWarmStartFuncs[joint->m_type](*joint, c.a, c.b);
    c.WriteBack(s, idA, idB);
}

void knmSolveJointConstraint(const Shared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex) {
    KnmJoint* joint = DispatchableJoint(s, pairIndex);
    if (joint == nullptr) return;
    Copies c = JointCopies(s, idA, idB);
    // Runs once per joint per iteration. The copies are taken anew each time, so they include what
    // other constraints did to these bodies since the last pass.
    KnmJointSolveFuncs[joint->m_type](*joint, c.a, c.b);
    c.WriteBack(s, idA, idB);
}

void knmCorrectJointConstraintPosition(const Shared& s, uint32_t idA, uint32_t idB, uint32_t pairIndex) {
    KnmJoint* joint = DispatchableJoint(s, pairIndex);
    if (joint == nullptr) return;
    PositionCopies p(s, idA, idB, s.m_jointLevels, s.m_jointMassScale);
    // Moves the positions and orientations in the copies, which WriteBack puts straight into the
    // rigid states.
    KnmJointCorrectPositionFuncs[joint->m_type](*joint, p.c.a, p.c.b);
    p.WriteBack(s, idA, idB);
}

// ---- Task routines ----

void knmPairGraphBuildTask(KnmTaskArgs* args, uint32_t job) {
    KnmPairGraphParam& param = RecordOf<KnmPairGraphParam>(args, job);
    // Any negative result becomes -1 and everything else 0, so whoever reads m_status can tell
    // failure from success but not which error it was.
    param.m_status = static_cast<int32_t>(knmBuildPairGraph(&param)) < 0 ? -1 : 0;
}

void knmSolverBodySetupTask(KnmTaskArgs* args, uint32_t job) {
    ForRange(args, job, knmSetupSolverBody);
}

void knmContactSetupTask(KnmTaskArgs* args, uint32_t job) {
    // The reserved word carries an optional claims pointer. When it is zero, each job sets up the
    // range of its own number.
    const auto* claims = reinterpret_cast<const KnmSetupClaims*>(args->reserved0);
    const KnmTaskRange& range =
        RecordOf<KnmTaskRange>(args, claims != nullptr ? knmClaimSetupRange(*claims, job) : job);
    const Shared& s = SharedOf(args);
    const uint32_t end = range.m_first + range.m_count;
    for (uint32_t i = range.m_first; i < end; ++i) {
        // The set-up waits on each point's first read otherwise: fetch the next pair's manifold.
        if (i + 1 < end) {
            const char* next =
                reinterpret_cast<const char*>(s.m_contacts->m_pool.m_data + s.m_contactPairs[i + 1].m_index);
            for (uint32_t line = 0; line < sizeof(KnmContactManifold); line += 64)
                __builtin_prefetch(next + line);
        }
        const KnmConstraintPair& pair = s.m_contactPairs[i];
        // Skipped pairs leave their row terms unwritten, which is why TermsOf makes the same test
        // before handing any out.
        if (knmIsPairSolvable(pair))
            knmSetupContactConstraint(s, pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, i);
    }
    // Done with the range actually claimed, which may differ from the job's number, so the marks
    // name the thread that touched the data.
    if (claims != nullptr && claims->m_items != nullptr) knmMarkSetupBatches(*claims, range);
}

void knmJointSetupTask(KnmTaskArgs* args, uint32_t job) {
    ForRange(args, job,
             [](const Shared& s, uint32_t i) { knmSetupJointConstraint(s, i, KnmJointPairRefresh::kStep); });
}

void knmSolverBodyFinishTask(KnmTaskArgs* args, uint32_t job) {
    // Each body's first reads wait on lines the solve left in other processors' caches: ask
    // for the records a few bodies ahead.
    constexpr uint32_t kAhead = 4;
    const KnmTaskRange& range = RecordOf<KnmTaskRange>(args, job);
    const Shared& s = SharedOf(args);
    const uint32_t end = range.m_first + range.m_count;
    for (uint32_t i = range.m_first; i < end; ++i) {
        if (i + kAhead < end) {
            PrefetchRecord(&s.m_solverBodies[i + kAhead], false);
            // Fetched for writing because the finish stores velocities into the state. The rigid
            // body record is only read.
            PrefetchRecord(&s.m_rigidStates[i + kAhead], true);
            PrefetchRecord(&s.m_rigidBodies[i + kAhead], false);
        }
        knmFinishSolverBody(s, i);
    }
}

void knmJointWarmStartTask(KnmTaskArgs* args, uint32_t job) {
    // The pair field names the records that supply the body ids, so it must be of the same kind as
    // the operation: the batch's indices count into that array.
    ForBatch(args, job, &Shared::m_jointPairs, knmWarmStartJointConstraint);
}
void knmContactWarmStartTask(KnmTaskArgs* args, uint32_t job) {
    ForBatch(args, job, &Shared::m_contactPairs, knmWarmStartContactConstraint);
}
void knmJointSolveTask(KnmTaskArgs* args, uint32_t job) {
    ForBatch(args, job, &Shared::m_jointPairs, knmSolveJointConstraint);
}
void knmContactSolveTask(KnmTaskArgs* args, uint32_t job) {
    // Run order, but a pair that shares no moved body with the one before it is solved beside it.
    const KnmBatchWorkItem& item = BatchOf(args, job);
    const Shared& s = SharedOf(args);
    const uint32_t* pairs = item.m_pairIndices + item.m_batch->m_start;
    const uint32_t count = item.m_batch->m_count;
    // The step is taken in the body because a turn consumes one pair or two. If pairs 0 and 1
    // share a moved body, 0 runs alone and 1 is then tested against 2.
    for (uint32_t k = 0; k < count;) {
        const uint32_t p = pairs[k];
        const uint32_t aP = s.m_contactPairs[p].m_rigidBodyIdA, bP = s.m_contactPairs[p].m_rigidBodyIdB;
        if (k + 1 < count) {
            const uint32_t q = pairs[k + 1];
            const uint32_t aQ = s.m_contactPairs[q].m_rigidBodyIdA, bQ = s.m_contactPairs[q].m_rigidBodyIdB;
            const KnmContactRowTerms* tp = TermsOf(s, p);
            // Both pairs need terms for the side-by-side path. If either has none, the first is
            // solved alone and the second gets its turn next.
            const KnmContactRowTerms* tq = tp != nullptr ? TermsOf(s, q) : nullptr;
            if (tq != nullptr && SolvableSideBySide(*tp, aP, bP, *tq, aQ, bQ)) {
                SolveContactConstraintsSideBySide(s, aP, bP, p, *tp, aQ, bQ, q, *tq);
                k += 2;
                continue;
            }
        }
        knmSolveContactConstraint(s, aP, bP, p);
        ++k;
    }
}
void knmJointPositionTask(KnmTaskArgs* args, uint32_t job) {
    ForBatch(args, job, &Shared::m_jointPairs, knmCorrectJointConstraintPosition);
}
void knmContactPositionTask(KnmTaskArgs* args, uint32_t job) {
    // Writes rigid states in place, so two batches running at once must not share a movable body.
    ForBatch(args, job, &Shared::m_contactPairs, knmCorrectContactConstraintPosition);
}
