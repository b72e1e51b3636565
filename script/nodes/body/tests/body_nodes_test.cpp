// The pull, positioning, joint, stance, locomotion, tether and head-tracking nodes through the
// framework on the body double.
#include "core/math/geometry.h"
#include "core/math/ranmar.h"
#include "resources/wad_package.h"
#include "script/nodes/body/joint_nodes.h"
#include "script/nodes/body/locomotion_nodes.h"
#include "script/nodes/body/position_nodes.h"
#include "script/nodes/body/pull_node.h"
#include "script/nodes/body/tests/body_fixture.h"
#include "script/nodes/body/tether_node.h"

#include <cmath>

namespace bodytest {
namespace {

// Unsigned angle in degrees, so a test that cares about the side needs a second reference
// direction. The clamp keeps a dot product that rounding pushed just past 1 from turning acos into
// NaN.
float AngleBetween(F3 a, F3 b) {
    return std::acos(std::clamp(F3_Dot(F3_Normalised(a), F3_Normalised(b)), -1.0f, 1.0f)) * 57.2957795f;
}

// ---------------------------------------------------------------------------------------------
// SCR_SuckToTarget

ActionSuckToTarget JointPull(float hold, float disable, float enable, float speed) {
    // The fields not set here stay zero, among them Range and OrientationChange, which the
    // root-motion test fills in instead.
    ActionSuckToTarget r{};
    r.HoldDistance = hold;
    r.DisableTrackDistance = disable;
    r.EnableTrackDistance = enable;
    r.Speed = speed;
    return r;
}

// The double's motion step: the override's velocity for its time, then the override is spent.
void Step(Body& b) {
    // Clearing the velocity and its time afterwards lets the next frame show whether the node
    // wrote a new override. At 10 m/s for 1/30 s the body moves a third of a metre.
    MotionOverride& o = b.motion.override;
    const F3 p = b.Position() + Of(o.velocity) * o.velocityTime;
    b.Place(p.x, p.y, p.z);
    o.velocity = Vec4_Zero();
    o.velocityTime = 0.0f;
}

class PullTest : public BodyNodeTest {};

// The pull works in whole frame steps and does not trim the last one to land on the hold distance.
TEST_F(PullTest, JointModeStepsAThirdOfAMetreAFrameUntilTheHoldDistance) {
    auto [self, puller] = Make(1);
    auto [t, target] = Make(2, 0.0f, 0.0f, -2.0f);
    puller->target = t->Token();
    ActionSuckToTarget record = JointPull(0.5f, 0.0f, 5.0f, 10.0f);
    goScript* node = SpawnRecord(*self, record, "SCR_SuckToTarget");
    // The target is at z = -2 and the hold is 0.5. At -4/3 the gap is still 2/3, so one more step
    // runs and ends at -5/3 with a gap of 1/3. That is inside the hold, so the sixth frame repeats
    // the position.
    const float expected[] = {-1.0f / 3.0f, -2.0f / 3.0f, -1.0f, -4.0f / 3.0f, -5.0f / 3.0f, -5.0f / 3.0f};
    for (float z : expected) {
        Frame();
        // The frame after arrival writes no override, hence the condition. The position check
        // below still fails if a pull is missing earlier.
        if (puller->motion.override.velocityTime != 0.0f) {
            EXPECT_NEAR(puller->motion.override.velocityTime, 1.0f / 30.0f, 1e-7f);
            EXPECT_NEAR(Of(puller->motion.override.velocity).z, -10.0f, 1e-4f);
        }
        Step(*puller);
        EXPECT_NEAR(puller->Position().z, z, 1e-5f);
    }
    (void)target;
    End(node);
}

// Two rules of a locked pull: its goal is a frozen point, and it belongs to the controller handle
// it was locked on. Step is not called here, so the puller stays at the origin throughout.
TEST_F(PullTest, ALockedGoalStaysWhenTheTargetWalksAwayAndAnotherTargetStopsThePull) {
    auto [self, puller] = Make(1);
    auto [t, target] = Make(2, 0.0f, 0.0f, -2.0f);
    auto [o, other] = Make(3, 2.0f, 0.0f, 0.0f);
    (void)other;
    puller->target = t->Token();
    // The target is 2 m away and DisableTrackDistance is 3, so the first frame locks the goal at
    // (0, 0, -2).
    ActionSuckToTarget record = JointPull(0.1f, 3.0f, 50.0f, 3.0f);
    goScript* node = SpawnRecord(*self, record, "SCR_SuckToTarget");
    Frame();
    EXPECT_TRUE(HelperOf<SCR_SuckToTarget>(node)->locked) << "nearer than DisableTrackDistance";
    // Still tracking would now give a large velocity along x. A velocity along -z with no x part
    // proves that the goal did not follow.
    target->Place(10.0f, 0.0f, -2.0f);
    Frame();
    EXPECT_NEAR(Of(puller->motion.override.velocity).x, 0.0f, 1e-6f) << "the frozen goal, not the target";
    EXPECT_LT(Of(puller->motion.override.velocity).z, 0.0f);
    // Cleared by hand, since the velocity time from the previous frame would otherwise survive and
    // hide whether the next frames pull.
    puller->motion.override = MotionOverride{};
    puller->target = o->Token();
    Frame();
    puller->target = t->Token();
    // The creature is the same as at the lock but its handle differs, so a check on the creature
    // pointer alone would wrongly resume the pull.
    target->handle = 999;
    Frame();
    EXPECT_EQ(puller->motion.override.velocityTime, 0.0f) << "another controller handle: no pull";
    End(node);
}

// The wall test depends on the angle between the pull direction and the wall normal, not on there
// being a wall at all.
TEST_F(PullTest, AWallAheadBlocksThePull) {
    auto [self, puller] = Make(1);
    auto [t, target] = Make(2, 0.0f, 0.0f, -2.0f);
    (void)target;
    puller->target = t->Token();
    puller->motion.wallNormals[0] = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f); // facing -z: straight against it
    puller->motion.wallCount = 1;
    ActionSuckToTarget record = JointPull(0.1f, 0.0f, 5.0f, 3.0f);
    goScript* node = SpawnRecord(*self, record, "SCR_SuckToTarget");
    Frame();
    EXPECT_EQ(puller->motion.override.velocityTime, 0.0f);
    // The pull runs along (0, 0, -1), so its dot product with this unit normal is -0.6, and
    // acos(0.6) is about 53 degrees. The first normal gave -1, dead against the wall.
    puller->motion.wallNormals[0] =
        F3_Vec(F3_Normalised({0.0f, 0.8f, 0.6f})); // 53 degrees off: no wall ahead
    Frame();
    EXPECT_GT(puller->motion.override.velocityTime, 0.0f);
    End(node);
}

// A refused pull stays in state 0, and the refusal is decided when the node starts. An accepted
// pull reaches state 1 but writes no override without OrientationChange.
TEST_F(PullTest, RootMotionRefusesOutOfRangeAndOneFrameClipsAndAppliesOnlyWithOrientationChange) {
    // The target starts 5 m away. Row 0 fails on range (3 < 5), row 1 on its one-frame clip, row 2
    // is accepted without orientation change, and row 3 applies. At 1/30 s a frame, 31 frames span
    // 30 intervals, which is one second.
    const struct {
        float range;
        int32_t frames;
        bool orientation, applies;
        int32_t state;
    } rows[] = {{3.0f, 31, true, false, 0},
                {10.0f, 1, true, false, 0},
                {10.0f, 31, false, false, 1},
                {10.0f, 31, true, true, 1}};
    uint64_t id = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        // This resets the double but not the script world, which is why each row takes new
        // creature ids.
        Bodies::Get() = Bodies{};
        auto [self, puller] = Make(id++);
        auto [t, target] = Make(id++, 0.0f, 0.0f, -5.0f);
        (void)target;
        puller->target = t->Token();
        puller->clipFrames = row.frames;
        ActionSuckToTarget record{};
        record.Range = row.range;
        record.HoldDistance = 1.0f;
        record.OrientationChange = row.orientation ? 1 : 0;
        goScript* node = SpawnRecord(*self, record, "SCR_SuckToTarget", 0.0f, 1.0f);
        // Moved after the spawn and before the first frame. Row 0 is now within its range of 3 and
        // must still be in state 0, which shows that range is not tested again.
        target->Place(0.0f, 0.0f, -2.0f); // coming close later changes nothing for a refused pull
        Frame();
        auto* helper = HelperOf<SCR_SuckToTarget>(node);
        EXPECT_EQ(helper->state, row.state);
        EXPECT_EQ(puller->motion.override.velocityTime > 0.0f, row.applies);
        if (row.applies) {
            // 2 m away with the hold at 1: 1 m to close over the clip's second.
            EXPECT_NEAR(puller->motion.override.velocityTime, 1.0f, 1e-5f);
            EXPECT_NEAR(Of(puller->motion.override.velocity).z, -1.0f, 1e-4f);
            EXPECT_NE(puller->motion.override.flags & kMotionOverrideFacing, 0u);
            // With the velocity at (0, 0, -1) the facing angle is atan2(0, 1) = 0, so heading
            // along -z counts as angle zero.
            EXPECT_EQ(puller->motion.override.facingMode, 8);
            EXPECT_NEAR(puller->motion.override.facingAngle, 0.0f, 1e-6f) << "atan2(-v.x, -v.z) toward -z";
        } else {
            EXPECT_EQ(puller->motion.override.flags & kMotionOverrideFacing, 0u);
        }
        End(node);
    }
}

// Covers the two helpers on their own, without a node or a creature.
TEST_F(PullTest, CameraSectorsWrapAroundAndTheFarSideIsMeasuredPast180) {
    // A sector runs from its angle up to the next one and its scale is not blended: 30 lies in 0
    // to 90 and gives 2, while 120 lies in 90 to 270 and gives 1. The last sector covers 270 up to
    // 360.
    const float angles[] = {0.0f, 90.0f, 270.0f}, scales[] = {2.0f, 1.0f, 1.0f};
    EXPECT_EQ(SuckToTarget_SectorScale(angles, scales, 3, 30.0f), 2.0f);
    EXPECT_EQ(SuckToTarget_SectorScale(angles, scales, 3, 300.0f), 1.0f) << "270 wrapping to 0";
    EXPECT_EQ(SuckToTarget_SectorScale(angles, scales, 3, 120.0f), 1.0f);
    const F3 forward{0.0f, 0.0f, -1.0f};
    // Both directions are a quarter turn from forward, so a plain arc cosine would give 90 for
    // each. The side tells them apart: -x gives 90 and +x gives 360 - 90 = 270.
    EXPECT_NEAR(SuckToTarget_CameraAngle(forward, {-1.0f, 0.0f, 0.0f}), 90.0f, 1e-4f);
    EXPECT_NEAR(SuckToTarget_CameraAngle(forward, {1.0f, 0.0f, 0.0f}), 270.0f, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// Positioning and ragdoll

class PositionTest : public BodyNodeTest {};

// Runs the node once outside and once inside the same square. A creature already inside gets no
// move, yet the node still finishes.
TEST_F(PositionTest, TheSafeSpotSendsACreatureOutsideTheSquareToItsNearestEdgeOnce) {
    for (bool inside : {false, true}) {
        Bodies::Get() = Bodies{};
        auto [self, body] = Make(inside ? 2 : 1, inside ? 1.0f : 7.0f, 1.5f, 0.0f);
        body->markersFound = 4;
        // A 10 m square around the origin at height 3. The outside creature stands at (7, 1.5, 0),
        // so the nearest border point is (5, 0) in the ground plane; the corner height of 3 must
        // not leak into the goal.
        body->markers = {Vec4_Set(-5, 3, -5, 1), Vec4_Set(5, 3, -5, 1), Vec4_Set(5, 3, 5, 1),
                         Vec4_Set(-5, 3, 5, 1)};
        ActionCSMoveFindSafeSpot record{};
        record.MarkersGameObjectName = "SafeSpotMarkers";
        record.Duration = 0.75f;
        goScript* node = SpawnRecord(*self, record, "SCR_CSMoveFindSafeSpot");
        Frame();
        // Refers to the live record, so the last check of the loop reads what End left there and
        // not an earlier copy.
        const MotionOverride& o = body->motion.override;
        if (inside) {
            EXPECT_EQ(o.flags & kMotionOverrideMoveTo, 0u);
        } else {
            ASSERT_NE(o.flags & kMotionOverrideMoveTo, 0u);
            EXPECT_NEAR(Of(o.moveToPosition).x, 5.0f, 1e-5f) << "2 m west";
            EXPECT_EQ(Of(o.moveToPosition).y, 1.5f) << "its own height";
            EXPECT_EQ(o.moveToTime, 0.75f);
        }
        EXPECT_NE(node->flags & kScriptNodeFinished, 0) << "finished either way";
        End(node);
        EXPECT_EQ(o.flags & kMotionOverrideMoveTo, 0u) << "OnStop clears the move-to";
    }
}

// The marker object's name in a loaded package counts only when its NUL lies in the block.
TEST_F(PositionTest, AMarkerNameCutByTheEndOfItsBlockFindsNoPolygon) {
    alignas(8) char block[16] = {};
    std::memcpy(block, "Markers", 8);     // whole, with its NUL
    // Offset 9 plus seven letters fills bytes 9 to 15, the last of the 16. Looking for the
    // terminator of this name would read byte 16, outside the block.
    std::memcpy(block + 9, "Markers", 7); // cut: its NUL would lie past the block
    WadPackage* package = WadPackage_New(1);
    ASSERT_NE(package, nullptr);
    package->data = reinterpret_cast<uint8_t*>(block);
    package->dataSize = sizeof block;
    auto [self, body] = Make(1, 7.0f, 0.0f, 0.0f);
    body->markersFound = 4;
    body->markers = {Vec4_Set(-5, 0, -5, 1), Vec4_Set(5, 0, -5, 1), Vec4_Set(5, 0, 5, 1),
                     Vec4_Set(-5, 0, 5, 1)};
    for (const auto& [name, moved] : {std::pair{static_cast<const char*>(block), true}, {block + 9, false}}) {
        // Both rounds share one body, so a move-to left from the first could pass for one made by
        // the second.
        body->motion.override = MotionOverride{};
        ActionCSMoveFindSafeSpot record{};
        record.MarkersGameObjectName = name;
        goScript* node = SpawnRecord(*self, record, "SCR_CSMoveFindSafeSpot");
        Frame();
        EXPECT_EQ((body->motion.override.flags & kMotionOverrideMoveTo) != 0, moved)
            << (moved ? "whole" : "cut");
        // A name that resolves ends the node in its first frame, while an unresolved one leaves it
        // running to try again.
        EXPECT_EQ((node->flags & kScriptNodeFinished) != 0, moved) << "a missing name is retried";
        End(node);
    }
    package->data = nullptr; // the block is the test's
    WadPackage_Delete(package);
}

// Crossings are counted, and an even number means outside. A corner belongs to two edges, so it
// could be counted twice or not at all, and either mistake flips the answer.
TEST_F(PositionTest, ARayThroughACornerCountsOneCrossing) {
    // The ray from q through the corner (10, 0) leaves the triangle through its far edge.
    const F3 q{12.0f, 0.0f, -1.0f};
    const F3 a[] = {{0, 0, 0}, {10, 0, 0}, {5, 0, 10}};
    // The same triangle with the corner list rotated, so that the shared corner joins the closing
    // edge to the first one and the wrap-around is covered as well.
    const F3 b[] = {{10, 0, 0}, {5, 0, 10}, {0, 0, 0}}; // the corner is corner 0: first and last edge
    EXPECT_TRUE(SafeSpot_IsOutside(a, 3, q, 0.001f, 100.0f));
    EXPECT_TRUE(SafeSpot_IsOutside(b, 3, q, 0.001f, 100.0f));
    EXPECT_FALSE(SafeSpot_IsOutside(a, 3, {5.0f, 0.0f, 3.0f}, 0.001f, 100.0f));
    // The point lies on the edge from (0, 0) to (10, 0). Border points count as inside, so a
    // creature already moved to an edge is not moved again.
    EXPECT_FALSE(SafeSpot_IsOutside(a, 3, {5.0f, 0.0f, 0.0f}, 0.001f, 100.0f)) << "on the border";
}

// The override supplies the difference between the wanted distance and what the clip's own root
// motion will cover in the window.
TEST_F(PositionTest, TheWarpAimsForDistanceLessWhatWasWalked) {
    for (bool includeStart : {false, true}) {
        Bodies::Get() = Bodies{};
        auto [self, body] = Make(includeStart ? 2 : 1);
        body->warpTravel = 8.0f; // 4 m between progress 0.25 and 0.75
        ActionSimpleTranslationWarp record{};
        record.WarpBegin = 0.25f;
        record.WarpEnd = 0.75f;
        record.Distance = 6.0f;
        record.IncludeStartDistance = includeStart ? 1 : 0;
        // The move lasts 2 s, so the window from 0.25 to 0.75 runs from 0.5 s to 1.5 s.
        move.clock = ScriptClock{0.0f, 2.0f, 1.0f, false};
        goScript* node = SpawnRecord(*self, record, "SCR_SimpleTranslationWarp");
        Frame(); // samples the pose
        // A step of 1 m between the start and the window. With IncludeStartDistance it counts
        // towards the 6 m, which leaves 5.
        if (includeStart) body->Place(0.0f, 0.0f, -1.0f);
        move.clock.time = 0.5f; // 1 s left until WarpEnd
        Frame();
        auto* warp = HelperOf<SCR_SimpleTranslationWarp>(node);
        EXPECT_EQ(warp->warpState, 2);
        EXPECT_NEAR(warp->naturalLength, 4.0f, 1e-5f);
        EXPECT_NEAR(body->motion.override.velocityTime, 1.0f, 1e-6f);
        // Without the start distance the override adds 6 - 4 = 2 m over the remaining second, and
        // with it 5 - 4 = 1 m. The goal is z = -6 in both rounds: 0 - 6 in the first and -1 - 5 in
        // the second.
        const float aim = includeStart ? 5.0f : 6.0f;
        EXPECT_NEAR(Of(warp->goal).z, body->Position().z - aim, 1e-5f);
        EXPECT_NEAR(Of(body->motion.override.velocity).z, -(aim - 4.0f), 1e-5f);
        // Progress is 1.6 / 2 = 0.8, past WarpEnd, so the warp closes and must leave no velocity
        // time behind.
        move.clock.time = 1.6f;
        Frame();
        EXPECT_EQ(warp->warpState, 3);
        EXPECT_EQ(body->motion.override.velocityTime, 0.0f);
        End(node);
        EXPECT_TRUE(Bodies::Get().heldPoses.empty());
    }
}

// The sampled pose is a held resource, so it has to be released on the destroy path too and not
// just when the node is deactivated.
TEST_F(PositionTest, AWarpDestroyedByTeardownGivesItsPoseBackAndOneWithoutPoseStaysIdle) {
    auto [self, body] = Make(1);
    ActionSimpleTranslationWarp record{};
    record.WarpEnd = 1.0f;
    record.Distance = 3.0f;
    SpawnRecord(*self, record, "SCR_SimpleTranslationWarp");
    Frame();
    EXPECT_EQ(Bodies::Get().heldPoses.size(), 1u);
    {
        svrImmediateScope immediate;
        server->DestroyAllContexts(); // the package's teardown: destroy without a deactivation
    }
    EXPECT_TRUE(Bodies::Get().heldPoses.empty());
}

// When sampling fails the node stays in state 1 and writes no override, even though the clock is
// well inside the window. There is no natural length to subtract in that case.
TEST_F(PositionTest, AWarpWithoutASampledPoseStaysIdle) {
    auto [self, body] = Make(1);
    body->hasAnimNode = false; // no animation node, or a full sampled-pose table
    ActionSimpleTranslationWarp record{};
    record.WarpEnd = 1.0f;
    record.Distance = 3.0f;
    goScript* node = SpawnRecord(*self, record, "SCR_SimpleTranslationWarp");
    Frame();
    move.clock.time = 0.5f;
    Frame();
    EXPECT_EQ(HelperOf<SCR_SimpleTranslationWarp>(node)->warpState, 1);
    EXPECT_EQ(body->motion.override.velocityTime, 0.0f);
    End(node);
}

// A sweep that hits something rules its direction out and the probe goes on to the next. A
// direction whose sweeps all miss is a ledge and ends the search.
TEST_F(PositionTest, TheLedgeProbeWaitsThenTestsItsDirectionsInOrder) {
    auto [self, body] = Make(1);
    body->motion.probeRadius = 0.5f;
    std::vector<F3> starts;
    bool hits = true;
    // Records each sweep as end minus start, so starts holds directions and not positions. The
    // lambda refers to this test's locals, so the node has to end before the test returns.
    Bodies::Get().sweep = [&](Vec4 from, Vec4 to, float) {
        starts.push_back(Of(Vec4_Sub(to, from)));
        return hits;
    };
    ActionLedgeProbe record{};
    record.Delay = 0.1f;
    record.Scale = 1.0f;
    record.Distance = 1.0f;
    record.Depth = 2.0f;
    record.Direction = kLedgeForwards | kLedgeLeft;
    goScript* node = SpawnRecord(*self, record, "SCR_LedgeProbe");
    // Three frames of 1/30 s only just reach the delay of 0.1 s, and probing begins with the
    // fourth.
    Frame(), Frame(), Frame();
    EXPECT_TRUE(starts.empty()) << "the delay counts group 0's step";
    Frame();
    // Each first sweep hits, so there is one sweep for each direction, and the two entries show
    // the order in which they are tried.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_LT(starts[0].z, 0.0f) << "forwards first";
    EXPECT_LT(starts[1].x, 0.0f) << "then left";
    EXPECT_EQ(body->motion.ledgeDetected, 0);
    hits = false;
    starts.clear();
    Frame();
    // With nothing hit, the first direction needs both of its sweeps to confirm the ledge, and
    // left is not tried in this frame. The count is 2 again, but for a different reason than
    // above.
    EXPECT_EQ(starts.size(), 2u) << "both sweeps of the first direction";
    EXPECT_EQ(body->motion.ledgeDetected, 1);
    End(node);
    EXPECT_EQ(body->motion.ledgeDetected, 0);
}

// The activation time is drawn when the node starts, so the runs need no frames.
TEST_F(PositionTest, TheRagdollMomentIsUniformInTheWindow) {
    // A fixed seed makes the 200 draws repeatable, so the statistical limits below cannot fail by
    // chance from run to run.
    Ranmar_SeedFromInt(Ranmar_Global(), 1234);
    auto [self, body] = Make(1);
    body->hasRagdoll = true;
    body->ragdoll = RagdollClient{true, true, false, true, {}};
    ActionRagdoll record{};
    record.RandomActivateWindowEnd = 0.5f;
    float low = 1.0f, high = 0.0f, sum = 0.0f;
    constexpr int kRuns = 200;
    for (int i = 0; i < kRuns; ++i) {
        goScript* node = SpawnRecord(*self, record, "SCR_Ragdoll", 0.2f, 0.4f);
        auto* ragdoll = HelperOf<SCR_Ragdoll>(node);
        low = std::min(low, ragdoll->activateAt), high = std::max(high, ragdoll->activateAt);
        sum += ragdoll->activateAt;
        End(node);
    }
    // The action's on and off times are kept as half floats, so the limits are rounded the same
    // way. The exact 0.2 or 0.4 could lie just inside the rounded bound and fail a correct draw.
    EXPECT_GE(low, HalfToFloat(HalfFromFloat(0.2f)));
    EXPECT_LE(high, HalfToFloat(HalfFromFloat(0.4f)));
    EXPECT_LT(low, 0.22f);
    EXPECT_GT(high, 0.38f);
    // A uniform draw over a width of 0.2 has a standard deviation near 0.058, so the mean of 200
    // draws varies by about 0.004. The tolerance of 0.02 is wide for a uniform spread but catches
    // draws that bunch at one end.
    EXPECT_NEAR(sum / kRuns, 0.3f, 0.02f);
}

// Follows the request record that the node rewrites each frame, then the neutral values it leaves
// on exit.
TEST_F(PositionTest, RagdollRequestsByStateWithInhibitTimesOnceAndTheExitRequest) {
    auto [self, body] = Make(1);
    body->hasRagdoll = true;
    body->ragdoll = RagdollClient{true, true, false, true, {}};
    body->moveLength = 0.0f; // no length: no window
    // A negative force time means that the ragdoll is not forced at all, so that round stays in
    // state 2. The other round changes to state 1 from 0.5 on.
    for (float force : {-1.0f, 0.5f}) {
        ActionRagdoll record{};
        record.State = kRagdollActivateOnCollision;
        record.ForceRagdollTime = force;
        record.Gravity = 9.0f;
        record.TimeToInhibitRoll = 2.0f;
        record.ActivateOnWallCollision = 1;
        record.WallCollisionDetectionStart = 0.0f;
        record.WallCollisionDetectionStop = 0.55f;
        // The first round ends with the exit request in this record; clearing it makes the second
        // round prove its own writes.
        body->ragdoll.request = RagdollRequest{};
        move.clock.time = 0.0f;
        goScript* node = SpawnRecord(*self, record, "SCR_Ragdoll");
        const RagdollRequest& r = body->ragdoll.request;
        EXPECT_EQ(HelperOf<SCR_Ragdoll>(node)->windowSeconds, 0.0f);
        // For a force time of 0.5, 0.3 comes before it, 0.6 is the first forced frame and the last
        // two follow it. Wall detection stops at 0.55, so 0.3 alone has it on in the forced round.
        for (float t : {0.3f, 0.6f, 0.7f, 0.9f}) {
            move.clock.time = t;
            Frame();
            const bool forced = force >= 0.0f && t >= force;
            EXPECT_EQ(r.state, forced ? 1 : 2) << force << " at " << t;
            EXPECT_EQ(r.source, 4);
            // The record gives gravity as a positive 9 and the request carries it pointing down,
            // with the sign turned.
            EXPECT_EQ(r.gravity, -9.0f);
            EXPECT_EQ(r.onWall, !forced && t <= 0.55f);
            // At 0.6 the comparison with the same float literal is false, so the first forced
            // request still expects the 2 s. From 0.7 on it must be 0, or the roll would be
            // inhibited afresh each frame.
            EXPECT_EQ(r.inhibitRoll, forced && t > 0.6f ? 0.0f : 2.0f)
                << "only until the first state-1 request";
        }
        End(node);
        // The exit request undoes every field that the node changed, so the next user of the
        // client does not inherit this action's gravity or roll time.
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.gravity, -9.81f);
        EXPECT_EQ(r.velocityFromAnimation, 1.0f);
        EXPECT_EQ(r.windowSeconds, 1.0f);
        EXPECT_TRUE(r.allowImpulse);
        EXPECT_EQ(r.inhibitRoll, 0.0f);
    }
    body->ragdoll.capable = false;
    ActionRagdoll record{};
    goScript* node = SpawnRecord(*self, record, "SCR_Ragdoll");
    // No frame has run yet, so the node gives up as it starts.
    EXPECT_NE(node->flags & kScriptNodeFinished, 0) << "no ragdoll-capable client";
    End(node);
}

// ---------------------------------------------------------------------------------------------
// Joints and stances

class JointTest : public BodyNodeTest {};

// A row of the matrix is where that axis ends up. The last case tells the order apart: with x
// first the y axis goes to z and then to x, giving (1, 0, 0). With y first the x row would be (0,
// 1, 0) instead of (0, 0, -1).
TEST_F(JointTest, RotationsAreRxRyRzForRowVectorsWithTheTranslationZeroed) {
    const struct {
        float x, y, z;
        F3 xRow, yRow, zRow;
    } rows[] = {
        {30, 0, 0, {1, 0, 0}, {0, 0.8660254f, 0.5f}, {0, -0.5f, 0.8660254f}},
        {0, 90, 0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {90, 90, 0, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, // x applied first
    };
    auto [self, body] = Make(1);
    Joint joint{0xABCDull, Mat44_Identity(), Mat44_Identity()};
    joint.local.r[3] = Vec4_Set(0.3f, 0.4f, 0.5f, 1.0f);
    // The wanted joint sits at index 1 behind another one, so a lookup that fell back to index 0
    // would be noticed.
    body->joints = {Joint{0x1ull, Mat44_Identity(), Mat44_Identity()}, joint};
    for (const auto& row : rows) {
        ActionSetJointRotation record{};
        record.X = row.x, record.Y = row.y, record.Z = row.z;
        record.Joint = 0xABCDull;
        goScript* node = SpawnRecord(*self, record, "SCR_SetJointRotation");
        // Taken after the spawn, so the difference counts the marks made by this one frame and not
        // those of earlier rows.
        const int before = body->dirtyMarks;
        Frame();
        const Mat44& m = body->joints[1].local;
        for (int i = 0; i < 3; ++i) {
            const F3 expected = i == 0 ? row.xRow : i == 1 ? row.yRow : row.zRow;
            const F3 got = F3_Row(m, i);
            EXPECT_NEAR(got.x, expected.x, 1e-6f) << row.x << row.y << " row " << i;
            EXPECT_NEAR(got.y, expected.y, 1e-6f) << row.x << row.y << " row " << i;
            EXPECT_NEAR(got.z, expected.z, 1e-6f) << row.x << row.y << " row " << i;
        }
        EXPECT_EQ(F3_Length(F3_Row(m, 3)), 0.0f) << "the rest translation is pulled onto the parent";
        EXPECT_EQ(body->dirtyMarks, before + 1);
        End(node);
    }
    ActionSetJointRotation missing{};
    // This name gets index -1 from the double. The node must then touch no matrix and must not
    // mark the skeleton dirty.
    missing.Joint = 0x99ull;
    goScript* node = SpawnRecord(*self, missing, "SCR_SetJointRotation");
    const int before = body->dirtyMarks;
    Frame();
    EXPECT_EQ(body->dirtyMarks, before) << "a joint the skeleton lacks";
    End(node);
}

// Both changes happen at once, at spawn and at End, so no frame is run. Stopping eases towards
// amplitude 0 and frequency 1 and does not cut off.
TEST_F(JointTest, BreathingChannelsAtStartAndStop) {
    auto [self, body] = Make(1);
    ActionBreathing record{};
    record.Amplitude = 0.4f, record.Frequency = 2.5f, record.BreathingTweenTime = 2.0f;
    goScript* node = SpawnRecord(*self, record, "SCR_Breathing");
    const BreathingChannels& c = body->breathing;
    EXPECT_EQ(Vec4_GetX(c.amplitude.target), 0.4f);
    EXPECT_EQ(Vec4_GetX(c.frequency.target), 2.5f);
    EXPECT_EQ(Vec4_GetX(c.tweenTime.target), 2.0f);
    EXPECT_EQ(c.amplitude.restart, 1);
    // Stands in for a tween that has been picked up and is half done. Without it the final checks
    // on elapsed and restart would pass on values left from the start.
    body->breathing.amplitude.elapsed = 1.0f;
    body->breathing.amplitude.restart = 0;
    End(node);
    EXPECT_EQ(Vec4_GetX(c.amplitude.target), 0.0f);
    EXPECT_EQ(Vec4_GetX(c.frequency.target), 1.0f);
    EXPECT_EQ(Vec4_GetX(c.tweenTime.target), 2.0f) << "back over the same 2 s";
    EXPECT_EQ(c.amplitude.elapsed, 0.0f);
    EXPECT_EQ(c.amplitude.restart, 1);
}

// Covers three cases: a pointer stance handed from one node to a second, a soldier stance stored
// by value, and a shift without the restore flag.
TEST_F(JointTest, StanceShiftsRestoreWithUser1AcrossATakeOverAndFromTheSoldierCopy) {
    auto [self, body] = Make(1);
    // The first byte tells which kind of stance the record is. Static storage is needed because
    // the double keeps the bare pointer for combat stances.
    static const uint8_t before[8] = {kStanceCombat, 1}, shifted[8] = {kStanceCombat, 2};
    body->combatStance = before;
    ActionStanceShift first{}, second{};
    first.Stance = second.Stance = shifted;
    goScript* a = SpawnRecord(*self, first, "SCR_StanceShift", 0.0f, 1.0f, kFUser1);
    EXPECT_EQ(body->combatStance, shifted);
    EXPECT_EQ(body->gathers, 1);
    // The current stance is already the shifted one, so the second node has to take over what the
    // first had saved. Saving the current stance itself would make its restore below do nothing.
    goScript* b = SpawnRecord(*self, second, "SCR_StanceShift", 0.0f, 1.0f, kFUser1);
    EXPECT_NE(a->flags & kScriptNodeFinished, 0) << "the second takes the first over";
    End(a);
    EXPECT_EQ(body->combatStance, shifted) << "the parked helper restores nothing";
    End(b);
    EXPECT_EQ(body->combatStance, before) << "back to the stance before the first";

    uint8_t soldier[kSoldierStanceRecordSize] = {kStanceSoldier, 9, 9, 9};
    // Fills the body with a value unlike the new record's 9. Setting the stance overwrites these
    // bytes in place, so the node needs a copy of them; a saved pointer would show the new bytes.
    std::memset(body->soldierStance, 7, sizeof body->soldierStance);
    body->soldierStance[0] = kStanceSoldier;
    ActionStanceShift shift{};
    shift.Stance = soldier;
    goScript* node = SpawnRecord(*self, shift, "SCR_StanceShift", 0.0f, 1.0f, kFUser1);
    EXPECT_EQ(body->soldierStance[1], 9);
    End(node);
    EXPECT_EQ(body->soldierStance[1], 7) << "restored from the copy";

    ActionStanceShift kept{};
    kept.Stance = shifted;
    body->combatStance = before;
    node = SpawnRecord(*self, kept, "SCR_StanceShift");
    End(node);
    EXPECT_EQ(body->combatStance, shifted) << "without kFUser1 the stance stays";
}

// At namespace scope because the service callbacks capture nothing and have no other place to
// count.
int g_constructs = 0, g_updates = 0, g_destructs = 0;

// The type as registered has neither an update callback nor an instance pool. Creating a node
// fills in the callbacks in that node's own descriptor.
TEST_F(JointTest, HeadTrackingIsARawTypeWhoseCallbacksLiveInTheNodesCopy) {
    g_constructs = g_updates = g_destructs = 0;
    HeadTrackingServices services{[](void*, const void*) { ++g_constructs; },
                                  [](void*, goScript*) { ++g_updates; }, [](void*) { ++g_destructs; }};
    HeadTracking_Install(&services);
    const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase("SCR_HeadTracking"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->onUpdate, nullptr);
    EXPECT_EQ(type->instancePool, nullptr);
    auto [self, body] = Make(1);
    (void)body;
    // A bare action header with no parameters of its own. SpawnRecord needs a record with a head
    // member, so the creation is written out here.
    ActionScript record = scripttest::Def("SCR_HeadTracking", 0, 1).head;
    ScriptNodeParams params;
    params.objectId = self->id;
    params.move = &move;
    params.definition = &record;
    params.typeHash = record.ScriptName;
    goScript* node = ms::script::Create(params, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(g_constructs, 1);
    EXPECT_NE(node->instance, nullptr);
    EXPECT_EQ(node->desc.onUpdate, &SCR_HeadTracking_Execute);
    EXPECT_EQ(node->desc.onDestroy, &SCR_HeadTracking_Destroy);
    // Creating the node already runs the first update, so the count is 2, not 1, after the first
    // frame.
    EXPECT_EQ(g_updates, 1) << "one update at once";
    Frame();
    EXPECT_EQ(g_updates, 2);
    EXPECT_EQ(type->onUpdate, nullptr) << "the registered record is left alone";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    Release();
    EXPECT_EQ(g_destructs, 1);
    // Uninstalled after the node is gone, since destroying it goes through these services, and
    // before the local table goes out of scope.
    HeadTracking_Install(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Locomotion

class LocomotionTest : public BodyNodeTest {};

// Nodes of this type do not take each other over: several run side by side, each with an entry,
// and they may stop in any order.
TEST_F(LocomotionTest, ParameterEntriesPushAndEachStopRemovesItsRecord) {
    auto [self, body] = Make(1);
    // Entries are identified by address and the values are not read. Static storage keeps both
    // addresses distinct and valid for as long as the stack may hold them.
    static const int paramsA = 1, paramsB = 2;
    ActionLocomotionParams a{}, b{};
    a.Params = &paramsA, b.Params = &paramsB;
    goScript* na = SpawnRecord(*self, a, "SCR_LocomotionParams");
    goScript* nb = SpawnRecord(*self, b, "SCR_LocomotionParams");
    LocomotionDouble& l = body->locomotion;
    ASSERT_EQ(l.top, 2);
    EXPECT_EQ(l.stack[1].params, &paramsA);
    EXPECT_EQ(l.stack[2].params, &paramsB);
    EXPECT_NE(l.stack[1].id, l.stack[2].id);
    End(na);
    EXPECT_EQ(l.top, 1);
    EXPECT_EQ(l.stack[1].params, &paramsB) << "B moved down";
    End(nb);
    EXPECT_EQ(l.top, 0);

    std::vector<goScript*> nodes;
    // All eight nodes use the same record. Seven pushes fill slots 1 to 7 and the eighth gets 0
    // back from Push.
    for (int i = 0; i < 8; ++i) nodes.push_back(SpawnRecord(*self, a, "SCR_LocomotionParams"));
    EXPECT_EQ(l.top, 7) << "seven above the controller's own";
    EXPECT_FALSE(HelperOf<SCR_LocomotionParams>(nodes.back())->pushed);
    // Removal goes by pointer and would empty the whole stack here, so the node whose push was
    // refused must not ask for it.
    End(nodes.back());
    EXPECT_EQ(l.top, 7) << "a refused push removes nothing";
    End(nodes[0]);
    EXPECT_EQ(l.top, 0) << "every entry of that record";
    // Their entries went with the first node's, so these stops find nothing to remove and must
    // leave top at 0, not below it.
    for (int i = 1; i < 7; ++i) End(nodes[size_t(i)]);
    EXPECT_EQ(l.top, 0);
}

// Three blocks, one for each way of shaping the override: a plain scale, a limit that widens with
// progress, and damping over time.
TEST_F(LocomotionTest, OverrideDirectionScaleFanOutAndDamping) {
    auto [self, body] = Make(1); // facing -z
    const F3 facing{0.0f, 0.0f, -1.0f};
    const F3 right90{1.0f, 0.0f, 0.0f};
    body->locomotion.desiredDirection = F3_Vec(right90);
    {
        ActionLocomotionOverrideTargetDir record{};
        record.Scale = 0.5f;
        record.MinAngle = record.MaxAngle = 0.0f; // not applied with a scale
        goScript* node = SpawnRecord(*self, record, "SCR_LocomotionOverrideTargetDir");
        Frame();
        const F3 d = Of(body->locomotion.overrideDirection);
        // Half of a 90 degree turn is 45. The angle has no sign, so the distance to right90 is
        // checked as well: a turn to the wrong side would be 135 degrees from it.
        EXPECT_NEAR(AngleBetween(d, facing), 45.0f, 1e-3f);
        EXPECT_NEAR(AngleBetween(d, right90), 45.0f, 1e-3f);
        EXPECT_EQ(Vec4_GetW(body->locomotion.overrideDirection), 1.0f);
        EXPECT_EQ(body->locomotion.overrideSet, 1);
        End(node);
        EXPECT_EQ(body->locomotion.overrideSet, 0);
    }
    // Built with the nodes' own yaw and turn functions, taking 60/90 of the measured quarter turn,
    // so the test does not depend on which way yaw is positive.
    const F3 at60 =
        Locomotion_TurnHeading(facing, Vec_YawBetween(F3_Vec(facing), F3_Vec(right90)) * (60.0f / 90.0f));
    body->locomotion.desiredDirection = F3_Vec(at60);
    // The fan-out runs from 0.2 to 0.6. At 0.1 no turn is allowed yet, at 0.4 half of it is, (0.4
    // - 0.2) / 0.4 = 0.5 or 30 of the 60 degrees, and at 0.7 the full 60.
    for (const auto& [progress, expected] : {std::pair{0.1f, 0.0f}, {0.4f, 30.0f}, {0.7f, 60.0f}}) {
        ActionLocomotionOverrideTargetDir record{};
        // The limits of 90 degrees lie beyond the 60 asked for and a damping of 1 applies the turn
        // in full, so the fan-out alone decides the result.
        record.MinAngle = -90.0f, record.MaxAngle = 90.0f, record.AngleDamping = 1.0f;
        record.FanOutStartPercent = 0.2f, record.FanOutEndPercent = 0.6f;
        move.clock.time = progress;
        goScript* node = SpawnRecord(*self, record, "SCR_LocomotionOverrideTargetDir");
        Frame();
        EXPECT_NEAR(AngleBetween(Of(body->locomotion.overrideDirection), facing), expected, 0.05f)
            << progress;
        End(node);
    }
    {
        body->frameTime = 1.0f / 60.0f;
        ActionLocomotionOverrideTargetDir record{};
        record.MinAngle = -90.0f, record.MaxAngle = 90.0f, record.AngleDamping = 0.1f;
        // The first frame settles the override on the facing direction. The second then starts
        // from 0 degrees and closes a tenth of the 60, which is 6.
        body->locomotion.desiredDirection = F3_Vec(facing);
        goScript* node = SpawnRecord(*self, record, "SCR_LocomotionOverrideTargetDir");
        Frame();
        body->locomotion.desiredDirection = F3_Vec(at60);
        Frame();
        EXPECT_NEAR(AngleBetween(Of(body->locomotion.overrideDirection), facing), 6.0f, 0.05f)
            << "10 % a frame";
        End(node);
    }
}

// The camera keeps its identity matrix. The first node changes its own creature, while the second
// changes whichever creature is the player.
TEST_F(LocomotionTest, FacingRestrictionAndTheQuickTurnOnThePlayer) {
    auto [self, body] = Make(1);
    Bodies::Get().hasCamera = true; // view -z
    // Straight behind the view, 180 degrees off, so the limit cuts it to 45. Either side would be
    // equally near, which is why the check uses the unsigned angle.
    body->moveState = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    ActionRestrictFacingDir record{};
    record.MinAngle = -45.0f, record.MaxAngle = 45.0f;
    goScript* node = SpawnRecord(*self, record, "SCR_RestrictFacingDir");
    Frame();
    EXPECT_NEAR(AngleBetween(Of(body->moveState), {0.0f, 0.0f, -1.0f}), 45.0f, 1e-3f)
        << "input behind the camera";
    End(node);

    auto [p, player] = Make(2);
    Bodies::Get().player = p->Token();
    Bodies::Get().quickTurn = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    ActionScript turn = scripttest::Def("SCR_LocomotionSetQuickTurnDir", 0, 1).head;
    ScriptNodeParams params;
    // The node is created on creature 1 while the player is creature 2, so the checks below can
    // tell which body was written.
    params.objectId = self->id, params.move = &move, params.definition = &turn,
    params.typeHash = turn.ScriptName;
    node = ms::script::Create(params, nullptr);
    Frame();
    EXPECT_EQ(Vec4_GetX(player->moveState), 1.0f);
    EXPECT_EQ(player->locomotion.overrideSet, 1);
    EXPECT_EQ(body->locomotion.overrideSet, 0) << "the player's creature, not the node's";
    End(node);
    EXPECT_EQ(player->locomotion.overrideSet, 0);
}

// ---------------------------------------------------------------------------------------------
// Tether

class TetherTest : public BodyNodeTest {
protected:
    // Puts the creature at the origin and the target on +x, with a rope 5 units long. Strafing
    // along -x is then outwards, and a distance above 5 makes the rope taut.
    std::pair<scripttest::Creature*, Body*> Tethered(float distance) {
        auto [self, body] = Make(1);
        auto [t, target] = Make(2, distance, 0.0f, 0.0f);
        target->hasTetherData = true;
        target->tetherData = TetherData{5.0f, 0xBA4Cull, 0x6u};
        target->tether.defaultFlagMask = 0x4u;
        target->tether.flagMask = 0x4u;
        body->tether.targetHandle = target->handle;
        targetBody = target;
        return {self, body};
    }
    // Sends the message a strafing creature would and returns the answer. The 99s mark an
    // untouched message, so a result of 99 means that the node did not answer. Sending can also
    // add move requests, so tests that count those have to allow for it.
    F3 Strafe(Body& body, F3 v) {
        msg::StrafeVelocityModifier m;
        m.velocity = F3_Vec(v);
        m.adjusted = Vec4_Set(99, 99, 99, 0);
        EXPECT_TRUE(msg::Send(&body.listeners, &m));
        return Of(m.adjusted);
    }
    // Points into the double's map, so it holds until the bodies are reset.
    Body* targetBody = nullptr;
};

// Only the part of the velocity that points away from the target is reduced; speed towards it and
// across the rope passes unchanged.
TEST_F(TetherTest, OutwardStrafingLosesItsSpeedAlongTheTautRope) {
    auto [self, body] = Tethered(6.0f);
    ActionTether record{};
    goScript* node = SpawnRecord(*self, record, "SCR_Tether");
    EXPECT_NEAR(Strafe(*body, {-4.0f, 0.0f, 0.0f}).x, 0.0f, 1e-6f) << "k = 1 at 6 units";
    EXPECT_EQ(Strafe(*body, {4.0f, 0.0f, 0.0f}).x, 4.0f) << "toward the target";
    const F3 sideways = Strafe(*body, {0.0f, 0.0f, 3.0f});
    EXPECT_EQ(sideways.z, 3.0f);
    EXPECT_EQ(sideways.x, 0.0f);
    ASSERT_FALSE(body->moveRequests.empty());
    EXPECT_EQ(body->moveRequests.back().first, kCombatMoveTetherTaut);
    targetBody->Place(5.2f, 0.0f, 0.0f);
    // At 0.2 past the rope length the reduction is partial: 4 * (1 - 0.4) = 2.4 is left. At a full
    // unit past it nothing was left.
    EXPECT_NEAR(Strafe(*body, {-4.0f, 0.0f, 0.0f}).x, -2.4f, 1e-5f) << "k = 0.4 at 5.2";
    targetBody->Place(4.0f, 0.0f, 0.0f);
    EXPECT_EQ(Strafe(*body, {-4.0f, 0.0f, 0.0f}).x, 99.0f) << "slack rope: the message is left alone";
    End(node);
    EXPECT_EQ(Tether_AdjustVelocity({-4.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 6.0f, 0.0f).x, -4.0f) << "L = 0";
}

// The rope is slack at 3 units, so this covers what the tether sets for its whole time, taut or
// not. A take-over must not set it twice or clear it early.
TEST_F(TetherTest, FlagsBankAndMaskHoldForTheWindowAndASecondNodeTakesOver) {
    auto [self, body] = Tethered(3.0f);
    ActionTether first{}, second{};
    goScript* a = SpawnRecord(*self, first, "SCR_Tether");
    EXPECT_EQ(body->tether.slotHandle, targetBody->handle);
    EXPECT_NE(body->tether.creatureFlags & kCreatureTethered, 0u);
    EXPECT_NE(body->tether.moveFlags & kMoveSystemTethered, 0u) << "the target is not the player's";
    EXPECT_EQ(targetBody->controllerTarget, body->handle) << "aimed back at the creature";
    // The default 0x4 combined with the data's mask 0x6 by exclusive or gives 0x2: bit 2 goes off
    // and bit 1 comes on.
    EXPECT_EQ(targetBody->tether.flagMask, 0x2u) << "the mask's bits toggled from the default";
    goScript* b = SpawnRecord(*self, second, "SCR_Tether");
    EXPECT_NE(a->flags & kScriptNodeFinished, 0);
    // Moved out to make the rope taut, since a slack one would give no request from either node
    // and prove nothing.
    targetBody->Place(6.0f, 0.0f, 0.0f);
    (void)Strafe(*body, {-4.0f, 0.0f, 0.0f});
    EXPECT_EQ(body->moveRequests.size(), 1u) << "one answer: the parked helper is silent";
    End(a);
    End(b);
    // One insert and one remove for two nodes: the second took over the first's bank entry, and
    // stopping the parked first node did not remove it.
    EXPECT_EQ(body->bankInserts, 1);
    EXPECT_EQ(body->bankRemoves, 1);
    EXPECT_TRUE(body->banks.empty());
    EXPECT_EQ(body->tether.slotHandle, 0u);
    EXPECT_EQ(body->tether.creatureFlags, 0u);
    EXPECT_EQ(body->tether.moveFlags, 0u);
    EXPECT_EQ(targetBody->tether.flagMask, 0x4u);
}

// The taut request comes from the strafe message, while the lost-target request comes from the
// frame update and repeats for as long as the target is dying.
TEST_F(TetherTest, ADyingTargetAsksForMove55EveryFrameAndTheReactiveControllerIsTethered) {
    auto [self, body] = Tethered(6.0f);
    targetBody->hasReactive = true;
    targetBody->reactive.flags = kReactiveTetherMode;
    targetBody->reactive.tweakKind = 2;
    targetBody->reactive.settingIndex = -1;
    targetBody->reactive.defaultSetting = TetherSetting{120.0f, 60.0f, 0.5f, 0};
    targetBody->reactive.stateValue = 1.0f;
    // The target is at x = 6 and the creature at the origin, so the way back is -x. Its dot
    // product with this axis is -1.
    targetBody->world.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f); // its z axis faces away from the creature
    ActionTether record{};
    goScript* node = SpawnRecord(*self, record, "SCR_Tether");
    EXPECT_EQ(targetBody->reactive.activeFlags, kReactiveTetherActive);
    Frame();
    // The rope is taut at 6 units, but no strafe has been sent and the target lives, so a frame
    // alone asks for nothing.
    EXPECT_TRUE(body->moveRequests.empty());
    (void)Strafe(*body, {-4.0f, 0.0f, 0.0f});
    EXPECT_EQ(targetBody->reactive.pullSlack, 1) << "G = -1 is below the pull cone";
    EXPECT_EQ(targetBody->reactive.pullStops, 1) << "the threshold is passed";
    // Drops the taut request from the strafe above, so that the two left below belong to the two
    // frames with a dying target.
    body->moveRequests.clear();
    targetBody->dying = true;
    Frame(), Frame();
    ASSERT_EQ(body->moveRequests.size(), 2u);
    EXPECT_EQ(body->moveRequests[0].first, kCombatMoveTetherLost);
    End(node);
    EXPECT_EQ(targetBody->reactive.activeFlags, 0u);
}

} // namespace
} // namespace bodytest
