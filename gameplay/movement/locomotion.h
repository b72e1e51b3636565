// The locomotion model's arithmetic on one creature: yaw and its single-precision wrap, speed by
// travel direction, turning toward a direction, side and turn-to-yaw modes, the direction-change
// limit with its reversal stop, move-to-point speed and wall classification. Pure, exact division
// and square roots (replays match on every CPU); any thread.
//
// Axes: forward is the creature's -Z, yaw = atan2(z.x, z.z); dt factors per 1/60 s use dt × 60.
//
//   float step = Locomotion_TurnTowardDirection(xAxis, zAxis, padFacing, runtime.rotationTime, dt);
//   float yaw = MotionYaw_Wrap(currentYaw + step);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameplay/movement/motion_runtime.h"

#include <cstdint>

constexpr int32_t kMotionMaxContacts = 10;
constexpr int32_t kMotionMaxTouches = 10;
/// A contact flag: left out of the wall tests (any non-zero flag counts for the touching bit).
constexpr uint8_t kMotionContactIgnoreWall = 0x20;

struct MotionContact {
    Vec4 point = Vec4_Zero();
    Vec4 normal = Vec4_Zero();
    uint64_t body = 0;
    float value = 0.0f;
    uint8_t flags = 0;
};

struct MotionTouch {
    Vec4 point = Vec4_Zero();
    uint64_t body = 0;
    int32_t index = 0;
};

/// wrap(a) = e − 2π·floor(e / 2π) − π with e = a + π, in single precision; in [−π, π).
float MotionYaw_Wrap(float a);
/// atan2(z.x, z.z).
float MotionYaw_OfAxis(Vec4 z);
/// The rotation about +Y for a yaw: rows (cos, 0, −sin), (0, 1, 0), (sin, 0, cos).
Mat44 MotionYaw_Rotation(float yaw, Vec4 position);

/// v normalised when its squared length exceeds 1e-30, else unchanged (w kept).
Vec4 Motion_Normalize3(Vec4 v);
/// |v| in x, y, z; a squared length below 1.1754944e-38 counts as 0.
float Motion_Length3(Vec4 v);
float Motion_Dot3(Vec4 a, Vec4 b);

/// The speed limit for a local travel direction: backwards within 45° (when set), forward from
/// 135°, else sideways (when set); unset speeds fall through to MaxSpeed.
float Locomotion_MaxSpeedForDirection(const MotionRuntimeParams& params, Vec4 direction);
/// The cap of a creature's speed-limit slots (−1 meaning empty): the first slot that is not −1
/// caps when it is not negative. −1 when nothing caps.
inline float Locomotion_SpeedCap(const float* slots, int32_t count) {
    for (int32_t i = 0; slots != nullptr && i < count; ++i) {
        if (slots[i] == -1.0f) continue;
        return slots[i] >= 0.0f ? slots[i] : -1.0f;
    }
    return -1.0f;
}
/// The yaw step toward a world direction: fraction × angle with fraction dt / rotationTime below 1;
/// 0 for a direction without a finite part in the creature's horizontal plane.
float Locomotion_TurnTowardDirection(Vec4 xAxis, Vec4 zAxis, Vec4 direction, float rotationTime, float dt);
/// The side mode's direction (flattened, normalised) from vectors A and B with hysteresis h; the
/// remembered side bit is updated.
Vec4 Locomotion_ChooseSide(Vec4 a, Vec4 b, float hysteresis, uint8_t* sideBit);

constexpr uint8_t kMotionModeScriptedA = 0x01;
constexpr uint8_t kMotionModeScriptedB = 0x02;
constexpr uint8_t kMotionModeKeepAirTimer = 0x04;
constexpr uint8_t kMotionModeSide = 0x10;
constexpr uint8_t kMotionModeTurnToYaw = 0x20;
constexpr uint8_t kMotionModeMoveToPoint = 0x40;
constexpr uint8_t kMotionModeVerticalPad = 0x80;
/// The move flag that switches off pad and camera rotation.
constexpr int32_t kMotionMoveFlagNoPadRotation = 8;

/// What ComputeTurn reads; modeBits, turnTimeLeft and sideBit are written back when applying.
struct LocomotionTurn {
    uint8_t modeBits = 0;
    Vec4 sideA = Vec4_Zero();
    Vec4 sideB = Vec4_Zero();
    float sideHysteresis = 0.0f;
    uint8_t sideBit = 0;
    float targetYaw = 0.0f;
    float turnTimeLeft = 0.0f;
    float yaw = 0.0f;
    float platformYawChange = 0.0f;
    Vec4 xAxis = Vec4_UnitX();
    Vec4 zAxis = Vec4_UnitZ();
    Vec4 rootMotionZ = Vec4_UnitZ();
    Vec4 padFacing = Vec4_Zero();
    Vec4 cameraFacing = Vec4_Zero();
    int32_t moveFlags = 0;
};
/// The yaw change of a frame: side mode, then turn-to-yaw, then the weighted sources; `apply`
/// false consumes no timer and ends no mode.
float Locomotion_ComputeTurn(LocomotionTurn* turn, const MotionRuntimeParams& params, float dt, bool apply);

/// 1 / sqrt((1 − x)² + x²) with x = frac(phase × 4) when compensating, else 1.
float Locomotion_RotationCompensationScale(bool compensate, float phase);
/// The in-air limit of pad motion: 1 − 0.95^(dt × 60).
float Locomotion_AirLimitFactor(float dt);
/// The attachment's follow factor k = 1 − (1 − s)^(dt × 60) (1 when s = 1).
float Locomotion_FollowFactor(float stiffness, float dt);

/// The three direction-change rates in degrees per second.
struct LocomotionRates {
    float normal = 300.0f;
    float touching = 100.0f;
    float evade = 300.0f;
};

struct DirectionLimitInput {
    Vec4 reference = Vec4_Zero(); // last frame's wanted direction
    Vec4 current = Vec4_Zero();   // travel direction relative to the platform
    float dt = 0.0f;
    bool isEvade = false;
    bool touching = false;
    bool modeA = false;
    bool modeB = false;
    bool forceStop = false;
    bool forceStopOverride = false;
    bool allowStop = false;
    const MotionContact* contacts = nullptr;
    int32_t contactCount = 0;
    int32_t touchCount = 0;
};
/// Limits the horizontal turn of a wanted world velocity; returns the reversal-stop bit (the
/// velocity is then zero).
bool Locomotion_LimitDirectionChange(Vec4* velocity, const DirectionLimitInput& in,
                                     const LocomotionRates& rates);

/// Side mode's move to a point: (target − (0, r, 0) − position)/dt − platform velocity, local,
/// capped at 75; outOfRange set when a positive range limit is reached.
Vec4 Locomotion_MoveToPointVelocity(Vec4 target, Vec4 position, float radius, float dt, Vec4 platformVelocity,
                                    const Mat44& inverseTransform, float rangeLimit, bool* outOfRange);

struct WallClassification {
    int32_t side = -1; // -1 none, 0 front, 1 right, 2 left, 3 behind, 4 above
    Vec4 normal = Vec4_Zero();
    uint64_t body = 0;
};
/// The wall side of the contacts whose normals are within 45° of horizontal.
WallClassification Locomotion_ClassifyWallContacts(const MotionContact* contacts, int32_t count, Vec4 xAxis,
                                                   Vec4 zAxis);
