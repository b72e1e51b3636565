#include "gameplay/camera/authored/camera_vehicle_state.h"

#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_player_state.h"

#include <algorithm>
#include <cmath>

namespace camera {
namespace {

float VehicleDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

Vec4 VehicleCross3(Vec4 a, Vec4 b) {
    const float ax = Vec4_GetX(a), ay = Vec4_GetY(a), az = Vec4_GetZ(a);
    const float bx = Vec4_GetX(b), by = Vec4_GetY(b), bz = Vec4_GetZ(b);
    return Vec4_Set(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0.0f);
}

// The vehicle's rotation applied to a local offset (rows x, y, z of its matrix).
Vec4 VehicleRotate(const Mat44& m, float x, float y, float z) {
    return Vec4_Add(Vec4_Add(Vec4_Scale(m.r[0], x), Vec4_Scale(m.r[1], y)), Vec4_Scale(m.r[2], z));
}

// The share a damping d keeps of the old value over t: d^(60 t), 0 when d is 0.
float VehicleKeep(float damping, float t) {
    return damping == 0.0f ? 0.0f : std::pow(damping, 60.0f * t);
}

} // namespace

VehicleSample VehicleSample_FromVelocity(const Mat44& world, Vec4 velocity) {
    VehicleSample s;
    s.World = world;
    const float speed = std::sqrt(VehicleDot3(velocity, velocity));
    if (speed > 0.001f) s.Direction = Vec4_WithW(Vec4_Scale(velocity, 1.0f / speed), 0.0f);
    s.Speed = MetresPerSecondToMph(speed);
    return s;
}

VehicleState::VehicleState(Blender* owner, Client* client, bool tweenFlag) : State(owner, client, tweenFlag) {
    VehicleData = client->AsVehicle();
    Frame.FieldOfView = client->GetFov();
    Mat44 world = Mat44_Identity();
    client->transform.GetWorldMatrix(&world);
    Frame.Orbit.Pivot = Vec4_WithW(world.r[3], 1.0f);
    if (VehicleData != nullptr) Frame.Orbit.Distance = VehicleData->Min.Distance;
    Frame.Orbit.Roll = 0.0f;
    FollowPitch = Frame.Orbit.ViewPitch;
    FollowYaw = Frame.Orbit.ViewYaw;
    SmoothedPosition = Frame.Orbit.Pivot;
}

void VehicleState::Update(float dt) {
    State::Update(dt);
    if (!Host().playerExists()) return;
    VehicleSample sample;
    const int32_t ride = Host().riddenVehicle(&sample, dt);
    if (ride == 0) return; // not riding, or no mount
    HoldRecenter = false;
    const bool followed = ride == 2 && VehicleData != nullptr;
    if (followed) Follow(sample, dt);
    const dc::tCamera* data = Data();
    BuildControlParams(&Frame.OrbitControl, data != nullptr ? data->OrbitControl : nullptr,
                       data != nullptr ? data->Recenter : nullptr,
                       data != nullptr ? data->OrbitConstraint : nullptr, Frame.Orbit.ViewYaw,
                       CameraBlender()->PlayerHeading(), Frame.Orbit.ViewPitch, ShouldCentre());
    // The control block is rebuilt from the record each frame: the follow's hold goes on top, or
    // the record's recenter would start while the vehicle is in the air.
    if (HoldRecenter) {
        ControlParams& c = Frame.OrbitControl;
        c.TimeStartH = c.TimeStartV = c.MoveStartH = c.MoveStartV = -1.0f;
    }
    // The client's own pose angles on top of the follow's angles. A frame without a follow keeps
    // last frame's sum: adding them again would spin the view by the pose each frame.
    if (!followed) {
        Transform = OrbitToMatrix(Frame.Orbit);
        return;
    }
    Pose pose;
    Mat44 world = Mat44_Identity();
    CameraClient()->transform.GetWorldMatrix(&world);
    PoseFromWorld(&pose, world, nullptr, CameraClient()->GetFov());
    Frame.Orbit.ViewYaw = WrapDegrees(Frame.Orbit.ViewYaw + pose.Yaw);
    Frame.Orbit.ViewPitch = WrapDegrees(Frame.Orbit.ViewPitch + pose.Pitch);
    Frame.Orbit.Roll = WrapDegrees(Frame.Orbit.Roll + pose.Roll);
    Transform = OrbitToMatrix(Frame.Orbit);
}

void VehicleState::Follow(const VehicleSample& sample, float t) {
    const dc::tVehicleCamera& d = *VehicleData;
    Orbit& o = Frame.Orbit;
    // 2. The speed's share between the sets; equal speeds take all of Max from its speed on.
    const float range = d.Max.Speed - d.Min.Speed;
    const float m = range != 0.0f ? std::clamp((sample.Speed - d.Min.Speed) / range, 0.0f, 1.0f)
                                  : (sample.Speed >= d.Max.Speed ? 1.0f : 0.0f);
    SpeedBlend = m + (SpeedBlend - m) * VehicleKeep(d.SpeedDamping, t);
    // 3-4.
    dc::tVehicleCameraSet set;
    tVehicleCameraSet_Blend(&set, d.Min, d.Max, SpeedBlend);
    o.Distance = set.Distance;
    Frame.FieldOfView = set.AngleOfView;
    // 5. The smoothed position.
    const Vec4 position = Vec4_WithW(sample.World.r[3], 1.0f);
    if (set.PositionDamping >= 1.0f) {
        SmoothedPosition = position;
    } else {
        const float share = 1.0f - std::pow(1.0f - set.PositionDamping, 60.0f * t);
        SmoothedPosition = Vec4_WithW(
            Vec4_Add(SmoothedPosition, Vec4_Scale(Vec4_Sub(position, SmoothedPosition), share)), 1.0f);
    }
    // 6.
    o.Pivot = Vec4_WithW(
        Vec4_Add(VehicleRotate(sample.World, set.LookAt.X, set.LookAt.Y, set.LookAt.Z), SmoothedPosition),
        1.0f);
    Frame.LookPoint = Vec4_WithW(
        Vec4_Add(VehicleRotate(sample.World, set.Pivot.X, set.Pivot.Y, set.Pivot.Z), SmoothedPosition), 1.0f);
    // 7. No automatic recentering while airborne or slow.
    AirborneTime = sample.AirborneTime;
    HoldRecenter = AirborneTime > 0.25f || !(sample.Speed > d.AdjustCameraThresholdSpeed);
    if (HoldRecenter) {
        ControlParams& c = Frame.OrbitControl;
        c.TimeStartH = c.TimeStartV = c.MoveStartH = c.MoveStartV = -1.0f;
    }
    // 8. The follow strength.
    const float strength =
        sample.Speed >= d.AdjustCameraThresholdSpeed && !(AirborneTime > 0.0f) ? 1.0f : sample.PadValue;
    if (strength > 0.0f) {
        // 9. Behind the direction of travel, as far as the speed's influence turns it.
        const float h = sample.Speed >= 1.0f ? set.SpeedInfluenceOnCameraDirection * 0.01f : 0.0f;
        const Vec4 forward = Vec4_Scale(sample.World.r[2], -1.0f);
        const Vec4 direction = Vec4_Add(forward, Vec4_Scale(Vec4_Sub(sample.Direction, forward), h));
        float yaw = FollowYaw, pitch = 0.0f;
        YawPitchFromDirection(direction, &yaw, &pitch, true);
        FollowYaw = LerpAngle(FollowYaw, yaw, std::min(set.RotationSpeedMax * t, 1.0f) * strength);
        FollowPitch =
            LerpAngle(FollowPitch, set.Elevation, std::min(set.ElevationSpeedMax * t, 1.0f) * strength);
    }
    // 10.
    o.ViewYaw = FollowYaw;
    o.ViewPitch = FollowPitch;
    Transform = OrbitToMatrix(o);
    // 11. The vehicle's slope.
    if (set.SlopeFactor > 0.0f) {
        const Vec4 v = VehicleCross3(sample.World.r[1], Transform.r[0]);
        float s = SlopeAngle;
        if (std::sqrt(VehicleDot3(v, v)) >= 0.001f) {
            float yaw = 0.0f;
            YawPitchFromDirection(v, &yaw, &s, false);
        }
        SlopeAngle = s + (SlopeAngle - s) * VehicleKeep(set.SlopeDamping, t);
        o.ViewPitch += set.SlopeFactor * SlopeAngle;
        Transform = OrbitToMatrix(o);
    }
    // 12. The vehicle kept in its frame by where its back axis points on the screen.
    float frame[4];
    RectToFrameAngles(set.VehicleFrame, Frame.FieldOfView, frame);
    const float a = VehicleDot3(sample.World.r[2], Transform.r[0]);
    const float b = VehicleDot3(sample.World.r[2], Transform.r[1]);
    o.PivotYaw = frame[1] + (frame[3] - frame[1]) * 0.5f * (1.0f + a);
    o.PivotPitch = frame[0] + (frame[2] - frame[0]) * 0.5f * (1.0f + b);
    Transform = OrbitToMatrix(o);
}

static_assert(sizeof(VehicleState) <= kStateBlockBytes, "raise kStateBlockBytes");

} // namespace camera
