/*
 * Drives the map camera one frame at a time against a fake world and reads the outcome back from
 * the record the camera works on. The fixture hands its own record over by pointer, so a test may
 * change limits, positions or velocities between two updates and see the camera's writes in the
 * same fields. Input comes from the stick and ray hits of `world`, and engine lookups from hooks,
 * which must be installed again after a change. The plain tests of snapping and piece names need
 * no record.
 */
#include "ui/world/tests/world_fixture.h"

#include <cmath>

using namespace worldtest;

namespace {

class MapCamera : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // Zeroing first fixes every field the tests don't name: cursor snapping and the skill-tree
        // flag are off and both positions start at 0.
        std::memset(&record, 0, sizeof record);
        record.Name = "MapMenuCam";
        record.CollisionRoot = "Collision";
        record.Pitch = 0;
        record.ZoomPosition = 10;
        record.ZoomSpeedScale = 0.1f;
        record.MaxLeft = record.MaxUp = -100;
        record.MaxRight = record.MaxDown = 100;
        record.MaxIn = 2;
        record.MaxOut = 20;
        record.HorizontalControlSpeed = record.VerticalControlSpeed = record.ZoomControlSpeed = 1;
        // The lambda captures nothing, so it reaches the running test's world through `Current()`.
        // It fills `out` and returns how many objects it wrote.
        hooks.mapObjectsNamed = [](const char*, goGameObject** out, int32_t) {
            out[0] = Go(&Current()->mapCamera);
            return 1;
        };
        WorldUi_InstallHooks(&hooks);
        MapCamera_Set(&record);
    }
    void TearDown() override {
        // The camera holds a pointer to `record`, a member of this test object, so it is detached
        // before the object goes away.
        MapCamera_Set(nullptr);
        WorldTest::TearDown();
    }
    // Counts updates from 1. A flight that never ends gives -1 at the limit, which fails the
    // caller's check instead of looping forever.
    int FramesUntilArrival(int limit) {
        for (int i = 1; i <= limit; ++i) {
            MapCamera_Update();
            if (!MapCamera_IsFlying()) return i;
        }
        return -1;
    }
    tMapCamera record;
};

// The two cases are the ends of the stick's range: at rest the velocities 3 and 2 become exactly
// 0, at full push the 3 is kept.
TEST_F(MapCamera, WithoutInputTheCarriedVelocitiesStop) {
    EXPECT_TRUE(MapCamera_IsMapMenu());
    record.HorizontalVelocity = 3;
    record.ZoomVelocity = 2;
    MapCamera_Update();
    EXPECT_EQ(record.HorizontalVelocity, 0);
    EXPECT_EQ(record.ZoomVelocity, 0);
    world.stickX = 1;
    record.HorizontalVelocity = 3;
    MapCamera_Update();
    EXPECT_FLOAT_EQ(record.HorizontalVelocity, 3) << "a full stick carries it whole";
    // The expectation reads the zoom from the record, so it holds wherever the updates left it; a
    // zoom of 10 gives 0.8.
    EXPECT_FLOAT_EQ(MapCamera_GetMapScale(), 8.0f / record.ZoomPosition);
}

// The time is half the distance with a floor of 0.75 s: 1 unit would take 0.5 s and is raised to
// 0.75, 10 units take 5 s.
TEST_F(MapCamera, FlightsLastHalfTheirDistanceButAtLeastThreeQuartersOfASecond) {
    EXPECT_FLOAT_EQ(MapCamera_FlightTime(1), 0.75f);
    EXPECT_FLOAT_EQ(MapCamera_FlightTime(10), 5.0f);
    // With this step 0.75 s is 15 frames and 5 s is 100. The tolerance of one frame absorbs the
    // rounding of the summed steps.
    world.dt = 0.05f;
    record.HorizontalPosition = 0;
    record.VerticalPosition = 0;
    record.Pitch = 90; // looking straight down: the target is the point itself
    MapCamera_SetCursorTarget(Vec4_Set(1, 0, 0, 1), false);
    ASSERT_TRUE(MapCamera_IsFlying());
    EXPECT_NEAR(FramesUntilArrival(100), 15, 1) << "0.75 s";
    EXPECT_EQ(world.luaCalls, (std::vector<std::string>{"EVT_MAPCURSOR_ARRIVED_AT_TARGET"}));
    // The first flight ended at 1. Without going back to 0 the second would cover 9 units and take
    // 90 frames, not 100.
    record.HorizontalPosition = 0;
    MapCamera_SetCursorTarget(Vec4_Set(10, 0, 0, 1), false);
    EXPECT_NEAR(FramesUntilArrival(200), 100, 1) << "5 s";
    EXPECT_NEAR(record.HorizontalPosition, 10, 1e-3f);
}

// The flight would last 5 s. The first update runs it without input, the next one sees the stick
// at 0.7 and ends it, with a single script call.
TEST_F(MapCamera, AStrongStickEndsAFlightAtOnce) {
    record.Pitch = 90;
    MapCamera_SetCursorTarget(Vec4_Set(10, 0, 0, 1), false);
    MapCamera_Update();
    world.stickX = 0.7f;
    MapCamera_Update();
    EXPECT_FALSE(MapCamera_IsFlying());
    EXPECT_EQ(world.luaCalls.size(), 1u);
}

// With both vertical limits at 0 the vertical range is empty. A division by it would leave
// infinity or NaN in the zoom, which `isfinite` catches.
TEST_F(MapCamera, ADivisorOfZeroLeavesTheZoomAlone) {
    record.MaxUp = record.MaxDown = 0;
    record.Pitch = 90;
    MapCamera_SetCursorTarget(Vec4_Set(0, 0, 0, 1), false);
    for (int i = 0; i < 60; ++i) MapCamera_Update();
    EXPECT_TRUE(std::isfinite(record.ZoomPosition));
    EXPECT_FLOAT_EQ(MapCamera_SetMapScale(0), MapCamera_GetMapScale()) << "a zoom of 0 keeps the scale";
}

// The rays meet height 0 at x = 0 and x = 2, and the position goes back by the difference: 5 - 2 =
// 3.
TEST_F(MapCamera, DraggingOverEmptySpaceMovesTheMapInThePlaneOfZeroHeight) {
    record.HorizontalPosition = 5;
    // Both rays come down from 10 units up; the mouse moved by 2 units in x on the ground.
    MapCamera_DragRays(Vec4_Set(0, 10, 0, 1), Vec4_Set(0, -1, 0, 0), Vec4_Set(2, 10, 0, 1),
                       Vec4_Set(0, -1, 0, 0));
    EXPECT_FLOAT_EQ(record.HorizontalPosition, 3) << "the map follows the mouse";
}

TEST_F(MapCamera, UnchangedHitsNotifyTheScriptsOnce) {
    FakeObject* a = world.Make(1);
    FakeObject* b = world.Make(2);
    // Listed farthest first on purpose, so that the nearest-first check below proves a sort. The
    // hits stay in place for both updates, and only the changed list later brings the count to 2.
    world.rayHits = {{Go(b), 0.5f}, {Go(a), 0.25f}};
    MapCamera_Update();
    MapCamera_Update();
    EXPECT_EQ(world.collisionNotes, 1);
    EXPECT_EQ(MapCamera_State().hits[0].object, Go(a)) << "nearest first";
    world.rayHits = {{Go(b), 0.5f}};
    MapCamera_Update();
    EXPECT_EQ(world.collisionNotes, 2);
}

TEST(MapSnap, TheCursorIsPulledTowardsANearTargetOnlyWhileTheStickRests) {
    const float cursor[2] = {0, 0};
    // The far target comes first, so taking the first entry instead of the near one would fail.
    const float targets[][2] = {{0.5f, 0.5f}, {0.02f, 0}};
    const float rest[2] = {0, 0}, pushed[2] = {0.8f, 0};
    float out[2];
    MapCamera_SnapOffset(cursor, targets, 2, 8, 1, rest, 1, out); // radius 0.06
    EXPECT_GT(out[0], 0.0f) << "towards the near target";
    EXPECT_LE(out[0], 0.02f + 1e-6f) << "never past it";
    EXPECT_EQ(out[1], 0.0f);
    MapCamera_SnapOffset(cursor, targets, 2, 8, 1, pushed, 1, out);
    EXPECT_EQ(out[0], 0.0f) << "a pushed stick: no pull";
    const float far[][2] = {{0.2f, 0}};
    MapCamera_SnapOffset(cursor, far, 1, 8, 1, rest, 1, out);
    EXPECT_EQ(out[0], 0.0f) << "beyond the radius";
    MapCamera_SnapOffset(cursor, targets, 2, 0, 1, rest, 1, out);
    EXPECT_EQ(out[0], 0.0f) << "a zoom of 0: no radius, no division";
}

TEST_F(MapCamera, SkillTreeRecordsNeverSnap) {
    record.CursorSnap_Enabled = 1;
    record.CursorSnap_Strength = 1;
    record.OnSkillTree = 1;
    hooks.mapSnapTargets = [](float(*out)[2], int32_t) {
        out[0][0] = 0.01f;
        out[0][1] = 0;
        return 1;
    };
    WorldUi_InstallHooks(&hooks);
    MapCamera_Update(); // the camera-just-set frame
    // Read only after the first update, so that whatever the camera-just-set frame does to the
    // position is not taken for a snap.
    const float before = record.HorizontalPosition;
    MapCamera_Update();
    EXPECT_EQ(record.HorizontalPosition, before);
    record.OnSkillTree = 0;
    MapCamera_Update();
    EXPECT_GT(record.HorizontalPosition, before) << "the same record off the skill tree snaps";
}

TEST_F(MapCamera, PiecesAreFoundByTheirPackageNamesAndTheMarkerNeedsItsJoints) {
    // Static because the hooks below are lambdas without captures and can't reach locals of the
    // test.
    static FakeObject base, town;
    base.name = 1;
    town.name = 2;
    hooks.mapObjectsNamed = [](const char*, goGameObject** out, int32_t) {
        out[0] = Go(&base);
        out[1] = Go(&town);
        return 2;
    };
    hooks.objectName = [](goGameObject* o) { return Fake(o)->name == 1 ? "goMsp100" : "goPiece_Town"; };
    hooks.worldMatrix = [](goGameObject* o, Mat44* out) {
        *out = Mat44_Identity();
        out->r[3] = Vec4_Set(Fake(o)->name == 1 ? 10.0f : 20.0f, 0, 0, 1);
        return true;
    };
    hooks.jointByName = [](goGameObject*, const char* name) {
        return std::strcmp(name, "Heading") == 0 ? 2 : -1;
    };
    WorldUi_InstallHooks(&hooks);
    // `SetUp` already set this record under the earlier hooks. Clearing and setting it again makes
    // the camera gather its pieces through the new ones.
    MapCamera_Set(nullptr);
    MapCamera_Set(&record);
    EXPECT_EQ(Map_FindPiece("WAD_Msp100_Base"), Go(&base)) << "seg after the prefix";
    EXPECT_EQ(Map_FindPiece("Town"), Go(&town)) << "after its first underscore";
    EXPECT_EQ(Map_FindPiece("Nowhere"), nullptr);
    // The base piece lies at x = 10 with its height row scaled: x is 10 + 1 = 11 and y is 5 x 0.2
    // = 1. An unknown piece gives x 0, not the input's 1.
    const Vec4 p = Map_WorldPointToMap("WAD_Msp100_Base", Vec4_Set(1, 5, 0, 1));
    EXPECT_FLOAT_EQ(Vec4_GetX(p), 11);
    EXPECT_FLOAT_EQ(Vec4_GetY(p), 1) << "the base map's height row x 0.2";
    EXPECT_EQ(Vec4_GetX(Map_WorldPointToMap("Nowhere", Vec4_Set(1, 5, 0, 1))), 0);
    char error[128] = "";
    EXPECT_FALSE(MapPlayerMarker_Set(Go(&town), "Heading", "Pitch", error, sizeof error));
    EXPECT_STREQ(error, "No joint Pitch on GameObject goPiece_Town. Perhaps you need the keepjoint flag.");
    // A null pitch joint is allowed, while a named joint that can't be found is an error.
    EXPECT_TRUE(MapPlayerMarker_Set(Go(&town), "Heading", nullptr, error, sizeof error));
    EXPECT_NEAR(MapPlayerMarker_PitchAngle(Mat44_Identity()), 0, 1e-6f);
    MapPlayerMarker_Set(nullptr, nullptr, nullptr, nullptr, 0);
}

// A leading "WAD_" is dropped to give `rest`, and `seg` is `rest` up to its first underscore. The
// 0.2 height scale applies to the base map alone and in any letter case, as the lower-case name
// shows.
TEST(MapPieces, NamesAndTheBaseMapScale) {
    char rest[128], seg[128];
    Map_PieceNames("WAD_Msp100_Base", rest, seg, 128);
    EXPECT_STREQ(rest, "Msp100_Base");
    EXPECT_STREQ(seg, "Msp100");
    Map_PieceNames("Town_East", rest, seg, 128);
    EXPECT_STREQ(rest, "Town_East");
    EXPECT_STREQ(seg, "Town");
    const Mat44 m = Map_PieceMatrix("wad_msp100_base", Mat44_Identity());
    EXPECT_FLOAT_EQ(Vec4_GetY(m.r[1]), 0.2f);
    EXPECT_FLOAT_EQ(Vec4_GetY(Map_PieceMatrix("WAD_Town", Mat44_Identity()).r[1]), 1.0f);
}

} // namespace
