// A big creature's body capsules from its collision clients in a physics world, placed in the
// creature's frame; the creature's own body shape and the sweep that leaves it out; the
// big-creature bit and margin of the creature's data in the solve records.
#include "gameplay/movement/motion_solve.h"

#include "engine/physics/tests/collision_world_fixture.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/tests/move_test_support.h"
#include "testsupport/log_capture.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;
using physicstest::ShapeSpec;

constexpr uint32_t kBodyCapsuleSurface = 0x8000000;
constexpr char kSkipped[] = "is no usable capsule";

ShapeSpec Capsule(float radius, float halfLength, uint16_t surface, float x = 0, float y = 0, float z = 0) {
    ShapeSpec s;
    s.type = 2;
    s.geometry = {radius, halfLength};
    s.surface = surface;
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
    return s;
}

class MotionSolveCapsules : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        dc::InstallSchema();
    }
    /// An active object at (x, y, z) with a client of the shapes in its world; surface record 0
    /// is flagged as a body capsule, record 1 is not.
    CollisionClient* Shapes(goGameObject* object, std::vector<ShapeSpec> shapes) {
        object->stateFlags |= kSvrStateActive;
        RecordSpec spec;
        spec.groundTypes = {kBodyCapsuleSurface, 0};
        spec.shapes = std::move(shapes);
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        return c;
    }
    BodyCapsule store_[kSolveBodyCapsules];
    BodyCapsuleList List() { return BodyCapsuleList{store_, 0, kSolveBodyCapsules, 0}; }
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(MotionSolveCapsules, OnlyFlaggedCapsulesAreKeptInTheCreaturesFrame) {
    testsupport::LogCapture log;
    goGameObject* body = Object(2, 0, 3);
    CollisionClient* client = Shapes(body, {
                                               Capsule(0.3f, 0.7f, 0, 0.5f, 1.0f, 0.0f), // kept
                                               Capsule(0.3f, 0.7f, 1),                   // not flagged
                                               Box(0.5f, 0.5f, 0.5f, 0),                 // not a capsule
                                               Capsule(-0.5f, 0.7f, 0), // a capsule no sweep can use
                                               Capsule(0.2f, 0.4f, 0, 0.0f, 2.0f, 0.0f), // kept
                                           });
    // The creature stands at the object, turned a quarter: its x axis is world −z, its z axis +x.
    const Mat44 creature = MotionYaw_Rotation(1.5707964f, Vec4_Set(2, 0, 3, 1));
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, creature);
    BodyCapsuleList list = List();
    CollectObjectBodyCapsules(body, &list, inverse);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.refused, 0);
    const BodyCapsule& a = list.items[0];
    EXPECT_NEAR(Vec4_GetX(a.centre), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(a.centre), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(a.centre), 0.5f, 1e-5f) << "world +x is the creature's +z";
    EXPECT_NEAR(Vec4_GetX(a.axis), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(a.axis), 1.0f, 1e-5f) << "the capsule's x axis in the creature's frame";
    EXPECT_EQ(a.halfLength, 0.7f);
    EXPECT_EQ(a.radius, 0.3f);
    EXPECT_NEAR(Vec4_GetY(list.items[1].centre), 2.0f, 1e-5f);
    EXPECT_EQ(log.Count(kSkipped), 1) << log.All();

    // The shape placed in the world no longer the capsule its record names: skipped, and the
    // client said its fault once already.
    client->GetWorldCollidable()->GetShape(4).m_type = kKnmShapeSphere;
    list = List();
    CollectObjectBodyCapsules(body, &list, inverse);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(log.Count(kSkipped), 1) << "one line per client";

    client->RemoveFromWorld();
    list = List();
    CollectObjectBodyCapsules(body, &list, inverse);
    EXPECT_EQ(list.count, 0) << "a client out of its world has no capsules";
}

TEST_F(MotionSolveCapsules, TheSixtyFifthCapsuleIsRefusedAndCounted) {
    goGameObject* body = Object(0, 0, 0);
    for (int part : {40, 25}) {
        std::vector<ShapeSpec> shapes;
        for (int k = 0; k < part; ++k) shapes.push_back(Capsule(0.1f, 0.2f, 0, 0.0f, float(k) * 0.1f, 0.0f));
        Shapes(body, shapes);
    }
    store_[kSolveBodyCapsules - 1].radius = -7.0f; // the last slot, to see it written once
    BodyCapsuleList list = List();
    list.capacity = kSolveBodyCapsules;
    CollectObjectBodyCapsules(body, &list, Mat44_Identity());
    EXPECT_EQ(list.count, kSolveBodyCapsules);
    EXPECT_EQ(list.refused, 1);
    EXPECT_EQ(store_[kSolveBodyCapsules - 1].radius, 0.1f);
    EXPECT_NEAR(Vec4_GetY(store_[kSolveBodyCapsules - 1].centre), 2.3f, 1e-5f) << "the 64th, not the 65th";
}

TEST_F(MotionSolveCapsules, TheOwnBodyIsLeftOutOfTheSweepsCasts) {
    Shapes(Object(0, -1, 0), {Box(20, 1, 20, 1)}); // the floor
    // The creature's object: a client not in its world, then its body, a bar across its way.
    goGameObject* own = Object(0, 0, 0);
    own->stateFlags |= kSvrStateActive;
    RecordSpec spare;
    spare.shapes = {Box(0.5f, 0.5f, 0.5f)};
    Client(spare, own);
    CollisionClient* bar = Shapes(own, {Capsule(0.3f, 2.0f, 1, 0.0f, 0.5f, 0.0f)});
    // Someone else's bar just the same.
    goGameObject* other = Object(0, 0, 0);

    CreatureMotionRecord record;
    MotionState frame;
    MotionParams_DefaultRuntime(&frame.params);
    MotionSolveRecord s;
    MotionSolve_FillQueryParams(&record, frame, false, nullptr, &s.query);
    int16_t rigidState = 0, collidable = 0;
    MotionSolve_FindOwnBodyShape(own, &rigidState, &collidable);
    EXPECT_EQ(rigidState, bar->BodyIndex()) << "the first client in its world";
    EXPECT_EQ(collidable, bar->BodyIndex());
    MotionSolve_FindOwnBodyShape(other, &rigidState, &collidable);
    EXPECT_EQ(rigidState, -1);
    EXPECT_EQ(collidable, -1);

    auto walk = [&](const goGameObject* object) {
        s.query.object = object;
        s.solveFlags = kSolveSticks | kSolveGrounded;
        MotionSolveState from{Vec4_Set(0, 0, 3, 1), Vec4_Set(0, 0, -4, 0), 0.0f};
        MotionSolveState end;
        MotionMoveArgs args;
        args.records = &s;
        args.tau = 1.0f / 30.0f;
        for (int i = 0; i < 45; ++i) {
            MotionSolve_MoveCreature(args, 0, from, false, true, &s.move);
            from.position = Vec4_WithW(s.move.position, 1.0f);
        }
        return Vec4_GetZ(from.position);
    };
    EXPECT_LT(walk(own), -2.5f) << "through its own body";
    Shapes(other, {Capsule(0.3f, 2.0f, 1, 0.0f, 0.5f, 0.0f)});
    EXPECT_GT(walk(own), 0.3f) << "stopped by the other bar";
}

// The big-creature bit and margin of the creature's data, and the capsule store's slots.
class MotionSolveBigCreature : public mvtest::MoveWorld {};

TEST_F(MotionSolveBigCreature, TheDataBitMakesABigCreatureWithItsMarginAndASlotOfTheStore) {
    dc::tSoldier bigData{}, plainData{};
    bigData.Flags = kSoldierDataBodyCapsules;
    bigData.LargeCreatureCollisionExtendCapsuleRadius = 0.25f;
    dc::tCreature bigSpawn = creature, plainSpawn = creature;
    bigSpawn.Soldier = &bigData;
    plainSpawn.Soldier = &plainData;
    goSoldier* owners[3] = {MakeSoldier("big", &bigSpawn), MakeSoldier("plain", &plainSpawn),
                            MakeSoldier("second big", &bigSpawn)};
    CreatureMotionRecord records[3];
    CreatureMotionRecord* list[3];
    MotionFrameBlock blocks[3];
    MotionSolveRecord solve[3];
    for (int i = 0; i < 3; ++i) {
        records[i].owner = owners[i];
        list[i] = &records[i];
    }
    std::vector<BodyCapsule> store(kSolveBodyCapsules);
    MotionFrameBatch batch;
    batch.simulated = list;
    batch.simulatedCount = 3;
    batch.solve = solve;
    batch.capsuleStore = store.data();
    batch.capsuleSlots = 1; // room for one big creature
    MotionSolve_BuildSolveRecords(&batch, blocks, nullptr);
    EXPECT_EQ(solve[0].solveFlags & kSolveBig, kSolveBig);
    EXPECT_EQ(solve[0].capsuleMargin, 0.25f);
    EXPECT_EQ(solve[0].capsules, store.data());
    EXPECT_EQ(solve[0].capsuleCount, 0) << "no collision clients";
    EXPECT_EQ(solve[1].solveFlags & kSolveBig, 0);
    EXPECT_EQ(solve[1].capsules, nullptr);
    EXPECT_EQ(solve[1].capsuleMargin, 0.0f);
    EXPECT_EQ(solve[2].solveFlags & kSolveBig, kSolveBig);
    EXPECT_EQ(solve[2].capsules, nullptr) << "the store is used up: no capsules, never another's";
}

// A big creature in a physics world: capsules of its body and of what it carries.
class MotionSolveBigCreatureWorld : public mvtest::MoveWorld {
protected:
    void SetUp() override {
        physicstest::StartMemory(); // the worlds' larger memory start, before the package's
        mvtest::MoveWorld::SetUp();
        ASSERT_TRUE(FrameRegion_Init(8u << 20));
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(2);
        {
            ScopedHeap outside(nullptr);
            settings_.Create();
        }
        FrameClock_Init();
        Pools({"attachment::tSet"}, 2);
    }
    void TearDown() override {
        for (CollisionClient* c : clients_) {
            c->RemoveFromWorld();
            CollisionClient::Destroy(c);
        }
        for (CollisionClientData& d : data_) d.Release();
        physics::ReleaseWorlds();
        physics::Shutdown();
        scheduler_.reset();
        FrameRegion_Release();
        mvtest::MoveWorld::TearDown();
    }
    void Shapes(goGameObject* object, std::vector<ShapeSpec> shapes) {
        object->stateFlags |= kSvrStateActive;
        RecordSpec spec;
        spec.groundTypes = {kBodyCapsuleSurface};
        spec.shapes = std::move(shapes);
        const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        data_.emplace_back();
        ASSERT_NE(CollisionClientData::Load(&data_.back(), bytes.data(), bytes.size()), nullptr);
        clients_.push_back(CollisionClient::Create(&data_.back(), object, nullptr));
        ASSERT_TRUE(clients_.back()->AddToWorld());
    }
    static Mat44 At(float x, float y, float z) {
        Mat44 m = Mat44_Identity();
        m.r[3] = Vec4_Set(x, y, z, 1);
        return m;
    }

    physicstest::WorldSettings settings_;
    std::unique_ptr<jobtest::ScopedScheduler> scheduler_;
    std::list<CollisionClientData> data_;
    std::vector<CollisionClient*> clients_;
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(MotionSolveBigCreatureWorld, BodyAndCarriedCapsulesAreAllInTheCreaturesFrame) {
    dc::tSoldier data{};
    data.Flags = kSoldierDataBodyCapsules;
    dc::tCreature spawn = creature;
    spawn.Soldier = &data;
    // Turned a quarter at (2, 0, 3): its x axis is world −z, its z axis +x.
    const Mat44 pose = MotionYaw_Rotation(1.5707964f, Vec4_Set(2, 0, 3, 1));
    goSoldier* big = MakeSoldier("big", &spawn, pose);
    ASSERT_NE(big, nullptr);
    big->localTransform = pose;
    Shapes(big->gameObject,
           {Capsule(0.4f, 1.0f, 0, 0.0f, 1.0f, 0.0f), Capsule(0.3f, 0.5f, 0, 0.0f, 2.5f, 0.0f)});
    goGameObject* shield = Make("Shield", At(2, 1, 4));
    Shapes(shield, {Capsule(0.2f, 0.3f, 0)});
    attachment::AttachmentSystem system(big);
    big->attachmentSystem = &system;
    gotest::SetDefs defs;
    const dc::tAttachments* set = defs.Make({{.name = "Shield", .type = 1}});
    {
        Current current(wad);
        ASSERT_NE(gotest::AddHandMadeList(&system, set, {shield}, nullptr), nullptr);
    }

    CreatureMotionRecord record;
    record.owner = big;
    CreatureMotionRecord* list[1] = {&record};
    MotionFrameBlock block;
    MotionSolveRecord solve;
    std::vector<BodyCapsule> store(kSolveBodyCapsules);
    MotionFrameBatch batch;
    batch.simulated = list;
    batch.simulatedCount = 1;
    batch.solve = &solve;
    batch.capsuleStore = store.data();
    batch.capsuleSlots = 1;
    MotionSolve_BuildSolveRecords(&batch, &block, nullptr);
    ASSERT_EQ(solve.capsuleCount, 3);
    // The body's capsules turn with it; the shield lies along world x, the creature's z, one
    // step to world +z, the creature's −x.
    struct Want {
        float x, y, z, axisX, axisZ, radius;
    };
    const Want want[] = {{0, 1, 0, 1, 0, 0.4f}, {0, 2.5f, 0, 1, 0, 0.3f}, {-1, 1, 0, 0, 1, 0.2f}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const BodyCapsule& c = solve.capsules[k];
        EXPECT_NEAR(Vec4_GetX(c.centre), want[k].x, 1e-5f);
        EXPECT_NEAR(Vec4_GetY(c.centre), want[k].y, 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(c.centre), want[k].z, 1e-5f);
        EXPECT_NEAR(Vec4_GetX(c.axis), want[k].axisX, 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(c.axis), want[k].axisZ, 1e-5f);
        EXPECT_EQ(c.radius, want[k].radius);
    }
    {
        Current current(wad);
        system.DestroyAttachments(false);
    }
    big->attachmentSystem = nullptr;
}

} // namespace
