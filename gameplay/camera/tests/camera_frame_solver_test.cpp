// Multi-target framing: gathering the look targets, the two solving passes, and the costs the
// dolly searches minimise.
#include "gameplay/camera/camera_frame_solver.h"

#include "gameplay/camera/camera_target_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class CameraFrameSolver : public testing::Test {
protected:
    camera::TargetEntry* Add(int32_t priority, Vec4 point, uint32_t kind = camera::kLookTarget) {
        entries.emplace_back(std::make_unique<camera::TargetEntry>());
        camera::TargetEntry* e = entries.back().get();
        e->Priority = priority;
        e->Point = point;
        e->Kind = kind;
        const float rect[4] = {20, 20, -20, -20};
        std::copy(rect, rect + 4, e->FrameRect);
        list.Insert(e);
        return e;
    }

    camera::TargetList list;
    std::vector<std::unique_ptr<camera::TargetEntry>> entries;
    camera::Orbit orbit;
    camera::FrameSolver solver;
};

TEST_F(CameraFrameSolver, GatherTakesLookTargetsPushesNearOnesAndNumbersGroupsFromTheEnd) {
    Add(3, Vec4_Set(0, 0, -10, 1));
    Add(3, Vec4_Set(0, 2, -1, 1)); // nearer than the near depth of 2
    Add(1, Vec4_Set(0, 0, -20, 1));
    Add(5, Vec4_Set(0, 0, -5, 1), camera::kBoomTarget); // not a look target
    solver.Init(Mat44_Identity(), orbit, Mat44_Identity(), -1.0f, 4.0f, list);
    EXPECT_EQ(solver.NearDepth, 2.0f);
    EXPECT_EQ(solver.PriorityFloor, 1000000);
    ASSERT_EQ(solver.Count, 3);
    EXPECT_EQ(solver.Entries[0].Group, 2);
    EXPECT_EQ(solver.Entries[1].Group, 2);
    EXPECT_EQ(solver.Entries[2].Group, 1);
    // The newest of equal priority is first: the near point, moved to depth 2 and pulled in by
    // its depth share (1 / 2) towards the original.
    const Vec4 pushed = solver.Entries[0].Pushed;
    EXPECT_NEAR(Vec4_GetZ(pushed), -1.5f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(pushed), 2.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(solver.Entries[1].Pushed), -10.0f, 1e-5f);

    // At most 128 entries are taken.
    for (int i = 0; i < 200; ++i) Add(0, Vec4_Set(0, 0, -10, 1));
    solver.Gather(Mat44_Identity(), list);
    EXPECT_EQ(solver.Count, camera::FrameSolver::kMaxEntries);
}

TEST_F(CameraFrameSolver, WeakTargetsSitAtTheirFrameCentre) {
    camera::TargetEntry* e = Add(1, Vec4_Set(-10, 0, -10, 1));
    e->FrameRect[1] = 30; // left; the frame's centre is at (30 + -20) / 2 = 5
    solver.Init(Mat44_Identity(), orbit, Mat44_Identity(), -1.0f, 0.0f, list);
    e->TweenWeight = 0.0f;
    solver.ComputeAnglesPlayer();
    EXPECT_NEAR(solver.Entries[0].Yaw, 5.0f, 1e-5f);
    EXPECT_EQ(solver.Entries[0].Size, 0.0f);
    e->TweenWeight = 1.0f;
    solver.ComputeAnglesPlayer();
    EXPECT_NEAR(solver.Entries[0].Yaw, 45.0f, 1e-4f);
    EXPECT_NEAR(solver.Entries[0].Size, std::atan(1.0f / 10.0f) * 57.295776f, 1e-4f);
}

TEST_F(CameraFrameSolver, ConflictingFramesLetTheFrontGroupWin) {
    camera::TargetEntry* front = Add(2, Vec4_Set(0, 0, -10, 1));
    camera::TargetEntry* back = Add(1, Vec4_Set(0, 0, -10, 1));
    for (camera::TargetEntry* e : {front, back}) {
        const float narrow[4] = {5, 5, -5, -5};
        std::copy(narrow, narrow + 4, e->FrameRect);
    }
    solver.Init(Mat44_Identity(), orbit, Mat44_Identity(), -1.0f, 0.0f, list);
    ASSERT_EQ(solver.Count, 2);
    solver.Entries[0].Yaw = 20.0f;
    solver.Entries[1].Yaw = -20.0f;
    solver.Entries[0].Size = solver.Entries[1].Size = 1.0f;
    float pitch = 0.0f, yaw = 0.0f;
    solver.Solve(&pitch, &yaw);
    // The front box 19..21 ends inside its frame shifted by -yaw: -5..5 moved to 11..21.
    EXPECT_NEAR(yaw, -16.0f, 1e-4f);
    EXPECT_NEAR(pitch, 0.0f, 1e-5f);
    // With the back group alone the shift goes the other way.
    solver.Count = 1;
    solver.Entries[0] = solver.Entries[1];
    yaw = 0.0f;
    solver.Solve(&pitch, &yaw);
    EXPECT_NEAR(yaw, 16.0f, 1e-4f);
}

TEST_F(CameraFrameSolver, FitAndDollyCosts) {
    camera::TargetEntry* e = Add(1, Vec4_Set(0, 0, -10, 1));
    orbit.Pivot = Vec4_Set(0, 0, -10, 1);
    solver.InitDolly(Mat44_Identity(), orbit, Mat44_Identity(), nullptr, -1.0f, 0.0f, 1.0f, 0, 10.0f, 8.0f,
                     2.0f, false, list);
    EXPECT_EQ(solver.FitCost(Vec4_Set(0, 0, 0, 1)), 0.0f) << "inside its frame";
    // 30 degrees off to the left: the box (half size atan(1/|d|) × 54.43099) overruns the left edge.
    const float tan30 = std::tan(30.0f * 0.017453292f);
    e->Point = Vec4_Set(-10.0f * tan30, 0, -10, 1);
    solver.Gather(Mat44_Identity(), list);
    const float s = std::atan(1.0f / 10.0f) * 54.43099f;
    EXPECT_NEAR(solver.FitCost(Vec4_Set(0, 0, 0, 1)), 30.0f + s - 20.0f, 1e-3f);

    // A positive fit costs 10000 more; a depth beyond the limits (2 .. 8) costs 100 per unit.
    const Vec4 atLimit = solver.DollyCost(8.0f);
    const Vec4 beyond = solver.DollyCost(9.0f);
    EXPECT_GT(Vec4_GetW(atLimit), 10000.0f);
    EXPECT_NEAR(Vec4_GetZ(atLimit), -10.0f + 8.0f, 1e-4f); // 8 back from the pivot along the view
    const float fitAt9 = Vec4_GetW(beyond) - 100.0f - 10000.0f;
    EXPECT_GT(fitAt9, 0.0f);
    // The rail term: the distance from the rail parameter, the shorter way round a loop.
    e->Point = Vec4_Set(0, 0, -10, 1);
    solver.Gather(Mat44_Identity(), list);
    solver.RailParameter = 1.0f;
    EXPECT_NEAR(Vec4_GetW(solver.DollyCost(5.0f)), 4.0f, 1e-3f);
    solver.RailLength = 6.0f;
    EXPECT_NEAR(Vec4_GetW(solver.DollyCost(5.0f)), 2.0f, 1e-3f);
    solver.TrackToMinimumDistance = true;
    EXPECT_NEAR(Vec4_GetW(solver.DollyCost(5.0f)), 5.0f, 1e-3f);
}

TEST_F(CameraFrameSolver, DepthLimitsKeepTheTargetsBetweenTheDepths) {
    Add(1, Vec4_Set(0, 0, -10, 1));
    orbit.Pivot = Vec4_Set(0, 0, -10, 1);
    solver.InitDolly(Mat44_Identity(), orbit, Mat44_Identity(), nullptr, -1.0f, 0.0f, 1.0f, 0, 10.0f, 8.0f,
                     2.0f, false, list);
    // At depth 4 the target is 4 away: inside 2 .. 6 nothing moves, past 3 it comes nearer, short of 5 it
    // backs off.
    EXPECT_NEAR(solver.DepthLimits(4.0f, 2.0f, 6.0f), 4.0f, 1e-4f);
    EXPECT_NEAR(solver.DepthLimits(4.0f, 1.0f, 3.0f), 3.0f, 1e-4f);
    EXPECT_NEAR(solver.DepthLimits(4.0f, 5.0f, 9.0f), 5.0f, 1e-4f);
}

} // namespace
