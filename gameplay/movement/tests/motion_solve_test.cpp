/*
 * Tests the movement solve from its single steps up to whole frames. The first tests call one step
 * at a time on prepared records: collecting them from the pool, placing game objects after the
 * write-back, and deriving query parameters and controller settings. The world tests put walkers
 * into a pool over a floor and a wall made of boxes, run MotionSolve_RunFrame frame after frame
 * and check where the walkers end. Several repeat the same run at different worker counts and
 * demand bit-identical positions. For that they replace the scheduler and the records before each
 * run, and the pool must then be pointed at the new records.
 */
#include "gameplay/movement/motion_solve.h"

#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/schema/schema.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/tests/move_test_support.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

class MotionSolveCollect : public mvtest::MoveWorld {};

TEST_F(MotionSolveCollect, DrivenRecordsComeFirstAndExternalOnesInReverse) {
    // The collector is given no count, so the array must have the pool's full size even though
    // four slots are used here.
    auto records = std::make_unique<CreatureMotionRecord[]>(kCreatureMotionRecords);
    goSoldier* reduced = soldier;
    reduced->soldierFlags |= kSoldierFlagReducedUpdate;
    // The reduced-update flag and an active game object together describe the owner whose record
    // is expected in the external list.
    reduced->gameObject->stateFlags |= kSvrStateActive;
    for (int32_t slot : {3, 7, 9, 12}) {
        // A slot is set up as taken with both marks, used and owned; the four slots then differ by
        // owner or header flags alone.
        records[slot].used.store(1);
        records[slot].owned = 1;
    }
    records[7].owner = reduced;
    records[12].header.flags = kMotionFlagEnabled; // not registered with the job
    CreatureMotionRecord* array[kCreatureMotionRecords];
    MotionFrameBatch batch;
    MotionSolve_CollectRecords(records.get(), array, &batch);
    ASSERT_EQ(batch.simulatedCount, 2);
    // Driven records keep their slot order, and slots 3 and 9 are collected although they have no
    // owner.
    EXPECT_EQ(batch.simulated[0], &records[3]);
    EXPECT_EQ(batch.simulated[1], &records[9]);
    ASSERT_EQ(batch.externalCount, 1);
    EXPECT_EQ(batch.external[0], &records[7]);
    // Both lists share one array: driven records fill it from the front and external ones from the
    // back, so a single external record sits at index 39. The batch points into this array, which
    // must therefore outlive it.
    EXPECT_EQ(batch.external, array + 39);
}

// The solve moved the creature to `moved`; its object, hung under a cart 7 m away, is left where it
// was unless the creature's motion is the solve's own.
TEST_F(MotionSolveCollect, TheObjectOfASolvedCreatureIsPlacedAtItsCreaturesWorld) {
    goGameObject* cart = Make("Cart", gotest::Translation(0.0f, 0.0f, 7.0f));
    // With the parent 7 along z, a world matrix stored by mistake as a local one would put the
    // object 7 off, which the comparison below would show.
    gotest::HangFromModelRoot(soldier->gameObject, cart);
    const Mat44 start = gotest::Placement(0.0f, 1.0f, 0.0f, 2.0f);
    const Mat44 moved = gotest::Placement(0.5f, 3.0f, 0.25f, -1.0f);
    // Each case changes one thing from the plain solved setup, so a case that does not follow is
    // explained by that single change.
    struct Case {
        const char* what;
        void (*set)(goSoldier*, CreatureMotionRecord*, MotionSolveRecord*, MotionFrameBatch*);
        bool follows;
    };
    const Case cases[] = {
        {"solved", [](goSoldier*, CreatureMotionRecord*, MotionSolveRecord*, MotionFrameBatch*) {}, true},
        {"passive",
         [](goSoldier*, CreatureMotionRecord*, MotionSolveRecord* s, MotionFrameBatch*) {
             s->solveFlags = kSolvePassive;
         },
         false},
        {"a frame without apply",
         [](goSoldier*, CreatureMotionRecord*, MotionSolveRecord*, MotionFrameBatch* b) { b->apply = false; },
         false},
        {"attached to a fixed transform",
         [](goSoldier*, CreatureMotionRecord* r, MotionSolveRecord*, MotionFrameBatch*) {
             r->header.attachFlags = 0x10;
         },
         false},
        {"attached to another record",
         [](goSoldier*, CreatureMotionRecord* r, MotionSolveRecord*, MotionFrameBatch*) {
             r->header.attachParent = r + 1;
         },
         false},
        {"carried",
         [](goSoldier* c, CreatureMotionRecord*, MotionSolveRecord*, MotionFrameBatch*) {
             c->soldierFlags |= kSoldierFlagCarried;
         },
         false},
        {"a passenger",
         [](goSoldier* c, CreatureMotionRecord*, MotionSolveRecord*, MotionFrameBatch*) {
             c->stateWord |= kCreatureStatePassenger;
         },
         false},
        {"on a carrier's joint",
         [](goSoldier* c, CreatureMotionRecord*, MotionSolveRecord*, MotionFrameBatch*) {
             c->carrierJoint = 2;
         },
         false},
    };
    // Two records, so that the case attached to another record has a valid neighbour to point at.
    auto records = std::make_unique<CreatureMotionRecord[]>(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The soldier is shared by all cases, so whatever an earlier case set on it is undone
        // first; the record header, the solve record and the batch start afresh in each pass.
        soldier->soldierFlags &= ~kSoldierFlagCarried;
        soldier->stateWord &= ~kCreatureStatePassenger;
        soldier->carrierJoint = -1;
        soldier->SetWorldTransform(start);
        // Creature and object both return to the start pose, or an object moved by the previous
        // case would hide a missing placement in this one.
        soldier->SetObjectWorldMatrix(start);
        CreatureMotionRecord& r = records[0];
        r.header = MotionRequestHeader{};
        r.owner = soldier;
        CreatureMotionRecord* simulated[1] = {&r};
        MotionSolveRecord solve[1];
        MotionFrameBatch batch;
        batch.simulated = simulated;
        batch.simulatedCount = 1;
        batch.solve = solve;
        batch.apply = true;
        // Runs after the defaults are in place so that a case can override them, as the one that
        // clears apply does.
        c.set(soldier, &r, &solve[0], &batch);
        soldier->SetWorldTransform(moved); // the write-back's work
        MotionSolve_PlaceObjects(batch);
        Mat44 object, creature;
        soldier->gameObject->transform.GetWorldMatrix(&object);
        soldier->GetWorldMatrix(&creature);
        // The object goes to the new pose or stays at the old one depending on the case, but the
        // creature itself must be at the moved pose in each of them.
        const Mat44& want = c.follows ? moved : start;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                EXPECT_NEAR(Mat44_Get(object, row, col), Mat44_Get(want, row, col), 1e-5f) << row << col;
                EXPECT_NEAR(Mat44_Get(creature, row, col), Mat44_Get(moved, row, col), 1e-5f) << row << col;
            }
    }
    // Takes the soldier's object off the cart again, so that the fixture gets it back unattached.
    soldier->gameObject->DetachFromParent();
}

TEST(MotionSolveRecords, QueryParametersFollowTheMotionAndLayerRules) {
    dc::InstallSchema();
    CreatureMotionRecord record;
    MotionState frame;
    MotionParams_DefaultRuntime(&frame.params);
    MotionQueryParams q;
    MotionSolve_FillQueryParams(&record, frame, false, nullptr, &q);
    EXPECT_EQ(q.layerMask, 0x2u | 0x10u | 0x20u | 0x800u | 0x10000u);
    EXPECT_EQ(q.filterWord, 14u);
    EXPECT_EQ(q.filterKind, 5);
    EXPECT_EQ(q.flags & kMotionQueryCreatures, kMotionQueryCreatures);
    // The factor 0.017453292 is π / 180: the limits are set in degrees and the query keeps their
    // cosines.
    EXPECT_NEAR(q.slopeCos, std::cos(70.0f * 0.017453292f), 1e-6f);
    EXPECT_NEAR(q.wallSlideCos, std::cos(45.0f * 0.017453292f), 1e-6f);
    EXPECT_EQ(q.gradualStickSpeed, -1.0f);

    frame.params.collidesWith[2] = false; // no walls: no environment layer
    // Together the two cleared entries take the bits 0x2 and 0x10 out of the mask; the other three
    // stay.
    frame.params.collidesWith[4] = false;
    MotionSolve_FillQueryParams(&record, frame, false, nullptr, &q);
    EXPECT_EQ(q.layerMask, 0x20u | 0x800u | 0x10000u);

    // Registered but not enabled. The same q is filled again, so the zeros and −1 values below
    // also show that the earlier results are overwritten and not merged.
    record.header.flags = kMotionFlagRegistered; // motion off
    MotionSolve_FillQueryParams(&record, frame, false, nullptr, &q);
    EXPECT_EQ(q.layerMask, 0u);
    EXPECT_EQ(q.filterWord, 0u);
    EXPECT_EQ(q.filterKind, -1);
    EXPECT_EQ(q.ownRigidState, -1);
    EXPECT_EQ(q.ownCollidable, -1);
    EXPECT_EQ(q.flags & kMotionQueryCreatures, 0);

    // The debug override clamps the slope at 89 degrees.
    CreatureMotionTuning tuning{};
    tuning.switches[1] = 1;
    // The last component holds the slope in degrees. 95 is beyond the limit, so the expected 89
    // can come only from the clamp.
    tuning.a = Vec4_Set(0.5f, 0.75f, 0.0f, 95.0f);
    MotionSolve_FillQueryParams(&record, frame, false, &tuning, &q);
    EXPECT_NEAR(q.maxSlope, 89.0f * 0.017453292f, 1e-6f);
}

TEST(MotionSolveRecords, ControllerSettingsComeFromTheQuery) {
    MotionQueryParams q;
    q.environmentRadius = 0.3f;
    q.highestStep = 0.4f;
    q.slopeCos = 0.5f;
    q.slopeSin = 0.8660254f;
    q.wallStickAngle = 60.0f;
    ControllerSettings s;
    ControllerSettings_Init(&s, q, 0.25f);
    EXPECT_EQ(s.sphereLift, 0.25f);
    // The step height is the smaller of the wanted step and the radius: min(0.4, 0.3) = 0.3.
    EXPECT_EQ(s.stepHeight, 0.3f) << "never above the radius";
    // Half of the limited step height, 0.3 / 2, and not half of the 0.4 that was asked for.
    EXPECT_EQ(s.smallStep, 0.15f);
    // Sine over cosine of the slope limit: 0.8660254 / 0.5 = 1.732, the tangent of 60 degrees.
    EXPECT_NEAR(s.slopeTangent, 1.7320508f, 1e-6f);
    EXPECT_NEAR(s.wallStickCos, 0.5f, 1e-6f);
    q.wallStickAngle = -1.0f;
    ControllerSettings_Init(&s, q, 0.0f);
    // A negative angle gives a cosine of 1, the same as an angle of zero degrees.
    EXPECT_EQ(s.wallStickCos, 1.0f);
}

// Creatures walking a room of boxes through the whole frame of the solve.
class MotionSolveWorld : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        dc::InstallSchema();
        AddBox(0, -1, 0, 20, 1, 20);   // floor: top at y 0
        AddBox(0, 1, -3, 20, 2, 0.5f); // wall: face at z -2.5
        records_ = std::make_unique<CreatureMotionRecord[]>(kCreatureMotionRecords);
        // The pool holds a bare pointer into records_, so each test that replaces the array must
        // set this pointer again before it runs a frame.
        pool_.records = records_.get();
        pool_.tuning = CreatureMotionTuning{};
        pool_.tuning.c = Vec4_Set(300.0f, 100.0f, 300.0f, 0.5f);
    }
    // The first three numbers are the centre and the last three are half extents, which is why a
    // floor centred at y −1 with a half height of 1 has its top at 0.
    void AddBox(float x, float y, float z, float hx, float hy, float hz) {
        RecordSpec spec;
        spec.shapes = {Box(hx, hy, hz)};
        goGameObject* object = Object(x, y, z);
        // The object is marked active before its client enters the world.
        object->stateFlags |= kSvrStateActive;
        ASSERT_TRUE(Client(spec, object)->AddToWorld());
    }
    /// A record in the slot walking to the point for `time` seconds.
    CreatureMotionRecord& Walker(int32_t slot, Vec4 start, Vec4 target, float time) {
        CreatureMotionRecord& r = records_[slot];
        r.used.store(1);
        r.owned = 1;
        // No soldier is attached; the walker is driven by its record alone.
        r.Attach(nullptr);
        r.ResetToPose(MotionYaw_Rotation(0.0f, start));
        // The move request is written last, so that neither the attach nor the pose reset can wipe
        // it out.
        r.header.mode = kMotionModeMoveToPoint;
        r.header.moveTarget = target;
        r.header.moveTimeLeft = time;
        return r;
    }
    // Folds the bit patterns of the positions in all slots into one FNV-style value, a 32-bit word
    // at a time. Because it takes bits and not values, a difference in the last digit of one float
    // already changes the result.
    uint64_t Hash() const {
        uint64_t h = 1469598103934665603ull;
        for (int32_t i = 0; i < kCreatureMotionRecords; ++i) {
            float v[4];
            std::memcpy(v, &records_[i].motion.position, sizeof v);
            for (float f : v) {
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                h = (h ^ bits) * 1099511628211ull;
            }
        }
        return h;
    }
    void RunFrames(int frames, float dt) {
        // A step of zero also clears the apply argument, so RunFrames(n, 0) stands for paused
        // frames.
        for (int i = 0; i < frames; ++i) MotionSolve_RunFrame(&pool_, dt, dt != 0.0f);
    }

    std::unique_ptr<CreatureMotionRecord[]> records_;
    CreatureMotionPool pool_{nullptr, 1.0f, CreatureMotionTuning{}};
    testsupport::ThreadFrameStack frameStack_{4u << 20};
};

TEST_F(MotionSolveWorld, AWalkerCrossesTheFloorAndStopsAtTheWallGrounded) {
    // The target lies behind the wall, so the walker cannot arrive and keeps pushing until the
    // time of its move has run out.
    CreatureMotionRecord& r = Walker(5, Vec4_Set(0, 0, 2, 1), Vec4_Set(0, 0, -6, 1), 2.0f);
    // 45 frames are 1.5 s of a 2 s move, so the contact is checked while the walker still pushes;
    // the next 45 take it to 3 s, well past the end.
    RunFrames(45, 1.0f / 30.0f);
    EXPECT_GT(r.motion.contactCount, 0) << "still pushing: the wall is a contact";
    EXPECT_GT(r.wallSide, -1);
    RunFrames(45, 1.0f / 30.0f);
    EXPECT_EQ(r.header.mode & kMotionModeMoveToPoint, 0) << "the move's time ran out";
    // The wall's face at −2.5, then 0.85 and the skin of 0.005 in front of it, gives z = −1.645.
    EXPECT_NEAR(Vec4_GetZ(r.motion.position), -2.5f + 0.85f + 0.005f, 5e-3f)
        << "the skin distance off the wall";
    EXPECT_NEAR(Vec4_GetY(r.motion.position), 0.0f, 0.02f);
    EXPECT_EQ(r.motion.ground.valid, 1);
    EXPECT_NE(r.stateBits & kMotionRecordLanded, 0);
    EXPECT_NE(r.stateBits & kMotionRecordFlatGround, 0);
    EXPECT_EQ(r.air.creature, kCreatureLocoLanded);
}

TEST_F(MotionSolveWorld, AFrameWithoutAStepChangesNoRecord) {
    CreatureMotionRecord& r = Walker(2, Vec4_Set(0, 0, 2, 1), Vec4_Set(0, 0, -6, 1), 2.0f);
    const uint64_t before = Hash();
    RunFrames(3, 0.0f);
    EXPECT_EQ(Hash(), before);
    // The positions alone would not show a move whose clock keeps running during paused frames, so
    // the time left is checked too.
    EXPECT_EQ(r.header.moveTimeLeft, 2.0f);
}

// Twelve walkers along the wall, run at each worker count from the same start.
TEST_F(MotionSolveWorld, TheResultIsTheSameAtEveryWorkerCount) {
    // Zero stands for no result yet; the first worker count supplies the reference for the others.
    uint64_t first = 0;
    for (int workers : jobtest::kWorkerCounts) {
        SCOPED_TRACE(workers);
        // The old scheduler is destroyed before the new one is built; a plain assignment would
        // construct the second while the first is still alive.
        scheduler_.reset();
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(workers);
        // New records for each run, so that nothing left over from the previous worker count can
        // enter the hash.
        records_ = std::make_unique<CreatureMotionRecord[]>(kCreatureMotionRecords);
        pool_.records = records_.get();
        for (int32_t i = 0; i < 12; ++i) {
            const float x = -8.0f + 1.5f * float(i);
            // Every third slot is taken, 0 to 33, so the collector also has to skip free slots
            // between walkers.
            Walker(i * 3, Vec4_Set(x, 0, 3, 1), Vec4_Set(x + 0.5f, 0, -6, 1), 1.5f);
        }
        RunFrames(60, 1.0f / 30.0f);
        const uint64_t hash = Hash();
        if (first == 0) first = hash;
        EXPECT_EQ(hash, first);
        // All walkers must have come to the wall, where they stop near −1.645; without this check,
        // equal hashes could also come from walkers that did not move.
        for (int32_t i = 0; i < 12; ++i) EXPECT_LT(Vec4_GetZ(records_[i * 3].motion.position), -1.6f);
    }
}

// A walker pushing into a box body that falls onto the floor in its way, each frame's solve
// followed by the world's step as in the game's frame. The walk at one worker and at six takes
// the same path frame by frame; it depends on where the box is in its fall and settling when the
// walk starts, and once the box sleeps no longer on when the walk starts.
class MotionSolveFallingBox : public MotionSolveWorld {
protected:
    static constexpr float kDt = 1.0f / 30.0f;
    static constexpr int kWalkFrames = 40;

    void SetUp() override {
        MotionSolveWorld::SetUp();
        RecordSpec spec;
        spec.shapes = {Box(0.5f, 0.5f, 0.5f)};
        // The box has half extents of 0.5, so its underside starts 0.7 above the floor. It is only
        // created here and enters the world in Drop().
        goGameObject* object = Object(0, 1.2f, 0);
        object->stateFlags |= kSvrStateActive;
        box_ = Client(spec, object);
    }
    // The box back at its drop point, turning a little so that it rocks as it settles.
    void Drop() {
        // Taking the body out and adding it again restarts the fall, so each walk begins from the
        // same box state.
        if (box_->InWorld()) box_->RemoveFromWorld();
        ASSERT_TRUE(box_->AddToWorld());
        world_ = box_->GetWorld();
        // Looked up again after each insertion, because the body need not get the same index it
        // had before.
        id_ = uint32_t(box_->BodyIndex());
        KnmRigidBody& body = (*world_)->RigidBody(id_);
        body.m_mass = 1.0f;
        // The inertia of a solid unit cube: mass × side² / 6 = 1/6 about each axis.
        body.m_inertia = KnmMatrix3_FromColumns({1.0f / 6, 0, 0}, {0, 1.0f / 6, 0}, {0, 0, 1.0f / 6});
        // The spin is set on the motion that the change to the active type returns, so the change
        // has to come first.
        physics::PhysicsWorld::SetMotionType(world_, id_, kMotionKindActive)->m_angularVelocity = {0.6f, 0.0f,
                                                                                                   0.4f};
    }
    // Looked up on each call and not cached, because Drop() can change both the world handle and
    // the index.
    KnmRigidState& BoxState() { return (*world_)->RigidState(id_); }
    void Frame(bool walking) {
        FrameRegion_Swap();
        if (walking) MotionSolve_RunFrame(&pool_, kDt, true);
        KnmRigidState& s = BoxState();
        // Gravity is added by hand before the step. A sleeping box is skipped so that its stored
        // speed does not build up while it rests.
        if (!s.IsSleeping()) s.m_linearVelocity.y -= 9.8f * kDt;
        physics::PhysicsWorld::Step(world_, kDt, 1);
    }
    /// The walker's x, y, z on each frame of its walk towards the box from 3 m along +z, started
    /// `wait` frames after the drop.
    std::vector<float> Walk(int workers, int wait) {
        scheduler_.reset();
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(workers);
        Drop();
        // The box falls alone during the wait, so the wait chooses the point of its fall at which
        // the walker sets off.
        for (int i = 0; i < wait; ++i) Frame(false);
        records_ = std::make_unique<CreatureMotionRecord[]>(kCreatureMotionRecords);
        pool_.records = records_.get();
        // The path is 0.1 beside the centre of the box, so the walker does not hit it exactly in
        // the middle.
        CreatureMotionRecord& r = Walker(4, Vec4_Set(0.1f, 0, 3, 1), Vec4_Set(0.1f, 0, -6, 1), 2.0f);
        std::vector<float> path;
        for (int i = 0; i < kWalkFrames; ++i) {
            Frame(true);
            for (float v :
                 {Vec4_GetX(r.motion.position), Vec4_GetY(r.motion.position), Vec4_GetZ(r.motion.position)})
                path.push_back(v);
        }
        return path;
    }

    CollisionClient* box_ = nullptr;
    physics::PhysicsWorldHandle world_ = nullptr;
    uint32_t id_ = 0;
};

TEST_F(MotionSolveFallingBox, TheWalkIsTheSameAtOneWorkerAndAtSixAndOnceTheBoxSleepsAtAnyStart) {
    for (int wait : {0, 1}) {
        SCOPED_TRACE(wait);
        const std::vector<float> one = Walk(1, wait);
        // Three floats are stored per frame, so index 3 × 40 − 1 = 119 is the z of the last frame.
        // It has to lie between 1.6 and the near face of the upright box at 0.5.
        EXPECT_LT(one[3 * kWalkFrames - 1], 1.6f) << "it reached the box";
        EXPECT_GT(one[3 * kWalkFrames - 1], 0.5f) << "and stayed out of it";
        // The whole paths are compared float by float, so a difference in one frame fails even if
        // the end positions agree.
        EXPECT_EQ(Walk(6, wait), one);
    }
    // Shows that the walk does react to the state of the box; if it did not, the equal paths above
    // would prove little.
    EXPECT_NE(Walk(1, 0), Walk(1, 1)) << "a walk started a frame later meets the box elsewhere";
    // Asleep, the box no longer moves, however long it has slept.
    int asleep = 0;
    Drop();
    // The limit of 300 frames, 10 s of falling and rocking, turns a box that never comes to rest
    // into a failed test and not an endless loop.
    while (!BoxState().IsSleeping() && asleep < 300) {
        Frame(false);
        ++asleep;
    }
    ASSERT_LT(asleep, 300) << "the box comes to rest";
    // Walk() drops the box anew, so this relies on the fall repeating exactly: waiting longer than
    // the counted frames guarantees a sleeping box.
    const std::vector<float> early = Walk(1, asleep + 1);
    // Worker count and start differ at once, and the path must still be identical to the early
    // one.
    EXPECT_EQ(Walk(6, asleep + 20), early);
}

// Three walkers meeting head on and from the side, run at each worker count: every frame ends
// without an overlap and the positions agree across worker counts.
TEST_F(MotionSolveWorld, WalkersMeetingGiveWayAndNeverEndAFrameOverlapping) {
    // The reset comes first because the tuning copied into the pool below is read from the shared
    // pool; values left there by another test would change the result.
    CreatureMotion_ResetTuning();
    uint64_t first = 0;
    for (int workers : jobtest::kWorkerCounts) {
        SCOPED_TRACE(workers);
        scheduler_.reset();
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(workers);
        records_ = std::make_unique<CreatureMotionRecord[]>(kCreatureMotionRecords);
        pool_.records = records_.get();
        pool_.tuning = CreatureMotionPool_Get()->tuning;
        Walker(0, Vec4_Set(-4, 0, 6, 1), Vec4_Set(4, 0, 6, 1), 2.0f);
        Walker(1, Vec4_Set(4, 0, 6, 1), Vec4_Set(-4, 0, 6, 1), 2.0f);
        // The third walker's path crosses the line of the other two at (0, 6), the midpoint
        // between their starts, so a head-on and a sideways meeting fall close together.
        Walker(2, Vec4_Set(0, 0, 10, 1), Vec4_Set(0, 0, 2, 1), 2.0f);
        float closest = 1e9f; // how near the pair's circles came
        bool touched = false;
        for (int frame = 0; frame < 60; ++frame) {
            RunFrames(1, 1.0f / 30.0f);
            for (int32_t a = 0; a < 3; ++a) touched |= records_[a].motion.touchCount > 0;
            for (int32_t a = 0; a < 3; ++a)
                for (int32_t b = a + 1; b < 3; ++b) {
                    const Vec4 d = Vec4_Sub(records_[a].motion.position, records_[b].motion.position);
                    // Creatures are kept apart as circles on the ground, so the height difference
                    // is left out.
                    const float gap = std::hypot(Vec4_GetX(d), Vec4_GetZ(d));
                    const float r =
                        records_[a].motion.params.creatureRadius + records_[b].motion.params.creatureRadius;
                    // The radii are read from the records themselves, and an overlap of up to
                    // 0.011 is allowed as tolerance.
                    ASSERT_GE(gap, r - 0.011f) << "frame " << frame << " pair " << a << b;
                    closest = std::min(closest, gap - r);
                }
        }
        // Walkers that passed at a distance would satisfy the overlap check as well, so at least
        // one pair must have come within 0.05.
        EXPECT_LT(closest, 0.05f) << "they met";
        EXPECT_TRUE(touched) << "the pair solve recorded their touches";
        const uint64_t hash = Hash();
        if (first == 0) first = hash;
        EXPECT_EQ(hash, first);
    }
}

// A leader walking at the wall with a member 1.5 ahead: the member stops at the wall, the
// leader is drawn back to where the member's place implies, and the member leaves with the
// leader's velocity.
TEST_F(MotionSolveWorld, AGroupMemberBlockedByAWallHoldsItsLeaderBack) {
    MotionSolveRecord records[2];
    MotionGroup group;
    group.leader = 0;
    group.members[0] = 1;
    group.memberCount = 1;
    // The member belongs 1.5 ahead of the leader along −z, which matches the start positions
    // below.
    group.offsets[0] = Vec4_Set(0, 0, -1.5f, 0);
    for (MotionSolveRecord& r : records) {
        r.query.environmentRadius = 0.5f;
        r.query.highestStep = 0.4f;
        r.query.layerMask = 0x2;
        r.query.slopeCos = 0.866f;
        r.query.slopeSin = 0.5f;
        r.solveFlags = kSolveGrounded;
    }
    MotionSolveState start[2] = {{Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -3, 0), 0},
                                 {Vec4_Set(0, 0, -1.5f, 1), Vec4_Set(0, 0, -3, 0), 0}};
    MotionSolveState end[2];
    MotionMoveArgs args;
    args.records = records;
    args.groups = &group;
    args.start = start;
    args.end = end;
    args.tuning = &pool_.tuning;
    // At speed 3 the step covers 1.0: the leader would reach z −1 and the member −2.5, but with
    // its radius of 0.5 the member stops at −2.0, so the leader must end at −0.5.
    args.tau = 1.0f / 3.0f;
    MotionSolve_MoveGroup(args, 0);
    const float memberZ = Vec4_GetZ(end[1].position);
    EXPECT_NEAR(memberZ, -2.5f + 0.5f, 0.02f) << "the member stops at the wall";
    EXPECT_NEAR(Vec4_GetZ(end[0].position), memberZ + 1.5f, 0.02f) << "the leader drawn to the implied place";
    // The member takes the leader's speed although it was stopped itself, so the whole group
    // leaves the step with one velocity.
    EXPECT_EQ(Vec4_GetZ(end[1].velocity), Vec4_GetZ(end[0].velocity));
    EXPECT_NEAR(Vec4_GetZ(end[0].velocity), -3.0f, 1e-4f) << "the leader keeps its first move's velocity";
}

// The clear distance of a probe: open ground gives the whole vector, a wall ahead stops the
// sphere at its face.
TEST_F(MotionSolveWorld, AClearanceProbeStopsAtAWallAndRunsFreeOnOpenGround) {
    MotionSolveRecord s;
    s.query.environmentRadius = 0.5f;
    s.query.highestStep = 0.4f;
    s.query.layerMask = 0x2;
    s.query.wallStickAngle = 45.0f;
    s.position = Vec4_Set(0, 0, 2, 1);
    // The vector gives both the direction and the length of the probe, so 3 is the largest
    // clearance it can report.
    s.probeVector = Vec4_Set(3, 0, 0, 0);
    EXPECT_NEAR(MotionSolve_ClearanceProbe(s, nullptr), 3.0f, 1e-4f) << "along the wall";
    s.probeVector = Vec4_Set(0, 0, -6, 0); // the wall's face is at z -2.5, 4.5 ahead
    // The wall is 4.5 from the centre, less the radius of 0.5.
    EXPECT_NEAR(MotionSolve_ClearanceProbe(s, nullptr), 4.0f, 0.02f)
        << "the sphere centre stops a radius short";
    s.probeVector = Vec4_Zero();
    // A zero vector has no direction to normalise; the probe must answer 0 and not NaN.
    EXPECT_EQ(MotionSolve_ClearanceProbe(s, nullptr), 0.0f);
}

} // namespace
