// The camera control: ranges from limits and their blends, the control block from its records,
// the soft zone, the stick response, and recentering (standing, started, held, cancelled, in
// combat) through the control state's update.
#include "gameplay/camera/camera_control.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using camera::AngleRange;

void ExpectRange(AngleRange r, float centre, float half, const char* what) {
    EXPECT_NEAR(r.Centre, centre, 1e-3f) << what;
    EXPECT_NEAR(r.Half, half, 1e-3f) << what;
}

TEST(CameraControl, RangesFromLimitsIntersectAndBlend) {
    struct Case {
        float value, max, reference, right, left, centre, half;
    };
    const Case cases[] = {
        {0, -1, 30, -60, 60, 30, 60},       // relative to a player yaw of 30
        {12, 45, 99, 0, 0, 12, 45},         // a set maximum keeps the value
        {0, -1, 0, 170, -170, -180, 10},    // an arc across the seam
        {0, -1, 0, 0, 0, 0, 0},             // no arc: closed
    };
    for (const Case& c : cases)
        ExpectRange(camera::RangeFromLimits(c.value, c.max, c.reference, c.right, c.left), c.centre, c.half,
                    "RangeFromLimits");

    struct Pair {
        AngleRange a, b, out;
    };
    const Pair intersections[] = {
        {{0, 180}, {40, 10}, {40, 10}},   // unconstrained A gives B
        {{0, 30}, {0, 180}, {0, 30}},     // unconstrained B gives A
        {{0, 0}, {40, 10}, {0, 0}},       // closed A stays
        {{0, 30}, {20, 20}, {15, 15}},    // overlap 0..30
        {{0, 30}, {90, 10}, {30, 0}},     // apart: closed at the nearer end
        {{170, 20}, {-170, 15}, {-177.5f, 7.5f}}, // across ±180: 175..190 in A's frame
    };
    for (const Pair& p : intersections) {
        const AngleRange r = camera::IntersectRanges(p.a, p.b);
        EXPECT_NEAR(camera::WrapDegrees(r.Centre - p.out.Centre), 0.0f, 1e-3f) << p.b.Centre;
        EXPECT_NEAR(r.Half, p.out.Half, 1e-3f) << p.b.Centre;
    }
    ExpectRange(camera::BlendRanges({0, 180}, {20, 40}, 0.25f), 20, 145, "from unconstrained");
    ExpectRange(camera::BlendRanges({20, 40}, {0, 180}, 0.25f), 20, 75, "to unconstrained");
    // The narrower range pulls the centre more than t does.
    const AngleRange pulled = camera::BlendRanges({0, 170}, {40, 10}, 0.5f);
    EXPECT_GT(pulled.Centre, 30.0f);
    EXPECT_NEAR(pulled.Half, 90.0f, 1e-3f);
}

TEST(CameraControl, BlockFromRecordsClampsPitchAndScalesByTheUserSteps) {
    dc::tCameraControl control{};
    control.RotationMax = 180.0f;
    control.ElevationMax = 30.0f;
    control.RotationSpeed = 100.0f;
    control.RotationAcceleration = 10.0f;
    control.ElevationSpeed = 50.0f;
    camera::ControlParams block;
    camera::BuildControlParams(&block, &control, nullptr, nullptr, 0.0f, 0.0f, 80.0f, false);
    EXPECT_EQ(block.Valid, 1);
    ExpectRange(block.PitchRange, 69.5f, 19.5f, "pitch limited to 89");
    EXPECT_FLOAT_EQ(block.RotationSpeed, 100.0f) << "no scale entry: (1, 1)";
    // Without a recenter record nothing is timed and the returns are the constraint ranges.
    EXPECT_LT(block.TimeStartH, 0.0f);
    ExpectRange(block.ReturnPitch, 69.5f, 19.5f, "return inside the constraint");
    // Start-centred closes both ranges at the view.
    camera::BuildControlParams(&block, &control, nullptr, nullptr, 25.0f, 0.0f, 10.0f, true);
    ExpectRange(block.YawRange, 25.0f, 0.0f, "closed yaw");
    ExpectRange(block.PitchRange, 10.0f, 0.0f, "closed pitch");

    // m(s): the minimum at 0, 1 at 5, the maximum at 10; a script's 4.6 is step 5.
    EXPECT_FLOAT_EQ(camera::UserScaleOfStep(0, 0.5f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(camera::UserScaleOfStep(5, 0.5f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(camera::UserScaleOfStep(10, 0.5f, 2.0f), 2.0f);
    EXPECT_EQ(camera::Control_SpeedStep(4.6f), 5);
    EXPECT_EQ(camera::Control_SpeedStep(42.0f), 10);
    dc::tCameraControlScale scale{};
    scale.HorizontalMin = scale.VerticalMin = 0.5f;
    scale.HorizontalMax = scale.VerticalMax = 2.0f;
    camera::UserControlSettings saved = camera::Control_UserSettings();
    camera::Control_UserSettings().SpeedSteps[0] = 10;
    camera::Control_UserSettings().SpeedSteps[1] = 5;
    camera::Control_UserSettings().SpeedSteps[5] = 5;
    float h = 0.0f, v = 0.0f;
    camera::UserControlScaleOf(&scale, false, &h, &v);
    EXPECT_FLOAT_EQ(h, 2.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    camera::UserControlScaleOf(&scale, true, &h, &v);
    EXPECT_FLOAT_EQ(h, 2.0f) << "mouse, camera mode";
    EXPECT_FLOAT_EQ(v, 2.4f);
    scale.UserMode = 1;
    camera::Control_UserSettings().SpeedSteps[3] = camera::Control_UserSettings().SpeedSteps[7] = 5;
    camera::UserControlScaleOf(&scale, true, &h, &v);
    EXPECT_FLOAT_EQ(h, 2.8f) << "mouse, aiming";
    EXPECT_FLOAT_EQ(v, 2.8f);
    camera::Control_UserSettings() = saved;
}

// One axis turned by the stick for `seconds` at `hz`.
struct Turn {
    float angle = 0.0f, momentum = 0.0f, rate = 0.0f;
};
Turn TurnFor(float seconds, float hz, float input, camera::AxisResponse axis) {
    Turn t;
    axis.Dt = 1.0f / hz;
    axis.Input = input;
    const int frames = static_cast<int>(std::lround(seconds * hz));
    for (int i = 0; i < frames; ++i) camera::IntegrateAxis(&t.angle, &t.momentum, &t.rate, axis, {});
    return t;
}

TEST(CameraControl, FullStickTurnsAtItsSpeedAtEveryFrameRate) {
    camera::AxisResponse axis;
    axis.Speed = 100.0f;
    axis.Range = {0.0f, 180.0f};
    for (float hz : {30.0f, 60.0f, 144.0f}) {
        const Turn t = TurnFor(1.0f, hz, 1.0f, axis);
        EXPECT_NEAR(t.rate, 100.0f, 0.01f) << hz;
        EXPECT_NEAR(t.angle, 100.0f, 0.01f) << hz;
    }
    // With acceleration and decay the same second gives the same turn at each rate.
    axis.Acceleration = 200.0f;
    axis.Decay = 0.9f;
    axis.MaxVelocity = 150.0f;
    axis.MaxThreshold = 0.9f;
    const float at60 = TurnFor(1.0f, 60.0f, 1.0f, axis).angle;
    EXPECT_GT(at60, 100.0f) << "the acceleration adds to the speed";
    for (float hz : {30.0f, 144.0f}) EXPECT_NEAR(TurnFor(1.0f, hz, 1.0f, axis).angle, at60, 0.05f * at60) << hz;
    // Released with decay 0: nothing of the momentum is kept.
    Turn t = TurnFor(0.5f, 60.0f, 1.0f, axis);
    axis.Decay = 0.0f;
    axis.Input = 0.0f;
    axis.Dt = 1.0f / 60.0f;
    camera::IntegrateAxis(&t.angle, &t.momentum, &t.rate, axis, {});
    EXPECT_EQ(t.rate, 0.0f);
}

TEST(CameraControl, SoftEdgeSlowsInsideItsZoneAndIsNeverPassed) {
    camera::AxisResponse axis;
    axis.Speed = 100.0f;
    axis.Range = {0.0f, 50.0f};
    axis.Ratio = 0.2f; // the last 10 degrees of each side
    axis.Dt = 1.0f / 60.0f;
    axis.Input = 1.0f;
    Turn t;
    float maxSeen = 0.0f;
    for (int i = 0; i < 600; ++i) {
        const float before = t.angle;
        camera::IntegrateAxis(&t.angle, &t.momentum, &t.rate, axis, {});
        maxSeen = std::max(maxSeen, t.angle);
        if (t.angle < 39.0f) EXPECT_NEAR(t.angle - before, 100.0f / 60.0f, 1e-3f) << "full speed inside";
    }
    EXPECT_LT(maxSeen, 50.0f);
    EXPECT_GT(maxSeen, 49.0f) << "it approaches the edge";
    // The soft zone's own function: continuous with slope 1 at the inner limit.
    EXPECT_NEAR(camera::SoftConstrain(39.0f, 1.0f, -50, 50, 0.2f, 0, 0), 40.0f, 1e-4f);
    EXPECT_NEAR(camera::SoftConstrain(40.0f, 0.01f, -50, 50, 0.2f, 0, 0), 40.01f, 1e-4f);
    EXPECT_NEAR(camera::SoftConstrain(-40.0f, -0.01f, -50, 50, 0.2f, 0, 0), -40.01f, 1e-4f);
}

TEST(CameraControl, PausedFramesAndShrunkRangesStayFinite) {
    // dt 0: no velocity, the recenter delta still applies.
    camera::AxisResponse axis;
    axis.Speed = 100.0f;
    axis.Range = {0.0f, 180.0f};
    axis.Input = 1.0f;
    axis.Dt = 0.0f;
    Turn t;
    t.angle = 10.0f;
    camera::IntegrateAxis(&t.angle, &t.momentum, &t.rate, axis, {0.0f, 0.0f, 5.0f, 2.0f});
    EXPECT_FLOAT_EQ(t.angle, 12.0f);
    EXPECT_EQ(t.rate, 0.0f);
    // An angle at or past the asymptote (the range shrank under it) moves on from just inside.
    for (float a : {50.0f, 80.0f, 1000.0f}) {
        const float r = camera::SoftConstrain(a, 1.0f, -50, 50, 0.2f, 0, 0);
        EXPECT_TRUE(std::isfinite(r)) << a;
        EXPECT_LE(r, 50.0f) << a;
        EXPECT_GT(r, 49.9f) << a;
        const float l = camera::SoftConstrain(-a, -1.0f, -50, 50, 0.2f, 0, 0);
        EXPECT_GE(l, -50.0f) << a;
    }
}

// A frame whose orbit control constrains the yaw to ±90 and recenters onto ±10.
camera::Frame RecenterFrame(float timeStart, float duration) {
    camera::Frame f;
    f.LookPoint = f.Orbit.Pivot;
    camera::ControlParams& b = f.OrbitControl;
    b.Valid = 1;
    b.RotationSpeed = 120.0f;
    b.ElevationSpeed = 60.0f;
    b.YawRange = {0.0f, 90.0f};
    b.PitchRange = {0.0f, 60.0f};
    b.TimeStartH = timeStart;
    b.TimeDurationH = duration;
    b.TriggerYaw = b.ReturnYaw = {0.0f, 10.0f};
    b.TriggerPitch = b.ReturnPitch = {0.0f, 60.0f};
    f.FollowRotation = 0.0f;
    return f;
}

struct ControlRun {
    camera::ControlState state;
    camera::Frame frame;
    camera::ControlFrame control;
    void Step(float dt, float stick = 0.0f) {
        control.Dt = dt;
        control.Input.Yaw = stick;
        camera::Frame f = frame;
        f.Orbit.ViewYaw = state.Yaw;
        state.Update(&f, control, false);
    }
};

TEST(CameraControl, StandingRecenterWaitsThenMovesAndInputRearmsIt) {
    for (float hz : {30.0f, 60.0f, 144.0f}) {
        ControlRun r;
        r.frame = RecenterFrame(1.0f, 0.5f);
        r.state.Yaw = 60.0f;
        const float dt = 1.0f / hz;
        int frame = 0;
        auto stepUntil = [&](float seconds) {
            for (; frame < static_cast<int>(std::lround(seconds * hz)); ++frame) r.Step(dt);
        };
        stepUntil(0.95f);
        EXPECT_NEAR(r.state.Yaw, 60.0f, 1e-3f) << hz << " Hz: still waiting";
        stepUntil(1.3f);
        EXPECT_LT(r.state.Yaw, 59.0f) << hz << " Hz: moving";
        EXPECT_GT(r.state.Yaw, 10.5f) << hz;
        stepUntil(1.55f);
        EXPECT_NEAR(r.state.Yaw, 10.0f, 0.05f) << hz << " Hz: at the return edge";
    }
    // Input during the wait starts it over.
    ControlRun r;
    r.frame = RecenterFrame(1.0f, 0.5f);
    r.state.Yaw = 60.0f;
    for (int i = 0; i < 54; ++i) r.Step(1.0f / 60.0f);
    r.Step(1.0f / 60.0f, 0.1f);
    const float moved = r.state.Yaw;
    for (int i = 0; i < 54; ++i) r.Step(1.0f / 60.0f);
    EXPECT_NEAR(r.state.Yaw, moved, 1e-3f) << "the wait restarted";
}

TEST(CameraControl, StartedRecentersHoldOrCancelAndCombatStartsAtOnce) {
    dc::tCameraRecenter rec{};
    rec.TimeStart = 0.0f;
    rec.TimeDuration = 1.0f;
    rec.MoveStart = -1.0f;
    rec.MoveStartHorizontal = rec.MoveStartVertical = -1.0f;
    rec.TimeStartVertical = -1.0f;
    rec.EaseIn = rec.EaseOut = rec.LengthIn = rec.LengthOut = 1.0f;
    rec.YawRange = -1.0f;
    rec.PitchRange = 60.0f;
    rec.ReturnRight = rec.ReturnLeft = 0.0f; // closed at the player's yaw
    rec.TriggerRight = rec.TriggerLeft = 0.0f;
    rec.RotationSpace = camera::kPlayer;

    // Hold 1: the stick is ignored until the move ends.
    ControlRun held;
    held.frame = RecenterFrame(-1.0f, 0.0f);
    held.state.Yaw = 60.0f;
    held.state.TimeSinceInput = 10.0f;
    held.state.StartRecenter(rec, 1.0f, false, 0.3f, held.frame.OrbitControl, 0.0f);
    EXPECT_TRUE(held.state.IsHolding());
    for (int i = 0; i < 30; ++i) held.Step(1.0f / 60.0f, -1.0f);
    EXPECT_LT(held.state.Yaw, 59.0f) << "moving at once, against the stick";
    for (int i = 0; i < 40; ++i) held.Step(1.0f / 60.0f, -1.0f);
    EXPECT_FALSE(held.state.IsHolding());

    // Hold 0 with cancel threshold 0.3: a deflection of 0.5 cancels it, 0.2 does not.
    for (float stick : {0.2f, 0.5f}) {
        ControlRun r;
        r.frame = RecenterFrame(-1.0f, 0.0f);
        r.frame.OrbitControl.RotationSpeed = 0.0f; // the stick itself turns nothing
        r.state.Yaw = 60.0f;
        r.state.TimeSinceInput = 10.0f;
        r.state.StartRecenter(rec, 0.0f, false, 0.3f, r.frame.OrbitControl, 0.0f);
        for (int i = 0; i < 30; ++i) r.Step(1.0f / 60.0f, stick);
        if (stick > 0.3f)
            EXPECT_NEAR(r.state.Yaw, 60.0f, 1e-3f) << "cancelled";
        else
            EXPECT_LT(r.state.Yaw, 50.0f) << "kept moving";
    }

    // In a combat situation the standing recenter skips its wait.
    ControlRun combat;
    combat.frame = RecenterFrame(5.0f, 0.5f);
    combat.state.Yaw = 60.0f;
    combat.control.Subject.CombatSituation = true;
    for (int i = 0; i < 40; ++i) combat.Step(1.0f / 60.0f);
    EXPECT_NEAR(combat.state.Yaw, 10.0f, 0.05f);
}

TEST(CameraControl, StateFollowsTheStickAndAFrameWithoutControlKeepsItsView) {
    ControlRun r;
    r.frame = RecenterFrame(-1.0f, 0.0f);
    for (int i = 0; i < 60; ++i) r.Step(1.0f / 60.0f, 1.0f);
    EXPECT_NEAR(r.state.Yaw, -90.0f, 0.5f) << "stick right turns right, up to the range";
    camera::UserControlSettings saved = camera::Control_UserSettings();
    camera::Control_UserSettings().InvertRotation = true;
    ControlRun inverted;
    inverted.frame = RecenterFrame(-1.0f, 0.0f);
    for (int i = 0; i < 30; ++i) inverted.Step(1.0f / 60.0f, 0.5f);
    EXPECT_NEAR(inverted.state.Yaw, 30.0f, 0.1f);
    camera::Control_UserSettings() = saved;
    // Locked on without the lock button: no yaw input.
    ControlRun locked;
    locked.frame = RecenterFrame(-1.0f, 0.0f);
    locked.control.Subject.LockedOn = true;
    for (int i = 0; i < 30; ++i) locked.Step(1.0f / 60.0f, 1.0f);
    EXPECT_EQ(locked.state.Yaw, 0.0f);

    camera::ControlState s;
    camera::Frame f;
    f.Orbit.ViewYaw = 33.0f;
    f.Orbit.ViewPitch = -4.0f;
    camera::ControlFrame c;
    c.Dt = 1.0f / 60.0f;
    c.Input.Yaw = 1.0f;
    s.Update(&f, c, false);
    EXPECT_EQ(f.Orbit.ViewYaw, 33.0f);
    EXPECT_EQ(s.Yaw, 33.0f);
    EXPECT_EQ(s.Pitch, -4.0f);
}

// A steered camera that is the game camera's first (no camera before it gave the state a view)
// turns from its own view, not from yaw and pitch 0.
TEST(CameraControl, AFreshStateStartsFromTheFirstSteeredView) {
    ControlRun r;
    r.frame = RecenterFrame(-1.0f, 0.0f);
    r.frame.OrbitControl.YawRange = {0.0f, 360.0f};
    r.frame.OrbitControl.PitchRange = {0.0f, 89.0f};
    r.frame.Orbit.ViewPitch = -15.0f;
    camera::Frame f = r.frame;
    f.Orbit.ViewYaw = 180.0f;
    r.control.Dt = 1.0f / 60.0f;
    r.state.Update(&f, r.control, false);
    EXPECT_TRUE(r.state.Started);
    EXPECT_NEAR(camera::WrapDegrees(f.Orbit.ViewYaw - 180.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(r.state.Pitch, -15.0f, 1e-3f);
    // Later frames keep its own yaw: a stick turns it from there.
    for (int i = 0; i < 30; ++i) r.Step(1.0f / 60.0f, 0.5f);
    EXPECT_GT(std::fabs(camera::WrapDegrees(r.state.Yaw - 180.0f)), 5.0f);
    EXPECT_LT(std::fabs(camera::WrapDegrees(r.state.Yaw - 180.0f)), 90.0f);
}

} // namespace
