// The sticky bomb's effect lookup over real packages, and what head tracking is given of a
// creature: its joint and the joint's parent, the move target's aim point, and the cases that
// turn nothing.
#include "app/services/creatures/script_object_services.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"
#include "platform/time/frame_clock.h"
#include "resources/name_registry.h"
#include "script/script_node.h"
#include "script/services/head_tracking.h"
#include "script/services/sticky_bomb.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace gotest;

// Runs the sticky bomb's effect lookup against test packages, and head tracking's gather and write
// steps against a test skeleton and soldier. For head tracking the fixture replaces the joint,
// camera and creature lookups with lambdas that read the test skeleton and two file-level globals.
// A test then changes an input, such as the camera flag, the move target, the joint or the time
// step, and calls HeadTrackHost_Gather to see what lands in the frame. TearDown must undo the
// replacements, because they are installed outside the fixture.
class ScriptObjectServicesTest : public CreatureWorld {};

TEST_F(ScriptObjectServicesTest, TheBombsEffectIsFoundInTheLoadedPackageThatHoldsIt) {
    wadContext* effects = MakeContext("WAD_BombEffects");
    wadContext* other = MakeContext("WAD_Other");
    ASSERT_NE(effects, nullptr);
    ASSERT_NE(other, nullptr);
    // The checks compare only this record's address, so its type and value do not matter.
    static int templateRecord = 0;
    // The key is made from lower case while the registry entry is hashed from "FX_Bomb", so the
    // lookup succeeds only if both sides ignore case.
    const uint64_t key = StickyBomb_NameKey("fx_bomb");
    ASSERT_TRUE(effects->registry->AddHash(StringHash64NoCase("FX_Bomb"), &templateRecord));
    wadContext* holder = nullptr;
    {
        Current current(other);
        EXPECT_EQ(StickyBombHost_FindEffect(key, &holder),
                  reinterpret_cast<const svrClientParm*>(&templateRecord))
            << "not in the current package: the others are searched";
        EXPECT_EQ(holder, effects);
    }
    {
        Current current(effects);
        EXPECT_NE(StickyBombHost_FindEffect(key, &holder), nullptr);
        EXPECT_EQ(holder, effects);
    }
    // The holder still points at the effects package from the lookups above, so reading null shows
    // that a miss clears it. The empty name must miss in the same way.
    for (const char* missing : {"FX_Missing", ""}) {
        EXPECT_EQ(StickyBombHost_FindEffect(StickyBomb_NameKey(missing), &holder), nullptr) << missing;
        EXPECT_EQ(holder, nullptr);
    }
}

// The resolve lambda captures nothing, so the creature it returns is passed through this global.
// Null plays the part of a script node whose creature cannot be resolved.
goSoldier* g_nodeCreature = nullptr;
bool g_cameraOn = false;

Mat44 Placed(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

class HeadTrackHostTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so it has to be
        // checked here. The creature then stays null, which tells TearDown that there is nothing
        // of this class to undo.
        if (HasFatalFailure()) return;
        goSeamHooks hooks = Doubles();
        hooks.skeletonSetJointLocal = [](anmSkeleton* s, int32_t joint, const Mat44& m) {
            s->locals.at(size_t(joint)) = m;
        };
        // A camera at (2, 3, 10) looking along -z, while g_cameraOn.
        hooks.cameraMatrix = [](Mat44* out) {
            *out = Placed(2.0f, 3.0f, 10.0f);
            return g_cameraOn;
        };
        goSeams_Install(&hooks);
        // Taken before the joint lambdas go in, this copy is what TearDown puts back. The second
        // copy below lets two entries change while the others keep working.
        objectHooks = goObjectSeams_Installed();
        goObjectSeamHooks joints = objectHooks;
        joints.jointLinks = [](const anmSkeleton* s, int32_t joint) {
            // The first link is the parent's index: joint 1 gives 0, and the root gives -1.
            return anmJointLinks{int16_t(s->parents.at(size_t(joint))), -1, -1};
        };
        joints.jointLocal = [](const anmSkeleton* s, int32_t joint, Mat44* out) {
            *out = s->locals.at(size_t(joint));
        };
        goObjectSeams_Install(&joints);
        ScriptCreatureAccess access = ScriptCreatures();
        access.resolve = [](uint64_t) { return g_nodeCreature; };
        ScriptCreatures_Install(&access);
        // Room for two of each, since a test makes a second soldier as a target beside the
        // fixture's own.
        Pools({"goSoldier", "tFlyingSystem"}, 2);
        creature = MakeSoldier("Head", nullptr, Placed(1.0f, 0.0f, 0.0f));
        ASSERT_NE(creature, nullptr);
        g_nodeCreature = creature;
        Mat44 head = Mat44_Identity();
        head.r[3] = Vec4_Set(0.0f, 1.5f, 0.0f, 1.0f);
        skeleton.object = creature->gameObject;
        // Joint 0 is the root at the object's origin and joint 1 sits 1.5 above it. With the
        // creature at x 1, the parent's world position is (1, 0, 0) and the joint's is (1, 1.5,
        // 0), so a test can tell which of the two it was given.
        skeleton.locals = {Mat44_Identity(), head};
        skeleton.parents = {-1, 0};
        creature->gameObject->skeleton = &skeleton;
        params.objectId = 1;
        node = std::make_unique<goScript>(&nodeParm, nullptr);
        node->data = &params;
        state.joint = 1;
        // The step is shared by everything in the time group and outlives the test, so the old
        // value is kept for TearDown.
        saved = TimeGroupSteps[creature->gameObject->timeGroup];
        TimeGroupSteps[creature->gameObject->timeGroup] = 1.0f / 30.0f;
    }
    void TearDown() override {
        if (creature == nullptr) {
            CreatureWorld::TearDown();
            return;
        }
        // The creature is needed to find the time group, so this comes before the base tear-down.
        // The skeleton and the node's params are members of this fixture, and the pointers to them
        // are cleared before their holders go.
        TimeGroupSteps[creature->gameObject->timeGroup] = saved;
        creature->gameObject->skeleton = nullptr;
        node->data = nullptr;
        node.reset();
        g_nodeCreature = nullptr;
        ScriptCreatures_Install(nullptr);
        goObjectSeams_Install(&objectHooks);
        CreatureWorld::TearDown();
    }

    goSoldier* creature = nullptr;
    anmSkeleton skeleton;
    ScriptNodeParams params{};
    goScriptParm nodeParm{};
    std::unique_ptr<goScript> node;
    HeadTrackState state{};
    float saved = 0.0f;
    goObjectSeamHooks objectHooks{};
};

TEST_F(HeadTrackHostTest, TheJointItsParentAndTheFrameTimeAreGathered) {
    HeadTrackFrame frame{};
    ASSERT_TRUE(HeadTrackHost_Gather(&state, node.get(), &frame));
    EXPECT_FLOAT_EQ(frame.dt, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(frame.parentWorld.r[3]), 1.0f) << "the parent's world matrix";
    EXPECT_FLOAT_EQ(Vec4_GetY(frame.parentWorld.r[3]), 0.0f) << "the parent's, not the joint's";
    EXPECT_FLOAT_EQ(Vec4_GetY(frame.jointLocal.r[3]), 1.5f) << "the joint's local matrix";
    EXPECT_FALSE(frame.hasTarget) << "no move target";

    Mat44 turned = Mat44_Identity();
    turned.r[3] = Vec4_Set(0.0f, 2.0f, 0.0f, 1.0f);
    // The write passes through the skeletonSetJointLocal lambda into locals[1], replacing the
    // height of 1.5 gathered above with 2.
    HeadTrackHost_WriteJoint(&state, node.get(), turned);
    EXPECT_FLOAT_EQ(Vec4_GetY(skeleton.locals[1].r[3]), 2.0f);
}

TEST_F(HeadTrackHostTest, TheMoveTargetsAimPointIsTheLookPoint) {
    goSoldier* target = MakeSoldier("Target", nullptr, Placed(1.0f, 0.5f, -5.0f));
    ASSERT_NE(target, nullptr);
    auto moves = std::make_unique<ms::MoveSystem>(creature);
    creature->moveSystem = moves.get();
    TypedHandle handle = 0;
    TypedHandle_CreateCreature(&handle, target->gameObject, target);
    ASSERT_NE(handle, 0u);
    moves->target.handle = handle;
    HeadTrackFrame frame{};
    ASSERT_TRUE(HeadTrackHost_Gather(&state, node.get(), &frame));
    EXPECT_TRUE(frame.hasTarget);
    EXPECT_FALSE(frame.targetIsDirection);
    // Only z is compared: the target stands at z -5, and an aim point raised above its feet would
    // still have that z.
    EXPECT_NEAR(Vec4_GetZ(frame.targetPoint), -5.0f, 1e-4f);
    // The move system is a local of this test while the creature lives on until TearDown, so the
    // pointer must be taken out first.
    creature->moveSystem = nullptr;
    TypedHandle_Release(handle);
}

TEST_F(HeadTrackHostTest, TheCameraLookModesReadTheActiveCamera) {
    struct Case {
        uint8_t mode;
        bool camera;
        bool direction;    // the camera's forward axis
        bool point;        // the camera's position
        uint8_t modeAfter; // a mode with no source is spent
    };
    // Mode 1 takes the direction, which is (0, 0, -1) for the unrotated camera, and modes 2 and 3
    // take its position, with z 10. Mode 2 without a camera drops to 0, as do modes 4 and 5 even
    // with one.
    const Case cases[] = {
        {1, true, true, false, 1},   {2, true, false, true, 2},  {3, true, false, true, 3},
        {2, false, false, false, 0}, {4, true, false, false, 0}, {5, true, false, false, 0},
    };
    for (const Case& c : cases) {
        g_cameraOn = c.camera;
        state.lookMode = c.mode;
        // A fresh zeroed frame for each case, so that a z of 0 in the target point means no camera
        // position was written.
        HeadTrackFrame frame{};
        ASSERT_TRUE(HeadTrackHost_Gather(&state, node.get(), &frame));
        EXPECT_EQ(frame.targetIsDirection, c.direction) << int(c.mode);
        if (c.direction) EXPECT_FLOAT_EQ(Vec4_GetZ(frame.targetDirection), -1.0f);
        EXPECT_FLOAT_EQ(Vec4_GetZ(frame.targetPoint), c.point ? 10.0f : 0.0f) << int(c.mode);
        EXPECT_EQ(state.lookMode, c.modeAfter) << int(c.mode) << (c.camera ? " with a camera" : "");
    }
    // The flag is a file-level global, so it would carry over into the next test.
    g_cameraOn = false;
}

TEST_F(HeadTrackHostTest, NothingIsGatheredOutOfRangeAtAPauseOrWithoutACreature) {
    HeadTrackFrame frame{};
    // The skeleton has two joints, so 2 is one past the end and -1 is before the start.
    for (int32_t joint : {-1, 0, 2}) {
        state.joint = joint; // 0 is the root: its parent is out of range
        EXPECT_FALSE(HeadTrackHost_Gather(&state, node.get(), &frame)) << joint;
    }
    state.joint = 1;
    TimeGroupSteps[creature->gameObject->timeGroup] = 0.0f;
    EXPECT_FALSE(HeadTrackHost_Gather(&state, node.get(), &frame)) << "paused";
    // The step is put back so that the missing creature is the sole cause of the next refusal.
    TimeGroupSteps[creature->gameObject->timeGroup] = 1.0f / 30.0f;
    g_nodeCreature = nullptr;
    EXPECT_FALSE(HeadTrackHost_Gather(&state, node.get(), &frame));
    EXPECT_NE(node->flags & kScriptNodeFinished, 0) << "a node without its creature is finished";
}

} // namespace
