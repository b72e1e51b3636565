// Aim assist's candidate list and zoom snap, and the three shape tests a camera target makes
// against the aim ray.
#include "gameplay/camera/camera_aim.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The index must stay below 64. The pointers serve as tags for telling entries apart and are never
// followed by the tests.
const camera::Target* FakeTarget(int i) {
    // The list only keeps the pointers; any distinct addresses do.
    static char slots[64];
    return reinterpret_cast<const camera::Target*>(&slots[i]);
}

// Fills in only what the ordering needs; closeness, range weight and motion keep their defaults.
camera::AimCandidate At(float distance, int tag) {
    camera::AimCandidate c;
    c.Distance = distance;
    c.Target = FakeTarget(tag);
    return c;
}

// Copies the distances out so that the whole order can be compared in one expectation.
std::vector<float> Distances() {
    std::vector<float> out;
    for (uint32_t i = 0; i < camera::AimAssist::CandidateCount(); ++i)
        out.push_back(camera::AimAssist::Candidates()[i].Distance);
    return out;
}

// The candidate list and the zoom snap are shared by the process, so they are emptied both before
// and after a test. The aim runs from the origin along -z, which makes a target's x its sideways
// offset and -z its depth.
class CameraAim : public testing::Test {
protected:
    void SetUp() override {
        camera::AimAssist::ResetCandidates();
        data.AimSphereRadius = 1.0f;
        // With -1 the radius is not derived from a screen angle and the plain radius of 1 counts,
        // as the closeness of 0.5 at a sideways offset of 0.5 shows further down.
        data.AimSphereScreenAngle = -1.0f;
        data.ZoomSnapRadius = 0.5f;
        data.ZoomSnapScreenAngle = -1.0f;
        data.AimCylinderCoreRadius = 0.2f;
        data.AimCylinderNearRadius = 1.0f;
        data.AimCylinderMidRadius = 0.6f;
        data.AimCylinderFarRadius = 0.4f;
        // The first value, 2, starts the cylinder's near end, 10 is its middle and 30 its cutoff,
        // where radius and range weight reach 0.
        range = {2.0f, 4.0f, 10.0f, 20.0f, 30.0f};
        // Both pointers name the same member, so the range must live as long as the pair.
        ranges = {&range, &range};
        frame.HasAimRay = true;
        frame.AimOrigin = Vec4_Set(0, 0, 0, 1);
        frame.AimDirection = Vec4_Set(0, 0, -1, 0);
    }
    void TearDown() override { camera::AimAssist::ResetCandidates(); }

    dc::tCameraTarget data{};
    dc::tAimAssistRange range{};
    camera::AimRanges ranges;
    camera::TargetFrameInfo frame;
};

TEST_F(CameraAim, TheCandidateListKeepsTheNearest32InOrder) {
    // Equal distances go behind the ones already there.
    camera::AimAssist::AddCandidate(At(5, 0));
    camera::AimAssist::AddCandidate(At(3, 1));
    camera::AimAssist::AddCandidate(At(5, 2));
    EXPECT_EQ(Distances(), (std::vector<float>{3, 5, 5}));
    // The entry added first stays in front of its equal, so the order does not flicker between
    // candidates at the same distance.
    EXPECT_EQ(camera::AimAssist::Candidates()[1].Target, FakeTarget(0));
    EXPECT_EQ(camera::AimAssist::Candidates()[2].Target, FakeTarget(2));

    for (int i = 3; i < 32; ++i) camera::AimAssist::AddCandidate(At(10.0f + i, i));
    // An assertion, because the next lines read entry 31, which exists only in a full list.
    ASSERT_EQ(camera::AimAssist::CandidateCount(), 32u);
    // The loop ended with i = 31, so this is 10 + 31 = 41, and the next candidate ties with it
    // exactly.
    const float farthest = camera::AimAssist::Candidates()[31].Distance;
    // A 33rd no entry exceeds is dropped, also at the farthest distance itself.
    camera::AimAssist::AddCandidate(At(farthest, 40));
    camera::AimAssist::AddCandidate(At(100, 41));
    EXPECT_EQ(camera::AimAssist::CandidateCount(), 32u);
    EXPECT_EQ(camera::AimAssist::Candidates()[31].Distance, farthest);
    EXPECT_NE(camera::AimAssist::Candidates()[31].Target, FakeTarget(40));
    // A nearer one pushes the farthest off.
    camera::AimAssist::AddCandidate(At(4, 42));
    // The distance 4 goes between 3 and the first 5, to index 1. The entry at 41 falls off the
    // end, and 40 becomes the farthest.
    EXPECT_EQ(camera::AimAssist::CandidateCount(), 32u);
    EXPECT_EQ(camera::AimAssist::Candidates()[1].Target, FakeTarget(42));
    EXPECT_LT(camera::AimAssist::Candidates()[31].Distance, farthest);

    camera::AimAssist::ResetCandidates();
    EXPECT_EQ(camera::AimAssist::CandidateCount(), 0u);
}

TEST_F(CameraAim, ZoomSnapKeepsTheStrictlyNearestAngle) {
    // The size of the angle counts, not its side: -0.3 is kept as 0.3, which is why the next offer
    // is a tie.
    camera::AimAssist::OfferSnapCandidate(FakeTarget(0), -0.3f);
    camera::AimAssist::OfferSnapCandidate(FakeTarget(1), 0.3f); // a tie keeps the earlier
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapTarget(), FakeTarget(0));
    EXPECT_FLOAT_EQ(camera::AimAssist::NearestZoomSnapAngle(), 0.3f);
    camera::AimAssist::OfferSnapCandidate(FakeTarget(2), 0.1f);
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapTarget(), FakeTarget(2));
    camera::AimAssist::ResetCandidates();
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapTarget(), nullptr);
    // The largest finite float stands for no target, so the first offer with a smaller angle wins.
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapAngle(), 3.4028235e38f);
}

TEST_F(CameraAim, RaySphereAngle) {
    const Vec4 o = Vec4_Set(0, 0, 0, 1), d = Vec4_Set(0, 0, -1, 0);
    // An out parameter shared by all cases; its value is checked only after the hit further down.
    float angle = -1.0f;
    struct Case {
        Vec4 centre;
        float radius, range;
        bool hit;
    };
    // The aim line runs down -z, so a centre at x = 3 misses a radius of 1 by 2. Standing on the
    // centre is listed because the direction to it then has no length and cannot be normalised.
    const Case cases[] = {
        {Vec4_Set(0, 0, -5, 1), 1.0f, 10.0f, true},
        {Vec4_Set(0, 0, -5, 1), 1.0f, 3.0f, false},  // beyond the range
        {Vec4_Set(0, 0, 5, 1), 1.0f, 10.0f, false},  // behind
        {Vec4_Set(3, 0, -5, 1), 1.0f, 10.0f, false}, // beside
        {Vec4_Set(0, 0.5f, 0, 1), 1.0f, 0.0f, true}, // the origin inside always hits
        {Vec4_Set(0, 0, 0, 1), 1.0f, 10.0f, true},   // standing on the centre
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera::RaySphereAngle(o, d, c.range, c.centre, c.radius, &angle), c.hit);
    // The angle is in radians and measured to the centre, not to the sphere's edge: 0.5 aside at
    // depth 5 gives about 0.0997.
    ASSERT_TRUE(camera::RaySphereAngle(o, d, 10.0f, Vec4_Set(0.5f, 0, -5, 1), 1.0f, &angle));
    EXPECT_NEAR(angle, std::atan2(0.5f, 5.0f), 1e-5f);
}

TEST_F(CameraAim, RadiiFromScreenAnglesAndTheCylinderBands) {
    const Vec4 from = Vec4_Set(0, 0, 0, 1), to = Vec4_Set(0, 0, -10, 1);
    // 90 degrees of full screen angle: 45 each side, a radius of the distance.
    EXPECT_NEAR(camera::RadiusFromScreenAngle(from, to, 90.0f, -1.0f), 10.0f, 1e-4f);
    // The last argument caps the radius. The angle gives 10 * tan(45 degrees) = 10, which a cap of
    // 3 cuts and a cap of 30 leaves; a cap of -1 means none.
    EXPECT_NEAR(camera::RadiusFromScreenAngle(from, to, 90.0f, 3.0f), 3.0f, 1e-6f);
    EXPECT_NEAR(camera::RadiusFromScreenAngle(from, to, 90.0f, 30.0f), 10.0f, 1e-4f);
    struct Case {
        float x, radius;
    };
    // The radius is 0 before distance 2, then runs from 1.0 at 2 to 0.6 at 10 and on towards 0.4
    // at 30. Halfway values follow: 0.8 at 6 and (0.6 + 0.4) / 2 = 0.5 at 20. At 30 itself the
    // cutoff already gives 0.
    const Case cases[] = {{1.9f, 0.0f},  {2.0f, 1.0f},  {6.0f, 0.8f},
                          {10.0f, 0.6f}, {20.0f, 0.5f}, {30.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(camera::AimCylinderRadius(data, range, c.x), c.radius, 1e-5f) << c.x;
}

TEST_F(CameraAim, TheShapeTestsFeedTheFrame) {
    // The last member is the creature; null makes this a target without one, which changes the
    // candidate's point and rules out the cylinder test.
    camera::AimShape shape{&data, Vec4_Set(0.5f, 0, -10, 1), FakeTarget(7), nullptr};
    camera::AimCandidate c;
    ASSERT_TRUE(camera::TestAimSphere(shape, frame, ranges, &c));
    // Closeness falls from 1 on the aim line to 0 at the radius: 1 - 0.5 / 1 = 0.5.
    EXPECT_NEAR(c.Closeness, 0.5f, 1e-5f);
    // Measured to the sphere's centre, sqrt(0.5 * 0.5 + 10 * 10), and not along the aim line.
    EXPECT_NEAR(c.Distance, std::sqrt(100.25f), 1e-4f);
    EXPECT_NEAR(c.RangeWeight, 1.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(c.Point), -10.0f, 1e-5f); // the aim line's nearest point without a creature
    EXPECT_NEAR(Vec4_GetX(c.Point), 0.0f, 1e-5f);
    EXPECT_EQ(c.Target, FakeTarget(7));

    // An aim origin inside the sphere always gives a candidate.
    camera::AimShape near{&data, Vec4_Set(0, 0.3f, 0, 1), FakeTarget(8), nullptr};
    EXPECT_TRUE(camera::TestAimSphere(near, frame, ranges, &c));
    // A radius of 0 is no sphere (and no division by it), zoom snap alike.
    data.AimSphereRadius = 0.0f;
    // Both radii are zeroed while the aim origin still sits 0.3 from the centre, so neither test
    // may accept on that ground alone.
    data.ZoomSnapRadius = 0.0f;
    EXPECT_FALSE(camera::TestAimSphere(near, frame, ranges, &c));
    camera::TestZoomSnap(near, frame, ranges);
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapTarget(), nullptr);
    // With a radius of 1 the first shape, 0.5 off the line, lies inside the snap sphere and is
    // offered.
    data.ZoomSnapRadius = 1.0f;
    camera::TestZoomSnap(shape, frame, ranges);
    EXPECT_EQ(camera::AimAssist::NearestZoomSnapTarget(), FakeTarget(7));
    // The cylinder needs a creature.
    EXPECT_FALSE(camera::TestAimCylinder(shape, frame, ranges, &c));
}

TEST_F(CameraAim, TheCylinderStandsOnTheCreature) {
    // The vertical offset lifts the foot of the cylinder above the creature's root, and the
    // capsule height is added on top of it: 0.5 + 1.8 = 2.3.
    data.Offset.Y.Set(0.5f);
    camera::AimCreature creature;
    creature.Position = Vec4_Set(0.1f, -1.0f, -10, 1);
    creature.Velocity = Vec4_Set(1, 0, 0, 0);
    creature.CapsuleHeight = 1.8f;
    camera::AimShape shape{&data, Vec4_Zero(), FakeTarget(3), &creature};
    camera::AimCandidate c;
    // The aim line passes 1 above the root: inside 0.5 .. 2.3, within the core.
    ASSERT_TRUE(camera::TestAimCylinder(shape, frame, ranges, &c));
    // The sideways offset of 0.1 is less than the core radius of 0.2, and anything within the core
    // counts as a full hit.
    EXPECT_EQ(c.Closeness, 1.0f);
    // A horizontal distance: 0.1 and 10 enter it, while the height difference of 1 does not.
    EXPECT_NEAR(c.Distance, std::sqrt(100.01f), 1e-4f);
    // The creature's velocity travels with the candidate, because tracking needs it later.
    EXPECT_EQ(Vec4_GetX(c.Velocity), 1.0f);
    // Between core and radius the closeness falls linearly.
    creature.Position = Vec4_Set(0.4f, -1.0f, -10, 1);
    // The distance of about 10.008 gives a radius just under 0.6, so the closeness is close to
    // (0.6 - 0.4) / (0.6 - 0.2) = 0.5.
    const float r = camera::AimCylinderRadius(data, range, std::sqrt(100.16f));
    ASSERT_TRUE(camera::TestAimCylinder(shape, frame, ranges, &c));
    EXPECT_NEAR(c.Closeness, (r - 0.4f) / (r - 0.2f), 1e-4f);
    // Below the band, behind the aim, and at MaxCutoff (radius and range weight 0).
    creature.Position = Vec4_Set(0, -0.2f, -10, 1);
    // With the root at -0.2 the aim line passes only 0.2 above it, under the cylinder's foot at
    // 0.5.
    EXPECT_FALSE(camera::TestAimCylinder(shape, frame, ranges, &c));
    creature.Position = Vec4_Set(0, -1.0f, 10, 1);
    EXPECT_FALSE(camera::TestAimCylinder(shape, frame, ranges, &c));
    // The small sideways offset puts the distance slightly past 30, where no radius is left to
    // hit.
    creature.Position = Vec4_Set(0.1f, -1.0f, -30, 1);
    EXPECT_EQ(camera::AimCylinderRadius(data, range, 30.0f), 0.0f);
    EXPECT_FALSE(camera::TestAimCylinder(shape, frame, ranges, &c));
}

// The player the camera host's callback hands out. A global, because that callback is a lambda
// without captures.
goGameObject* g_aimPlayer = nullptr;

TEST_F(CameraAim, FrictionWhileTurningAndTrackingFollowsTheNearestCandidate) {
    camera::AimCandidate near = At(5, 0);
    near.Closeness = 0.5f;
    near.RangeWeight = 0.8f;
    near.Point = Vec4_Set(0, 0, -5, 1);
    near.Velocity = Vec4_Set(3, 0, 0, 0);
    camera::AimCandidate far = At(9, 1);
    far.Closeness = 1.0f;
    far.RangeWeight = 0.6f;
    // Added in the wrong order on purpose: the list sorts by distance, so the near candidate still
    // comes first.
    camera::AimAssist::AddCandidate(far);
    camera::AimAssist::AddCandidate(near);

    camera::AimAssistState assist;
    assist.Enable();
    camera::AimAssistInput in;
    in.AimAssistOn = true;
    in.Dt = 1.0f / 30.0f;
    in.CameraStickDeflected = true;
    assist.Update(in, true);
    // Strength is closeness times range weight: 0.5 * 0.8 = 0.4 for the near candidate and 1.0 *
    // 0.6 = 0.6 for the far one. Friction takes the larger, regardless of distance.
    EXPECT_FLOAT_EQ(assist.Friction, 0.6f) << "the strongest candidate while the camera stick turns";
    EXPECT_EQ(assist.ShiftYaw, 0.0f) << "no tracking while the movement stick rests";

    // Both moving with the same velocity: the offset keeps, no shift.
    in.CameraStickDeflected = false;
    in.MoveStickDeflected = true;
    // Equal velocities cancel, so the target keeps its place in the view and there is nothing to
    // follow.
    in.PlayerVelocity = near.Velocity;
    assist.Update(in, true);
    EXPECT_EQ(assist.Friction, 0.0f);
    EXPECT_NEAR(assist.ShiftYaw, 0.0f, 1e-5f);
    EXPECT_NEAR(assist.ShiftPitch, 0.0f, 1e-5f);
    // The player standing: the target's turn this frame, weighted by 0.4.
    in.PlayerVelocity = Vec4_Zero();
    assist.Update(in, true);
    // At speed 3 the target moved 0.1 in this thirtieth of a second, ending at x = 0 and depth 5.
    // That is a turn of about -1.146 degrees, and weighted by the nearest candidate's 0.5 * 0.8 =
    // 0.4 it gives about -0.458.
    const float turn = std::atan2(-0.0f, 5.0f) - std::atan2(0.1f, 5.0f);
    EXPECT_NEAR(assist.ShiftYaw, turn * 57.295776f * 0.4f, 1e-3f);
    EXPECT_LT(assist.ShiftYaw, 0.0f) << "moving right turns the view right";
    // Off, disabled or without an aim camera: nothing.
    assist.Update(in, false);
    EXPECT_EQ(assist.ShiftYaw, 0.0f);
    // The input and the aim camera are as before, so the result of 0 comes from the disabled state
    // alone.
    assist.Disable();
    assist.Update(in, true);
    EXPECT_EQ(assist.ShiftYaw, 0.0f);
}

// What the replaced answers report. Tests move the target or make it vanish by writing here, and
// the next step sees the change.
camera::ZoomSnapTargetInfo g_snapTarget;
bool g_snapTargetExists = true;

// Runs the zoom snap against one movable target. The phases seen from outside are 0 for idle, 2
// while the view is recentred and 3 while the assist shift fades out.
class CameraZoomSnap : public CameraAim {
protected:
    void SetUp() override {
        CameraAim::SetUp();
        // The answers are shared by the process, so the originals are kept and put back in
        // TearDown.
        saved_ = camera::ZoomSnap_Answers();
        camera::ZoomSnap_Answers().describe = [](const camera::Target*, camera::ZoomSnapTargetInfo* out) {
            *out = g_snapTarget;
            return true;
        };
        camera::ZoomSnap_Answers().resolve = [](uint64_t id, camera::ZoomSnapTargetInfo* out) {
            *out = g_snapTarget;
            // A false result means that the target is gone, or that the id asked for is not the
            // one the snap started with.
            return g_snapTargetExists && id == g_snapTarget.Id;
        };
        g_snapTarget = {42, Vec4_Set(0, 0, -10, 1), 1.0f};
        g_snapTargetExists = true;
        // An orbit of length 0 puts the camera on its pivot, so a turn of the view does not move
        // it.
        view.Orbit.Distance = 0.0f;
        view.LookPoint = view.Orbit.Pivot;
        view.OrbitControl.Valid = 1;
        view.OrbitControl.YawRange = {0.0f, 180.0f};
        view.OrbitControl.PitchRange = {0.0f, 60.0f};
        view.OrbitControl.TriggerYaw = view.OrbitControl.ReturnYaw = {0.0f, 180.0f};
        view.OrbitControl.TriggerPitch = view.OrbitControl.ReturnPitch = {0.0f, 60.0f};
        recenter.TimeStart = 0.0f;
        // Half a second, or 30 steps of a sixtieth.
        recenter.TimeDuration = 0.5f;
        recenter.MoveStart = recenter.MoveStartHorizontal = recenter.MoveStartVertical = -1.0f;
        recenter.EaseIn = recenter.EaseOut = recenter.LengthIn = recenter.LengthOut = 1.0f;
        recenter.YawRange = recenter.PitchRange = -1.0f;
        snapRange = {0.0f, 0.0f, 50.0f, 100.0f, 200.0f};
        // The tuning holds pointers to the fixture's own range and recenter data, so later changes
        // to those members take effect.
        tuning.Range = &snapRange;
        tuning.Recenter = &recenter;
        tuning.AssistDuration = 1.0f;
        assist.Enable();
        // A request picks the nearest offered candidate, so one must be on offer before a test
        // asks for a snap.
        camera::AimAssist::OfferSnapCandidate(FakeTarget(0), 0.1f);
    }
    void TearDown() override {
        camera::ZoomSnap_Answers() = saved_;
        CameraAim::TearDown();
    }
    // One frame in the order the two parts depend on: the snap step may start or clear a recenter
    // on the control state, and the control update then moves the yaw along it. The shifts are
    // cleared first, so what remains is this frame's share.
    void Step(float dt = 1.0f / 60.0f) {
        assist.ShiftYaw = assist.ShiftPitch = 0.0f;
        assist.ZoomSnapStep(view, &control, Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -1, 0), 0.0f, dt, tuning);
        camera::ControlFrame c;
        c.Dt = dt;
        // A copy takes the current yaw, so the control update continues from where the view stands
        // while the fixture's frame keeps its starting values.
        camera::Frame f = view;
        f.Orbit.ViewYaw = control.Yaw;
        control.Update(&f, c, false);
    }

    camera::ZoomSnapAnswers saved_;
    camera::Frame view;
    camera::ControlState control;
    dc::tCameraRecenter recenter{};
    dc::tAimAssistRange snapRange{};
    camera::ZoomSnapTuning tuning;
    camera::AimAssistState assist;
};

TEST_F(CameraZoomSnap, ATargetUnderTheAimStartsNoSnapAndOneAsideIsRecentredOnto) {
    assist.RequestZoomSnap();
    Step();
    EXPECT_EQ(assist.ZoomSnap.Phase, 0) << "the aim already lies in the snap sphere";
    EXPECT_FALSE(control.AxisRecenterActive(0));

    // Now 4 to the side with a radius of 0.25, so the straight aim passes well outside the sphere.
    g_snapTarget.Position = Vec4_Set(4, 0, -10, 1);
    g_snapTarget.Radius = 0.25f;
    // The first request was used up even though it started nothing, so a new one is needed.
    assist.RequestZoomSnap();
    Step();
    EXPECT_EQ(assist.ZoomSnap.Phase, 2);
    EXPECT_EQ(assist.ZoomSnap.TargetId, 42u);
    // The point aimed for may lie off the target's centre, but not outside its sphere. The dot
    // product of the offset with itself is its squared length.
    EXPECT_LE(std::sqrt(Vec4_GetX(Vec4_Dot3(assist.ZoomSnap.AimOffset, assist.ZoomSnap.AimOffset))),
              0.25f + 1e-5f);
    EXPECT_TRUE(control.AxisRecenterActive(0));
    // The recenter takes 30 steps; 40 leave some room and still end the loop if it hangs.
    for (int i = 0; i < 40 && assist.ZoomSnap.Phase == 2; ++i) Step();
    EXPECT_EQ(assist.ZoomSnap.Phase, 3) << "the recenter finished";
    // The centre lies at about -21.8 degrees. An aim point up to 0.25 off centre at a distance of
    // 10.8 accounts for about 1.3 degrees, which the tolerance of 2 covers.
    EXPECT_NEAR(control.Yaw, std::atan2(-4.0f, 10.0f) * 57.295776f, 2.0f) << "the view on the target";

    // A target that goes during the recenter clears it.
    assist.RequestZoomSnap();
    g_snapTarget.Position = Vec4_Set(-4, 0, -10, 1);
    Step();
    ASSERT_EQ(assist.ZoomSnap.Phase, 2);
    // From here the target can no longer be resolved by its id, and the step has to drop the
    // recenter it started instead of turning towards an old position.
    g_snapTargetExists = false;
    Step();
    EXPECT_EQ(assist.ZoomSnap.Phase, 0);
    EXPECT_EQ(assist.ZoomSnap.TargetId, 0u);
    EXPECT_FALSE(control.AxisRecenterActive(0));
}

TEST_F(CameraZoomSnap, TheAssistShiftFallsLinearlyOverItsDuration) {
    g_snapTarget.Position = Vec4_Set(4, 0, -10, 1);
    // Placed straight into the phase after the recenter, with the timer full, so the fade can be
    // checked by itself.
    assist.ZoomSnap.Phase = 3;
    assist.ZoomSnap.TargetId = 42;
    assist.ZoomSnap.Timer = assist.ZoomSnap.Duration = 1.0f;
    const float yaw = std::atan2(-4.0f, 10.0f) * 57.295776f;
    for (int frame = 1; frame <= 60; ++frame) {
        assist.ShiftYaw = 0.0f;
        // Reset in each pass so the full angle to the target remains, and the shift shows the fade
        // alone. With half of the time left it is -21.8 * 0.5 = -10.9 degrees, with a quarter left
        // about -5.45.
        control.Yaw = 0.0f;
        assist.ZoomSnapStep(view, &control, Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -1, 0), 0.0f, 1.0f / 60.0f,
                            tuning);
        if (frame == 30) EXPECT_NEAR(assist.ShiftYaw, yaw * 0.5f, 1e-3f);
        if (frame == 45) EXPECT_NEAR(assist.ShiftYaw, yaw * 0.25f, 1e-3f);
    }
    EXPECT_NEAR(assist.ShiftYaw, 0.0f, 1e-3f);
    // One step beyond the 60 that use up the second, after which the snap is idle again.
    assist.ZoomSnapStep(view, &control, Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, -1, 0), 0.0f, 1.0f / 60.0f,
                        tuning);
    EXPECT_EQ(assist.ZoomSnap.Phase, 0) << "done after the duration";
}

TEST(CameraAimCamera, TheThrowablesCameraElseTheDefaultAndNoneWithoutAPlayer) {
    // Only the address is used, as a player that is not null.
    alignas(16) static unsigned char playerBytes[16];
    camera::CameraHost host;
    host.playerObject = [] { return g_aimPlayer; };
    camera::CameraHost_Install(&host);
    // The fallback for when the throwable names no camera of its own, that is, when its id is 0.
    camera::SetDefaultAimCamera(0x44);
    // Static, because the callback in the loop is a lambda without captures.
    static uint64_t own = 0;
    struct Case {
        bool player, weapons;
        uint64_t own, id;
    } const cases[] = {
        {false, true, 0x77, 0}, // no player
        {true, false, 0x77, 0}, // no attachment system
        {true, true, 0x77, 0x77},
        {true, true, 0, 0x44},
    };
    for (const Case& c : cases) {
        g_aimPlayer = c.player ? reinterpret_cast<goGameObject*>(playerBytes) : nullptr;
        own = c.own;
        // A null callback stands for a game without the attachment system. The answer is then 0
        // and not the default camera.
        camera::Aim_CameraAnswers().throwableCamera = c.weapons ? [](goGameObject*) { return own; } : nullptr;
        EXPECT_EQ(camera::GetAimCameraId(), c.id) << c.player << c.weapons << c.own;
    }
    // No camera of that name: no ray, no offset, nothing written.
    Vec4 origin = Vec4_Set(1, 2, 3, 1), direction = Vec4_Set(0, 0, -1, 0);
    // An id alone is not enough: with no camera behind it the call returns false and leaves both
    // vectors as they were.
    EXPECT_FALSE(camera::GetAimRay(&origin, &direction));
    EXPECT_EQ(Vec4_GetY(origin), 2.0f);
    EXPECT_EQ(Vec4_GetX(camera::GetAimOffset()), 0.0f);
    // This test has no fixture, so it clears the shared callback, default id, player and host
    // itself.
    camera::Aim_CameraAnswers().throwableCamera = nullptr;
    camera::SetDefaultAimCamera(0);
    g_aimPlayer = nullptr;
    camera::CameraHost_Install(nullptr);
}

TEST(CameraAimTargets, ACreatureIsUnavailableByAnyOfItsThreeAnswers) {
    camera::TargetCreatureAnswers& a = camera::Target_CreatureAnswers();
    // Kept to be restored at the end, since the answers are shared with other tests.
    const camera::TargetCreatureAnswers saved = a;
    static bool unavailable = false, dying = false;
    static uint32_t flags = 0;
    a.isUnavailable = [](goCreature*) { return unavailable; };
    a.isDeadOrDying = [](goCreature*) { return dying; };
    a.moveSystemFlags = [](goCreature*) { return flags; };
    // Either of the first two answers is enough alone, and of the flags only bit 9, value 512,
    // counts. The last row sets all other bits and still expects an available creature.
    struct Case {
        bool unavailable, dying;
        uint32_t flags;
        bool answer;
    } const cases[] = {
        {false, false, 0, false},  {true, false, 0, true},       {false, true, 0, true},
        {false, false, 512, true}, {false, false, ~512u, false}, // other move flags do not count
    };
    alignas(16) static uint8_t creatureBytes[64];
    auto* creature = reinterpret_cast<goCreature*>(creatureBytes); // only handed to the answers
    for (const Case& c : cases) {
        unavailable = c.unavailable;
        dying = c.dying;
        flags = c.flags;
        EXPECT_EQ(camera::IsTargetUnavailable(creature), c.answer) << c.unavailable << c.dying << c.flags;
    }
    // Null is answered before any callback is asked, and counts as not unavailable.
    EXPECT_FALSE(camera::IsTargetUnavailable(nullptr));
    // Replaces the answers with an empty set, so missing callbacks must be skipped and not called.
    a = camera::TargetCreatureAnswers{};
    EXPECT_FALSE(camera::IsTargetUnavailable(creature)) << "no answers: available";
    a = saved;
}

} // namespace
