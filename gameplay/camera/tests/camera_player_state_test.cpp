// The player camera: the pitch-adjust keys, the damped pivot, and the state the factory builds
// for a player camera, driven by the blender's frame with a player double (its pivot on the
// hero's camera-target point, the undamped frames after a teleport, the post-update ranges).
#include "gameplay/camera/camera_player_state.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_view.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

dc::tPitchAdjust_tKey Key(float pitch, float distance, bool distanceSet = true) {
    dc::tPitchAdjust_tKey k{};
    k.Pitch = pitch;
    k.Length = 1.0f;
    k.Distance = distance;
    k.Distance_IsNull = distanceSet ? 0 : 1;
    k.X_IsNull = k.Y_IsNull = k.Z_IsNull = k.AngleOfView_IsNull = k.Tilt_IsNull = 1;
    k.TiltUp_IsNull = k.TiltDown_IsNull = 1;
    return k;
}

TEST(CameraPlayerState, PitchAdjustFollowsItsKeysPerField) {
    struct Case {
        int keys;
        float pitch, distance;
    };
    const dc::tPitchAdjust_tKey two[] = {Key(-30.0f, 4.0f), Key(30.0f, 8.0f)};
    const dc::tPitchAdjust_tKey one[] = {Key(10.0f, 5.0f)};
    const Case cases[] = {
        {1, -60.0f, 5.0f}, {1, 10.0f, 5.0f}, {1, 70.0f, 5.0f}, // one key: its value everywhere
        {2, -45.0f, 4.0f}, {2, 45.0f, 8.0f},                    // the end values outside
        {2, 0.0f, 6.0f},                                        // the curve's middle
    };
    for (const Case& c : cases) {
        dc::tPitchAdjust_tKey record = Key(-90.0f, 12.0f);
        record.X = 0.5f;
        record.X_IsNull = 0;
        camera::ApplyPitchAdjustKeys(c.keys == 1 ? one : two, c.keys, &record, c.pitch);
        EXPECT_NEAR(record.Distance, c.distance, 1e-4f) << c.keys << " keys at " << c.pitch;
        EXPECT_EQ(record.X, 0.5f) << "a field no key sets keeps the camera's value";
        EXPECT_EQ(record.Pitch, c.pitch);
    }
    // Between two keys the Hermite curve eases: slow at the ends, monotonic.
    float last = 4.0f;
    for (float p = -30.0f; p <= 30.0f; p += 5.0f) {
        dc::tPitchAdjust_tKey record = Key(-90.0f, 0.0f);
        camera::ApplyPitchAdjustKeys(two, 2, &record, p);
        EXPECT_GE(record.Distance, last - 1e-4f) << p;
        last = record.Distance;
    }
}

TEST(CameraPlayerState, DampingZeroMovesAtOnceAndOneKeepsThePrediction) {
    const Vec4 prediction = Vec4_Set(1, 2, 3, 1), target = Vec4_Set(4, 6, 8, 1);
    const Vec4 at = camera::DampPivot(prediction, target, 30.0f, 0.0f, 0.0f, 0.0f);
    const Vec4 kept = camera::DampPivot(prediction, target, 30.0f, 1.0f, 1.0f, 1.0f);
    const auto xyz = [](Vec4 v) { return std::vector<float>{Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)}; };
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(xyz(at)[i], xyz(target)[i], 1e-4f);
        EXPECT_NEAR(xyz(kept)[i], xyz(prediction)[i], 1e-4f);
    }
    // Only the vertical axis damped: the height keeps the prediction, the rest moves.
    const Vec4 vertical = camera::DampPivot(prediction, target, 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(Vec4_GetY(vertical), 2.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetX(vertical), 4.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(vertical), 8.0f, 1e-4f);
}

struct Hero {
    Vec4 point = Vec4_Set(2, 1.5f, -3, 1);
    float stick = 0.0f;
    static Hero*& Current() {
        static Hero* h = nullptr;
        return h;
    }
};

class CameraPlayerStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        dc::InstallSchema();
        CameraRegistry_Reset();
        CameraRegistry_Allocate(16);
        CameraRegistry_Open();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        ASSERT_TRUE(camera::View::CreateDefaultViews());
        Hero::Current() = &hero_;
        camera::CameraHost host;
        host.playerExists = [] { return true; };
        host.playerHasCameraTarget = [] { return true; };
        host.playerFocusMatrix = [](Mat44* out) {
            *out = Mat44_Identity();
            return true;
        };
        host.playerCameraTargetPoint = [](Vec4* out) {
            *out = Hero::Current()->point;
            return true;
        };
        host.playerCameraJoint = [](Vec4* out) {
            *out = Hero::Current()->point;
            return true;
        };
        host.playerStateFilter = [] { return 0xFFFFFFFFu; };
        host.controlInput = [](camera::ControlInput* out) { out->Yaw = Hero::Current()->stick; };
        camera::CameraHost_Install(&host);
        blender_ = std::make_unique<camera::Blender>();
    }
    void TearDown() override {
        blender_.reset();
        client_.reset();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        Hero::Current() = nullptr;
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
    }

    camera::PlayerState* MakeState() {
        data_.CameraType = camera::kPlayerCamera;
        data_.RegisterName = 1;
        data_.AngleOfView = 50.0f;
        data_.StateFilter = 4094;
        data_.LensDistortion = 1.0f;
        data_.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
        data_.Position = dc::tPosition{0.0f, 2.0f, 5.0f};
        data_.Distance = 5.0f;
        data_.TiltUp = 30.0f;
        data_.TiltDown = -30.0f;
        data_.PanLeft = 20.0f;
        data_.PanRight = -20.0f;
        data_.TiltFrame = dc::tScreenBounds{0.5f, -0.5f, -0.5f, 0.5f};
        if (!dc::InitTypeParm(&parm_, camera::kServerId, "CAM_Hero", &data_, camera::kPlayerCameraRecordType))
            return nullptr;
        parm_.dataSize = sizeof(dc::tPlayerCamera);
        client_.reset(new camera::Client(&parm_, nullptr));
        blender_->SubmitCamera(client_.get(), 1000000, 1.0f, dc::tTween{0, 0, 0, 1, 1}, dc::tTween{-1, 0, 0, 1, 1},
                               nullptr);
        Frame();
        return dynamic_cast<camera::PlayerState*>(blender_->FindState(client_.get()));
    }
    void Submit() {
        blender_->SubmitCamera(client_.get(), 1000000, 1.0f, dc::tTween{0, 0, 0, 1, 1}, dc::tTween{-1, 0, 0, 1, 1},
                               nullptr);
    }
    void Frame(float dt = 1.0f / 60.0f) {
        blender_->RequestStep();
        blender_->UpdateStates(dt);
        blender_->Weight(dt);
        blender_->Compose();
    }

    Hero hero_;
    std::unique_ptr<camera::Blender> blender_;
    dc::tPlayerCamera data_{};
    dc::ClientBase::ClientParmBase parm_{};
    std::unique_ptr<camera::Client> client_;
};

TEST_F(CameraPlayerStateTest, TheFactoryBuildsItAndItsPivotIsTheHerosCameraTargetPoint) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->CountsAsPlayerCamera);
    EXPECT_EQ(s->Frame.CapsuleScale, 1.0f);
    // Undamped while Immediate holds (the blender is not running: it never counts down).
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Vec4_GetX(s->Frame.Orbit.Pivot), 2.0f, 1e-4f);
        EXPECT_NEAR(Vec4_GetZ(s->Frame.Orbit.Pivot), -3.0f, 1e-4f);
        Frame();
    }
    EXPECT_NEAR(Vec4_GetX(s->Frame.LookPoint), 2.0f, 1e-4f);
    EXPECT_GT(s->Frame.Orbit.Distance, 1.0f) << "the camera stands back from the hero";
    // The tilt control spans the pan and tilt limits.
    EXPECT_NEAR(s->Frame.TiltControl.YawRange.Half, 20.0f, 1e-3f);
    EXPECT_NEAR(s->Frame.TiltControl.PitchRange.Half, 30.0f, 1e-3f);

    // With Immediate 0 and full damping the pivot keeps last frame's point when the hero moves.
    s->Immediate = 0;
    data_.HorizontalDamping = data_.VerticalDamping = data_.BoomDamping = 1.0f;
    hero_.point = Vec4_Set(6, 1.5f, -3, 1);
    Frame();
    EXPECT_NEAR(Vec4_GetX(s->Frame.Orbit.Pivot), 2.0f, 1e-4f);
    // No damping: at once.
    data_.HorizontalDamping = data_.VerticalDamping = data_.BoomDamping = 0.0f;
    Frame();
    EXPECT_NEAR(Vec4_GetX(s->Frame.Orbit.Pivot), 6.0f, 1e-4f);
}

TEST_F(CameraPlayerStateTest, PostUpdateRangesByTiltFrameMode) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    float ranges[4] = {1, 2, 3, 4};
    data_.TiltFrameMode = camera::kTiltFrameNone;
    s->PostUpdate(Mat44_Identity(), 50.0f, ranges);
    EXPECT_EQ(ranges[0], 1.0f);
    EXPECT_EQ(ranges[3], 4.0f) << "kNone leaves them";
    data_.TiltFrameMode = camera::kTiltFrameCenter;
    s->PostUpdate(Mat44_Identity(), 50.0f, ranges);
    EXPECT_NEAR(ranges[0], 0.0f, 1e-4f) << "about yaw 0";
    EXPECT_NEAR(ranges[2], 0.0f, 1e-4f) << "about pitch 0";
    EXPECT_GT(ranges[1], 0.0f);
    EXPECT_NEAR(ranges[3], std::atan(0.5f * std::tan(25.0f * 0.017453292f)) * 57.295776f, 1e-3f);
}

TEST_F(CameraPlayerStateTest, TheRightStickTurnsTheGameCameraAroundTheHeroAtTheControlSpeed) {
    dc::tCameraControl orbit{};
    orbit.RotationMax = 180.0f;
    orbit.ElevationMax = 60.0f;
    orbit.RotationSpeed = 90.0f;
    orbit.ElevationSpeed = 45.0f;
    data_.OrbitControl = &orbit;
    data_.Follow = nullptr;
    ASSERT_NE(MakeState(), nullptr);
    blender_->Start();
    for (int i = 0; i < 4 && !blender_->IsRunning(); ++i) {
        Submit();
        blender_->Update(1.0f / 60.0f);
    }
    ASSERT_TRUE(blender_->IsRunning());
    for (int i = 0; i < 5; ++i) {
        Submit();
        blender_->Update(1.0f / 60.0f);
    }
    for (float hz : {30.0f, 60.0f, 144.0f}) {
        hero_.stick = 1.0f;
        const float before = blender_->ControlRotation();
        const int frames = static_cast<int>(hz);
        for (int i = 0; i < frames; ++i) {
            Submit();
            blender_->Update(1.0f / hz);
        }
        const float turned = camera::WrapDegrees(blender_->ControlRotation() - before);
        EXPECT_NEAR(turned, -90.0f, 0.5f) << hz << " Hz: full stick right for a second";
        EXPECT_NEAR(blender_->Output().Orbit.ViewYaw, blender_->ControlRotation(), 1e-3f);
        // The camera orbits the hero's camera-target point.
        const Mat44 m = blender_->GetOutputMatrix();
        const Vec4 toHero = Vec4_Set(2.0f - Vec4_GetX(m.r[3]), 0.0f, -3.0f - Vec4_GetZ(m.r[3]), 0.0f);
        const float h = std::sqrt(Vec4_GetX(toHero) * Vec4_GetX(toHero) + Vec4_GetZ(toHero) * Vec4_GetZ(toHero));
        ASSERT_GT(h, 0.5f);
        const float facing = -(Vec4_GetX(m.r[2]) * Vec4_GetX(toHero) + Vec4_GetZ(m.r[2]) * Vec4_GetZ(toHero)) /
                             (h * std::sqrt(Vec4_GetX(m.r[2]) * Vec4_GetX(m.r[2]) + Vec4_GetZ(m.r[2]) * Vec4_GetZ(m.r[2])));
        EXPECT_GT(facing, 0.99f) << hz << " Hz: the hero stays ahead of the camera";
        hero_.stick = 0.0f;
        Submit();
        blender_->Update(1.0f / hz);
    }
}

TEST_F(CameraPlayerStateTest, FramedTargetsTurnThePivotIntoTheTargetFrame) {
    camera::PlayerState* s = MakeState();
    ASSERT_NE(s, nullptr);
    const float plainYaw = s->Frame.Orbit.PivotYaw;
    // One look target far to the left of the hero, in a narrow centred frame.
    data_.FrameTargets = 1;
    data_.TargetFrame = dc::tScreenBounds{0.2f, -0.2f, -0.2f, 0.2f};
    camera::TargetEntry entry;
    entry.Kind = camera::kLookTarget;
    entry.Priority = 2000000;
    entry.Point = Vec4_Set(-8, 1.5f, -3, 1);
    s->Targets.Insert(&entry);
    Frame();
    EXPECT_NE(entry.FrameRect[1], 0.0f) << "the entry took the target frame's angles";
    EXPECT_GT(std::fabs(camera::WrapDegrees(s->Frame.Orbit.PivotYaw - plainYaw)), 1.0f)
        << "the solver turned the pivot towards framing the target";
    EXPECT_NEAR(camera::OrbitDepth(s->Frame.Orbit), data_.Distance, 1e-3f) << "the key's distance as depth";
    // The entry is the test's own: out of the list before the state goes.
    s->Targets.Unlink(&entry);
}

} // namespace
