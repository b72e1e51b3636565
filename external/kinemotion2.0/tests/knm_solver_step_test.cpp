// The serial solver forms phase by phase: tiers and iteration counts, mass scaling by levels,
// materials and restitution, rolling friction, closest points, which joints take part, the
// write-back of positions, the velocity solve's differences, the failure path and the weld of
// children to a master.
#include "external/kinemotion2.0/include/kine_motion/knm_mass_properties.h"
#include "external/kinemotion2.0/src/base_level/solver/knm_joint_tables.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_compound_container.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"
#include "external/kinemotion2.0/tests/knm_scene_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using knm_fixtures::SerialContext;

// User joint type 9 records every call of its four operations.
constexpr uint8_t kRecorded = 9;
// One recorded call. The inverse masses are those of the solver's working bodies at that moment,
// which is how the tests see mass scaling.
struct Call {
    char op; // 's'et-up, 'w'arm start, 'i'teration, 'c'orrection
    intptr_t joint;
    float invMassA, invMassB;
};
// Global because the joint operations are plain function pointers with no argument that could
// carry a test's own list.
std::vector<Call> g_calls;

// Reads back the index that World::Joint stored as a pointer value. It is never dereferenced, and
// joint 0 simply has a null pointer.
intptr_t IdOf(const KnmJoint& j) {
    return reinterpret_cast<intptr_t>(j.m_userData);
}
// Set-up has its own signature, with the rigid states and a float, so it can't share the template
// below. Like the other recorders it changes no velocity, so a recorded joint leaves the bodies'
// motion alone.
void RecordSetup(KnmJoint& j, const KnmRigidState&, const KnmRigidState&, const KnmSolverBodyState& a,
                 const KnmSolverBodyState& b, float) {
    g_calls.push_back({'s', IdOf(j), a.m_inverseMass, b.m_inverseMass});
}
// The letter is a template argument so that one body yields three different function addresses,
// one for each table.
template <char Op> void Record(KnmJoint& j, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    g_calls.push_back({Op, IdOf(j), a.m_inverseMass, b.m_inverseMass});
}

/// Installs the recorder in slot 9 for one test and puts the empty operations back after it.
struct RecordedSlot {
    // The function tables are shared by the whole process, so just one of these objects may be
    // alive at a time. Clearing the log here keeps calls of an earlier test out of the counts.
    RecordedSlot() {
        g_calls.clear();
        knmSetJointSetupFunc(kRecorded, &RecordSetup);
        knmSetJointWarmStartFunc(kRecorded, &Record<'w'>);
        knmSetJointSolveFunc(kRecorded, &Record<'i'>);
        knmSetJointCorrectPositionFunc(kRecorded, &Record<'c'>);
    }
    // Done in the destructor so that the slot is emptied even when an ASSERT leaves the test
    // early.
    ~RecordedSlot() {
        knmSetJointSetupFunc(kRecorded, &knmSetupJointNop);
        knmSetJointWarmStartFunc(kRecorded, &knmWarmStartJointNop);
        knmSetJointSolveFunc(kRecorded, &knmSolveJointNop);
        knmSetJointCorrectPositionFunc(kRecorded, &knmCorrectJointPositionNop);
    }
    static size_t Count(char op, intptr_t joint) {
        size_t n = 0;
        for (const Call& c : g_calls) n += c.op == op && c.joint == joint ? 1 : 0;
        return n;
    }
};

/// Bodies, joints and contact pairs laid out by hand, and the step's record over them.
struct World {
    std::vector<KnmRigidState> states;
    std::vector<KnmRigidBody> bodies;
    std::vector<KnmJoint> joints;
    std::vector<KnmConstraintPair> jointPairs, contactPairs;
    // Built by an explicit constructor call because braces around 20000 would make a vector of one
    // element with that value.
    std::vector<__int128> storeBuffer = std::vector<__int128>(20000);
    KnmContactStore store{};
    SerialContext serial;

    World() {
        // Reserving keeps the addresses of the first 64 elements fixed while a test is still
        // adding to its world.
        states.reserve(64);
        bodies.reserve(64);
        joints.reserve(64);
        knmInitContactStore(&store, 64, storeBuffer.data(), static_cast<uint32_t>(storeBuffer.size() * 16));
    }
    uint32_t Body(uint8_t type = kKnmMotionTypeActive, float mass = 1.0f, const KnmFloat3& p = {0, 0, 0}) {
        // The id is the index in both states and bodies, which grow together here. Adding to one
        // array alone would break that match for every later body.
        const uint32_t id = static_cast<uint32_t>(states.size());
        KnmRigidState s;
        s.Reset();
        s.m_flags = 0;
        s.m_rigidBodyId = id;
        s.m_motionType = type;
        s.m_position.m_local = p;
        // A factor of 1 leaves spin undamped. The rolling friction test relies on it when it
        // expects a spin of 2 to stay above 1.999.
        s.m_angularDamping = 1.0f;
        states.push_back(s);
        KnmRigidBody b = {};
        b.m_mass = mass;
        b.m_inertia = KnmMatrix3_FromColumns({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        bodies.push_back(b);
        return id;
    }
    static KnmConstraintPair PairOf(const KnmRigidState& a, const KnmRigidState& b, uint8_t priority) {
        KnmConstraintPair p = {};
        p.m_packedTypeA = knmPackedMotionType(a);
        p.m_packedTypeB = knmPackedMotionType(b);
        // Marked active from the start, because the step builds its lists from the flags it finds
        // before it refreshes the pairs.
        p.m_flags = kKnmPairActive;
        p.m_solverPriority = priority;
        p.m_rigidBodyIdA = static_cast<uint16_t>(a.m_rigidBodyId);
        p.m_rigidBodyIdB = static_cast<uint16_t>(b.m_rigidBodyId);
        return p;
    }
    /// A recorded joint (or a ball joint) whose pair has the given priority.
    uint32_t Joint(uint32_t a, uint32_t b, uint8_t priority = 0, uint8_t type = kRecorded) {
        KnmJoint j = {};
        // The ball joint initialiser fills in the bodies, then the type and row count are
        // replaced. A test that wants a real ball joint must set the count back to 3, on the joint
        // and on its pair.
        knmInitializeBallJoint(&j, states[a], states[b], 0.0f);
        j.m_type = type;
        j.m_numConstraints = 6;
        j.m_frameA = j.m_frameB = KnmMatrix3_Identity();
        j.m_userData = reinterpret_cast<void*>(static_cast<intptr_t>(joints.size()));
        joints.push_back(j);
        KnmConstraintPair p = PairOf(states[a], states[b], priority);
        p.m_numConstraints = j.m_numConstraints;
        // Joint and pair are appended together, so the returned index is good for both arrays.
        p.m_index = static_cast<uint32_t>(joints.size() - 1);
        jointPairs.push_back(p);
        return p.m_index;
    }
    /// A contact pair with its manifold, empty until points are added.
    KnmContactManifold& Contact(uint32_t a, uint32_t b, uint8_t priority = 0) {
        KnmConstraintPair p = PairOf(states[a], states[b], priority);
        p.m_numConstraints = 1;
        // CreateManifold fills in the pair's index, so this has to come before the pair is copied
        // into the list. It is an EXPECT because an ASSERT can't be used in a function that
        // returns a value.
        EXPECT_EQ(store.CreateManifold(static_cast<uint16_t>(a), static_cast<uint16_t>(b), &p.m_index),
                  KNM_OK);
        contactPairs.push_back(p);
        return store.m_pool.Get(p.m_index);
    }
    /// The fields both stages' records share, over the world's arrays.
    template <class Param> Param Records() {
        // Takes raw pointers and counts as they are now, so it has to be called after the last
        // body, joint and contact has been added.
        Param p = {};
        p.m_rigidStates = states.data();
        p.m_rigidBodies = bodies.data();
        p.m_numRigidStates = static_cast<uint32_t>(states.size());
        p.m_contactPairs = contactPairs.data();
        p.m_numContactPairs = static_cast<uint32_t>(contactPairs.size());
        p.m_contacts = &store;
        p.m_jointPairs = jointPairs.data();
        p.m_numJointPairs = static_cast<uint32_t>(jointPairs.size());
        p.m_joints = joints.data();
        p.m_timeStep = 1.0f / 60;
        return p;
    }
    KnmSolverStepParam Step(int32_t n0 = 1, int32_t n1 = 1, int32_t n2 = 1) {
        // Fields not set here stay 0: no position iterations, no hooks, no compounds and no
        // separate joint levels. The mass ratios of 1 scale nothing, so a test sees just the
        // effect it switches on.
        KnmSolverStepParam p = Records<KnmSolverStepParam>();
        p.m_velocityIterations[0] = n0;
        p.m_velocityIterations[1] = n1;
        p.m_velocityIterations[2] = n2;
        p.m_timeStepRatio = 1.0f;
        p.m_positionCorrectionFactor = 0.8f;
        p.m_contactMassScaleRatio = 1.0f;
        p.m_jointMassScaleRatio = 1.0f;
        return p;
    }
    KnmVelocitySolveParam VelocitySolve(uint32_t iterations) {
        // The contact bias stays 0 unless a test sets it, so contacts push nothing apart by their
        // depth alone.
        KnmVelocitySolveParam p = Records<KnmVelocitySolveParam>();
        p.m_iterations = iterations;
        return p;
    }
    KnmStatus Run(const KnmSolverStepParam& p) { return knmRunSolverStep(&serial.context, &p); }
};

// The sorted counts go to the priorities, the largest to priority 2, and the lower tiers join late
// so that all finish together. With {4, 8, 2} there are 8 iterations: priority 1 gets 4 and starts
// at 8 − 4 + 1 = 5, priority 0 gets 2 and starts at 8 − 2 + 1 = 7.
TEST(KnmSolverStepTest, IterationCountsSolveEachTierItsOwnNumberOfTimes) {
    const struct {
        int32_t counts[3];
        size_t p2, p1, p0;       // solves of the priority-2, -1 and -0 joints
        size_t firstP1, firstP0; // the first iteration (1-based) that reaches them; 0 never
    } cases[] = {
        {{10, 4, 4}, 10, 4, 4, 7, 7}, // the tier jumps from 0 straight to 2 at the seventh
        {{5, 5, 1}, 5, 5, 1, 1, 5},   // list 0 is never used
        {{4, 8, 2}, 8, 4, 2, 5, 7},   // any order: the counts are sorted
        {{0, 0, 0}, 0, 0, 0, 0, 0},   {{-1, -2, -3}, 0, 0, 0, 0, 0},
        {{3, -1, 2}, 3, 2, 0, 2, 0}, // a negative count is never reached
    };
    for (const auto& c : cases) {
        RecordedSlot slot;
        World w;
        const uint32_t a = w.Body(), b = w.Body(), d = w.Body(), e = w.Body();
        // Something for integration to move. As the recorded joints apply no impulse, x must end
        // at exactly 1 · 1/60, even with no iterations.
        w.states[a].m_linearVelocity = {1, 0, 0};
        const uint32_t p2 = w.Joint(a, b, 2), p1 = w.Joint(b, d, 1), p0 = w.Joint(d, e, 0);
        ASSERT_EQ(w.Run(w.Step(c.counts[0], c.counts[1], c.counts[2])), KNM_OK);
        const std::string what = std::to_string(c.counts[0]) + "," + std::to_string(c.counts[1]) + "," +
                                 std::to_string(c.counts[2]);
        EXPECT_EQ(RecordedSlot::Count('i', p2), c.p2) << what;
        EXPECT_EQ(RecordedSlot::Count('i', p1), c.p1) << what;
        EXPECT_EQ(RecordedSlot::Count('i', p0), c.p0) << what;
        // The log has no iteration numbers, so they are rebuilt from the priority-2 joint, which
        // opens each iteration. A joint's first entry then falls under the current count, and 0
        // remains if it is never solved.
        size_t iteration = 0, firstP1 = 0, firstP0 = 0;
        for (const Call& call : g_calls) {
            if (call.op != 'i') continue;
            if (call.joint == p2) ++iteration; // first of every list
            if (call.joint == p1 && firstP1 == 0) firstP1 = iteration;
            if (call.joint == p0 && firstP0 == 0) firstP0 = iteration;
        }
        EXPECT_EQ(firstP1, c.firstP1) << what;
        EXPECT_EQ(firstP0, c.firstP0) << what;
        // Set-up, warm start and position passes take every tier, iterations or not.
        for (const uint32_t j : {p2, p1, p0}) {
            EXPECT_EQ(RecordedSlot::Count('s', j), 1u) << what;
            EXPECT_EQ(RecordedSlot::Count('w', j), 1u) << what;
        }
        EXPECT_EQ(w.states[a].m_position.m_local.x, 1.0f / 60) << what << ": integration still runs";
    }
}

// With a ratio of 2 the body at the lower level counts as twice as heavy, so its inverse mass goes
// from 1 to 0.5. The joint b3–x has levels 3 and 255, so A is the lower one; x–b2 has 255 and 2,
// so it is B.
TEST(KnmSolverStepTest, TheLowerBodyOfAPairIsMadeHeavierOnCopiesOnly) {
    RecordedSlot slot;
    World w;
    // Contact levels: floor 0, then 1, 2, 3 along contacts; x is reached by nothing (255).
    const uint32_t floor = w.Body(kKnmMotionTypeFixed, 0.0f), b1 = w.Body(), b2 = w.Body(), b3 = w.Body();
    const uint32_t x = w.Body();
    w.Contact(floor, b1);
    w.Contact(b1, b2);
    w.Contact(b2, b3);
    const uint32_t joint = w.Joint(b3, x);
    const uint32_t reversed = w.Joint(x, b2);
    KnmSolverStepParam p = w.Step();
    p.m_jointMassScaleRatio = 2.0f; // separate joint levels off: joints use the contact levels
    // Turns the correction pass on, so the loop below covers all four operations and not just the
    // velocity ones.
    p.m_positionIterations = 1;
    ASSERT_EQ(w.Run(p), KNM_OK);
    for (const Call& c : g_calls) {
        const bool lowerIsA = c.joint == static_cast<intptr_t>(joint);
        EXPECT_EQ(lowerIsA ? c.invMassA : c.invMassB, 0.5f) << c.op;
        EXPECT_EQ(lowerIsA ? c.invMassB : c.invMassA, 1.0f) << c.op;
    }
    // Without this the loop above would also pass if no correction had been recorded at all.
    EXPECT_EQ(RecordedSlot::Count('c', reversed), 1u);
    // A ratio below 1 counts as 1.
    g_calls.clear();
    p.m_jointMassScaleRatio = 0.5f;
    ASSERT_EQ(w.Run(p), KNM_OK);
    // Two unscaled bodies give 1 + 1 = 2. Had the ratio of 0.5 been applied, the lower body would
    // have an inverse mass of 2 and the sum would be 3.
    for (const Call& c : g_calls) EXPECT_EQ(c.invMassA + c.invMassB, 2.0f) << c.op;
}

// Runs the same chain through both stages, with and without joint levels. With levels the list is
// sorted upwards from the flagged root; without them the joints are solved in the order their
// pairs were given.
TEST(KnmSolverStepTest, SeparateJointLevelsSortTheListsBottomUp) {
    for (const bool velocitySolve : {false, true})
        for (const uint8_t separate : {0, 1}) {
            RecordedSlot slot;
            World w;
            // A chain from a joint-level root, its pairs given top first.
            const uint32_t root = w.Body(), a = w.Body(), b = w.Body(), c = w.Body();
            w.states[root].m_flags = kKnmStateFlagJointLevelRoot;
            const uint32_t top = w.Joint(b, c), middle = w.Joint(a, b), bottom = w.Joint(root, a);
            // Both records are filled over the same arrays, but the conditional below runs just
            // one of them, so the log holds a single solve.
            KnmSolverStepParam step = w.Step();
            KnmVelocitySolveParam solve = w.VelocitySolve(1);
            step.m_separateJointLevels = solve.m_separateJointLevels = separate;
            step.m_jointMassScaleRatio = solve.m_jointMassScaleRatio = 2.0f;
            ASSERT_EQ(velocitySolve ? knmRunVelocitySolve(&w.serial.context, &solve) : w.Run(step), KNM_OK);
            std::vector<intptr_t> order;
            for (const Call& call : g_calls)
                if (call.op == 'i') order.push_back(call.joint);
            const std::vector<intptr_t> want = separate ? std::vector<intptr_t>{bottom, middle, top}
                                                        : std::vector<intptr_t>{top, middle, bottom};
            EXPECT_EQ(order, want) << velocitySolve << int(separate);
            // Joint levels 0, 1, 2, 3 from the root: body A of each pair is the heavier one. Without
            // them every body is dynamic, so every contact level is 255 and nothing is scaled.
            for (const Call& call : g_calls)
                EXPECT_EQ(call.invMassA, separate ? 0.5f : 1.0f) << velocitySolve << int(separate) << call.op;
        }
}

// The order of phases decides each outcome. Lists are built from the pairs as they arrive, and
// then the refresh rewrites flags and priority from the joints and states. A pair may therefore be
// set up in this step and still be in no list.
TEST(KnmSolverStepTest, OnlyActiveSolvablePairsOfKnownPriorityAreSolved) {
    RecordedSlot slot;
    World w;
    const uint32_t a = w.Body(), b = w.Body(), d = w.Body();
    const uint32_t late = w.Joint(a, b);    // activated after the lists: set up only
    const uint32_t high = w.Joint(b, d, 3); // priority 3: no list
    const uint32_t off = w.Joint(a, d);     // the joint itself inactive
    const uint32_t same = w.Joint(a, a);    // one body twice: never active
    // Left out of the lists by its flag; the refresh then sets the flag from the joint, which is
    // active, so set-up still sees it.
    w.jointPairs[late].m_flags = 0;
    w.joints[off].m_active = 0;
    ASSERT_EQ(w.Run(w.Step(4, 4, 4)), KNM_OK);
    EXPECT_EQ(RecordedSlot::Count('s', late), 1u);
    EXPECT_EQ(RecordedSlot::Count('i', late), 0u);
    EXPECT_EQ(RecordedSlot::Count('w', late), 0u);
    EXPECT_EQ(RecordedSlot::Count('s', high), 1u);
    EXPECT_EQ(RecordedSlot::Count('i', high) + RecordedSlot::Count('c', high), 0u);
    EXPECT_EQ(w.jointPairs[high].m_solverPriority, 0); // phase 5 rewrote it from the states
    for (const uint32_t j : {off, same}) EXPECT_EQ(RecordedSlot::Count('s', j), 0u) << j;
    EXPECT_EQ(w.jointPairs[late].m_flags, kKnmPairActive);
    // The opposite change: this pair arrived active, and the refresh cleared it because its joint
    // is off.
    EXPECT_EQ(w.jointPairs[off].m_flags, 0);
}

// Each hook notes its word and the number of joint calls so far, so the string shows both when it
// ran and that it was given the right word. The count is written as one digit, which works up to
// nine calls.
TEST(KnmSolverStepTest, HooksRunAfterTheSetUpAndLast) {
    RecordedSlot slot;
    World w;
    w.Joint(w.Body(), w.Body());
    // The hooks are plain function pointers, so their lambdas can't capture anything. A static
    // local can be used without a capture, but it has to be pointed at this run's vector before
    // the step.
    static std::vector<char>* order;
    std::vector<char> seen;
    order = &seen;
    KnmSolverStepParam p = w.Step();
    p.m_positionIterations = 1;
    p.m_setupHook = [](uint64_t word) {
        order->push_back(static_cast<char>(word));
        order->push_back(static_cast<char>('0' + g_calls.size()));
    };
    p.m_endHook = [](uint64_t word) {
        order->push_back(static_cast<char>(word));
        order->push_back(static_cast<char>('0' + g_calls.size()));
    };
    p.m_setupHookWord = 'S';
    p.m_endHookWord = 'E';
    ASSERT_EQ(w.Run(p), KNM_OK);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "S1E4"); // set-up; warm, iteration, correction
}

/// One point of a contact between a and b: normal +y from b to a, at the bodies' centres.
void OnePoint(KnmContactManifold& m, float distance) {
    KnmManifoldPoint& p = m.m_points[0];
    // Clears the impulses as well, so warm starting adds nothing unless a test sets one. The zero
    // local points leave no lever arm, so the contact does not turn the body.
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.m_distance = distance;
    p.m_normalRow.m_direction = {0, 1, 0};
    m.m_numContactPoints = 1;
}

// Restitution is the average, (1 + 0.5) / 2 = 0.75, and so is the rolling coefficient, (0.1 + 0.3)
// / 2 = 0.2. Friction is the geometric mean, √(0.25 · 1) = 0.5; an average would give 0.625. A
// manifold counts as new at durations 0 and 1.
TEST(KnmSolverStepTest, MaterialsAndRestitutionOnlyForNewContacts) {
    for (const uint16_t duration : {0, 1, 2}) {
        World w;
        const uint32_t a = w.Body(), b = w.Body(kKnmMotionTypeFixed, 0.0f);
        w.bodies[a].m_restitution = 1.0f, w.bodies[b].m_restitution = 0.5f;
        w.bodies[a].m_friction = 0.25f, w.bodies[b].m_friction = 1.0f;
        w.bodies[a].m_extraCoefficient = 0.1f, w.bodies[b].m_extraCoefficient = 0.3f;
        w.states[a].m_linearVelocity = {0, -2, 0}; // approaching along the normal
        KnmContactManifold& m = w.Contact(a, b);
        OnePoint(m, 0.0f);
        m.m_duration = duration;
        ASSERT_EQ(w.Run(w.Step(1, 1, 1)), KNM_OK);
        EXPECT_EQ(m.m_restitution, 0.75f);
        EXPECT_EQ(m.m_friction, 0.5f);
        EXPECT_EQ(m.m_rollingFriction, 0.2f);
        // The bounce: 2 × 0.75 upwards while the manifold is new, else it just stops.
        const float want = duration <= 1 ? 1.5f : 0.0f;
        EXPECT_NEAR(w.states[a].m_linearVelocity.y, want, 0.01f) << duration;
    }
}

// A spin purely about y has two zero components and is left alone, while 0.1 about x and z is
// enough to bring the friction in. The manifold has no points, so a loss of spin can only come
// from the rolling row.
TEST(KnmSolverStepTest, RollingFrictionNeedsEveryComponentOfItsDirection) {
    const struct {
        KnmFloat3 spin;
        bool slowed;
    } cases[] = {{{0, 2, 0}, false}, {{0.1f, 2, 0.1f}, true}};
    for (const auto& c : cases) {
        World w;
        const uint32_t a = w.Body(), b = w.Body(kKnmMotionTypeFixed, 0.0f);
        w.bodies[a].m_extraCoefficient = w.bodies[b].m_extraCoefficient = 1.0f;
        w.states[a].m_angularVelocity = c.spin;
        KnmContactManifold& m = w.Contact(a, b);
        m.m_rollingFrictionRow.m_accumulatedImpulse = 0.5f;
        ASSERT_EQ(w.Run(w.Step(2, 2, 2)), KNM_OK);
        EXPECT_EQ(w.states[a].m_angularVelocity.y < 1.999f, c.slowed) << c.spin.x;
    }
}

TEST(KnmSolverStepTest, ClosestPointsStayOnlyWithTheFlagOfEitherBody) {
    const struct {
        uint8_t flagsA, flagsB;
        bool kept;
    } cases[] = {
        {0, 0, false}, {kKnmStateFlagClosestContact, 0, true}, {0, kKnmStateFlagClosestContact, true}};
    for (const auto& c : cases) {
        World w;
        const uint32_t a = w.Body(), b = w.Body(kKnmMotionTypeFixed, 0.0f);
        w.states[a].m_flags = c.flagsA;
        w.states[b].m_flags = c.flagsB;
        w.states[a].m_linearVelocity = {0, -60, 0}; // closes 1 in the step: the 0.5 gap is crossed
        KnmContactManifold& m = w.Contact(a, b);
        // Three steps are needed: reserve room in the store, hand it to the manifold with its
        // capacity, then set the count. The points are cleared first so that no old impulse gets
        // into the warm start.
        KnmClosestPoint* points = w.store.ReserveClosestPoints(1);
        ASSERT_NE(points, nullptr);
        std::memset(static_cast<void*>(points), 0, sizeof(*points));
        points->m_distance = 0.5f;
        points->m_normalRow.m_direction = {0, 1, 0};
        m.SetClosestPointBuffer(points, 1);
        m.m_numClosestPoints = 1;
        ASSERT_EQ(w.Run(w.Step(1, 1, 1)), KNM_OK);
        EXPECT_EQ(m.m_numClosestPoints, c.kept ? 1 : 0) << int(c.flagsA) << int(c.flagsB);
        // A kept speculative row stops the body at the gap: 0.5 in the step, −30 per second.
        EXPECT_NEAR(w.states[a].m_linearVelocity.y, c.kept ? -30.0f : -60.0f, 0.1f);
        // The flag lasts for a single step, so whoever wants closest points has to set it again
        // before the next.
        EXPECT_EQ(w.states[a].m_flags & kKnmStateFlagClosestContact, 0); // cleared after integration
    }
}

// The anchors meet at x = 0.5, so the joint starts closed and only the velocities differ. Two
// equal masses share the speed of −1 at about −0.5 each, hence the bound of −0.4. The sleeping
// body keeps its position exactly, since it is not integrated.
TEST(KnmSolverStepTest, ASleepingBodyTakesVelocityButDoesNotMove) {
    World w;
    const uint32_t a = w.Body(kKnmMotionTypeActive, 1.0f, {0, 0, 0});
    const uint32_t b = w.Body(kKnmMotionTypeActive, 1.0f, {1, 0, 0});
    w.states[b].m_flags = kKnmStateFlagSleeping;
    w.states[a].m_linearVelocity = {-1, 0, 0};
    const uint32_t j = w.Joint(a, b, 0, kKnmJointBall);
    w.joints[j].m_numConstraints = 3;
    w.jointPairs[j].m_numConstraints = 3;
    w.joints[j].m_anchorA = KnmVector3_Load({0.5f, 0, 0});
    w.joints[j].m_anchorB = KnmVector3_Load({-0.5f, 0, 0});
    ASSERT_EQ(w.Run(w.Step(8, 8, 8)), KNM_OK);
    EXPECT_LT(w.states[b].m_linearVelocity.x, -0.4f); // pulled along
    EXPECT_EQ(w.states[b].m_position.m_local.x, 1.0f);
    EXPECT_LT(w.states[a].m_position.m_local.x, 0.0f);
}

TEST(KnmSolverStepTest, PositionCorrectionWritesBodyBInBodyAsCell) {
    World w;
    const uint32_t a = w.Body(kKnmMotionTypeActive, 1.0f, {999.5f, 0, 0});
    const uint32_t b = w.Body(kKnmMotionTypeActive, 1.0f, {0.3f, 0, 0});
    // A cell is 1000 wide, so B is at 1000.3 and A at 999.5. The contact points lie at 999.5 + 0.5
    // = 1000.0 and 1000.3 − 0.5 = 999.8, which is the overlap of 0.2 given as the distance.
    w.states[b].m_position.m_cell = {1, 0, 0, 0}; // 0.8 along x from A, across the cell border
    KnmContactManifold& m = w.Contact(a, b);
    OnePoint(m, -0.2f);
    m.m_points[0].m_normalRow.m_direction = {-1, 0, 0}; // from B towards A
    m.m_points[0].m_localPointA = {0.5f, 0, 0};
    m.m_points[0].m_localPointB = {-0.5f, 0, 0};
    // Without velocity iterations and with both bodies at rest, all movement comes from the
    // position pass.
    KnmSolverStepParam p = w.Step(0, 0, 0);
    p.m_positionIterations = 1;
    ASSERT_EQ(w.Run(p), KNM_OK);
    EXPECT_EQ(w.states[b].m_position.m_cell.x, 0);
    EXPECT_EQ(w.states[a].m_position.m_cell.x, 0);
    // The local coordinates can be subtracted directly because both bodies are now in cell 0. B's
    // local value goes past 1000 rather than starting a new cell.
    const float gap = w.states[b].m_position.m_local.x - w.states[a].m_position.m_local.x;
    EXPECT_GT(gap, 0.85f); // pushed apart from 0.8
    EXPECT_GT(w.states[b].m_position.m_local.x, 1000.0f);
    // A fixed body keeps its own cell and position.
    World f;
    const uint32_t fa = f.Body(kKnmMotionTypeActive, 1.0f, {999.5f, 0, 0});
    const uint32_t fb = f.Body(kKnmMotionTypeFixed, 0.0f, {0.3f, 0, 0});
    f.states[fb].m_position.m_cell = {1, 0, 0, 0};
    KnmContactManifold& fm = f.Contact(fa, fb);
    // The same contact geometry as above, so that the only difference is that B is fixed.
    fm = m;
    KnmSolverStepParam fp = f.Step(0, 0, 0);
    fp.m_positionIterations = 1;
    ASSERT_EQ(f.Run(fp), KNM_OK);
    EXPECT_EQ(f.states[fb].m_position.m_cell.x, 1);
    EXPECT_EQ(f.states[fb].m_position.m_local.x, 0.3f);
}

// None of the three rooms comes close: the graph for an empty record alone takes 10368 bytes.
// Whatever was allocated before the failure must be given back, and the states must not be touched
// until nothing can fail any more.
TEST(KnmSolverStepTest, AFailedAllocationLeavesTheHeapAndTheStatesAsTheyWere) {
    for (const uint32_t room : {100u, 600u, 1000u}) {
        World w;
        for (int i = 0; i < 4; ++i) w.Joint(w.Body(), w.Body());
        w.states[0].m_linearVelocity = {1, 2, 3};
        const std::vector<KnmRigidState> before = w.states;
        std::vector<__int128> small(room / 16 + 1);
        // Works on a copy of the context, so the world's own heap is not replaced.
        KnmPipelineContext context = w.serial.context;
        context.m_heap.Initialize(small.data(), room);
        // An outer block, so the depth must return to 1. A clean-up that emptied the whole heap
        // would be caught too.
        context.m_heap.Allocate(16, 16);
        const KnmSolverStepParam p = w.Step();
        // Calls the serial form directly. The usual entry would refuse the record in its check,
        // before the first allocation, and the clean-up would go untested.
        EXPECT_EQ(knmSolverStepSerial(&context, &p), KNM_ERR_OUT_OF_BUFFER) << room;
        EXPECT_EQ(context.m_heap.m_curStack, 1) << room;
        EXPECT_EQ(std::memcmp(before.data(), w.states.data(), before.size() * sizeof(KnmRigidState)), 0)
            << room;
        const KnmVelocitySolveParam v = w.VelocitySolve(1);
        EXPECT_EQ(knmVelocitySolveSerial(&context, &v), KNM_ERR_OUT_OF_BUFFER) << room;
        EXPECT_EQ(context.m_heap.m_curStack, 1) << room;
    }
}

// With no iterations, the stored impulse of 0.5 on a mass of 1 is all that acts, giving a velocity
// of 0.5. The hook still sees 0 because the states are written after it has run.
TEST(KnmVelocitySolveTest, WarmStartsAloneMoveWithoutIterationsAndBeforeTheEndHook) {
    World w;
    const uint32_t a = w.Body(), b = w.Body(kKnmMotionTypeFixed, 0.0f);
    KnmContactManifold& m = w.Contact(a, b);
    OnePoint(m, 0.0f);
    m.m_points[0].m_normalRow.m_accumulatedImpulse = 0.5f;
    m.m_rollingFrictionRow.m_direction = {1, 1, 1};
    // A large impulse on every axis, so that any use of the rolling row would show in the angular
    // velocity. The 0.7 would likewise change if the materials were refreshed, as both bodies'
    // coefficients are 0.
    m.m_rollingFrictionRow.m_accumulatedImpulse = 5.0f; // no rolling friction in this stage
    m.m_rollingFriction = 0.7f;
    KnmClosestPoint* cp = w.store.ReserveClosestPoints(1);
    std::memset(static_cast<void*>(cp), 0, sizeof(*cp));
    cp->m_distance = 1.0f;
    cp->m_normalRow.m_direction = {0, 1, 0};
    m.SetClosestPointBuffer(cp, 1);
    m.m_numClosestPoints = 1; // neither body carries 0x20: kept all the same
    // Static because the hook below can't capture; it looks at the state through this pointer
    // while the solve is still running.
    static const KnmRigidState* seen;
    static float velocityAtEnd;
    seen = &w.states[a];
    KnmVelocitySolveParam p = w.VelocitySolve(0);
    p.m_endHook = [](uint64_t) { velocityAtEnd = seen->m_linearVelocity.y; };
    ASSERT_EQ(knmRunVelocitySolve(&w.serial.context, &p), KNM_OK);
    EXPECT_EQ(velocityAtEnd, 0.0f);
    EXPECT_FLOAT_EQ(w.states[a].m_linearVelocity.y, 0.5f);
    EXPECT_EQ(w.states[a].m_angularVelocity.x, 0.0f);
    EXPECT_EQ(w.states[a].m_position.m_local.y, 0.0f); // nothing integrated
    EXPECT_EQ(m.m_numClosestPoints, 1);
    EXPECT_NE(cp->m_normalRow.m_invEffectiveMass, 0.0f); // set up
    EXPECT_EQ(m.m_rollingFriction, 0.7f);
}

TEST(KnmVelocitySolveTest, ContactRowsCarryTheBiasAndJointPairsAreRefreshedWhole) {
    RecordedSlot slot;
    World w;
    const uint32_t a = w.Body(), b = w.Body(kKnmMotionTypeFixed, 0.0f);
    OnePoint(w.Contact(a, b), -0.1f);
    const uint32_t j = w.Joint(a, b);
    // The lists are built while this count is still 0, so the joint misses them. The refresh then
    // writes 6, and the joint is set up but not iterated. The priority of 2 comes from the body's
    // user level in the same refresh.
    w.jointPairs[j].m_numConstraints = 0; // stale: the refresh writes the joint's count
    w.states[a].m_userLevel = 2;
    KnmVelocitySolveParam p = w.VelocitySolve(3);
    p.m_contactBiasFactor = 0.5f;
    ASSERT_EQ(knmRunVelocitySolve(&w.serial.context, &p), KNM_OK);
    EXPECT_GT(w.states[a].m_linearVelocity.y, 0.1f); // pushed out by the bias alone
    EXPECT_EQ(w.jointPairs[j].m_numConstraints, 6);
    EXPECT_EQ(w.jointPairs[j].m_solverPriority, 2);
    EXPECT_EQ(RecordedSlot::Count('s', j), 1u);
    EXPECT_EQ(RecordedSlot::Count('i', j), 0u); // its stale count kept it out of the list
}

// A weld over a world: master 0 and the buffer that holds its arrays.
struct Weld {
    KnmCompoundContainer c{};
    std::vector<__int128> buffer;
    Weld(uint32_t children, uint32_t redirections) {
        // The container's arrays live in this buffer, so it must reach its full size before the
        // container is initialised and must not be resized afterwards.
        const KnmCompoundCapacity capacity{children, redirections};
        buffer.resize(knmCompoundBytes(capacity) / 16 + 1);
        EXPECT_EQ(knmCompoundInit(&c, capacity, buffer.data(), knmCompoundBytes(capacity)), KNM_OK);
    }
};

float At(const KnmMatrix3& m, int row, int col) {
    // The matrix stores columns, so the column is written out first and the row picked from it.
    // The aligned store needs a 16-byte aligned target.
    alignas(16) float v[4];
    _mm_store_ps(v, m.col[col]);
    return v[row];
}

TEST(KnmCompoundTest, StatusesLeaveTheContainerAsItWas) {
    // Each redirection takes 60 bytes, each child 36, and 16 are added: 300 + 108 + 16 = 424 for
    // three children and five redirections.
    EXPECT_EQ(knmCompoundBytes({3, 5}), 5u * 60 + 3 * 36 + 16);
    KnmCompoundContainer c{};
    // 128 bytes are really there and {1, 1} needs 112, so the refusal below comes from the size
    // passed in, 111, and not from a short buffer.
    std::vector<__int128> small(8);
    EXPECT_EQ(knmCompoundInit(&c, {1, 1}, nullptr, 200), KNM_ERR_INVALID_VALUE);
    EXPECT_EQ(knmCompoundInit(&c, {1, 1}, small.data(), knmCompoundBytes({1, 1}) - 1), KNM_ERR_OUT_OF_BUFFER);
    Weld w(2, 4);
    EXPECT_EQ(knmCompoundRemoveChild(&w.c, 3), KNM_ERR_NOT_FOUND) << "empty";
    EXPECT_EQ(knmCompoundFindChild(&w.c, 3), 0xFFFFFFFFu);
    ASSERT_EQ(knmCompoundSetMaster(&w.c, 0), KNM_OK);
    const struct {
        KnmStatus (*op)(KnmCompoundContainer*, uint32_t);
        uint32_t body;
        KnmStatus status;
        uint32_t children;
    } steps[] = {
        {knmCompoundAddChild, 1, KNM_OK, 1},
        {knmCompoundAddChild, 0, KNM_ERR_ALREADY_PRESENT, 1}, // the master
        {knmCompoundAddChild, 1, KNM_ERR_ALREADY_PRESENT, 1}, // twice
        {knmCompoundSetMaster, 1, KNM_ERR_ALREADY_PRESENT, 1},
        {knmCompoundAddChild, 2, KNM_OK, 2},
        {knmCompoundAddChild, 3, KNM_ERR_OUT_OF_BUFFER, 2}, // full
        {knmCompoundRemoveChild, 0, KNM_ERR_ALREADY_PRESENT, 2},
        {knmCompoundRemoveChild, 7, KNM_ERR_NOT_FOUND, 2},
        {knmCompoundRemoveChild, 1, KNM_OK, 1},
    };
    // The rows build on one another, so their order matters. Checking the count after every row
    // shows that a refused operation neither adds nor removes a child.
    for (const auto& step : steps) {
        EXPECT_EQ(step.op(&w.c, step.body), step.status) << step.body;
        EXPECT_EQ(knmCompoundGetChildCount(&w.c), step.children) << step.body;
    }
    EXPECT_EQ(knmCompoundGetMaster(&w.c), 0u);
    // Removing child 1 from {1, 2} moves 2 into place 0. A child's index is therefore only good
    // until the next removal.
    EXPECT_EQ(knmCompoundGetChild(&w.c, 0), 2u) << "the last child took the freed place";
    EXPECT_EQ(knmCompoundGetChild(&w.c, 1), 0xFFFFFFFFu);
}

// Two children, one with a tensor that is not diagonal under a rotation that is not symmetric:
// the master's tensor is Σ shift(R I Rᵀ, m, p) about the children's centre of mass.
TEST(KnmCompoundTest, TheMastersMassPropertiesComeFromItsChildren) {
    World world;
    const uint32_t master = world.Body(), a = world.Body(), b = world.Body();
    world.states[master].m_position.m_local = {1, 2, 3};
    // A quarter turn about z makes the master's x axis point along world y. This way a mix-up
    // between the world frame and the master's frame shows in the results.
    world.states[master].m_orientation = KnmQuat_FromAxisAngle({0, 0, 1}, 1.5707964f);
    world.states[a].m_position.m_local = {1, 4, 3}; // 2 along the master's x
    world.states[a].m_orientation = world.states[master].m_orientation;
    world.states[b].m_position.m_local = {1, 2, 3};
    // Composed on the right of the master's rotation, so b's orientation relative to the master is
    // exactly the rotation the reference uses.
    world.states[b].m_orientation =
        KnmQuat_Mul(world.states[master].m_orientation, KnmQuat_FromAxisAngle({0.6f, 0.0f, 0.8f}, 0.9f));
    world.bodies[a].m_mass = 3.0f;
    world.bodies[b].m_mass = 1.0f;
    world.bodies[b].m_inertia = KnmMatrix3_FromColumns({2, 0.5f, 0}, {0.5f, 3, 0.25f}, {0, 0.25f, 4});
    Weld w(4, 4);
    ASSERT_EQ(knmCompoundSetMaster(&w.c, master), KNM_OK);
    ASSERT_EQ(knmCompoundAddChild(&w.c, a), KNM_OK);
    ASSERT_EQ(knmCompoundAddChild(&w.c, b), KNM_OK);
    // Works on copies, so the untouched world can serve both as input to the reference and as the
    // start of the second run.
    std::vector<KnmRigidState> states = world.states;
    std::vector<KnmRigidBody> bodies = world.bodies;
    // With two states, child b, whose id is 2, lies outside the arrays, and the update is refused
    // with this status.
    EXPECT_EQ(knmCompoundUpdateMassProperties(&w.c, states.data(), bodies.data(), 2),
              KNM_ERR_ALREADY_PRESENT);
    ASSERT_EQ(knmCompoundUpdateMassProperties(&w.c, states.data(), bodies.data(), 3), KNM_OK);
    // The master's own mass of 1 is not counted: 3 + 1 = 4. The centre lies at (3 · 2 + 1 · 0) / 4
    // = 1.5 from the old one, which takes world y from 2 to 3.5.
    EXPECT_EQ(bodies[master].m_mass, 4.0f);
    // Centre of mass 1.5 along the master's x, which is world y.
    EXPECT_NEAR(states[master].m_position.m_local.y, 3.5f, 1e-5f);
    EXPECT_NEAR(states[master].m_position.m_local.x, 1.0f, 1e-5f);

    // The reference, in the master's frame: a at (0.5, 0, 0) with the identity, b at (−1.5, 0, 0)
    // turned by R.
    const KnmMatrix3 r = KnmMatrix3_FromQuat(KnmQuat_FromAxisAngle({0.6f, 0.0f, 0.8f}, 0.9f));
    KnmMatrix3 turned, ia, ib, expected;
    // The tensor is turned before it is shifted, since the offset is given in the master's frame.
    // The shift adds mass times squared distance about the axes across the offset: 3 · 0.5² = 0.75
    // for a and 1 · 1.5² = 2.25 for b.
    KnmRotateInertia(&turned, world.bodies[b].m_inertia, r);
    KnmShiftInertia(&ib, 1.0f, turned, {-1.5f, 0, 0});
    KnmShiftInertia(&ia, 3.0f, world.bodies[a].m_inertia, {0.5f, 0, 0});
    expected = KnmMatrix3_Add(ia, ib);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(At(bodies[master].m_inertia, i, j), At(expected, i, j), 1e-4f) << i << j;

    // Attaching one after the other gives the same body.
    Weld attached(4, 4);
    std::vector<KnmRigidState> s2 = world.states;
    std::vector<KnmRigidBody> b2 = world.bodies;
    // Attaching adds to what the master already has, unlike the update above, which works from the
    // children alone. Left at its mass of 1, the master would end at 5 instead of 4.
    b2[master].m_mass = 0.0f;
    b2[master].m_inertia = KnmMatrix3_Splat(0.0f);
    ASSERT_EQ(knmCompoundSetMaster(&attached.c, master), KNM_OK);
    ASSERT_EQ(knmCompoundAttachChild(&attached.c, a, s2.data(), b2.data()), KNM_OK);
    ASSERT_EQ(knmCompoundAttachChild(&attached.c, b, s2.data(), b2.data()), KNM_OK);
    EXPECT_EQ(b2[master].m_mass, 4.0f);
    EXPECT_NEAR(s2[master].m_position.m_local.y, 3.5f, 1e-5f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(At(b2[master].m_inertia, i, j), At(expected, i, j), 1e-4f) << i << j;

    // Detaching b leaves a's mass, centred.
    ASSERT_EQ(knmCompoundDetachChild(&attached.c, b, s2.data(), b2.data()), KNM_OK);
    // Detaching takes 4 − 1 = 3 and moves the master back onto a at y = 4. The offset is then 0,
    // so the shift disappears and a's own tensor of 1 remains.
    EXPECT_EQ(b2[master].m_mass, 3.0f);
    EXPECT_NEAR(s2[master].m_position.m_local.y, 4.0f, 1e-5f);
    EXPECT_NEAR(At(b2[master].m_inertia, 1, 1), 1.0f, 1e-5f);
}

// There are four constraints: a contact and a joint that lead out of the weld, and a contact and a
// joint between its two children. The first two are moved to the master and later restored; the
// other two are taken out of the solve.
TEST(KnmCompoundTest, MergeRedirectsDisablesAndRestoreGivesEverythingBack) {
    World w;
    const uint32_t master = w.Body(), c1 = w.Body(), c2 = w.Body(), other = w.Body();
    w.states[c1].m_position.m_local = {2, 0, 0};
    w.states[c2].m_position.m_local = {0, 3, 0};
    w.states[c2].m_orientation = KnmQuat_FromAxisAngle({0, 0, 1}, 0.5f);
    KnmContactManifold& outside = w.Contact(c1, other);
    outside.m_numContactPoints = 2;
    outside.m_points[0].m_localPointA = {0.5f, 0, 0};
    outside.m_points[1].m_localPointA = {0, 0.5f, 0};
    // A value no transform would leave unchanged, to show that the side of the body outside the
    // weld is not touched.
    outside.m_points[0].m_localPointB = {9, 9, 9};
    KnmContactManifold& inside = w.Contact(c1, c2);
    inside.m_numContactPoints = 1;
    inside.m_duration = 5;
    const uint32_t jointOut = w.Joint(c2, other), jointIn = w.Joint(c1, c2);
    w.joints[jointOut].m_anchorA = KnmVector3_Load({0.25f, 0, 0});
    // Copies from before the merge, which works in place on the pairs, manifolds and joints.
    const std::vector<KnmConstraintPair> contactsBefore = w.contactPairs, jointsBefore = w.jointPairs;
    const KnmContactManifold outsideBefore = outside;
    const KnmJoint jointBefore = w.joints[jointOut];

    Weld weld(2, 8);
    ASSERT_EQ(knmCompoundSetMaster(&weld.c, master), KNM_OK);
    ASSERT_EQ(knmCompoundAddChild(&weld.c, c1), KNM_OK);
    ASSERT_EQ(knmCompoundAddChild(&weld.c, c2), KNM_OK);
    uint32_t numContacts = 0, numJoints = 0;
    // Sized for all pairs, the largest number either collection can return. The merge reads the
    // pairs through these lists, so they have to be built first.
    std::vector<KnmPairListEntry> contacts(w.contactPairs.size()), joints(w.jointPairs.size());
    knmCollectContactPairs(&numContacts, contacts.data(), w.contactPairs.data(),
                           uint32_t(w.contactPairs.size()));
    knmCollectJointPairs(&numJoints, joints.data(), w.jointPairs.data(), w.joints.data(),
                         uint32_t(w.jointPairs.size()));
    std::vector<uint8_t> work(4 * (w.states.size() + 2) + 8 * 2 + 64);
    knmCompoundMergeConstraints(&weld.c, work.data(), uint32_t(work.size()), w.states.data(),
                                uint32_t(w.states.size()), contacts.data(), w.contactPairs.data(),
                                numContacts, &w.store, joints.data(), w.jointPairs.data(), numJoints,
                                w.joints.data());
    // Only the two outward constraints take a redirection; the two inside the weld need none.
    EXPECT_EQ(weld.c.m_numRedirections, 2u);
    EXPECT_EQ(w.contactPairs[0].m_rigidBodyIdA, master);
    EXPECT_EQ(w.contactPairs[0].m_rigidBodyIdB, other);
    // Child c1 lies 2 along x and is not turned, so its point moves from 0.5 to 2.5. The other
    // point changes in x only and keeps its y of 0.5.
    EXPECT_NEAR(outside.m_points[0].m_localPointA.x, 2.5f, 1e-6f)
        << "child-side points in the master's frame";
    EXPECT_NEAR(outside.m_points[1].m_localPointA.y, 0.5f, 1e-6f);
    EXPECT_EQ(outside.m_points[0].m_localPointB.x, 9.0f) << "the other side stays";
    EXPECT_EQ(w.contactPairs[1].m_numConstraints, 0) << "two children: not solved this step";
    EXPECT_EQ(inside.m_duration, 0);
    EXPECT_EQ(inside.m_restitution, -1.0f);
    EXPECT_EQ(w.jointPairs[jointOut].m_rigidBodyIdA, master);
    const KnmFloat3 anchor = KnmFloat3_Store(w.joints[jointOut].m_anchorA.m);
    // Child c2 is turned by 0.5 about z and lies 3 along y, so its anchor is rotated first and
    // then moved.
    EXPECT_NEAR(anchor.x, 0.25f * std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(anchor.y, 3.0f + 0.25f * std::sin(0.5f), 1e-6f);
    EXPECT_EQ(w.joints[jointIn].m_active, 0) << "a joint between children is off for good";
    EXPECT_LT(w.jointPairs[jointIn].m_flags, kKnmPairActive);

    knmCompoundRestoreConstraints(&weld.c, w.contactPairs.data(), &w.store, w.jointPairs.data(),
                                  w.joints.data());
    EXPECT_EQ(w.contactPairs[0].m_rigidBodyIdA, contactsBefore[0].m_rigidBodyIdA);
    // The 12 bytes are the three coordinates. They must come back bit for bit, so that repeated
    // merging and restoring doesn't let the points drift. The joint's frame is compared with a
    // small tolerance.
    EXPECT_EQ(std::memcmp(&outside.m_points[0].m_localPointA, &outsideBefore.m_points[0].m_localPointA, 12),
              0);
    EXPECT_EQ(std::memcmp(&outside.m_points[1].m_localPointA, &outsideBefore.m_points[1].m_localPointA, 12),
              0);
    EXPECT_EQ(w.jointPairs[jointOut].m_rigidBodyIdA, jointsBefore[jointOut].m_rigidBodyIdA);
    EXPECT_EQ(std::memcmp(&w.joints[jointOut].m_anchorA, &jointBefore.m_anchorA, 12), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(At(w.joints[jointOut].m_frameA, i, j), At(jointBefore.m_frameA, i, j), 1e-6f);
    // Restoring covers the redirected constraints only. The joint between the children has no
    // record to come back from.
    EXPECT_EQ(w.joints[jointIn].m_active, 0);

    // With room for one redirection the second constraint stays on its child.
    Weld tight(2, 1);
    knmCompoundSetMaster(&tight.c, master);
    knmCompoundAddChild(&tight.c, c1);
    knmCompoundAddChild(&tight.c, c2);
    knmCompoundMergeConstraints(&tight.c, work.data(), uint32_t(work.size()), w.states.data(),
                                uint32_t(w.states.size()), contacts.data(), w.contactPairs.data(),
                                numContacts, &w.store, joints.data(), w.jointPairs.data(), numJoints,
                                w.joints.data());
    EXPECT_EQ(tight.c.m_numRedirections, 1u);
    EXPECT_EQ(w.jointPairs[jointOut].m_rigidBodyIdA, c2);
}

// Two unit masses at 0 and 1 put the centre at 0.5, so the child keeps an offset of 0.5 along x.
// Its velocity is the master's plus ω × r: (2, 0, 0) + (0, 1 · 0.5, 0).
TEST(KnmCompoundTest, ChildrenMoveWithTheMasterAndTheStepSolvesThemAsOne) {
    World w;
    const uint32_t master = w.Body(), child = w.Body();
    w.states[master].m_linearVelocity = {2, 0, 0};
    w.states[master].m_angularVelocity = {0, 0, 1};
    w.states[child].m_position.m_local = {1, 0, 0};
    Weld weld(1, 4);
    knmCompoundSetMaster(&weld.c, master);
    ASSERT_EQ(knmCompoundAttachChild(&weld.c, child, w.states.data(), w.bodies.data()), KNM_OK);
    EXPECT_NEAR(w.states[master].m_position.m_local.x, 0.5f, 1e-6f) << "the centre of the two";
    w.states[child].m_position.m_local = {5, 5, 5}; // overwritten from the master
    knmCompoundUpdateChildren(&weld.c, w.states.data());
    EXPECT_NEAR(w.states[child].m_position.m_local.x, 1.0f, 1e-6f);
    EXPECT_NEAR(w.states[child].m_linearVelocity.x, 2.0f, 1e-6f);
    EXPECT_NEAR(w.states[child].m_linearVelocity.y, 0.5f, 1e-6f) << "ω × r with r = 0.5 from the centre";
    EXPECT_EQ(w.states[child].m_angularVelocity.z, 1.0f);

    // Through the step: the child's contact with the fixed ground pushes the master, and the child
    // follows it; the contact names the child again afterwards.
    World s;
    const uint32_t m = s.Body(), c = s.Body(), ground = s.Body(kKnmMotionTypeFixed, 0.0f, {0, -1, 0});
    s.states[c].m_position.m_local = {1, 0, 0};
    // Master and child fall at the same speed, so no relative motion exists before the contact
    // acts.
    s.states[c].m_linearVelocity = {0, -1, 0};
    s.states[m].m_linearVelocity = {0, -1, 0};
    KnmContactManifold& hit = s.Contact(c, ground);
    OnePoint(hit, 0.0f);
    hit.m_points[0].m_normalRow.m_direction = {0, 1, 0};
    Weld sw(1, 4);
    knmCompoundSetMaster(&sw.c, m);
    ASSERT_EQ(knmCompoundAttachChild(&sw.c, c, s.states.data(), s.bodies.data()), KNM_OK);
    KnmSolverStepParam p = s.Step(4, 4, 4);
    // Handing the weld to the step makes it merge the constraints, solve them, move the child and
    // restore the pairs by itself. The test makes none of those calls.
    p.m_compounds = &sw.c;
    p.m_numCompounds = 1;
    ASSERT_EQ(s.Run(p), KNM_OK);
    EXPECT_GT(s.states[m].m_linearVelocity.y, -0.9f) << "the master took the child's contact";
    // The contact sits off the centre, so it also turns the master. The child's speed must then
    // differ by spin times the offset of 0.5, which shows it was moved as part of a rigid body.
    EXPECT_NEAR(s.states[c].m_linearVelocity.y - s.states[m].m_linearVelocity.y,
                s.states[m].m_angularVelocity.z * 0.5f, 1e-4f);
    EXPECT_EQ(s.contactPairs[0].m_rigidBodyIdA, c);
}

} // namespace
