/*
 * Works out a creature's yaw step, speed limits, velocity corrections and wall side from values
 * the caller passes in. Nothing is remembered here: the side bit, turn timer and mode bits live in
 * the caller's data and are written back through pointers. Locomotion_ComputeTurn joins the
 * turning functions and returns a step that the caller adds to the yaw. The direction limit,
 * move-to-point and wall functions stand apart from it and share only the small vector helpers.
 */
#include "gameplay/movement/locomotion.h"

#include <cmath>

namespace {

constexpr float kInvTwoPi = 0.15915494f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRotationTimeMin = 1.1920929e-7f;
constexpr float kHalfSqrt2 = 0.70710677f;
constexpr float kReversalCos = -0.57357645f; // 125°
constexpr float kMoveToPointMaxSpeed = 75.0f;

Vec4 Flat(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

} // namespace

float MotionYaw_Wrap(float a) {
    // For a = 4, e is 7.142 and one full turn comes off, which gives -2.283.
    const float e = a + kPi;
    return e - kTwoPi * std::floor(e * kInvTwoPi) - kPi;
}

float MotionYaw_OfAxis(Vec4 z) {
    return std::atan2(Vec4_GetX(z), Vec4_GetZ(z));
}

Mat44 MotionYaw_Rotation(float yaw, Vec4 position) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    // The third row is the z axis (sin, 0, cos), so MotionYaw_OfAxis on it gives the same yaw
    // back, wrapped.
    return Mat44_FromRows(Vec4_Set(c, 0.0f, -s, 0.0f), Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f),
                          Vec4_Set(s, 0.0f, c, 0.0f), Vec4_WithW(position, 1.0f));
}

float Motion_Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

float Motion_Length3(Vec4 v) {
    const float s = Motion_Dot3(v, v);
    return s < 1.1754944e-38f ? 0.0f : std::sqrt(s);
}

Vec4 Motion_Normalize3(Vec4 v) {
    const float s = Motion_Dot3(v, v);
    // The negated test also catches NaN. A zero vector comes back as zero instead of dividing by
    // zero, which the direction limit relies on.
    if (!(s > 1e-30f)) return v;
    const float inv = 1.0f / std::sqrt(s);
    return Vec4_Set(Vec4_GetX(v) * inv, Vec4_GetY(v) * inv, Vec4_GetZ(v) * inv, Vec4_GetW(v));
}

float Locomotion_MaxSpeedForDirection(const MotionRuntimeParams& p, Vec4 d) {
    // The angle is measured from +Z, which is backwards: (0, 0, -1) gives 180 and takes maxSpeed,
    // (1, 0, 0) gives 90 and takes the sideways speed.
    const float phi = std::fabs(std::atan2(Vec4_GetX(d), Vec4_GetZ(d))) * (180.0f / kPi);
    if (phi < 45.0f && p.backwardsSpeed >= 0.0f) return p.backwardsSpeed;
    if (phi >= 135.0f) return p.maxSpeed;
    return p.sidewaysSpeed >= 0.0f ? p.sidewaysSpeed : p.maxSpeed;
}

float Locomotion_TurnTowardDirection(Vec4 xAxis, Vec4 zAxis, Vec4 d, float rotationTime, float dt) {
    // Both dots are negated because forward is -Z, so a direction straight ahead gives angle 0.
    const float across = -Motion_Dot3(xAxis, d), along = -Motion_Dot3(zAxis, d);
    // A target with no direction in the creature's plane holds the facing: a cleared input (zero)
    // would answer a half turn, a NaN one would reach the yaw.
    if (!std::isfinite(across) || !std::isfinite(along) || (across == 0.0f && along == 0.0f)) return 0.0f;
    const float angle = std::atan2(across, along);
    float fraction = 1.0f;
    // A shorter time skips the division and turns the whole angle at once, as does a dt of at
    // least rotationTime. With time 0.2 and dt 0.05, a 90° turn steps 22.5°.
    if (rotationTime >= kRotationTimeMin) {
        const float q = dt / rotationTime;
        if (q < 1.0f) fraction = q;
    }
    return fraction * angle;
}

Vec4 Locomotion_ChooseSide(Vec4 a, Vec4 b, float h, uint8_t* sideBit) {
    Vec4 dir;
    // When A is nearly vertical, little of it is left after flattening, so B gives the direction;
    // these tests must come before those on B.
    if (Vec4_GetY(a) > 0.9f) {
        *sideBit = 1;
        dir = b;
    } else if (Vec4_GetY(a) < -0.9f) {
        *sideBit = 0;
        dir = Vec4_Neg(b);
    } else if (Vec4_GetY(b) < -h) {
        *sideBit = 1;
        dir = a;
    } else if (Vec4_GetY(b) > h) {
        *sideBit = 0;
        dir = Vec4_Neg(a);
    } else {
        // Between -h and h the remembered side holds, so small wobbles do not flip it. With h =
        // 0.1, B's y going 0.15, -0.05, -0.15 gives bits 0, 0, 1.
        dir = *sideBit != 0 ? a : Vec4_Neg(a);
    }
    return Motion_Normalize3(Flat(dir));
}

float Locomotion_ComputeTurn(LocomotionTurn* t, const MotionRuntimeParams& p, float dt, bool apply) {
    if ((t->modeBits & kMotionModeSide) != 0) {
        // Works on a copy, so a trial call with apply false leaves the stored side alone.
        uint8_t side = t->sideBit;
        const Vec4 dir = Locomotion_ChooseSide(t->sideA, t->sideB, t->sideHysteresis, &side);
        if (apply) t->sideBit = side;
        // The platform's turn comes off after the wrap, so the result can lie slightly outside
        // [−π, π).
        return MotionYaw_Wrap(std::atan2(Vec4_GetX(dir), Vec4_GetZ(dir)) - t->yaw) - t->platformYawChange;
    }
    if ((t->modeBits & kMotionModeTurnToYaw) != 0) {
        const float diff = MotionYaw_Wrap(t->targetYaw - t->yaw);
        if (std::fabs(diff) > 0.001f && t->turnTimeLeft >= 0.001f) {
            // Dividing by the time left keeps the rate even if the caller applies each step: 1.0
            // rad with 0.5 s left and dt 0.1 steps 0.2, then 0.8 with 0.4 s left steps 0.2 again.
            const float q = dt / t->turnTimeLeft;
            if (apply) t->turnTimeLeft -= dt;
            return diff * (q < 1.0f ? q : 1.0f);
        }
        // Close enough or out of time: the rest is returned in one step, and later calls fall
        // through to the weighted sources.
        if (apply) t->modeBits = static_cast<uint8_t>(t->modeBits & ~kMotionModeTurnToYaw);
        return diff;
    }
    const bool padBlocked = (t->moveFlags & kMotionMoveFlagNoPadRotation) != 0;
    // The weights are not normalised and the sum is not wrapped. The block flag affects pad and
    // camera only, never this animation share.
    float result = p.rotationFromAnimation * MotionYaw_OfAxis(Motion_Normalize3(t->rootMotionZ));
    if (p.rotationFromPad > 0.0f && !padBlocked) {
        result += p.rotationFromPad *
                  Locomotion_TurnTowardDirection(t->xAxis, t->zAxis, t->padFacing, p.rotationTime, dt);
    }
    if (p.rotationFromCamera > 0.0f && !padBlocked) {
        result += p.rotationFromCamera *
                  Locomotion_TurnTowardDirection(t->xAxis, t->zAxis, t->cameraFacing, p.rotationTime, dt);
    }
    return result;
}

float Locomotion_RotationCompensationScale(bool compensate, float phase) {
    if (!compensate) return 1.0f;
    const float q = phase * 4.0f;
    const float x = q - std::floor(q);
    // The sum under the root stays between 0.5 and 1, so it never reaches zero. Phase 0 gives 1,
    // phase 0.125 gives 1.414, and the curve repeats every quarter.
    return 1.0f / std::sqrt((1.0f - x) * (1.0f - x) + x * x);
}

float Locomotion_AirLimitFactor(float dt) {
    // The power makes the factor independent of frame rate: 1/60 s gives 0.05 and 1/30 s gives
    // 0.0975, the same as two short frames.
    return 1.0f - std::pow(0.95f, dt * 60.0f);
}

float Locomotion_FollowFactor(float stiffness, float dt) {
    // Without this, a dt of 0 would give pow(0, 0) = 1 and so no follow at all.
    if (stiffness == 1.0f) return 1.0f;
    return 1.0f - std::pow(1.0f - stiffness, dt * 60.0f);
}

bool Locomotion_LimitDirectionChange(Vec4* velocity, const DirectionLimitInput& in,
                                     const LocomotionRates& rates) {
    const Vec4 w = *velocity;
    const Vec4 wFlat = Flat(w), rFlat = Flat(in.reference), cFlat = Flat(in.current);
    const float wLength = Motion_Length3(wFlat), rLength = Motion_Length3(rFlat),
                cLength = Motion_Length3(cFlat);
    const Vec4 wn = Motion_Normalize3(wFlat), rn = Motion_Normalize3(rFlat), cn = Motion_Normalize3(cFlat);
    const float rate = in.isEvade ? rates.evade : (in.touching ? rates.touching : rates.normal);
    const float maxAngle = rate * in.dt * kDegToRad;
    const float sharpCos = std::cos(in.dt * 300.0f * kDegToRad);
    const float wr = Motion_Dot3(wn, rn), cr = Motion_Dot3(cn, rn);
    // A larger cosine means a smaller angle. Limiting needs a wanted direction that held steady
    // since last frame (within 5° at 1/60 s, length within 1) while the actual travel still lags
    // it by more than this frame's allowance.
    const bool limiting = !(in.modeA || in.modeB || (Vec4_GetX(w) == 0.0f && Vec4_GetZ(w) == 0.0f) ||
                            wr < sharpCos || std::fabs(rLength - wLength) > 1.0f || cLength < 0.001f ||
                            Motion_Dot3(wn, cn) > std::cos(maxAngle) || cr > sharpCos);
    bool stop = false;
    // The reversal stop asks for more: the wanted direction held within 2° at 1/60 s, travel over
    // 125° away from it, and contacts but no touches. One contact with a non-zero flag cancels it.
    if (wr > std::cos(in.dt * 120.0f * kDegToRad) && in.allowStop && limiting && cr < kReversalCos &&
        in.contactCount > 0 && in.touchCount == 0) {
        bool flagged = false;
        for (int32_t i = 0; i < in.contactCount; ++i) flagged = flagged || in.contacts[i].flags != 0;
        stop = !flagged;
    }
    if ((in.forceStop && !in.forceStopOverride) || stop) {
        *velocity = Vec4_Zero();
        return true;
    }
    if (!limiting) return false;
    // Turns the current direction by maxAngle about this axis toward the wanted one. For exactly
    // opposite directions the axis is zero, and the result keeps the current direction.
    const Vec4 axis = Motion_Normalize3(Vec4_Cross3(cn, wn));
    const Vec4 n =
        Vec4_Add(Vec4_Scale(cn, std::cos(maxAngle)), Vec4_Scale(Vec4_Cross3(axis, cn), std::sin(maxAngle)));
    // Speed drops with the angle still to go: 60° apart with a 5° step keeps cos 55° = 0.57. The
    // floor of 0.1 stops a wide turn from halting or reversing the motion.
    const float keep = std::fmax(Motion_Dot3(n, wn), 0.1f);
    const Vec4 horizontal = Vec4_Scale(Flat(n), wLength * keep);
    *velocity = Vec4_Set(Vec4_GetX(horizontal), Vec4_GetY(w), Vec4_GetZ(horizontal), Vec4_GetW(w));
    return false;
}

Vec4 Locomotion_MoveToPointVelocity(Vec4 target, Vec4 position, float radius, float dt, Vec4 platformVelocity,
                                    const Mat44& inverseTransform, float rangeLimit, bool* outOfRange) {
    const Vec4 toTarget = Vec4_Sub(target, position);
    const Vec4 aim = Vec4_Sub(toTarget, Vec4_Set(0.0f, radius, 0.0f, 0.0f));
    // dt must not be zero. The platform velocity is in world space, so it comes off before the
    // transform to local.
    const Vec4 world = Vec4_Sub(Vec4_Scale(aim, 1.0f / dt), platformVelocity);
    Vec4 v = Mat44_Transform(Vec4_WithW(world, 0.0f), inverseTransform);
    // Measures the distance without the radius offset. The flag is only ever set, so the caller
    // must clear it beforehand.
    if (rangeLimit > 0.0f && Motion_Dot3(toTarget, toTarget) >= rangeLimit * rangeLimit) *outOfRange = true;
    const float s = Motion_Dot3(v, v);
    if (s > kMoveToPointMaxSpeed * kMoveToPointMaxSpeed)
        v = Vec4_Scale(v, kMoveToPointMaxSpeed / std::sqrt(s));
    return Vec4_WithW(v, 0.0f);
}

WallClassification Locomotion_ClassifyWallContacts(const MotionContact* contacts, int32_t count, Vec4 xAxis,
                                                   Vec4 zAxis) {
    WallClassification out;
    Vec4 sum = Vec4_Zero();
    int32_t walls = 0;
    for (int32_t i = 0; i < count; ++i) {
        const MotionContact& c = contacts[i];
        const float y = Vec4_GetY(c.normal);
        if ((c.flags & kMotionContactIgnoreWall) != 0 || !(y > -kHalfSqrt2 && y < kHalfSqrt2)) continue;
        sum = Vec4_Add(sum, Vec4_WithW(c.normal, 0.0f));
        ++walls;
    }
    // Facing walls can cancel out, which leaves no usable mean; the default side -1 is returned.
    if (walls == 0 || Motion_Dot3(sum, sum) < 1e-6f) return out;
    const Vec4 mean = Motion_Normalize3(sum);
    float best = -2.0f;
    for (int32_t i = 0; i < count; ++i) {
        const MotionContact& c = contacts[i];
        const float y = Vec4_GetY(c.normal);
        // Must stay the same filter as in the first pass, so that the body comes from a contact
        // that shaped the mean. On a tie the earlier contact wins.
        if ((c.flags & kMotionContactIgnoreWall) != 0 || !(y > -kHalfSqrt2 && y < kHalfSqrt2)) continue;
        const float d = Motion_Dot3(c.normal, mean);
        if (d > best) {
            best = d;
            out.body = c.body;
        }
    }
    out.normal = mean;
    const Vec4 t = Vec4_Neg(mean);
    // Near-horizontal normals can still average to a steep one: (0.8, -0.6, 0) and (-0.8, -0.6, 0)
    // give (0, -1, 0), which counts as above.
    if (Vec4_GetY(t) >= kHalfSqrt2) {
        out.side = 4;
        return out;
    }
    const float x = Motion_Dot3(zAxis, t);
    if (std::fabs(x) >= kHalfSqrt2) {
        // t points into the wall and forward is -Z, so a wall straight ahead gives x = -1 and side
        // 0.
        out.side = x > 0.0f ? 3 : 0;
    } else {
        out.side = Motion_Dot3(xAxis, t) >= 0.0f ? 1 : 2;
    }
    return out;
}
