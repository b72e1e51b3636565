// The solver stages' serial forms: the solver step (set-up, warm start, tiered velocity
// iterations, integration, position correction) and the velocity solve (set-up and iterations
// only). Every kernel works on copies of the two solver bodies, so that mass scaling never
// reaches the stored ones; only the velocity changes are written back.
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_contact_constraint.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_solver_math.h"
#include "external/kinemotion2.0/src/base_level/solver/knm_joint_tables.h"
#include "external/kinemotion2.0/src/knm_seams.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_joint_pair.h"

#include <cmath>
#include <cstring>

#define KNM_SOLVER_SERIAL_PATH KNM_PATH_SRC "low_level/solver/knm_solver_serial"

namespace kns = knm_solver;

namespace {

constexpr uint32_t kAlign = 16;

/// The stage's scratch: blocks from the context's heap, all given back at once on leaving (also
/// when an allocation fails part of the way).
class Scratch {
public:
    explicit Scratch(KnmHeapManager& heap) : heap_(heap), entry_(heap.m_curStack) {}
    ~Scratch() { heap_.ReleaseTo(entry_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    /// Null when the heap has no room for it.
    template <class T> T* Take(uint64_t count) {
        const uint64_t bytes = count * sizeof(T);
        return bytes > UINT32_MAX ? nullptr
                                  : static_cast<T*>(heap_.TryAllocate(static_cast<uint32_t>(bytes), kAlign));
    }
    int32_t Mark() const { return heap_.m_curStack; }
    void ReleaseTo(int32_t mark) { heap_.ReleaseTo(mark); }

private:
    KnmHeapManager& heap_;
    const int32_t entry_;
};

bool Dynamic(uint8_t motionType) {
    return motionType == kKnmMotionTypeActive || motionType == kKnmMotionTypeActive2;
}

/// Inverse mass and world inverse inertia of a dynamic state's body, else zero.
void SetMasses(KnmSolverBodyState& body, const KnmRigidState& state, const KnmRigidBody& rigid) {
    if (Dynamic(state.m_motionType)) {
        body.m_inverseMass = rigid.GetInverseMass();
        body.m_worldInvInertia = knmWorldInverseInertia(state.m_orientation, rigid.GetInverseInertia());
    } else {
        body.m_inverseMass = 0.0f;
        body.m_worldInvInertia = KnmMatrix3_Splat(0.0f);
    }
}

float ScaleFactor(float ratio) {
    return 1.0f / (ratio > 1.0f ? ratio : 1.0f);
}

void Scale(KnmSolverBodyState& body, float factor) {
    body.m_inverseMass *= factor;
    body.m_worldInvInertia = KnmMatrix3_Scale(body.m_worldInvInertia, factor);
}

/// What every phase of one call works on.
struct Stage {
    KnmRigidState* states;
    const KnmRigidBody* rigidBodies;
    uint32_t numStates;
    KnmConstraintPair* contactPairs;
    KnmContactStore* contacts;
    KnmConstraintPair* jointPairs;
    KnmJoint* joints;
    KnmSolverBodyState* bodies;
    uint8_t* contactLevels;
    uint8_t* jointLevels; // the contact levels unless joints have their own
    float contactFactor;
    float jointFactor;
};

/// Copies of two solver bodies, the one lower in the levels made heavier by the factor.
struct Copies {
    KnmSolverBodyState a, b;

    Copies(const Stage& s, uint32_t idA, uint32_t idB, const uint8_t* levels, float factor)
        : a(s.bodies[idA]), b(s.bodies[idB]) {
        if (levels[idA] < levels[idB])
            Scale(a, factor);
        else if (levels[idB] < levels[idA])
            Scale(b, factor);
    }
    void WriteBack(const Stage& s, uint32_t idA, uint32_t idB) const {
        s.bodies[idA].m_linearVelocityChange = a.m_linearVelocityChange;
        s.bodies[idA].m_angularVelocityChange = a.m_angularVelocityChange;
        s.bodies[idB].m_linearVelocityChange = b.m_linearVelocityChange;
        s.bodies[idB].m_angularVelocityChange = b.m_angularVelocityChange;
    }
};

Copies ContactCopies(const Stage& s, const KnmPairListEntry& e) {
    return Copies(s, e.m_rigidBodyIdA, e.m_rigidBodyIdB, s.contactLevels, s.contactFactor);
}
Copies JointCopies(const Stage& s, const KnmPairListEntry& e) {
    return Copies(s, e.m_rigidBodyIdA, e.m_rigidBodyIdB, s.jointLevels, s.jointFactor);
}

KnmContactManifold& ManifoldOf(const Stage& s, const KnmPairListEntry& e) {
    return s.contacts->m_pool.Get(s.contactPairs[e.m_pairIndex].m_index);
}
uint32_t NumPoints(const KnmContactManifold& m) {
    return m.m_numContactPoints < kKnmManifoldMaxPoints ? m.m_numContactPoints : kKnmManifoldMaxPoints;
}
uint32_t NumClosest(const KnmContactManifold& m) {
    return m.m_closestPoints != nullptr ? m.m_numClosestPoints : 0;
}
/// Rolling friction acts only while its direction has no zero component.
bool RollingActive(const KnmSolverRow& row) {
    return row.m_direction.x != 0.0f && row.m_direction.y != 0.0f && row.m_direction.z != 0.0f;
}

KnmJoint* DispatchableJoint(const Stage& s, const KnmPairListEntry& e) {
    KnmJoint& joint = s.joints[s.jointPairs[e.m_pairIndex].m_index];
    return knmJointDispatchable(joint) ? &joint : nullptr;
}

// ---- Phase 1 and 2: bodies, lists, levels ----

void BuildBodies(const Stage& s) {
    for (uint32_t i = 0; i < s.numStates; ++i) {
        const KnmRigidState& state = s.states[i];
        KnmSolverBodyState& body = s.bodies[i];
        std::memset(static_cast<void*>(&body), 0, sizeof(body));
        body.m_orientation = state.m_orientation;
        body.m_motionType = knmPackedMotionType(state);
        SetMasses(body, state, s.rigidBodies[i]);
    }
}

enum class Seeds { kContacts, kJoints };

/// Levels over a list, the seed flags and the search's work taken and given back around it.
bool ComputeLevels(Scratch& scratch, const Stage& s, uint8_t* levels, KnmPairListEntry* list, uint32_t count,
                   Seeds seeds) {
    const int32_t mark = scratch.Mark();
    uint8_t* flags = scratch.Take<uint8_t>(s.numStates);
    const uint32_t workBytes = knmBodyLevelsWorkBytes(count, s.numStates);
    uint8_t* work = flags != nullptr ? scratch.Take<uint8_t>(workBytes) : nullptr;
    if (work == nullptr) return false;
    KnmPairGraphParam param = {};
    param.m_workBuffer = work;
    param.m_workBufferBytes = workBytes;
    param.m_levels = levels;
    param.m_list = list;
    param.m_listLength = count;
    param.m_rigidStates = s.states;
    param.m_numBodies = s.numStates;
    if (seeds == Seeds::kContacts) {
        param.m_movableFlags = flags;
        knmComputeContactLevels(&param);
    } else {
        param.m_jointSeedFlags = flags;
        knmComputeJointLevels(&param);
    }
    scratch.ReleaseTo(mark);
    return true;
}

void SortInto(KnmPairListEntry* lists[], const uint32_t counts[], uint32_t numLists, uint64_t room,
              const uint8_t* levels, void* work, uint32_t workBytes, KnmPairListEntry* sorted) {
    for (uint32_t t = 0; t < numLists; ++t) {
        KnmPairListEntry* into = sorted + room * t;
        knmSortPairsByLevel(work, workBytes, lists[t], counts[t], levels, into);
        lists[t] = into;
    }
}

/// Both kinds' lists sorted by their bodies' level sums into new blocks (kept; the lists then
/// point at them), the sort's work given back at once. The last list of each kind is the longest.
bool SortByLevel(Scratch& scratch, const Stage& s, KnmPairListEntry* contactLists[],
                 const uint32_t contactCounts[], KnmPairListEntry* jointLists[], const uint32_t jointCounts[],
                 uint32_t numLists, uint64_t nc, uint64_t nj) {
    KnmPairListEntry* sortedContacts = scratch.Take<KnmPairListEntry>(nc * numLists);
    KnmPairListEntry* sortedJoints =
        sortedContacts != nullptr ? scratch.Take<KnmPairListEntry>(nj * numLists) : nullptr;
    if (sortedJoints == nullptr) return false;
    const uint32_t c = contactCounts[numLists - 1], j = jointCounts[numLists - 1];
    const uint32_t workBytes = static_cast<uint32_t>((4ull * (c > j ? c : j) + 2075) & ~uint64_t{15});
    const int32_t mark = scratch.Mark();
    void* work = scratch.Take<uint8_t>(workBytes);
    if (work == nullptr) return false;
    SortInto(contactLists, contactCounts, numLists, nc, s.contactLevels, work, workBytes, sortedContacts);
    SortInto(jointLists, jointCounts, numLists, nj, s.jointLevels, work, workBytes, sortedJoints);
    scratch.ReleaseTo(mark);
    return true;
}

// ---- Contacts ----

void CombineMaterials(const Stage& s, const KnmPairListEntry& e, KnmContactManifold& m, bool rolling) {
    const KnmRigidBody& a = s.rigidBodies[e.m_rigidBodyIdA];
    const KnmRigidBody& b = s.rigidBodies[e.m_rigidBodyIdB];
    m.m_restitution = (a.m_restitution + b.m_restitution) * 0.5f;
    m.m_friction = std::sqrt(a.m_friction * b.m_friction);
    if (rolling) m.m_rollingFriction = (a.m_extraCoefficient + b.m_extraCoefficient) * 0.5f;
}

/// Restitution only while the pair has touched for at most one step.
float PassedRestitution(const KnmContactManifold& m) {
    return m.m_duration <= 1 ? m.m_restitution : 0.0f;
}

void SetupContactPoints(const Stage& s, const KnmPairListEntry& e, KnmContactManifold& m, const Copies& c,
                        float restitution, float biasFactor, float timeStep, float impulseScale) {
    const KnmRigidState& sa = s.states[e.m_rigidBodyIdA];
    const KnmRigidState& sb = s.states[e.m_rigidBodyIdB];
    for (uint32_t k = 0; k < NumPoints(m); ++k) {
        KnmManifoldPoint& p = m.m_points[k];
        if (impulseScale != 1.0f) {
            p.m_normalRow.m_accumulatedImpulse *= impulseScale;
            p.m_frictionRow0.m_accumulatedImpulse *= impulseScale;
            p.m_frictionRow1.m_accumulatedImpulse *= impulseScale;
        }
        knmSetupContactPoint(&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1, p.m_distance, restitution,
                             m.m_friction, &p.m_normalRow.m_direction, &p.m_localPointA, &p.m_localPointB,
                             &sa, &sb, &c.a, &c.b, biasFactor, timeStep);
    }
}

void SetupClosestPoints(const Stage& s, const KnmPairListEntry& e, KnmContactManifold& m, const Copies& c,
                        float timeStep) {
    const KnmRigidState& sa = s.states[e.m_rigidBodyIdA];
    const KnmRigidState& sb = s.states[e.m_rigidBodyIdB];
    for (uint32_t k = 0; k < NumClosest(m); ++k) {
        KnmClosestPoint& p = m.m_closestPoints[k];
        knmSetupClosestPointRow(&p.m_normalRow, &p.m_row1, p.m_distance, &p.m_normalRow.m_direction,
                                &p.m_localPointA, &p.m_localPointB, &sa, &sb, &c.a, &c.b, timeStep);
    }
}

/// The stored accumulated impulses of a pair's contact points (and, when asked, its rolling row)
/// applied to the two bodies, the motion-type-3 rule before the scaling.
void WarmStartContacts(const Stage& s, const KnmPairListEntry& e, bool rolling) {
    KnmContactManifold& m = ManifoldOf(s, e);
    const KnmSolverBodyState& a = s.bodies[e.m_rigidBodyIdA];
    const KnmSolverBodyState& b = s.bodies[e.m_rigidBodyIdB];
    const kns::Masses masses = kns::ContactMasses(&a, &b);
    KnmMatrix3 inertiaA = *masses.invInertiaA, inertiaB = *masses.invInertiaB;
    float massA = masses.invMassA, massB = masses.invMassB;
    const uint8_t la = s.contactLevels[e.m_rigidBodyIdA], lb = s.contactLevels[e.m_rigidBodyIdB];
    if (la < lb) {
        massA *= s.contactFactor;
        inertiaA = KnmMatrix3_Scale(inertiaA, s.contactFactor);
    } else if (lb < la) {
        massB *= s.contactFactor;
        inertiaB = KnmMatrix3_Scale(inertiaB, s.contactFactor);
    }
    kns::Pair v = kns::LoadPair(&a, &b);
    for (uint32_t k = 0; k < NumPoints(m); ++k) {
        const KnmManifoldPoint& p = m.m_points[k];
        const kns::V rA = kns::Rotate(a.m_orientation.m, kns::Load3(&p.m_localPointA));
        const kns::V rB = kns::Rotate(b.m_orientation.m, kns::Load3(&p.m_localPointB));
        for (const KnmSolverRow* row : {&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1})
            kns::ApplyImpulse(v, kns::LoadDirection(row), row->m_accumulatedImpulse, massA, inertiaA, rA,
                              massB, inertiaB, rB);
    }
    const KnmSolverRow& roll = m.m_rollingFrictionRow;
    if (rolling && RollingActive(roll))
        kns::ApplyAngularImpulse(v, kns::LoadDirection(&roll), roll.m_accumulatedImpulse, inertiaA, inertiaB);
    KnmSolverBodyState& storedA = s.bodies[e.m_rigidBodyIdA];
    KnmSolverBodyState& storedB = s.bodies[e.m_rigidBodyIdB];
    kns::StorePair(v, &storedA, &storedB);
}

void SolveContacts(const Stage& s, const KnmPairListEntry& e, bool rolling) {
    KnmContactManifold& m = ManifoldOf(s, e);
    Copies c = ContactCopies(s, e);
    for (uint32_t k = 0; k < NumPoints(m); ++k) {
        KnmManifoldPoint& p = m.m_points[k];
        knmSolveContactPoint(&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1, &p.m_localPointA,
                             &p.m_localPointB, &c.a, &c.b, m.m_friction);
    }
    for (uint32_t k = 0; k < NumClosest(m); ++k) {
        KnmClosestPoint& p = m.m_closestPoints[k];
        knmSolveClosestPointRow(&p.m_normalRow, &p.m_localPointA, &p.m_localPointB, &c.a, &c.b);
    }
    if (rolling && RollingActive(m.m_rollingFrictionRow))
        knmSolveRollingFrictionRow(&m.m_rollingFrictionRow, &c.a, &c.b);
    c.WriteBack(s, e.m_rigidBodyIdA, e.m_rigidBodyIdB);
}

// ---- Joints ----

void CheckIds(const Stage& s, const KnmConstraintPair& pair) {
    KNM_ASSERT_AT(pair.m_rigidBodyIdA < s.numStates && pair.m_rigidBodyIdB < s.numStates,
                  KNM_SOLVER_SERIAL_PATH, 180, "rigidBodyId<numRigidStates");
}

template <class Operation>
void ForEachJoint(const Stage& s, const KnmPairListEntry* list, uint32_t count, Operation operation) {
    for (uint32_t i = 0; i < count; ++i) {
        KnmJoint* joint = DispatchableJoint(s, list[i]);
        if (joint == nullptr) continue;
        Copies c = JointCopies(s, list[i]);
        operation(*joint, c.a, c.b);
        c.WriteBack(s, list[i].m_rigidBodyIdA, list[i].m_rigidBodyIdB);
    }
}

void WarmStartJoints(const Stage& s, const KnmPairListEntry* list, uint32_t count) {
    ForEachJoint(s, list, count, [](KnmJoint& j, KnmSolverBodyState& a, KnmSolverBodyState& b) {
        KnmJointWarmStartFuncs[j.m_type](j, a, b);
    });
}
void SolveJoints(const Stage& s, const KnmPairListEntry* list, uint32_t count) {
    ForEachJoint(s, list, count, [](KnmJoint& j, KnmSolverBodyState& a, KnmSolverBodyState& b) {
        KnmJointSolveFuncs[j.m_type](j, a, b);
    });
}

/// Sets one joint pair's joint up (the pair's active bit refreshed first; inactive ones skipped).
/// The step also refreshes the pair's motion types and priority and scales the warm starts; the
/// velocity solve refreshes the whole pair.
enum class JointPairRefresh { kStep, kWhole };
void SetupJoint(const Stage& s, uint32_t index, float timeStep, float impulseScale,
                JointPairRefresh refresh) {
    KnmConstraintPair& pair = s.jointPairs[index];
    if (!knmRefreshJointPairActive(&pair, s.joints)) return;
    KnmJoint& joint = s.joints[pair.m_index];
    if (!knmJointDispatchable(joint)) return;
    CheckIds(s, pair);
    const uint32_t idA = pair.m_rigidBodyIdA, idB = pair.m_rigidBodyIdB;
    const KnmRigidState& sa = s.states[idA];
    const KnmRigidState& sb = s.states[idB];
    const Copies c(s, idA, idB, s.jointLevels, s.jointFactor);
    if (refresh == JointPairRefresh::kWhole) {
        knmUpdateJointPair(&pair, pair.m_index, &joint, &sa, &sb);
    } else {
        pair.m_packedTypeA = knmPackedMotionType(sa);
        pair.m_packedTypeB = knmPackedMotionType(sb);
        pair.m_solverPriority = sa.m_userLevel > sb.m_userLevel ? sa.m_userLevel : sb.m_userLevel;
        for (KnmJointConstraint& row : joint.m_constraints)
            row.m_solverRow.m_accumulatedImpulse *= impulseScale;
    }
    KnmJointSetupFuncs[joint.m_type](joint, sa, sb, c.a, c.b, timeStep);
}

// ---- Phases 8 and 9 of the step ----

void Integrate(const Stage& s, float timeStep, bool renormalise) {
    for (uint32_t i = 0; i < s.numStates; ++i) {
        KnmRigidState& state = s.states[i];
        KnmSolverBodyState& body = s.bodies[i];
        const KnmFloat3 dv = KnmFloat3_Store(body.m_linearVelocityChange.m);
        const KnmFloat3 dw = KnmFloat3_Store(body.m_angularVelocityChange.m);
        state.m_linearVelocity = state.m_linearVelocity + dv;
        state.m_angularVelocity = state.m_angularVelocity + dw;
        state.Integrate(timeStep);
        state.m_flags = static_cast<uint8_t>(state.m_flags & ~kKnmStateFlagClosestContact);
        // The orientation field keeps the step's start; masses follow the new orientation.
        if (Dynamic(state.m_motionType)) SetMasses(body, state, s.rigidBodies[i]);
        if (renormalise) state.NormalizeCell();
    }
}

/// Position copies: the first vector holds the position (B's rebased into A's cell), the
/// orientation is the rigid state's.
struct PositionCopies {
    Copies c;

    PositionCopies(const Stage& s, const KnmPairListEntry& e, const uint8_t* levels, float factor)
        : c(s, e.m_rigidBodyIdA, e.m_rigidBodyIdB, levels, factor) {
        const KnmRigidState& sa = s.states[e.m_rigidBodyIdA];
        const KnmRigidState& sb = s.states[e.m_rigidBodyIdB];
        const float size = static_cast<float>(knmCellSize);
        const KnmVecInt3& ca = sa.m_position.m_cell;
        const KnmVecInt3& cb = sb.m_position.m_cell;
        const KnmFloat3 rebased = {
            sb.m_position.m_local.x + static_cast<float>(static_cast<int64_t>(cb.x) - ca.x) * size,
            sb.m_position.m_local.y + static_cast<float>(static_cast<int64_t>(cb.y) - ca.y) * size,
            sb.m_position.m_local.z + static_cast<float>(static_cast<int64_t>(cb.z) - ca.z) * size,
        };
        c.a.m_linearVelocityChange = KnmVector3_Load(sa.m_position.m_local);
        c.a.m_orientation = sa.m_orientation;
        c.b.m_linearVelocityChange = KnmVector3_Load(rebased);
        c.b.m_orientation = sb.m_orientation;
    }
    /// A's position stays in its cell, B's lands in A's cell; only dynamic states take them.
    void WriteBack(const Stage& s, const KnmPairListEntry& e) const {
        KnmRigidState& sa = s.states[e.m_rigidBodyIdA];
        KnmRigidState& sb = s.states[e.m_rigidBodyIdB];
        const KnmVecInt3 cellA = sa.m_position.m_cell;
        if (Dynamic(sa.m_motionType)) {
            sa.m_position.m_local = KnmFloat3_Store(c.a.m_linearVelocityChange.m);
            sa.m_orientation = c.a.m_orientation;
        }
        if (Dynamic(sb.m_motionType)) {
            sb.m_position.m_cell = cellA;
            sb.m_position.m_local = KnmFloat3_Store(c.b.m_linearVelocityChange.m);
            sb.m_orientation = c.b.m_orientation;
        }
    }
};

void CorrectPositions(const Stage& s, const KnmPairListEntry* contacts, uint32_t numContacts,
                      const KnmPairListEntry* joints, uint32_t numJoints, float factor) {
    for (uint32_t i = 0; i < numJoints; ++i) {
        KnmJoint* joint = DispatchableJoint(s, joints[i]);
        if (joint == nullptr) continue;
        PositionCopies p(s, joints[i], s.jointLevels, s.jointFactor);
        KnmJointCorrectPositionFuncs[joint->m_type](*joint, p.c.a, p.c.b);
        p.WriteBack(s, joints[i]);
    }
    for (uint32_t i = 0; i < numContacts; ++i) {
        KnmContactManifold& m = ManifoldOf(s, contacts[i]);
        PositionCopies p(s, contacts[i], s.contactLevels, s.contactFactor);
        for (uint32_t k = 0; k < NumPoints(m); ++k) {
            const KnmManifoldPoint& point = m.m_points[k];
            knmCorrectContactPosition(&point.m_normalRow, &point.m_localPointA, &point.m_localPointB, &p.c.a,
                                      &p.c.b, factor);
        }
        p.WriteBack(s, contacts[i]);
    }
}

/// N0 ≥ N1 ≥ N2 as signed counts.
void SortCounts(const int32_t in[3], int32_t out[3]) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (out[j] > out[i]) {
                const int32_t t = out[i];
                out[i] = out[j];
                out[j] = t;
            }
}

template <class Param> Stage StageOf(const Param* p) {
    Stage s = {};
    s.states = p->m_rigidStates;
    s.rigidBodies = p->m_rigidBodies;
    s.numStates = p->m_numRigidStates;
    s.contactPairs = p->m_contactPairs;
    s.contacts = p->m_contacts;
    s.jointPairs = p->m_jointPairs;
    s.joints = p->m_joints;
    s.contactFactor = ScaleFactor(p->m_contactMassScaleRatio);
    s.jointFactor = ScaleFactor(p->m_jointMassScaleRatio);
    return s;
}

/// Bodies, level arrays and the blocks of `lists` lists per kind (phase 1 and the start of phase
/// 2); false when the heap has no room.
bool TakeBodiesLevelsAndLists(Scratch& scratch, Stage& s, bool separateJointLevels, uint64_t lists,
                              uint64_t nc, uint64_t nj, KnmPairListEntry** contactBlock,
                              KnmPairListEntry** jointBlock) {
    s.bodies = scratch.Take<KnmSolverBodyState>(s.numStates);
    if (s.bodies == nullptr) return false;
    BuildBodies(s);
    s.contactLevels = s.jointLevels = scratch.Take<uint8_t>(s.numStates);
    if (s.contactLevels == nullptr) return false;
    if (separateJointLevels && (s.jointLevels = scratch.Take<uint8_t>(s.numStates)) == nullptr) return false;
    *contactBlock = scratch.Take<KnmPairListEntry>(lists * nc);
    *jointBlock = *contactBlock != nullptr ? scratch.Take<KnmPairListEntry>(lists * nj) : nullptr;
    return *jointBlock != nullptr;
}

} // namespace

KnmStatus knmSolverStepSerial(KnmPipelineContext* context, const KnmSolverStepParam* p) {
    Scratch scratch(context->m_heap);
    Stage s = StageOf(p);
    const uint64_t nc = p->m_numContactPairs, nj = p->m_numJointPairs;
    const bool separate = p->m_separateJointLevels != 0;

    // Phase 1, bodies; phase 2, levels and lists.
    KnmPairListEntry *contactBlock = nullptr, *jointBlock = nullptr;
    if (!TakeBodiesLevelsAndLists(scratch, s, separate, 3, nc, nj, &contactBlock, &jointBlock))
        return KNM_ERR_OUT_OF_BUFFER;
    KnmPairListEntry* contactLists[3] = {contactBlock, contactBlock + nc, contactBlock + 2 * nc};
    KnmPairListEntry* jointLists[3] = {jointBlock, jointBlock + nj, jointBlock + 2 * nj};
    uint32_t contactCounts[3], jointCounts[3];
    knmSplitContactPairsByTier(contactCounts, contactLists, p->m_contactPairs, p->m_numContactPairs);
    knmSplitJointPairsByTier(jointCounts, jointLists, p->m_jointPairs, p->m_joints, p->m_numJointPairs);
    if (!ComputeLevels(scratch, s, s.contactLevels, contactLists[2], contactCounts[2], Seeds::kContacts))
        return KNM_ERR_OUT_OF_BUFFER;
    if (separate) {
        if (!ComputeLevels(scratch, s, s.jointLevels, jointLists[2], jointCounts[2], Seeds::kJoints) ||
            !SortByLevel(scratch, s, contactLists, contactCounts, jointLists, jointCounts, 3, nc, nj))
            return KNM_ERR_OUT_OF_BUFFER;
    }
    const KnmPairListEntry* contacts = contactLists[2];
    const KnmPairListEntry* joints = jointLists[2];
    const uint32_t numContacts = contactCounts[2], numJoints = jointCounts[2];

    // Phase 3, compounds take their children's constraints.
    if (p->m_compounds != nullptr && p->m_numCompounds != 0) {
        const uint32_t longer = numContacts > numJoints ? numContacts : numJoints;
        const uint64_t bytes =
            4 * (static_cast<uint64_t>(s.numStates) + 2) + 8 * static_cast<uint64_t>(longer);
        const int32_t mark = scratch.Mark();
        uint8_t* work = scratch.Take<uint8_t>(bytes);
        if (work == nullptr) return KNM_ERR_OUT_OF_BUFFER;
        for (uint32_t i = 0; i < p->m_numCompounds; ++i)
            knmCompoundMergeConstraints(&p->m_compounds[i], work, static_cast<uint32_t>(bytes), s.states,
                                        s.numStates, contacts, p->m_contactPairs, numContacts, p->m_contacts,
                                        joints, p->m_jointPairs, numJoints, p->m_joints);
        scratch.ReleaseTo(mark);
    }

    // Phase 4, contact set-up: no penetration bias, the position iterations remove overlap.
    const float ratio = p->m_timeStepRatio, dt = p->m_timeStep;
    for (uint32_t i = 0; i < numContacts; ++i) {
        const KnmPairListEntry& e = contacts[i];
        KnmContactManifold& m = ManifoldOf(s, e);
        CombineMaterials(s, e, m, true);
        const Copies c = ContactCopies(s, e);
        SetupContactPoints(s, e, m, c, PassedRestitution(m), 0.0f, dt, ratio);
        const uint8_t flags = s.states[e.m_rigidBodyIdA].m_flags | s.states[e.m_rigidBodyIdB].m_flags;
        if ((flags & kKnmStateFlagClosestContact) != 0)
            SetupClosestPoints(s, e, m, c, dt);
        else
            m.m_numClosestPoints = 0;
        m.m_rollingFrictionRow.m_accumulatedImpulse *= ratio;
        knmSetupRollingFrictionRow(&m.m_rollingFrictionRow, m.m_rollingFriction, &s.states[e.m_rigidBodyIdA],
                                   &s.states[e.m_rigidBodyIdB], &c.a, &c.b);
    }

    // Phase 5, joint set-up over the pair array (a joint activated since the lists were built is
    // set up, not solved).
    for (uint32_t i = 0; i < p->m_numJointPairs; ++i) SetupJoint(s, i, dt, ratio, JointPairRefresh::kStep);
    if (p->m_setupHook != nullptr) p->m_setupHook(p->m_setupHookWord);

    // Phase 6, warm start.
    WarmStartJoints(s, joints, numJoints);
    for (uint32_t i = 0; i < numContacts; ++i) WarmStartContacts(s, contacts[i], true);

    // Phase 7, velocity iterations: priority 2 N0 times, 1 N1 times, 0 N2 times.
    int32_t n[3];
    SortCounts(p->m_velocityIterations, n);
    uint32_t tier = 0;
    for (int32_t g = n[0]; g >= 1; --g) {
        if (g == n[1]) ++tier;
        if (g == n[2]) ++tier;
        SolveJoints(s, jointLists[tier], jointCounts[tier]);
        for (uint32_t i = 0; i < contactCounts[tier]; ++i) SolveContacts(s, contactLists[tier][i], true);
    }

    // Phase 8, integration; phase 9, position iterations.
    Integrate(s, dt, (context->m_flags & kKnmPipelineCellSizeGiven) != 0);
    for (uint32_t k = 0; k < p->m_positionIterations; ++k)
        CorrectPositions(s, contacts, numContacts, joints, numJoints, p->m_positionCorrectionFactor);

    // Phase 10, compounds give the constraints back and place their children.
    if (p->m_compounds != nullptr)
        for (uint32_t i = 0; i < p->m_numCompounds; ++i) {
            knmCompoundRestoreConstraints(&p->m_compounds[i], p->m_contactPairs, p->m_contacts,
                                          p->m_jointPairs, p->m_joints);
            knmCompoundUpdateChildren(&p->m_compounds[i], s.states);
        }

    // Phase 11.
    if (p->m_endHook != nullptr) p->m_endHook(p->m_endHookWord);
    return KNM_OK;
}

KnmStatus knmVelocitySolveSerial(KnmPipelineContext* context, const KnmVelocitySolveParam* p) {
    Scratch scratch(context->m_heap);
    Stage s = StageOf(p);
    const uint64_t nc = p->m_numContactPairs, nj = p->m_numJointPairs;
    const bool separate = p->m_separateJointLevels != 0;

    KnmPairListEntry *contactList = nullptr, *jointList = nullptr;
    if (!TakeBodiesLevelsAndLists(scratch, s, separate, 1, nc, nj, &contactList, &jointList))
        return KNM_ERR_OUT_OF_BUFFER;
    uint32_t numContacts = 0, numJoints = 0;
    knmCollectContactPairs(&numContacts, contactList, p->m_contactPairs, p->m_numContactPairs);
    knmCollectJointPairs(&numJoints, jointList, p->m_jointPairs, p->m_joints, p->m_numJointPairs);
    if (!ComputeLevels(scratch, s, s.contactLevels, contactList, numContacts, Seeds::kContacts))
        return KNM_ERR_OUT_OF_BUFFER;
    if (separate) {
        KnmPairListEntry* contactLists[1] = {contactList};
        KnmPairListEntry* jointLists[1] = {jointList};
        const uint32_t contactCounts[1] = {numContacts}, jointCounts[1] = {numJoints};
        if (!ComputeLevels(scratch, s, s.jointLevels, jointList, numJoints, Seeds::kJoints) ||
            !SortByLevel(scratch, s, contactLists, contactCounts, jointLists, jointCounts, 1, nc, nj))
            return KNM_ERR_OUT_OF_BUFFER;
        contactList = contactLists[0];
        jointList = jointLists[0];
    }

    // Contact set-up with the record's penetration bias; every pair keeps its closest points.
    const float dt = p->m_timeStep;
    for (uint32_t i = 0; i < numContacts; ++i) {
        const KnmPairListEntry& e = contactList[i];
        KnmContactManifold& m = ManifoldOf(s, e);
        CombineMaterials(s, e, m, false);
        const Copies c = ContactCopies(s, e);
        SetupContactPoints(s, e, m, c, PassedRestitution(m), p->m_contactBiasFactor, dt, 1.0f);
        SetupClosestPoints(s, e, m, c, dt);
    }
    for (uint32_t i = 0; i < p->m_numJointPairs; ++i) SetupJoint(s, i, dt, 1.0f, JointPairRefresh::kWhole);
    if (p->m_setupHook != nullptr) p->m_setupHook(p->m_setupHookWord);

    WarmStartJoints(s, jointList, numJoints);
    for (uint32_t i = 0; i < numContacts; ++i) WarmStartContacts(s, contactList[i], false);
    for (uint32_t k = 0; k < p->m_iterations; ++k) {
        SolveJoints(s, jointList, numJoints);
        for (uint32_t i = 0; i < numContacts; ++i) SolveContacts(s, contactList[i], false);
    }
    if (p->m_endHook != nullptr) p->m_endHook(p->m_endHookWord);

    for (uint32_t i = 0; i < s.numStates; ++i) {
        KnmRigidState& state = s.states[i];
        state.m_linearVelocity =
            state.m_linearVelocity + KnmFloat3_Store(s.bodies[i].m_linearVelocityChange.m);
        state.m_angularVelocity =
            state.m_angularVelocity + KnmFloat3_Store(s.bodies[i].m_angularVelocityChange.m);
    }
    return KNM_OK;
}
