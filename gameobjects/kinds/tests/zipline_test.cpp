// Ziplines (registration, the sagging and the ridden layouts, the blend between them, the
// zero time step) and the pendulum record the Lua functions set up.
#include "gameobjects/kinds/go_zipline.h"

#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/tests/object_kinds_fixture.h"

namespace {

using namespace gotest;

class ZiplineTest : public KindWorld {
protected:
    /// A rope whose joints after the root start at "ZiplineStartJoint"; `after` joints follow it.
    goGameObject* Rope(int32_t after, const char* name = "Rope") {
        goGameObject* rope = Make(name);
        // The start joint has index 1 and the joint at x = i has index i + 1. Rope(4) therefore
        // runs from joint 1 to joint 5, with joint 3 in the middle.
        std::vector<std::pair<std::string, Vec4>> joints{{"root", Vec4_Zero()},
                                                         {"ZiplineStartJoint", Vec4_Set(0, 10, 0, 1)}};
        for (int32_t i = 1; i <= after; ++i)
            joints.emplace_back("r" + std::to_string(i), Vec4_Set(float(i), 10, 0, 1));
        GiveSkeleton(rope, joints);
        return rope;
    }
    Vec4 JointAt(goGameObject* rope, int32_t joint) {
        Mat44 m;
        anmSkeleton_GetJointWorldMatrix(rope->skeleton, joint, &m);
        return m.r[3];
    }
    // Searches by object id. Cleared slots hold id 0, so the rope must be a registered object, as
    // those from Make are.
    static ZiplineSlot* SlotOf(goGameObject* rope) {
        for (int32_t i = 0; i < kZiplineSlotCount; ++i)
            if (Zipline_Slot(i)->objectId == GameObjectId_Of(rope)) return Zipline_Slot(i);
        return nullptr;
    }
};

TEST_F(ZiplineTest, RegistrationTakesOneSlotPerRopeAndRefusesWhatCannotBeLaidOut) {
    struct Row {
        int32_t after; // joints after the start joint
        // One divided by the number of joints after the start: three joints give a step of 1/3,
        // which puts the last one at exactly 1.
        float step;
    } rows[] = {{3, 1.0f / 3.0f}, {2, 0.5f}, {1, 1.0f}};
    for (const Row& row : rows) {
        goGameObject* rope = Rope(row.after);
        ASSERT_TRUE(Zipline_Register(GameObjectId_Of(rope), 0.3f, 1.0f));
        ZiplineSlot* slot = SlotOf(rope);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->step, row.step);
        EXPECT_EQ(slot->startJoint, 1);
        EXPECT_EQ(slot->endJoint, row.after + 1);
        EXPECT_EQ(Vec4_GetX(slot->target[3]), float(row.after)) << "the end is the last joint";
        EXPECT_EQ(slot->dirty, 1);
        // Cleared by hand, or the second registration could not be seen to set it.
        slot->dirty = 0;
        // Different values on purpose: the slot keeps the 0.3 s blend of the first call.
        ASSERT_TRUE(Zipline_Register(GameObjectId_Of(rope), 0.5f, 3.0f));
        EXPECT_EQ(slot->dirty, 1) << "a second registration only marks it";
        EXPECT_EQ(slot->blendTime, 0.3f);
    }
    EXPECT_FALSE(Zipline_Register(GameObjectId_Of(Rope(0)), 0.3f, 1.0f)) << "the start joint is the last";
    goGameObject* bare = Make("Bare");
    GiveSkeleton(bare, {{"root", Vec4_Zero()}});
    // Success without a slot: a missing start joint is not treated as an error, unlike a start
    // joint with nothing after it.
    EXPECT_TRUE(Zipline_Register(GameObjectId_Of(bare), 0.3f, 1.0f));
    EXPECT_EQ(SlotOf(bare), nullptr) << "no start joint, no slot";
    for (float blend : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_FALSE(Zipline_Register(GameObjectId_Of(Rope(2)), blend, 1.0f)) << blend;
    EXPECT_FALSE(Zipline_Register(GameObjectId_Of(Rope(2)), 0.3f, NAN));
    // Starts at 3 because the three ropes of the table hold slots. The 13 added here fill the 16,
    // which works only if none of the refused calls above took one.
    for (int32_t i = 3; i < kZiplineSlotCount; ++i)
        ASSERT_TRUE(Zipline_Register(GameObjectId_Of(Rope(2)), 0.3f, 1.0f));
    EXPECT_FALSE(Zipline_Register(GameObjectId_Of(Rope(2)), 0.3f, 1.0f)) << "a 17th";
    Zipline_ClearAll();
    EXPECT_EQ(Zipline_Slot(0)->objectId, 0u);
}

TEST_F(ZiplineTest, AFreeRopeSagsBetweenItsEndsAndNothingMovesWithoutTime) {
    goGameObject* rope = Rope(4);
    anmSkeleton_UpdateWorldMatrices(rope->skeleton, 0, 1);
    ASSERT_TRUE(Zipline_Register(GameObjectId_Of(rope), 0.3f, 1.0f));
    // The end moves from x = 4, where the last joint was built, to x = 8. The inner points lie at
    // a quarter and three quarters of that span, 2 and 6, and the sag of 1 lowers them from 10 to
    // 9.
    const Vec4 start = Vec4_Set(0, 10, 0, 1), end = Vec4_Set(8, 10, 0, 1);
    Zipline_SetStartAndEnd(GameObjectId_Of(rope), start, end);
    ZiplineSlot* slot = SlotOf(rope);
    EXPECT_EQ(Vec4_GetX(JointAt(rope, 5)), 8.0f) << "the last joint took the end";
    EXPECT_EQ(Vec4_GetX(slot->target[1]), 2.0f);
    EXPECT_EQ(Vec4_GetY(slot->target[1]), 9.0f) << "a quarter along, one sag below";
    EXPECT_EQ(Vec4_GetX(slot->target[2]), 6.0f);

    // The steps are global, so zeroing them stops time for the update below; FrameClock_Init
    // brings them back before the rope is expected to move.
    const float steps[] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::copy(std::begin(steps), std::end(steps), TimeGroupSteps);
    const Vec4 middle = JointAt(rope, 3);
    Zipline_UpdateAll();
    EXPECT_EQ(Vec4_GetY(JointAt(rope, 3)), Vec4_GetY(middle));
    EXPECT_EQ(slot->dirty, 1) << "a zero step leaves even a dirty rope";

    FrameClock_Init();
    Zipline_UpdateAll();
    EXPECT_EQ(slot->dirty, 0);
    EXPECT_LT(Vec4_GetY(JointAt(rope, 3)), 9.9f) << "the middle hangs low";
    EXPECT_NEAR(Vec4_GetX(JointAt(rope, 5)), 8.0f, 1e-4f);
    // Checks each segment by the direction from the previous joint to this one. Both vectors are
    // unit length, so a dot product above 0.999 keeps them within about 2.6 degrees.
    for (int32_t joint = 2; joint <= 5; ++joint) {
        Mat44 m;
        anmSkeleton_GetJointWorldMatrix(rope->skeleton, joint, &m);
        const Vec4 along = Vec4_Sub(m.r[3], JointAt(rope, joint - 1));
        EXPECT_GT(Vec4_GetX(Vec4_Dot3(Vec4_Normalize3(along), m.r[0])), 0.999f) << "x follows the rope";
    }
}

TEST_F(ZiplineTest, ARiderBendsTheRopeToTheWristsOverTheBlendTime) {
    // Standing at height 5 puts the wrists at 7.0 and 7.2, and at x 3.3 and 2.7, so the rope
    // should be drawn to x = 3 and y = 7.1 plus the lift.
    MakePlayer(Vec4_Set(3, 5, 0, 1));
    goGameObject* rope = Rope(4);
    anmSkeleton_UpdateWorldMatrices(rope->skeleton, 0, 1);
    ASSERT_TRUE(Zipline_Register(GameObjectId_Of(rope), 0.3f, 1.0f));
    Zipline_SetStartAndEnd(GameObjectId_Of(rope), Vec4_Set(0, 10, 0, 1), Vec4_Set(8, 10, 0, 1));
    // An update before the ride lets the rope settle into its sag, which is then the shape that
    // the blend starts from.
    Zipline_UpdateAll();
    ZiplineSlot* slot = SlotOf(rope);
    EXPECT_EQ(slot->rightWristJoint, 3);
    EXPECT_EQ(slot->leftWristJoint, 4);

    Zipline_SetRidden(GameObjectId_Of(rope));
    int updates = 0;
    // The limit of 40 turns a blend that never finishes into a failed check instead of an endless
    // loop. The exact count is 18, and the range of 17 to 19 leaves room for float rounding.
    do {
        Zipline_UpdateAll();
        ++updates;
    } while (slot->progress < 1.0f && updates < 40);
    EXPECT_GE(updates, 17);
    EXPECT_LE(updates, 19) << "0.3 s at 60 frames a second";
    Zipline_UpdateAll();
    EXPECT_NEAR(Vec4_GetX(slot->target[1]), 3.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(slot->target[1]), 5.0f + 2.1f + kZiplineWristLift, 1e-5f);
    EXPECT_EQ(Vec4_GetY(slot->target[2]), Vec4_GetY(slot->target[1]));
    EXPECT_NEAR(Vec4_GetY(slot->previous[1]), 9.0f, 1e-5f) << "it blended from the sagging rope";

    Zipline_ClearRidden(GameObjectId_Of(rope));
    Zipline_UpdateAll();
    // One update after the change has covered about 1/18 of the blend, roughly 0.056.
    EXPECT_LT(slot->progress, 0.1f) << "a change restarts the blend";
    // The new blend starts from the ridden height the rope had reached, not from the sag of 9 that
    // it started with.
    EXPECT_NEAR(Vec4_GetY(slot->previous[1]), 7.125f, 1e-5f);
}

TEST_F(ZiplineTest, AlongSegmentFramesPointFromTheSecondPointToTheFirst) {
    Mat44 m;
    // The segment has length 5, so the unit x axis is (3/5, 4/5), or 0.6 and 0.8.
    Mat44_AlongSegment(&m, Vec4_Set(3, 4, 0, 1), Vec4_Set(0, 0, 0, 1));
    EXPECT_NEAR(Vec4_GetX(m.r[0]), 0.6f, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(m.r[0]), 0.8f, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(m.r[2]), 1.0f, 1e-6f) << "x × up";
    EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[1], m.r[0])), 0.0f, 1e-6f);
    EXPECT_EQ(Vec4_GetW(m.r[3]), 1.0f);
    // Both points are the same, so there is no length to divide by. The x axis stays zero and the
    // other rows must come out finite, not NaN.
    Mat44_AlongSegment(&m, Vec4_Set(1, 1, 1, 1), Vec4_Set(1, 1, 1, 1));
    EXPECT_TRUE(Vec4_IsZero3(m.r[0])) << "a zero segment stays unnormalised";
    EXPECT_TRUE(Vec4_IsFinite(m.r[1]));
    EXPECT_EQ(Vec4_GetX(m.r[3]), 1.0f);
}

TEST_F(ZiplineTest, ThePendulumHangsItsCallbacksOnTheCreatureAndTakesThemOffAgain) {
    goSoldier* hero = MakePlayer(Vec4_Zero());
    PendulumRecord& p = Pendulum_Get();
    EXPECT_FALSE(Pendulum_Create(nullptr));
    // Marking the list full by its count alone is enough to show that creation succeeds even when
    // one of the two lists has no room.
    kinds().motion[1].count = kGoMotionCallbackCapacity; // full
    goGameObject* sword = Make("Sword");
    Hang(sword, hero->gameObject);
    ASSERT_TRUE(Pendulum_Create(sword)) << "the creature up the attachment chain";
    EXPECT_EQ(p.parameters[0], 18.5f);
    EXPECT_EQ(p.parameters[1], 1.6f);
    EXPECT_EQ(p.parameters[2], 10.0f);
    EXPECT_EQ(p.parameters[3], 0.001f);
    EXPECT_EQ(p.objectId, GameObjectId_Of(sword));
    ASSERT_EQ(kinds().motion[0].count, 1);
    // The record itself is the callback's context, and removal looks for that pair of callback and
    // record.
    EXPECT_EQ(kinds().motion[0].entries[0].data, &p);
    EXPECT_EQ(kinds().motion[1].count, kGoMotionCallbackCapacity) << "a full list takes none";

    p.stopped = 1;
    Pendulum_Release();
    EXPECT_EQ(p.stopped, 0);
    // The direction comes in with w = 0 and is logged with w = 1, so it reaches the push as a
    // point.
    Pendulum_PushToward(Vec4_Set(2, 0, 0, 0));
    EXPECT_EQ(kinds().calls.back(), "push 2.000000 1.000000");

    // Opens the second list, so this creation can hook into both.
    kinds().motion[1].count = 0;
    ASSERT_TRUE(Pendulum_Create(hero->gameObject));
    EXPECT_EQ(kinds().motion[0].count, 1) << "the first pendulum was destroyed";
    // Builds a list with the pendulum's entry last, behind two empty ones. Destroy has to find it
    // by its contents wherever it stands, and the count falls from 3 to 2 because the empty
    // entries are left alone.
    kinds().motion[0].entries[1] = {nullptr, nullptr};
    kinds().motion[0].entries[0] = {nullptr, nullptr};
    kinds().motion[0].entries[2] = {Pendulum_MotionCallback(0), &p};
    kinds().motion[0].count = 3;
    Pendulum_Destroy();
    EXPECT_EQ(kinds().motion[0].count, 2);
    EXPECT_EQ(kinds().motion[1].count, 0);
    EXPECT_EQ(p.objectId, 0u);
}

} // namespace
