// The compass frame: display values, proximity, node hopping, segment sliding and the display
// point's smoothing, on the strip fixture.
#include "gameplay/compass/tests/compass_fixture.h"

#include <cmath>

namespace {

using compasstest::CompassFixture;
using questtest::Id;

// Returns the system's own entry for the marker rather than a copy, so a test can read the guide
// and path after a frame and also overwrite display, guide or flags before one.
CompassMarker& Shown(const char* name) {
    CompassSystem& compass = CompassSystem::Instance();
    compass.ShowMarker(Id(name), Id("Script"));
    CompassMarker* marker = compass.FindMarker(Id(name));
    EXPECT_NE(marker, nullptr) << name;
    return *marker;
}

// The step is the direct-mode lerp speed of 10 times one of the four multipliers, picked by how
// the player moves: 1 standing, 2 moving, 3 sprinting, 4 in a moving vehicle. A speed equal to the
// threshold already counts as moving. On a vehicle only the vehicle's speed decides, so a
// sprinting state and a player speed of 5 still give 10 when the vehicle does 0.5.
TEST(CompassUpdateTest, TheDisplayStepFollowsThePlayersMotion) {
    CompassFixture f;
    f.globals->PlayerStandingThreshold = 1.0f;
    f.globals->LerpSpeedMultipliers = {1.0f, 2.0f, 3.0f, 4.0f};
    f.globals->DirectModeTargetPositionLerpSpeed = 10.0f;
    f.Install();
    struct Case {
        const char* what;
        float speed;
        const char* moveState;
        bool vehicle;
        float vehicleSpeed;
        float step;
    } cases[] = {
        {"standing", 0.5f, "HERO_WALKING", false, 0, 10},
        {"moving at the threshold", 1.0f, "HERO_WALKING", false, 0, 20},
        {"sprinting, whatever the speed", 0.0f, "hero_sprinting", false, 0, 30},
        {"riding a moving vehicle", 5.0f, "HERO_SPRINTING", true, 2.0f, 40},
        {"riding a vehicle at rest", 5.0f, "HERO_SPRINTING", true, 0.5f, 10},
    };
    for (const Case& c : cases) {
        f.player.velocity[0] = c.speed;
        f.player.moveStateId = Id(c.moveState);
        f.player.ridesVehicle = c.vehicle;
        f.player.vehicleVelocity[2] = c.vehicleSpeed;
        Compass_UpdateDisplayParams();
        EXPECT_EQ(Compass_GetDisplayStep(), c.step) << c.what;
    }
    // Without a player the step must drop to 0 instead of keeping the 10 of the last case, and the
    // stored player position must be zeroed.
    f.hasPlayer = false;
    Compass_UpdateDisplayParams();
    EXPECT_EQ(Compass_GetDisplayStep(), 0.0f);
    EXPECT_EQ(CompassSystem::Instance().player[0], 0.0f);
}

TEST(CompassUpdateTest, TheRealmIndexPicksTheRealmAndAnIndexOutsideTheMappingGivesNone) {
    CompassFixture f;
    f.globals->CurrentRealmVariable = f.arena.Text("CurrentRealm");
    f.arena.Fill(f.globals->RealmToVariableMapping, {Id("Realm_A"), Id("Realm_B")});
    f.Install();
    // Static, so that the lambda below can read it without a capture and each pass of the loop can
    // change what the hook reports.
    static int8_t index;
    Compass_Host().readLevelByte = [](const char* name, int8_t* out) {
        *out = index;
        return std::string(name) == "CurrentRealm";
    };
    CompassSystem& compass = CompassSystem::Instance();
    // The two valid indices come first, so a realm left over from the pass before would show up
    // when 2, one past the end of the mapping, and -1 have to give 0.
    for (auto [value, realm] :
         {std::pair<int8_t, uint64_t>{1, Id("Realm_B")}, {0, Id("Realm_A")}, {2, 0}, {-1, 0}}) {
        index = value;
        Compass_UpdateDisplayParams();
        EXPECT_EQ(compass.currentRealmId, realm) << int(value);
    }
}

TEST(CompassUpdateTest, TheLastMarkerInTableOrderKeepsTheProximityEffect) {
    CompassFixture f;
    f.globals->InWorldMarkerIconsVisibleWithinRadius = 1000.0f;
    f.Install();
    CompassSystem& compass = CompassSystem::Instance();
    for (const char* name : {"Marker_1", "Marker_2", "Marker_3"}) Shown(name);
    Compass_UpdateFrame();
    EXPECT_EQ(compass.proximityMarker, 0u) << "only while the compass is shown";
    compass.Show();
    // Drops the messages of the earlier calls, so the count below covers this one frame.
    f.hud.clear();
    Compass_UpdateFrame();
    uint64_t last = 0;
    int shows = 0;
    for (const auto& it : compass.markers.dictionary) {
        last = it.KeyOf();
        ++shows;
    }
    EXPECT_EQ(compass.proximityMarker, last);
    // The first marker only shows its effect and each later one adds a stop and a show, so three
    // markers give 1 + 2 + 2 = 5 messages.
    EXPECT_EQ(f.hud.size(), size_t(2 * shows - 1)) << "each in turn: the old effect stops, the new one shows";
    // Out of range (a marker's own distance wins over the settings'): the effect stops.
    f.hud.clear();
    f.globals->InWorldMarkerIconsVisibleWithinRadius = 1.0f;
    Compass_UpdateFrame();
    EXPECT_EQ(compass.proximityMarker, 0u);
    ASSERT_EQ(f.hud.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(f.hud[0].rfind("stop ", 0), 0u);
}

TEST(CompassUpdateTest, NodeHoppingLeadsToTheNextNodeAndAShortPathPointsAtTheTarget) {
    CompassFixture f;
    f.player.position[0] = 42; // on W1-G3 beside G3: the path is G3, Goal
    f.player.position[2] = 0.5f;
    f.Install();
    CompassMarker& goal = Shown("Goal");
    Compass_UpdateFrame();
    EXPECT_EQ(goal.pathLength, 2);
    EXPECT_EQ(goal.guide[0], 50.0f);

    f.MovePlayer(12, 0, 1); // a warp onto G2-Gate: G2, Gate, W1, G3, Goal
    CompassGraph_ClearCurrentEdge();
    Compass_UpdateFrame();
    ASSERT_EQ(goal.pathLength, 5);
    EXPECT_EQ(goal.guide[0], 20.0f) << "the first node after the start";
    EXPECT_EQ(goal.display[0], 20.0f) << "a relocated player's guide jumps";
    // Node hopping has used up the relocate bit by the end of the frame; the sliding test below
    // expects the opposite.
    EXPECT_EQ(CompassSystem::Instance().flags & kCompassRelocate, 0);
    struct Case {
        const char* what;
        float reach;
        uint8_t fuzzType;
        float fuzz;
        float guideX;
    } cases[] = {
        {"within reach of Gate: on to W1", 10, 0, 0, 30},
        {"pushed along the next segment", 10, 1, 4, 34},
        {"a push past the next node stops on it", 10, 1, 40, 40},
        {"out of reach", 1, 1, 4, 24},
    };
    // The player stands at 12 and Gate at 20, about 8 away. A reach of 10 covers Gate but not W1
    // at 30, so the guide moves on one node. A push of 4 gives 34, while a push of 40 would end at
    // 70 and is held at G3, at 40. With a reach of 1 the guide stays on Gate and the push gives
    // 24.
    for (const Case& c : cases) {
        f.globals->DirectModeTargetAdvanceRadius = c.reach;
        f.globals->FuzzType = c.fuzzType;
        f.globals->FuzzRadius = c.fuzz;
        Compass_UpdateFrame();
        EXPECT_FLOAT_EQ(goal.guide[0], c.guideX) << c.what;
    }
    // Inside the target's close radius the guide points at the target.
    f.globals->TargetPositionCloseRadius = 100.0f;
    Compass_UpdateFrame();
    // Goal is 38 along the strip from the player, inside the radius of 100, so the guide leaves
    // the 24 of the last case although reach and push are unchanged.
    EXPECT_EQ(goal.guide[0], 50.0f);
}

TEST(CompassUpdateTest, TheCorridorLookAheadSkipsToTheFarthestNodeInView) {
    CompassFixture f;
    f.globals->WantStraightPathDetection = 1;
    f.globals->StraightPathDetectionRadius = 0.5f;
    f.globals->StraightPathDetectionRadiusMultAt100m = 1.0f;
    f.player.position[0] = 12;
    f.player.position[2] = 0;
    f.Install();
    // The test applies the globals again after changing the boat setting too, whereas the player's
    // inBoat is picked up by the next frame by itself.
    Compass_ApplyGlobals();
    CompassMarker& goal = Shown("Goal");
    Compass_UpdateFrame();
    EXPECT_EQ(goal.guide[0], 50.0f) << "the strip is straight: every node lies in the corridor";
    f.globals->WantStraightPathDetectionOnlyInBoat = 1;
    Compass_ApplyGlobals();
    Compass_UpdateFrame();
    // With the look-ahead off, the player at 12 is led to Gate, the first node after the start, as
    // in plain node hopping.
    EXPECT_EQ(goal.guide[0], 20.0f) << "only in a boat";
    f.player.inBoat = true;
    Compass_UpdateFrame();
    EXPECT_EQ(goal.guide[0], 50.0f);
}

TEST(CompassUpdateTest, SegmentSlidingLeadsCapLengthPlusOffsetAheadAndBendsNearTheEnd) {
    CompassFixture f;
    f.player.position[0] = 14; // beside G2-Gate, 1 off it
    f.player.position[2] = 1;
    f.Install();
    Compass_SetGuidanceMode(1);
    CompassMarker& goal = Shown("Goal");
    Compass_UpdateFrame();
    ASSERT_GE(goal.pathLength, 3);
    EXPECT_NEAR(goal.guide[0], 14 + 2 + 1, 1e-4) << "projection + L + h";
    f.MovePlayer(19.5f, 0, 1);
    Compass_UpdateFrame();
    // u = (9.5 - 8) / 2 of the way from Gate to the next segment's inset start (22).
    EXPECT_NEAR(goal.guide[0], 0.75f * 22 + 0.25f * 20, 1e-4);
    EXPECT_NE(CompassSystem::Instance().flags & kCompassRelocate, 0) << "the sliding modes leave the bit";
    Compass_SetGuidanceMode(0);
}

TEST(CompassUpdateTest, WithoutAnEdgeEveryGuidePointsStraightAtItsNode) {
    CompassFixture f;
    f.Install();
    CompassMarker& marker = Shown("Marker_3");
    CompassGraph_ClearCurrentEdge();
    f.activeWads.clear(); // nothing streamed: no node is active, no edge is found
    // Overwritten so that the 103 expected below must come from this frame and not from an earlier
    // guide.
    marker.guide[0] = 0;
    Compass_UpdateFrame();
    EXPECT_EQ(marker.guide[0], 103.0f);
    EXPECT_EQ(marker.pathLength, 0);
}

TEST(CompassUpdateTest, TheDisplayPointSnapsWhenNewAndThenStepsOrEases) {
    CompassFixture f;
    f.globals->TargetPositionLerpFactor = 0.75f;
    f.Install();
    CompassSystem& compass = CompassSystem::Instance();
    CompassMarker& m = Shown("Goal");
    // Put far from the guide at 50, so that a snap can be told from a single step.
    m.display[0] = 0;
    Compass_SmoothDisplayPoint(m, 1.0f / 60.0f);
    EXPECT_EQ(m.display[0], 50.0f) << "a new marker snaps";
    EXPECT_EQ(m.flags & kCompassMarkerNew, 0);
    // Set by hand; no frame runs in this test, so nothing computes the step anew between the
    // calls.
    compass.displayStep = 4.0f;
    m.display[0] = 40.0f;
    Compass_SmoothDisplayPoint(m, 1.0f / 60.0f);
    EXPECT_NEAR(m.display[0], 44.0f, 1e-4);
    // Only 3 short of the guide with a step of 4: the point must land on 50 and not overshoot to
    // 51.
    m.display[0] = 47.0f;
    Compass_SmoothDisplayPoint(m, 1.0f / 60.0f);
    EXPECT_EQ(m.display[0], 50.0f) << "within a step: there";
    Compass_SetGuidanceMode(2);
    m.display[0] = 10.0f;
    // A factor of 0.75 leaves a quarter of the distance per sixtieth of a second, so after two
    // sixtieths 40 shrinks to 2.5 and the point stands at 47.5.
    Compass_SmoothDisplayPoint(m, 2.0f / 60.0f); // keeps 0.25^2 of the distance
    EXPECT_NEAR(m.display[0], 50.0f - 40.0f * 0.0625f, 1e-3);
    Compass_SetGuidanceMode(0);
}

TEST(CompassUpdateTest, SegmentHelpers) {
    const float a[4] = {0, 0, 0, 1};
    const float b[4] = {10, 0, 0, 1};
    float a2[4];
    float b2[4];
    Compass_InsetSegment(a, b, 2, a2, b2);
    EXPECT_FLOAT_EQ(a2[0], 2);
    EXPECT_FLOAT_EQ(b2[0], 8);
    // Insetting a length of 10 by 6 from both ends would make the ends cross, at 6 and 4.
    Compass_InsetSegment(a, b, 6, a2, b2);
    EXPECT_FLOAT_EQ(a2[0], 5) << "shorter than twice the inset: both to the middle";
    EXPECT_FLOAT_EQ(b2[0], 5);
    struct Case {
        float x;
        bool outside;
    } cases[] = {{-1, true}, {0, true}, {5, false}, {10, true}, {11, true}};
    // Both end points count as outside. The point's y of 3 shows that its distance from the line
    // plays no part, only where it projects along it.
    for (const Case& c : cases) {
        const float p[4] = {c.x, 3, 0, 1};
        EXPECT_EQ(Compass_ProjectionOutsideSegment(p, a, b), c.outside) << c.x;
    }
    EXPECT_TRUE(Compass_ProjectionOutsideSegment(a, a, a)) << "a point segment gives no number";
}

} // namespace
