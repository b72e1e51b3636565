// The photo camera from the pad and where it may go: acceleration and release, the tether,
// the angles read back, the floor and ceiling, a wall to slide along, a boundary plane, hidden
// subjects passed through, the pitch cones.
#include "gameplay/camera/photo/tests/photo_test_support.h"

#include <cmath>

namespace {

using namespace photo;
using phototest::Obj;
using phototest::PhotoFixture;

class PhotoCameraTest : public PhotoFixture {
protected:
    void Running() {
        PhotoMode_Enter();
        PhotoMode_Update();
        ASSERT_EQ(PhotoMode().state, 2);
    }
    void Stick(int32_t stick, float x, float up) {
        world_.pad.sticks[stick].outX = x;
        world_.pad.sticks[stick].outUp = up;
    }
};

TEST_F(PhotoCameraTest, StickAcceleratesTheCameraAndReleaseStopsItAtOnce) {
    Running();
    const float z0 = Pos(2);
    Stick(kPadStickLeft, 0.0f, 1.0f); // forward: along -z
    for (int i = 0; i < 30; ++i) PhotoMode_Update();
    const float v = PhotoMode().linearVelocity[2];
    EXPECT_NEAR(v, -30 * 3.0f / 60.0f, 1e-4f); // 3 per second, half a second
    EXPECT_LT(Pos(2), z0);
    Stick(kPadStickLeft, 0.0f, 0.0f);
    PhotoMode_Update();
    EXPECT_EQ(PhotoMode().linearVelocity[2], 0.0f);
    const float stopped = Pos(2);
    PhotoMode_Update();
    EXPECT_EQ(Pos(2), stopped);
}

TEST_F(PhotoCameraTest, TetherKeepsTheCameraNearThePivot) {
    Running();
    PhotoMode_SetTetherLength(0.0f); // clamps to 1
    EXPECT_FLOAT_EQ(PhotoMode().tether, 1.0f);
    Stick(kPadStickLeft, 1.0f, 1.0f);
    for (int i = 0; i < 300; ++i) PhotoMode_Update();
    const float dx = Pos(0) - 0.0f, dy = Pos(1) - 1.5f, dz = Pos(2) - 2.0f;
    EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f + 1e-3f);
}

TEST_F(PhotoCameraTest, RightStickTurnsAndUpsideDownReversesTheYaw) {
    Running();
    Stick(kPadStickRight, 1.0f, 0.0f);
    for (int i = 0; i < 20; ++i) PhotoMode_Update();
    const float turned = PhotoMode().yaw;
    EXPECT_LT(turned, 0.0f);
    // The same input on a camera rolled upside down turns the other way.
    PhotoMode_Reset();
    PhotoMode_SetHost(&host_);
    Running();
    PhotoMode_SetRoll(180.0f);
    EXPECT_LT(Vec4_GetY(PhotoMode().cameraMatrix.r[1]), 0.0f);
    for (int i = 0; i < 20; ++i) PhotoMode_Update();
    const Vec4 z = PhotoMode().cameraMatrix.r[2];
    EXPECT_GT(std::atan2(Vec4_GetX(z), Vec4_GetZ(z)), 0.0f);
}

TEST_F(PhotoCameraTest, AnglesReadBackAndTheGimbalCase) {
    struct Case {
        const char* what;
        Mat44 m;
        float pitch, yaw, roll;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"level", Mat44_Identity(), 0, 0, 0},
        {"turned 90",
         Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                        Vec4_Set(0, 0, 0, 1)),
         0, 90, 0},
        {"looking down 45",
         Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, s, s, 0), Vec4_Set(0, -s, s, 0),
                        Vec4_Set(0, 0, 0, 1)),
         45, 0, 0},
        {"straight down",
         Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(-1, 0, 0, 0), Vec4_Set(0, -1, 0, 0),
                        Vec4_Set(0, 0, 0, 1)),
         90, 90, 0},
    };
    for (const Case& c : cases) {
        PhotoMode().cameraMatrix = c.m;
        PhotoMode_UpdateAngles();
        EXPECT_NEAR(PhotoMode().pitch, c.pitch, 1e-3f) << c.what;
        EXPECT_NEAR(PhotoMode().yaw, c.yaw, 1e-3f) << c.what;
        EXPECT_NEAR(PhotoMode().roll, c.roll, 1e-3f) << c.what;
    }
    // SetRoll keeps pitch, yaw and position.
    PhotoMode().cameraMatrix = cases[2].m;
    PhotoMode_UpdateAngles();
    PhotoMode_SetRoll(30.0f);
    PhotoMode_UpdateAngles();
    EXPECT_NEAR(PhotoMode().pitch, 45.0f, 1e-3f);
    EXPECT_NEAR(PhotoMode().roll, 30.0f, 1e-3f);
}

TEST_F(PhotoCameraTest, FloorAndCeilingBoundTheHeightsMode) {
    Running();
    ASSERT_EQ(PhotoMode().cameraMotionMode, kMotionHeights);
    PhotoModeRecord& p = PhotoMode();
    p.floorHeight = 1.0f;
    p.ceilingHeight = 3.0f;
    const Mat44 m = p.cameraMatrix;
    struct Case {
        const char* what;
        float from[3], to[3];
        float y;
    };
    const Case cases[] = {
        {"down through the floor", {0, 2, 0}, {0, -2, 0}, 1.0f + 0.001f},
        {"up through the ceiling", {0, 2, 0}, {0, 5, 0}, 3.0f - 0.001f},
        {"below the floor, further down", {0, 0.5f, 0}, {0, 0, 0}, 0.5f + 0.001f},
        {"below the floor, heading back", {0, 0.5f, 0}, {0, 0.8f, 0}, 0.8f},
        {"inside", {0, 2, 0}, {0, 2.5f, 0}, 2.5f},
    };
    for (const Case& c : cases) {
        float out[3];
        PhotoMode_ConfineMove(c.from, c.to, m, out);
        EXPECT_NEAR(out[1], c.y, 1e-4f) << c.what;
    }
}

TEST_F(PhotoCameraTest, WallSlidesTheMoveAndBackFacesDoNotBlock) {
    Running();
    // A wall at x = 1 facing -x; the thin sweep reports it.
    world_.sweep = [](const Sweep& s, SweepHit* hit) {
        if (s.thick) return false;
        const float a = s.from[0], b = s.to[0];
        if (!(a < 1.0f && b >= 1.0f)) return false;
        hit->fraction = (1.0f - a) / (b - a);
        hit->normal[0] = -1;
        hit->normal[1] = 0;
        hit->normal[2] = 0;
        return true;
    };
    PhotoMode().floorHeight = -100;
    PhotoMode().ceilingHeight = 100;
    const float from[3] = {0, 2, 0}, to[3] = {2, 2, -2};
    float out[3];
    PhotoMode_ConfineMove(from, to, PhotoMode().cameraMatrix, out);
    // The slide target sits a skin off the contact, which sits a skin off the wall.
    EXPECT_NEAR(out[0], 1.0f - 0.002f, 1e-4f);
    EXPECT_NEAR(out[2], -2.0f, 1e-4f); // slid along the wall
    // Leaving through the wall's back is free.
    const float inside[3] = {0.9f, 2, 0}, back[3] = {-1, 2, 0};
    world_.sweep = [](const Sweep& s, SweepHit* hit) {
        if (s.thick) return false;
        hit->fraction = 0.05f;
        hit->normal[0] = -1; // faces along the motion
        return true;
    };
    PhotoMode_ConfineMove(inside, back, PhotoMode().cameraMatrix, out);
    EXPECT_NEAR(out[0], -1.0f, 1e-4f);
}

TEST_F(PhotoCameraTest, HiddenSubjectIsPassedThroughAndNoted) {
    world_.subjects = {{Obj(1), nullptr, kSubjectHero, "hero"}};
    Running();
    PhotoMode_SetHeroVisibility(false);
    world_.sweep = [](const Sweep&, SweepHit* hit) {
        hit->fraction = 0.5f;
        hit->normal[2] = 1;
        hit->normal[1] = 0;
        hit->object = phototest::Obj(1);
        return true;
    };
    PhotoMode().floorHeight = -100;
    const float from[3] = {0, 2, 0}, to[3] = {0, 2, -2};
    float out[3];
    PhotoMode_ConfineMove(from, to, PhotoMode().cameraMatrix, out);
    EXPECT_NEAR(out[2], -2.0f, 1e-4f);
    ASSERT_EQ(PhotoMode().passedHiddenCount, 1);
    EXPECT_EQ(PhotoMode().passedHidden[0], Obj(1));
    // Shown again, the hero would contain the camera: it goes back to its entry place.
    PhotoMode().cameraMatrix.r[3] = Vec4_Set(0, 2, -2, 1);
    PhotoMode_SetHeroVisibility(true);
    EXPECT_FLOAT_EQ(Pos(2), 5.0f);
}

TEST_F(PhotoCameraTest, HeadSphereStopsTheCamera) {
    world_.subjects = {{Obj(2), nullptr, kSubjectOther, "wolf"}};
    world_.heads[Obj(2)] = {0, 2, -1};
    Running();
    PhotoMode().floorHeight = -100;
    const float from[3] = {0, 2, 0}, to[3] = {0, 2, -2};
    float out[3];
    PhotoMode_ConfineMove(from, to, PhotoMode().cameraMatrix, out);
    EXPECT_NEAR(out[2], -0.75f + 0.001f, 1e-3f);
}

TEST_F(PhotoCameraTest, BoundaryPlanesCutTheReachableSphere) {
    const float centre[4] = {0, 0, 0, 1};
    PhotoMode_ClearBoundaries(centre, 2.0f);
    const float far[4] = {0, 1, 0, -2}; // exactly at the radius: adds nothing
    const float cut[4] = {0, 1, 0, 1};  // y = -1
    const float side[4] = {1, 0, 0, -0.5f};
    PhotoMode_AddBoundaryPlane(far);
    PhotoMode_AddBoundaryPlane(cut);
    PhotoMode_AddBoundaryPlane(side);
    const BoundaryList& list = PhotoMode().boundaries;
    ASSERT_EQ(list.count, 2);
    EXPECT_FLOAT_EQ(list.entries[0].extent, 3.0f);
    EXPECT_FLOAT_EQ(list.entries[0].box[3][1], 0.5f); // centre + n (r - d) / 2
    EXPECT_FLOAT_EQ(list.entries[0].box[3][3], 1.0f);
    EXPECT_FLOAT_EQ(list.entries[1].box[0][2], 1.0f); // |n.x| >= 0.9: the tangent comes from z
    for (int i = 0; i < 20; ++i) PhotoMode_AddBoundaryPlane(cut);
    EXPECT_EQ(list.count, kMaxBoundaryPlanes);

    // At entry the reachable space is clipped to the floor; the ceiling, a tether above the
    // pivot, only touches it.
    PhotoMode_Enter();
    ASSERT_EQ(PhotoMode().boundaries.count, 1);
    EXPECT_FLOAT_EQ(PhotoMode().boundaries.entries[0].plane[3], 1.5f); // floor at -1.5
}

TEST_F(PhotoCameraTest, ConeTestEntryAndDegenerateCones) {
    const float apex[3] = {0, 0, 0}, down[3] = {0, -1, 0};
    float f = 0, n[3];
    const float from[3] = {2, -1, 0}, to[3] = {0, -1, 0};
    ASSERT_TRUE(PhotoMode_ConeTest(apex, down, 45.0f, from, to, &f, n));
    EXPECT_NEAR(f, 0.5f, 1e-4f); // enters at x = 1
    EXPECT_GT(n[0], 0.0f);
    const float inside[3] = {0, -1, 0};
    ASSERT_TRUE(PhotoMode_ConeTest(apex, down, 45.0f, inside, to, &f, n));
    EXPECT_EQ(f, 0.0f);
    EXPECT_FALSE(PhotoMode_ConeTest(apex, down, 0.0f, from, to, &f, n));
    EXPECT_FALSE(PhotoMode_ConeTest(apex, down, 95.0f, from, to, &f, n));
    const float above[3] = {2, 1, 0}, above2[3] = {0, 1, 0};
    EXPECT_FALSE(PhotoMode_ConeTest(apex, down, 45.0f, above, above2, &f, n)); // the mirror nappe
}

TEST_F(PhotoCameraTest, LockedMotionStaysAndUnlockedFollowsTheGameCamera) {
    world_.game.pitchCentre = 10.0f;
    world_.game.pitchRange = 5.0f; // c - r >= 0: no free motion
    Running();
    ASSERT_EQ(PhotoMode().cameraMotionMode, kMotionNone);
    world_.game.world.r[3] = Vec4_Set(4, 2, 5, 1);
    PhotoMode_Update();
    EXPECT_FLOAT_EQ(Pos(0), 4.0f);
    PhotoMode_SetMotionLocked(true);
    world_.game.world.r[3] = Vec4_Set(9, 2, 5, 1);
    PhotoMode_Update();
    EXPECT_FLOAT_EQ(Pos(0), 4.0f);
    EXPECT_TRUE(PhotoMode_IsMotionLocked());
}

} // namespace
