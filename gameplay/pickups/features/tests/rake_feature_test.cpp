#include "gameplay/pickups/features/rake_feature.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace pickup;

std::vector<Vec4> g_spawns;
float g_groundEnd = 1e9f; // the probe hits flat ground at y 0 where |x| and |z| are below it
goSoldier* g_target = nullptr;

class RakeFeatureTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        g_spawns.clear();
        g_groundEnd = 1e9f;
        g_target = nullptr;
        PickupsHost host{};
        host.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        host.moveTarget = [](goSoldier*) { return g_target; };
        PickupsHost_Install(host);
        saved_ = ConcussionHost_Get();
        ConcussionHost concussions = saved_;
        concussions.spawn = [](const ConcussionSpawnParams& spawn) { g_spawns.push_back(spawn.position); };
        ConcussionHost_Install(concussions);
        RakeHost rake{};
        rake.timeStep = [](goSoldier*) { return 0.1f; };
        rake.probe = [](Vec4 from, Vec4 to, RakeGroundHit* hit) {
            if (std::abs(Vec4_GetX(from)) >= g_groundEnd || std::abs(Vec4_GetZ(from)) >= g_groundEnd)
                return false;
            EXPECT_GT(Vec4_GetY(from), Vec4_GetY(to)) << "a downward probe";
            hit->point = Vec4_Set(Vec4_GetX(from), 0.0f, Vec4_GetZ(from), 1.0f);
            hit->object = nullptr;
            hit->joint = -1;
            return true;
        };
        RakeHost_Install(rake);
        Pools({"goSoldier"}, 2);
        soldier_ = MakeSoldier("GO_Raker");
        ASSERT_NE(soldier_, nullptr);
        d_.Type = kFeatureRake;
        d_.MaxDistance = 100.0f;
        d_.Speed = 1.0f;
        d_.ConcussionMinLength = 0.25f;
        d_.MaxHeightDelta = 1.0f;
        d_.Concussion = &concussion_;
    }
    void TearDown() override {
        RakeHost_Install(RakeHost{});
        ConcussionHost_Install(saved_);
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    /// Activates and runs `frames` updates; the point's final position.
    Vec4 Run(RakeFeature* f, int frames) {
        f->Activate();
        for (int i = 0; i < frames; ++i) EXPECT_EQ(f->Update(2), 1);
        return f->current;
    }
    goSoldier* soldier_ = nullptr;
    dc::tConcussionBase concussion_{};
    dc::tRakeFeature d_{};
    ConcussionHost saved_{};
};

// Speed, spacing, ground and distance: where the point ends after ten 0.1 s frames heading along
// the facing (-z), and how many concussions it left.
TEST_F(RakeFeatureTest, ThePointTravelsTheGroundAndLeavesConcussions) {
    const struct {
        const char* name;
        float speed, spacing, groundEnd, maxDistance;
        float endZ;
        size_t spawns;
    } cases[] = {
        {"speed 0 stays and never spawns", 0.0f, 0.0f, 1e9f, 100.0f, 0.0f, 0},
        // Positions after frames 1..10: 0.1 .. 1.0; spawns from frame 2 on, at the point reached.
        {"spacing 0 spawns every frame it moved", 1.0f, 0.0f, 1e9f, 100.0f, -1.0f, 9},
        {"spacing 0.25 spawns every third frame", 1.0f, 0.25f, 1e9f, 100.0f, -1.0f, 3},
        {"the probe misses past 0.45: the point halts", 1.0f, 0.0f, 0.45f, 100.0f, -0.4f, 3},
        {"one step beyond MaxDistance", 1.0f, 10.0f, 1e9f, 0.55f, -0.6f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_spawns.clear();
        g_groundEnd = c.groundEnd;
        d_.Speed = c.speed;
        d_.ConcussionMinLength = c.spacing;
        d_.MaxDistance = c.maxDistance;
        RakeFeature f(soldier_, &d_);
        const Vec4 end = Run(&f, 10);
        EXPECT_NEAR(Vec4_GetZ(end), c.endZ, 1e-4f);
        EXPECT_NEAR(Vec4_GetX(end), 0.0f, 1e-4f);
        EXPECT_EQ(g_spawns.size(), c.spawns);
    }
}

// Toward a target standing at +x; with the target mode but no target, along the facing; the
// start angle turns the heading and RotationSpeed keeps turning it in radians per second.
TEST_F(RakeFeatureTest, TheHeadingFollowsTheModeAndTurns) {
    goSoldier* other = MakeSoldier("GO_Target");
    ASSERT_NE(other, nullptr);
    other->localTransform.r[3] = Vec4_Set(5.0f, 0.0f, 0.0f, 1.0f);
    d_.RakeMode = kRakeModeAlignToTarget;
    RakeFeature f(soldier_, &d_);
    g_target = other;
    Vec4 end = Run(&f, 5);
    EXPECT_NEAR(Vec4_GetX(end), 0.5f, 1e-4f);
    g_target = nullptr;
    end = Run(&f, 5);
    EXPECT_NEAR(Vec4_GetZ(end), -0.5f, 1e-4f) << "no target: the facing";
    EXPECT_NEAR(Vec4_GetX(end), 0.0f, 1e-4f);

    g_target = soldier_; // on the holder itself: no heading, no travel
    end = Run(&f, 5);
    EXPECT_NEAR(Vec4_GetX(end), 0.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(end), 0.0f, 1e-5f);
    g_target = nullptr;

    d_.StartAngle = 90.0f;
    end = Run(&f, 5);
    EXPECT_NEAR(std::abs(Vec4_GetX(end)), 0.5f, 1e-4f) << "a quarter turn from the facing";
    EXPECT_NEAR(Vec4_GetZ(end), 0.0f, 1e-4f);

    d_.StartAngle = 0.0f;
    d_.RotationSpeed = 3.14159265f; // half a turn per second
    f.Activate();
    for (int i = 0; i < 10; ++i) f.Update(2);
    EXPECT_NEAR(f.angle, 3.14159265f, 1e-4f);
    // Steps of 0.1 at headings k x 18 degrees (k = 1..10): back 0.1 along the facing, and
    // 0.1 x cot(9 degrees) across it.
    EXPECT_NEAR(Vec4_GetZ(f.current), 0.1f, 1e-3f);
    EXPECT_NEAR(std::abs(Vec4_GetX(f.current)), 0.63138f, 1e-3f);
}

TEST_F(RakeFeatureTest, WithoutAConcussionActivateWaits) {
    d_.Concussion = nullptr;
    RakeFeature f(soldier_, &d_);
    EXPECT_FALSE(f.Activate());
    EXPECT_EQ(f.Update(1), 1) << "the point still travels";
    EXPECT_TRUE(g_spawns.empty());
}

} // namespace
