/*
 * Checks follow-point placement, arcs and costs, the evaluation of a whole cloud into frame
 * memory, and the ranking of the best-five list. The fixture holds one cloud record in a package
 * arena and makes a small frame stack current. A test first sets the cloud's fields, the target or
 * the follower, then calls Frame to gather them, and last evaluates one point through Evaluate or
 * the cloud through FollowPointCloud_Evaluate. A change made after Frame does not reach a
 * single-point evaluation, which is given the frame and not the cloud. The best-five tests need no
 * fixture.
 */
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "gameplay/quests/creature_services/best_five_list.h"
#include "gameplay/quests/creature_services/follow_points.h"
#include "gameplay/quests/tests/record_arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Radians in one degree. The single-point calls take their angle in radians, while arcs and the
// point records of a cloud hold degrees.
constexpr float kDeg = 0.017453292f;

// The w is compared exactly: it is 1 for a position and 0 for a direction, and adding an offset of
// w 0 must leave it unchanged.
void ExpectNear(Vec4 got, Vec4 want, const char* what) {
    EXPECT_NEAR(Vec4_GetX(got), Vec4_GetX(want), 1e-4f) << what;
    EXPECT_NEAR(Vec4_GetY(got), Vec4_GetY(want), 1e-4f) << what;
    EXPECT_NEAR(Vec4_GetZ(got), Vec4_GetZ(want), 1e-4f) << what;
    EXPECT_EQ(Vec4_GetW(got), Vec4_GetW(want)) << what;
}

dc::tAIFollowPointCloud_tPointAttributes Attributes(float distance, float priority = 0,
                                                    float futureDistance = 0, float futureTime = 0,
                                                    float invalidMinTime = 0) {
    // The record holds the invalid time third, ahead of the two future values, while the helper
    // takes it last so that most calls can leave it out. All five arguments are floats, so a
    // swapped pair here would still compile.
    return {distance, priority, invalidMinTime, futureDistance, futureTime};
}

// A cloud in a package arena, with a frame stack made current for the test.
class FollowPoints : public testing::Test {
protected:
    FollowPoints() {
        cloud = arena.New<dc::tAIFollowPointCloud>();
        // Three different weights, so that an expected cost shows which weight it was multiplied
        // by.
        cloud->DistanceWeight = 2.0f;
        cloud->PriorityWeight = 3.0f;
        cloud->FacingWeight = 4.0f;
        FrameStack_Init(&stack, memory, sizeof memory);
        AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
        scope.frameStack = &stack;
    }
    // The body runs before the members are destroyed, so the scope is popped while it and its
    // frame stack still exist.
    ~FollowPoints() override { Mem_PopAllocScope(&scope); }

    // The placement goes through the cloud record because the frame is made from it. The last
    // argument, the recent velocity, has length 2 on purpose: without normalising, a reach of 1.5
    // would move the future positions by 3.
    FollowPointFrame Frame(uint8_t placement, Vec4 facing = Vec4_Set(0, 0, 1, 0),
                           Vec4 velocity = Vec4_Zero()) {
        cloud->PointPlacement = placement;
        return FollowPointFrame_Make(*cloud, target, facing, velocity, follower, Vec4_Set(0, 0, 1, 0),
                                     Vec4_Set(0, 0, 2, 0));
    }
    FollowPointEvaluation
    Evaluate(const FollowPointFrame& frame, float angle, float radius,
             const std::vector<dc::tAIFollowPointCloud_tArc>& arcs = {},
             const dc::tAIFollowPointCloud_tPointAttributes& attributes = Attributes(0)) {
        FollowPointEvaluation out{};
        // Values other than zero, so that a field written as 0 can be told from one left alone.
        out.state = 7;
        out.score = 9.0f;
        out.failureCount = 5;
        FollowPoint_Evaluate(&out, &stateEntry, attributes, angle, radius, frame, arcs.data(),
                             static_cast<uint32_t>(arcs.size()));
        return out;
    }

    questtest::RecordArena arena;
    dc::tAIFollowPointCloud* cloud = nullptr;
    // Target and follower differ only in z, by 10, so distances to points on that line can be read
    // off directly.
    Vec4 target = Vec4_Set(10, 1, 20, 1);
    Vec4 follower = Vec4_Set(10, 1, 10, 1);
    int stateEntry = 0;

    alignas(16) uint8_t memory[4096];
    FrameStackAllocator stack{};
    AllocScope scope{};
};

// Seen from above, angle 0 is +Z and a positive angle turns towards -X, so the offset is radius x
// (-sin, cos) in x and z. Local space adds the angle of the facing: +X lies at -90 degrees, so a
// point at 90 ends at 0, which is +Z.
TEST_F(FollowPoints, PlacementTurnsWithTheFacingReferenceInLocalSpaceOnly) {
    struct Row {
        float angle, radius;
        Vec4 facing;
        bool world;
        Vec4 offset;
    } rows[] = {
        {0, 2, Vec4_Set(0, 0, 1, 0), false, Vec4_Set(0, 0, 2, 0)},
        {0, 2, Vec4_Set(1, 0, 0, 0), false, Vec4_Set(2, 0, 0, 0)}, // along the facing reference
        {0, 2, Vec4_Set(1, 5, 0, 0), false, Vec4_Set(2, 0, 0, 0)}, // its height plays no part
        {90 * kDeg, 2, Vec4_Set(1, 0, 0, 0), false, Vec4_Set(0, 0, 2, 0)},
        {0, 2, Vec4_Set(1, 0, 0, 0), true, Vec4_Set(0, 0, 2, 0)}, // world aligned: along +Z
        {90 * kDeg, 2, Vec4_Set(1, 0, 0, 0), true, Vec4_Set(-2, 0, 0, 0)},
        {-90 * kDeg, 3, Vec4_Set(0, 0, 1, 0), true, Vec4_Set(3, 0, 0, 0)},
        {45 * kDeg, 0, Vec4_Set(1, 0, 0, 0), false, Vec4_Zero()}, // radius 0: the target
    };
    for (const Row& row : rows)
        ExpectNear(FollowPoint_Place(row.angle, row.radius, target, row.facing, row.world),
                   Vec4_Add(target, row.offset), "placement");
}

TEST_F(FollowPoints, TheEvaluationWritesItsFieldsAndLeavesTheJobsOwn) {
    // Local space, arcs given: they are not looked at.
    const std::vector<dc::tAIFollowPointCloud_tArc> arcs = {{0, 180, 0, 100, 5, 6}};
    const FollowPointFrame frame = Frame(kPointPlacementLocalSpace);
    const FollowPointEvaluation e = Evaluate(frame, 0.0f, 3.0f, arcs, Attributes(3, 0.5f, 0, 0, 1.25f));
    EXPECT_EQ(e.outsideArcs, 0);
    ExpectNear(e.position, Vec4_Set(10, 1, 23, 1), "position");
    // The point is at z 20 + 3 = 23 and the follower at z 10, which makes the distance 13.
    EXPECT_FLOAT_EQ(e.distanceCost, 13.0f * 2.0f);
    EXPECT_FLOAT_EQ(e.priorityCost, 0.5f * 3.0f);
    // The arc would hold this point (centre 0, sweep 180, distances 0 to 100) and carries 5 and 6,
    // so zero costs show that it was passed over.
    EXPECT_EQ(e.arcDistanceCost, 0.0f);
    EXPECT_EQ(e.arcPriorityCost, 0.0f);
    EXPECT_NEAR(e.facingCost, 0.0f, 1e-5f) << "straight ahead of the follower";
    EXPECT_EQ(e.invalidMinTime, 1.25f);
    EXPECT_FLOAT_EQ(e.totalDistanceCost, e.distanceCost);
    EXPECT_FLOAT_EQ(e.totalPriorityCost, e.priorityCost);
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.score, 0.0f);
    EXPECT_EQ(e.failureCount, 5) << "the job's own";
    EXPECT_EQ(e.stateEntry, &stateEntry);

    // Behind the follower the facing cost is the whole weight.
    follower = Vec4_Set(10, 1, 30, 1);
    EXPECT_NEAR(Evaluate(Frame(kPointPlacementLocalSpace), 0.0f, 3.0f).facingCost, 4.0f, 1e-4f);
}

// The expected facing costs, 0 straight ahead, 4 behind and 2 here, fit weight x (1 - cosine) / 2,
// with a cosine of 0 when there is no direction from follower to point.
TEST_F(FollowPoints, AFollowerAtThePointPaysHalfTheFacingWeightAndNoDistance) {
    follower = Vec4_Set(10, 1, 22, 1);
    const FollowPointEvaluation e =
        Evaluate(Frame(kPointPlacementWorldAligned), 0.0f, 2.0f, {{0, 10, 0, 5, 7, 1}});
    EXPECT_EQ(e.distanceCost, 0.0f);
    // The arc's own distance value is 7, so a cost of 0 shows that it scales the follower's
    // distance and is not added by itself.
    EXPECT_EQ(e.arcDistanceCost, 0.0f);
    EXPECT_EQ(e.totalDistanceCost, 0.0f);
    EXPECT_EQ(e.facingCost, 4.0f * 0.5f);
    EXPECT_FLOAT_EQ(e.arcPriorityCost, 1.0f * 3.0f);
}

// The reach is the largest of three values: the cloud's distance, the point's distance, and speed
// x the longer time. In the last row 5 x 2 = 10 loses to the point's 20.
TEST_F(FollowPoints, TheReachIsTheLargerFutureDistanceOrTheTargetsSpeedOverTheLongerTime) {
    struct Row {
        float cloudDistance, pointDistance, cloudTime, pointTime;
        Vec4 velocity;
        float reach;
    } rows[] = {
        {1.5f, 0.5f, 2.0f, 9.0f, Vec4_Zero(), 1.5f}, // at rest: the distances only
        {0.5f, 2.5f, 2.0f, 9.0f, Vec4_Zero(), 2.5f},
        {0.0f, 0.0f, 0.0f, 0.0f, Vec4_Zero(), 0.0f},
        {1.0f, 1.0f, 2.0f, 0.5f, Vec4_Set(3, 4, 0, 0), 10.0f}, // |v| 5 x 2 s
        {1.0f, 20.0f, 2.0f, 0.5f, Vec4_Set(3, 4, 0, 0), 20.0f},
    };
    for (const Row& row : rows) {
        cloud->FutureDistance = row.cloudDistance;
        cloud->FutureTime = row.cloudTime;
        const FollowPointFrame frame = Frame(kPointPlacementLocalSpace, Vec4_Set(0, 0, 1, 0), row.velocity);
        const FollowPointEvaluation e =
            Evaluate(frame, 0.0f, 2.0f, {}, Attributes(2, 0, row.pointDistance, row.pointTime));
        // The motion direction is the recent velocity (0, 0, 2) at unit length, its w 0 kept.
        ExpectNear(e.futureTarget, Vec4_Add(target, Vec4_Set(0, 0, row.reach, 0)), "future target");
        ExpectNear(e.futurePoint, Vec4_Add(e.position, Vec4_Set(0, 0, row.reach, 0)), "future point");
    }
}

// The sweep is measured to either side of the centre, so a sweep of 90 covers 180 degrees in all.
// Angles are compared around the circle: 355 is 5 away from 0, and a centre of 540 is the same as
// 180. Since 90 is held and 90.01 is not, any allowance for rounding must stay below a hundredth
// of a degree.
TEST_F(FollowPoints, ArcsHoldPointsWithinTheirDistancesAndSweepBothEndsIncluded) {
    struct Row {
        dc::tAIFollowPointCloud_tArc arc;
        Vec4 facing;
        float angleDegrees, radius;
        bool held;
    } rows[] = {
        {{0, 90, 2, 4, 1, 1}, Vec4_Set(0, 0, 1, 0), 0, 2, true}, // at StartDistance
        {{0, 90, 2, 4, 1, 1}, Vec4_Set(0, 0, 1, 0), 0, 4, true}, // at EndDistance
        {{0, 90, 2, 4, 1, 1}, Vec4_Set(0, 0, 1, 0), 0, 1.99f, false},
        {{0, 90, 2, 4, 1, 1}, Vec4_Set(0, 0, 1, 0), 0, 4.01f, false},
        {{0, 90, 2, 4, 1, 1}, Vec4_Set(0, 0, 1, 0), 90, 3, true}, // exactly the sweep away
        {{0, 90, 2, 4, 1, 1}, Vec4_Set(0, 0, 1, 0), -90, 3, true},
        {{0, 90, 2, 4, 1, 1}, Vec4_Set(0, 0, 1, 0), 90.01f, 3, false},
        {{0, 10, 0, 9, 1, 1}, Vec4_Set(0, 0, 1, 0), 355, 3, true},   // across the wrap
        {{-270, 10, 0, 9, 1, 1}, Vec4_Set(0, 0, 1, 0), 90, 3, true}, // a centre past -180
        {{540, 10, 0, 9, 1, 1}, Vec4_Set(0, 0, 1, 0), 180, 3, true},
        {{90, 10, 0, 9, 1, 1}, Vec4_Set(1, 0, 0, 0), 0, 3, true}, // the centre turns with the facing
        {{90, 10, 0, 9, 1, 1}, Vec4_Set(1, 0, 0, 0), 90, 3, false},
    };
    for (const Row& row : rows) {
        const FollowPointFrame frame = Frame(kPointPlacementWorldAligned, row.facing);
        const float angle = row.angleDegrees * kDeg;
        EXPECT_EQ(FollowPoint_InArc(angle, row.radius, row.arc, row.facing), row.held)
            << row.arc.CenterAngle << " " << row.angleDegrees << " " << row.radius;
        // The same arc twice: stopping at the first match would give a priority cost of 3, not 6.
        const FollowPointEvaluation e = Evaluate(frame, angle, row.radius, {row.arc, row.arc});
        EXPECT_EQ(e.outsideArcs, row.held ? 0 : 1);
        EXPECT_FLOAT_EQ(e.arcPriorityCost, row.held ? 2.0f * 3.0f : 0.0f) << "both arcs counted";
    }
    // World aligned without arcs: every point is outside.
    EXPECT_EQ(Evaluate(Frame(kPointPlacementWorldAligned), 0.0f, 2.0f).outsideArcs, 1);
}

TEST_F(FollowPoints, ACloudIsEvaluatedPointsFirstThenRingsIntoFrameMemory) {
    // The distance attribute serves as the radius, so the first point lies 2 from the target at 90
    // degrees.
    arena.Fill(cloud->Points, {dc::tAIFollowPointCloud_tPoint{Attributes(2, 1), 90.0f},
                               dc::tAIFollowPointCloud_tPoint{Attributes(3, 2), 0.0f}});
    arena.Fill(cloud->PointRings, {dc::tAIFollowPointCloud_tPointRing{Attributes(1, 3), 4},
                                   dc::tAIFollowPointCloud_tPointRing{Attributes(5, 4), -3},
                                   dc::tAIFollowPointCloud_tPointRing{Attributes(6, 5), 0}});
    const FollowPointFrame frame = Frame(kPointPlacementWorldAligned);
    int states[8] = {};
    uint32_t count = 0;
    const int32_t offset = stack.offset;
    FollowPointEvaluation* out;
    {
        tb::ScopedStandardBookmarkAllocator scratch;
        out = FollowPointCloud_Evaluate(frame, *cloud, arena.View(), states, sizeof(int), 8, &count);
        // An assertion that ends the test, since the loop below indexes arrays of six.
        ASSERT_EQ(count, 6u) << "two points and a ring of four; a negative count is none";
        EXPECT_GE(reinterpret_cast<uint64_t>(out), stack.base);
        EXPECT_LE(reinterpret_cast<uint64_t>(out + count), stack.base + uint32_t(stack.offset));
        // The ring's four points are 90 degrees apart from angle 0: +Z, -X, -Z, +X, at radius 1.
        const Vec4 offsets[] = {Vec4_Set(-2, 0, 0, 0), Vec4_Set(0, 0, 3, 0),  Vec4_Set(0, 0, 1, 0),
                                Vec4_Set(-1, 0, 0, 0), Vec4_Set(0, 0, -1, 0), Vec4_Set(1, 0, 0, 0)};
        const float priorities[] = {1, 2, 3, 3, 3, 3};
        for (uint32_t i = 0; i < count; ++i) {
            ExpectNear(out[i].position, Vec4_Add(target, offsets[i]), "in order");
            EXPECT_FLOAT_EQ(out[i].priorityCost, priorities[i] * 3.0f);
            // State entries are numbered through points and rings together, so the ring's first
            // evaluation takes entry 2.
            EXPECT_EQ(out[i].stateEntry, &states[i]);
            EXPECT_EQ(out[i].outsideArcs, 1);
        }
    }
    EXPECT_EQ(stack.offset, offset) << "given back with the scope";
}

TEST_F(FollowPoints, PointsBeyondTheFrameMemoryOrOutsideThePackageAreLeftOut) {
    // The count is also large enough to overflow a 32-bit byte size: 2^30 times any multiple of 4
    // wraps to 0, which would pass a careless capacity check.
    arena.Fill(cloud->PointRings, {dc::tAIFollowPointCloud_tPointRing{Attributes(1), 1 << 30}});
    const FollowPointFrame frame = Frame(kPointPlacementLocalSpace);
    uint32_t count = 0;
    {
        tb::ScopedStandardBookmarkAllocator scratch;
        // Without state records their count of 0 sets no limit; only the frame memory does.
        FollowPointCloud_Evaluate(frame, *cloud, arena.View(), nullptr, 0, 0, &count);
        // The exact quotient needs the whole stack to be free, so nothing else may be allocated
        // from it earlier in this scope.
        EXPECT_EQ(count, sizeof memory / sizeof(FollowPointEvaluation)) << "capped to the frame memory";
    }
    {
        tb::ScopedStandardBookmarkAllocator scratch;
        int states[3];
        FollowPointCloud_Evaluate(frame, *cloud, arena.View(), states, sizeof(int), 3, &count);
        EXPECT_EQ(count, 3u) << "no more than the job's point records";
    }
    // Static storage lies outside the arena, so the package check has to refuse the array although
    // its memory is readable.
    static dc::tAIFollowPointCloud_tPoint stray[2] = {};
    cloud->Points.Set(stray, 2);
    // The ring is removed because it would still yield evaluations. The count is 3 from the call
    // before, so the 0 below must have been written.
    cloud->PointRings.Set(nullptr, 0);
    EXPECT_EQ(FollowPointCloud_Evaluate(frame, *cloud, arena.View(), nullptr, 0, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

// The best-five list.

std::vector<float> Scores(const BestFiveList& list) {
    std::vector<float> scores;
    for (int32_t i = 0; i < list.count; ++i) scores.push_back(list.entries[i].score);
    return scores;
}

// Against a worst score of 9, 10 is refused, 8.5 takes the place of 9, and 4 drops 9 and settles
// between 5 and 3. NAN compares false with everything and must not get in, as it would break the
// order.
TEST(BestFive, AFullListKeepsTheFiveLowestScoresWorstFirst) {
    struct Row {
        float inserted;
        std::vector<float> expected;
    } rows[] = {
        {9, {9, 7, 5, 3, 1}}, {10, {9, 7, 5, 3, 1}},  {4, {7, 5, 4, 3, 1}},
        {0, {7, 5, 3, 1, 0}}, {NAN, {9, 7, 5, 3, 1}}, {8.5f, {8.5f, 7, 5, 3, 1}},
    };
    for (const Row& row : rows) {
        BestFiveList list;
        for (float score : {1.0f, 9.0f, 3.0f, 7.0f, 5.0f}) list.Insert(static_cast<int32_t>(score), score);
        ASSERT_EQ(Scores(list), (std::vector<float>{9, 7, 5, 3, 1}));
        list.Insert(99, row.inserted);
        EXPECT_EQ(Scores(list), row.expected) << row.inserted;
        EXPECT_EQ(list.count, 5);
        EXPECT_EQ(list.entries[4].id, row.inserted == 0 ? 99 : 1) << "the winner is the last";
    }
}

// A new entry goes behind those of equal score, towards the better end, so the result depends on
// the order of insertion. After id 5 the list is 3, 1, 2, 4, 5.
TEST(BestFive, EqualScoresRankTheLaterOneBetter) {
    BestFiveList list;
    list.Insert(1, 2.0f);
    list.Insert(2, 2.0f);
    list.Insert(3, 5.0f);
    list.Insert(4, 2.0f);
    ASSERT_EQ(list.count, 4);
    const int32_t ids[] = {3, 1, 2, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.entries[i].id, ids[i]) << i;
    list.Insert(5, 2.0f); // full now
    list.Insert(6, 2.0f); // drops the worst (3); the newest is the best
    const int32_t full[] = {1, 2, 4, 5, 6};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.entries[i].id, full[i]) << i;
}

TEST(BestFive, AScopeThatUnwindsClearsItsList) {
    // Declared outside the try block, so that it outlives the scope object and can be inspected
    // after the unwinding.
    BestFiveList list;
    try {
        BestFiveListScope scope(list);
        list.Insert(1, 1.0f);
        list.Insert(2, 0.5f);
        throw std::runtime_error("the job gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(list.count, 0);
    // Goes over the whole array and not just the first count entries: the old ids and scores must
    // be wiped too, not merely hidden by a count of 0.
    for (const BestFiveEntry& entry : list.entries) EXPECT_TRUE(entry.id == 0 && entry.score == 0.0f);
}

} // namespace
