// The photo camera from the pad: accelerated translation and rotation, tethered to a pivot and
// confined; or, without free motion, following the game camera.
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/photo/photo_internal.h"
#include "platform/input/pad_input_state.h"

namespace photo {

namespace {

float Sign(float v) {
    return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
}

// A stick reads -1..1; a blocked axis reads 0.
float StickX(const PadInputState* pad, int32_t stick) {
    return pad != nullptr && pad->sticks[stick].enableX != 0 ? pad->sticks[stick].outX : 0.0f;
}
float StickUp(const PadInputState* pad, int32_t stick) {
    return pad != nullptr && pad->sticks[stick].enableY != 0 ? pad->sticks[stick].outUp : 0.0f;
}
bool Held(const PadInputState*, int32_t bit) {
    return PadHeld(bit);
}

// Rows rotated by `angle` (radians) in the plane of rows a and b: a towards b.
void Turn(V3* a, V3* b, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const V3 na = *a * c + *b * s;
    const V3 nb = *b * c - *a * s;
    *a = na;
    *b = nb;
}
V3 YawAboutWorldUp(V3 v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// When the read fails, the follow data and the matrix keep their last values, so the camera stays
// put.
void FollowGameCamera() {
    PhotoModeRecord& p = PhotoMode();
    GameCamera game;
    if (ReadGameCamera(&game)) {
        p.follow = game;
        p.cameraMatrix = game.world;
    }
}

} // namespace

// Inverse of the composition in PhotoMode_SetRoll, where the z row comes out as (cos p sin y, -sin
// p, cos p cos y) for pitch p and yaw y. The clamp keeps a z.y that rounding pushed past 1 from
// turning asin into NaN.
void PhotoMode_UpdateAngles() {
    PhotoModeRecord& p = PhotoMode();
    const V3 x = Row(p.cameraMatrix, 0), y = Row(p.cameraMatrix, 1), z = Row(p.cameraMatrix, 2);
    p.pitch = std::asin(std::clamp(-z.y, -1.0f, 1.0f)) * kDegrees;
    // Within about 1.15 degrees of straight up or down, z.x and z.z are too small to give a yaw,
    // and yaw and roll turn about nearly the same axis. The whole turn is read from the x row as
    // yaw. The negated comparison sends a NaN here too.
    if (z.y > 0.9998f || !(z.y >= -0.9998f)) {
        p.yaw = std::atan2(-x.z, x.x) * kDegrees;
        p.roll = 0.0f;
    } else {
        p.yaw = std::atan2(z.x, z.z) * kDegrees;
        p.roll = std::atan2(x.y, y.y) * kDegrees;
    }
}

// Rebuilds the rotation from the stored pitch and yaw, so both must match the matrix when this is
// called. The position row is carried over.
void PhotoMode_SetRoll(float degrees) {
    PhotoModeRecord& p = PhotoMode();
    p.roll = degrees;
    // Yaw about world up, then pitch, then roll about the view axis.
    V3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    Turn(&z, &y, -p.pitch * kRadians);
    Turn(&x, &y, degrees * kRadians);
    x = YawAboutWorldUp(x, p.yaw * kRadians);
    y = YawAboutWorldUp(y, p.yaw * kRadians);
    z = YawAboutWorldUp(z, p.yaw * kRadians);
    p.cameraMatrix = FromRows(x, y, z, Row(p.cameraMatrix, 3));
    PhotoMode_PlaceCamera();
}

float PhotoMode_GetSpeedFactor() {
    const PhotoModeRecord& p = PhotoMode();
    if (!p.menuOpen) return 1.0f;
    const PadInputState* pad = PadOf();
    float s = 1.0f;
    if (Held(pad, 4)) s *= 4.0f;
    if (Held(pad, 7)) s *= 0.25f;
    return s;
}

// Heights mode needs a pitch range that spans level: centre 10 with range 30 runs from -20 to 40
// and passes, while centre 40 runs from 10 to 70 and gives no motion. The yaw range counts to
// either side, so 180 is the full circle.
int32_t PhotoMode_ComputeMotionMode() {
    const PhotoModeRecord& p = PhotoMode();
    if (p.menuOpen) return kMotionFree;
    if (p.cameraMotionLocked) return kMotionNone;
    const float c = p.follow.pitchCentre, r = p.follow.pitchRange;
    if (c - r >= 0.0f || !(c + r > 0.0f)) return kMotionNone;
    if (p.follow.yawRange >= 180.0f) return kMotionHeights;
    return kMotionNone;
}

void PhotoMode_SetMotionLocked(bool locked) {
    PhotoModeRecord& p = PhotoMode();
    p.cameraMotionLocked = locked;
    p.cameraMotionMode = PhotoMode_ComputeMotionMode();
}
// Tests the mode, not the flag, so it is also true when the follow limits alone rule out motion.
bool PhotoMode_IsMotionLocked() {
    return PhotoMode().cameraMotionMode == kMotionNone;
}
bool PhotoMode_IsMotionPartiallyLocked() {
    const GameCamera& f = PhotoMode().follow;
    const bool any =
        f.orbitLimits[0] != 0 || f.orbitLimits[1] != 0 || f.orbitLimits[2] != 0 || f.orbitLimits[3] != 0;
    return any && !f.noOrbitOffsets;
}

void PhotoMode_UpdateCamera() {
    PhotoModeRecord& p = PhotoMode();
    const Host& host = PhotoMode_GetHost();
    if (host.holding != nullptr && host.holding()) return;
    if (p.cameraMotionMode == kMotionNone) {
        if (p.cameraMotionLocked) return;
        FollowGameCamera();
        PhotoMode_PlaceCamera();
        return;
    }
    const PadInputState* pad = PadOf();
    p.speed = PhotoMode_GetSpeedFactor();
    const float dt = FrameStepOf();

    // Translation: each axis accelerates up to 10 x its deflection and stops when released.
    const float triggers =
        pad != nullptr ? (float(pad->GetValue(kPadR2)) - float(pad->GetValue(kPadL2))) / 255.0f : 0.0f;
    const float h[4] = {StickX(pad, kPadStickLeft), triggers, -StickUp(pad, kPadStickLeft), 0.0f};
    for (int i = 0; i < 4; ++i) {
        // At speed 1 and a step of 1/60, a held stick gains 0.05 a frame and reaches 10 after 200
        // frames; the speed factor changes the acceleration, not the top speed. Both bounds lie on
        // the stick's side of zero, so a reversal drops the old velocity at once. The fourth input
        // is 0, which pins that velocity to 0 and keeps the position term below out of the sum.
        const float v = p.linearVelocity[i] + Sign(h[i]) * p.speed * 3.0f * dt;
        p.linearVelocity[i] = std::clamp(v, std::min(10.0f * h[i], 0.0f), std::max(10.0f * h[i], 0.0f));
    }
    const V3 x = Row(p.cameraMatrix, 0), y = Row(p.cameraMatrix, 1), z = Row(p.cameraMatrix, 2);
    const V3 position = Row(p.cameraMatrix, 3);
    const float* v = p.linearVelocity;
    V3 candidate = position + (x * v[0] + y * v[1] + z * v[2] + position * v[3]) * dt;

    // The tether holds the camera within reach of its pivot.
    const V3 pivot = p.menuOpen ? Load(p.entryCameraPosition) : Load(p.follow.pivot);
    const V3 away = candidate - pivot;
    const float distance = Length(away);
    // With a tether of 10, a candidate 12.5 away is scaled by 0.8, back onto the sphere.
    if (distance > p.tether) candidate = pivot + away * (p.tether / distance);

    // Rotation.
    const float rollInput = p.menuOpen ? float(Held(pad, 2)) - float(Held(pad, 3)) : 0.0f;
    const float r[4] = {StickUp(pad, kPadStickRight), -StickX(pad, kPadStickRight), rollInput, 0.0f};
    for (int i = 0; i < 4; ++i) {
        const float w = p.angularVelocity[i] + Sign(r[i]) * p.speed * 2.0f * dt;
        // These bounds are symmetric, unlike those for translation, so a reversed stick brakes
        // through zero. Releasing it still stops the turn at once.
        p.angularVelocity[i] = std::clamp(w, -3.5f * std::fabs(r[i]), 3.5f * std::fabs(r[i]));
    }
    // A narrower view turns more slowly: a field of view of 37 halves the pitch and yaw steps.
    // Roll is not scaled.
    const float rate = (p.camera != nullptr ? p.camera->GetFov() : 17.0f) / 74.0f;
    // With the camera upside down the yaw flips, so the picture still turns the way the stick
    // points.
    const float upSign = y.y > 0.0f ? 1.0f : -1.0f;
    const float pitchStep = p.angularVelocity[0] * p.invertY * dt * rate;
    const float yawStep = p.angularVelocity[1] * dt * upSign * p.invertX * rate;
    const float rollStep = p.angularVelocity[2] * dt;
    V3 nx = x, ny = y, nz = z;
    Turn(&nz, &ny, -pitchStep);
    Turn(&nx, &ny, rollStep);
    nx = Normalize(YawAboutWorldUp(nx, yawStep));
    ny = YawAboutWorldUp(ny, yawStep);
    nz = Normalize(YawAboutWorldUp(nz, yawStep));
    // Rebuilding y from the other two rows keeps rounding from building up into a skewed matrix
    // over many frames.
    ny = Normalize(Cross(nz, nx));
    Mat44 rotation = FromRows(nx, ny, nz, candidate);

    if (p.menuOpen && PadPressed(10)) {
        rotation = p.entryMatrix;
        candidate = Row(p.entryMatrix, 3);
        p.focalLength = p.entryFocalLength;
    }
    float from[3], to[3], result[3];
    Store(position, from);
    Store(candidate, to);
    // Must run before cameraMatrix is replaced, because it reads the old view axis from there. A
    // reset to the entry view passes through it too, so an obstacle can stop that move short.
    PhotoMode_ConfineMove(from, to, rotation, result);
    p.cameraMatrix = FromRows(Row(rotation, 0), Row(rotation, 1), Row(rotation, 2), Load(result));
    PhotoMode_UpdateAngles();
    PhotoMode_PlaceCamera();
}

} // namespace photo
