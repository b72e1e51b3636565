// The placement, jump, fade and orb-absorb nodes through the framework on test creatures: the
// transforms they place (heading rows, partner, flags), the smoothing values under the lock bit,
// the jump arc's golden values and edges, the fade's step, stop and replacement, and the orbs
// spawned in proportion to the window; the two shared helpers beside them.
#include "core/math/ranmar.h"
#include "script/weapon_nodes/node_helpers.h"
#include "script/weapon_nodes/placement_creature.h"
#include "script/weapon_nodes/placement_nodes.h"
#include "script/weapon_nodes/tests/weapon_node_fixture.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using scripttest::Creature;
using scripttest::World;

// Stands in for the creature side of the placement nodes, keeping one record of state per creature
// token. The installed lambdas capture nothing and find that record through a global map: some
// hand the node inputs a test has set, others store the transform or log the call. A test fills
// the record through Of, starts the node with Run, steps it with Frame and then compares the
// record. The map must be cleared before a test and stay usable until the base TearDown has
// stopped the nodes.
struct Placed {
    Mat44 world = Mat44_Identity();
    std::vector<std::string> calls; // "teleport <flags>", "world"
    float fade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int fadeApplied = 0;
    float step = 1.0f / 60.0f;
    bool inSync = false;
    PlacementSmoothing smoothing{};
    bool ai = false;
    goSoldier* target = nullptr;
    bool navPoint = false;
    Vec4 nav = Vec4_Zero();
    goSoldier* nearest = nullptr;
    std::vector<Vec4> orbs; // spawn positions
};
// An entry is made with its defaults on first access. References into a std::map stay valid while
// others are inserted, so the pointers handed out for fade and smoothing hold until SetUp clears
// the map. The null key collects the orbs, because spawnOrb is told no creature.
std::map<goSoldier*, Placed> g_placed;

PlacementCreatureFields TestFields() {
    PlacementCreatureFields f{};
    // Stores the matrix just as setWorldTransform does; only the logged text, with the flags in
    // it, shows which way the node took.
    f.teleport = [](goSoldier* s, const Mat44& m, uint32_t flags) {
        g_placed[s].world = m;
        g_placed[s].calls.push_back("teleport " + std::to_string(flags));
    };
    f.setWorldTransform = [](goSoldier* s, const Mat44& m) {
        g_placed[s].world = m;
        g_placed[s].calls.push_back("world");
    };
    f.worldMatrix = [](goSoldier* s, Mat44* out) {
        *out = g_placed[s].world;
        return true;
    };
    // Hands out the array itself, so the node changes the factors in place and applyFade has
    // nothing to copy, only to count.
    f.fadeFactors = [](goSoldier* s) { return g_placed[s].fade; };
    f.applyFade = [](goSoldier* s) { ++g_placed[s].fadeApplied; };
    f.timeStep = [](goSoldier* s) { return g_placed[s].step; };
    f.inSyncMove = [](goSoldier* s) { return g_placed[s].inSync; };
    f.smoothing = [](goSoldier* s) { return &g_placed[s].smoothing; };
    // Ignores the id and the radius: whether a target is found depends on what the test put in
    // nearest.
    f.findNearestWithId = [](goSoldier* s, uint64_t, float) { return g_placed[s].nearest; };
    f.isAI = [](goSoldier* s) { return g_placed[s].ai; };
    f.moveTarget = [](goSoldier* s) { return g_placed[s].target; };
    // Fills the point even when it reports failure, so a node that ignored the result would still
    // place the creature and fail the case without a nav point.
    f.randomNavPointAround = [](goSoldier* s, Vec4, float, Vec4* out) {
        *out = g_placed[s].nav;
        return g_placed[s].navPoint;
    };
    f.jointIndex = [](goSoldier*, uint64_t) { return 3; };
    f.jointWorldPosition = [](goSoldier*, uint64_t, Vec4*) { return false; };
    f.aimPoint = [](goSoldier* s, goSoldier*) { return g_placed[s].world.r[3]; };
    f.absorbHandle = [](goSoldier*) { return uint64_t{77}; };
    // The handle 77 and joint 3 come from absorbHandle and jointIndex above, so these checks show
    // that the node passes both on with each orb.
    f.spawnOrb = [](const void*, Vec4, Vec4 at, uint64_t handle, int32_t joint, float, float) {
        EXPECT_EQ(handle, 77u);
        EXPECT_EQ(joint, 3);
        g_placed[nullptr].orbs.push_back(at);
    };
    return f;
}

// A block of any node type: the head, then the record's own fields.
class PlacementNodeTest : public scripttest::WeaponNodeTest {
protected:
    void SetUp() override {
        WeaponNodeTest::SetUp();
        g_placed.clear();
        const PlacementCreatureFields fields = TestFields();
        PlacementCreature_Install(&fields);
        // With a duration of 1 and time 0, clock.time is the progress that the jump and orb tests
        // set directly.
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    void TearDown() override {
        ScriptNodeTest::TearDown(); // the nodes still running stop through the test's fields
        PlacementCreature_Install(nullptr);
    }
    static Placed& Of(Creature& c) { return g_placed[c.Token()]; }
    // Reads the node's own flags, so the node must not have been destroyed yet.
    static bool Finished(goScript* node) { return (node->flags & kScriptNodeFinished) != 0; }
};

// Compares x, y and z but not w. The tolerance is needed because the sine and cosine of 90 degrees
// in float leave tiny remainders where the exact value is 0.
void ExpectRow(Vec4 row, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(row), x, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetY(row), y, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetZ(row), z, 1e-5f) << what;
}

TEST_F(PlacementNodeTest, TeleportPlacesAtTheHalfPositionFacingTheHeadingAndTakesThePartner) {
    Creature& c = MakeCreature(1);
    Creature& partner = MakeCreature(2);
    c.partner = &partner;
    auto& r = Make<ActionTeleport>("SCR_Teleport");
    // These coordinates are exact in half precision, so the conversion adds no error to the
    // comparison.
    r.ExactPos[0] = HalfFromFloat(-2.0f);
    r.ExactPos[1] = HalfFromFloat(0.0f);
    r.ExactPos[2] = HalfFromFloat(18.0f);
    // At 90 degrees the x row (cos, 0, -sin) becomes (0, 0, -1) and the z row (sin, 0, cos)
    // becomes (1, 0, 0). A creature faces along its negative z row, here -x.
    r.YRotation = 90.0f;
    // Set on the creature that runs the node and not on the partner: the flag of the one running
    // it decides whether both are moved.
    Of(c).inSync = true;
    goScript* node = Run(c, r);
    Frame();
    EXPECT_TRUE(Finished(node)) << "the placement acts once";
    // The partner gets the very same matrix, with no offset from the creature, and by the same
    // teleport flags.
    for (Creature* who : {&c, &partner}) {
        const Mat44& m = Of(*who).world;
        ExpectRow(m.r[3], -2.0f, 0.0f, 18.0f, "translation");
        ExpectRow(m.r[0], 0.0f, 0.0f, -1.0f, "x row");
        ExpectRow(m.r[2], 1.0f, 0.0f, 0.0f, "z row: the creature faces -x");
        EXPECT_EQ(Of(*who).calls, (std::vector<std::string>{"teleport 1"}));
    }
    // Out of a synchronised move the partner stays where it is.
    Creature& lone = MakeCreature(3);
    Creature& other = MakeCreature(4);
    lone.partner = &other;
    (void)Run(lone, r);
    Frame();
    EXPECT_EQ(Of(lone).calls.size(), 1u);
    EXPECT_TRUE(Of(other).calls.empty());
}

TEST_F(PlacementNodeTest, AlignWritesTheSmoothingValuesUnlessLocked) {
    struct Case {
        uint32_t flags, expectFlags;
        float positionSmoothing;
    };
    // Bit 0x20 is the lock. Without it the node clears 0x01, sets 0x04 and keeps other bits: 0x01
    // becomes 0x04 and 0x02 becomes 0x06. With it, 0x21 stays 0x21 and the smoothing values stay
    // at their initial 0.
    const Case cases[] = {{0x01, 0x04, 0.001f}, {0x21, 0x21, 0.0f}, {0x02, 0x06, 0.001f}};
    uint64_t id = 10;
    for (const Case& k : cases) {
        Creature& c = MakeCreature(id++);
        Of(c).smoothing.smoothingFlags = k.flags;
        auto& r = Make<ActionAlign>("SCR_Align");
        r.YRotation = 0.0f;
        goScript* node = Run(c, r);
        Frame();
        EXPECT_TRUE(Finished(node));
        // Checked for the locked case too: the lock holds back the smoothing values, not the
        // placement.
        EXPECT_EQ(Of(c).calls, (std::vector<std::string>{"world"})) << "placed without a teleport";
        EXPECT_EQ(Of(c).smoothing.smoothingFlags, k.expectFlags) << k.flags;
        EXPECT_FLOAT_EQ(Of(c).smoothing.positionSmoothing, k.positionSmoothing);
        // A position smoothing of 0 marks the locked case in the table, so the other two values
        // must then be 0 as well.
        EXPECT_FLOAT_EQ(Of(c).smoothing.rotationSmoothing, k.positionSmoothing != 0.0f ? 0.0011f : 0.0f);
        EXPECT_FLOAT_EQ(Of(c).smoothing.rotationSmoothingGrowth, k.positionSmoothing != 0.0f ? 1.111f : 0.0f);
    }
}

TEST_F(PlacementNodeTest, TeleportToIdKeepsTheTargetsHeightUnlessTheFlagAsksForTheParameter) {
    // Bit 0 of the flags chooses the height: the target's own 2 when it is clear, YHeight 7 when
    // it is set. x and z come from the target either way.
    for (const uint8_t flags : {uint8_t{0}, uint8_t{1}}) {
        Creature& c = MakeCreature(20 + flags);
        Creature& target = MakeCreature(30 + flags);
        Of(target).world.r[3] = Vec4_Set(5.0f, 2.0f, -3.0f, 1.0f);
        Of(target).world.r[0] = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f); // its heading is not used
        Of(c).nearest = target.Token();
        auto& r = Make<ActionTeleportToID>("SCR_TeleportToId", 0.0f, 1.0f, flags);
        r.ID = 99;
        r.Radius = 10.0f;
        r.YRotation = 0.0f;
        r.YHeight = 7.0f;
        goScript* node = Run(c, r);
        Frame();
        EXPECT_TRUE(Finished(node));
        ExpectRow(Of(c).world.r[3], 5.0f, flags != 0 ? 7.0f : 2.0f, -3.0f, "at the target");
        ExpectRow(Of(c).world.r[0], 1.0f, 0.0f, 0.0f, "the node's heading");
    }
    // Its nearest is left null, so the search finds nothing; the node must still finish, or it
    // would keep waiting for a target.
    Creature& alone = MakeCreature(40);
    goScript* node = Run(alone, Make<ActionTeleportToID>("SCR_TeleportToId"));
    Frame();
    EXPECT_TRUE(Finished(node)) << "no target: it only finishes";
    EXPECT_TRUE(Of(alone).calls.empty());
}

TEST_F(PlacementNodeTest, TargetRadiusTeleportFacesTheTargetFromANavPointOnlyForAnAIWithATarget) {
    Creature& target = MakeCreature(50);
    Of(target).world.r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    auto& r = Make<ActionTargetRadiusTeleport>("SCR_TargetRadiusTeleport");
    r.Radius = 4.0f;
    r.Height = 3.0f;
    struct Case {
        bool ai, hasTarget, navPoint, placed;
    };
    // The last three cases each take away one condition, so each condition is shown to be needed
    // by itself.
    const Case cases[] = {{true, true, true, true},
                          {false, true, true, false},
                          {true, false, true, false},
                          {true, true, false, false}};
    uint64_t id = 51;
    for (const Case& k : cases) {
        Creature& c = MakeCreature(id++);
        Of(c).ai = k.ai;
        Of(c).target = k.hasTarget ? target.Token() : nullptr;
        Of(c).navPoint = k.navPoint;
        // The point's y of 1 must not survive: the creature is placed at the node's Height, 3.
        Of(c).nav = Vec4_Set(4.0f, 1.0f, 0.0f, 1.0f);
        goScript* node = Run(c, r);
        Frame();
        EXPECT_TRUE(Finished(node));
        // An ASSERT, because calls[0] is read below and would be out of range on an empty list.
        ASSERT_EQ(Of(c).calls.size(), k.placed ? 1u : 0u);
        if (!k.placed) continue;
        EXPECT_EQ(Of(c).calls[0], "teleport 5");
        ExpectRow(Of(c).world.r[3], 4.0f, 3.0f, 0.0f, "the nav point at the node's height");
        // From the target at (0, 1, 0) to the creature at (4, 3, 0) is (4, 2, 0). The height is
        // dropped and the rest normalised to (1, 0, 0); with the height kept, the creature would
        // tilt and its y row would not be upright.
        ExpectRow(Of(c).world.r[2], 1.0f, 0.0f, 0.0f, "z away from the target: it faces the target");
        ExpectRow(Of(c).world.r[1], 0.0f, 1.0f, 0.0f, "upright");
    }
}

TEST_F(PlacementNodeTest, JumpFollowsUntilTakeoffArcsFourHtOneMinusTAndHoldsTheTarget) {
    Creature& c = MakeCreature(60);
    auto& r = Make<ActionJumpToPosition>("SCR_JumpToPosition");
    r.Position[0] = HalfFromFloat(10.0f);
    r.Position[1] = HalfFromFloat(2.0f);
    r.Position[2] = HalfFromFloat(0.0f);
    r.JumpHeight = 3.0f;
    // The flight's own t is (progress - 0.2) / 0.4: progress 0.3 gives 0.25 and 0.4 gives 0.5. The
    // path starts at the target's height, so y is 2 plus the arc from the first moment in the air.
    r.Takeoff = 0.2f;
    r.Landing = 0.6f;
    (void)Run(c, r);
    struct Step {
        float progress;
        float x, y;
        const char* what;
    };
    const Step steps[] = {
        {0.1f, 1.0f, 0.0f, "before takeoff nothing moves (the start follows the creature)"},
        {0.3f, 3.25f, 2.0f + 4.0f * 3.0f * 0.25f * 0.75f, "a quarter in: a quarter of the way, 4Ht(1-t) up"},
        {0.4f, 5.5f, 5.0f, "the apex at t 0.5: H above the target's height"},
        {0.6f, 10.0f, 2.0f, "exactly at the landing: on the target"},
        {0.9f, 10.0f, 2.0f, "after the window: held at the target"},
    };
    for (const Step& s : steps) {
        move.clock.time = s.progress;
        // Moves the creature after the node has started, from x 0 to x 1. At progress 0.3 the
        // expected x is 1 + 9 x 0.25 = 3.25; a start taken when the node began would give 2.5.
        if (s.progress < 0.2f) Of(c).world.r[3] = Vec4_Set(1.0f, 0.0f, 0.0f, 1.0f); // moved by others
        Frame();
        ExpectRow(Of(c).world.r[3], s.x, s.y, 0.0f, s.what);
    }
}

TEST_F(PlacementNodeTest, JumpEdgesVerticalStartFlatAndNegativeArcsAndAZeroWidthWindow) {
    struct Case {
        float startX, height, takeoff, landing, progress;
        float x, y;
        const char* what;
    };
    // Position is left unset, so the jump goes to the origin. In the last case takeoff equals
    // landing, which must not become a division by 0: the creature goes straight to the target and
    // the height of 2 plays no part.
    const Case cases[] = {
        {0.0f, 2.0f, 0.0f, 1.0f, 0.5f, 0.01f, 2.0f,
         "straight above: 0.01 along x at the target height, no run"},
        {4.0f, 0.0f, 0.0f, 1.0f, 0.5f, 2.0f, 0.0f, "H 0: a straight path"},
        {4.0f, -2.0f, 0.0f, 1.0f, 0.5f, 2.0f, -2.0f, "negative H dips below"},
        {4.0f, 2.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, "a window of no width snaps at its start"},
    };
    uint64_t id = 70;
    for (const Case& k : cases) {
        Creature& c = MakeCreature(id++);
        // The start's y of 5 appears in no expected value: the arc is built on the target's
        // height, not on the creature's.
        Of(c).world.r[3] = Vec4_Set(k.startX, 5.0f, 0.0f, 1.0f);
        auto& r = Make<ActionJumpToPosition>("SCR_JumpToPosition");
        r.JumpHeight = k.height;
        r.Takeoff = k.takeoff;
        r.Landing = k.landing;
        // Set before Run, so the node starts in the middle of its window and must take its start
        // position there and then.
        move.clock.time = k.progress;
        (void)Run(c, r);
        Frame();
        ExpectRow(Of(c).world.r[3], k.x, k.y, 0.0f, k.what);
    }
}

TEST_F(PlacementNodeTest, JumpTurnsToRxRyRz) {
    const Mat44 r = Placement_EulerRotation(0.0f, 90.0f, 0.0f);
    ExpectRow(r.r[0], 0.0f, 0.0f, -1.0f, "x");
    ExpectRow(r.r[2], 1.0f, 0.0f, 0.0f, "z");
    // The order of the turns shows in the x row: Rx leaves (1, 0, 0) alone and Rz then makes it
    // (0, 1, 0), while Rz first and Rx second would give (0, 0, 1).
    const Mat44 xz = Placement_EulerRotation(90.0f, 0.0f, 90.0f);
    // Rx then Rz as row vectors: x stays (1, 0, 0)·Rz = (0, 1, 0).
    ExpectRow(xz.r[0], 0.0f, 1.0f, 0.0f, "x row");
    ExpectRow(xz.r[1], 0.0f, 0.0f, 1.0f, "y row");
}

TEST_F(PlacementNodeTest, FadeStepsByTimeOverDurationClampsAndStopsAtOne) {
    struct Case {
        float duration;
        uint8_t flags;
        float start;
        float afterOne;
        const char* what;
    };
    // One step changes the factor by the time step over the duration: (1 / 60) / 0.5 = 1 / 30. In
    // the last case 0.99 + 1 / 30 passes 1 and is cut back to it.
    const Case cases[] = {
        {0.5f, 0, 1.0f, 1.0f - 1.0f / 30.0f, "out over 0.5 s"},
        {0.0f, 0, 1.0f, 0.0f, "duration 0: all at once"},
        {0.0f, kFadeIn, 0.3f, 1.0f, "duration 0 in: all at once"},
        {-0.5f, 0, 0.5f, 0.5f + 1.0f / 30.0f, "a negative duration reverses"},
        {0.5f, kFadeIn, 0.99f, 1.0f, "clamped at 1"},
    };
    uint64_t id = 80;
    for (const Case& k : cases) {
        Creature& c = MakeCreature(id++);
        // The node's own factor starts where the case says and is stepped from there, so a fade
        // that replaces nothing keeps the current value.
        Of(c).fade[kScriptFadeFactor] = k.start;
        auto& r = Make<ActionFade>("SCR_Fade");
        r.FadeTime = k.duration;
        r.FadeFlags = k.flags;
        goScript* node = Run(c, r);
        Frame();
        EXPECT_NEAR(Of(c).fade[kScriptFadeFactor], k.afterOne, 1e-6f) << k.what;
        EXPECT_GE(Of(c).fadeApplied, 2) << "applied at its start and its step";
        EXPECT_FLOAT_EQ(Of(c).fade[0], 1.0f) << "the other factors are not its own";
        // The stop must undo even a finished fade-out: in the second case the factor is 0 by now
        // and the creature would otherwise stay invisible.
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_FLOAT_EQ(Of(c).fade[kScriptFadeFactor], 1.0f) << "stopped: back to 1";
    }
}

TEST_F(PlacementNodeTest, AReplacingFadeStartsFromZero) {
    Creature& c = MakeCreature(90);
    auto& out = Make<ActionFade>("SCR_Fade");
    out.FadeTime = 1.0f;
    goScript* first = Run(c, out);
    // 30 steps of 1 / 60 over a duration of 1 bring the factor to 0.5; the looser tolerance allows
    // for rounding added up over the steps.
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_NEAR(Of(c).fade[kScriptFadeFactor], 0.5f, 1e-4f);
    auto& in = Make<ActionFade>("SCR_Fade");
    in.FadeTime = 1.0f;
    in.FadeFlags = kFadeIn;
    goScript* second = Run(c, in);
    ASSERT_NE(second, first);
    // One step from 0 gives 1 / 60 = 0.0167; had the second fade gone on from the first one's
    // value, it would read about 0.517.
    Frame();
    EXPECT_NEAR(Of(c).fade[kScriptFadeFactor], 1.0f / 60.0f, 1e-6f) << "from alpha 0, not from 0.5";
}

TEST_F(PlacementNodeTest, AbsorbSpawnsInProportionToTheWindow) {
    struct Case {
        float on, off;
        int16_t count;
        bool emitter;
        float progress;
        int32_t spawned;
        const char* what;
    };
    // Only its address counts: any non-null pointer serves as the emitter.
    static int emitter = 0;
    // The number due is the count times the part of the window passed: at 0.5 in 0.25 to 0.75 that
    // is 10 x 0.25 / 0.5 = 5. It is owed as a total, so a node started late catches up at once, as
    // the cases at 0.9 show.
    const Case cases[] = {
        // Window ends exact in half precision, so the middle is exact.
        {0.25f, 0.75f, 10, true, 0.5f, 5, "half the window: half the orbs"},
        {0.25f, 0.75f, 10, true, 0.1f, 0, "before the window"},
        {0.25f, 0.75f, 10, true, 0.9f, 10, "past it: all"},
        {0.5f, 0.5f, 10, true, 0.5f, 10, "no width: all at its start"},
        {0.25f, 0.75f, 10, false, 0.5f, 5, "no emitter: counted only"},
        {0.25f, 0.75f, -4, true, 0.9f, 0, "a negative count spawns none"},
    };
    uint64_t id = 100;
    for (const Case& k : cases) {
        // All creatures share this one list, so each case has to start with it empty.
        g_placed[nullptr].orbs.clear();
        Creature& c = MakeCreature(id++);
        Of(c).world.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        auto& r = Make<ActionAbsorbOrbs>("SCR_AbsorbOrbs", k.on, k.off);
        r.OrbsToEmit = k.count;
        r.Orb = k.emitter ? &emitter : nullptr;
        r.DistributionRadius = 2.0f;
        r.EmitPattern = 1;
        move.clock.time = k.progress;
        goScript* node = Run(c, r);
        Frame();
        // The node's own counter is compared apart from the orbs really made, because without an
        // emitter it still advances while nothing is spawned.
        EXPECT_EQ(static_cast<SCR_AbsorbOrbs*>(ScriptNode_Helper(node))->spawned, k.spawned) << k.what;
        EXPECT_EQ(int32_t(g_placed[nullptr].orbs.size()), k.emitter ? k.spawned : 0) << k.what;
        for (const Vec4& at : g_placed[nullptr].orbs) {
            EXPECT_FLOAT_EQ(Vec4_GetY(at), 0.0f) << "horizontal pattern";
            // The creature stands at the origin, so the distance in x and z is DistributionRadius
            // itself: orbs start on the circle, not inside it.
            EXPECT_NEAR(std::hypot(Vec4_GetX(at), Vec4_GetZ(at)), 2.0f, 1e-5f);
        }
        // Stops the node before the next case moves the shared clock, so that it cannot add orbs
        // to the list cleared for that case.
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

TEST(NodeHelpers, ComparisonNamesAndTheUpwardUnitVector) {
    const char* const names[] = {"==", "!=", "<", "<=", ">", ">="};
    for (uint8_t kind = 0; kind < 6; ++kind) EXPECT_STREQ(Comparison_KindName(kind), names[kind]);
    // One past the last name and the largest uint8_t: both must give null instead of reading
    // beyond the table.
    EXPECT_EQ(Comparison_KindName(6), nullptr);
    EXPECT_EQ(Comparison_KindName(255), nullptr);

    // Two generators with the same seeds: the copy replays the draws the function takes from the
    // stream. Each vector must use exactly two draws, or the pair would drift apart over the 500
    // rounds.
    RanmarState stream, copy;
    Ranmar_Init(&stream, 1802, 9373);
    Ranmar_Init(&copy, 1802, 9373);
    for (int i = 0; i < 500; ++i) {
        // Declarators are evaluated from left to right, so u1 is surely the first draw and u2 the
        // second.
        const float u1 = Ranmar::Next(&copy), u2 = Ranmar::Next(&copy);
        const Vec4 v = Ranmar_RandomUnitVectorFrom(&stream);
        EXPECT_GE(Vec4_GetY(v), 0.0f);
        EXPECT_NEAR(Vec4_GetX(v) * Vec4_GetX(v) + Vec4_GetY(v) * Vec4_GetY(v) + Vec4_GetZ(v) * Vec4_GetZ(v),
                    1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(Vec4_GetZ(v), 2.0f * u1 - 1.0f) << "z from the first draw";
        // The vector is folded upward by making y non-negative, which mirrors the angle into 0 to
        // pi. For u2 = 0.75 the angle is 3 pi / 2, atan2 gives -pi / 2, and the absolute value pi
        // / 2 is the one expected.
        EXPECT_NEAR(std::atan2(Vec4_GetY(v), Vec4_GetX(v)),
                    std::fabs(std::atan2(std::sin(6.2831855f * u2), std::cos(6.2831855f * u2))), 1e-3f)
            << "the angle from the second";
    }
}

} // namespace
