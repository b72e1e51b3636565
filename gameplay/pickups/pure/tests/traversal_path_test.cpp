// The path follower over a recording navigation double: off-segment answers, the waypoint
// capacity, legs cut at 25 points, the loop from the nearest waypoint, empty queries, the
// metrics and the facing fallback.
#include "gameplay/pickups/pure/traversal_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// An owner whose position and tolerance the tests set directly. The identity world matrix makes
// its facing -Z, and the null agent filter makes the path use NavQueryFilter_Default.
struct Owner : TraversalPathOwner {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Mat44 world = Mat44_Identity();
    bool tolerance = false;
    Vec4 Position() override { return position; }
    Mat44 WorldMatrix() override { return world; }
    bool PathTolerance() override { return tolerance; }
    const NavQueryFilterRecord* AgentFilter() override { return nullptr; }
};

// Straight paths of `pointsPerLeg` points; every query recorded by its target.
struct Nav : TraversalNav {
    int32_t pointsPerLeg = 2;
    std::vector<Vec4> targets;
    NavQueryFilterRecord lastFilter{};
    // Hands the point back unchanged, so each leg runs exactly from the last path point to the
    // waypoint.
    bool FindNearestPoint(const NavQueryFilterRecord&, Vec4 point, Vec4, Vec4* out) override {
        *out = point;
        return true;
    }
    int32_t FindPath(const NavQueryFilterRecord& filter, Vec4 from, Vec4 to, NavPathPoint* out,
                     int32_t capacity) override {
        lastFilter = filter;
        targets.push_back(to);
        // Never writes beyond the caller's capacity. With pointsPerLeg at 0 the target is still
        // recorded, but no point is returned, which stands for a failed query.
        const int32_t n = pointsPerLeg < capacity ? pointsPerLeg : capacity;
        for (int32_t i = 0; i < n; ++i) {
            // Spreads the points evenly with both ends included; a single point has no spacing to
            // divide by and lands on the target.
            const float t = n > 1 ? float(i) / float(n - 1) : 1.0f;
            out[i] = {Vec4_Lerp(from, to, Vec4_Splat(t)), {uint64_t(i), 7}};
        }
        return n;
    }
};

struct PathFixture : ::testing::Test {
    Owner owner;
    Nav nav;
    TraversalPath path{};
    void SetUp() override { path.Construct(&owner, &nav); }
    static WaypointList List(std::initializer_list<Vec4> points) {
        // Clear comes before Add so that the count and the unused slots have defined contents.
        // Points beyond the tenth would be dropped by Add.
        WaypointList w{};
        w.Clear();
        for (Vec4 p : points) w.Add(p);
        return w;
    }
};

TEST_F(PathFixture, TwoUnitsOffTheSegmentIsOffAndDoesNotAdvance) {
    path.SetWaypointsDirect(List({Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -10, 1), Vec4_Set(5, 0, -10, 1)}),
                            0.5f);
    // SetWaypointsDirect leaves current at -1, the approach to the first point; 0 puts the owner
    // on the first segment.
    path.current = 0;
    owner.position = Vec4_Set(2, 0, -9.8f, 1); // beside the first segment's end
    EXPECT_EQ(path.DistanceAlongSegment(owner.position, 0), -10.0f);
    path.Advance();
    EXPECT_EQ(path.current, 0);
    owner.tolerance = true;
    EXPECT_NEAR(path.DistanceAlongSegment(owner.position, 0), 9.8f, 1e-5f);
    // With tolerance the distance counts: 9.8 plus the margin of 1 exceeds the length of 10, so
    // the path moves on. Before, -10 + 1 did not.
    path.Advance();
    EXPECT_EQ(path.current, 1);
}

TEST_F(PathFixture, WaypointListsHoldTenAndCompareExactly) {
    Vec4 array[11];
    for (int i = 0; i < 11; ++i) array[i] = Vec4_Set(float(i), 0, 0, 1);
    WaypointList w{};
    w.FromArray(array, 11);
    EXPECT_EQ(w.count, 10);
    w.Add(array[10]);
    EXPECT_EQ(w.count, 10);
    WaypointList v = w;
    EXPECT_TRUE(w.Equals(v));
    // The bytes differ, so Equals says no, yet the gap is about a millionth and far below the
    // 0.001 that PointsDiffer needs.
    v.points[3] = Vec4_Set(3.000001f, 0, 0, 1);
    EXPECT_FALSE(w.Equals(v));
    EXPECT_FALSE(PointsDiffer(v.points[3], w.points[3]));
    // The two w values differ as well, but PointsDiffer masks w out; the 0.001 in x alone reaches
    // the threshold.
    EXPECT_TRUE(PointsDiffer(Vec4_Set(0.001f, 0, 0, 1), Vec4_Zero()));
    EXPECT_EQ(w.NearestIndex(Vec4_Set(6.4f, 0, 0, 1)), 6);
}

TEST_F(PathFixture, LegsPast25PointsAreCutAndFail) {
    nav.pointsPerLeg = 10;
    const WaypointList w =
        List({Vec4_Set(0, 0, -10, 1), Vec4_Set(10, 0, -10, 1), Vec4_Set(10, 0, 0, 1), Vec4_Set(20, 0, 0, 1)});
    path.Build(w, false, false, 0.5f, false);
    // The first query gives 10 points, the next leg adds 9 for 19, and the third has room for only
    // 6 of its 9. The path stops near z = -3.3, far from the last waypoint.
    EXPECT_EQ(path.pointCount, 25);
    EXPECT_EQ(path.failed, 1) << "the last waypoint is not reached";
    EXPECT_EQ(nav.lastFilter.includeFlags, 0x8077u);
    EXPECT_EQ(nav.lastFilter.excludeFlags, 0xFEu);
    const size_t queries = nav.targets.size();
    path.Build(w, false, false, 0.5f, false);
    EXPECT_GT(nav.targets.size(), queries) << "a failed path rebuilds";

    nav.pointsPerLeg = 4;
    path.Build(w, true, false, 0.5f, false);
    EXPECT_EQ(path.failed, 0);
    // Four points from the first query, then three legs that each add three, because a leg's first
    // point repeats the previous end: 13.
    EXPECT_EQ(path.pointCount, 4 + 3 * 3);
    const size_t built = nav.targets.size();
    path.Build(w, false, false, 0.5f, false);
    EXPECT_EQ(nav.targets.size(), built) << "unchanged waypoints cost one comparison";
}

TEST_F(PathFixture, LoopFromTheNearestStartingAtTheLastRunsToTheEndOfTheList) {
    const WaypointList w = List({Vec4_Set(0, 0, -5, 1), Vec4_Set(5, 0, -5, 1), Vec4_Set(5, 0, 0, 1)});
    owner.position = Vec4_Set(5, 0, 1, 1); // nearest the last
    // The nearest waypoint is index 2, so no legs remain before the loop; the loop adds one full
    // round of three, and with the first query the targets are 2, 0, 1, 2.
    path.Build(w, false, true, 0.5f, true);
    ASSERT_EQ(nav.targets.size(), 4u);
    const int expected[] = {2, 0, 1, 2};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Vec4_GetX(nav.targets[i]), Vec4_GetX(w.points[expected[i]])) << i;
}

TEST_F(PathFixture, AnEmptyQueryLeavesAnEmptyFailedPath) {
    nav.pointsPerLeg = 0;
    path.Build(List({Vec4_Set(0, 0, -5, 1), Vec4_Set(5, 0, -5, 1)}), false, false, 0.5f, false);
    EXPECT_EQ(path.pointCount, 0);
    EXPECT_EQ(path.failed, 1);
    EXPECT_EQ(path.FindStraightRunEnd(-1, 0.5f), -1);
    // A path without points counts as arrived, so failed is what tells a failed query from a
    // finished path.
    EXPECT_TRUE(path.HasArrived(0.1f));
    EXPECT_EQ(path.TotalLength(), 0.0f);
}

TEST_F(PathFixture, LengthsDirectionAndArrival) {
    path.SetWaypointsDirect(List({Vec4_Set(0, 0, -3, 1), Vec4_Set(0, 5, -6, 1), Vec4_Set(4, 0, -6, 1)}),
                            0.5f);
    // The approach (3) and the two segments on the ground (3 and 4).
    EXPECT_FLOAT_EQ(path.TotalLength(), 10.0f);
    EXPECT_FLOAT_EQ(path.RemainingLength(), 10.0f);
    EXPECT_EQ(path.FindStraightRunEnd(-1, 0.9f), 1) << "a bend at point 1";
    // The approach of 3 and the first segment of 3 run the same way; the right-angle turn at point
    // 1 ends the sum.
    EXPECT_FLOAT_EQ(path.RemainingStraightLength(0.1f), 6.0f);
    Vec4 d = path.GetDirection();
    EXPECT_FLOAT_EQ(Vec4_GetZ(d), -1.0f);
    owner.position = Vec4_Set(0, 0, -3, 1);
    d = path.DirectionTo(owner.position);
    EXPECT_FLOAT_EQ(Vec4_GetZ(d), -1.0f) << "the facing when already there";
    path.current = 1;
    owner.position = Vec4_Set(3.6f, 0, -6, 1);
    // About 3.84 of 4 is covered, and HasArrived adds 0.5 of its own, so even a radius of 0 is
    // enough.
    EXPECT_TRUE(path.HasArrived(0.0f));
    EXPECT_TRUE(path.IsNearEnd(owner.position));
    // Projected (3D) to 3.844 on the ground along the sloped last segment: 0.156 remain.
    const float along = path.DistanceAlongSegment(owner.position, 1);
    EXPECT_NEAR(along, 3.8439f, 1e-3f);
    EXPECT_EQ(Vec4_GetX(path.PointAtDistance(0.2f)), 4.0f) << "beyond the end: the last point";
    EXPECT_NEAR(Vec4_GetX(path.PointAtDistance(0.1f)), (along + 0.1f) * 4.0f / std::sqrt(41.0f), 1e-4f)
        << "a ground length laid along the segment's 3D direction";
}

} // namespace
