/*
 * Checks how a follower picks a point around its leader from a cloud asset, and how that asset is
 * read. Each request hands the cloud to the job through the memory block, which keeps the point
 * states and timers from one request to the next, so the number and order of requests matter in
 * the timer tests. Reachability comes from callbacks with a movable wall. The last test needs no
 * world: it spoils one value of a good cloud at a time and expects the empty cloud back.
 */
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "gameplay/quests/creature_services/follow_points.h"
#include "gameplay/quests/tests/record_arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// A cloud in a package arena, a leader at the origin facing +z and a follower behind it, with a
// frame stack made current for the job's candidates.
class FollowPointCloudTest : public testing::Test {
protected:
    FollowPointCloudTest() {
        cloud = arena.New<dc::tAIFollowPointCloud>();
        cloud->DistanceWeight = 1.0f;
        // One state for each kind of failed check. The first is the only kPointUnusable, and it is
        // what a point gets when the leader cannot reach it.
        cloud->RaycastFailureState = {kPointUnusable, kPointBad, kPointBad, kPointNoCrossViolation,
                                      kPointPlayerCircleViolation};
        FrameStack_Init(&stack, memoryBytes, sizeof memoryBytes);
        // The scope is pushed for the whole life of the fixture and popped in the destructor, so
        // the frame stack must live as long; both are members.
        AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
        scope.frameStack = &stack;
        std::memset(&memory, 0, sizeof memory);
        // 0 is a real point index, so zeroed memory would claim that point 0 had been selected
        // before.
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

    // Makes one request and returns the selected index, or -1 for none. The parameters are set
    // again each time because the update clears them once the request is served.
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
    // Distance is measured from the leader along the angle, in degrees, and may be negative.
    // invalidMinTime is how long a failed or recently used point stays marked.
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
    // The ring's last value is its number of points, so this one adds none and there is nothing to
    // select.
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
    // The first point is at z 4, and the straight way from z -6 runs through the leader at the
    // origin. The second is at the side, about 7.8 away. The cleared flag below shows that the
    // first one failed its check.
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
    // The follower at z -6 is 2 from point 1 and 4 from point 0. Four requests of 0.5 s keep point
    // 1 selected beyond the grace time of 1 s, which is what makes leaving it count.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Run(), 1); // selected for 1.5 s and more
    // At z -2.5 the distances are 0.5 to point 0 and 1.5 to point 1, so the choice changes.
    creatures[1].position[2] = -2.5f;                // now the other point is nearer
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(memory.slots[1].state, kPointRecentlyUsed);
    EXPECT_FLOAT_EQ(memory.slots[1].invalidTimer, 3.0f);
    // Without the mode leaving a point marks nothing.
    cloud->InvalidationTimerMode = kInvalidationTimerOff;
    // Clears the mark and the 3 s timer from the first half; otherwise point 1 would still be held
    // back when it should be selected again.
    std::memset(memory.slots, 0, sizeof memory.slots);
    creatures[1].position[2] = -6.0f;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Run(), 1);
    creatures[1].position[2] = -2.5f;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(memory.slots[1].state, kPointUsable);
}

TEST_F(FollowPointCloudTest, MoreThan128PointsTakeTheFirst128) {
    // One point more than the memory has slots for. An index of 128 would lie outside the slot
    // array, so the last point has to be left out.
    arena.Fill(cloud->PointRings, {dc::tAIFollowPointCloud_tPointRing{{3, 0, 0, 0, 0}, 129}});
    const int32_t selected = Run();
    EXPECT_GE(selected, 0);
    EXPECT_LT(selected, kFollowPointSlots);
}

TEST_F(FollowPointCloudTest, OffTheMeshReachabilityPasses) {
    Points({At(0, -2), At(90, 3)});
    // This wall cuts off point 0, as in the reachability test above. It is chosen all the same,
    // because the path check is skipped.
    wallX = -1.0f;
    world.followerOnMesh = [](uint64_t, void*) { return false; };
    EXPECT_EQ(Run(), 0) << "no paths asked without a polygon under the follower";
    EXPECT_TRUE(memory.AreAllPointsValid);
}

namespace {

// The cloud asset as the job takes it: copied whole when every value is in range, else the
// empty cloud (no points) and false.
bool SameCloud(const dc::tAIFollowPointCloud& a, const dc::tAIFollowPointCloud& b) {
    // Arrays are equal when address and count match; their contents are not compared, since a
    // copied cloud refers to the same arrays as its source. Floats use ==, so a NaN in either
    // cloud makes them differ.
    const auto& f = a.RaycastFailureState;
    const auto& g = b.RaycastFailureState;
    return f.OnFailVsPlayer == g.OnFailVsPlayer && f.OnFailVsFuture == g.OnFailVsFuture &&
           f.OnFailVsFuturePlayer == g.OnFailVsFuturePlayer &&
           f.OnFailVsNoCrossLine == g.OnFailVsNoCrossLine &&
           f.OnFailVsPlayerCircle == g.OnFailVsPlayerCircle &&
           a.CollisionAvoidance.NoCrossDistance == b.CollisionAvoidance.NoCrossDistance &&
           a.CollisionAvoidance.NoCrossTime == b.CollisionAvoidance.NoCrossTime &&
           a.CollisionAvoidance.CircleRadius == b.CollisionAvoidance.CircleRadius &&
           a.DistanceWeight == b.DistanceWeight && a.PriorityWeight == b.PriorityWeight &&
           a.FacingWeight == b.FacingWeight && a.FutureDistance == b.FutureDistance &&
           a.FutureTime == b.FutureTime && a.SwitchToInvalidGraceTime == b.SwitchToInvalidGraceTime &&
           a.PointFacingReference == b.PointFacingReference && a.PointPlacement == b.PointPlacement &&
           a.InvalidationTimerMode == b.InvalidationTimerMode && a.Points.Data() == b.Points.Data() &&
           a.Points.Count() == b.Points.Count() && a.PointRings.Data() == b.PointRings.Data() &&
           a.PointRings.Count() == b.PointRings.Count() && a.Arcs.Data() == b.Arcs.Data() &&
           a.Arcs.Count() == b.Arcs.Count();
}

TEST(FollowCloudTweakRead, AGoodCloudIsCopiedWholeAndAnyValueOutOfRangeGivesTheEmptyCloud) {
    static dc::tAIFollowPointCloud_tPoint points[2];
    static dc::tAIFollowPointCloud_tPointRing rings[3];
    static dc::tAIFollowPointCloud_tArc arcs[1];
    dc::tAIFollowPointCloud good{};
    // The numbers differ from field to field, so a value that was skipped or copied to the wrong
    // place shows up in the comparison. The 6 is the highest failure state accepted; the table
    // below tries 7.
    good.RaycastFailureState = {2, 1, 1, 4, 6};
    good.CollisionAvoidance = {1.0f, 2.0f, 3.0f};
    good.DistanceWeight = 4.0f;
    good.PriorityWeight = 5.0f;
    good.FacingWeight = 6.0f;
    good.FutureDistance = 7.0f;
    good.FutureTime = 8.0f;
    good.SwitchToInvalidGraceTime = 9.0f;
    good.PointFacingReference = kPointFacingRecentVelocity;
    good.PointPlacement = kPointPlacementWorldAligned;
    good.InvalidationTimerMode = kInvalidationTimerIfJustUsed;
    good.Points.Set(points, 2);
    good.PointRings.Set(rings, 3);
    good.Arcs.Set(arcs, 1);
    dc::tAIFollowPointCloud out{};
    ASSERT_TRUE(FollowCloudTweak_Read(&good, &out));
    EXPECT_TRUE(SameCloud(out, good));
    // out still holds the good cloud from the call before, so this also shows that a failed read
    // clears it.
    EXPECT_FALSE(FollowCloudTweak_Read(nullptr, &out));
    EXPECT_TRUE(SameCloud(out, dc::tAIFollowPointCloud{}));

    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* why;
        std::function<void(dc::tAIFollowPointCloud&)> spoil;
    };
    // Each entry spoils exactly one field of a good cloud, so a wrongly accepted cloud points to
    // the one check that did not act. The lambdas can use kNaN and kInf without a capture because
    // they only read the value of a constant.
    const Case cases[] = {
        {"a weight that is not a number", [](auto& c) { c.DistanceWeight = kNaN; }},
        {"an infinite circle", [](auto& c) { c.CollisionAvoidance.CircleRadius = kInf; }},
        {"a grace time that is not a number", [](auto& c) { c.SwitchToInvalidGraceTime = kNaN; }},
        {"a failure state past the last", [](auto& c) { c.RaycastFailureState.OnFailVsPlayerCircle = 7; }},
        {"a facing reference past the last", [](auto& c) { c.PointFacingReference = 2; }},
        {"a placement past the last", [](auto& c) { c.PointPlacement = 2; }},
        {"an invalidation mode past the last", [](auto& c) { c.InvalidationTimerMode = 3; }},
    };
    for (const Case& c : cases) {
        dc::tAIFollowPointCloud bad = good;
        c.spoil(bad);
        // Filled with good values first, so that the empty result must come from the failed read.
        out = good;
        EXPECT_FALSE(FollowCloudTweak_Read(&bad, &out)) << c.why;
        EXPECT_TRUE(SameCloud(out, dc::tAIFollowPointCloud{})) << c.why;
    }
}

} // namespace
