// The explosive pickup's arrow volley: the ring spread, where arrows start and land, when the
// volley takes another, the fall and the landing's blast and effects, and its stop.
#include "script/weapon_nodes/explosive_volley.h"

#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using pickup::tExplosive;

/// Arrow objects are tokens; the world keeps their matrices and what was done with them.
struct World {
    // Looked up with at(), which throws for an unknown arrow, so a test that fills a slot by hand
    // must enter the arrow here first.
    std::map<goGameObject*, Mat44> placed;
    std::vector<std::string> spawned;
    // A release is only recorded and the matrix stays in placed, which lets a test read where an
    // arrow was after it has landed.
    std::vector<goGameObject*> released;
    struct Blast {
        const dc::tConcussionBase* concussion;
        Vec4 at;
    };
    std::vector<Blast> blasts;
    std::vector<const void*> effects;
    // Index of the next free token. Its address also serves as the player's identity, which needs
    // only to be non-null and constant.
    int next = 0;
    char tokens[32] = {};
    // The step a falling arrow advances by: a fall time of 1 takes ten of them.
    float groupStep = 0.1f;
    float frameStep = 0.01f;
    float randomAt = 0.0f; // u of the draws
};
// Points at the running fixture's world, since the host's lambdas capture nothing and reach it
// through this.
World* g_world = nullptr;

class ExplosiveVolleyTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &world;
        PickupsHost pickups{};
        // Spans nearly the whole address range, so the fixture's own stage, concussion and effect
        // records are accepted as package data.
        pickups.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(pickups);
        VolleyHost host;
        host.player = [] { return reinterpret_cast<goSoldier*>(&g_world->next); };
        host.aimPoint = [](goSoldier*) { return Vec4_Set(1, 2, 3, 1); };
        host.spawnArrow = [](const tExplosive*, const char* name, Vec4 at) {
            auto* arrow = reinterpret_cast<goGameObject*>(&g_world->tokens[g_world->next++]);
            Mat44 m = Mat44_Identity();
            m.r[3] = at;
            g_world->placed[arrow] = m;
            g_world->spawned.push_back(name);
            return arrow;
        };
        host.getWorld = [](goGameObject* arrow, Mat44* out) { *out = g_world->placed.at(arrow); };
        host.setWorld = [](goGameObject* arrow, const Mat44& m) { g_world->placed[arrow] = m; };
        host.release = [](goGameObject* arrow) { g_world->released.push_back(arrow); };
        host.groupStep = [] { return g_world->groupStep; };
        host.frameStep = [] { return g_world->frameStep; };
        host.blast = [](goSoldier*, const tExplosive*, const dc::tConcussionBase* c, Vec4 at) {
            g_world->blasts.push_back({c, at});
        };
        host.impactEffect = [](const tExplosive*, int32_t, const void* r) { g_world->effects.push_back(r); };
        // Linear between the bounds: randomAt 0 gives a and 1 gives b, so a test picks the draw
        // exactly.
        host.random = [](float a, float b) { return a + (b - a) * g_world->randomAt; };
        ExplosiveVolley_SetHost(host);

        stage.RainGO = "GO_RainArrow";
        stage.RainMaxArrows = 10;
        stage.RainMaxRadius = 10.0f;
        stage.RainMinRadius = 10.0f;
        stage.RainArrowMinSpawnTime = 1.0f;
        stage.RainArrowMaxSpawnTime = 1.0f;
        stage.RainArrowCnc = &concussion;
        stage.RainArrowCsh = &shake;
        stage.RainArrowFfb = &rumble;
        bomb = ::new (static_cast<void*>(block)) tExplosive;
        bomb->stageDefinition = &stage;
    }
    void TearDown() override {
        for (auto& slot : bomb->rainArrows) slot.arrow = nullptr; // tokens, not objects
        // The pickup is destroyed before the hosts are taken away, and g_world is cleared last
        // because the installed lambdas read it.
        bomb->~tExplosive();
        ExplosiveVolley_SetHost(VolleyHost{});
        PickupsHost_Install(PickupsHost{});
        g_world = nullptr;
    }
    goSoldier* Player() { return ExplosiveVolley_Host().player(); }

    World world;
    // The pickup holds a pointer to this, so a test can change a field between two calls and the
    // next call sees the new value.
    dc::tExplosive_tStage stage{};
    dc::tConcussion concussion{};
    dc::tCameraBehaviour shake{};
    dc::tForceFeedback rumble{};
    alignas(tExplosive) unsigned char block[sizeof(tExplosive)];
    tExplosive* bomb = nullptr;
};

// The expected angles are the count's low eight bits in reverse order, read as 256ths of a turn.
// Count 5 is 00000101, reversed 10100000 or 160, and 160 / 256 of 360 degrees is 225. Count 256
// has none of those bits set and gives 0, so the sequence repeats from 257 on. Neighbouring counts
// thus land far apart, and any run of arrows is spread round the ring.
TEST(ExplosiveVolleyAngle, SuccessiveArrowsSpreadByTheReversedCount) {
    const struct {
        int32_t count;
        float degrees;
    } cases[] = {{1, 180}, {2, 90}, {3, 270}, {4, 45}, {5, 225}, {256, 0}, {257, 180}};
    // The function returns radians; the factor turns them into degrees for the table.
    for (const auto& c : cases)
        EXPECT_NEAR(ExplosiveVolley_Angle(c.count) * 57.29578f, c.degrees, 1e-3f) << c.count;
}

TEST_F(ExplosiveVolleyTest, ArrowsStartOnTheSphereAndLandOnTheRing) {
    // Slot i is filled as count i + 1, so the three slots take the table's first three angles:
    // 180, 90 and 270 degrees.
    for (int i = 0; i < 3; ++i) ExplosiveVolley_AddArrow(bomb, Player());
    EXPECT_EQ(bomb->arrowCount, 3);
    EXPECT_EQ(world.spawned, (std::vector<std::string>{"GO_RainArrow", "GO_RainArrow", "GO_RainArrow"}));
    // Ring distance 10 = the ring: landing on the circle, starting 40 out at the aim point's height.
    const struct { float x, z; } around[] = {{-1, 0}, {0, 1}, {0, -1}}; // 180, 90, 270 degrees
    for (int i = 0; i < 3; ++i) {
        const tExplosive::RainArrow& slot = bomb->rainArrows[i];
        // x follows the cosine and z the sine of the angle, around the aim point (1, 2, 3). Slot 0
        // at 180 degrees lands at x = 1 - 10 = -9 and starts at x = 1 - 40 = -39.
        EXPECT_NEAR(Vec4_GetX(slot.landing), 1 + 10 * around[i].x, 1e-4f) << i;
        EXPECT_NEAR(Vec4_GetY(slot.landing), 2, 1e-4f) << i;
        EXPECT_NEAR(Vec4_GetZ(slot.landing), 3 + 10 * around[i].z, 1e-4f) << i;
        EXPECT_NEAR(Vec4_GetX(slot.launch), 1 + 40 * around[i].x, 1e-3f) << i;
        EXPECT_NEAR(Vec4_GetY(slot.launch), 2, 1e-4f) << i;
        EXPECT_EQ(slot.owner, bomb);
        EXPECT_EQ(slot.fallTime, 1.0f);
        EXPECT_NEAR(Vec4_GetX(world.placed.at(slot.arrow).r[3]), Vec4_GetX(slot.launch), 1e-5f)
            << "made there";
    }
    // A shorter ring distance starts higher: 4 · ring · √(1 − (g / ring)²).
    stage.RainMinRadius = 6.0f;
    world.randomAt = 0.0f;
    ExplosiveVolley_AddArrow(bomb, Player());
    // The draw gives g = 6 on a ring of 10: √(1 − 0.36) is 0.8, so the start is 4 · 10 · 0.8 = 32
    // above the aim point's 2, at 34.
    EXPECT_NEAR(Vec4_GetY(bomb->rainArrows[3].launch), 2 + 40 * 0.8f, 1e-3f);
    // No ring at all: level with the aim point, not NaN.
    stage.RainMaxRadius = 0.0f;
    stage.RainMinRadius = 0.0f;
    ExplosiveVolley_AddArrow(bomb, Player());
    // With both radii 0 the ratio g / ring would be 0 / 0. The exact comparison also catches a
    // NaN, which equals nothing.
    EXPECT_EQ(Vec4_GetY(bomb->rainArrows[4].launch), 2.0f);
    // An unknown template takes its slot without an object.
    stage.RainGO = nullptr;
    ExplosiveVolley_AddArrow(bomb, Player());
    // The count rises even when no object was made, so it tells slots taken and not arrows in the
    // air. Code that walks the slots must expect a null arrow below the count.
    EXPECT_EQ(bomb->arrowCount, 6);
    EXPECT_EQ(bomb->rainArrows[5].arrow, nullptr);
}

// Each refusal breaks one condition and the next step mends it, so that a false answer has a
// single cause. Keep that order when adding a case.
TEST_F(ExplosiveVolleyTest, TheVolleyTakesArrowsWhileHeldBelowItsMaximumAndWithItsImpact) {
    EXPECT_TRUE(ExplosiveVolley_CanAdd(bomb));
    EXPECT_FALSE(ExplosiveVolley_CanAdd(nullptr));
    bomb->released = 1;
    EXPECT_FALSE(ExplosiveVolley_CanAdd(bomb)) << "its holder lost it";
    bomb->released = 0;
    bomb->arrowCount = 10;
    EXPECT_FALSE(ExplosiveVolley_CanAdd(bomb)) << "the stage's maximum";
    stage.RainMaxArrows = 100;
    // The same count of 10 passes once the maximum is 100, which shows that the refusal before
    // came from the stage and not from the slots.
    EXPECT_TRUE(ExplosiveVolley_CanAdd(bomb));
    bomb->arrowCount = tExplosive::kRainArrows;
    EXPECT_FALSE(ExplosiveVolley_CanAdd(bomb)) << "the slots";
    // Called straight past the refusal: AddArrow guards the end of the slot array itself and does
    // not rely on its caller having asked CanAdd.
    ExplosiveVolley_AddArrow(bomb, Player());
    EXPECT_EQ(bomb->arrowCount, tExplosive::kRainArrows) << "no slot past the last";
    // Back to an empty volley, so that the missing rumble is the only reason left to refuse.
    bomb->arrowCount = 0;
    stage.RainArrowFfb = nullptr;
    EXPECT_FALSE(ExplosiveVolley_CanAdd(bomb)) << "an arrow that could not land is not thrown";
    stage.RainArrowFfb = &rumble;
    bomb->stageDefinition = nullptr;
    EXPECT_FALSE(ExplosiveVolley_CanAdd(bomb));
}

TEST_F(ExplosiveVolleyTest, AnArrowFallsAlongItsLineAndSetsOffWhereItLands) {
    // Without gravity a landing 5 m below the start is reached linearly in time.
    tExplosive::RainArrow& slot = bomb->rainArrows[0];
    // The slot is filled by hand instead of through AddArrow, which gives a slanted line with
    // round numbers: 10 m along x and 5 m down.
    slot.owner = bomb;
    slot.launch = Vec4_Set(0, 5, 0, 1);
    slot.landing = Vec4_Set(10, 0, 0, 1);
    slot.fallTime = 1.0f;
    slot.arrow = reinterpret_cast<goGameObject*>(&world.tokens[0]);
    Mat44 start = Mat44_Identity();
    start.r[3] = slot.launch;
    world.placed[slot.arrow] = start;
    // Landing clears slot.arrow, so the token is kept to look up the final matrix.
    goGameObject* arrow = slot.arrow;

    std::vector<float> heights;
    // Ten updates are expected; the limit of 20 only ends the loop if the arrow never lands.
    while (slot.arrow != nullptr && heights.size() < 20) {
        const Vec4 before = world.placed.at(arrow).r[3];
        ExplosiveVolley_UpdateArrow(bomb, &slot, Player());
        const Mat44& now = world.placed.at(arrow);
        heights.push_back(Vec4_GetY(now.r[3]));
        // The checks below describe an arrow in flight, and the update that cleared the slot has
        // already landed it.
        if (slot.arrow == nullptr) break;
        const float remaining = slot.fallTime - slot.elapsed;
        // x runs evenly with time: with 0.9 of the fall left it is 1, and with 0.1 left it is 9.
        EXPECT_NEAR(Vec4_GetX(now.r[3]), 10 - 10 * remaining, 1e-4f);
        // It looks back along its motion: its z axis points at where it was.
        const Vec4 back = Vec4_Sub(before, now.r[3]);
        // Start and landing share z = 0, so the motion stays in the x-y plane and two components
        // give its full length.
        const float length = std::sqrt(Vec4_GetX(back) * Vec4_GetX(back) + Vec4_GetY(back) * Vec4_GetY(back));
        // The dot product with an axis of length 1 equals the full length of the motion only when
        // both point the same way, so a tilted or reversed axis fails here.
        EXPECT_NEAR(Vec4_GetX(now.r[2]) * Vec4_GetX(back) + Vec4_GetY(now.r[2]) * Vec4_GetY(back), length,
                    1e-4f);
        EXPECT_NEAR(Vec4_GetY(now.r[0]), 0.0f, 1e-6f) << "its x axis stays level";
    }
    ASSERT_EQ(heights.size(), 10u) << "the tenth step has no step left: it lands";
    // Covers the eight drops between the nine heights in flight, about 0.556 m each. The pair that
    // holds the landing height is left out, and that height is checked by itself below.
    for (size_t i = 1; i + 1 < heights.size(); ++i)
        EXPECT_NEAR(heights[i - 1] - heights[i], 5.0f / 9.0f, 1e-4f) << "equal steps down " << i;
    EXPECT_EQ(heights.back(), 0.0f);
    ASSERT_EQ(world.blasts.size(), 1u);
    EXPECT_EQ(world.blasts[0].concussion, &concussion);
    EXPECT_EQ(Vec4_GetX(world.blasts[0].at), 10.0f);
    // The comparison is ordered: the camera shake comes before the rumble, once each.
    EXPECT_EQ(world.effects, (std::vector<const void*>{&shake, &rumble}));
    EXPECT_EQ(world.released, (std::vector<goGameObject*>{arrow}));
    EXPECT_FALSE(ExplosiveVolley_Fly(bomb, Player())) << "no arrow left: the volley ends";

    // A fall time of no length (or NaN) lands at once.
    for (float fall : {0.0f, std::nanf("")}) {
        // The landing emptied the slot, so each turn puts the token back and restarts its clock.
        slot.arrow = arrow;
        slot.fallTime = fall;
        slot.elapsed = 0.0f;
        ExplosiveVolley_UpdateArrow(bomb, &slot, Player());
        EXPECT_EQ(slot.arrow, nullptr) << fall;
        EXPECT_EQ(Vec4_GetX(world.placed.at(arrow).r[3]), 10.0f) << fall;
    }
    // One blast from the full flight and one from each of the two immediate landings.
    EXPECT_EQ(world.blasts.size(), 3u);
    // Without a player the arrow still lands and goes, setting nothing off.
    slot.arrow = arrow;
    slot.fallTime = 0.0f;
    ExplosiveVolley_UpdateArrow(bomb, &slot, nullptr);
    // The count stays at 3 while the releases rise to 4: giving the arrow back does not depend on
    // there being a player to credit with the blast.
    EXPECT_EQ(world.blasts.size(), 3u);
    EXPECT_EQ(world.released.size(), 4u);
}

TEST_F(ExplosiveVolleyTest, StoppingReleasesEveryArrowAndLetsGoOfItsNode) {
    for (int i = 0; i < 3; ++i) ExplosiveVolley_AddArrow(bomb, Player());
    EXPECT_TRUE(ExplosiveVolley_Fly(bomb, Player()));
    // Two effects that do nothing, told apart by address alone: one plays the volley's own node,
    // the other an object armed by someone else.
    struct Node final : pickup::ExplosiveEffect {
        void Receive(const dc::tConcussionBase*, int32_t) override {}
    } node, other;
    bomb->Arm(&other);
    // The stopping node is not the armed effect here, so the arrows go but the pickup keeps what
    // it holds.
    ExplosiveVolley_Stop(bomb, &node);
    EXPECT_EQ(world.released.size(), 3u);
    EXPECT_EQ(bomb->arrowCount, 0);
    EXPECT_EQ(bomb->effect, &other) << "another object stays";
    for (const auto& slot : bomb->rainArrows) EXPECT_EQ(slot.arrow, nullptr);
    bomb->Arm(&node);
    // A second stop finds no arrows, so the release count stays at 3. It also leaves the effect
    // null before the two local nodes go out of scope, so the pickup destroyed in TearDown holds
    // no pointer to them.
    ExplosiveVolley_Stop(bomb, &node);
    EXPECT_EQ(bomb->effect, nullptr);
    EXPECT_EQ(world.released.size(), 3u);
}

} // namespace
