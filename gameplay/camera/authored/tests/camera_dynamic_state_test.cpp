#include "gameplay/camera/authored/camera_dynamic_state.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_target_list.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float kRadToDeg = 57.295776f;

class CameraDynamicStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        camera::CameraHost host;
        host.playerExists = [] { return false; };
        camera::CameraHost_Install(&host);
        blender_ = std::make_unique<camera::Blender>();
        data_.CameraType = camera::kDynamicCamera;
        data_.RegisterName = 1;
        data_.AngleOfView = 60.0f;
        data_.StateFilter = 4094;
        data_.LensDistortion = 1.0f;
        data_.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
        data_.Dynamic = 1;
        data_.MultipleTargets = 1;
        data_.BoomRatio = 1.0f;
        data_.MinDistanceToTarget = 6.0f;
        data_.MaxDistanceToTarget = 14.0f;
        data_.RotationConstraint = 180.0f;
        data_.ElevationConstraint = 90.0f;
        data_.SafeZone = dc::tScreenBounds{0.9f, -0.9f, -0.9f, 0.9f};
        data_.PlayerSafeZone = data_.SafeZone;
    }
    void TearDown() override {
        if (state_ != nullptr) {
            state_->Targets.Unlink(&entry_);
            blender_->AppendState(state_);
            blender_->DestroyState(state_);
        }
        blender_.reset();
        client_.reset();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
    }

    // The state of the record with one boom and look target at `target`; the camera's own
    // matrix is at (0, 2, 10) turned by yaw and pitch.
    camera::DynamicState* MakeState(Vec4 target, float yaw = 0.0f, float pitch = 0.0f) {
        if (!dc::InitTypeParm(&parm_, camera::kServerId, "CAM_Track", &data_,
                              camera::kDynamicCameraRecordType))
            return nullptr;
        parm_.dataSize = sizeof(dc::tDynamicCamera);
        client_.reset(new camera::Client(&parm_, nullptr));
        client_->SetWorldMatrix(camera::MatrixFromAnglesAndPosition(pitch, yaw, 0.0f, Vec4_Set(0, 2, 10, 1)));
        state_ =
            dynamic_cast<camera::DynamicState*>(camera::CreateState(blender_.get(), client_.get(), false));
        if (state_ == nullptr) return nullptr;
        entry_.Kind = camera::kBoomTarget | camera::kLookTarget;
        entry_.Priority = 1;
        entry_.Radius = 0.5f;
        entry_.Point = target;
        state_->Targets.Insert(&entry_);
        return state_;
    }
    // The target's yaw and pitch in the state's camera.
    void TargetAngles(float* yaw, float* pitch) const {
        Mat44 view;
        Mat44_InverseAffine(&view, state_->Transform);
        const Vec4 l = Mat44_Transform(entry_.Point, view);
        const float x = Vec4_GetX(l), y = Vec4_GetY(l), z = Vec4_GetZ(l);
        *yaw = std::atan2(-x, -z) * kRadToDeg;
        *pitch = std::atan2(y, std::sqrt(x * x + z * z)) * kRadToDeg;
    }

    std::unique_ptr<camera::Blender> blender_;
    struct Record {
        dc::tDynamicCamera data{};
        char texts[32] = {};
    } record_;
    dc::tDynamicCamera& data_ = record_.data;
    dc::ClientBase::ClientParmBase parm_{};
    std::unique_ptr<camera::Client> client_;
    camera::DynamicState* state_ = nullptr;
    camera::TargetEntry entry_;
};

TEST_F(CameraDynamicStateTest, ATrackedTargetInsideLargeSafeZonesLeavesTheCameraWhereItIs) {
    data_.TrackToFrameTargets = 1;
    camera::DynamicState* s = MakeState(Vec4_Set(1.0f, 0.5f, 0.0f, 1.0f));
    ASSERT_NE(dynamic_cast<camera::TrackToFrameState*>(s), nullptr);
    s->Update(1.0f / 60.0f);
    const Mat44 first = s->Transform;
    for (int i = 0; i < 5; ++i) s->Update(1.0f / 60.0f);
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Vec4_GetLane(s->Transform.r[row], k), Vec4_GetLane(first.r[row], k), 1e-3f)
                << "row " << row << " axis " << k;
    const float depth = camera::OrbitDepth(s->Frame.Orbit);
    EXPECT_GE(depth, 6.0f - 1e-3f);
    EXPECT_LE(depth, 14.0f + 1e-3f);
}

TEST_F(CameraDynamicStateTest, ATrackedTargetIsBroughtIntoANarrowSafeZone) {
    data_.TrackToFrameTargets = 1;
    data_.SafeZone = dc::tScreenBounds{0.1f, -0.1f, -0.1f, 0.1f};
    data_.PlayerSafeZone = data_.SafeZone;
    camera::DynamicState* s = MakeState(Vec4_Set(4.0f, -2.0f, 0.0f, 1.0f));
    ASSERT_NE(s, nullptr);
    // The zone's half angles at 60 degrees: atan(0.1 tan 30) horizontally, 0.5625 of it up.
    const float halfYaw = std::atan(0.1f * std::tan(30.0f / kRadToDeg)) * kRadToDeg;
    for (int i = 0; i < 3; ++i) s->Update(1.0f / 60.0f);
    float yaw = 0.0f, pitch = 0.0f;
    TargetAngles(&yaw, &pitch);
    EXPECT_LE(std::fabs(yaw), halfYaw + 0.1f);
    EXPECT_LE(std::fabs(pitch), halfYaw + 0.1f);
}

TEST_F(CameraDynamicStateTest, TrackingToTheMinimumDistanceSearchesTheDepthDownToItsLimit) {
    data_.TrackToFrameTargets = 1;
    const struct {
        uint8_t toMinimum;
        float expected;
    } cases[] = {{1, 6.0f}, {0, 10.0f}}; // 10: the camera's own distance, kept by a full boom
    data_.MinDistanceToDolly = 0.0f;
    data_.MaxDistanceToDolly = 20.0f;
    for (const auto& k : cases) {
        data_.TrackToMinimumDistance = k.toMinimum;
        camera::DynamicState* s = MakeState(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < 3; ++i) s->Update(1.0f / 60.0f);
        EXPECT_NEAR(camera::OrbitDepth(s->Frame.Orbit), k.expected, 0.01f) << int(k.toMinimum);
        s->Targets.Unlink(&entry_);
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }
}

TEST_F(CameraDynamicStateTest, ViewModesConstraintsAndTheBoomDistances) {
    const struct {
        const char* what;
        uint8_t elevation, rotation;
        float rotationConstraint, maxDistance;
        float poseYaw, posePitch, startYaw;
        float yaw, pitch, depth; // depth < 0: not checked
    } cases[] = {
        // Fixed axes take the camera's own authored angles.
        {"fixed", camera::kFixed, camera::kFixed, 180.0f, 14.0f, 30.0f, -20.0f, 0.0f, 30.0f, -20.0f, -1.0f},
        // A stick axis keeps the yaw it has; the constraint holds it within 5 of the pose's.
        {"stick, constrained", camera::kFixed, camera::kStick, 5.0f, 14.0f, 30.0f, 0.0f, 0.0f, 25.0f, 0.0f,
         -1.0f},
        // Follow keeps the view it starts from (the blender's, here the default orbit 12.5 from
        // the pivot); without a boom mode that depth is held inside the target distances.
        {"follow", camera::kFollow, camera::kFollow, 180.0f, 14.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.5f},
        {"follow, near", camera::kFollow, camera::kFollow, 180.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f},
    };
    for (const auto& k : cases) {
        data_.Elevation = k.elevation;
        data_.Rotation = k.rotation;
        data_.RotationConstraint = k.rotationConstraint;
        data_.MaxDistanceToTarget = k.maxDistance;
        camera::DynamicState* s = MakeState(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), k.poseYaw, k.posePitch);
        ASSERT_NE(s, nullptr) << k.what;
        ASSERT_EQ(dynamic_cast<camera::TrackToFrameState*>(s), nullptr) << k.what;
        s->Frame.Orbit.ViewYaw = k.startYaw;
        for (int i = 0; i < 3; ++i) s->Update(1.0f / 60.0f);
        EXPECT_NEAR(s->Frame.Orbit.ViewYaw, k.yaw, 0.05f) << k.what;
        EXPECT_NEAR(s->Frame.Orbit.ViewPitch, k.pitch, 0.05f) << k.what;
        if (k.depth >= 0.0f) EXPECT_NEAR(camera::OrbitDepth(s->Frame.Orbit), k.depth, 0.05f) << k.what;
        s->Targets.Unlink(&entry_);
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }
}

} // namespace
