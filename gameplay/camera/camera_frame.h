// The camera frame: what every camera state produces and what the camera blender blends. A frame
// is an orbit (a pivot, the pivot's direction and distance seen from the camera, and the
// camera's own rotation) in a reference space, with its lens values, flags and control blocks.
// Here are the orbit's conversions to and from a camera matrix, the blend of two frames (with
// the re-basing of frames whose pivots differ in rank), the camera poses that concrete states
// build, the second angle convention and the small shared blends. Angles in degrees; row
// vectors (p × M), rows x, y, z, position; camera space looks down -z. Pure functions.
//
//   camera::Frame a, b, out;
//   a.Orbit.ViewYaw = 170.0f; b.Orbit.ViewYaw = -170.0f;
//   camera::BlendFrames(a, b, &out, 0.5f);          // out.Orbit.ViewYaw is +-180
//   Mat44 m = camera::OrbitToMatrix(out.Orbit);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

namespace dc {
struct tAimAssistRange;
struct tCamera;
struct tVehicleCameraSet;
} // namespace dc

namespace camera {

/// The orbit of a camera: the point it orbits, that point's direction in the camera's own axes
/// and its distance, and the camera's rotation.
struct Orbit {
    Vec4 Pivot = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    float PivotYaw = 0.0f;
    float PivotPitch = 0.0f;
    float Distance = 12.5f;
    float ViewYaw = 0.0f;
    float ViewPitch = 0.0f;
    float Roll = 0.0f;

    /// Distance, pivot pitch and yaw from the pivot seen from the camera matrix; then the pitch
    /// into [bottom, top] and the yaw into [right, left] of the frame angles (top, left, bottom,
    /// right): clamped, or eased by (1 − e²) of the overrun (easeA pitch, easeB yaw).
    void AimAtFrame(const float frameAngles[4], const Mat44& cameraMatrix, float easeA, float easeB,
                    bool clampOnly);
};

/// An angle range: centre and half-width in degrees; a half-width of 180 or more is
/// unconstrained.
struct AngleRange {
    float Centre = 0.0f;
    float Half = 0.0f;
};

/// A resolved control block (the orbit or tilt control of a frame): the stick response per
/// axis, the constraint ranges and the recenter the block asks for. The control code
/// (camera_control.h) fills and blends it; a cleared block is not valid.
struct ControlParams {
    uint8_t Valid = 0;
    float RotationSpeed = 0.0f, RotationMaxThreshold = 0.0f, RotationMaxVelocity = 0.0f,
          RotationAcceleration = 0.0f, RotationDecay = 0.0f, RotationSoftConstraintRatio = 0.0f,
          RotationAimFriction = 0.0f, RotationStrafeAssist = 0.0f;
    float ElevationSpeed = 0.0f, ElevationMaxThreshold = 0.0f, ElevationMaxVelocity = 0.0f,
          ElevationAcceleration = 0.0f, ElevationDecay = 0.0f, ElevationSoftConstraintRatio = 0.0f,
          ElevationAimFriction = 0.0f, ElevationStrafeAssist = 0.0f;
    AngleRange YawRange, PitchRange;
    // Recenter timing and movement per axis as (start, value); a negative start is unset.
    float TimeStartH = -1.0f, TimeDurationH = 0.0f, TimeStartV = -1.0f, TimeDurationV = 0.0f;
    float MoveStartH = -1.0f, MoveDistanceH = 0.0f, MoveStartV = -1.0f, MoveDistanceV = 0.0f;
    float EaseIn = 1.0f, EaseOut = 1.0f, LengthIn = 1.0f, LengthOut = 1.0f;
    AngleRange TriggerYaw, TriggerPitch, ReturnYaw, ReturnPitch;
};
/// Back to the cleared block.
void ControlParams_Reset(ControlParams* params);
/// The blend of two control blocks (camera_control.cpp).
void BlendControlParams(const ControlParams& a, const ControlParams& b, ControlParams* out, float t);

/// Pivot ranks: no pivot, a pivot from targets or the player's camera target, an explicit one.
constexpr int32_t kPivotRankNone = 0;
constexpr int32_t kPivotRankTargets = 100;
constexpr int32_t kPivotRankExplicit = 200;

struct Frame {
    Mat44 Space = Mat44_Identity();
    camera::Orbit Orbit;
    float FieldOfView = 32.49988f;
    float FocusDistance = 0.0f;
    float FStop = 0.0f;
    float LensDistortion = 1.0f;
    int32_t PivotRank = kPivotRankNone;
    float CosViewYaw = 1.0f;
    float SinViewYaw = 0.0f;
    uint8_t DepthOfField = 0;
    uint8_t Collision = 0;
    uint8_t CombatFramed = 0;
    uint8_t SphericalBlend = 0;
    uint8_t ConstraintFriction = 1; // 0..2
    uint8_t ConstraintMode = 0;     // 0..2
    ControlParams TiltControl;
    ControlParams OrbitControl;
    Vec4 LookPoint = Vec4_Zero();
    float FollowRotation = 1.0f;
    float CapsuleScale = 0.0f;
    float AssistFriction = 0.0f;
    float AssistYaw = 0.0f;
    float AssistPitch = 0.0f;
};

/// The ease curve E(t) = (t³ − 2t² + t)(1 − easeIn) + (3t² − 2t³) + (t³ − t²)(1 − easeOut).
float Ease(float t, float easeIn, float easeOut);
/// Frame-rate independent damping toward the target: at once below a time of 0.016 s; else
/// k = clamp(1 − 0.0652 / time, 0, 1)^(dt × 60) and current + (target − current)(1 − k), so
/// that times up to 0.0652 s also act at once.
float DampTowards(float current, float target, float time, float dt);
/// Wrapped into [−180, 180).
float WrapDegrees(float degrees);

/// The rotation by pitch, yaw and roll, no translation (Camera_MatrixFromAngles).
Mat44 AnglesToMatrix(float pitch, float yaw, float roll);
/// pitch = asin(−z.y); yaw and roll from z and x, or, when |z.y| > 0.9998, yaw from the x axis
/// and roll 0.
void MatrixToAngles(const Mat44& m, float* pitch, float* yaw, float* roll);
/// AnglesToMatrix with the position as translation.
Mat44 MatrixFromAnglesAndPosition(float pitch, float yaw, float roll, Vec4 position);
/// The camera of the orbit: its rotation, placed Distance back from the pivot along the pivot's
/// direction.
Mat44 OrbitToMatrix(const Orbit& orbit);
/// The six orbit values around the orbit's own pivot from a camera matrix.
void OrbitFromMatrix(const Mat44& m, Orbit* orbit);
/// (−sin yaw·cos pitch, sin pitch, −cos yaw·cos pitch), w 0.
Vec4 DirectionFromYawPitch(float yaw, float pitch);
/// pitch = atan2(y, √(x² + z²)), yaw = atan2(−x, −z). With `keepYawWhenVertical` the yaw is
/// left as it is when √(x² + z²) ≤ 1e-5 (the orbit derivation writes it always; placement
/// code that must not spin over a vertical direction keeps it).
void YawPitchFromDirection(Vec4 v, float* yaw, float* pitch, bool keepYawWhenVertical);
/// Distance × cos(PivotYaw) × cos(PivotPitch): the pivot's depth in front of the camera.
float OrbitDepth(const Orbit& orbit);
void SetDistanceFromDepth(Orbit* orbit, float depth);

/// Shortest-arc blend of two angles, wrapped back into [−180, 180].
float LerpAngle(float a, float b, float t);
/// from below t 0.001, to from 0.999, else 2 when either is 2, 1 when both are non-zero, else 0.
uint8_t BlendTriState(uint8_t from, uint8_t to, float t);
/// a below t 0.001, b from 0.999, else a or b.
bool BlendFlag(bool a, bool b, float t);
void LerpPoint(Vec4 a, Vec4 b, Vec4* out, float t);
/// Pivot, pivot angles, distance, view pitch and roll linearly; view yaw by LerpAngle.
void OrbitLerp(const Orbit& a, const Orbit& b, Orbit* out, float t);
/// The two cameras' rotations slerped and positions lerped, around the lerped pivot.
void OrbitSlerp(const Orbit& a, const Orbit& b, Orbit* out, float t);
/// out = src re-expressed around the reference orbit's pivot in the reference frame's space.
/// When src already sits on that pivot and space it is copied as it is. out may be src.
void RebaseFrame(Frame* out, const Frame& src, const Orbit& referenceOrbit, const Frame& referenceFrame);
/// out = the blend of two frames at t (0..1); out may be neither input.
void BlendFrames(const Frame& from, const Frame& to, Frame* out, float t);

/// A camera relative to its parent, as the concrete states build it each frame.
struct Pose {
    Mat44 ParentInverse = Mat44_Identity();
    Mat44 Parent = Mat44_Identity();
    Mat44 Local = Mat44_Identity();
    Vec4 Position = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    float Roll = 0.0f;
    float FieldOfView = 0.0f;
};
/// From the record's `Position`, `Yaw`, `Pitch` and `Roll`, no parent.
void PoseFromData(Pose* pose, const dc::tCamera& data, float angleOfView);
void PoseFromMatrix(Pose* pose, const Mat44& m, float angleOfView);
/// A camera's pose under its parent: world = local × parent (the world re-orthonormalised).
void PoseFromWorld(Pose* pose, const Mat44& world, const Mat44* parent, float angleOfView);

/// Rows x = (cc·cb, sc·cb, −sb), y = (sb·sa·cc − sc·ca, sb·sa·sc + cc·ca, cb·sa),
/// z = (sb·ca·cc + sc·sa, sb·ca·sc − cc·sa, cb·ca): a about x, b about y, c about z.
Mat44 EulerXYZToMatrix(float a, float b, float c);
/// The inverse, folded so that |c| ≤ 90.
void MatrixToEulerXYZ(const Mat44& m, float* a, float* b, float* c);
/// Rotation by pitch about x, then yaw about y (degrees).
Mat44 PitchYawToMatrix(float pitch, float yaw);
/// 0 below MinCutoff, ramps to 1 at MinActive, 1 up to MaxActive, ramps to 0 at MaxCutoff.
float AimRangeWeight(const dc::tAimAssistRange& range, float x);

/// The vehicle camera's settings record: its defaults, and the blend of two (every value but
/// `Pivot`, which keeps its default).
void tVehicleCameraSet_InitDefaults(dc::tVehicleCameraSet* record);
void tVehicleCameraSet_Blend(dc::tVehicleCameraSet* out, const dc::tVehicleCameraSet& a,
                             const dc::tVehicleCameraSet& b, float t);
inline float MetresPerSecondToMph(float v) {
    return v * 2.236936f;
}

} // namespace camera
