/*
 * Drives the locomotion controller through creature hooks backed by one static World, so that
 * tests decide what the controller reads and can look at what it writes. SetUp installs the hooks
 * and a 60 Hz sample, and Make creates a player or an AI controller on a fake creature. Tests of a
 * single step write the controller's own fields and call that step. Tests of whole frames write
 * the World sample instead, then run UpdateEarly, or UpdateEarlyAll and UpdateLateAll, and check
 * the controller, the speed slots or the move input. TearDown destroys the controllers while the
 * hooks are still installed.
 */
#include "gameplay/movement/locomotion/locomotion_controller.h"

#include "core/math/cubic_curve.h"
#include "core/math/geometry.h"
#include "framework/schema/schema.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/motion_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

using namespace ms;

// One creature double: its sample, move input and speed slots, the focus objects.
struct World {
    LocomotionCreatureSample sample;
    goMoveInput input{};
    // -1 marks a slot as unset, while 0 is a real cap that stops the creature. The values are
    // spelled out because an element left out of the initializer would start at 0.
    float slots[kSpeedLimitSlots] = {-1, -1, -1, -1, -1, -1, -1};
    Vec4 focusPosition = Vec4_Zero();
    Vec4 focusVelocity = Vec4_Zero();
    // Returned by the focusObject hook, to tell whether the focus object's handle still leads to
    // an object.
    bool focusResolves = false;
    bool focusIsCreature = false;
    // Counts the calls of the forcedTargetFinished hook, so that a test can tell one notification
    // from several.
    int32_t finished = 0;
    int32_t frameFacingResets = 0;
    dc::tMotionParams motionSource = MotionParams_MakeDefaults();

    // The hook lambdas capture nothing and ignore the creature they are given, so this one static
    // instance is how they reach the test's state.
    static World& Get() {
        static World w;
        return w;
    }
};

// A made-up address that serves only as a key for Create, Find and Destroy. The hooks here never
// dereference it, and nothing else may, since no object lives there.
goSoldier* const kCreature = reinterpret_cast<goSoldier*>(uintptr_t(0x1000));

class LocomotionControllerTest : public ::testing::Test {
protected:
    // Sets up a fresh world and working hooks before a test creates its controller. Creation
    // depends on the sample, so both have to be in place first.
    void SetUp() override {
        dc::InstallSchema();
        // The static World outlives each test. Without this, slots, counters and samples left by
        // the last test would leak into the next.
        World::Get() = World{};
        LocomotionCreatureHooks hooks{};
        // Copies the whole sample out on each call, so a later change to the World sample reaches
        // the controller only when it samples again.
        hooks.sample = [](goSoldier*, LocomotionCreatureSample* out) {
            *out = World::Get().sample;
            return true;
        };
        // Hands out the World's own input rather than a copy, so what the controller publishes can
        // be read back from World::Get().input.
        hooks.moveInput = [](goSoldier*) { return &World::Get().input; };
        hooks.speedLimits = [](goSoldier*) { return World::Get().slots; };
        hooks.forcedTargetFinished = [](goSoldier*) { ++World::Get().finished; };
        hooks.motionSource = [](goSoldier*) { return &World::Get().motionSource; };
        hooks.resetFrameFacing = [](goSoldier*) { ++World::Get().frameFacingResets; };
        // Writes the position, the velocity and the creature flag in either case; only the return
        // value says whether the object was found.
        hooks.focusObject = [](uint64_t, Vec4* p, Vec4* v, bool* creature) {
            const World& w = World::Get();
            *p = w.focusPosition;
            *v = w.focusVelocity;
            *creature = w.focusIsCreature;
            return w.focusResolves;
        };
        LocomotionCreature_Install(&hooks);
        // Both flags are needed for a normal frame. A test below switches motionRecordActive off
        // and sees the frame facing no longer reset.
        World::Get().sample.motionRecord = World::Get().sample.motionRecordActive = true;
        World::Get().sample.zAxis = Vec4_Set(0, 0, -1, 0); // facing +Z
        // One frame of 1/60 s. Expected first-frame speeds follow from it: 10.5 m/s² gives 10.5 /
        // 60 = 0.175 m/s.
        World::Get().sample.frameTime = 1.0f / 60.0f;
    }
    // Controllers sit in a global list, so those a test leaves behind are destroyed here one by
    // one. The loop ends because Destroy unlinks the first entry. The hooks are removed only
    // afterwards, so that no controller is destroyed without them.
    void TearDown() override {
        while (LocomotionController::First() != nullptr)
            LocomotionController::Destroy(LocomotionController::First()->owner);
        LocomotionCreature_Install(nullptr);
    }
    static LocomotionCreatureSample& Sample() { return World::Get().sample; }
    // Creates the controller as the player's or the AI's, never both. The flags are written before
    // Create because a new controller decides from them whether it starts with pathing on. They
    // stay in the World sample, so later frames see the same kind.
    LocomotionController* Make(bool player) {
        Sample().playerController = player;
        Sample().aiController = !player;
        return LocomotionController::Create(kCreature);
    }
};

TEST_F(LocomotionControllerTest, ANewAIControllerPathsAndAPlayerControllerDoesNot) {
    LocomotionController* ai = Make(false);
    ASSERT_NE(ai, nullptr);
    EXPECT_NE(ai->flags & kLocoPathing, 0);
    EXPECT_EQ(LocomotionController::Find(kCreature), ai);
    // Both controllers use the same creature key, so the AI's has to go before the player's is
    // made.
    LocomotionController::Destroy(kCreature);
    EXPECT_EQ(LocomotionController::Find(kCreature), nullptr);
    LocomotionController* player = Make(true);
    EXPECT_EQ(player->flags & kLocoPathing, 0);
    const LocomotionRuntimeParams d = LocomotionParams::Defaults();
    EXPECT_FLOAT_EQ(d.TargetSpeed, 4.0f);
    // The runtime parameters hold angles in radians: π is 180 degrees and the 0.5235988 below is
    // 30 degrees.
    EXPECT_NEAR(d.RotationSpeed, 3.1415927f, 1e-5f);
    EXPECT_NEAR(d.FacingRotationSpeed, 3.1415927f, 1e-5f);
    EXPECT_FLOAT_EQ(d.StopDistance, 0.5f);
    EXPECT_FLOAT_EQ(d.StartDistance, 0.1f);
    EXPECT_NEAR(d.StraightPathAngle, 0.5235988f, 1e-6f);
    EXPECT_FLOAT_EQ(d.StrafeRotationSpeedOverride, -1.0f);
    EXPECT_FLOAT_EQ(d.Acceleration, -1.0f) << "unset acceleration follows the default curve";
    EXPECT_TRUE(d.Stop);
    EXPECT_FALSE(d.DisableMoveDirInterpolation);
}

// Checks the path from the published info to a branch's decision: the info is measured into
// degrees and validity flags, and the branch compares those measures with the bounds that were set
// on it.
TEST_F(LocomotionControllerTest, TheLocomotionBranchesMeasureThePublishedInformationInDegrees) {
    LocomotionMeasures m{};
    EXPECT_FALSE(LocomotionController_BranchMeasures(kCreature, &m)) << "no controller";
    LocomotionController* c = Make(false);
    LocomotionInfo& i = c->info;
    i.TargetSpeed = 3.0f;
    i.IsPathingEnabled = true;
    i.PathAngle = 0.7f; // about 40 degrees
    // The focus angle below is deliberately not zero. Without a focus it has to be ignored, so the
    // measured difference is 0 and not about 57 degrees.
    i.HasFocus = false;
    i.FocusAngle = 1.0f;
    i.TurnOnStart = true;
    i.IsStrafe = true;
    i.LocoStrafeDir = int16_t(kLSDLeft);
    ASSERT_TRUE(LocomotionController_BranchMeasures(kCreature, &m));
    EXPECT_FLOAT_EQ(m.targetSpeed, 3.0f);
    EXPECT_NEAR(m.pathAngleDegrees, 40.107f, 1e-2f);
    EXPECT_TRUE(m.pathAngleValid);
    EXPECT_EQ(m.focusAngleDifferenceDegrees, 0.0f) << "no focus";
    EXPECT_EQ(m.plantOnApproachStart, 1);
    EXPECT_TRUE(m.hasStrafeDirection);
    EXPECT_EQ(m.strafeDirection, uint16_t(kLSDLeft));
    // Through a branch's bounds: a path angle above 30 degrees, a target speed of at most 2.
    i.IsStrafe = false;
    // The measures are a snapshot taken at the call. After each change to the info they have to be
    // taken again, or the branch would judge the old values.
    ASSERT_TRUE(LocomotionController_BranchMeasures(kCreature, &m));
    BranchLocomotion branch;
    // Only bounds that were set take part. The path angle of 0.7 rad is 40.1 degrees and passes,
    // while 0.4 rad is 22.9 degrees and fails.
    branch.PathAngleGreaterThan.Set(30.0f);
    EXPECT_TRUE(BranchLocomotion_Passes(branch, m));
    i.PathAngle = 0.4f; // about 23 degrees
    ASSERT_TRUE(LocomotionController_BranchMeasures(kCreature, &m));
    EXPECT_FALSE(BranchLocomotion_Passes(branch, m));
    i.IsPathingEnabled = false;
    ASSERT_TRUE(LocomotionController_BranchMeasures(kCreature, &m));
    EXPECT_FALSE(BranchLocomotion_Passes(branch, m)) << "without a path a set path-angle bound fails";
    // A new branch drops the path-angle bound, which would fail without a path anyway. What fails
    // now is the speed bound alone: 3 m/s is more than 2.
    branch = BranchLocomotion{};
    branch.TargetSpeedLessThanEqual.Set(2.0f);
    EXPECT_FALSE(BranchLocomotion_Passes(branch, m));
}

TEST_F(LocomotionControllerTest, PathingSwitchClearsDestinationsAndRequestsAreBounded) {
    LocomotionController* c = Make(false);
    Vec4 points[12];
    for (int i = 0; i < 12; ++i) points[i] = Vec4_Set(float(i), 0, 0, 1);
    points[3] = Vec4_Set(NAN, 0, 0, 1);
    // Of the twelve points one has a NaN coordinate and is dropped. Eleven remain, one more than
    // the limit of ten.
    c->SetDestinations(points, 12, -1.0f, -1.0f, true, false);
    EXPECT_EQ(c->destinationCount, 10) << "NaN dropped, at most ten";
    EXPECT_FLOAT_EQ(Vec4_GetX(c->destinations[4]), 4.0f);
    c->SetPathing(false);
    EXPECT_EQ(c->destinationCount, 0);
    // The same twelve points give ten again, so the forced path has the same limit. Loop mode 7 is
    // not known and becomes 0.
    c->SetForcedPath(points, 12, -1.0f, 0.5f, 7, 3.0f);
    EXPECT_EQ(c->forcedPathCount, 10);
    EXPECT_EQ(c->forcedLoopMode, 0) << "an unknown loop mode stays put";
    c->PauseForcedPath(true);
    EXPECT_EQ(c->forcedPathPaused, 1);
    // Clearing also has to undo the pause. The second pause request then finds no forced path and
    // leaves the flag at 0.
    c->ClearForcedPath();
    c->PauseForcedPath(true);
    EXPECT_EQ(c->forcedPathPaused, 0) << "no forced path: nothing to pause";
    // The NaN arguments land at indices 1 and 3 of the parameters and are replaced by 0 and π, so
    // that no NaN gets into the steering.
    c->SetNavCurve(42, 1.0f, NAN, 0.5f, NAN, 2.0f);
    EXPECT_FLOAT_EQ(c->navCurveParams[1], 0.0f);
    EXPECT_NEAR(c->navCurveParams[3], 3.1415927f, 1e-6f);
    EXPECT_FALSE(c->HasNavCurve()) << "a curve without length counts as none";
}

// Fills the override stack, takes one record out of its middle and checks the merge. The
// topOverride field is the index of the last entry, so -1 means an empty stack and 6 a full one.
TEST_F(LocomotionControllerTest, OverridesStackToSevenAndRemoveEveryEntryOfARecord) {
    LocomotionController* c = Make(false);
    dc::tLocomotionParams a, b;
    LocomotionParams_InitDefaults(&a);
    LocomotionParams_InitDefaults(&b);
    a.TargetSpeed = 1.5f;
    // A field takes part in the merge only when its null flag is cleared. Setting the value alone
    // would leave the default in force.
    a.TargetSpeed_IsNull = 0;
    const uint64_t first = c->PushParamsOverride(&a);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(c->PushParamsOverride(&b), first + 1);
    EXPECT_NE(c->PushParamsOverride(&a), 0u);
    // The stack now holds a, b, a, b, b, b, b, which are seven entries. The next push returns 0,
    // the value that stands for no handle.
    for (int i = 0; i < 4; ++i) EXPECT_NE(c->PushParamsOverride(&b), 0u);
    EXPECT_EQ(c->PushParamsOverride(&a), 0u) << "the eighth is refused";
    // Takes out all five entries of b with one call. The two of a close up to indices 0 and 1.
    c->RemoveParamsOverride(&b);
    EXPECT_EQ(c->topOverride, 1) << "both entries of a stay";
    c->UpdateEarly();
    EXPECT_FLOAT_EQ(c->params.TargetSpeed, 1.5f) << "the override is merged";
    c->RemoveParamsOverride(&a);
    EXPECT_EQ(c->topOverride, -1);
    // A negative acceleration clears the override again, since -1 is its unset value.
    c->SetAccelerationOverride(2.0f);
    c->SetAccelerationOverride(-1.0f);
    EXPECT_FLOAT_EQ(c->accelerationOverride, -1.0f);
}

// Checks that UpdateEarly rebuilds the motion source from nothing each frame and sets only the
// float height in it, with or without an override.
TEST_F(LocomotionControllerTest, EachFrameRefillsTheCreaturesMotionSourceWithOnlyItsFloatHeight) {
    LocomotionController* c = Make(true);
    dc::tLocomotionParams lift;
    LocomotionParams_InitDefaults(&lift);
    lift.FloatHeight = 0.75f;
    lift.FloatHeight_IsNull = 0;
    ASSERT_NE(c->PushParamsOverride(&lift), 0u);
    dc::tMotionParams& source = World::Get().motionSource;
    // Stands for a value left by an earlier frame. The update has to turn it back to null, or an
    // old speed limit would last forever.
    source.MaxSpeed = 2.0f;
    source.MaxSpeed_IsNull = 0; // what the last frame left is gone
    c->UpdateEarly();
    EXPECT_EQ(source.MaxSpeed_IsNull, 1);
    EXPECT_EQ(source.FloatHeight_IsNull, 0);
    EXPECT_FLOAT_EQ(source.FloatHeight, 0.75f);
    c->RemoveParamsOverride(&lift);
    c->UpdateEarly();
    EXPECT_EQ(source.FloatHeight_IsNull, 0) << "set even at the default height";
    EXPECT_FLOAT_EQ(source.FloatHeight, 0.0f);
    EXPECT_EQ(World::Get().frameFacingResets, 2) << "the creature's frame facing back to -1 each frame";
    Sample().motionRecordActive = false;
    // Without the Reset the controller would still count as initialised from the two frames
    // before, and the inactive motion record would not be tested.
    c->Reset(); // initialised again once its motion is on
    c->UpdateEarly();
    EXPECT_EQ(World::Get().frameFacingResets, 2) << "not for a creature whose motion is not on yet";
}

// A creature near the player that has been stuck running stops for it (the yield slot 0), unless
// it is in a synchronised or attached move, the game is in combat or it holds the higher motion
// priority; the companion keeps a smaller gap. Once it no longer yields, the slot lets go.
TEST_F(LocomotionControllerTest, AStuckCreatureNearThePlayerStopsForItUnlessSomethingOutweighsIt) {
    // One row of conditions and the yield slot expected from it: 0 when the creature stops, -1
    // when it does not. The creature stands at the origin, so playerX is also the distance.
    struct Case {
        const char* what;
        float playerX;
        bool hasPlayer, companion, combat, outranks, attached, player;
        float stuck;
        float slot;
    };
    // The rows bracket the limits. A distance of 1.9 m yields and 2.0 m does not; for the
    // companion 1.4 m yields and 1.6 m does not. The other rows each switch on one reason not to
    // yield, at a distance where the creature would otherwise stop.
    const Case cases[] = {
        {"near and stuck", 1.9f, true, false, false, false, false, false, 0.5f, 0.0f},
        {"not stuck", 1.9f, true, false, false, false, false, false, 0.0f, -1.0f},
        {"two metres off", 2.0f, true, false, false, false, false, false, 0.5f, -1.0f},
        {"the companion at 1.4 m", 1.4f, true, true, false, false, false, false, 0.5f, 0.0f},
        {"the companion at 1.6 m", 1.6f, true, true, false, false, false, false, 0.5f, -1.0f},
        {"no player", 1.0f, false, false, false, false, false, false, 0.5f, -1.0f},
        {"in combat", 1.0f, true, false, true, false, false, false, 0.5f, -1.0f},
        {"it outranks the player", 1.0f, true, false, false, true, false, false, 0.5f, -1.0f},
        {"in a synchronised move", 1.0f, true, false, false, false, true, false, 0.5f, -1.0f},
        {"a player's own creature", 1.0f, true, false, false, false, false, true, 0.5f, -1.0f},
    };
    LocomotionController* c = Make(false);
    float* slot = &World::Get().slots[kSpeedLimitYieldToPlayer];
    // The slot goes back to unset before each row because a 0 in it means the creature is already
    // yielding. Left over from the first row, it would keep the second one, which is not stuck, at
    // 0.
    for (const Case& k : cases) {
        *slot = -1.0f;
        // UpdateYield is called alone, with no sampling before it, so the values go straight into
        // the controller and not into the World sample.
        c->position = Vec4_Set(0, 0, 0, 1);
        c->sample.hasPlayer = k.hasPlayer;
        c->sample.playerPosition = Vec4_Set(k.playerX, 0, 0, 1);
        c->sample.companion = k.companion;
        c->sample.combat = k.combat;
        c->sample.outranksPlayer = k.outranks;
        c->sample.attachedOrSynced = k.attached;
        c->sample.playerController = k.player;
        c->info.StuckTime = k.stuck;
        c->UpdateYield();
        EXPECT_EQ(*slot, k.slot) << k.what;
    }
    // Stopped for the player: held while it yields, even once no longer stuck; let go with the
    // stuck timer reset when the player walks off.
    c->sample = LocomotionCreatureSample{};
    c->sample.hasPlayer = true;
    c->sample.playerPosition = Vec4_Set(1.0f, 0, 0, 1);
    c->info.StuckTime = 0.5f;
    c->UpdateYield();
    ASSERT_EQ(*slot, 0.0f);
    // Being stuck is needed only to start yielding. A creature that has stopped for the player no
    // longer counts as stuck, so asking for it again would make it start and stop in turn.
    c->info.StuckTime = 0.0f;
    c->UpdateYield();
    EXPECT_EQ(*slot, 0.0f) << "held while it yields";
    // A value other than 0, so that the reset on letting go can be seen. Without that reset the
    // creature could yield again at once on its old stuck time.
    c->stuckTime = 3.0f;
    c->sample.playerPosition = Vec4_Set(5.0f, 0, 0, 1);
    c->UpdateYield();
    EXPECT_EQ(*slot, -1.0f);
    EXPECT_EQ(c->stuckTime, 0.0f);
}

// Covers the getters where a plain division or normalisation would go wrong: a tiny maximum speed,
// a focus at zero distance, a zero direction, and a predicted focus.
TEST_F(LocomotionControllerTest, QueriesAtTheirLimits) {
    LocomotionController* c = Make(false);
    c->currentSpeed = 1.0f;
    // A maximum this small gives the ratio 0. Dividing would give 1 / 0.01 = 100.
    c->maxSpeed = 0.01f;
    EXPECT_EQ(c->GetSpeedRatio(), 0.0f);
    c->maxSpeed = 2.0f;
    EXPECT_FLOAT_EQ(c->GetSpeedRatio(), 0.5f);
    c->velocity = Vec4_Set(3, 4, 12, 9);
    EXPECT_FLOAT_EQ(c->GetSpeed(), 13.0f) << "w is no part of the speed";

    c->position = Vec4_Set(3, 0, 4, 1);
    c->facing = Vec4_Set(1, 0, 0, 0);
    c->SetFocus(LocomotionFocus::Point(c->position));
    EXPECT_FLOAT_EQ(Vec4_GetX(c->GetFocusDirection()), 1.0f)
        << "a focus on its own position gives the facing";
    // A zero direction falls back to +Z, not to the facing, which is +X here.
    c->SetFocus(LocomotionFocus::Direction(Vec4_Zero()));
    EXPECT_FLOAT_EQ(Vec4_GetZ(c->GetFocusDirection()), 1.0f);

    World::Get().focusResolves = true;
    World::Get().focusIsCreature = true;
    // The focus is 10 m ahead along z. Its 75 m/s over 0.13333334 s moves it 10 m along x, so the
    // predicted offset is (10, 0, 10) and its unit form has √0.5 in both x and z.
    World::Get().focusPosition = Vec4_Set(3, 0, 14, 1);
    World::Get().focusVelocity = Vec4_Set(75, 0, 0, 0); // 10 m to the side in 0.13333334 s
    c->SetFocus(LocomotionFocus::Object(7));
    const Vec4 predicted = c->GetFocusDirectionPredicted();
    EXPECT_NEAR(Vec4_GetX(predicted), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(predicted), std::sqrt(0.5f), 1e-4f);
    World::Get().focusIsCreature = false;
    // The only path point lies 10 m behind on z, so the desired direction is -Z. That tells it
    // apart from the facing (+X) and from the focus (+Z).
    c->path.SetPoints((const Vec4[]){Vec4_Set(3, 0, -6, 1)}, 1, -1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(c->GetFocusDirectionPredicted()), -1.0f)
        << "no creature: the desired direction";

    // Both limits belong to the place itself: exactly 0.3 m and exactly 30 degrees still count.
    // 0.301 m fails on distance alone, and 0.53 rad, about 30.4 degrees, on angle alone.
    const Vec4 p = Vec4_Set(0, 0, 0, 1), f = Vec4_Set(0, 0, 1, 0);
    const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
    EXPECT_TRUE(IsInPlace(p, f, Vec4_Set(0.3f, 0, 0, 1), Vec4_Set(s30, 0, c30, 0)));
    EXPECT_FALSE(IsInPlace(p, f, Vec4_Set(0.301f, 0, 0, 1), f));
    EXPECT_FALSE(IsInPlace(p, f, p, Vec4_Set(std::sin(0.53f), 0, std::cos(0.53f), 0)));
}

// The first slot that is not -1 decides, so movement's own caps win over the script's (the last
// slot), and a negative slot ahead of them ends the search without a cap.
TEST_F(LocomotionControllerTest, TheFirstSetSpeedSlotCapsAndTheScriptsSlotComesLast) {
    // A row lists the slots to set as pairs of index and value. Slots not listed stay at -1, and
    // the order within the list has no effect, because the search follows the slot indices.
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int32_t, float>> set;
        float expected;
    };
    // The 10 is the creature's own maximum. In the last row the script asks for 12 and still gets
    // 10, since a cap can only lower the maximum.
    const Case cases[] = {
        {"no slot set", {}, 10.0f},
        {"the script's cap", {{kSpeedLimitScript, 1.5f}}, 1.5f},
        {"a forced move above the script's cap",
         {{kSpeedLimitScript, 1.0f}, {kSpeedLimitForcedTarget, 2.5f}},
         2.5f},
        {"yielding before the traversal approach",
         {{kSpeedLimitTraversalApproach, 1.0f}, {kSpeedLimitYieldToPlayer, 0.0f}},
         0.0f},
        {"a forced move before yielding",
         {{kSpeedLimitYieldToPlayer, 0.0f}, {kSpeedLimitForcedTarget, 3.0f}},
         3.0f},
        {"a negative slot first", {{0, -2.0f}, {kSpeedLimitScript, 1.0f}}, 10.0f},
        {"never above the creature's own", {{kSpeedLimitScript, 12.0f}}, 10.0f},
    };
    Sample().creatureMaxSpeed = 10.0f;
    LocomotionController* c = Make(false);
    for (const Case& k : cases) {
        for (float& slot : World::Get().slots) slot = -1.0f;
        for (const auto& [slot, value] : k.set) World::Get().slots[slot] = value;
        // Sampling is the step that works out maxSpeed from the creature's maximum and the slots,
        // so it has to run again after they change.
        ASSERT_TRUE(c->SampleCreature());
        EXPECT_FLOAT_EQ(c->maxSpeed, k.expected) << k.what;
    }
}

TEST_F(LocomotionControllerTest, AccelerationAndDecelerationDefaultsChangeAtTheirSpeedBoundaries) {
    LocomotionController* c = Make(false);
    c->maxSpeed = 10.0f;
    c->frameTime = 0.1f;
    c->state = 2;
    c->flags &= uint8_t(~kLocoPathing);
    // With a frame of 0.1 s the rows give the default rates. Acceleration is 10.5 m/s² below 3 m/s
    // and 3 from there on, so 3.0 becomes 3.3. Deceleration is 8.5 below 1 m/s and 5.5 from there
    // on, so 1.0 becomes 0.45. The boundary speed itself belongs to the upper band.
    const struct {
        float current, target, after;
    } cases[] = {
        {2.9f, 4.0f, 2.9f + 1.05f}, {3.0f, 4.0f, 3.3f}, {0.9f, 0.0f, 0.9f - 0.85f}, {1.0f, 0.0f, 0.45f}};
    for (const auto& k : cases) {
        c->currentSpeed = k.current;
        c->params.TargetSpeed = k.target;
        c->UpdateSpeed();
        EXPECT_NEAR(c->currentSpeed, k.after, 1e-5f) << k.current << " → " << k.target;
    }
    c->params.Acceleration = 1.0f;
    c->currentSpeed = 0.0f;
    c->params.TargetSpeed = 4.0f;
    c->UpdateSpeed();
    EXPECT_NEAR(c->currentSpeed, 0.1f, 1e-6f) << "a set acceleration replaces the curve";
    // The override wins over the parameter as well: 20 m/s² × 0.1 s = 2 m/s, where the parameter's
    // 1 m/s² would give 0.1.
    c->SetAccelerationOverride(20.0f);
    c->currentSpeed = 0.0f;
    c->UpdateSpeed();
    EXPECT_NEAR(c->currentSpeed, 2.0f, 1e-6f) << "and the override replaces that";
    // The AI off the mesh never aims below 3 m/s.
    c->sample.offMeshDistance = 0.15f;
    c->params.TargetSpeed = 1.0f;
    c->UpdateSpeed();
    EXPECT_FLOAT_EQ(c->targetSpeed, 3.0f);
    // The limit is inclusive: 0.15 m counts as off the mesh, while at 0.14 m the wanted 1 m/s
    // applies again.
    c->sample.offMeshDistance = 0.14f;
    c->UpdateSpeed();
    EXPECT_FLOAT_EQ(c->targetSpeed, 1.0f);
}

TEST_F(LocomotionControllerTest, SlowDownCapsNearThePathEnd) {
    LocomotionController* c = Make(false);
    c->maxSpeed = 10.0f;
    c->state = 2;
    // Two caps for the approach: 1 m/s close to the end and 2.5 m/s further out. The rows show
    // that 2.5 holds at 7.9 m, 1 at 3.9 m, and neither at 10 m, where the default 4 m/s remains.
    c->SetSlowDownBehavior(1.0f, 2.5f, 0.0f, 0.0f, 0.0f);
    const struct { float remaining, target; } cases[] = {{10.0f, 4.0f}, {7.9f, 2.5f}, {3.9f, 1.0f}};
    for (const auto& k : cases) {
        const Vec4 end = Vec4_Set(0, 0, k.remaining, 1);
        c->path.SetPoints(&end, 1, -1.0f);
        c->position = Vec4_Set(0, 0, 0, 1);
        c->remaining = c->path.RemainingLength(c->position); // as the frame's sampling leaves it
        c->UpdateSpeed();
        EXPECT_FLOAT_EQ(c->targetSpeed, k.target) << k.remaining << " m to go";
    }
}

// Walks the state through its cycle of 0 stopped, 1 starting, 2 moving, 3 stopping and back to 0.
// Each call advances it by at most one of these steps.
TEST_F(LocomotionControllerTest, StopFalseKeepsRunningAndTheStatesFollowThePath) {
    LocomotionController* c = Make(false);
    c->maxSpeed = 5.0f;
    const Vec4 end = Vec4_Set(0, 0, 5, 1);
    c->path.SetPoints(&end, 1, -1.0f);
    c->remaining = c->path.RemainingLength(c->position); // as the frame's sampling leaves it
    c->UpdateStartStop();
    EXPECT_EQ(c->state, 1);
    c->UpdateStartStop();
    EXPECT_EQ(c->state, 2);
    // 0.3 m are left, less than the default stop distance of 0.5 m. The remaining length has to be
    // worked out again, because moving the position does not update it.
    c->position = Vec4_Set(0, 0, 4.7f, 1);
    c->remaining = c->path.RemainingLength(c->position);
    c->UpdateStartStop();
    EXPECT_EQ(c->state, 3) << "inside the stop distance";
    c->UpdateStartStop();
    EXPECT_EQ(c->state, 0);
    c->params.Stop = false;
    c->UpdateStartStop();
    EXPECT_EQ(c->state, 2) << "Stop false keeps state 2 while the creature may move";
}

TEST_F(LocomotionControllerTest, TheTurnBlendReachesTheRatesAfterPointTwoSecondsAndNeverLowersThem) {
    LocomotionController* c = Make(true);
    // A player's controller starts without pathing, so the flag is set by hand for the blend.
    c->flags |= kLocoPathing;
    c->sample.traversalApproach = true;
    c->frameTime = 0.05f;
    c->params.RotationSpeed = 3.0f;
    c->params.FacingRotationSpeed = 2.0f;
    // The opening call only starts the blend at time 0. Three more calls reach 0.15 s and stay
    // below the full rate; the fourth reaches 0.2 s and gives exactly the parameters' rates.
    c->BlendTurnRates(); // opens
    EXPECT_FLOAT_EQ(c->turnBlend, 0.0f);
    float lastMove = 0.0f;
    for (int i = 0; i < 3; ++i) {
        c->BlendTurnRates();
        EXPECT_GE(c->moveTurnRate, lastMove);
        EXPECT_LT(c->moveTurnRate, 3.0f);
        lastMove = c->moveTurnRate;
    }
    c->BlendTurnRates(); // 0.2 s after opening
    EXPECT_FLOAT_EQ(c->moveTurnRate, 3.0f);
    EXPECT_FLOAT_EQ(c->facingTurnRate, 2.0f);
}

// The stuckTime field is the raw timer, and info.StuckTime is what it holds beyond the first
// second, never less than 0.
TEST_F(LocomotionControllerTest, StuckTimeGrowsOnlyWhileRunningInPlaceAndIgnoresTheFirstSecond) {
    LocomotionController* c = Make(false);
    c->frameTime = 0.5f;
    c->sample.runMove = true;
    c->smoothedPosition = c->position;
    c->PublishInfo();
    EXPECT_FLOAT_EQ(c->info.StuckTime, 0.0f);
    c->PublishInfo();
    // Three frames of 0.5 s make 1.5 s on the timer, of which 0.5 s are published.
    c->PublishInfo();
    EXPECT_FLOAT_EQ(c->info.StuckTime, 0.5f);
    // Another 100 s would bring the timer to 101.5, but it stops at 61, which keeps the published
    // time at 60 s or less.
    for (int i = 0; i < 200; ++i) c->PublishInfo();
    EXPECT_FLOAT_EQ(c->stuckTime, 61.0f);
    c->position = Vec4_Set(0.08f, 0, 0, 1);
    c->PublishInfo();
    EXPECT_FLOAT_EQ(c->stuckTime, 0.0f) << "0.08 m from the smoothed position is moving";
}

// The published ratio is of the capped maximum, and the motion's pad translation scales the
// creature's own maximum by it: both sides have to take the same cap, or a capped walker runs.
TEST_F(LocomotionControllerTest, ACappedWalkerMovesAtItsCapThroughThePadTranslation) {
    // Without a cap the peak is the default target speed of 4 m/s, not the creature's maximum of
    // 6. With a cap the peak is the cap itself.
    const struct { float cap, peak; } cases[] = {{-1.0f, 4.0f}, {1.0f, 1.0f}, {2.5f, 2.5f}};
    for (const auto& k : cases) {
        for (float& slot : World::Get().slots) slot = -1.0f;
        World::Get().slots[kSpeedLimitScript] = k.cap;
        Sample().creatureMaxSpeed = 6.0f;
        Sample().animRotation = Sample().animTranslation = false;
        LocomotionController* c = Make(false);
        const Vec4 end = Vec4_Set(0, 0, 5, 1);
        c->SetDestinations(&end, 1, -1.0f, -1.0f, true, false);
        MotionState motion;
        motion.params.maxSpeed = 6.0f;
        motion.params.backwardsSpeed = motion.params.sidewaysSpeed = -1.0f;
        motion.params.acceleration = motion.params.deceleration = -1.0f;
        motion.params.translationFromPad = 1.0f;
        motion.grounded = true;
        const MotionRequestHeader header;
        Vec4 p = Vec4_Set(0, 0, 0, 1), v = Vec4_Zero();
        float peak = 0.0f;
        // 900 frames are 15 s, enough for the slowest row, which needs a little over 5 s for its 5
        // m at 1 m/s.
        for (int frame = 0; frame < 900; ++frame) {
            Sample().position = p;
            LocomotionController::UpdateEarlyAll();
            LocomotionController::UpdateLateAll();
            const Vec4 d = World::Get().input.direction;
            // The input holds the heading in x, y, z and the speed ratio in w. Only the flattened
            // heading is made unit; the ratio is put back unchanged, or the pad would always ask
            // for full speed.
            motion.pad =
                Vec4_WithW(Vec4_Normalize3(Vec4_Set(Vec4_GetX(d), 0, Vec4_GetZ(d), 0)), Vec4_GetW(d));
            // The motion side takes its cap from the same slots as the controller. If it did not,
            // a ratio of 1 under a 1 m/s cap would mean 6 m/s here.
            motion.speedCap = Locomotion_SpeedCap(World::Get().slots, kSpeedLimitSlots);
            v = Vec4_Add(v, Motion_PadTranslationDelta(motion, header, v, Vec4_Zero(), 1.0f / 60.0f));
            peak = std::max(peak, Motion_Length3(v));
            p = Vec4_Add(p, Vec4_Scale(v, 1.0f / 60.0f));
        }
        EXPECT_NEAR(peak, k.peak, 1e-3f) << "cap " << k.cap;
        EXPECT_NEAR(Vec4_GetZ(p), 5.0f, 0.5f + 0.1f) << "cap " << k.cap << ": stopped at its point";
        EXPECT_NEAR(Vec4_GetX(p), 0.0f, 1e-3f) << "cap " << k.cap << ": a straight walk";
        // The next row needs a new controller under the same creature key, with no speed or path
        // left from this one.
        LocomotionController::Destroy(kCreature);
    }
}

// Runs the whole loop without the motion model: the test itself moves the creature by the
// published heading and speed, along two legs of 3 m and 4 m with a right angle between them.
TEST_F(LocomotionControllerTest, AnAIWalksToItsDestinationsAndStopsWithinTheStopDistance) {
    LocomotionController* c = Make(false);
    Sample().creatureMaxSpeed = 6.0f;
    Sample().animRotation = Sample().animTranslation = false;
    const Vec4 points[2] = {Vec4_Set(3, 0, 0, 1), Vec4_Set(3, 0, 4, 1)};
    c->SetDestinations(points, 2, -1.0f, -1.0f, true, false);
    Vec4 p = Vec4_Set(0, 0, 0, 1);
    float peak = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        Sample().position = p;
        LocomotionController::UpdateEarlyAll();
        LocomotionController::UpdateLateAll();
        const goMoveInput& in = World::Get().input;
        // The published w is a ratio of the controller's maximum, so the product gives back metres
        // per second.
        const float speed = Vec4_GetW(in.direction) * c->maxSpeed;
        if (frame == 0) EXPECT_NEAR(speed, 10.5f / 60.0f, 1e-4f) << "the default acceleration below 3 m/s";
        peak = std::max(peak, speed);
        p = Vec4_Add(
            p, Vec4_Scale(Vec4_Set(Vec4_GetX(in.direction), 0, Vec4_GetZ(in.direction), 0), speed / 60.0f));
    }
    EXPECT_FLOAT_EQ(peak, 4.0f) << "the default target speed";
    const float dx = Vec4_GetX(p) - 3.0f, dz = Vec4_GetZ(p) - 4.0f;
    // The stop distance of 0.5 m plus 0.1 m of tolerance, measured from the last point and not
    // from the corner.
    EXPECT_LE(std::sqrt(dx * dx + dz * dz), 0.5f + 0.1f);
    EXPECT_EQ(c->state, 0);
    EXPECT_FLOAT_EQ(c->currentSpeed, 0.0f);
    // The move state's facing read is what the controller published, not the (now still) move
    // vector.
    const CreatureMoveState& state = World::Get().input;
    Vec4 facing;
    state.GetFacing(&facing);
    EXPECT_NEAR(Vec4_GetX(facing), 0.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(facing), 1.0f, 1e-4f) << "faced its last leg";
    EXPECT_EQ(Vec4_GetW(state.direction), 0.0f);
}

// The published path direction and an AI's facing take the desired direction as it comes (the
// path's steer direction, the unit stick or the facing); made unit again they would differ only in
// their last bits. Over a table of paths, sticks and facings both stay within 1e-6 of that form.
TEST_F(LocomotionControllerTest, TheDesiredDirectionIsPublishedAsTheUnitFormItAlreadyIs) {
    struct Case {
        bool player;
        Vec4 position;
        Vec4 target; // the AI's one destination or the player's stick
        Vec4 zAxis;
    } cases[] = {
        {false, Vec4_Set(0, 0, 0, 1), Vec4_Set(3, 0, -4, 1), Vec4_Set(0, 0, 1, 0)},
        {false, Vec4_Set(1, 0, 2, 1), Vec4_Set(1.0001f, 0, 9, 1), Vec4_Set(0.6f, 0, 0.8f, 0)},
        {false, Vec4_Set(-7, 3, 5, 1), Vec4_Set(2e5f, -1, -3e5f, 1), Vec4_Set(0.3f, 0.9f, 0.1f, 0)},
        {false, Vec4_Set(0, 0, 0, 1), Vec4_Set(0.7f, 0, 0.7f, 1), Vec4_Set(0, 0, -1, 0)},
        {true, Vec4_Set(0, 0, 0, 1), Vec4_Set(0.3f, 0, 0.4f, 1), Vec4_Set(0, 0, 1, 0)},
        {true, Vec4_Set(4, 0, 1, 1), Vec4_Set(1e4f, 7, -2, 1), Vec4_Set(-1, 0, 0, 0)},
        {true, Vec4_Set(0, 0, 0, 1), Vec4_Set(1e-12f, 0, -3e-12f, 1), Vec4_Set(0, 0, 1, 0)},
        {true, Vec4_Set(0, 0, 0, 1), Vec4_Zero(), Vec4_Set(0.6f, 0, -0.8f, 0)},
        {true, Vec4_Set(0, 0, 0, 1), Vec4_Set(0.2f, 0, 0.9f, 1), Vec4_Set(0, 1, 0, 0)},
    };
    for (const Case& k : cases) {
        // The sample is filled before the controller is made, so that its first facing already
        // comes from this row and not from the one before.
        Sample().position = k.position;
        Sample().zAxis = k.zAxis;
        Sample().inputHeading = k.player ? k.target : Vec4_Zero();
        Sample().animRotation = Sample().animTranslation = false;
        LocomotionController* c = Make(k.player);
        if (!k.player) c->SetDestinations(&k.target, 1, -1.0f, -1.0f, true, false);
        for (int frame = 0; frame < 3; ++frame) LocomotionController::UpdateEarlyAll();
        // The facing is the fallback for a direction without a usable length, such as the zero
        // stick in the table.
        const Vec4 unitAgain = loco::UnitXZ(c->GetDesiredDirection(), c->facing);
        const Vec4 published[2] = {c->info.PathDirection, c->outFacing};
        // For a player only the path direction is compared. The facing follows the desired
        // direction for an AI, so only there is the second value checked.
        for (int which = 0; which < (k.player ? 1 : 2); ++which) {
            EXPECT_NEAR(Vec4_GetX(published[which]), Vec4_GetX(unitAgain), 1e-6f) << which;
            EXPECT_NEAR(Vec4_GetY(published[which]), Vec4_GetY(unitAgain), 1e-6f) << which;
            EXPECT_NEAR(Vec4_GetZ(published[which]), Vec4_GetZ(unitAgain), 1e-6f) << which;
        }
        LocomotionController::Destroy(kCreature);
    }
}

// The base record is converted once and kept: a write through EditBaseParams, a forced path's
// speed and a new forced-path speed each reach the next frame's parameters.
TEST_F(LocomotionControllerTest, TheBaseRecordIsConvertedAgainOnceWrittenOrGivenAForcedPathSpeed) {
    LocomotionController* c = Make(false);
    // This frame converts the untouched record first. Only then can the writes below show that a
    // conversion already kept is made again.
    LocomotionController::UpdateEarlyAll();
    EXPECT_FLOAT_EQ(c->params.TargetSpeed, 4.0f);
    // The record holds degrees and the runtime parameters radians, so 90 becomes π/2 = 1.5707964.
    c->EditBaseParams().RotationSpeed = 90.0f;
    c->EditBaseParams().TargetSpeed = 2.5f;
    LocomotionController::UpdateEarlyAll();
    EXPECT_FLOAT_EQ(c->params.TargetSpeed, 2.5f);
    EXPECT_FLOAT_EQ(c->params.RotationSpeed, 1.5707964f);
    const Vec4 point = Vec4_Set(0, 0, 5, 1);
    // The forced path's speed replaces the 2.5 written before. It goes into the base record
    // itself, as the last check of BaseParams shows.
    c->SetForcedPath(&point, 1, -1.0f, -1.0f, 0, 1.25f);
    LocomotionController::UpdateEarlyAll();
    EXPECT_FLOAT_EQ(c->params.TargetSpeed, 1.25f);
    c->SetForcedPath(&point, 1, -1.0f, -1.0f, 0, 3.0f);
    LocomotionController::UpdateEarlyAll();
    EXPECT_FLOAT_EQ(c->params.TargetSpeed, 3.0f);
    EXPECT_FLOAT_EQ(c->BaseParams().TargetSpeed, 3.0f);
}

// Whatever changes the points reaches the path follower on the next frame, however many frames
// handed it the same ones before: new destinations of the same count, a forced path over them, its
// pause and resume, a forced path walked back at its end and clearing.
TEST_F(LocomotionControllerTest, ChangedPointsReachThePathOnTheNextFrame) {
    LocomotionController* c = Make(false);
    Sample().position = Vec4_Set(0, 0, 0, 1);
    auto frames = [](int n) {
        for (int i = 0; i < n; ++i) LocomotionController::UpdateEarlyAll();
    };
    // The follower's first point as an (x, z) pair, which is enough to tell the paths apart
    // because their first points differ.
    auto first = [&] { return std::pair(Vec4_GetX(c->path.points[0]), Vec4_GetZ(c->path.points[0])); };
    // Both lists have two points, so a follower that looked only at the count would miss the
    // change.
    const Vec4 a[2] = {Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 9, 1)};
    const Vec4 b[2] = {Vec4_Set(3, 0, 0, 1), Vec4_Set(8, 0, 0, 1)};
    c->SetDestinations(a, 2, -1.0f, -1.0f, true, false);
    // Several frames with the same points, so that the next change has to get past anything kept
    // from them.
    frames(3);
    EXPECT_EQ(first(), std::pair(0.0f, 5.0f));
    c->SetDestinations(b, 2, -1.0f, -1.0f, true, false);
    frames(1);
    EXPECT_EQ(first(), std::pair(3.0f, 0.0f));
    c->SetForcedPath(a, 2, -1.0f, -1.0f, 0, 2.0f);
    frames(2);
    EXPECT_EQ(first(), std::pair(0.0f, 5.0f)) << "the forced path steers";
    c->PauseForcedPath(true);
    frames(1);
    EXPECT_EQ(first(), std::pair(3.0f, 0.0f)) << "paused: the destinations again";
    c->PauseForcedPath(false);
    frames(1);
    EXPECT_EQ(first(), std::pair(0.0f, 5.0f));
    // Arrived at the end of a forced path in mode 2: it is walked back.
    const Vec4 end[2] = {Vec4_Set(0, 0, 5, 1), Vec4_Set(0, 0, 6, 1)};
    // The creature already stands on the path's last point. The first frame takes the path as
    // given, the second finds it arrived and reverses it, and the third leaves it alone, since the
    // new end is 1 m away.
    Sample().position = Vec4_Set(0, 0, 6, 1);
    c->SetForcedPath(end, 2, -1.0f, -1.0f, 2, 2.0f);
    frames(1);
    EXPECT_EQ(first(), std::pair(0.0f, 5.0f));
    EXPECT_EQ(c->path.index, 1);
    frames(1);
    EXPECT_EQ(first(), std::pair(0.0f, 6.0f)) << "arrived: reversed";
    frames(1);
    EXPECT_EQ(first(), std::pair(0.0f, 6.0f)) << "not at the new end";
    EXPECT_EQ(c->path.index, 1);
    // Ends the forced path as well as the destinations: one frame later the follower has no points
    // at all.
    c->ClearDestinations();
    frames(1);
    EXPECT_EQ(c->path.count, 0);
}

// Forced move profiles: {speeds, positions, n, distance, total time, time, speed at it}.
TEST_F(LocomotionControllerTest, ForcedMoveProfiles) {
    const float twoFour[2] = {2, 4}, ends[2] = {0, 1}, constant[2] = {5, 5}, one[1] = {3},
                standing[2] = {0, 0};
    const float negative[2] = {-2, 2};
    // The time is the distance over the mean speed: from 2 to 4 m/s over 3 m takes 3 / 3 = 1 s,
    // and halfway the speed is 3. A single speed or a mean of 0 gives time 0. {-2, 2} takes 1 s
    // for 1 m, as 0 to 2 would, and after the end the speed is 0.
    const struct {
        const float* speeds;
        int32_t n;
        float d, total, t, speed;
    } cases[] = {{twoFour, 2, 3.0f, 1.0f, 0.5f, 3.0f},
                 {constant, 2, 10.0f, 2.0f, 1.0f, 5.0f},
                 {one, 1, 3.0f, 0.0f, 0.0f, 0.0f},
                 {standing, 2, 3.0f, 0.0f, 0.5f, 0.0f},
                 {negative, 2, 1.0f, 1.0f, 2.0f, 0.0f}};
    for (const auto& k : cases) {
        EXPECT_NEAR(ProfileTotalTime(k.d, k.speeds, ends, k.n), k.total, 1e-5f) << k.speeds[0];
        EXPECT_NEAR(ProfileSpeedAt(k.t, k.d, k.speeds, ends, k.n), k.speed, 1e-5f) << k.speeds[0];
    }

    LocomotionController* c = Make(true);
    Sample().position = Vec4_Set(0, 0, 0, 1);
    // No frame runs here, so the sample is copied into the controller by hand.
    c->sample = Sample();
    c->SetForcedTarget(Vec4_Set(0, 0, 3, 1));
    World::Get().finished = 0;
    const ForcedMoveProfile profile{twoFour, 2, ends, 2};
    c->BeginForcedTarget(profile);
    // The creature has moved 1 m when Begin is called again. The start has to stay where it was,
    // or the distance and the time of the profile would change on the way.
    c->sample.position = Vec4_Set(0, 0, 1, 1);
    c->BeginForcedTarget(profile);
    EXPECT_FLOAT_EQ(Vec4_GetZ(c->forceStart), 0.0f) << "no restart while running";
    // The 3 m take 1 s with this profile, so one update is half of it. The speed there is 3 m/s,
    // and the mean with the starting 2 m/s is 2.5.
    c->sample.frameTime = 0.5f;
    c->UpdateForcedTarget(profile);
    EXPECT_FLOAT_EQ(c->speedOverride, 2.5f) << "the mean of v0 and this frame's 3 m/s";
    EXPECT_FLOAT_EQ(World::Get().slots[kSpeedLimitForcedTarget], 2.5f);
    EXPECT_EQ(c->accelMode, 0);
    EXPECT_EQ(c->headingOverrideOn, 1);
    // The second update brings the time to 1 s. After the third the move is over: the hook has
    // been called just once, and the speed override, its slot and the acceleration mode are back
    // at -1.
    c->UpdateForcedTarget(profile);
    c->UpdateForcedTarget(profile);
    EXPECT_EQ(World::Get().finished, 1);
    EXPECT_FLOAT_EQ(c->speedOverride, -1.0f);
    EXPECT_FLOAT_EQ(World::Get().slots[kSpeedLimitForcedTarget], -1.0f);
    EXPECT_EQ(c->accelMode, -1);
}

} // namespace

namespace {

// A horizontal unit vector turned from +X toward +Z for positive angles, so 90 degrees gives +Z.
Vec4 AtYaw(float degrees) {
    const float r = degrees * 0.017453292f;
    return Vec4_Set(std::cos(r), 0, std::sin(r), 0); // Vec_YawBetween((1, 0, 0), this) = r
}

TEST_F(LocomotionControllerTest, StrafeQuadrantsByTheDataAnglesWithStartVariantsWhileStopped) {
    LocomotionController* c = Make(false);
    // The boundaries as the quadrant measures them, so that "exactly at" is exact.
    c->sample.strafeLeftForward = Vec_YawBetween(Vec4_UnitX(), AtYaw(45.0f)) * 57.29577951f;
    c->sample.strafeLeftBackward = 135.0f;
    c->sample.strafeRightForward = Vec_YawBetween(Vec4_UnitX(), AtYaw(-45.0f)) * 57.29577951f;
    c->sample.strafeRightBackward = -135.0f;
    // The yaw runs from the given direction to the focus. Exactly 45 degrees either way is still
    // forward and 46 is already left; 170 either way is backward. The quadrant does not depend on
    // the state, which only chooses between the plain kind and its start variant.
    const struct {
        float yaw;
        int32_t moving, stopped;
    } cases[] = {{0.0f, kLSDForward, kLSDForwardStart},     {45.0f, kLSDForward, kLSDForwardStart},
                 {-45.0f, kLSDForward, kLSDForwardStart},   {46.0f, kLSDLeft, kLSDLeftStart},
                 {134.0f, kLSDLeft, kLSDLeftStart},         {170.0f, kLSDBackward, kLSDBackwardStart},
                 {-170.0f, kLSDBackward, kLSDBackwardStart}};
    for (const auto& k : cases) {
        c->focusDir = AtYaw(k.yaw);
        c->state = 2;
        EXPECT_EQ(c->ChooseQuadrant(Vec4_Set(1, 0, 0, 0)), k.moving) << k.yaw;
        c->state = 0;
        EXPECT_EQ(c->ChooseQuadrant(Vec4_Set(1, 0, 0, 0)), k.stopped) << k.yaw;
    }
    EXPECT_FLOAT_EQ(Vec4_GetZ(LocalDirection(ms::kLSDAny)), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(LocalDirection(kLSDLeftStart)), -1.0f);
    const Vec4 back = RotateForKind(Vec4_Set(0, 0, 2, 0), kLSDBackward);
    EXPECT_NEAR(Vec4_GetZ(back), -2.0f, 1e-6f) << "turned by π, length kept";
    // A start variant and its moving kind count as one family, so going from one to the other is
    // no change of direction.
    EXPECT_TRUE(SameFamily(kLSDRightStart, kLSDRight));
    EXPECT_FALSE(SameFamily(kLSDRight, kLSDLeft));
    EXPECT_EQ(StartVariantOf(kLSDBackward), kLSDBackwardStart);
}

TEST_F(LocomotionControllerTest, TurnsOnTheSpotWhileStrafingIdle) {
    LocomotionController* c = Make(false);
    // The parameter and the creature's own flag are both switched on, and the new controller is
    // still in state 0, as a turn on the spot needs.
    c->params.StrafeIdle = true;
    c->sample.strafeTurnOnSpot = true;
    c->facing = Vec4_Set(1, 0, 0, 0);
    c->moveDir = Vec4_Set(1, 0, 0, 0);
    // The yaw from the facing to the focus picks the turn: its sign gives the side and its size
    // the step. 60 degrees takes the 45 turn, 100 and 150 the 135 turn, and 30 is too little to
    // turn at all.
    const struct {
        float yaw;
        int32_t turn;
    } cases[] = {{100.0f, kLSDTurnOnSpotRight135},
                 {-60.0f, kLSDTurnOnSpotLeft45},
                 {60.0f, kLSDTurnOnSpotRight45},
                 {-150.0f, kLSDTurnOnSpotLeft135},
                 {30.0f, kLSDForwardStart}};
    for (const auto& k : cases) {
        // Each row starts without a direction, so that the turn chosen in the row before cannot
        // influence the choice.
        c->strafeDir = c->prevStrafeDir = 0;
        c->focusDir = AtYaw(k.yaw);
        Vec4 reference = c->focusDir, out = Vec4_Zero();
        c->ChooseStrafeDirection(&reference, &out);
        EXPECT_EQ(c->strafeDir, k.turn) << k.yaw;
    }
    // The turn sign follows the yaw between the two directions' rotations.
    c->prevStrafeDir = kLSDForward;
    c->strafeDir = kLSDLeft;
    EXPECT_GT(c->UpdateTurnSign(c->moveDir), 0.0f);
    EXPECT_EQ(c->strafeTurnSign, 1.0f);
}

} // namespace

namespace {

// A 10 m straight curve along +z (its parameter is its length) and the camera looking along −z.
struct CurveWorld {
    CubicCurve* curve = nullptr;
    // What the navCurve hook copies out on each call. The test changes the stick or the curve here
    // between frames.
    LocomotionNavCurveInputs inputs;
    static CurveWorld& Get() {
        static CurveWorld w;
        return w;
    }
};

// Takes a player's controller through the cases of a navigation curve in turn: along it, pushed
// away from it, stick at rest, past its end and without a curve. They share one controller, so the
// order matters.
TEST_F(LocomotionControllerTest, ThePlayerFollowsItsNavigationCurveInsideTheTube) {
    CubicCurve* curve = CubicCurve_Create(1, 4, 0);
    ASSERT_NE(curve, nullptr);
    // The two higher terms are zero, so the curve's point at t is (0, 0, t, 1): t = 3 is 3 m along
    // +z. UpdateEnd comes after the rows and the knot because the end depends on them.
    curve->Rows()[0] = Vec4_Zero();
    curve->Rows()[1] = Vec4_Zero();
    curve->Rows()[2] = Vec4_Set(0, 0, 1, 0);
    curve->Rows()[3] = Vec4_Set(0, 0, 0, 1);
    curve->Knots()[0] = 10.0f;
    curve->UpdateEnd();
    CurveWorld::Get().curve = curve;
    CurveWorld::Get().inputs = LocomotionNavCurveInputs{};
    CurveWorld::Get().inputs.curve = curve;
    // Starts from the hooks SetUp installed and adds only the curve lookup. A new, empty set would
    // lose the sample and the move input.
    LocomotionCreatureHooks hooks = LocomotionCreature_Installed();
    hooks.navCurve = [](goSoldier*, uint64_t handle, LocomotionNavCurveInputs* out) {
        *out = CurveWorld::Get().inputs;
        return handle == 5;
    };
    LocomotionCreature_Install(&hooks);

    LocomotionController* c = Make(true);
    c->SetNavCurve(5, 1.0f, 0.5f, 0.5f, 1.5f, 2.0f);
    // Half a metre beside the curve, so the heading may lean back toward it. That is why only z >
    // 0.8 is checked, not exactly 1.
    Sample().position = Vec4_Set(0.5f, 0, 3, 1);
    LocomotionNavCurveInputs& in = CurveWorld::Get().inputs;
    in.stickY = -1.0f; // pushed along +z through the camera's −y → +z
    in.stickMagnitude = 1.0f;
    c->UpdateEarly();
    EXPECT_TRUE(c->HasPlayerNavCurve());
    EXPECT_NEAR(c->currentSpeed, 10.5f / 60.0f, 1e-5f) << "accelerating along the curve";
    EXPECT_GT(Vec4_GetZ(c->moveDir), 0.8f);
    EXPECT_GT(Vec4_GetW(World::Get().input.direction), 0.0f) << "published";

    // Pushed straight away from the curve, beyond the tube: held within the translation limit.
    in.stickX = 1.0f;
    in.stickY = 0.0f;
    Sample().position = Vec4_Set(2.0f, 0, 3, 1);
    c->UpdateEarly();
    // Rounding can leave z slightly above 1, where acos returns NaN, so it is limited first.
    const float angle = std::acos(std::fmin(1.0f, Vec4_GetZ(c->moveDir)));
    EXPECT_LE(angle, 0.5f + 1e-4f);
    // The sideways push is π/2, about 1.571 rad, off the curve, a little more than the 1.5 given
    // to SetNavCurve.
    EXPECT_EQ(c->params.TargetSpeed, 0.0f) << "more than the pad angle off the curve: no speed";

    // The magnitude decides that the stick is at rest. Its direction still points along the curve
    // at full length.
    in.stickMagnitude = 0.05f;
    in.stickX = 0.0f;
    in.stickY = -1.0f;
    c->UpdateEarly();
    EXPECT_EQ(c->targetSpeed, 0.0f) << "a stick at rest";

    in.stickMagnitude = 1.0f;
    // 2 m beyond the curve's end at 10 m. The speed has to drop from 2 to 0 within one frame;
    // ordinary braking at 5.5 m/s² would take off only about 0.09 m/s.
    Sample().position = Vec4_Set(0, 0, 12, 1);
    c->currentSpeed = 2.0f;
    c->UpdateEarly();
    EXPECT_EQ(c->currentSpeed, 0.0f) << "the end of the curve";

    // The hook still accepts the handle but now gives a null curve, and the controller has to let
    // go of its own. This also comes before the release below, so that the inputs no longer point
    // at a curve the test has given up.
    CurveWorld::Get().inputs.curve = nullptr;
    c->UpdateEarly();
    EXPECT_FALSE(c->HasNavCurve()) << "a curve that does not resolve counts as none";
    CubicCurve_Release(curve);
}

} // namespace
