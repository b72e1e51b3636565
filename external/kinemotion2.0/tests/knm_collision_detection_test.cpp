// The collision-detection stage: which pairs it tests, the resting and continuous-collision
// thresholds, closest points and the bodies they mark, a full closest-point area, and the
// parallel form's split of the pairs.
#include "external/kinemotion2.0/tests/knm_compound_fixtures.h"

#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_finding.h"
#include "external/kinemotion2.0/src/low_level/collision/knm_collision_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace knm_compound_fixtures;

// Bodies, their collidables and pairs, a contact store and a scratch heap.
struct CollisionDetectionWorld {
    // A body's id is its index here and in collidables, so both vectors must grow together, as
    // Body does.
    std::vector<KnmRigidState> states;
    std::vector<KnmCollidable> collidables;
    // Storage shared by all bodies for every shape after a body's first. The collidables keep a
    // pointer to its start, so it has its full size from the beginning and must not be resized.
    std::vector<KnmShape> extraShapes = std::vector<KnmShape>(256);
    // The next unused entry of extraShapes. Entries are handed out in order and not returned.
    uint32_t numExtra = 0;
    // Blocks of 16 bytes, because the stage refuses pairs that are not 16-byte aligned. The size
    // is fixed, so a reference returned by Pair stays valid while more pairs are added.
    std::vector<__int128> pairStorage = std::vector<__int128>(256);
    // Initialised from pairStorage, which therefore has to be declared above it.
    KnmConstraintPair* pairs = reinterpret_cast<KnmConstraintPair*>(pairStorage.data());
    uint32_t numPairs = 0;
    std::vector<__int128> storeBuffer;
    KnmContactStore store{};
    // 2 MiB of working memory for the heap from which the stage takes its sub-heaps.
    std::vector<__int128> scratch = std::vector<__int128>((2u << 20) / 16);
    KnmHeapManager heap{};
    float timeStep = 1.0f / 60.0f;

    // The argument sets how many closest-point records fit, and a test passes 1 to make that area
    // run full.
    explicit CollisionDetectionWorld(uint32_t closestCapacity = 1024) {
        states.reserve(64);
        collidables.reserve(64);
        // Room for 64 manifolds, with the remaining bytes going to the closest-point records. The
        // exact byte count is passed on, not the rounded buffer size, so the area does not grow by
        // accident.
        const uint64_t bytes = knmContactStoreBytes(64) + uint64_t{closestCapacity} * sizeof(KnmClosestPoint);
        storeBuffer.resize(bytes / 16 + 1);
        EXPECT_EQ(knmInitContactStore(&store, 64, storeBuffer.data(), static_cast<uint32_t>(bytes)), KNM_OK);
        heap.Initialize(scratch.data(), static_cast<uint32_t>(scratch.size() * 16));
    }

    // Returns the new body's index, which serves as its id for Pair, AddShape and the checks.
    uint32_t Body(const KnmShape& shape, KnmFloat3 at, uint8_t motion = kKnmMotionTypeActive) {
        KnmRigidState s{};
        s.m_motionType = motion;
        s.m_orientation = KnmQuat_Identity();
        s.m_position.m_local = at;
        states.push_back(s);
        KnmCollidable c{};
        c.m_shapeBase = extraShapes.data();
        c.m_maxShapes = 64;
        collidables.push_back(c);
        AddShape(static_cast<uint32_t>(states.size() - 1), shape);
        return static_cast<uint32_t>(states.size() - 1);
    }
    void AddShape(uint32_t body, const KnmShape& shape) {
        KnmCollidable& c = collidables[body];
        // A body's first shape needs no entry in the shared storage. From the second on, the next
        // free index is noted before the collidable takes the shape: the second shape uses
        // m_shapeIds[0], the third m_shapeIds[1].
        if (c.m_numShapes > 0) c.m_shapeIds[c.m_numShapes - 1] = static_cast<uint16_t>(numExtra++);
        c.AddShape(shape);
        // Finished after every shape, so the collidable is usable whether or not another shape
        // follows.
        c.Finish();
    }
    KnmConstraintPair& Pair(uint32_t a, uint32_t b) {
        KnmConstraintPair& p = pairs[numPairs++];
        p = {};
        // The motion type sits in the low bits and bit 7 says asleep, so a sleeping body of type 1
        // gives 0x81. This is a snapshot: a test must set the type and the sleeping flag before it
        // calls Pair.
        p.m_packedTypeA = static_cast<uint8_t>(states[a].m_motionType | (states[a].IsSleeping() ? 0x80 : 0));
        p.m_packedTypeB = static_cast<uint8_t>(states[b].m_motionType | (states[b].IsSleeping() ? 0x80 : 0));
        p.m_rigidBodyIdA = static_cast<uint16_t>(a);
        p.m_rigidBodyIdB = static_cast<uint16_t>(b);
        // The pair needs a manifold of its own before the stage runs, and m_index is the link that
        // Manifold follows.
        EXPECT_EQ(store.CreateManifold(p.m_rigidBodyIdA, p.m_rigidBodyIdB, &p.m_index), KNM_OK);
        return p;
    }
    KnmContactManifold& Manifold(const KnmConstraintPair& p) { return store.m_pool.Get(p.m_index); }
    // Captures the pair count and the pointers as they are now. Pairs or bodies added later need a
    // new record, and an older record keeps its old count.
    KnmCollisionDetectionParam Param() {
        return {pairs,  numPairs, states.data(), collidables.data(), static_cast<uint32_t>(states.size()),
                &store, timeStep};
    }
    KnmStatus Run() {
        const KnmCollisionDetectionParam p = Param();
        // The stack position is compared across the run, so a sub-heap left behind on any path,
        // failures included, shows up.
        const int32_t stack = heap.m_curStack;
        const KnmStatus s = knmCollisionDetectionSerial(&heap, &p);
        EXPECT_EQ(heap.m_curStack, stack) << "the sub-heap went back";
        return s;
    }
};

TEST(KnmCollisionDetectionTest, BadRecordsAreRefusedBeforeAnythingRuns) {
    CollisionDetectionWorld w;
    // The spheres overlap, so this pair would get a contact point if the stage ran at all.
    const uint32_t a = w.Body(Sphere(1), {0, 0, 0}), b = w.Body(Sphere(1), {1, 0, 0});
    KnmConstraintPair& pair = w.Pair(a, b);
    // A value that no run would produce for this pair. If it is still there, the pair was not
    // touched.
    pair.m_numConstraints = 77;
    struct Row {
        const char* what;
        void (*spoil)(KnmCollisionDetectionParam&);
        KnmStatus status;
    };
    const Row rows[] = {
        {"null pairs", [](KnmCollisionDetectionParam& p) { p.m_pairs = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"null store", [](KnmCollisionDetectionParam& p) { p.m_contacts = nullptr; }, KNM_ERR_INVALID_VALUE},
        {"null states", [](KnmCollisionDetectionParam& p) { p.m_rigidStates = nullptr; },
         KNM_ERR_INVALID_VALUE},
        {"null collidables", [](KnmCollisionDetectionParam& p) { p.m_collidables = nullptr; },
         KNM_ERR_INVALID_VALUE},
        {"time step 0", [](KnmCollisionDetectionParam& p) { p.m_timeStep = 0.0f; }, KNM_ERR_INVALID_VALUE},
        {"negative time step", [](KnmCollisionDetectionParam& p) { p.m_timeStep = -1.0f; },
         KNM_ERR_INVALID_VALUE},
        {"time step NaN", [](KnmCollisionDetectionParam& p) { p.m_timeStep = std::nanf(""); },
         KNM_ERR_INVALID_VALUE},
        {"pairs off 16",
         [](KnmCollisionDetectionParam& p) {
             // The offset of 4 bytes makes the pointer unusable for aligned access, so the check
             // has to come before any pair is read.
             p.m_pairs = reinterpret_cast<KnmConstraintPair*>(reinterpret_cast<uint8_t*>(p.m_pairs) + 4);
         },
         KNM_ERR_INVALID_ALIGN},
        {"states off 16",
         [](KnmCollisionDetectionParam& p) {
             p.m_rigidStates =
                 reinterpret_cast<KnmRigidState*>(reinterpret_cast<uint8_t*>(p.m_rigidStates) + 8);
         },
         KNM_ERR_INVALID_ALIGN},
        {"collidables off 16",
         [](KnmCollisionDetectionParam& p) {
             p.m_collidables = reinterpret_cast<const KnmCollidable*>(
                 reinterpret_cast<const uint8_t*>(p.m_collidables) + 8);
         },
         KNM_ERR_INVALID_ALIGN},
    };
    KnmPipelineContext context{};
    // The context holds a copy of the heap record with its own stack position, over the same
    // scratch memory.
    context.m_heap = w.heap;
    context.m_numWorkers = 1;
    for (const Row& r : rows) {
        KnmCollisionDetectionParam p = w.Param();
        r.spoil(p);
        // The check, the serial form and the parallel form must give the same status, so callers
        // can switch forms without handling errors differently.
        EXPECT_EQ(knmCheckCollisionDetectionParam(&p), r.status) << r.what;
        EXPECT_EQ(knmCollisionDetectionSerial(&w.heap, &p), r.status) << r.what;
        EXPECT_EQ(knmCollisionDetectionParallel(&context, &p), r.status) << r.what;
        EXPECT_EQ(pair.m_numConstraints, 77u) << r.what << ": nothing ran";
        EXPECT_EQ(w.heap.m_curStack, 0) << r.what;
    }
    // The untouched record passes, which shows that each row above failed because of its own edit.
    const KnmCollisionDetectionParam good = w.Param();
    EXPECT_EQ(knmCheckCollisionDetectionParam(&good), KNM_OK);
}

TEST(KnmCollisionDetectionTest, MotionTypesAndSleepDecideWhichPairsAreTested) {
    // Two overlapping spheres per pair: a tested pair always ends with its point.
    for (uint8_t a = 0; a < kKnmMotionTypeCount; ++a)
        for (uint8_t b = 0; b < kKnmMotionTypeCount; ++b) {
            CollisionDetectionWorld w;
            // The centres are 1.5 apart and the radii add up to 2, so the spheres overlap by 0.5
            // and a tested pair is sure to have a contact.
            const uint32_t i = w.Body(Sphere(1), {0, 0, 0}, a), j = w.Body(Sphere(1), {1.5f, 0, 0}, b);
            KnmConstraintPair& p = w.Pair(i, j);
            EXPECT_EQ(w.Run(), KNM_OK);
            // Types 0 and 2 are skipped against themselves and against each other, 3 and 4 just
            // against themselves. So 0/1 and 3/4 are tested, while 0/2 is not.
            const bool tested = !((a == 0 && b == 0) || (a == 0 && b == 2) || (a == 2 && b == 0) ||
                                  (a == 2 && b == 2) || (a == 3 && b == 3) || (a == 4 && b == 4));
            EXPECT_EQ(p.m_numConstraints, tested ? 1u : 0u) << int(a) << "/" << int(b);
        }
    struct Row {
        uint8_t typeA, typeB;
        bool sleepA, sleepB, tested;
    };
    // A sleeping body of type 1 is skipped against another sleeping one and against type 0, in
    // either order. An awake type 1 body or a type 4 body on the other side is enough to have the
    // pair tested.
    const Row rows[] = {
        {1, 1, true, true, false}, {1, 0, true, false, false}, {0, 1, false, true, false},
        {1, 4, true, false, true}, {1, 1, true, false, true},  {1, 0, false, false, true},
    };
    for (const Row& r : rows) {
        CollisionDetectionWorld w;
        const uint32_t i = w.Body(Sphere(1), {0, 0, 0}, r.typeA),
                       j = w.Body(Sphere(1), {1.5f, 0, 0}, r.typeB);
        // Set before Pair is called, because the pair takes its own copy of the sleeping bit.
        if (r.sleepA) w.states[i].m_flags |= kKnmStateFlagSleeping;
        if (r.sleepB) w.states[j].m_flags |= kKnmStateFlagSleeping;
        KnmConstraintPair& p = w.Pair(i, j);
        // A count from an earlier step. An untested pair must have it reset to 0, not left
        // standing.
        p.m_numConstraints = 9;
        EXPECT_EQ(w.Run(), KNM_OK);
        EXPECT_EQ(p.m_numConstraints, r.tested ? 1u : 0u)
            << int(r.typeA) << (r.sleepA ? "z" : "") << "/" << int(r.typeB) << (r.sleepB ? "z" : "");
    }
}

// The largest float whose square stays below v (or at most v): the speed at a squared limit.
float Largest(float v, bool strict) {
    // Rounding can put the square root one float to either side, so the search starts one above it
    // and steps down until the square itself passes. Stepping up towards 1 requires v to be
    // between 0 and 1.
    float c = std::nextafter(std::sqrt(v), 1.0f);
    while (strict ? !(c * c < v) : !(c * c <= v)) c = std::nextafter(c, 0.0f);
    return c;
}

TEST(KnmCollisionDetectionTest, RestingPairsKeepTheirManifoldOnlyBelowBothSpeeds) {
    // The fastest speeds that still rest, and the next floats up.
    const float linear = Largest(0.040000003f, true), angular = Largest(0.09f, true);
    const float linearUp = std::nextafter(linear, 1.0f), angularUp = std::nextafter(angular, 1.0f);
    EXPECT_EQ(linearUp, 0.2f) << "0.2 squared is the limit itself";
    struct Row {
        const char* what;
        float linearSpeed, angularSpeed;
        uint8_t flagsA, flagsB, motionB;
        bool rests;
    };
    // Both bodies need this flag for the pair to rest.
    const uint8_t rest = kKnmStateFlagRestAllowed;
    const Row rows[] = {
        {"still", 0, 0, rest, rest, 1, true},
        {"just below both", linear, angular, rest, rest, 1, true},
        {"linear at 0.2", linearUp, 0, rest, rest, 1, false},
        {"angular at 0.3", 0, angularUp, rest, rest, 1, false},
        {"one not allowed to rest", 0, 0, rest, 0, 1, false},
        {"one moved", 0, 0, rest, rest | kKnmStateFlagProxyChanged, 1, false},
        {"motion type 4", 0, 0, rest, rest, 4, false},
        {"motion type 0 still rests", 0, 0, rest, rest, 0, true},
    };
    for (const Row& r : rows) {
        CollisionDetectionWorld w;
        const uint32_t i = w.Body(Sphere(1), {0, 0, 0}), j = w.Body(Sphere(1), {1.5f, 0, 0}, r.motionB);
        w.states[i].m_flags = r.flagsA;
        w.states[j].m_flags = r.flagsB;
        // Body A stands still, so B's speeds are also the relative speeds of the pair.
        w.states[j].m_linearVelocity = {0, r.linearSpeed, 0};
        w.states[j].m_angularVelocity = {r.angularSpeed, 0, 0};
        KnmConstraintPair& p = w.Pair(i, j);
        // The manifold is filled by hand before the run, as if an earlier step had left points in
        // it.
        KnmContactManifold& m = w.Manifold(p);
        // Two points the refresh left, far from where the spheres touch.
        m.AddContactPoint(-0.1f, {0, 1, 0}, {0, 5, 0}, {0, 5, 0}, {}, {});
        m.AddContactPoint(-0.1f, {0, 1, 0}, {0, -5, 0}, {0, -5, 0}, {}, {});
        EXPECT_EQ(w.Run(), KNM_OK);
        EXPECT_EQ(m.m_kept, r.rests ? 1u : 0u) << r.what;
        // A resting pair skips the collision test and keeps its 2 old points. Otherwise the real
        // contact is added as a third, being too far from the old ones, at y = 5 and -5, to
        // replace either.
        EXPECT_EQ(m.m_numContactPoints, r.rests ? 2u : 3u) << r.what;
        // The pair's count has to follow the manifold in both cases, also when nothing new was
        // computed.
        EXPECT_EQ(p.m_numConstraints, m.m_numContactPoints) << r.what;
    }
}

TEST(KnmCollisionDetectionTest, CoreSpheresAreTestedOnlyUnderContinuousCollision) {
    // About 0.2236. Here the limit itself is still slow enough, so the search accepts a square
    // equal to 0.05.
    const float angular = Largest(0.05f, false); // its square at most 0.05, the next float's above
    struct Row {
        const char* what;
        KnmFloat3 linear, angular;
        bool ccd;
    };
    const Row rows[] = {
        {"still", {0, 0, 0}, {0, 0, 0}, false},
        {"relative linear at 0.5", {-0.5f, 0, 0}, {0, 0, 0}, false},
        {"just above", {std::nextafter(-0.5f, -1.0f), 0, 0}, {0, 0, 0}, true},
        {"angular at its limit", {0, 0, 0}, {0, 0, angular}, false},
        {"angular just above", {0, 0, 0}, {0, 0, std::nextafter(angular, 1.0f)}, true},
    };
    for (const Row& r : rows) {
        CollisionDetectionWorld w;
        // The box ends at x = 1 and the core sphere begins at 2 - 0.5 = 1.5. They do not touch, so
        // a constraint can come from a closest point alone.
        const uint32_t box = w.Body(Box(1), {0, 0, 0});
        const uint32_t fast = w.Body(Core(0.5f), {2, 0, 0});
        // Guards the test itself: without a core sphere no row could turn continuous collision on.
        ASSERT_EQ(w.collidables[fast].m_hasCoreSphere, 1u);
        w.states[fast].m_linearVelocity = r.linear;
        w.states[fast].m_angularVelocity = r.angular;
        KnmConstraintPair& p = w.Pair(box, fast);
        EXPECT_EQ(w.Run(), KNM_OK);
        // A relative speed of exactly 0.5 stays off; the next float up switches it on.
        EXPECT_EQ(w.Manifold(p).m_numClosestPoints, r.ccd ? 1u : 0u) << r.what;
        EXPECT_EQ(p.m_numConstraints, r.ccd ? 1u : 0u) << r.what;
        // The fast body is marked as soon as it has a closest point, even without a crossing,
        // because the box here is not a fixed body.
        EXPECT_EQ((w.states[fast].m_flags & kKnmStateFlagClosestContact) != 0, r.ccd) << r.what;
        EXPECT_EQ(w.states[box].m_flags & kKnmStateFlagClosestContact, 0u)
            << r.what << ": the box has no core";
        // The first manifold that needs closest points gets the start of the store's shared area.
        if (r.ccd) EXPECT_EQ(w.Manifold(p).m_closestPoints, w.store.m_closestPoints);
    }
}

TEST(KnmCollisionDetectionTest, ACrossedShapeMarksTheBodyOnTheOtherSide) {
    // Both speeds are over 0.5, so a closest point is computed either way. They differ in whether
    // the core sphere gets past the wall within the step.
    for (bool through : {true, false}) {
        CollisionDetectionWorld w;
        const uint32_t wall = w.Body(Box(1), {0, 0, 0}, kKnmMotionTypeFixed);
        const uint32_t fast = w.Body(Core(0.5f), {2, 0, 0});
        // The second sphere sits at world x = 2 - 0.8 = 1.2 and reaches to 0.7, which is 0.3
        // inside the wall. It supplies an ordinary contact point next to the closest point.
        w.AddShape(fast, Placed(Sphere(0.5f), {-0.8f, 0, 0})); // touching the wall already
        // At -200 the body travels 200 / 60, about 3.3, in one step, which takes the core from x =
        // 2 to about -1.3. At -1 it moves by 0.017 and stays outside.
        w.states[fast].m_linearVelocity = {through ? -200.0f : -1.0f, 0, 0};
        KnmConstraintPair& p = w.Pair(wall, fast);
        EXPECT_EQ(w.Run(), KNM_OK);
        const KnmContactManifold& m = w.Manifold(p);
        ASSERT_EQ(m.m_numClosestPoints, 1u);
        EXPECT_EQ(m.m_numContactPoints, 1u);
        EXPECT_EQ(p.m_numConstraints, 2u) << "contact points and closest points";
        // A crossing adds bit 4 (0x10) to the wall side's kind of 0x01.
        EXPECT_EQ(m.m_closestPoints[0].m_subDataA.m_kind, through ? 0x11u : 0x01u);
        EXPECT_EQ(m.m_closestPoints[0].m_subDataB.m_leafId, 0u)
            << "the core sphere is the fast body's first shape";
        EXPECT_EQ((w.states[fast].m_flags & kKnmStateFlagClosestContact) != 0, through)
            << "only a crossing marks, against a fixed wall";
        EXPECT_EQ(w.states[wall].m_flags & kKnmStateFlagClosestContact, 0u);
    }
}

TEST(KnmCollisionDetectionTest, AFullClosestPointAreaKeepsEveryPairsContactPoints) {
    // Room for a single closest-point record, while both pairs below want one.
    CollisionDetectionWorld w(1);
    const uint32_t wall = w.Body(Box(1), {0, 0, 0}, kKnmMotionTypeFixed);
    KnmConstraintPair* pairs[2];
    for (int k = 0; k < 2; ++k) {
        const uint32_t fast = w.Body(Core(0.5f), {2, static_cast<float>(k) * 0.5f, 0});
        // Touches the wall by itself, so each pair has a contact point that does not depend on the
        // closest-point area.
        w.AddShape(fast, Placed(Sphere(0.5f), {-0.8f, 0, 0}));
        w.states[fast].m_linearVelocity = {-200.0f, 0, 0};
        pairs[k] = &w.Pair(wall, fast);
    }
    // The stage reports the full area, but it still finishes the pairs, as the counts below show.
    EXPECT_EQ(w.Run(), KNM_ERR_OUT_OF_BUFFER);
    EXPECT_EQ(w.Manifold(*pairs[0]).m_numClosestPoints, 1u);
    EXPECT_EQ(w.Manifold(*pairs[1]).m_numClosestPoints, 0u);
    // The pair that came too late must not be left pointing into the area.
    EXPECT_EQ(w.Manifold(*pairs[1]).m_closestPoints, nullptr);
    EXPECT_EQ(pairs[1]->m_numConstraints, 1u) << "its contact point only";
    EXPECT_EQ(w.store.m_closestPointsUsed, 1u);

    // Even with no pairs to test, the run has to reset the area that the previous run filled.
    w.numPairs = 0;
    EXPECT_EQ(w.Run(), KNM_OK) << "no pairs";
    EXPECT_EQ(w.store.m_closestPointsUsed, 0u) << "the area starts empty every call";
}

TEST(KnmCollisionDetectionTest, BodiesInOtherCellsMeetInTheFirstBodysCell) {
    // The same two bodies twice: near has both in cell 0, while far puts them in different cells
    // with local parts that cancel the cell offsets.
    CollisionDetectionWorld near, far;
    for (CollisionDetectionWorld* w : {&near, &far}) {
        const uint32_t a = w->Body(Box(1), {0, 0, 0});
        const uint32_t b = w->Body(Sphere(1), {1.5f, 0.2f, 0});
        if (w == &far) {
            w->states[a].m_position.m_cell = {3, -2, 0, 0};
            // Cell 3 with -3 cell sizes is x = 0, and cell -2 with 2 cell sizes is y = 0, so body
            // a is where it was in the near world.
            w->states[a].m_position.m_local = {-3.0f * knmCellSize, 2.0f * knmCellSize, 0};
            w->states[b].m_position.m_cell = {-1, 0, 5, 0};
            // Cell -1 plus 1.5 and one cell size is x = 1.5, and cell 5 less 5 cell sizes is z =
            // 0, again the near position.
            w->states[b].m_position.m_local = {1.5f + knmCellSize, 0.2f, -5.0f * knmCellSize};
        }
        w->Pair(a, b);
        EXPECT_EQ(w->Run(), KNM_OK);
    }
    const KnmContactManifold& m = near.Manifold(near.pairs[0]);
    const KnmContactManifold& n = far.Manifold(far.pairs[0]);
    ASSERT_EQ(m.m_numContactPoints, 1u);
    ASSERT_EQ(n.m_numContactPoints, 1u);
    // Large local values leave fewer bits for the fraction, so the results agree to 1e-4 and not
    // exactly.
    EXPECT_NEAR(m.m_points[0].m_distance, n.m_points[0].m_distance, 1e-4f);
    ExpectNear3(m.m_points[0].m_localPointA, n.m_points[0].m_localPointA, 1e-4f, "body-local points agree");
}

TEST(KnmCollisionDetectionTest, StepEndTransformsTurnTheRecoveredQuaternion) {
    // A quarter turn about z stored with w < 0: the matrix gives back the other sign, the same turn.
    const KnmQuat q = {knm::Set(0, 0, -0.70710677f, -0.70710677f)};
    const KnmTransform3 start = KnmTransform3_FromQuat(q, KnmVector3_Load({1, 2, 3}));
    KnmTransform3 end{};
    // The half-second step moves the position by (2, 0, -4) * 0.5 = (1, 0, -2) and turns it by 0.2
    // * 0.5 = 0.1 rad about z.
    knmIntegrateTransform(&end, 0.5f, start, {2, 0, -4}, {0, 0, 0.2f});
    // A tolerance of 0 works because these sums are exact in floating point. The rotation below
    // passes through a quaternion and gets 2e-3.
    ExpectNear3(KnmFloat3_Store(end.col[3]), {2, 2, 1}, 0.0f, "p + v dt");
    // 0.1 rad more about z on top of the quarter turn.
    const KnmTransform3 want = Turned({0, 0, 1}, 1.5707964f + 0.1f, {2, 2, 1});
    for (int c = 0; c < 3; ++c)
        ExpectNear3(KnmFloat3_Store(end.col[c]), KnmFloat3_Store(want.col[c]), 2e-3f, "the rotation");
}

// Runs every job of its entries when waited for, keeping a copy of each job's record.
class RecordingTasks : public kdx::Kinemotion::KnmTaskManager {
public:
    void setTaskEntry(const kdx::Kinemotion::KnmTaskEntry& entry) override { entries.push_back(entry); }
    // Nothing is started here. The jobs wait for waitTasks, which runs them one after another on
    // the calling thread, so the results do not depend on timing.
    void dispatchTasks() override {}
    void waitTasks() override {
        for (kdx::Kinemotion::KnmTaskEntry& e : entries) {
            for (uint32_t j = 0; j < e.jobCount; ++j) e.routine(&e.args, j);
            // Copied after the jobs have run, so each record includes its result, and inside this
            // call, because the stage gives the records' memory back to its heap afterwards.
            for (uint32_t j = 0; j < e.jobCount; ++j)
                jobs.push_back(static_cast<const KnmCollisionTaskArg*>(e.args.perJob)[j]);
        }
    }
    void barrier() override {}
    KnmStatus initialize(uint32_t, uint32_t, uint32_t, KnmHeapManager*) override { return KNM_OK; }
    KnmStatus finalize() override { return KNM_OK; }
    // Not emptied by waitTasks, so a test has to clear it before another run, or the old jobs
    // would run again on memory already given back.
    std::vector<kdx::Kinemotion::KnmTaskEntry> entries;
    std::vector<KnmCollisionTaskArg> jobs;
};

TEST(KnmCollisionDetectionTest, TheParallelFormSplitsThePairsIntoFourJobsPerWorker) {
    CollisionDetectionWorld w;
    // Ten separate overlaps, 10 apart, so each pair has exactly one contact and no pair affects
    // another.
    for (int k = 0; k < 10; ++k) {
        const uint32_t a = w.Body(Sphere(1), {static_cast<float>(k) * 10, 0, 0});
        const uint32_t b = w.Body(Sphere(1), {static_cast<float>(k) * 10 + 1.5f, 0, 0});
        w.Pair(a, b);
    }
    RecordingTasks tasks;
    KnmPipelineContext context{};
    context.m_heap = w.heap;
    context.m_numWorkers = 1;
    context.m_flags = kKnmPipelineParallelDetection;
    context.m_taskManager = &tasks;
    // Made while there are ten pairs. Later parts of this test use it again after w.numPairs has
    // been set to 0.
    const KnmCollisionDetectionParam p = w.Param();
    EXPECT_EQ(knmRunCollisionDetection(&context, &p), KNM_OK);
    ASSERT_EQ(tasks.entries.size(), 1u);
    EXPECT_EQ(tasks.entries[0].jobCount, 4u);
    EXPECT_EQ(tasks.entries[0].args.perJobSize, 32u);
    ASSERT_EQ(tasks.jobs.size(), 4u);
    // One worker gives four jobs, and 10 pairs over 4 rounds up to 3 per job, which leaves 1 for
    // the last: 3 + 3 + 3 + 1 = 10.
    const uint32_t firsts[] = {0, 3, 6, 9}, counts[] = {3, 3, 3, 1};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(tasks.jobs[j].m_firstPair, static_cast<int32_t>(firsts[j]));
        EXPECT_EQ(tasks.jobs[j].m_numPairs, counts[j]);
        // 0x20000 is 128 KiB of sub-heap for each job.
        EXPECT_EQ(tasks.jobs[j].m_subHeapBytes, 0x20000u);
        EXPECT_EQ(tasks.jobs[j].m_result, 0u);
    }
    EXPECT_EQ(context.m_heap.m_curStack, 0) << "task records and sub-heaps went back";
    for (uint32_t k = 0; k < w.numPairs; ++k) EXPECT_EQ(w.pairs[k].m_numConstraints, 1u);

    // The recorded entry refers to records that are gone by now, so it must not be run again.
    tasks.entries.clear();
    w.numPairs = 0;
    const KnmCollisionDetectionParam none = w.Param();
    EXPECT_EQ(knmRunCollisionDetection(&context, &none), KNM_OK);
    ASSERT_EQ(tasks.entries.size(), 1u);
    EXPECT_EQ(tasks.entries[0].jobCount, 0u) << "no pairs: an entry of no jobs";

    // A full closest-point area in the jobs: every job after the one that took the last record
    // fails, and the stage answers with the first of them once all have run.
    {
        // One closest-point record for eight pairs that each need one.
        CollisionDetectionWorld full(1);
        const uint32_t wall = full.Body(Box(1), {0, 0, 0}, kKnmMotionTypeFixed);
        for (int k = 0; k < 8; ++k) {
            const uint32_t fast = full.Body(Core(0.5f), {2, static_cast<float>(k) * 0.5f, 0});
            full.AddShape(fast, Placed(Sphere(0.5f), {-0.8f, 0, 0}));
            full.states[fast].m_linearVelocity = {-200.0f, 0, 0};
            full.Pair(wall, fast);
        }
        RecordingTasks jobs;
        KnmPipelineContext parallel{};
        parallel.m_heap = full.heap;
        // Two workers make eight jobs, so each job has exactly one pair and its result belongs to
        // that pair.
        parallel.m_numWorkers = 2;
        parallel.m_flags = kKnmPipelineParallelDetection;
        parallel.m_taskManager = &jobs;
        const KnmCollisionDetectionParam fp = full.Param();
        EXPECT_EQ(knmRunCollisionDetection(&parallel, &fp), KNM_ERR_OUT_OF_BUFFER);
        ASSERT_EQ(jobs.jobs.size(), 8u);
        // The jobs run in order here, so job 0 takes the record. The others still run and keep
        // their own errors instead of being cancelled.
        for (uint32_t j = 0; j < 8; ++j)
            EXPECT_EQ(jobs.jobs[j].m_result, j == 0 ? 0u : static_cast<uint32_t>(KNM_ERR_OUT_OF_BUFFER)) << j;
        EXPECT_EQ(full.store.m_closestPointsUsed, 1u);
    }

    // A scratch with room for two sub-heaps: two longer jobs, the same contacts. With room for
    // none, both forms refuse without touching a pair.
    {
        // Two sub-heaps of 128 KiB plus 4096 bytes for the task records and alignment.
        std::vector<__int128> small((2 * 0x20000 + 4096) / 16);
        KnmPipelineContext tight{};
        tight.m_heap.Initialize(small.data(), static_cast<uint32_t>(small.size() * 16));
        // Eight workers would allow many more jobs, so it is the memory that brings the number
        // down to two.
        tight.m_numWorkers = 8;
        tight.m_flags = kKnmPipelineParallelDetection;
        RecordingTasks two;
        tight.m_taskManager = &two;
        // The counts are 1 from the first run. Zeroing them makes the check below depend on this
        // run.
        for (uint32_t k = 0; k < p.m_numPairs; ++k) w.pairs[k].m_numConstraints = 0;
        EXPECT_EQ(knmRunCollisionDetection(&tight, &p), KNM_OK);
        ASSERT_EQ(two.jobs.size(), 2u);
        // The total must be all ten pairs. How they are divided between the two jobs is left open.
        EXPECT_EQ(two.jobs[0].m_numPairs + two.jobs[1].m_numPairs, p.m_numPairs);
        EXPECT_EQ(tight.m_heap.m_curStack, 0);
        for (uint32_t k = 0; k < p.m_numPairs; ++k) EXPECT_EQ(w.pairs[k].m_numConstraints, 1u);

        // 64 KiB is half of one sub-heap, so not even a single job can be set up.
        std::vector<__int128> tiny(0x10000 / 16);
        tight.m_heap.Initialize(tiny.data(), static_cast<uint32_t>(tiny.size() * 16));
        for (uint32_t k = 0; k < p.m_numPairs; ++k) w.pairs[k].m_numConstraints = 0;
        EXPECT_EQ(knmRunCollisionDetection(&tight, &p), KNM_ERR_OUT_OF_BUFFER);
        // The refusal must also return whatever it had taken from the heap before it found too
        // little.
        EXPECT_EQ(tight.m_heap.m_curStack, 0);
        EXPECT_EQ(knmCollisionDetectionSerial(&tight.m_heap, &p), KNM_ERR_OUT_OF_BUFFER);
        EXPECT_EQ(tight.m_heap.m_curStack, 0);
        for (uint32_t k = 0; k < p.m_numPairs; ++k) EXPECT_EQ(w.pairs[k].m_numConstraints, 0u);
    }

    // Without workers, or without the flag, the serial form runs whatever the other says.
    tasks.entries.clear();
    // The parallel flag is still set here, but with no workers it has no effect.
    context.m_numWorkers = 0;
    EXPECT_EQ(knmRunCollisionDetection(&context, &p), KNM_OK);
    context.m_numWorkers = 1;
    context.m_flags = 0;
    EXPECT_EQ(knmRunCollisionDetection(&context, &p), KNM_OK);
    // The task manager is still attached to the context, so an empty list shows that neither run
    // handed it any work.
    EXPECT_TRUE(tasks.entries.empty());
}

} // namespace
