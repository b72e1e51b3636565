/*
 * Drives a vehicle camera state with made-up vehicle samples and checks the frame it produces. A
 * test fills the record's Min and Max sets, MakeState wraps the record in a client and creates the
 * state from it, and Run steps the state. On each step the installed host callback hands over the
 * sample and answer held in the fixture's Ride, reached through a static pointer that SetUp sets
 * and TearDown clears. States refer to the client and the blender, so they are destroyed before
 * either.
 */
#include "gameplay/camera/authored/camera_vehicle_state.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Ride {
    // Returned by the riddenVehicle callback: the tests use 2 for a mounted player and 0 for none.
    int32_t answer = 2;
    camera::VehicleSample sample;
    // Returns a reference to the pointer, so the fixture can assign it, and a callback without
    // captures can reach the current test's ride.
    static Ride*& Current() {
        static Ride* r = nullptr;
        return r;
    }
};

// A vehicle at (10, 0, 5) turned by yaw about y, moving along its forward axis (-z) at speed.
camera::VehicleSample Moving(float yaw, float mph, float airborne = 0.0f) {
    // Row 2 of the matrix is the back axis, so the velocity is that row scaled by a negative
    // speed. Dividing by 2.236936 turns miles per hour into metres a second: 20 becomes about
    // 8.94.
    const Mat44 world = camera::MatrixFromAnglesAndPosition(0.0f, yaw, 0.0f, Vec4_Set(10, 0, 5, 1));
    camera::VehicleSample s =
        camera::VehicleSample_FromVelocity(world, Vec4_Scale(world.r[2], -mph / 2.236936f));
    // Velocity says nothing about time in the air, so that is set separately.
    s.AirborneTime = airborne;
    return s;
}

class CameraVehicleStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        Ride::Current() = &ride_;
        camera::CameraHost host;
        host.playerExists = [] { return true; };
        host.riddenVehicle = [](camera::VehicleSample* out, float) {
            *out = Ride::Current()->sample;
            return Ride::Current()->answer;
        };
        camera::CameraHost_Install(&host);
        blender_ = std::make_unique<camera::Blender>();
        data_.CameraType = camera::kVehicleCamera;
        data_.AngleOfView = 60.0f;
        data_.StateFilter = 4094;
        data_.LensDistortion = 1.0f;
        data_.TweenOut = dc::tTween{-1.0f, 0, 0, 1, 1};
        data_.AdjustCameraThresholdSpeed = 5.0f;
        // Both sets get the same limits and framing, so only the speed, distance and angle of view
        // given below can tell them apart.
        for (dc::tVehicleCameraSet* set : {&data_.Min, &data_.Max}) {
            camera::tVehicleCameraSet_InitDefaults(set);
            set->RotationSpeedMax = 1000.0f; // a full turn within a frame
            set->ElevationSpeedMax = 1000.0f;
            set->VehicleFrame = dc::tScreenBounds{0.5f, -0.5f, -0.5f, 0.5f};
        }
        data_.Min.Speed = 0.0f, data_.Min.Distance = 4.0f, data_.Min.AngleOfView = 50.0f;
        data_.Max.Speed = 40.0f, data_.Max.Distance = 9.0f, data_.Max.AngleOfView = 70.0f;
        data_.Min.LookAt = data_.Max.LookAt = dc::tLimitedVector3F{0.0f, 2.0f, 0.0f};
    }
    void TearDown() override {
        // MakeState leaves the state off the blender's list, so it is appended here just to be
        // destroyed through the blender. A test that destroys its own state must set state_ to
        // null, or this would do it twice.
        if (state_ != nullptr) {
            blender_->AppendState(state_);
            blender_->DestroyState(state_);
        }
        // The state is gone by now. The blender goes before the client, and both go before the
        // views, the host and the registry.
        blender_.reset();
        client_.reset();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        Ride::Current() = nullptr;
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
    }
    // Null when the parameters can't be set up or when the record makes some other kind of state.
    // Each call replaces the client, so the state made from the previous one must already be
    // destroyed.
    camera::VehicleState* MakeState() {
        if (!dc::InitTypeParm(&parm_, camera::kServerId, "CAM_Boat", &data_,
                              camera::kVehicleCameraRecordType))
            return nullptr;
        parm_.dataSize = sizeof(dc::tVehicleCamera);
        client_.reset(new camera::Client(&parm_, nullptr));
        state_ =
            dynamic_cast<camera::VehicleState*>(camera::CreateState(blender_.get(), client_.get(), false));
        return state_;
    }
    void Run(int frames, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) state_->Update(dt);
    }

    Ride ride_;
    std::unique_ptr<camera::Blender> blender_;
    struct Record {
        dc::tVehicleCamera data{};
        char texts[32] = {};
    } record_;
    // A reference into record_, which therefore has to be declared before it.
    dc::tVehicleCamera& data_ = record_.data;
    dc::ClientBase::ClientParmBase parm_{};
    std::unique_ptr<camera::Client> client_;
    camera::VehicleState* state_ = nullptr;
};

// Halfway, (20 - 0) / (40 - 0) = 0.5 gives a distance of 4 + 0.5 x 5 = 6.5 and an angle of 50 +
// 0.5 x 20 = 60. Above Max the blend stays at Max. With equal speeds there is no span to divide
// by, so 20 takes Max and 19 takes Min.
TEST_F(CameraVehicleStateTest, TheSetsBlendBySpeedAndEqualSpeedsSwitchAtMax) {
    const struct {
        const char* what;
        float minSpeed, maxSpeed, speed, distance, fov;
    } cases[] = {
        {"at Max", 0.0f, 40.0f, 40.0f, 9.0f, 70.0f},
        {"above Max", 0.0f, 40.0f, 80.0f, 9.0f, 70.0f},
        {"halfway", 0.0f, 40.0f, 20.0f, 6.5f, 60.0f},
        {"equal speeds, at them", 20.0f, 20.0f, 20.0f, 9.0f, 70.0f},
        {"equal speeds, below", 20.0f, 20.0f, 19.0f, 4.0f, 50.0f},
    };
    for (const auto& k : cases) {
        data_.Min.Speed = k.minSpeed;
        data_.Max.Speed = k.maxSpeed;
        data_.SpeedDamping = 0.5f;
        camera::VehicleState* s = MakeState();
        ASSERT_NE(s, nullptr) << k.what;
        ride_.sample = Moving(0.0f, k.speed);
        Run(60); // the damped blend settles
        EXPECT_NEAR(s->Frame.Orbit.Distance, k.distance, 1e-3f) << k.what;
        EXPECT_NEAR(s->Frame.FieldOfView, k.fov, 1e-2f) << k.what;
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }
}

TEST_F(CameraVehicleStateTest, PositionDampingOneGluesThePivotAndLessLags) {
    for (float damping : {1.0f, 0.1f}) {
        data_.Min.PositionDamping = data_.Max.PositionDamping = damping;
        camera::VehicleState* s = MakeState();
        ASSERT_NE(s, nullptr);
        ride_.sample = Moving(30.0f, 20.0f);
        Run(1);
        // Measured from the vehicle's own position, x = 10 and z = 5. The look-at offset is purely
        // vertical and the turn is about y, so it adds nothing to either.
        const float dx = Vec4_GetX(s->Frame.Orbit.Pivot) - 10.0f, dz = Vec4_GetZ(s->Frame.Orbit.Pivot) - 5.0f;
        if (damping >= 1.0f) {
            EXPECT_NEAR(dx, 0.0f, 1e-4f);
            EXPECT_NEAR(dz, 0.0f, 1e-4f);
            EXPECT_NEAR(Vec4_GetY(s->Frame.Orbit.Pivot), 2.0f, 1e-4f) << "LookAt in the vehicle's rotation";
        } else {
            EXPECT_GT(std::sqrt(dx * dx + dz * dz), 1.0f) << "the smoothed position lags behind";
        }
        blender_->AppendState(s);
        blender_->DestroyState(s);
        state_ = nullptr;
    }
}

TEST_F(CameraVehicleStateTest, AirborneOrStationaryFollowsOnlyWhatItMay) {
    dc::tCameraRecenter recenter{};
    recenter.TimeStart = 1.0f;
    recenter.TimeDuration = 0.5f;
    recenter.MoveStart = 2.0f;
    recenter.MoveDistance = 1.0f;
    data_.Recenter = &recenter;
    camera::VehicleState* s = MakeState();
    ASSERT_NE(s, nullptr);
    // Moving, grounded: the view turns behind the vehicle's direction at once.
    ride_.sample = Moving(40.0f, 20.0f);
    Run(1);
    EXPECT_NEAR(s->FollowYaw, 40.0f, 0.05f);
    EXPECT_EQ(s->Frame.OrbitControl.TimeStartH, 1.0f) << "the record's recenter on the ground";
    // Airborne past 0.25 s: no automatic recentering and no pad value, so the yaw stays.
    ride_.sample = Moving(-60.0f, 20.0f, 0.3f);
    // 0.3 s in the air is past the limit, and the new sample's pad value is still unset, so
    // nothing may turn the view from 40 to -60. Both recenter starts read -1, which is off.
    Run(1);
    EXPECT_NEAR(s->FollowYaw, 40.0f, 0.05f);
    EXPECT_EQ(s->Frame.OrbitControl.TimeStartH, -1.0f);
    EXPECT_EQ(s->Frame.OrbitControl.MoveStartV, -1.0f);
    // The pad's value follows while airborne.
    ride_.sample.PadValue = 1.0f;
    Run(1);
    EXPECT_NEAR(s->FollowYaw, -60.0f, 0.05f);
    // Stationary: no direction of travel, the forward axis alone; below the threshold speed
    // the strength is the pad's.
    ride_.sample = Moving(90.0f, 0.0f);
    EXPECT_EQ(Vec4_GetX(ride_.sample.Direction), 0.0f);
    // Moving built a new sample, so the pad value has to be set again. At speed 0, under the
    // threshold of 5, it alone gives the follow its strength.
    ride_.sample.PadValue = 1.0f;
    Run(1);
    EXPECT_NEAR(s->FollowYaw, 90.0f, 0.05f);
    // Without a mount the follow stops where it was.
    ride_.answer = 0;
    // The sample would turn a mounted view to 0, so a yaw still at 90 shows that the answer 0
    // stops the follow.
    ride_.sample = Moving(0.0f, 20.0f);
    Run(1);
    EXPECT_NEAR(s->FollowYaw, 90.0f, 0.05f);
}

} // namespace
