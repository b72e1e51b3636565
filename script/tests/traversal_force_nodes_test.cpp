// The traversal forced-movement nodes: the speed profile's times and speeds, the force to a
// target on the node's own creature, the forced direction along the link edge and its undoing,
// and the player's force targets from local offsets and from the breath centre.
#include "gameobjects/creatures/go_creature_controller.h"
#include "script/nodes/traversal_force_nodes.h"
#include "script/script_support.h"
#include "script/tests/script_node_fixture.h"
#include "script/tests/traversal_double.h"

#include <cstring>

namespace scripttest {
namespace {

// The profile functions are tested directly on lists of speeds and path fractions, the nodes
// through Spawn and Frame on creatures with traversal doubles. The node's creature and the
// player's are separate, so a test can tell whose locomotion was written. Results are read from
// that locomotion state and from the MotionWarp flags, some right after Spawn and some after
// frames or deactivation.
ForceProfile Profile(std::vector<float> speeds, std::vector<float> percents) {
    tActionTraversalForceToTargetPosition block{};
    block.SpeedList = speeds.data();
    block.SpeedCount = uint32_t(speeds.size());
    block.SpeedPercentList = percents.data();
    block.SpeedPercentCount = uint32_t(percents.size());
    return ForceProfile_Read(block);
}

// A segment takes its share of the distance divided by the mean of its two end speeds, and the
// speed within it changes linearly with time. At exactly the total time the profile is already
// over and gives 0.
TEST(ForceProfile, TimesAndSpeedsOfTheSegments) {
    const ForceProfile flat = Profile({2, 2}, {0, 1});
    EXPECT_FLOAT_EQ(ForceProfile_TotalTime(flat, 4.0f), 2.0f) << "4 m at 2 m/s";
    EXPECT_FLOAT_EQ(ForceProfile_SpeedAt(flat, 4.0f, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ(ForceProfile_SpeedAt(flat, 4.0f, 1.9f), 2.0f);
    EXPECT_EQ(ForceProfile_SpeedAt(flat, 4.0f, 2.0f), 0.0f) << "past the last segment";
    // Accelerating 0 -> 4 over half the way (mean 2: 1 s for 2 m), then 4 -> 4.
    const ForceProfile ramp = Profile({0, 4, 4}, {0, 0.5f, 1});
    EXPECT_FLOAT_EQ(ForceProfile_TotalTime(ramp, 4.0f), 1.5f);
    // A quarter of the 1 s ramp from 0 to 4 gives 1. Interpolating by distance instead would give
    // 0.25, since only 0.125 m of the 2 m is covered by then.
    EXPECT_FLOAT_EQ(ForceProfile_SpeedAt(ramp, 4.0f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(ForceProfile_SpeedAt(ramp, 4.0f, 1.25f), 4.0f);
    EXPECT_EQ(ForceProfile_TotalTime(Profile({3}, {0}), 4.0f), 0.0f) << "fewer than two entries";
    EXPECT_EQ(Profile({2, 2, 9}, {0, 1}).count, 2u) << "the shorter list's count";
    // The first 2 m have a mean speed of 0 and would divide by zero; they count as no time. The
    // middle segment has no length, and the last 2 m at 2 m/s take the 1 s.
    EXPECT_FLOAT_EQ(ForceProfile_TotalTime(Profile({0, 0, 2, 2}, {0, 0.5f, 0.5f, 1}), 4.0f), 1.0f)
        << "a standing segment takes no time";
}

class ForceTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        PtrList_Init(&list);
        creature = &MakeCreature(31);
        d = &TraversalOf(creature->Token());
        hero = &MakeCreature(32);
        // Adding the hero's double leaves the pointer to the first one valid, as map entries do
        // not move.
        h = &TraversalOf(hero->Token());
        player.creature = hero->Token();
        World::Get().player = &player;
    }
    void TearDown() override {
        // The world's pointer is withdrawn first, because the player is a member of this fixture
        // and goes away with it.
        World::Get().player = nullptr;
        player.creature = nullptr; // the test's token is no soldier to tear down
        ScriptNodeList_Clear(&list);
        ScriptNodeTest::TearDown();
    }
    TraversalScope scope;
    Creature *creature = nullptr, *hero = nullptr;
    TraversalDouble *d = nullptr, *h = nullptr;
    goPlayer player;
    ScriptNodeList list{};
};

TEST_F(ForceTest, ForceToTargetRunsItsProfileAndARunningForceKeepsIt) {
    std::vector<float> speeds{2, 2}, percents{0, 1};
    // The definition keeps pointers to the two vectors, so they are declared here to outlive the
    // nodes built from it.
    tActionTraversalForceToTargetPosition block{};
    block.SpeedList = speeds.data(), block.SpeedCount = 2;
    block.SpeedPercentList = percents.data(), block.SpeedPercentCount = 2;
    d->locomotion.forceTargetPosition = V(0, 0, -4, 1);
    d->world.r[3] = V(0, 0, 0, 1);
    d->timeStep = 0.5f;
    const Definition def = BlockDefinition("SCR_TraversalForceToTargetPosition", block);
    goScript* node = Spawn(*creature, def, &list);
    EXPECT_EQ(d->locomotion.forceRunning, 1);
    EXPECT_FLOAT_EQ(d->locomotion.forceTotalTime, 2.0f);
    EXPECT_FLOAT_EQ(d->locomotion.forcedSpeed, 2.0f);

    // A second node while it runs changes nothing.
    std::vector<float> other{9, 9};
    tActionTraversalForceToTargetPosition fast = block;
    // If it were taken up, 9 m/s over 4 m would cut the total to about 0.44 s.
    fast.SpeedList = other.data();
    const Definition fastDef = BlockDefinition("SCR_TraversalForceToTargetPosition", fast);
    goScript* second = Spawn(*creature, fastDef);
    EXPECT_FLOAT_EQ(d->locomotion.forceTotalTime, 2.0f);
    ScriptNode_Deactivate(second, kScriptNodeDestroyNow);

    // Four steps of 0.5 s reach the 2 s total, where the profile gives 0. Averaging with the
    // previous 2 leaves a speed of 1, so the force is still running for this frame.
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_FLOAT_EQ(d->locomotion.forcedSpeed, 1.0f) << "the mean of 0 past the end and the last 2";
    // The scripted matrix stays at the origin, so the direction to the target at z -4 is -z
    // throughout.
    EXPECT_FLOAT_EQ(Vec4_GetZ(d->locomotion.forcedDirection), -1.0f);
    EXPECT_EQ(d->locomotion.forced, 1);
    Frame();
    EXPECT_EQ(d->locomotion.forceRunning, 0) << "no time left: stopped";
    // A speed of -1 stands for no forced speed, as a 0 would be a real order to stand still.
    EXPECT_EQ(d->locomotion.forcedSpeed, -1.0f);
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    // Fewer than two entries: total 0, the first update ends it.
    block.SpeedCount = 1;
    const Definition shortDef = BlockDefinition("SCR_TraversalForceToTargetPosition", block);
    goScript* brief = Spawn(*creature, shortDef, &list);
    // Even an empty profile starts the force at Spawn; it is the first frame that finds no time
    // left and ends it.
    EXPECT_EQ(d->locomotion.forceRunning, 1);
    Frame();
    EXPECT_EQ(d->locomotion.forceRunning, 0);
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(brief, kScriptNodeDestroyNow);
}

TEST_F(ForceTest, ForceLocomotionHoldsTheEdgeDirectionAndStopLeavesNone) {
    // The length of 3 is deliberate: the direction must come out normalised, with w set to 1, and
    // the speed must come from the link and not from this vector.
    d->link.WarpEdgeDirection = V(0, 0, 3);
    d->link.LocomotionSpeed = 1.5f;
    d->link.LocomotionOverride = 0.25f;
    goScript* node = Spawn(*creature, Def("SCR_TraversalForceLocomotion", 0, 1), &list);
    // Spawn only arms the warp; the request flag and the locomotion values are checked after the
    // first frame.
    EXPECT_EQ(d->warp.secondFlags & kMotionWarpForcedArmed, kMotionWarpForcedArmed);
    Frame();
    EXPECT_EQ(d->warp.requestFlags & kMotionWarpForcedLocomotion, kMotionWarpForcedLocomotion);
    EXPECT_FLOAT_EQ(Vec4_GetZ(d->locomotion.forcedDirection), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(d->locomotion.forcedDirection), 1.0f);
    EXPECT_EQ(d->locomotion.forced, 1);
    EXPECT_FLOAT_EQ(d->locomotion.forcedSpeed, 1.5f);
    EXPECT_FLOAT_EQ(d->locomotion.locomotionOverride, 0.25f);
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // Deactivation has to undo what the frame set, or the creature would keep walking along the
    // edge once the node is gone. Speed and override return to -1, their unset value.
    EXPECT_EQ(d->warp.requestFlags & kMotionWarpForcedLocomotion, 0);
    EXPECT_EQ(d->warp.secondFlags & kMotionWarpForcedArmed, kMotionWarpForcedArmed) << "stays armed";
    EXPECT_EQ(d->locomotion.forcedSpeed, -1.0f);
    EXPECT_EQ(d->locomotion.locomotionOverride, -1.0f);
    EXPECT_EQ(d->locomotion.forced, 0);
}

TEST_F(ForceTest, ThePlayersTargetFromLocalOffsetsKeepsItsHeightWhenAsked) {
    // The node creature at (10, 0, 0) facing +x (its z row is -x).
    d->world = Mat44_FromRows(V(0, 0, 1), V(0, 1, 0), V(-1, 0, 0), V(10, 0, 0, 1));
    h->world.r[3] = V(3, 2.5f, 3, 1);
    h->locomotion.forceRunning = 1;
    for (bool xzOnly : {false, true}) {
        tActionTraversalSetForcePlayerToTargetPosition block{};
        block.UseLocalXZOnly = xzOnly ? 1 : 0;
        // One along the x row (0, 0, 1), four up and minus two along the z row (-1, 0, 0) add (2,
        // 4, 1) to the node creature's (10, 0, 0), which gives (12, 4, 1). With the XZ option the
        // height is the player's own 2.5 instead.
        block.LocalX = 1, block.LocalY = 4, block.LocalZ = -2;
        ScriptNode_Deactivate(
            Spawn(*creature, BlockDefinition("SCR_TraversalSetForcePlayerToTargetPosition", block)),
            kScriptNodeDestroyNow);
        const Vec4 t = h->locomotion.forceTargetPosition;
        EXPECT_FLOAT_EQ(Vec4_GetX(t), 12.0f);
        EXPECT_FLOAT_EQ(Vec4_GetY(t), xzOnly ? 2.5f : 4.0f);
        EXPECT_FLOAT_EQ(Vec4_GetZ(t), 1.0f);
        EXPECT_EQ(h->locomotion.forceRunning, 0) << "any running force stopped";
    }
}

// Push may only move outward and pull only inward. A step that would go the other way, or is
// shorter than the minimum, becomes MinOffset in the allowed direction. Pushing from 4.8 to 5
// would be 0.2, so it becomes 1; from 1 the full 4 is kept. Exactly at the distance nothing moves.
TEST_F(ForceTest, DragonBreathPushesAndPullsByAtLeastTheMinimumOffset) {
    const Vec4 centre = V(0, 0, 0, 1), along = V(1, 0, 0);
    const struct {
        const char* what;
        float player;
        bool pull;
        float moved;
    } cases[] = {{"push, beyond the distance: MinOffset further out", 6.0f, false, 1.0f},
                 {"pull, inside the distance: MinOffset further in", 3.0f, true, -1.0f},
                 {"push, 0.2 m short: lengthened to MinOffset", 4.8f, false, 1.0f},
                 {"pull, 0.2 m short: MinOffset inward", 4.8f, true, -1.0f},
                 {"push, far short: to the distance", 1.0f, false, 4.0f},
                 {"at the distance: no move", 5.0f, false, 0.0f}};
    for (const auto& c : cases) {
        // The player's height of 7 must not enter the distance or the result, hence the zero y
        // expected below.
        const Vec4 j =
            SCR_TraversalDragonBreath::Offset(V(c.player, 7, 0, 1), centre, along, 5.0f, c.pull, 1.0f);
        EXPECT_NEAR(Vec4_GetX(j), c.moved, 1e-5f) << c.what;
        EXPECT_EQ(Vec4_GetY(j), 0.0f) << c.what;
    }
    // Through the node: the centre 1 m ahead of a creature facing -z, the player 2 m behind it.
    tActionTraversalDragonBreath block{};
    block.DragonCenterOffset[2] = -1.0f;
    block.Distance = 5.0f, block.MinOffset = 1.0f;
    h->world.r[3] = V(0, 0, -3, 1);
    ScriptNode_Deactivate(Spawn(*creature, BlockDefinition("SCR_TraversalDragonBreath", block)),
                          kScriptNodeDestroyNow);
    // The centre lies at z -1 and the player at -3, so pushing to 5 m from the centre along -z
    // ends at -6.
    EXPECT_NEAR(Vec4_GetZ(h->locomotion.forceTargetPosition), -6.0f, 1e-5f) << "pushed out to 5 m";
}

} // namespace
} // namespace scripttest
