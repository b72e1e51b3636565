/*
 * Turns the view towards a locked creature by rewriting the orbit's angles and rebuilding the
 * camera matrix. Update resolves a joint of the target to a world point, eases that point in from
 * where the camera was looking, then measures how far it lies off the view axis and turns if
 * needed. The blend state stays in the LockOnFraming members between calls, so one instance has to
 * see consecutive frames. Creature queries go through a global record of function pointers; while
 * jointPoint is unset, Update returns before it touches the angles.
 */
#include "gameplay/camera/camera_lock_on.h"

#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_frame.h"
#include "core/math/vec4_ops.h"

#include <algorithm>
#include <cmath>

namespace camera {

namespace {

constexpr float kLockRadToDeg = 57.295776f;
constexpr float kLockDegToRad = 0.017453292f;
// Arc-length samples of the blend curve.
constexpr int kCurveSamples = 16;

LockOnAnswers g_lockOnAnswers;

Vec4 LockSub(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetX(a) - Vec4_GetX(b), Vec4_GetY(a) - Vec4_GetY(b), Vec4_GetZ(a) - Vec4_GetZ(b), 0.0f);
}
Vec4 LockAdd(Vec4 a, Vec4 b, float t) {
    return Vec4_Set(Vec4_GetX(a) + Vec4_GetX(b) * t, Vec4_GetY(a) + Vec4_GetY(b) * t,
                    Vec4_GetZ(a) + Vec4_GetZ(b) * t, 1.0f);
}
float LockDot(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
float LockLength(Vec4 v) {
    return std::sqrt(LockDot(v, v));
}
// A vector of 1e-6 or shorter gives zero instead of a division by almost nothing.
Vec4 LockUnit(Vec4 v) {
    const float l = LockLength(v);
    return l > 1e-6f ? Vec4_Set(Vec4_GetX(v) / l, Vec4_GetY(v) / l, Vec4_GetZ(v) / l, 0.0f) : Vec4_Zero();
}
float LockSign(float v) {
    return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
}
// Cubic Bezier. The weights sum to 1, so starting from the origin adds nothing: at t = 0.5 they
// are 0.125, 0.375, 0.375 and 0.125.
Vec4 Bezier(const Vec4 p[4], float t) {
    const float u = 1.0f - t;
    const float w[4] = {u * u * u, 3.0f * u * u * t, 3.0f * u * t * t, t * t * t};
    Vec4 out = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i) out = LockAdd(out, Vec4_Set(Vec4_GetX(p[i]), Vec4_GetY(p[i]), Vec4_GetZ(p[i]), 0.0f), w[i]);
    return out;
}
// The point at the share s of the curve's length (sampled).
Vec4 AlongByLength(const Vec4 p[4], float s) {
    // Running length at each sample. Equal steps of t cover unequal distances, so the table turns
    // a share of the length back into a t.
    float lengths[kCurveSamples + 1] = {};
    Vec4 last = p[0];
    for (int i = 1; i <= kCurveSamples; ++i) {
        const Vec4 q = Bezier(p, float(i) / kCurveSamples);
        lengths[i] = lengths[i - 1] + LockLength(LockSub(q, last));
        last = q;
    }
    const float want = std::clamp(s, 0.0f, 1.0f) * lengths[kCurveSamples];
    if (lengths[kCurveSamples] <= 1e-6f) return p[3];
    int i = 1;
    while (i < kCurveSamples && lengths[i] < want) ++i;
    // On a curve with evenly spaced samples, s = 0.5 stops at i = 8 with f = 1, which gives t = (7
    // + 1) / 16 = 0.5.
    const float span = lengths[i] - lengths[i - 1];
    const float f = span > 1e-6f ? (want - lengths[i - 1]) / span : 0.0f;
    return Bezier(p, (float(i - 1) + f) / kCurveSamples);
}

} // namespace

LockOnAnswers& LockOn_Answers() {
    return g_lockOnAnswers;
}

// A side factor up to 0.7 gives 10 degrees and 0.85 gives 5; from 0.91 the floor of 0.3 holds it
// at 3.
float LockOnFraming::Threshold(float c) {
    return std::max(1.0f - std::clamp(c - 0.7f, 0.0f, 0.3f) * 3.3333333f, 0.3f) * 10.0f;
}

void LockOnFraming::Update(Frame* frame, ControlState* control, Mat44* cameraMatrix, const LockOnInput& in) {
    if (!in.Active || in.Target == nullptr || !IsUnconstrained(frame->OrbitControl.YawRange)) {
        Target = nullptr;
        Initialised = false;
        return;
    }
    const LockOnAnswers& a = g_lockOnAnswers;
    // 1.
    if (in.ButtonHeld) {
        // The first held frame drops the target, so step 2 starts a fresh blend in button mode.
        if (!ButtonMode) {
            ButtonMode = true;
            Target = nullptr;
        } else if (Initialised && BlendLeft <= 0.0f) {
            // Once the button's blend has run out the view is left alone. The cleared target makes
            // the release start a new blend.
            Target = nullptr;
            return;
        }
    } else {
        ButtonMode = false;
    }
    const Mat44& m = *cameraMatrix;
    const Vec4 position = m.r[3], xAxis = m.r[0], yAxis = m.r[1];
    const Vec4 forward = Vec4_Set(-Vec4_GetX(m.r[2]), -Vec4_GetY(m.r[2]), -Vec4_GetZ(m.r[2]), 0.0f);
    auto pointOf = [&](int16_t joint, Vec4* out) {
        return a.jointPoint != nullptr && a.jointPoint(in.Target, joint, out);
    };
    // 2.
    if (Target == nullptr || Target != in.Target) {
        Vec4 p;
        if (!pointOf(-1, &p)) p = LockAdd(position, forward, 1.0f);
        // The start lies on the present view axis at the target's distance, so the blend begins
        // without a jump.
        StartPoint = LockAdd(position, forward, LockLength(LockSub(p, position)));
        Joint = -1;
        if (a.findJoint != nullptr) {
            Joint = a.findJoint(in.Target, "JOBack2");
            if (Joint < 0) Joint = a.findJoint(in.Target, "JOPelvis1");
        }
        // Both cases are above zero, so the division by BlendTime below holds. A LockValue of 0
        // gives 0.5 seconds.
        BlendTime = ButtonMode ? 0.25f : std::clamp(in.LockValue, 0.5f, 0.7f);
        BlendLeft = BlendTime;
        Target = in.Target;
        Initialised = true;
        CurveReady = false;
    }
    // 3.
    Vec4 d;
    if (!pointOf(Joint, &d) && !(Joint >= 0 && pointOf(-1, &d))) return;
    // The two curve offsets are fixed once per target, while the end point d is read again on each
    // call and follows the creature.
    if (!CurveReady) {
        CurveReady = true;
        const float l = LockLength(LockSub(d, StartPoint));
        const Vec4 u = LockUnit(LockSub(d, position));
        const Vec4 f = LockUnit(Vec4_Cross3(Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), u));
        // The first control point bulges to the side of the camera the target is on, by a fifth of
        // the distance to cover: 5 units give 1.
        const float sx = LockSign(LockDot(LockSub(d, position), xAxis));
        const float sf = LockSign(LockDot(LockSub(StartPoint, d), f));
        CurveOffset = Vec4_Set(Vec4_GetX(xAxis) * sx * 0.2f * l, Vec4_GetY(xAxis) * sx * 0.2f * l,
                               Vec4_GetZ(xAxis) * sx * 0.2f * l, 0.0f);
        CurveAxis = Vec4_Set(Vec4_GetX(f) * sf * 0.2f * l, Vec4_GetY(f) * sf * 0.2f * l,
                             Vec4_GetZ(f) * sf * 0.2f * l, 0.0f);
    }
    // 4.
    bool curveBlend = false;
    if (BlendLeft > 0.0f) {
        BlendLeft -= in.Dt;
        float s = std::clamp(1.0f - std::max(BlendLeft, 0.0f) / BlendTime, 0.0f, 1.0f);
        s = s * s * (3.0f - 2.0f * s);
        if (ButtonMode) {
            d = LockAdd(StartPoint, LockSub(d, StartPoint), s);
        } else {
            const Vec4 points[4] = {StartPoint, LockAdd(StartPoint, CurveOffset, 1.0f), LockAdd(d, CurveAxis, 1.0f), d};
            d = AlongByLength(points, s);
            curveBlend = true;
        }
    }
    (void)yAxis;
    // 5.
    const Vec4 dir = LockUnit(LockSub(d, position));
    // The clamp keeps rounding from pushing the dot product outside the domain of acos.
    const float alpha = std::acos(std::clamp(LockDot(forward, dir), -1.0f, 1.0f)) * kLockRadToDeg;
    float beta = 0.0f;
    // While the button is held or the curve runs, beta stays 0 and the view follows the point
    // exactly.
    if (!in.ButtonHeld && !curveBlend)
        beta = Threshold(std::fabs(LockDot(LockUnit(LockSub(d, in.PlayerPosition)), xAxis)));
    // 6.
    if (alpha < beta || alpha == 0.0f) return;
    float yaw, pitch;
    YawPitchFromDirection(dir, &yaw, &pitch, false);
    // The view stops with the target at the edge of the cone instead of centring it: a target 12
    // degrees to the right with beta 10 turns a level view by 2 degrees.
    yaw = WrapDegrees(yaw + LockSign(LockDot(xAxis, dir)) * beta);
    frame->Orbit.ViewYaw = yaw;
    if (in.ButtonHeld) frame->Orbit.ViewPitch = pitch;
    // The control state gets the same angles, so that it agrees with the orbit.
    control->Yaw = frame->Orbit.ViewYaw;
    control->Pitch = frame->Orbit.ViewPitch;
    frame->CosViewYaw = std::cos(yaw * kLockDegToRad);
    frame->SinViewYaw = std::sin(yaw * kLockDegToRad);
    Mat44::Mul(OrbitToMatrix(frame->Orbit), *cameraMatrix, frame->Space);
    control->ClearRecenters();
}

} // namespace camera
