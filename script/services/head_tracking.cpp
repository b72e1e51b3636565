/*
 * Turns a joint toward a target a little each frame, within yaw and pitch limits and with a weight
 * that fades in and out. HeadTrack_Update asks the installed sources for the frame's input, runs
 * HeadTrack_Step, and passes the resulting local matrix back to be written only when the step
 * returns true. Directions are held as yaw and pitch in a look frame built from the parent joint,
 * with -z as straight ahead. HeadTrackState carries the weight, hold timer, exceeded side and last
 * direction between frames, so HeadTrack_Init must run before the first step.
 */
#include "script/services/head_tracking.h"

#include "core/math/quat.h"
#include "script/nodes/body/joint_nodes.h"
#include "script/script_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kHeadPi = 3.14159265358979f;
constexpr float kHeadWrapAngle = 2.6179938f; // 150 degrees
constexpr float kHeadHalfDegree = 0.008726646f;

HeadTrackSources g_headSources{};

float HeadDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 HeadCross3(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetY(a) * Vec4_GetZ(b) - Vec4_GetZ(a) * Vec4_GetY(b),
                    Vec4_GetZ(a) * Vec4_GetX(b) - Vec4_GetX(a) * Vec4_GetZ(b),
                    Vec4_GetX(a) * Vec4_GetY(b) - Vec4_GetY(a) * Vec4_GetX(b), 0.0f);
}
// A vector of almost no length, or with NaN in it, comes back unchanged instead of being divided
// by zero, so the result is not guaranteed to have unit length.
Vec4 HeadUnit(Vec4 v) {
    const float l2 = HeadDot3(v, v);
    if (!(l2 > 1e-30f)) return v;
    const float inv = 1.0f / std::sqrt(l2);
    return Vec4_Set(Vec4_GetX(v) * inv, Vec4_GetY(v) * inv, Vec4_GetZ(v) * inv, 0.0f);
}
Vec4 HeadScaled(Vec4 v, float s) {
    return Vec4_Set(Vec4_GetX(v) * s, Vec4_GetY(v) * s, Vec4_GetZ(v) * s, 0.0f);
}
Vec4 HeadPlus(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetX(a) + Vec4_GetX(b), Vec4_GetY(a) + Vec4_GetY(b), Vec4_GetZ(a) + Vec4_GetZ(b),
                    0.0f);
}

// Zero is straight ahead along -z and positive yaw turns toward -x: (1, 0, 0) gives -90 degrees.
// HeadFromAngles is the exact inverse and must keep the same signs.
float HeadYawOf(Vec4 d) {
    return -std::atan2(Vec4_GetX(d), -Vec4_GetZ(d));
}
float HeadPitchOf(Vec4 d) {
    return std::asin(std::clamp(Vec4_GetY(d), -1.0f, 1.0f));
}
Vec4 HeadFromAngles(float yaw, float pitch) {
    const float c = std::cos(pitch);
    return Vec4_Set(-c * std::sin(yaw), std::sin(pitch), -c * std::cos(yaw), 0.0f);
}

Mat44 HeadFrameOf(const float rows[9]) {
    Mat44 m =
        Mat44_FromRows(Vec4_Set(rows[0], rows[1], rows[2], 0.0f), Vec4_Set(rows[3], rows[4], rows[5], 0.0f),
                       Vec4_Set(rows[6], rows[7], rows[8], 0.0f), Vec4_Set(0, 0, 0, 1));
    // The triple product is zero when the rows are linearly dependent, as in an all-zero record.
    // Such rows span no frame, so identity stands in for them.
    const float triple = HeadDot3(m.r[0], HeadCross3(m.r[1], m.r[2]));
    if (!(triple != 0.0f) || !std::isfinite(triple)) return Mat44_Identity();
    Mat44 out;
    Mat44_Orthonormalize(&out, m);
    return out;
}

/// The rotation rows of a, then b (row vectors: a first).
Mat44 HeadRotate(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}

Mat44 HeadRotationOnly(Mat44 m) {
    m.r[3] = Vec4_Set(0, 0, 0, 1);
    return m;
}

/// A direction in the frame's axes.
Vec4 HeadIntoFrame(const Mat44& f, Vec4 world) {
    return Vec4_Set(HeadDot3(world, f.r[0]), HeadDot3(world, f.r[1]), HeadDot3(world, f.r[2]), 0.0f);
}

// Pulls the frame's up axis toward the vertical by an amount that depends on its tilt. Up to 20
// degrees it becomes fully vertical, from there to 90 degrees the correction fades out linearly,
// and beyond that the frame is left alone. At a tilt of 55 degrees, m = (55 - 20) / 70 = 0.5, an
// even mix of both axes. The cross products then make the axes perpendicular again; the position
// row is untouched.
void HeadMakeUpright(Mat44* f) {
    Vec4 y = f->r[1];
    const float up = Vec4_GetY(y);
    const Vec4 vertical = Vec4_Set(0, 1, 0, 0);
    if (up > 0.9396926f) {
        y = vertical;
    } else if (up > -4.371139e-8f) {
        const float m = std::clamp((std::acos(std::min(up, 1.0f)) - 0.34906587f) * 0.8185111f, 0.0f, 1.0f);
        y = HeadUnit(HeadPlus(HeadScaled(y, m), HeadScaled(vertical, 1.0f - m)));
    } else {
        return;
    }
    Vec4 z = f->r[2];
    if (up > 0.9396926f) z = HeadUnit(Vec4_Set(Vec4_GetX(z), 0.0f, Vec4_GetZ(z), 0.0f));
    const Vec4 x = HeadUnit(HeadCross3(y, z));
    z = HeadCross3(x, y);
    f->r[0] = x;
    f->r[1] = y;
    f->r[2] = z;
}

} // namespace

void HeadTrack_InstallSources(const HeadTrackSources* sources) {
    g_headSources = sources != nullptr ? *sources : HeadTrackSources{};
}

void HeadTrack_Init(HeadTrackState* s, const HeadTrackDefinition* d) {
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->mode = d->mode;
    s->upright = d->upright;
    s->jointClamp = d->jointClamp;
    s->baseWeight = d->baseWeight;
    s->multiplier = 1.0f;
    s->delayWithoutTarget = d->delayWithoutTarget;
    s->delayBeyondLimit = d->delayBeyondLimit;
    s->fadeInTime = d->fadeInTime;
    s->fadeOutTime = d->fadeOutTime;
    s->damping = d->damping;
    s->joint = d->joint;
    s->baseFrame = HeadFrameOf(d->baseFrame);
    s->lookOffsetFrame = HeadFrameOf(d->lookOffsetFrame);
    // The definition gives the limits in half degrees: a value of 90 becomes 45 degrees, stored in
    // radians.
    s->yawLimit = d->yawLimit * kHeadHalfDegree;
    s->pitchLimit = d->pitchLimit * kHeadHalfDegree;
    s->lastDirection = Vec4_Set(0, 0, -1, 0);
    s->lastPoint = Vec4_Zero();
}

Vec4 HeadTrack_ClampDirection(HeadTrackState* s, Vec4 direction, float* yawExcess, float* pitchExcess) {
    float yaw = HeadYawOf(direction);
    const float pitch = HeadPitchOf(direction);
    // Keeps a target that passes behind the head on the side where the limit was last exceeded.
    // With side 2 and a raw yaw of 170 degrees, yaw becomes -190, so a limit of 80 clamps it to
    // -80 rather than swinging the head across to +80. The excess is then (190 - 80) / 100 = 1.1,
    // so it can be above 1.
    if (s->side == 2 && yaw > kHeadWrapAngle) yaw -= 2.0f * kHeadPi;
    if (s->side == 1 && yaw < -kHeadWrapAngle) yaw += 2.0f * kHeadPi;
    s->side = 0;
    *yawExcess = *pitchExcess = 0.0f;
    const float ay = std::fabs(yaw), ap = std::fabs(pitch);
    // A limit of a half turn (or more) leaves no room to exceed it: the excess is then whole.
    if (ay > s->yawLimit) {
        s->side = yaw > 0.0f ? 1 : 2;
        const float room = kHeadPi - s->yawLimit;
        *yawExcess = room > 0.0f ? (ay - s->yawLimit) / room : 1.0f;
    }
    if (ap > s->pitchLimit) {
        const float room = 0.5f * kHeadPi - s->pitchLimit;
        *pitchExcess = room > 0.0f ? (ap - s->pitchLimit) / room : 1.0f;
    }
    float e = ay > 0.0f ? std::min(1.0f, s->yawLimit / ay) : 1.0f;
    float g = ap > 0.0f ? std::min(1.0f, s->pitchLimit / ap) : 1.0f;
    // With jointClamp both angles shrink by the stronger factor, which keeps their ratio. Yaw 90
    // against a limit of 45 halves a pitch of 20 to 10, even if that pitch was within its own
    // limit.
    if (s->jointClamp != 0) e = g = std::min(e, g);
    return HeadFromAngles(yaw * e, pitch * g);
}

void HeadTrack_FadeStep(HeadTrackState* s, float dt) {
    s->weight = s->fadeOutTime > 1e-4f ? std::max(0.0f, s->weight - dt / s->fadeOutTime) : 0.0f;
}

// Moves the weight linearly toward the requested one. The request is used up here, so it has to be
// set again before each call; otherwise the target is 0 and the weight fades out.
void HeadTrack_BlendIn(HeadTrackState* s, float dt) {
    const float target = s->baseWeight * s->weightRequest * s->multiplier;
    s->weightRequest = 0.0f;
    if (s->weight > target) {
        HeadTrack_FadeStep(s, dt);
    } else if (s->weight < target) {
        s->weight = s->fadeInTime > 1e-4f ? std::min(s->weight + dt / s->fadeInTime, target) : target;
    }
}

// holdTimer is the fraction of the delay still left, from 1 down to 0. While it is positive the
// weight keeps following its request; after that it fades, and true means it has reached 0. A
// delay of 2 seconds with dt 0.5 lasts until the fourth call. A negative delay leaves the timer as
// it is, so a running hold does not expire.
bool HeadTrack_BlendOut(HeadTrackState* s, float delay, float dt) {
    if (delay >= 1e-4f)
        s->holdTimer -= dt / delay;
    else if (delay >= 0.0f)
        s->holdTimer = 0.0f;
    if (s->holdTimer > 0.0f) {
        HeadTrack_BlendIn(s, dt);
        return false;
    }
    s->holdTimer = 0.0f;
    HeadTrack_FadeStep(s, dt);
    return s->weight == 0.0f;
}

// The power of dt * 60 makes the smoothing independent of frame rate: damping 0.2 covers 20% of
// the remaining angle in 1/60 s and 1 - 0.8 * 0.8 = 36% in 1/30 s. Yaw is interpolated without
// wrapping, so going from -80 to 80 degrees passes through straight ahead, not behind.
Vec4 HeadTrack_Smooth(Vec4 previous, Vec4 target, float damping, float dt) {
    const float g = damping >= 1.0f ? 0.0f : std::pow(1.0f - damping, dt * 60.0f);
    const float k = std::isfinite(g) ? 1.0f - g : 1.0f;
    const float py = HeadYawOf(previous), pp = HeadPitchOf(previous);
    return HeadFromAngles(py + (HeadYawOf(target) - py) * k, pp + (HeadPitchOf(target) - pp) * k);
}

bool HeadTrack_Step(HeadTrackState* s, const HeadTrackFrame& in, Mat44* outLocal) {
    if (!(in.dt > 0.0f)) return false;
    Mat44 parent;
    // The rotation has to be orthonormal because its transpose serves as its inverse further down.
    Mat44_Orthonormalize(&parent, in.parentWorld);
    Mat44 f = HeadRotate(HeadRotationOnly(s->lookOffsetFrame), HeadRotationOnly(parent));
    f.r[3] = Mat44_Transform(Vec4_Set(Vec4_GetX(in.jointLocal.r[3]), Vec4_GetY(in.jointLocal.r[3]),
                                      Vec4_GetZ(in.jointLocal.r[3]), 1.0f),
                             parent);
    if (s->upright != 0) HeadMakeUpright(&f);

    Vec4 d;
    if (in.hasTarget || s->lookMode != 0) {
        Vec4 world;
        if (in.targetIsDirection) {
            world = in.targetDirection;
            if (s->lookMode == 5) s->multiplier = in.cameraWeight;
        } else {
            world = Vec4_Set(Vec4_GetX(in.targetPoint) - Vec4_GetX(f.r[3]),
                             Vec4_GetY(in.targetPoint) - Vec4_GetY(f.r[3]),
                             Vec4_GetZ(in.targetPoint) - Vec4_GetZ(f.r[3]), 0.0f);
            if (s->lookMode == 2) world = HeadScaled(world, -1.0f);
            s->lastPoint = in.targetPoint;
        }
        // A look mode lasts for one step, and setting it makes that step use the target input even
        // when hasTarget is false.
        s->lookMode = 0;
        float yawExcess, pitchExcess;
        d = HeadTrack_ClampDirection(s, HeadUnit(HeadIntoFrame(f, world)), &yawExcess, &pitchExcess);
        // Half the excess lies midway between the limit and straight behind: 130 degrees for a
        // limit of 80. Up to there the head rests at its limit with the hold timer refilled;
        // beyond it the hold runs down and the weight fades, while the clamped direction is still
        // followed.
        if (yawExcess >= 0.5f) {
            HeadTrack_BlendOut(s, s->delayBeyondLimit, in.dt);
        } else {
            s->holdTimer = 1.0f;
            HeadTrack_BlendIn(s, in.dt);
        }
    } else {
        HeadTrack_BlendOut(s, s->delayWithoutTarget, in.dt);
        d = s->lastDirection;
    }

    const Mat44 parentRotation = HeadRotationOnly(parent);
    if (s->weight == 0.0f) {
        // Later blend-ins start from where the head looks now.
        const Mat44 joint = HeadRotate(HeadRotationOnly(in.jointLocal), parentRotation);
        s->lastDirection = HeadUnit(HeadIntoFrame(f, HeadScaled(joint.r[2], -1.0f)));
        return false;
    }
    s->lastDirection = HeadTrack_Smooth(s->lastDirection, d, s->damping, in.dt);
    const Vec4 z = HeadScaled(s->lastDirection, -1.0f);
    Vec4 x = HeadUnit(HeadCross3(Vec4_Set(0, 1, 0, 0), z));
    // Looking straight up or down makes the cross product vanish, and HeadUnit passes that zero
    // through, so a fixed side axis is used to keep the matrix valid.
    if (!(HeadDot3(x, x) > 0.5f)) x = Vec4_Set(1, 0, 0, 0);
    const Vec4 y = HeadCross3(z, x);
    const Mat44 look = Mat44_FromRows(x, y, z, Vec4_Set(0, 0, 0, 1));
    // The look in the world, then back into the parent's space.
    Mat44 local = HeadRotate(HeadRotate(look, HeadRotationOnly(f)), Mat44_Transpose(parentRotation));
    // A partial weight blends from the joint's incoming rotation to the look rotation; at full
    // weight the look replaces it outright.
    if (s->weight < 1.0f) {
        const Quat from = Quat_FromMatrix(HeadRotationOnly(in.jointLocal));
        const Quat to = Quat_FromMatrix(local);
        local = Mat44_FromQuat(Quat_Slerp(from, to, Vec4_Splat(s->weight)));
    }
    // Only the rotation is tracked, so the joint keeps its incoming local offset.
    local.r[3] = in.jointLocal.r[3];
    *outLocal = local;
    return true;
}

void HeadTrack_Update(HeadTrackState* s, goScript* node) {
    // Without a source, or when gathering fails, no step runs, so the weight and timers stay
    // frozen rather than fading.
    if (g_headSources.gather == nullptr) return;
    HeadTrackFrame frame{};
    if (!g_headSources.gather(s, node, &frame)) return;
    Mat44 local;
    if (HeadTrack_Step(s, frame, &local) && g_headSources.writeJoint != nullptr)
        g_headSources.writeJoint(s, node, local);
}

void HeadTracking_Construct(void* state, const void* definition) {
    // A record shorter than the definition tracks nothing (zero weight) rather than read past it.
    HeadTrackDefinition d{};
    if (definition != nullptr && ActionRecord_Readable(definition, sizeof d))
        std::memcpy(&d, definition, sizeof d);
    // The zeroed fallback is valid input: its empty frames become identity, and its base weight of
    // 0 keeps the step from producing a matrix.
    HeadTrack_Init(static_cast<HeadTrackState*>(state), &d);
}

void HeadTracking_Update(void* state, goScript* node) {
    HeadTrack_Update(static_cast<HeadTrackState*>(state), node);
}

void HeadTracking_InstallIntoNodes() {
    // The table is static so that the pointer handed over stays valid after this function returns.
    // The third callback is empty because the state owns nothing allocated here.
    static constexpr HeadTrackingServices kServices = {&HeadTracking_Construct, &HeadTracking_Update,
                                                       [](void*) {}};
    HeadTracking_Install(&kServices);
}
