// The camera-target client's frame update: snapping, damping, warp, culling, range, interest,
// the visible share and the aim tests, on targets without a creature.
#include "gameplay/camera/camera_target.h"

#include "framework/schema/schema.h"
#include "gameplay/camera/camera_aim.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Steps one creature-less camera target through Update and checks what each frame leaves in its
// fields. Make builds the target from data; a test then changes data, frame, inputs or the
// target's Offset and updates again, so results depend on the frames before. Rays asked for during
// Update land in g_queued, while the last test drives the real visibility queue from start to
// finish. Aim candidates are shared state, so they are reset before and after each test.
std::vector<camera::Target*> g_queued;
// Only notes the target and casts nothing, so a VisibilityHistory set by hand is not shifted by a
// real sample.
void RecordQueue(camera::Target* t) {
    g_queued.push_back(t);
}

class CameraTarget : public testing::Test {
protected:
    void SetUp() override {
        dc::InstallSchema();
        g_queued.clear();
        camera::AimAssist::ResetCandidates();
        data.Radius = 0.5f;
        data.BaseWeight = 2.0f;
        // A negative distance sets no limit: the first test's target is about 10 away and still in
        // range.
        data.MaxDistance = -1.0f;
        data.VisibilityRadius = 0.3f;
        // Without a creature the offset is itself the world position: 1.25 up and 10 in front of
        // the camera.
        data.Offset.X.Set(0.0f);
        data.Offset.Y.Set(1.25f);
        data.Offset.Z.Set(-10.0f);
        data.ZoomSnapRadius = data.ZoomSnapScreenAngle = -1.0f;
        data.AimSphereRadius = data.AimSphereScreenAngle = -1.0f;
        data.AimCylinderCoreRadius = data.AimCylinderNearRadius = -1.0f;
        data.AimCylinderMidRadius = data.AimCylinderFarRadius = -1.0f;
        // The weight is capped at 0.75 and takes 1 second to rise or fall across that cap, so a
        // frame of 1/60 changes it by 0.0125.
        globals.IsOnScreen = {0.75f, 1.0f, 1.0f, 0.0f};
        globals.TargetObscuredTimer = 0.1f; // three samples
        globals.TargetWarpTimer = 1.0f;
        globals.AimAssistRange = {0.0f, 1.0f, 10.0f, 50.0f, 100.0f};
        globals.ZoomSnapRange = globals.AimAssistRange;
        inputs.mainView = &view;
        inputs.globals = &globals;
        inputs.dt = 1.0f / 60.0f;
        inputs.queueVisibility = &RecordQueue;
    }
    void TearDown() override { camera::AimAssist::ResetCandidates(); }
    camera::Target& Make() {
        // The old target was built from parm, so it has to go before parm is replaced.
        target.reset();
        parm = std::make_unique<dc::ClientBase::ClientParmBase>();
        const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
        EXPECT_TRUE(dc::InitTypeParm(parm.get(), identity, "ShrineTop", &data,
                                     dc::TypeNumberOf<dc::tCameraTarget>::value));
        target = std::make_unique<camera::Target>(parm.get(), nullptr);
        return *target;
    }
    void SetOffset(camera::Target& t, float x, float y, float z) { t.Offset = Vec4_Set(x, y, z, 1.0f); }

    dc::tCameraTarget data{};
    dc::tCameraGlobals globals{};
    camera::View view; // at the origin looking down -z
    camera::TargetFrameInfo frame;
    camera::TargetCameraInputs inputs;
    // Declared before target so that the target is destroyed first.
    std::unique_ptr<dc::ClientBase::ClientParmBase> parm;
    std::unique_ptr<camera::Target> target;
};

TEST_F(CameraTarget, ANewTargetSnapsToItsPointAndWeights) {
    camera::Target& t = Make();
    EXPECT_EQ(t.State, camera::Target::kSnap);
    EXPECT_EQ(Vec4_GetY(t.Offset), 1.25f);
    EXPECT_EQ(Vec4_GetW(t.Offset), 1.0f);
    EXPECT_EQ(t.BaseWeight, 2.0f);
    // Two of the three samples in the window are set, hence the 2/3 expected below.
    t.VisibilityHistory = 0b011;
    ASSERT_TRUE(t.Update(frame, inputs));
    EXPECT_EQ(t.State, camera::Target::kOn);
    EXPECT_NEAR(Vec4_GetZ(t.Position), -10.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(t.RawPosition), 1.25f, 1e-5f);
    EXPECT_EQ(t.Culled, 0);
    EXPECT_EQ(t.InRange, 1);
    EXPECT_EQ(t.OnScreenWeight, 0.75f) << "snapped to the cap";
    EXPECT_NEAR(t.VisibleFraction, 2.0f / 3.0f, 1e-6f) << "snapped to the window's share";
    EXPECT_EQ(g_queued, (std::vector<camera::Target*>{&t})) << "on screen: a visibility ray";

    // Behind the camera: culled, no ray, the weight falls at its rate.
    SetOffset(t, 0, 0, 10);
    ASSERT_TRUE(t.Update(frame, inputs));
    EXPECT_EQ(t.Culled, 1);
    EXPECT_EQ(g_queued.size(), 1u);
    EXPECT_NEAR(t.OnScreenWeight, 0.75f - 0.75f / 60.0f, 1e-5f);
    // Off and held by no entry: the update lets go; held, it keeps updating.
    t.State = camera::Target::kOff;
    t.RefCount = 1;
    EXPECT_TRUE(t.Update(frame, inputs));
    t.RefCount = 0;
    EXPECT_FALSE(t.Update(frame, inputs));
}

TEST_F(CameraTarget, DampingFollowsItsRadiusAndARadiusOfZeroTurnsItOff) {
    data.Damping = 0.9f;
    for (const float radius : {0.0f, 2.0f}) {
        data.DampingRadius = radius;
        camera::Target& t = Make();
        // The first update snaps to the offset, which gives the damping a known start at x 0.
        ASSERT_TRUE(t.Update(frame, inputs));
        SetOffset(t, 10, 1.25f, -10);
        ASSERT_TRUE(t.Update(frame, inputs));
        EXPECT_NEAR(Vec4_GetX(t.RawPosition), 10.0f, 1e-5f);
        // Keeping 0.9 of a lag of 10 would leave the point far behind, so the radius of 2 decides:
        // 10 - 2 = 8. A radius of 0 gives the raw 10.
        EXPECT_NEAR(Vec4_GetX(t.Position), radius == 0.0f ? 10.0f : 8.0f, 1e-4f) << radius;
        // Velocity is the damped point's step over dt, not the raw one's. The point started at x
        // 0, so moving to 8 gives 8 * 60 = 480.
        EXPECT_NEAR(Vec4_GetX(t.Velocity), Vec4_GetX(t.Position) * 60.0f, 1e-2f);
    }
}

TEST_F(CameraTarget, WarpsEaseFromWhereTheyStarted) {
    camera::Target& t = Make();
    ASSERT_TRUE(t.Update(frame, inputs));
    t.SetWarp(true, 1.0f);
    EXPECT_EQ(t.WarpTimer, 1.0f);
    SetOffset(t, 6, 0, -10);
    // The point is eased with the timer as it stood before this frame, and only then does the
    // timer lose dt.
    ASSERT_TRUE(t.Update(frame, inputs));
    // The ease at the full timer is 1: the point stays where the warp began.
    EXPECT_NEAR(Vec4_GetX(t.Position), 0.0f, 1e-5f);
    EXPECT_NEAR(t.WarpTimer, 1.0f - 1.0f / 60.0f, 1e-6f);
    // A step longer than the time left must stop the timer at 0, not below. The point is checked
    // one update later, when no warp remains.
    inputs.dt = 2.0f;
    ASSERT_TRUE(t.Update(frame, inputs));
    EXPECT_EQ(t.WarpTimer, 0.0f);
    ASSERT_TRUE(t.Update(frame, inputs));
    EXPECT_NEAR(Vec4_GetX(t.Position), 6.0f, 1e-5f);
    // Warp off snaps an on target at its next update.
    t.SetWarp(false, 0.0f);
    EXPECT_EQ(t.State, camera::Target::kSnap);
}

TEST_F(CameraTarget, RangeAndTheAimTests) {
    data.MaxDistance = 5.0f;
    data.AimSphereRadius = 1.0f;
    data.ZoomSnapRadius = 1.0f;
    frame.HasAimRay = true;
    frame.AimOrigin = Vec4_Set(0, 0, 0, 1);
    // Rises 1.25 over 10 units of depth, so the ray passes exactly through the target and the
    // sphere and zoom-snap tests both hit.
    frame.AimDirection = Vec4_Set(0, 0.125f, -1, 0);
    camera::Target& t = Make();
    t.VisibilityHistory = ~uint64_t(0);
    ASSERT_TRUE(t.Update(frame, inputs));
    EXPECT_EQ(t.InRange, 0) << "10 away with a range of 5";
    EXPECT_EQ(camera::AimAssist::CandidateCount(), 0u);
    // The record is changed without rebuilding the target, so the range must be read from it again
    // on each update.
    data.MaxDistance = 50.0f;
    ASSERT_TRUE(t.Update(frame, inputs));
    EXPECT_EQ(t.InRange, 1);
    ASSERT_EQ(camera::AimAssist::CandidateCount(), 1u);
    EXPECT_EQ(camera::AimAssist::Candidates()[0].Target, &t);
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapTarget(), &t);
    // Nothing visible: no tests.
    camera::AimAssist::ResetCandidates();
    t.VisibilityHistory = 0;
    // The target is on and no longer snapping, so the fraction is cleared together with the
    // history instead of relying on this update to bring it down.
    t.VisibleFraction = 0.0f;
    ASSERT_TRUE(t.Update(frame, inputs));
    EXPECT_EQ(camera::AimAssist::CandidateCount(), 0u);
}

} // namespace

namespace {

TEST_F(CameraTarget, AFrameQueuesAtMost64RaysAndShiftsOnlyTheirHistories) {
    camera::Target& first = Make();
    // Gives the target its position for the sample points. Its ray goes to RecordQueue, so the
    // real queue is still empty.
    ASSERT_TRUE(first.Update(frame, inputs));
    camera::StartTargetVisibilityTask();
    // The same target may be queued repeatedly; each call takes its own slot and later shifts the
    // history once.
    for (int i = 0; i < 64; ++i) camera::QueueVisibilityRequest(&first);
    EXPECT_EQ(camera::Visibility().count, 64u);
    // The 65th makes no request: its target's history stays.
    camera::Target late(parm.get(), nullptr);
    late.VisibilityHistory = 0b10;
    camera::QueueVisibilityRequest(&late);
    EXPECT_EQ(camera::Visibility().count, 64u);
    // The sample points lie on the sphere of the visibility radius about the target.
    for (uint32_t i = 0; i < 64; ++i) {
        const Vec4 p = camera::Visibility().requests[i].point;
        const float dx = Vec4_GetX(p) - Vec4_GetX(first.Position),
                    dy = Vec4_GetY(p) - Vec4_GetY(first.Position),
                    dz = Vec4_GetZ(p) - Vec4_GetZ(first.Position);
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.3f, 1e-4f);
        EXPECT_EQ(camera::Visibility().requests[i].ignored, nullptr) << "the target's own object";
    }
    // Cleared so that the 64 shifts to come account for every bit.
    first.VisibilityHistory = 0;
    camera::Visibility().requests[3].blocked = 1; // as a ray that hit would leave it
    camera::FinishTargetVisibilityTask();
    EXPECT_EQ(late.VisibilityHistory, 0b10u);
    // The blocked request shifts in a 0 and the other 63 shift in a 1 each, filling all 64 bits.
    EXPECT_EQ(__builtin_popcountll(first.VisibilityHistory), 63);
    EXPECT_EQ(first.VisibilityHistory & 1u, 1u);
}

} // namespace
