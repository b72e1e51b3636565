// The framing toolbox: angle ranges across ±180, the frame-edge crossings of a circle, the
// single-point framing and the strafe-assist yaw.
#include "gameplay/camera/camera_framing.h"

#include "core/math/vec4.h"
#include "gameplay/camera/camera_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CameraFraming, AngleRangesAcrossTheSeam) {
    // The short way across ±180, never through 0.
    EXPECT_NEAR(std::fabs(camera::LerpAngle(170.0f, -170.0f, 0.5f)), 180.0f, 1e-4f);
    EXPECT_NEAR(camera::LerpAngle(-170.0f, 170.0f, 0.25f), -175.0f, 1e-4f);
    struct Case {
        float a, lo, hi, clamped, outside;
    };
    const Case cases[] = {
        {50, -30, 30, 30, 20},     {-50, -30, 30, -30, 20},  {10, -30, 30, 10, 0},
        {123, -180, 180, 123, 0},  {-400, 0, 360, -400, 0}, // spans of 360 stay as they are
        {175, 170, -170, 175, 0},  {0, 170, -170, 170, 170}, {-5, 170, -170, -170, 165},
        {-179, 150, 200, -179, 0}, // hi above 180 wraps to -160 in the clamp
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(camera::ClampAngle(c.a, c.lo, c.hi), c.clamped, 1e-4f)
            << c.a << " in " << c.lo << ".." << c.hi;
        if (c.hi <= 180.0f)
            EXPECT_NEAR(camera::AngleOutside(c.a, c.lo, c.hi), c.outside, 1e-4f)
                << c.a << " in " << c.lo << ".." << c.hi;
    }
    // AngleOutside takes the bounds as given: 150..200 is an ordinary range about 175.
    EXPECT_NEAR(camera::AngleOutside(-179.0f, 150.0f, 200.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(camera::AngleOutside(-150.0f, 150.0f, 200.0f), 10.0f, 1e-4f);
    EXPECT_EQ(camera::WrapAngle(180.0f), -180.0f);
    EXPECT_NEAR(camera::WrapAngle(539.0f), 179.0f, 1e-4f);
}

TEST(CameraFraming, PlaneHelpers) {
    float carried = -1.0f;
    EXPECT_EQ(camera::RangeExcess(5, 0, 7, 3, 9, &carried), -2.0f);
    EXPECT_EQ(carried, 9.0f);
    EXPECT_EQ(camera::RangeExcess(-1, 0, 7, 3, 9, &carried), 1.0f);
    EXPECT_EQ(carried, 7.0f);
    EXPECT_EQ(camera::SideOfLine(0, 0, 1, 0, 0, 1), -1.0f);
    float p0[2], p1[2];
    ASSERT_TRUE(camera::IntersectCircleLine(2.0f, 1.0f, 0.0f, 1.0f, p0, p1)); // X = 1
    EXPECT_NEAR(p0[0], 1.0f, 1e-6f);
    EXPECT_NEAR(p1[0], 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(p0[1]), std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(p0[1], -p1[1], 1e-5f);
    EXPECT_FALSE(camera::IntersectCircleLine(0.5f, 0.0f, 1.0f, 1.0f, p0, p1));
    float foot[2];
    camera::FootOfPerpendicular(-1, 2, 3, 2, foot);
    EXPECT_NEAR(foot[0], 0.0f, 1e-6f);
    EXPECT_NEAR(foot[1], 2.0f, 1e-6f);
    EXPECT_EQ(camera::DampingStep(0.0f), 1.0f);
    EXPECT_NEAR(camera::DampingStep(0.5f), 0.75f, 1e-6f);
    // Yaw 30 of the point in an identity frame: inside 10..50 at 0.5.
    const float s = std::sin(30.0f * 0.017453292f), c = std::cos(30.0f * 0.017453292f);
    EXPECT_NEAR(camera::AngleFalloff(Vec4_Set(-s, 0, -c, 1), Mat44_Identity(), 10, 50), 0.5f, 1e-4f);
    EXPECT_EQ(camera::AngleFalloff(Vec4_Set(0, 0, -1, 1), Mat44_Identity(), 10, 50), 1.0f);
}

// Edges at -45 and 45 from a viewer at (x, y) about a circle of radius r: result, far left and
// right, near left and right (0 where the result writes nothing).
struct EdgeCase {
    float x, y, r;
    int result;
    float fl, fr, nl, nr;
};
const EdgeCase kEdgeCases[] = {
    {0, 0, 1.0f, 1, -45.000f, 45.000f, 0, 0},
    {0, 0, 2.0f, 1, -45.000f, 45.000f, 0, 0},
    {0, -1, 0.9f, 2, -96.783f, 96.783f, -173.217f, 173.217f},
    {0, -1, 1.0f, 1, -90.000f, 90.000f, 0, 0},
    {0, -1, 1.1f, 1, -85.003f, 85.003f, 0, 0},
    {0, 1, 0.9f, -1, 0, 0, 0, 0},
    {0, 1, 1.0f, -1, 0, 0, 0, 0},
    {0, 1, 1.1f, 1, -4.997f, 4.997f, 0, 0},
    {1, 0, 0.6f, -1, 0, 0, 0, 0},
    {1, 0, 0.7f, -1, 0, 0, 0, 0},
    {1, 0, 0.705f, -1, 0, 0, 0, 0},
    {1, 0, 0.706f, -1, 0, 0, 0, 0},
    {1, 0, 0.707f, -1, 0, 0, 0, 0},
    {1, 0, 0.708f, 1, 42.122f, 42.122f, 0, 0},
    {1, 0, 0.709f, 1, 40.812f, 40.812f, 0, 0},
    {1, 0, 0.71f, 1, 39.826f, 39.826f, 0, 0},
    {1, 0, 0.72f, 1, 34.141f, 34.141f, 0, 0},
    {1, 0, 0.74f, 1, 27.853f, 27.853f, 0, 0},
    {1, 0, 0.76f, 1, 23.498f, 23.498f, 0, 0},
    {1, 0, 0.78f, 1, 20.032f, 20.032f, 0, 0},
    {1, 0, 0.8f, 1, 17.114f, 17.114f, 0, 0},
    {1, 0, 0.9f, 1, 6.783f, 6.783f, 0, 0},
    {1, 0, 1.0f, 1, 0.000f, 0.000f, 0, 0},
    {1, 0, 1.1f, 1, -4.997f, 85.003f, 0, 0},
    {1, 0, 1.2f, 1, -8.896f, 81.104f, 0, 0},
    {1, 0, 1.3f, 1, -12.049f, 77.951f, 0, 0},
    {1, 0, 1.4f, 1, -14.664f, 75.336f, 0, 0},
    {1, 0, 1.5f, 1, -16.874f, 73.126f, 0, 0},
    {1, 0, 1.6f, 1, -18.772f, 71.228f, 0, 0},
    {1, 0, 1.7f, 1, -20.421f, 69.579f, 0, 0},
    {1, 0, 1.8f, 1, -21.869f, 68.131f, 0, 0},
    {1, 0, 1.9f, 1, -23.151f, 66.849f, 0, 0},
    {1, 0, 2.0f, 1, -24.295f, 65.705f, 0, 0},
    {1, 0, 3.0f, 1, -31.367f, 58.633f, 0, 0},
    {1, 0, 4.0f, 1, -34.818f, 55.182f, 0, 0},
    {1, 0, 5.0f, 1, -36.870f, 53.130f, 0, 0},
    {1, 0, 6.0f, 1, -38.232f, 51.768f, 0, 0},
    {1, 0, 7.0f, 1, -39.202f, 50.798f, 0, 0},
    {1, 0, 8.0f, 1, -39.929f, 50.071f, 0, 0},
    {1, 0, 9.0f, 1, -40.494f, 49.506f, 0, 0},
    {-1, 0, 0.9f, 1, -6.783f, -6.783f, 0, 0},
    {-1, 0, 1.0f, 1, 0.000f, 0.000f, 0, 0},
    {-1, 0, 1.1f, 1, -85.003f, 4.997f, 0, 0},
    {0, -2, 2.0f, 1, -90.000f, 90.000f, 0, 0},
    {0, 2, 2.0f, -1, 0, 0, 0, 0},
    {2, 0, 2.0f, 1, 0.000f, 0.000f, 0, 0},
    {-2, 0, 2.0f, 1, 0.000f, 0.000f, 0, 0},
    {0, -2, 1.0f, 0, 0, 0, 0, 0}, // the circle lies wholly between the edges
    {0, 2, 1.0f, -1, 0, 0, 0, 0},
    {2, 0, 1.0f, -1, 0, 0, 0, 0},
    {-2, 0, 1.0f, -1, 0, 0, 0, 0},
};

TEST(CameraFraming, IntersectFrameEdgesOverItsCases) {
    static_assert(std::size(kEdgeCases) == 51);
    for (const EdgeCase& c : kEdgeCases) {
        constexpr float kUnset = 999.0f;
        float fl = kUnset, fr = kUnset, nl = kUnset, nr = kUnset;
        const int result = camera::IntersectFrameEdges(c.x, c.y, -45.0f, 45.0f, c.r, &fl, &fr, &nl, &nr);
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " r " << c.r);
        EXPECT_EQ(result, c.result);
        if (c.result >= 1) {
            EXPECT_NEAR(fl, c.fl, 2e-3f);
            EXPECT_NEAR(fr, c.fr, 2e-3f);
        } else {
            EXPECT_EQ(fl, kUnset);
            EXPECT_EQ(fr, kUnset);
        }
        if (c.result == 2) {
            EXPECT_NEAR(nl, c.nl, 2e-3f);
            EXPECT_NEAR(nr, c.nr, 2e-3f);
        } else {
            EXPECT_EQ(nl, kUnset);
            EXPECT_EQ(nr, kUnset);
        }
    }
}

TEST(CameraFraming, FrameEdgeCorrectionTurnsBackInsideTheFarAngles) {
    // Viewer at (1, 0) about a circle of 2: far angles -24.295 .. 65.705.
    EXPECT_NEAR(camera::FrameEdgeCorrection(80.0f, 1, 0, -45, 45, 2.0f), 65.705f - 80.0f, 2e-3f);
    EXPECT_NEAR(camera::FrameEdgeCorrection(-30.0f, 1, 0, -45, 45, 2.0f), -24.295f + 30.0f, 2e-3f);
    EXPECT_EQ(camera::FrameEdgeCorrection(10.0f, 1, 0, -45, 45, 2.0f), 0.0f);
    // No crossing ahead: nothing to correct.
    EXPECT_EQ(camera::FrameEdgeCorrection(80.0f, 0, 2, -45, 45, 1.0f), 0.0f);
}

TEST(CameraFraming, SolveFrameAnglesKeepsFramedPointsAndTurnsTowardsOthers) {
    const Vec4 camera = Vec4_Set(0, 0, 0, 1);
    const Vec4 pivot = Vec4_Set(0, 0, -5, 1);
    const float frame[4] = {20, 20, -20, -20}; // top, left, bottom, right
    float yaw = 99, pitch = 99;
    // A point on the view axis beyond the pivot lies inside the frame: nothing moves.
    camera::SolveFrameAngles(camera, frame, Vec4_Set(0, 0, -7, 1), pivot, 0.0f, 0.0f, &yaw, &pitch);
    EXPECT_NEAR(yaw, 0.0f, 1e-3f);
    EXPECT_NEAR(pitch, 0.0f, 1e-3f);
    // A point far off to the side turns the yaw; the pitch stays for a point at eye height.
    camera::SolveFrameAngles(camera, frame, Vec4_Set(-4, 0, -5, 1), pivot, 0.0f, 0.0f, &yaw, &pitch);
    EXPECT_GT(std::fabs(yaw), 1.0f);
    EXPECT_NEAR(pitch, 0.0f, 1e-3f);
}

TEST(CameraFraming, StrafeAssistFollowsTheLineThroughThePreviousPlace) {
    // Camera behind the hero, target straight ahead at 5: a target that stays put needs no turn.
    const Vec4 camera = Vec4_Set(0, 0, -3, 1);
    const Vec4 ahead = Vec4_Set(0, 0, 5, 1);
    EXPECT_NEAR(camera::StrafeAssistAngle(ahead, camera, ahead), 0.0f, 1e-3f);
    // The yaw stays within a half turn for any strafe.
    const float turn = camera::StrafeAssistAngle(Vec4_Set(1, 0, 5, 1), camera, Vec4_Set(3, 0, 4, 1));
    EXPECT_LE(std::fabs(turn), 180.0f);
}

TEST(CameraFraming, OrbitAimAtFrameClampsOrEasesTowardsTheEdges) {
    const float frame[4] = {10, 10, -10, -10};
    camera::Orbit orbit;
    orbit.Pivot = Vec4_Set(-10, 0, -10, 1); // 45 degrees to the left
    camera::Orbit eased = orbit;
    orbit.AimAtFrame(frame, Mat44_Identity(), 0.5f, 0.5f, true);
    EXPECT_NEAR(orbit.Distance, std::sqrt(200.0f), 1e-4f);
    EXPECT_NEAR(orbit.PivotYaw, 10.0f, 1e-4f);
    EXPECT_NEAR(orbit.PivotPitch, 0.0f, 1e-4f);
    // Easing moves three quarters of the 35 degrees past the edge.
    eased.AimAtFrame(frame, Mat44_Identity(), 0.5f, 0.5f, false);
    EXPECT_NEAR(eased.PivotYaw, 45.0f - 0.75f * 35.0f, 1e-3f);
}

} // namespace
