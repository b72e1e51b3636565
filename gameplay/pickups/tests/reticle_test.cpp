/*
 * Drives a reticle frame by frame against a fake host and checks what it publishes. Host builds
 * callbacks that capture nothing and work on file-level data: events land in g_posted, mechanics
 * come from g_list and casts meet a flat floor. The fixture installs that host and resets the
 * reticle before each test, and installs an empty host afterwards. Tests submit settings, latch
 * them, pass hit facts to Evaluate and read the published state after UpdateUiState. The filter
 * test needs no host and works on plain values.
 */
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "gameplay/pickups/reticle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace reticle {
namespace {

std::vector<int32_t> g_posted;
float g_floorY = 0.0f;
// The ranges 5 and 20 lie on either side of the hit at 10 that the mechanics test uses, so one
// entry is out of range and the other within it. The joint test lends the first entry its joints.
ReticleMechanic g_list[2] = {{5.0f, "Pull"}, {20.0f, "Smash"}};

ReticleHost Host() {
    ReticleHost h{};
    h.player = [] { return true; };
    h.postReticleEvent = [](int32_t kind) { g_posted.push_back(kind); };
    // Only key 77 has mechanics; another key gets a null list and a count of 0.
    h.mechanics = [](uint64_t key, int32_t* count) -> const ReticleMechanic* {
        *count = key == 77 ? 2 : 0;
        return key == 77 ? g_list : nullptr;
    };
    // A flat floor at y = g_floorY: a segment crossing it hits where it crosses.
    h.segmentCast = [](const Vec4& a, const Vec4& b, Vec4* hit) {
        const float ya = Vec4_GetY(a) - g_floorY, yb = Vec4_GetY(b) - g_floorY;
        // It is a miss only with both ends above the floor. From y = 2 to y = -2 over a floor at
        // 0, f = 2 / 4 = 0.5, the middle of the segment.
        if (ya > 0.0f && yb > 0.0f) return false;
        const float f = ya / (ya - yb);
        *hit = Vec4_Set(Vec4_GetX(a) + (Vec4_GetX(b) - Vec4_GetX(a)) * f, g_floorY,
                        Vec4_GetZ(a) + (Vec4_GetZ(b) - Vec4_GetZ(a)) * f, 1.0f);
        return true;
    };
    // The view starts 2 above the floor and looks down along a unit vector (0.36 + 0.64 = 1), so
    // its ray meets y = 0 at z = -2.67.
    h.mainView = [](Vec4* p, Vec4* f) {
        *p = Vec4_Set(0, 2, 0, 1);
        *f = Vec4_Set(0, -0.6f, -0.8f, 0);
    };
    h.playerJoint = [](int16_t) { return Vec4_Set(0, 1.5f, 0, 1); };
    return h;
}

class ReticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_posted.clear();
        ReticleHost_Install(Host());
        r.Reset(0.125f, 40.0f);
    }
    // The host is installed outside r and would outlast it, so the fakes are taken out after each
    // test.
    void TearDown() override { ReticleHost_Install(ReticleHost{}); }
    // An object hit z away on a ray from the origin along -z. Tests add the creature or mechanic
    // facts they need to the returned copy.
    ReticleHitFacts Hit(float z) const {
        ReticleHitFacts f{};
        f.hit = true;
        f.origin = Vec4_Set(0, 0, 0, 1);
        f.direction = Vec4_Set(0, 0, -1, 0);
        f.point = Vec4_Set(0, 0, -z, 1);
        f.object = 5;
        f.objectResolves = true;
        f.joint = -1;
        return f;
    }
    Reticle r;
};

} // namespace

TEST_F(ReticleTest, SettingsLatchWithTheirModeRangeAndOneFrameOfAThrowable) {
    // The last flag, 3, has the bits of both 1 and 2 set and is expected to give the same mode as
    // 1.
    const uint32_t flags[] = {1, 2, 4, 8, 3};
    const int32_t modes[] = {kReticleModeOff, kReticleModeOn, kReticleModeAim, kReticleModeLobArc,
                             kReticleModeOff};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Reticle_ModeFromFlag(flags[i]), modes[i]) << flags[i];
    // The largest value is submitted second, so keeping either the first or the last would fail
    // the check.
    r.SubmitRange(10.0f);
    r.SubmitRange(30.0f);
    r.SubmitRange(20.0f);
    r.NoteThrowableCreated();
    r.LatchSettings();
    EXPECT_EQ(r.Current().range, 30.0f) << "the largest of the frame";
    EXPECT_EQ(r.Current().throwableCreated, 1);
    EXPECT_EQ(r.Pending().range, 0.0f);
    // Nothing was submitted since the last latch, so this one brings in the cleared pending
    // values.
    r.LatchSettings();
    EXPECT_EQ(r.Current().throwableCreated, 0) << "one frame";
    for (uint64_t m = 1; m <= 9; ++m) r.RegisterMechanic(m);
    EXPECT_TRUE(r.IsMechanicRegistered(8));
    EXPECT_FALSE(r.IsMechanicRegistered(9)) << "the ninth is ignored";
}

TEST_F(ReticleTest, KindsTextsAndOneEventPerChange) {
    r.SubmitRange(30.0f);
    r.LatchSettings();
    ReticleHitFacts miss{};
    miss.origin = Vec4_Set(0, 0, 0, 1);
    miss.direction = Vec4_Set(0, 0, -1, 0);
    r.Evaluate(miss, 0.1f);
    r.UpdateUiState(0.1f);
    EXPECT_EQ(r.Result().distance, 40.0f) << "a miss is the cast length";
    EXPECT_EQ(r.UiState().kind, 2);
    EXPECT_STREQ(r.UiState().hitType, "None");
    r.UpdateUiState(0.1f);
    EXPECT_EQ(g_posted, std::vector<int32_t>{2}) << "no second event for the same state";

    // A hostile that may not be targeted manually, in range, no precision: the environment.
    ReticleHitFacts hostile = Hit(10.0f);
    hostile.creature = true;
    hostile.creatureHostile = true;
    hostile.creatureCombatFlags = kCmbtDoNotManualTarget;
    r.Evaluate(hostile, 0.1f);
    r.UpdateUiState(0.1f);
    EXPECT_STREQ(r.UiState().hitType, "Environment");
    EXPECT_EQ(r.UiState().kind, 3);
    hostile.creatureCombatFlags = 0;
    r.Evaluate(hostile, 0.1f);
    r.UpdateUiState(0.1f);
    EXPECT_STREQ(r.UiState().hitType, "Creature");
    EXPECT_EQ(r.UiState().kind, 4);

    // A friend out of combat is an invalid target; a zero time step keeps the last result.
    ReticleHitFacts friendly = Hit(10.0f);
    friendly.creature = true;
    r.Evaluate(friendly, 0.0f);
    EXPECT_EQ(r.Result().hostileTarget, 1) << "kept";
    r.Evaluate(friendly, 0.1f);
    r.UpdateUiState(0.1f);
    EXPECT_EQ(r.UiState().kind, -1);
    EXPECT_STREQ(r.UiState().hitType, "Invalid");
    // The kinds in order of change: miss, environment, creature, invalid. The repeated update of
    // the miss added none.
    EXPECT_EQ(g_posted, (std::vector<int32_t>{2, 3, 4, -1}));
}

TEST_F(ReticleTest, MechanicsAreVisitedUntilTheFirstMatch) {
    r.SubmitRange(30.0f);
    r.LatchSettings();
    ReticleHitFacts f = Hit(10.0f);
    // Key 77 leads to both entries. The hit at 10 is beyond Pull's 5 but within Smash's 20, and
    // only Smash is registered, so the walk has to go past the first entry.
    f.mechanicKey = 77;
    r.RegisterMechanic(StringHash64NoCase("Smash"));
    r.Evaluate(f, 0.1f);
    r.UpdateUiState(0.1f);
    EXPECT_STREQ(r.UiState().mechanic, "Smash") << "Pull is out of range and not registered";
    EXPECT_EQ(r.UiState().isMechanicInRange, 1);
    EXPECT_EQ(r.UiState().isMechanicAvailable, 1);
    EXPECT_EQ(r.UiState().kind, 4);
    r.UpdateUiState(0.1f); // the mechanics were cleared for the next frame
    EXPECT_EQ(r.UiState().isMechanicAvailable, 0);
    Vec4 at;
    // The registrations are already cleared here, yet Smash still gives the hit point: the answer
    // depends on the mechanic's range, not on its being registered this frame. Out of range, the
    // point lies the given 4 along the ray, at z = -4.
    EXPECT_FALSE(r.GetAimPoint(4.0f, StringHash64NoCase("Pull"), &at)) << "10 >= 5: along the ray";
    EXPECT_FLOAT_EQ(Vec4_GetZ(at), -4.0f);
    EXPECT_TRUE(r.GetAimPoint(4.0f, StringHash64NoCase("Smash"), &at)) << "10 < 20: the hit point";
    EXPECT_FLOAT_EQ(Vec4_GetZ(at), -10.0f);
}

TEST_F(ReticleTest, TheLobArcLandsOnAFlatFloorAndRefusesWhatItCannotSolve) {
    // Mode and arc values are set before LatchSettings, and the probe follows it. The later cases
    // latch again after each change for the same reason.
    r.SetMode(kReticleModeLobArc);
    r.SetArcParams(12.0f, 8.0f, 1.0f, 3);
    r.LatchSettings();
    const ReticleArcResult arc = r.ProbeLobArc();
    ASSERT_EQ(arc.valid, 1);
    EXPECT_NEAR(Vec4_GetY(arc.landing), 0.0f, 1e-4f);
    EXPECT_LT(Vec4_GetZ(arc.landing), 0.0f) << "ahead of the player";
    // Only x and z enter the sum: the speed of 8 is the horizontal part of the velocity, and the
    // vertical part comes on top of it.
    EXPECT_NEAR(std::hypot(Vec4_GetX(arc.velocity), Vec4_GetZ(arc.velocity)), 8.0f, 1e-3f) << "arcSpeed";
    r.UpdateUiState(0.1f);
    EXPECT_EQ(r.GetArcResult().valid, 1);
    r.UpdateUiState(0.0f); // a zero step keeps the last arc
    EXPECT_EQ(r.GetArcResult().valid, 1);

    r.SetArcParams(12.0f, 0.0f, 1.0f, 3);
    r.LatchSettings();
    EXPECT_EQ(r.ProbeLobArc().valid, 0) << "no speed: no arc, no division";
    // The view is at x = 0, z = 0, as is the player's joint, and looks straight up, so the target
    // has no horizontal distance from the joint. Without a segment cast, nothing can move the
    // target off that line.
    ReticleHost straightUp = Host();
    straightUp.mainView = [](Vec4* p, Vec4* f) {
        *p = Vec4_Set(0, 2, 0, 1);
        *f = Vec4_Set(0, 1, 0, 0);
    };
    straightUp.segmentCast = nullptr;
    ReticleHost_Install(straightUp);
    r.SetArcParams(12.0f, 8.0f, 1.0f, 3);
    r.LatchSettings();
    EXPECT_EQ(r.ProbeLobArc().valid, 0) << "a target straight above: no horizontal travel";
}

TEST(ReticleFilter, CandidatesTheCastPassesOver) {
    const ReticleCastFrame frame =
        Reticle_MakeCastFrame(Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -1, 0), 4, /*inCombat=*/true);
    // The baseline that is not skipped. Each case below differs from it in one value, so a failure
    // points to a single rule.
    const ReticleCandidate ahead{true, false, false, false, 1, Vec4_Set(0, 0, -3, 1)};
    EXPECT_FALSE(Reticle_FilterSkips(ahead, frame));
    struct Case {
        ReticleCandidate c;
        const char* why;
    };
    const Case skipped[] = {
        {{false, false, false, false, 1, Vec4_Set(0, 0, -3, 1)}, "inactive"},
        {{true, true, false, false, 1, Vec4_Set(0, 0, -3, 1)}, "the ignore object"},
        {{true, false, true, false, 1, Vec4_Set(0, 0, -3, 1)}, "dead or dying"},
        {{true, false, false, true, 1, Vec4_Set(0, 0, -3, 1)}, "the companion while in combat"},
        {{true, false, false, false, 4, Vec4_Set(0, 0, -3, 1)}, "the player's layer"},
        {{true, false, false, false, 1, Vec4_Set(0, 0, 0.2f, 1)}, "behind the player plane"},
    };
    for (const Case& k : skipped) EXPECT_TRUE(Reticle_FilterSkips(k.c, frame)) << k.why;
    const ReticleCastFrame calm =
        Reticle_MakeCastFrame(Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -1, 0), 0xFFFF, false);
    EXPECT_FALSE(Reticle_FilterSkips(skipped[3].c, calm)) << "out of combat the companion is hit";
    // The candidate's layer equals the frame's, both 0xFFFF. Two equal layers would normally skip
    // it, as with layer 4 above, so this value must be left out of the comparison.
    const ReticleCandidate noLayer{true, false, false, false, 0xFFFF, Vec4_Set(0, 0, -3, 1)};
    EXPECT_FALSE(Reticle_FilterSkips(noLayer, calm)) << "0xFFFF is no layer";
    // Forward is -z, so z = 0.05 is behind the player but still in front of the plane at 0.1; the
    // 0.2 in the list above is past it.
    EXPECT_FALSE(Reticle_FilterSkips({true, false, false, false, 1, Vec4_Set(0, 0, 0.05f, 1)}, frame))
        << "the plane sits 0.1 behind the player";
}

// The mechanic's joint nearest the hit, behind the entry's local transform; none without an entry
// or a joint the creature has.
TEST_F(ReticleTest, TheMechanicsNearestJointCarriesTheEntrysLocalTransform) {
    // Far comes before Near, so taking the first joint found would fail. Near has an offset of 1
    // in y and a turn of 90 degrees about y, both stored as half floats. The array is static
    // because g_list keeps a pointer to it.
    static const ReticleMechanicJoint kJoints[] = {
        {StringHash64NoCase("Far"), {}, {}},
        {StringHash64NoCase("Near"), {HalfFromFloat(0), HalfFromFloat(1), HalfFromFloat(0)},
         {HalfFromFloat(0), HalfFromFloat(90), HalfFromFloat(0)}},
        {StringHash64NoCase("Missing"), {}, {}},
    };
    g_list[0].joints = kJoints;
    g_list[0].jointCount = 3;
    ReticleHost h = Host();
    // Near is at z = -4 with index 3 and Far at z = -8 with index 7. Missing answers false before
    // the outputs are written.
    h.creatureJoint = [](goSoldier*, uint64_t joint, Mat44* world, int16_t* index) {
        const float z = joint == StringHash64NoCase("Near") ? -4.0f : -8.0f;
        if (joint == StringHash64NoCase("Missing")) return false;
        *world = Mat44_Identity();
        world->r[3] = Vec4_Set(0, 0, z, 1);
        *index = joint == StringHash64NoCase("Near") ? 3 : 7;
        return true;
    };
    ReticleHost_Install(h);
    ReticleHitFacts hit = Hit(5.0f);
    hit.mechanicKey = 77;
    // FindMechanicJoint is given no hit, so Evaluate has to come first. The hit is at z = -5: Near
    // is 1 away and Far 3.
    r.Evaluate(hit, 1.0f / 30.0f);
    int creature = 0;
    // The fake creatureJoint does not use its creature argument, so the address of an int is
    // enough here.
    goSoldier* soldier = reinterpret_cast<goSoldier*>(&creature);
    Mat44 m;
    int16_t joint = -1;
    ASSERT_TRUE(r.FindMechanicJoint(soldier, StringHash64NoCase("Pull"), &m, &joint));
    EXPECT_EQ(joint, 3) << "1 m from the hit against 3 m";
    EXPECT_NEAR(Vec4_GetY(m.r[3]), 1.0f, 1e-3f);
    EXPECT_NEAR(Vec4_GetZ(m.r[3]), -4.0f, 1e-3f);
    // Row 0 is where the x axis ends up: 90 degrees about y turns (1, 0, 0) into (0, 0, -1).
    EXPECT_NEAR(Vec4_GetZ(m.r[0]), -1.0f, 1e-3f) << "x turned 90 degrees about y";
    EXPECT_FALSE(r.FindMechanicJoint(soldier, StringHash64NoCase("Smash"), &m, &joint)) << "no joints";
    EXPECT_FALSE(r.FindMechanicJoint(soldier, StringHash64NoCase("Throw"), &m, &joint)) << "no entry";
    EXPECT_EQ(r.FindMechanic(StringHash64NoCase("Smash")), &g_list[1]);
    // g_list is shared by the tests, so the joints are taken out again for those that run later.
    g_list[0].joints = nullptr;
    g_list[0].jointCount = 0;
}
} // namespace reticle
