#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "gameplay/quests/creature_services/follow_points.h"
#include "gameplay/quests/tests/record_arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A cloud in a package arena, a leader at the origin facing +z and a follower behind it, with a
// frame stack made current for the job's candidates.
class FollowPointCloudTest : public testing::Test {
protected:
    FollowPointCloudTest() {
        cloud = arena.New<dc::tAIFollowPointCloud>();
        cloud->DistanceWeight = 1.0f;
        cloud->RaycastFailureState = {kPointUnusable, kPointBad, kPointBad, kPointNoCrossViolation,
                                      kPointPlayerCircleViolation};
        FrameStack_Init(&stack, memoryBytes, sizeof memoryBytes);
        AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
        scope.frameStack = &stack;
        std::memset(&memory, 0, sizeof memory);
        memory.lastSelected = -1;
        creatures[0] = FollowCreature{1, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0.5f};
        creatures[1] = FollowCreature{2, {0, 0, -6}, {0, 0, 1}, {0, 0, 0}, 0.5f};
        view = arena.View();
        world.creatures = creatures;
        world.creatureCount = 2;
        world.view = &view;
        world.user = this;
        world.followerOnMesh = [](uint64_t, void*) { return true; };
        world.pathExists = [](const float*, const float to[3], bool fromTarget, void* user) {
            auto* self = static_cast<FollowPointCloudTest*>(user);
            // Points with x above the wall cannot be reached from the leader.
            return !(fromTarget && to[0] > self->wallX);
        };
    }
    ~FollowPointCloudTest() override { Mem_PopAllocScope(&scope); }

    int32_t Run() {
        memory.self = 2;
        memory.target = 1;
        memory.params = cloud;
        FollowPointCloud_Update(world, &memory);
        EXPECT_EQ(memory.params, nullptr) << "served once";
        return memory.SelectedIndex;
    }
    void Points(std::initializer_list<dc::tAIFollowPointCloud_tPoint> points) {
        arena.Fill(cloud->Points, points);
    }
    static dc::tAIFollowPointCloud_tPoint At(float angle, float distance, float invalidMinTime = 0) {
        dc::tAIFollowPointCloud_tPoint point{};
        point.Distance = distance;
        point.InvalidMinTime = invalidMinTime;
        point.Angle = angle;
        return point;
    }

    questtest::RecordArena arena;
    dc::tAIFollowPointCloud* cloud = nullptr;
    WadDataView view{};
    FollowCreature creatures[2];
    FollowPointWorld world{};
    FollowPointCloudMemory memory;
    float wallX = 1000.0f;
    alignas(16) uint8_t memoryBytes[64 * 1024];
    FrameStackAllocator stack{};
    AllocScope scope{};
};

} // namespace

TEST_F(FollowPointCloudTest, NoPointsAndEmptyRings) {
    arena.Fill(cloud->PointRings, {dc::tAIFollowPointCloud_tPointRing{{2, 0, 0, 0, 0}, 0}});
    EXPECT_EQ(Run(), -1);
}

TEST_F(FollowPointCloudTest, NearestUsablePointWinsAndANegativeDistanceFlips) {
    // Behind the leader, at its side, and a negative distance: the far side of angle 0.
    Points({At(180, 2), At(90, 2), At(0, -3)});
    EXPECT_EQ(Run(), 2);
    EXPECT_NEAR(memory.Position[2], -3.0f, 1e-4f) << "on the follower's side";
    EXPECT_TRUE(memory.AreAllPointsValid);
    // A point beyond the leader: the way to it passes through the leader's circle.
    cloud->CollisionAvoidance.CircleRadius = 0.5f;
    Points({At(0, 4), At(90, 5)});
    EXPECT_EQ(Run(), 1) << "the farther point that does not cross the leader";
    EXPECT_FALSE(memory.AreAllPointsValid);
}

TEST_F(FollowPointCloudTest, UnreachableStaysBadForItsMinimumTimeIfUnusable) {
    cloud->InvalidationTimerMode = kInvalidationTimerIfUnusable;
    Points({At(0, -2, 2.0f), At(90, 3)});
    wallX = -1.0f; // the nearer point (x 0) cannot be reached from the leader
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(memory.slots[0].state, kPointUnusable);
    wallX = 1000.0f;
    // Reachable again, it keeps its failed state for its 2 s (0.5 s a request).
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(), 1) << i;
    EXPECT_EQ(Run(), 0) << "its time ran out";
}

TEST_F(FollowPointCloudTest, LeavingAPointUsedLongMarksItRecentlyUsed) {
    cloud->InvalidationTimerMode = kInvalidationTimerIfJustUsed;
    cloud->SwitchToInvalidGraceTime = 1.0f;
    Points({At(0, -2, 3.0f), At(0, -4, 3.0f)});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Run(), 1); // selected for 1.5 s and more
    creatures[1].position[2] = -2.5f;                // now the other point is nearer
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(memory.slots[1].state, kPointRecentlyUsed);
    EXPECT_FLOAT_EQ(memory.slots[1].invalidTimer, 3.0f);
    // Without the mode leaving a point marks nothing.
    cloud->InvalidationTimerMode = kInvalidationTimerOff;
    std::memset(memory.slots, 0, sizeof memory.slots);
    creatures[1].position[2] = -6.0f;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Run(), 1);
    creatures[1].position[2] = -2.5f;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(memory.slots[1].state, kPointUsable);
}

TEST_F(FollowPointCloudTest, MoreThan128PointsTakeTheFirst128) {
    arena.Fill(cloud->PointRings, {dc::tAIFollowPointCloud_tPointRing{{3, 0, 0, 0, 0}, 129}});
    const int32_t selected = Run();
    EXPECT_GE(selected, 0);
    EXPECT_LT(selected, kFollowPointSlots);
}

TEST_F(FollowPointCloudTest, OffTheMeshReachabilityPasses) {
    Points({At(0, -2), At(90, 3)});
    wallX = -1.0f;
    world.followerOnMesh = [](uint64_t, void*) { return false; };
    EXPECT_EQ(Run(), 0) << "no paths asked without a polygon under the follower";
    EXPECT_TRUE(memory.AreAllPointsValid);
}
