// The vehicle camera state of `tVehicleCamera` records: it follows what the hero rides, blends
// the `Min` and `Max` camera sets by the vehicle's speed, turns the view behind the direction of
// travel at limited speeds, adds the vehicle's slope and keeps the vehicle in `VehicleFrame`.
// The ride comes through the camera host (`riddenVehicle`). Main thread.
//
//   camera::VehicleState* s = ...;               // from camera::CreateState for type 7
//   s->Follow(sample, dt);                       // one frame of a sample taken from the vehicle
#pragma once

#include "gameplay/camera/camera_state.h"

#include <cstdint>

namespace dc {
struct tVehicleCamera;
}

namespace camera {

/// What the vehicle camera takes of the vehicle each frame.
struct VehicleSample {
    Mat44 World = Mat44_Identity(); // rows x, y, z (backward), position
    Vec4 Direction = Vec4_Zero();   // unit direction of travel; 0 when the speed is at most 0.001
    float Speed = 0.0f;             // miles per hour
    float Angle = 0.0f;             // degrees
    float AirborneTime = 0.0f;      // seconds off the ground
    float PadValue = 0.0f;          // the pad's analogue follow value (0 unless both its flags are set)
};

/// The sample of a vehicle without its own stored values: speed |velocity| in miles per hour,
/// no airborne time.
VehicleSample VehicleSample_FromVelocity(const Mat44& world, Vec4 velocity);

class VehicleState : public State {
public:
    VehicleState(Blender* owner, Client* client, bool tweenFlag);
    ~VehicleState() override = default;

    void Update(float dt) override;
    bool OfferTarget(goClient* target, bool flag) override {
        (void)target, (void)flag;
        return false;
    }
    /// Steps 1-12 of the follow over frame time t.
    void Follow(const VehicleSample& sample, float t);

    const dc::tVehicleCamera* VehicleData = nullptr;
    Vec4 SmoothedPosition = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    float FollowYaw = 0.0f, FollowPitch = 0.0f;
    float AirborneTime = 0.0f;
    float SlopeAngle = 0.0f;
    float SpeedBlend = 0.0f;
    bool HoldRecenter = false; // airborne or slow this frame: no automatic recentering starts
};

} // namespace camera
