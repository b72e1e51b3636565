// The traversal position adjustment nodes run through the framework on a test creature: the
// root-motion prediction over a real blend tree, the facing yaws, Onto/Up, Down, the two
// corrections of Over and the timing of Jump, and their registration at their places.
#include "anim/tree/tests/tree_fixture.h"
#include "core/system/engine_frame.h"
#include "script/nodes/traversal_adjust_nodes.h"
#include "script/script_support.h"
#include "script/tests/script_node_fixture.h"
#include "script/tests/traversal_double.h"

#include <cmath>
#include <cstring>

namespace scripttest {
namespace {

// Each test puts its inputs into one creature's TraversalDouble, spawns a node by its type name
// and reads the result back from that double's MotionWarp. Onto, Up and Down are judged on what
// Spawn itself writes. Over and Jump also need Frame, so their nodes are spawned into the
// fixture's list. The scripted matrix does not move between frames, which lets the expected
// velocities be worked out by hand as target minus predicted end, divided by the warp time.
constexpr float kPi = 3.14159265f;

// Compares x, y and z only; w is left out, so points and directions go through the same check. A
// tolerance of 0 demands exact equality.
void ExpectVec(Vec4 v, float x, float y, float z, float tolerance, const char* what) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance) << what;
}

// Packs three floats into the 12 raw bytes that a clip's "DeltaTranslation" entry carries as its
// node data.
std::vector<uint8_t> Translation(float x, float y, float z) {
    std::vector<uint8_t> bytes(12);
    const float t[3] = {x, y, z};
    std::memcpy(bytes.data(), t, sizeof t);
    return bytes;
}

TEST_F(ScriptNodeTest, TheTraversalRunIsRegisteredAtItsPlaceAfterTheSecondMaster) {
    const char* const run[] = {"SCR_OntoTraversalPositionAdjustment",
                               "SCR_UpTraversalPositionAdjustment",
                               "SCR_DownTraversalPositionAdjustment",
                               "SCR_OverTraversalPositionAdjustment",
                               "SCR_JumpTraversalPositionAdjustment",
                               "SCR_TraversalSetForcePlayerToTargetPosition",
                               "SCR_ShowTraverseLinkPrompts",
                               "SCR_TraversalDragonBreath",
                               "SCR_TraversalForceToTargetPosition",
                               "SCR_TraversalForceLocomotion",
                               "SCR_ShowTraversalPrompts",
                               "SCR_ShowInTraversePathPrompts",
                               "SCR_EngageZiplineRopeSim",
                               "SCR_DisablePuppeteersForZipline",
                               "SCR_TraversalApproach",
                               "SCR_TraversalSetWeapon",
                               "SCR_TraversalRestoreWeapon",
                               "SCR_TraverseLinkEnter",
                               "SCR_TraverseLinkExit",
                               "SCR_TraversePathSynch",
                               "SCR_TraversePathIdle",
                               "SCR_TraversePathAdditive"};
    // The run is located relative to its predecessor rather than by a fixed index, so types added
    // earlier in the table do not break the test. The -1 marks "not found", and the assertion
    // after the loop stops the test before it could serve as an index.
    int32_t at = -1;
    for (int32_t i = 0; i < kScriptNodeTypeNameCount; ++i)
        if (std::strcmp(kScriptNodeTypeNames[i], "SCR_MarkCurrentPlayerWeapon") == 0) at = i + 1;
    ASSERT_GT(at, 0);
    for (size_t k = 0; k < std::size(run); ++k) {
        EXPECT_STREQ(kScriptNodeTypeNames[at + int32_t(k)], run[k])
            << "the second master ends in the traversal run";
        EXPECT_TRUE(ScriptNodeRegistry_IsBuilt(run[k])) << run[k];
    }
    EXPECT_TRUE(ScriptNodeRegistry_IsBuilt("SCR_WallSyncProbe"));
    ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
    // Registration has to come first, because the lookup goes through the registered types by a
    // case-insensitive 64-bit hash. Comparing the name afterwards shows that the hash led to the
    // right type and not merely to some type.
    for (const char* name : run) {
        const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase(name));
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->name, name);
    }
}

// Yaw 0 looks along -z and grows towards -x, so +x is -pi/2. The range includes -pi and excludes
// +pi, which leaves +z with exactly one valid answer.
TEST(TraversalAdjust, FacingYawsWrapIntoTheHalfOpenRange) {
    const struct {
        Vec4 direction;
        float yaw;
    } cases[] = {{V(0, 0, -1), 0.0f}, {V(1, 0, 0), -kPi / 2}, {V(-1, 0, 0), kPi / 2}, {V(0, 0, 1), -kPi}};
    for (const auto& c : cases) EXPECT_NEAR(TraversalAdjust_YawOf(c.direction), c.yaw, 1e-6f) << c.yaw;
    EXPECT_LT(TraversalAdjust_YawOf(V(0, 0, 1)), 0.0f) << "+pi maps to -pi";
}

// A move of one clip (1.2 s, "DeltaTranslation" (0, 1.5, -0.8)), a skipped driven blend with a
// heavy clip of its own, and a clip without the channel.
struct MoveTree {
    MoveTree()
        : tree([] {
              // The description is built in a lambda that runs at once, because the tree member
              // needs it complete in the initialiser list. Add picks from group 0 by position: 0
              // is the climb, 1 the clip without the channel, 2 the heavy one.
              tools::anim::SetDesc desc;
              desc.groups.push_back(
                  {.name = "Move",
                   .entries = {{.name = "climb",
                                .duration = 1.2f,
                                .nodeData = {{"DeltaTranslation", Translation(0.0f, 1.5f, -0.8f)}}},
                               {.name = "plain", .duration = 3.0f},
                               {.name = "driven",
                                .duration = 9.0f,
                                .nodeData = {{"DeltaTranslation", Translation(50.0f, 50.0f, 50.0f)}}}}});
              desc.groups.push_back({.name = "Driven", .nodeType = StringHash32NoCase("UIAnimDrivenBlend")});
              return desc;
          }()) {}
    // Hangs a clip of group 0 directly under the animator, where the prediction counts it.
    anmPlayer* Add(size_t entry) { return tree.animator->AddChildNode(tree.Entry(0, entry)); }
    // Builds the branch the prediction must leave out. If it were counted, the heavy clip's 9 s
    // and its 50 m on each axis would swamp the climb's 1.2 s and 1.5 m, so a wrong walk cannot
    // pass by rounding.
    anmNode* SkippedSubtree() {
        anmPlayList* list = tree.animator->CreateNodeForEntry(tree.Group(1));
        list->SetEntry(tree.Group(1));
        tree.animator->AddChildBack(list);
        anmPlayer* heavy = Add(2);
        // Add has already attached the clip to the animator, so it is detached there before the
        // list takes it; otherwise it would sit under two parents and be met outside the skipped
        // branch too.
        tree.animator->RemoveChild(heavy);
        list->AddChildBack(heavy);
        return list;
    }
    anim_test::TreeFixture tree;
};

class TraversalAdjustTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        // The list must be initialised before a test hands it to Spawn.
        PtrList_Init(&list);
        creature = &MakeCreature(11);
        // The pointer stays good for the whole test, since a std::map does not move its entries
        // when others are added.
        d = &TraversalOf(creature->Token());
    }
    // As a member it is constructed before SetUp runs, so the double is installed and the map
    // emptied before the creature's entry is made. It is destroyed after TearDown.
    TraversalScope scope;
    Creature* creature = nullptr;
    TraversalDouble* d = nullptr;
    ScriptNodeList list{};
};

// Both types must give identical numbers. The creature stands at (2, 0, 5); turned against the
// ledge normal, the climb ends at (2 - 0.8, 1.5, 5) = (1.2, 1.5, 5). The ledge is (-0.2, 0.1, 0.3)
// away from there, and that gap spread over 1.2 s is the velocity.
TEST_F(TraversalAdjustTest, OntoAndUpLandThePredictedEndOnTheLedge) {
    for (const char* type : {"SCR_OntoTraversalPositionAdjustment", "SCR_UpTraversalPositionAdjustment"}) {
        MoveTree move;
        move.Add(0);
        move.Add(1); // no channel: neither weight nor length
        move.SkippedSubtree();
        *d = TraversalDouble{};
        d->animNode = move.tree.animator;
        d->world.r[3] = V(2.0f, 0.0f, 5.0f, 1.0f);
        d->info.LedgeNormal = V(1, 0, 0);
        d->info.LedgePosition = V(1.0f, 1.6f, 5.3f, 1.0f);
        // Gives each of the two passes its own frame number, so the yaw stamp checked below has to
        // be the one current at this spawn.
        Engine_AdvanceFrameNumber();
        // No list is passed and no Frame follows, so all the values checked below were written
        // during Spawn.
        goScript* node = Spawn(*creature, Def(type, 0, 1));
        ASSERT_NE(node, nullptr) << type;
        // Facing -x: the clip's forward 0.8 m runs along -x, its 1.5 m up along y.
        const float t = 1.2f;
        EXPECT_FLOAT_EQ(d->warp.warpTime, t) << type;
        ExpectVec(d->warp.translationVelocity, (1.0f - 1.2f) / t, (1.6f - 1.5f) / t, (5.3f - 5.0f) / t, 1e-5f,
                  type);
        // The predicted end times the warp time is the ledge, within a millimetre.
        const Vec4 end =
            Vec4_Add(V(1.2f, 1.5f, 5.0f, 1.0f), Vec4_Scale(d->warp.translationVelocity, d->warp.warpTime));
        ExpectVec(end, 1.0f, 1.6f, 5.3f, 1e-3f, type);
        EXPECT_NEAR(d->warp.targetYaw, kPi / 2, 1e-6f) << type;
        EXPECT_EQ(d->warp.requestFlags & kMotionWarpYawRequested, kMotionWarpYawRequested);
        EXPECT_FLOAT_EQ(d->warp.yawBlendTime, 0.15f);
        EXPECT_EQ(d->warp.yawMode, 2);
        EXPECT_EQ(d->warp.yawStamp, Engine_FrameNumber());
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

// With nothing to predict, the end of the move is the creature's own position. From the origin to
// (0, 1, -2) in 0.5 s gives (0, 2, -4). The plain clip's 3 s must not replace the half second.
TEST_F(TraversalAdjustTest, WithoutWeightedRootMotionTheMoveGoesStraightToTheTargetInHalfASecond) {
    for (bool withTree : {false, true}) {
        MoveTree move;
        move.Add(1); // a tree whose clips carry no channel: a zero weight sum
        *d = TraversalDouble{};
        d->animNode = withTree ? move.tree.animator : nullptr;
        d->world.r[3] = V(0, 0, 0, 1);
        d->info.LedgeNormal = V(0, 0, 1);
        d->info.LedgePosition = V(0.0f, 1.0f, -2.0f, 1.0f);
        goScript* node = Spawn(*creature, Def("SCR_OntoTraversalPositionAdjustment", 0, 1));
        EXPECT_FLOAT_EQ(d->warp.warpTime, 0.5f) << withTree;
        ExpectVec(d->warp.translationVelocity, 0.0f, 2.0f, -4.0f, 1e-5f,
                  withTree ? "zero weights" : "no tree");
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

// The preset velocity and time are arbitrary marks: finding them unchanged, with zero tolerance,
// shows that only the yaw was written. A normal of -z turns the creature to +z, the wrapped case
// of -pi.
TEST_F(TraversalAdjustTest, DownTurnsTheCreatureAndKeepsTheTranslationWarp) {
    d->info.LedgeNormal = V(0, 0, -1);
    d->warp.translationVelocity = V(9, 8, 7);
    d->warp.warpTime = 4.0f;
    Spawn(*creature, Def("SCR_DownTraversalPositionAdjustment", 0, 1));
    ExpectVec(d->warp.translationVelocity, 9, 8, 7, 0.0f, "kept");
    EXPECT_EQ(d->warp.warpTime, 4.0f);
    EXPECT_NEAR(d->warp.targetYaw, -kPi, 1e-6f) << "faces +z";
}

Definition OverDef(float offsetY) {
    Definition def = Def("SCR_OverTraversalPositionAdjustment", 0, 1);
    tOverTraversalPositionAdjustment block{};
    // The block is copied over the start of the definition, so the head made by Def has to be
    // carried into it first or the copy would wipe the type.
    block.head = def.head;
    block.JointName = StringHash64NoCase("hips");
    // Offsets are stored as half floats. The 0.25 used by the tests is exact in that format, so no
    // rounding enters the expected values.
    block.Offset[1] = HalfFromFloat(offsetY);
    std::memcpy(&def, &block, sizeof block);
    return def;
}

class OverTest : public TraversalAdjustTest {
protected:
    void SetUp() override {
        TraversalAdjustTest::SetUp();
        // At the origin facing -z into the obstacle; no animation: a 0.5 s move at rate 2.
        d->info.LedgeNormal = V(0, 0, 1);
        d->info.LedgePosition = V(0.0f, 1.0f, -1.0f, 1.0f);
        // Over reads the active rate: 0.5 s at rate 2 lasts 0.25 s, which puts the threshold of
        // the second correction at 0.125 s.
        d->activeRate = 2.0f;
        // A sixteenth of a second is exact in binary, so two steps add up to precisely 0.125 and
        // can tell "after half" from "at half".
        d->timeStep = 0.0625f;
        d->jointWorld = V(0.1f, 1.2f, -0.3f, 1.0f);
        // The root's x of 0.3 differs from the joint's 0.1 so that the landing ray shows which of
        // the two shifted it sideways.
        d->rootWorld = V(0.3f, 0.9f, -0.2f, 1.0f);
        d->boxAt = V(0.0f, 0.75f, -1.3f, 1.0f);
        d->rayAt = V(0.3f, 0.2f, -2.2f, 1.0f);
    }
    // The first correction: the joint onto the line 0.2 m out from the face, plus the offset.
    void ExpectFirstCorrection() {
        EXPECT_FLOAT_EQ(d->warp.warpTime, 0.3f);
        // Height: the ledge at 1.0 plus the 0.25 offset, minus the joint at 1.2, leaves 0.05.
        // Depth: the line at z -0.8 minus the joint at -0.3 leaves -0.5. The joint's sideways 0.1
        // is not corrected, hence the zero x.
        ExpectVec(d->warp.translationVelocity, 0.0f, 0.05f / 0.3f, -0.5f / 0.3f, 1e-5f, "first correction");
        EXPECT_NEAR(d->warp.targetYaw, 0.0f, 1e-6f);
    }
};

TEST_F(OverTest, TheSecondCorrectionFiresStrictlyAfterHalfTheRateScaledDuration) {
    const Definition def = OverDef(0.25f);
    goScript* node = Spawn(*creature, def, &list);
    ExpectFirstCorrection();
    ASSERT_EQ(d->boxCasts, 1);
    // Counted from the line at z -0.8: 1.2 m further is -2.0, and 1.5 m back is -0.5. The box
    // travels towards the creature, so what it meets is the obstacle's far side.
    ExpectVec(d->boxFrom, 0.0f, 0.75f, -2.0f, 1e-6f, "1.2 m beyond the ledge point");
    ExpectVec(d->boxTo, 0.0f, 0.75f, -0.5f, 1e-6f, "back 1.5 m");
    ASSERT_EQ(d->rayCasts, 1);
    // 0.9 m on from the far-side hit, shifted sideways to the root joint, at the ledge height.
    ExpectVec(d->rayFrom, 0.3f, 1.0f, -2.2f, 1e-6f, "landing ray top");
    ExpectVec(d->rayTo, 0.3f, -2.0f, -2.2f, 1e-6f, "3 m down");

    Frame();
    Frame(); // 0.125 s: exactly half of 0.25 s
    // At exactly half the first correction must still stand; the third frame, at 0.1875 s, is the
    // first one past it.
    ExpectFirstCorrection();
    Frame();
    EXPECT_TRUE(ScriptNode_TestFlags(node, kScriptNodeFinished));
    EXPECT_FLOAT_EQ(d->warp.warpTime, 0.075f);
    // Ground minus the predicted landing (first shift plus the predicted end at the origin).
    ExpectVec(d->warp.translationVelocity, 0.3f / 0.075f, (0.2f - 0.05f) / 0.075f, (-2.2f + 0.5f) / 0.075f,
              1e-3f, "second correction");
    // The list is emptied before the node is destroyed, so it does not keep a pointer to a dead
    // node.
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

// The probes form a chain: joint sample, box, ray. The expected counts show that a failure ends
// the chain and later casts are not made.
TEST_F(OverTest, AMissOrAMissingJointKeepsOnlyTheFirstCorrection) {
    const struct {
        const char* what;
        bool sampleOk, boxHit, rayHit;
        int boxCasts, rayCasts;
    } cases[] = {{"far side missed", true, false, true, 1, 0},
                 {"no ground", true, true, false, 1, 1},
                 {"joint missing", false, true, true, 0, 0}};
    for (const auto& c : cases) {
        d->sampleOk = c.sampleOk, d->boxHit = c.boxHit, d->rayHit = c.rayHit;
        d->boxCasts = d->rayCasts = 0;
        // With the sample failing, the double hands out the origin for both joints. The first
        // velocity then differs from the usual one, which is why only the warp time is compared in
        // this case.
        if (!c.sampleOk) d->jointWorld = d->rootWorld = V(0, 0, 0, 1);
        const Definition def = OverDef(0.25f);
        goScript* node = Spawn(*creature, def, &list);
        EXPECT_TRUE(ScriptNode_TestFlags(node, kScriptNodeFinished)) << c.what;
        EXPECT_EQ(d->boxCasts, c.boxCasts) << c.what;
        EXPECT_EQ(d->rayCasts, c.rayCasts) << c.what;
        // Eight steps make 0.5 s, well past the 0.125 s threshold, so a second correction would
        // have replaced the 0.3 s by now.
        for (int i = 0; i < 8; ++i) Frame();
        EXPECT_FLOAT_EQ(d->warp.warpTime, 0.3f) << c.what << ": Execute never ran";
        if (c.sampleOk) ExpectFirstCorrection();
        ScriptNodeList_Clear(&list);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

// Start and Stop are fractions of the move's rate-scaled length, not seconds.
Definition JumpDef(float start, float stop) {
    Definition def = Def("SCR_JumpTraversalPositionAdjustment", 0, 1);
    tJumpTraversalPositionAdjustment block{};
    block.head = def.head;
    block.Start = start;
    block.Stop = stop;
    std::memcpy(&def, &block, sizeof block);
    return def;
}

TEST_F(TraversalAdjustTest, JumpSkipsOneEvaluationAndFiresPastItsStart) {
    MoveTree move;
    move.Add(0); // 1.2 s at rate 2: 0.6 s
    d->animNode = move.tree.animator;
    // Jump reads the current rate where Over reads the active one. The active rate stays at 1
    // here, so mixing them up would give 1.2 - 0.1 = 1.1 s instead of 0.5 s.
    d->currentRate = 2.0f;
    d->timeStep = 0.1f;
    d->info.JumpDirection = V(0, 0, -1);
    d->info.JumpDistance = 3.0f;
    d->info.JumpHeight = 0.5f;
    const Definition def = JumpDef(0.0f, 1.0f);
    goScript* node = Spawn(*creature, def, &list);
    Frame();
    EXPECT_FALSE(ScriptNode_TestFlags(node, kScriptNodeFinished)) << "the first evaluation does nothing";
    EXPECT_EQ(d->warp.requestFlags, 0);
    Frame();
    EXPECT_TRUE(ScriptNode_TestFlags(node, kScriptNodeFinished)) << "Start 0 fires on the second";
    // Stop times length minus elapsed: 1.0 × 0.6 - 0.1. Two frames have run, but only one step
    // counts as elapsed.
    EXPECT_NEAR(d->warp.warpTime, 0.5f, 1e-6f);
    // Target (0, 0.5, -3) minus the clip's end (0, 1.5, -0.8) facing -z, over 0.5 s.
    ExpectVec(d->warp.translationVelocity, 0.0f, -1.0f / 0.5f, -2.2f / 0.5f, 1e-4f, "jump");
    EXPECT_NEAR(d->warp.targetYaw, 0.0f, 1e-6f);
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(TraversalAdjustTest, JumpWithItsStopBehindTheElapsedTimeKeepsTheNegativeTime) {
    // No clip length: half a second. Stop × 0.5 = 0.05 < 0.1 elapsed.
    d->timeStep = 0.1f;
    d->info.JumpDirection = V(1, 0, 0);
    d->info.JumpDistance = 2.0f;
    const Definition def = JumpDef(0.0f, 0.1f);
    goScript* node = Spawn(*creature, def, &list);
    Frame();
    Frame();
    EXPECT_TRUE(ScriptNode_TestFlags(node, kScriptNodeFinished));
    EXPECT_NEAR(d->warp.warpTime, -0.05f, 1e-6f);
    // The velocity is divided by the floor while the stored time stays at -0.05. 2 m over 0.0001 s
    // is 20000 m/s, hence the wide tolerance of 1.
    ExpectVec(d->warp.translationVelocity, 2.0f / 0.0001f, 0.0f, 0.0f, 1.0f, "the 0.0001 floor");
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

} // namespace
} // namespace scripttest
