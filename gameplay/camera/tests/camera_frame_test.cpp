// Camera frames and the lens model: orbit conversions (round trip, the vertical branch), frame
// blends (the shorter arc, rank re-basing both ways, a stale output record), the small blends,
// damping, aim ranges, the lens tables' clamped lookups and the camera frame's channels.
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_lens.h"

#include "framework/schema/schema_types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetY(v);
}
float Z(Vec4 v) {
    return Vec4_GetZ(v);
}

void ExpectNear(Vec4 a, Vec4 b, float tolerance) {
    EXPECT_NEAR(X(a), X(b), tolerance);
    EXPECT_NEAR(Y(a), Y(b), tolerance);
    EXPECT_NEAR(Z(a), Z(b), tolerance);
}

camera::Frame FrameAt(Vec4 pivot, float yaw, float pitch, float distance, int32_t rank) {
    camera::Frame f;
    f.Orbit.Pivot = pivot;
    f.Orbit.ViewYaw = yaw;
    f.Orbit.ViewPitch = pitch;
    f.Orbit.Distance = distance;
    f.PivotRank = rank;
    f.CosViewYaw = std::cos(yaw * 0.017453292f);
    f.SinViewYaw = std::sin(yaw * 0.017453292f);
    return f;
}

TEST(CameraFrame, OrbitRoundTripsThroughItsMatrixAndTheVerticalBranchTakesYawFromX) {
    const struct {
        float yaw, pitch, roll, pivotYaw, pivotPitch, distance;
    } cases[] = {{30, 10, 5, 12, -8, 7}, {-150, -40, 0, 0, 0, 3}, {179, 60, -20, -30, 25, 12.5f}};
    for (const auto& c : cases) {
        camera::Orbit o;
        o.Pivot = Vec4_Set(2, 1, -3, 1);
        o.ViewYaw = c.yaw, o.ViewPitch = c.pitch, o.Roll = c.roll;
        o.PivotYaw = c.pivotYaw, o.PivotPitch = c.pivotPitch, o.Distance = c.distance;
        const Mat44 m = camera::OrbitToMatrix(o);
        camera::Orbit back;
        back.Pivot = o.Pivot;
        camera::OrbitFromMatrix(m, &back);
        ExpectNear(camera::OrbitToMatrix(back).r[3], m.r[3], 1e-4f);
        EXPECT_NEAR(back.Distance, c.distance, 1e-4f);
        EXPECT_NEAR(back.ViewYaw, c.yaw, 1e-3f);
        EXPECT_NEAR(back.PivotYaw, c.pivotYaw, 1e-3f);
    }
    // Straight down: roll 0 and the yaw of the x axis.
    const Mat44 down = camera::AnglesToMatrix(-90.0f, 40.0f, 0.0f);
    float pitch, yaw, roll;
    camera::MatrixToAngles(down, &pitch, &yaw, &roll);
    EXPECT_NEAR(pitch, -90.0f, 1e-3f);
    EXPECT_NEAR(yaw, 40.0f, 1e-3f);
    EXPECT_EQ(roll, 0.0f);
}

TEST(CameraFrame, BlendsTakeTheShorterArcAndRebaseOntoTheHigherRank) {
    // Same pivot and space: the orbit blends directly, 170 and -170 meet at 180.
    camera::Frame a = FrameAt(Vec4_Set(0, 0, 0, 1), 170.0f, 0, 10, 0);
    camera::Frame b = FrameAt(Vec4_Set(0, 0, 0, 1), -170.0f, 0, 10, 0);
    camera::Frame out;
    camera::BlendFrames(a, b, &out, 0.5f);
    EXPECT_NEAR(std::fabs(out.Orbit.ViewYaw), 180.0f, 1e-3f);

    // Rank 0 towards rank 100 at t 0: the first camera, expressed around the second's pivot.
    camera::Frame low = FrameAt(Vec4_Set(0, 0, 0, 1), 20.0f, -10.0f, 8.0f, camera::kPivotRankNone);
    camera::Frame high = FrameAt(Vec4_Set(5, 1, -4, 1), -60.0f, 5.0f, 6.0f, camera::kPivotRankTargets);
    camera::BlendFrames(low, high, &out, 0.0f);
    EXPECT_EQ(out.PivotRank, camera::kPivotRankTargets);
    ExpectNear(out.Orbit.Pivot, high.Orbit.Pivot, 1e-5f);
    ExpectNear(camera::OrbitToMatrix(out.Orbit).r[3], camera::OrbitToMatrix(low.Orbit).r[3], 1e-3f);

    // Rank 100 towards rank 0: the result goes back around the rank-0 pivot with rank 0.
    camera::BlendFrames(high, low, &out, 1.0f);
    EXPECT_EQ(out.PivotRank, camera::kPivotRankNone);
    ExpectNear(out.Orbit.Pivot, low.Orbit.Pivot, 1e-5f);
    ExpectNear(camera::OrbitToMatrix(out.Orbit).r[3], camera::OrbitToMatrix(low.Orbit).r[3], 1e-3f);

    // A flag set only in the target is on above 0.001.
    high.DepthOfField = 1;
    camera::BlendFrames(low, high, &out, 0.01f);
    EXPECT_EQ(out.DepthOfField, 1);
}

TEST(CameraFrame, RebaseReadsTheSourceNotAStaleOutput) {
    const camera::Frame src = FrameAt(Vec4_Set(1, 2, 3, 1), 45.0f, 10.0f, 5.0f, 0);
    camera::Frame reference = FrameAt(Vec4_Set(1, 2, 3, 1), 0, 0, 1, 100);
    // The output already names the reference pivot but holds another camera: the source wins.
    camera::Frame out = FrameAt(Vec4_Set(1, 2, 3, 1), -120.0f, 0, 2, 0);
    camera::RebaseFrame(&out, src, reference.Orbit, reference);
    EXPECT_NEAR(out.Orbit.ViewYaw, 45.0f, 1e-4f);
    EXPECT_NEAR(out.Orbit.Distance, 5.0f, 1e-4f);
    // Another pivot: the same camera position around the new pivot.
    reference.Orbit.Pivot = Vec4_Set(-2, 0, 4, 1);
    camera::RebaseFrame(&out, src, reference.Orbit, reference);
    ExpectNear(camera::OrbitToMatrix(out.Orbit).r[3], camera::OrbitToMatrix(src.Orbit).r[3], 1e-3f);
}

TEST(CameraFrame, SmallBlendsAndDamping) {
    const struct {
        bool a, b;
        float t;
        bool flag;
    } flags[] = {{false, true, 0.001f, false}, {false, true, 0.5f, true}, {true, false, 0.9995f, false}};
    for (const auto& c : flags) EXPECT_EQ(camera::BlendFlag(c.a, c.b, c.t), c.flag);
    const struct { uint8_t a, b, out; } tri[] = {{1, 0, 0}, {2, 0, 2}, {1, 1, 1}};
    for (const auto& c : tri) EXPECT_EQ(camera::BlendTriState(c.a, c.b, 0.5f), c.out);

    // Times up to 0.0652 s act at once (no NaN, no overshoot); 0.1 s keeps 0.348 a frame.
    EXPECT_EQ(camera::DampTowards(0.0f, 1.0f, 0.01f, 1.0f / 60), 1.0f);
    EXPECT_EQ(camera::DampTowards(0.0f, 1.0f, 0.03f, 1.0f / 60), 1.0f);
    EXPECT_EQ(camera::DampTowards(0.0f, 1.0f, 0.03f, 1.0f / 45), 1.0f);
    EXPECT_NEAR(camera::DampTowards(0.0f, 1.0f, 0.1f, 1.0f / 60), 0.652f, 1e-4f);

    const dc::tAimAssistRange range{2, 4, 7, 10, 12};
    const float at[][2] = {{3, 0.5f}, {7, 1}, {11, 0.5f}, {13, 0}, {1, 0}};
    for (const auto& c : at) EXPECT_NEAR(camera::AimRangeWeight(range, c[0]), c[1], 1e-6f);

    EXPECT_NEAR(camera::LerpAngle(170, -170, 0.25f), 175.0f, 1e-4f);
    EXPECT_NEAR(camera::MetresPerSecondToMph(10.0f), 22.36936f, 1e-4f);
}

TEST(CameraFrame, EulerConventionFoldsAndVehicleSetsKeepTheirPivot) {
    float a, b, c;
    camera::MatrixToEulerXYZ(camera::EulerXYZToMatrix(20.0f, 30.0f, 40.0f), &a, &b, &c);
    EXPECT_NEAR(a, 20.0f, 1e-3f);
    EXPECT_NEAR(b, 30.0f, 1e-3f);
    EXPECT_NEAR(c, 40.0f, 1e-3f);
    // |c| above 90 folds to the same rotation with |c| at most 90.
    const Mat44 m = camera::EulerXYZToMatrix(10.0f, 20.0f, 150.0f);
    camera::MatrixToEulerXYZ(m, &a, &b, &c);
    EXPECT_LE(std::fabs(c), 90.0f);
    const Mat44 back = camera::EulerXYZToMatrix(a, b, c);
    for (int i = 0; i < 3; ++i) ExpectNear(back.r[i], m.r[i], 1e-4f);

    dc::tVehicleCameraSet x, y, out;
    camera::tVehicleCameraSet_InitDefaults(&x);
    camera::tVehicleCameraSet_InitDefaults(&y);
    x.Pivot = {3, 3, 3};
    y.Pivot = {5, 5, 5};
    y.Distance = 3.0f;
    camera::tVehicleCameraSet_Blend(&out, x, y, 0.5f);
    EXPECT_EQ(out.Pivot.X, 0.0f);
    EXPECT_EQ(out.Pivot.Y, 1.0f);
    EXPECT_FLOAT_EQ(out.Distance, 2.0f);
}

TEST(CameraLens, TablesClampAtBothEnds) {
    EXPECT_NEAR(camera::Lens_DistortionCoefficient(35.0f), 0.0239f, 1e-6f);
    EXPECT_NEAR(camera::Lens_DistortionCoefficient(20.0f), 0.0499f, 1e-7f);
    EXPECT_NEAR(camera::Lens_DistortionCoefficient(100.0f), -0.00819f, 1e-7f);
    // Between the breakpoints the coefficient is linear: 50 mm lies 10/22 of the way 40 -> 62.
    EXPECT_NEAR(camera::Lens_DistortionCoefficient(50.0f), 0.0163f + (0.00315f - 0.0163f) * (10.0f / 22.0f),
                1e-6f);
    EXPECT_NEAR(camera::Lens_DistortionCoefficient(30.0f), 0.0315f, 1e-6f);
    EXPECT_NEAR(camera::Lens_DistortionCoefficient(27.0f), 0.0499f + (0.0315f - 0.0499f) * 0.5f, 1e-6f);
    float pair[2];
    camera::Lens_LookupPair(24.0f, 32.0f, pair);
    EXPECT_NEAR(pair[0], 0.0f, 1e-6f);
    EXPECT_NEAR(pair[1], 2.1f, 1e-6f);
    camera::Lens_LookupPair(41.5f, 2.8f, pair); // half-way between the 35 and 48 mm rows
    EXPECT_NEAR(pair[0], 0.2f, 1e-5f);
    EXPECT_NEAR(pair[1], 2.95f, 1e-5f);
    EXPECT_NEAR(camera::Lens_LookupScalar(70.0f, 11.0f), 0.03f, 1e-6f);
    EXPECT_NEAR(camera::Lens_LookupScalar(10.0f, 1.0f), 1.55f, 1e-6f);
    EXPECT_EQ(camera::Lens_TableCell(camera::LensTable::kScalar, 9, -3), 1.24f);
}

TEST(CameraLens, CameraFrameWritesHeadingAndPitchEvenLookingStraightDown) {
    camera::DriverValueRecord record{};
    // Looking along +x, level: yaw -90, so heading 90.
    const Mat44 alongX = camera::AnglesToMatrix(0.0f, -90.0f, 0.0f);
    // Looking straight down with the x axis turned 30 degrees.
    const Mat44 down = camera::AnglesToMatrix(-90.0f, 30.0f, 0.0f);
    camera::CameraFrame_WriteFrom(&record, alongX, down, 0.0f, 0.0f);
    EXPECT_NEAR(record.channels[camera::kChannelOutputHeading].value[0], 90.0f, 1e-3f);
    EXPECT_NEAR(record.channels[camera::kChannelOutputPitch].value[3], 0.0f, 1e-3f);
    const camera::DriverChannel& heading = record.channels[camera::kChannelObjectHeading];
    EXPECT_TRUE(std::isfinite(heading.value[0]));
    EXPECT_NEAR(heading.value[0], -30.0f, 1e-2f);
    EXPECT_NEAR(record.channels[camera::kChannelObjectPitch].value[0], -90.0f, 1e-2f);
    EXPECT_EQ(heading.valid, 1);
    EXPECT_EQ(heading.second, 0.0f);
}

} // namespace
