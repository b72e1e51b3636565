/*
 * Turns camera control, recenter and constraint records, together with the user's settings, into
 * one ControlParams block, and steers the yaw and pitch of a ControlState with it. Angles are in
 * degrees, and limits are kept as a centre and a half width so that the range helpers can work
 * across ±180. BuildControlParams makes a block and BlendControlParams mixes two of them.
 * ControlState::Update then works out the recenter moves and the range pushes as deltas without
 * touching the angles, and IntegrateInput adds them to the input and writes Yaw and Pitch. The
 * user settings and the player callbacks are shared by all of this at file level.
 */
#include "gameplay/camera/camera_control.h"

#include "core/math/vec4_ops.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_setup.h"
#include "render/fx/blend/fx_tween.h"

#include <algorithm>
#include <cmath>

namespace camera {

namespace {

// Degrees per radian; std::atan2 gives radians while the angles here are degrees.
constexpr float kControlRadToDeg = 57.295776f;

// Read afresh at each use: a changed invert flag acts at the next IntegrateInput, but a changed
// speed step acts when a block's speeds are next resolved, because ResolveControlSpeeds bakes the
// scale into the block.
UserControlSettings g_settings;
// Its ridingVehicleVelocity callback may be null; ApplyConstraints tests it before the call.
ControlPlayerAnswers g_playerAnswers;

// t is not clamped, so a value outside 0 to 1 extrapolates.
float ControlLerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// std::fmod keeps the sign of its first argument, so -90 stays -90 and needs the added turn to
// become 270. A difference of exactly 360 comes back as 0, which the range helpers read as a
// closed range, not a full circle.
float ControlMod360(float v) {
    float m = std::fmod(v, 360.0f);
    if (m < 0.0f) m += 360.0f;
    return m;
}

// The axis's values of a block: 0 yaw, 1 pitch.
struct RecenterAxisTiming {
    // A start below 0 means that this kind of recenter is unset. The time pair is measured against
    // frame time, the move pair against the distance moved.
    float timeStart, timeDuration, moveStart, moveDistance;
    // The angle may rest inside trigger without a recenter, is brought back into ret, and stays
    // within constraint in either case.
    AngleRange trigger, ret, constraint;
};

// The limits come from the block and not from the recenter, so a recenter that was saved earlier
// still obeys the current frame's limits. The braces fill the struct by position, so the order
// must match its fields.
RecenterAxisTiming RecenterTimingOf(const RecenterParams& r, const ControlParams& block, int32_t axis) {
    if (axis == 0)
        return {r.TimeStartH, r.TimeDurationH, r.MoveStartH, r.MoveDistanceH, r.TriggerYaw, r.ReturnYaw,
                block.YawRange};
    return {r.TimeStartV, r.TimeDurationV, r.MoveStartV, r.MoveDistanceV, r.TriggerPitch, r.ReturnPitch,
            block.PitchRange};
}

// The pair blend of the timing and movement values: linear when both starts are set, the set
// one when only one is, unset when none.
void ControlBlendPair(float as, float av, float bs, float bv, float t, float* os, float* ov) {
    // Zero counts as set. A plain blend with an unset side would go wrong: starts of -1 and 2 at t
    // 0.1 would give -0.7, which reads as unset, whereas this gives 2.
    if (as >= 0.0f && bs >= 0.0f) {
        *os = ControlLerp(as, bs, t);
        *ov = ControlLerp(av, bv, t);
    } else if (as >= 0.0f) {
        *os = as, *ov = av;
    } else if (bs >= 0.0f) {
        *os = bs, *ov = bv;
    } else {
        *os = -1.0f, *ov = 0.0f;
    }
}

// While this is true, input can't cancel the recenter. A positive Hold covers the whole wait, then
// the move up to that share of its progress before easing: with Hold 0.5 the first half of the
// move is protected. The cleared value of -1 holds nothing.
bool RecenterHolds(const RecenterStep& s) {
    if (!s.Active) return false;
    return (s.Phase == 0 && s.Hold > 0.0f) || (s.Phase == 1 && s.Hold > s.Progress);
}

// Back to phase 0, so the wait has to build up again from zero before the next move.
void RecenterClear(RecenterStep* s) {
    s->Phase = 0;
    s->Progress = 0.0f;
    s->Active = false;
    s->Hold = -1.0f;
}

// Phase 2 means arrived. It differs from a clear in that ConstraintPush now keeps the axis to its
// return range. Hold may stay as it is, since an inactive step doesn't hold.
void RecenterDone(RecenterStep* s) {
    s->Phase = 2;
    s->Progress = 0.0f;
    s->Active = false;
}

// The shortest-arc move of an angle towards a target by the share f of the way.
float RecenterMoveShare(float angle, float target, float f) {
    // The inner wrap picks the short way round: from 170 to -170 the difference of -340 becomes
    // 20, so a share of 0.25 gives 175.
    return WrapDegrees(angle + WrapDegrees(target - angle) * f);
}

} // namespace

UserControlSettings& Control_UserSettings() {
    return g_settings;
}

ControlPlayerAnswers& Control_PlayerAnswers() {
    return g_playerAnswers;
}

// The negated test also sends NaN to 0. Halves round away from zero, so 4.5 gives 5, and 12.3 is
// capped to 10.
uint8_t Control_SpeedStep(float value) {
    if (!(value > 0.0f)) return 0;
    return static_cast<uint8_t>(std::min(std::lround(value), 10L));
}

float UserScaleOfStep(uint8_t step, float min, float max) {
    const float s = static_cast<float>(std::min<uint8_t>(step, 10));
    if (step <= 4) return s * 0.2f * (1.0f - min) + min;
    return (s - 5.0f) * 0.2f * (max - 1.0f) + 1.0f;
}

void UserControlScaleOf(const dc::tCameraControlScale* scale, bool mouse, float* horizontal, float* vertical) {
    *horizontal = *vertical = 1.0f;
    // Without a scale record both factors stay at 1, so the control's own speeds apply unchanged.
    if (scale == nullptr) return;
    const UserControlSettings& u = g_settings;
    const bool aiming = scale->UserMode == 1;
    // Steps: camera, camera mouse, aim, mouse aim; horizontal 0-3, vertical 4-7.
    const int32_t slot = (aiming ? 2 : 0) + (mouse ? 1 : 0);
    // Aiming with the mouse gives slot 3, so the horizontal step is entry 3 and the vertical step
    // entry 7.
    const uint8_t sh = u.SpeedSteps[slot], sv = u.SpeedSteps[slot + 4];
    // The curve runs from 1/CurveP at step 0 to 1/CurveQ at step 10, hence the tests against zero.
    // With CurveP 4, CurveQ 1 and power 1, step 5 gives 0.25 + 0.75 * 0.5 = 0.625.
    if (mouse && u.MouseCurve && u.CurveP != 0.0f && u.CurveQ != 0.0f) {
        const float m = 1.0f / u.CurveP +
                        (1.0f / u.CurveQ - 1.0f / u.CurveP) * std::pow(std::min<float>(sh, 10.0f) * 0.1f, u.CurvePower);
        *horizontal = *vertical = m;
        // On this path the horizontal step drives both axes; the vertical step, the record's min
        // and max and the fixed mouse factors below play no part.
        return;
    }
    *horizontal = UserScaleOfStep(sh, scale->HorizontalMin, scale->HorizontalMax);
    *vertical = UserScaleOfStep(sv, scale->VerticalMin, scale->VerticalMax);
    // Fixed mouse gains on top of the step scale: at step 5 the factors are 2.0 and 2.4, or 2.8
    // for both when aiming.
    if (mouse) {
        *horizontal *= aiming ? 2.8f : 2.0f;
        *vertical *= aiming ? 2.8f : 2.4f;
    }
}

void UserControlScale(uint8_t controlType, bool mouse, float* horizontal, float* vertical) {
    UserControlScaleOf(Camera_ControlScale(controlType), mouse, horizontal, vertical);
}

// Fills Valid and the speeds and nothing else in the block; ranges and recenter values are written
// by the later steps of BuildControlParams.
void ResolveControlSpeeds(ControlParams* b, const dc::tCameraControl* c, bool mouse) {
    if (c == nullptr) {
        // Valid 0 makes IntegrateInput drop the input and makes Update keep the view of the frame.
        // The speeds are zeroed too, so that a reused block carries no old ones.
        b->Valid = 0;
        b->RotationSpeed = 0.0f, b->RotationMaxThreshold = 0.0f, b->RotationMaxVelocity = 0.0f;
        b->RotationAcceleration = 0.0f, b->RotationDecay = 0.0f, b->RotationSoftConstraintRatio = 0.0f;
        b->RotationAimFriction = 0.0f, b->RotationStrafeAssist = 0.0f;
        b->ElevationSpeed = 0.0f, b->ElevationMaxThreshold = 0.0f, b->ElevationMaxVelocity = 0.0f;
        b->ElevationAcceleration = 0.0f, b->ElevationDecay = 0.0f, b->ElevationSoftConstraintRatio = 0.0f;
        b->ElevationAimFriction = 0.0f, b->ElevationStrafeAssist = 0.0f;
        return;
    }
    float h = 1.0f, v = 1.0f;
    UserControlScale(c->ControlType, mouse, &h, &v);
    b->Valid = 1;
    b->RotationSpeed = c->RotationSpeed * h;
    // Compared with the stick deflection in IntegrateAxis, not with a speed, so the user's scale
    // must not touch it.
    b->RotationMaxThreshold = c->RotationMaxThreshold;
    b->RotationMaxVelocity = c->RotationMaxVelocity * h;
    // Scaled twice because speed grows with h: at h 2 the top speed doubles and the acceleration
    // is four times as high, so the top speed is reached in half the time.
    b->RotationAcceleration = c->RotationAcceleration * h * h;
    b->RotationDecay = c->RotationDecay;
    b->RotationSoftConstraintRatio = c->RotationSoftConstraintRatio;
    b->RotationAimFriction = c->RotationAimFriction;
    b->RotationStrafeAssist = c->RotationStrafeAssist;
    b->ElevationSpeed = c->ElevationSpeed * v;
    b->ElevationMaxThreshold = c->ElevationMaxThreshold;
    b->ElevationMaxVelocity = c->ElevationMaxVelocity * v;
    b->ElevationAcceleration = c->ElevationAcceleration * v * v;
    b->ElevationDecay = c->ElevationDecay;
    b->ElevationSoftConstraintRatio = c->ElevationSoftConstraintRatio;
    b->ElevationAimFriction = c->ElevationAimFriction;
    b->ElevationStrafeAssist = c->ElevationStrafeAssist;
}

// --- ranges ----------------------------------------------------------------------------------------

AngleRange RangeFromLimits(float value, float max, float reference, float right, float left) {
    // A max of 0 or more asks for a symmetric range about value, and the right and left limits are
    // then ignored.
    if (max >= 0.0f) return {value, max};
    // Counts upwards from right to left, so limits may straddle ±180: right 170 and left -170 give
    // a half of 10 about 180. With a reference, right -30, left 50 and reference 100 give a half
    // of 40 about 110, that is 70 to 150.
    const float half = ControlMod360(left - right) * 0.5f;
    return {WrapDegrees(right + half + reference), half};
}

// For a range across ±180, low comes out above high: centre 180 with half 10 gives 170 and -170.
// LimitsToRange reads such a pair correctly.
void RangeToLimits(AngleRange range, float* low, float* high) {
    *low = WrapDegrees(range.Centre - range.Half);
    *high = WrapDegrees(range.Centre + range.Half);
}

// Goes upwards from low to high, so the order of the arguments matters: 170 to -170 is 20 degrees
// wide, while -170 to 170 is 340 wide.
AngleRange LimitsToRange(float low, float high) {
    const float half = ControlMod360(high - low) * 0.5f;
    return {WrapDegrees(low + half), half};
}

// The clamp works on the offset from the centre, which makes it correct across ±180: with centre
// 180 and half 10, an angle of -160 is 20 off and ends at -170. Half must not be negative, because
// std::clamp needs its lower bound first.
float ClampToRange(AngleRange range, float angle) {
    const float r = std::clamp(WrapDegrees(angle - range.Centre), -range.Half, range.Half);
    return WrapDegrees(range.Centre + r);
}

// The half degree of slack lets an angle that was just clamped to an end still count as inside
// after rounding. It also means a closed range contains the angles within 0.5 of its centre.
bool InRange(AngleRange range, float angle) {
    return std::fabs(WrapDegrees(angle - range.Centre)) <= range.Half + 0.5f;
}

// Not symmetric: when both ranges limit the angle, the result lies within A, even if they don't
// meet. Callers therefore pass the limit that must hold as the first argument.
AngleRange IntersectRanges(AngleRange a, AngleRange b) {
    if (IsUnconstrained(a)) return b;
    if (IsUnconstrained(b) || a.Half == 0.0f) return a;
    // B in A's own frame: A is [−ha, ha] about 0.
    const float ha = a.Half, hb = std::max(b.Half, 0.0f);
    // The short-way distance between the centres, so the rest can work on plain numbers around A's
    // centre.
    const float c = WrapDegrees(b.Centre - a.Centre);
    float lo = c - hb, hi = c + hb;
    // B wrapping around A's ends: the longer of the two pieces inside A.
    if (hi > 180.0f || lo < -180.0f) {
        // An AngleRange can hold only one interval, so one piece has to be given up. With A's half
        // 170 and B at 170 ± 30, the pieces inside A are 140 to 170 and -170 to -160; the first is
        // longer and is kept.
        const float lo2 = hi > 180.0f ? -180.0f : lo + 360.0f;
        const float hi2 = hi > 180.0f ? hi - 360.0f : 180.0f;
        const float loA = std::max(lo, -ha), hiA = std::min(hi, ha);
        const float loB = std::max(lo2, -ha), hiB = std::min(hi2, ha);
        // A piece that misses A gets a negative length and so loses to one that meets it. On a tie
        // the first piece stays.
        const float lenA = hiA - loA, lenB = hiB - loB;
        if (lenB > lenA) lo = lo2, hi = hi2;
    }
    const float l = std::max(lo, -ha), h = std::min(hi, ha);
    // For A 0 ± 30 and B 40 ± 20, the shared part is 20 to 30, returned as 25 ± 5.
    if (l <= h) return {WrapDegrees(a.Centre + (l + h) * 0.5f), (h - l) * 0.5f};
    // No overlap: closed at the end of A nearer to B.
    const float end = std::fabs(WrapDegrees(c - ha)) <= std::fabs(WrapDegrees(c + ha)) ? ha : -ha;
    // Half 0 pins the angle there: for A 0 ± 30 and B 90 ± 10 the result is 30 with half 0.
    return {WrapDegrees(a.Centre + end), 0.0f};
}

// The half width blends evenly, but the centre leans towards the narrower range, since the centre
// of a very wide range says little about where the view should be.
AngleRange BlendRanges(AngleRange a, AngleRange b, float t) {
    const bool au = IsUnconstrained(a), bu = IsUnconstrained(b);
    // The free side counts as a half of 180 and its centre is ignored, so a limit closes in about
    // its own centre: from free to a half of 40, t 0.5 gives 110.
    if (au) return bu ? a : AngleRange{b.Centre, 180.0f + (b.Half - 180.0f) * t};
    if (bu) return {a.Centre, a.Half + (180.0f - a.Half) * t};
    const float wa = (1.0f - t) * (180.0f - a.Half) / 180.0f;
    const float wb = t * (180.0f - b.Half) / 180.0f;
    // Halves of 90 and 0 at t 0.5 weigh 0.25 and 0.5, which puts the centre two thirds of the way
    // to b. When both weights are 0, t is used instead of dividing by zero.
    const float share = wa + wb > 0.0f ? wb / (wa + wb) : t;
    return {LerpAngle(a.Centre, b.Centre, share), ControlLerp(a.Half, b.Half, t)};
}

void BlendControlParams(const ControlParams& a, const ControlParams& b, ControlParams* out, float t) {
    // Built in a local, so out may be the same object as a or b.
    ControlParams o;
    if (a.Valid != 0 && b.Valid != 0) {
        o = a;
        o.Valid = 1;
        // The speeds are blended as one flat run of floats. A new speed field has to lie inside
        // that run and be counted in both the assert and the loop.
        const float* pa = &a.RotationSpeed;
        const float* pb = &b.RotationSpeed;
        float* po = &o.RotationSpeed;
        // The 16 speeds lie in order from RotationSpeed to ElevationStrafeAssist.
        static_assert(offsetof(ControlParams, ElevationStrafeAssist) - offsetof(ControlParams, RotationSpeed) ==
                      15 * sizeof(float));
        for (int i = 0; i < 16; ++i) po[i] = ControlLerp(pa[i], pb[i], t);
    } else {
        // With one valid block its speeds are taken whole; blending with the zeros of a block
        // without control would slow the camera during the change.
        o = b.Valid != 0 ? b : a;
    }
    // Ranges and recenter values blend whatever Valid says, because BuildControlParams gives a
    // block without control usable ranges as well.
    o.YawRange = BlendRanges(a.YawRange, b.YawRange, t);
    o.PitchRange = BlendRanges(a.PitchRange, b.PitchRange, t);
    ControlBlendPair(a.TimeStartH, a.TimeDurationH, b.TimeStartH, b.TimeDurationH, t, &o.TimeStartH, &o.TimeDurationH);
    ControlBlendPair(a.TimeStartV, a.TimeDurationV, b.TimeStartV, b.TimeDurationV, t, &o.TimeStartV, &o.TimeDurationV);
    ControlBlendPair(a.MoveStartH, a.MoveDistanceH, b.MoveStartH, b.MoveDistanceH, t, &o.MoveStartH, &o.MoveDistanceH);
    ControlBlendPair(a.MoveStartV, a.MoveDistanceV, b.MoveStartV, b.MoveDistanceV, t, &o.MoveStartV, &o.MoveDistanceV);
    o.EaseIn = ControlLerp(a.EaseIn, b.EaseIn, t);
    o.EaseOut = ControlLerp(a.EaseOut, b.EaseOut, t);
    o.LengthIn = ControlLerp(a.LengthIn, b.LengthIn, t);
    o.LengthOut = ControlLerp(a.LengthOut, b.LengthOut, t);
    o.TriggerYaw = BlendRanges(a.TriggerYaw, b.TriggerYaw, t);
    o.TriggerPitch = BlendRanges(a.TriggerPitch, b.TriggerPitch, t);
    o.ReturnYaw = BlendRanges(a.ReturnYaw, b.ReturnYaw, t);
    o.ReturnPitch = BlendRanges(a.ReturnPitch, b.ReturnPitch, t);
    *out = o;
}

// --- records ---------------------------------------------------------------------------------------

RecenterParams ResolveRecenter(const dc::tCameraRecenter* r, float cameraYaw, float playerYaw, float cameraPitch) {
    // Timing values that are not set below keep the defaults of RecenterParams.
    RecenterParams p;
    if (r == nullptr) {
        // Without a record the ranges are left wide, and the intersections in BuildControlParams
        // then cut them to the block's own limits.
        p.TriggerYaw = p.ReturnYaw = {0.0f, 360.0f};
        p.TriggerPitch = p.ReturnPitch = {0.0f, 90.0f};
        return p;
    }
    // A shared start of 0 or more overrides both axis-specific pairs, duration included. Otherwise
    // each axis keeps its own pair, where a negative start leaves it unset.
    if (r->TimeStart >= 0.0f) {
        p.TimeStartH = p.TimeStartV = r->TimeStart;
        p.TimeDurationH = p.TimeDurationV = r->TimeDuration;
    } else {
        p.TimeStartH = r->TimeStartHorizontal, p.TimeDurationH = r->TimeDurationHorizontal;
        p.TimeStartV = r->TimeStartVertical, p.TimeDurationV = r->TimeDurationVertical;
    }
    if (r->MoveStart >= 0.0f) {
        p.MoveStartH = p.MoveStartV = r->MoveStart;
        p.MoveDistanceH = p.MoveDistanceV = r->MoveDistance;
    } else {
        p.MoveStartH = r->MoveStartHorizontal, p.MoveDistanceH = r->MoveDistanceHorizontal;
        p.MoveStartV = r->MoveStartVertical, p.MoveDistanceV = r->MoveDistanceVertical;
    }
    p.EaseIn = r->EaseIn, p.EaseOut = r->EaseOut, p.LengthIn = r->LengthIn, p.LengthOut = r->LengthOut;
    // a is the centre of a symmetric range and b the yaw that the right and left limits are
    // measured from. In the legacy space these differ: the camera's yaw and the player's yaw. The
    // default case measures both from yaw 0.
    float a = cameraYaw, b = playerYaw;
    switch (r->RotationSpace) {
    case kLegacy:
        break;
    case kPlayer:
        a = b;
        break;
    case kCamera:
        b = a;
        break;
    default:
        a = b = 0.0f;
        break;
    }
    p.TriggerYaw = RangeFromLimits(a, r->YawRange, b, r->TriggerRight, r->TriggerLeft);
    p.ReturnYaw = RangeFromLimits(a, r->YawRange, b, r->ReturnRight, r->ReturnLeft);
    // Right and left have no counterpart that turns here: the down and up limits are absolute
    // pitches, hence the reference of 0, while a symmetric range sits about the current pitch.
    p.TriggerPitch = RangeFromLimits(cameraPitch, r->PitchRange, 0.0f, r->TriggerDown, r->TriggerUp);
    p.ReturnPitch = RangeFromLimits(cameraPitch, r->PitchRange, 0.0f, r->ReturnDown, r->ReturnUp);
    return p;
}

// Must mirror RecenterParams_Of field by field. A field missing from either is lost when StepAxis
// rebuilds the recenter from the block.
void RecenterParams_Apply(ControlParams* b, const RecenterParams& r) {
    b->TimeStartH = r.TimeStartH, b->TimeDurationH = r.TimeDurationH;
    b->TimeStartV = r.TimeStartV, b->TimeDurationV = r.TimeDurationV;
    b->MoveStartH = r.MoveStartH, b->MoveDistanceH = r.MoveDistanceH;
    b->MoveStartV = r.MoveStartV, b->MoveDistanceV = r.MoveDistanceV;
    b->EaseIn = r.EaseIn, b->EaseOut = r.EaseOut, b->LengthIn = r.LengthIn, b->LengthOut = r.LengthOut;
    b->TriggerYaw = r.TriggerYaw, b->TriggerPitch = r.TriggerPitch;
    b->ReturnYaw = r.ReturnYaw, b->ReturnPitch = r.ReturnPitch;
}

// Gives StepAxis the recenter of the current block for an axis on which none was started
// explicitly.
RecenterParams RecenterParams_Of(const ControlParams& b) {
    RecenterParams r;
    r.TimeStartH = b.TimeStartH, r.TimeDurationH = b.TimeDurationH;
    r.TimeStartV = b.TimeStartV, r.TimeDurationV = b.TimeDurationV;
    r.MoveStartH = b.MoveStartH, r.MoveDistanceH = b.MoveDistanceH;
    r.MoveStartV = b.MoveStartV, r.MoveDistanceV = b.MoveDistanceV;
    r.EaseIn = b.EaseIn, r.EaseOut = b.EaseOut, r.LengthIn = b.LengthIn, r.LengthOut = b.LengthOut;
    r.TriggerYaw = b.TriggerYaw, r.TriggerPitch = b.TriggerPitch;
    r.ReturnYaw = b.ReturnYaw, r.ReturnPitch = b.ReturnPitch;
    return r;
}

// Replaces all six ranges of the block and leaves speeds and timing alone.
void ApplyConstraints(ControlParams* block, const dc::tCameraControlConstraints& c, float cameraYaw, float playerYaw,
                      float cameraPitch) {
    // a and b place the hard yaw limit; e and d place the trigger and return ranges. Each pair is
    // a symmetric centre followed by the reference for right and left.
    float a = cameraYaw, b = playerYaw, e = 0.0f, d = 0.0f;
    switch (c.RotationSpace) {
    case kLegacy:
        e = a, d = b;
        break;
    case kPlayer:
        a = e = d = b;
        break;
    case kCamera:
        b = e = d = a;
        break;
    case kCustom4: {
        Vec4 v;
        if (g_playerAnswers.ridingVehicleVelocity != nullptr && g_playerAnswers.ridingVehicleVelocity(&v)) {
            const float vx = Vec4_GetX(v), vz = Vec4_GetZ(v);
            // The yaw of the horizontal direction of travel, where motion along -Z is yaw 0. Near
            // standstill that direction is undefined, so a stays at the camera's yaw.
            if (std::sqrt(vx * vx + vz * vz) > 1e-5f) a = std::atan2(-vx, -vz) * kControlRadToDeg;
        }
        b = a;
        // The hard limit follows the vehicle while the trigger and return ranges stay with the
        // player.
        e = d = playerYaw;
        break;
    }
    case kCustom5:
        // The hard limit sits about the player, the trigger and return ranges about the camera.
        e = d = a;
        a = b;
        break;
    default:
        a = b = e = d = 0.0f;
        break;
    }
    block->YawRange = RangeFromLimits(a, c.RotationMax, b, c.RotationRight, c.RotationLeft);
    block->PitchRange = RangeFromLimits(cameraPitch, c.ElevationMax, 0.0f, c.ElevationMaxDown, c.ElevationMaxUp);
    block->TriggerYaw = RangeFromLimits(e, c.YawRange, d, c.TriggerRight, c.TriggerLeft);
    block->TriggerPitch = RangeFromLimits(cameraPitch, c.PitchRange, 0.0f, c.TriggerDown, c.TriggerUp);
    block->ReturnYaw = RangeFromLimits(e, c.YawRange, d, c.ReturnRight, c.ReturnLeft);
    block->ReturnPitch = RangeFromLimits(cameraPitch, c.PitchRange, 0.0f, c.ReturnDown, c.ReturnUp);
}

// The order of the steps carries the precedence: constraints overwrite the control's ranges, a
// centred start overwrites both, and the intersections come last because they need the final
// limits.
void BuildControlParams(ControlParams* block, const dc::tCameraControl* control, const dc::tCameraRecenter* recenter,
                        const dc::tCameraControlConstraints* constraints, float cameraYaw, float playerYaw,
                        float cameraPitch, bool startCentred) {
    // 1.
    ResolveControlSpeeds(block, control);
    // The control's own recenter wins over the one passed in.
    if (control != nullptr && control->Recenter != nullptr) recenter = control->Recenter;
    RecenterParams_Apply(block, ResolveRecenter(recenter, cameraYaw, playerYaw, cameraPitch));
    // 2.
    if (control != nullptr) {
        block->YawRange = RangeFromLimits(cameraYaw, control->RotationMax, playerYaw, control->RotationRight,
                                          control->RotationLeft);
        block->PitchRange = RangeFromLimits(cameraPitch, control->ElevationMax, 0.0f, control->ElevationMaxDown,
                                            control->ElevationMaxUp);
    } else if (Camera_HardConstraintDefaultClosed()) {
        // Both axes closed, which makes IntegrateInput ignore the input altogether.
        block->YawRange = {cameraYaw, 0.0f};
        block->PitchRange = {cameraPitch, 0.0f};
    } else {
        block->YawRange = {cameraYaw, 180.0f};
        block->PitchRange = {0.0f, 90.0f};
    }
    // 3.
    if (constraints != nullptr) ApplyConstraints(block, *constraints, cameraYaw, playerYaw, cameraPitch);
    // Closes the limits on the current view. The intersections below then shrink the trigger and
    // return ranges to that same point.
    if (startCentred) {
        block->YawRange = {cameraYaw, 0.0f};
        block->PitchRange = {cameraPitch, 0.0f};
    }
    // 4. The pitch inside ±89 (straight from the centre: a pitch range does not wrap).
    const float lo = std::clamp(block->PitchRange.Centre - block->PitchRange.Half, -89.0f, 89.0f);
    const float hi = std::clamp(block->PitchRange.Centre + block->PitchRange.Half, -89.0f, 89.0f);
    // The ends are clamped separately, so the centre can move: 60 ± 50 spans 10 to 110, is cut to
    // 10 to 89 and becomes 49.5 ± 39.5.
    block->PitchRange = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
    // 5.
    block->ReturnYaw = IntersectRanges(block->YawRange, block->ReturnYaw);
    // The limit goes first so that the result can't leave it: a limit of 0 ± 40 and a return range
    // of 60 ± 10 give 40 with half 0.
    block->ReturnPitch = IntersectRanges(block->PitchRange, block->ReturnPitch);
    block->TriggerYaw = IntersectRanges(block->YawRange, block->TriggerYaw);
    block->TriggerPitch = IntersectRanges(block->PitchRange, block->TriggerPitch);
}

// --- integration -----------------------------------------------------------------------------------

float SoftConstrain(float a, float b, float lo, float hi, float ratio, float minimum, float limit) {
    // Adds the move b to the position a, with a zone of width w inside each end where moves are
    // squashed. Moves there approach hi + limit * w without reaching it, so limit 0 makes the end
    // itself the asymptote.
    const float w = std::max((hi - lo) * ratio * 0.5f, minimum);
    // No zone: the plain sum may pass the ends, and the caller has to clamp it.
    if (w <= 1e-5f) return a + b;
    const float loIn = lo + w, hiIn = hi - w;
    const float s = (limit + 1.0f) * w;
    if (b > 0.0f && a + b > hiIn) {
        // A limit of -1 leaves no room for the curve, so the inner edge becomes a hard stop.
        if (s <= 1e-5f) return std::min(a + b, hiIn);
        // At or beyond the asymptote (a range that shrank): continue from just inside it.
        a = std::min(a, hiIn + s - 1e-4f);
        // Undoes the squash to find how far the unsquashed moves had gone, so that steps add up
        // the same however they are split. With hi 50, w 10 and limit 0, a move of 10 from 40
        // gives 45; the next one finds u = 10 and gives 46.67.
        const float u = a <= hiIn ? a - hiIn : s * s / (s + hiIn - a) - s;
        return hiIn + s - s * s / (u + b + s);
    }
    // The lower end is the upper end mirrored: signs flip and the two ends swap places.
    if (b < 0.0f && a + b < loIn) return -SoftConstrain(-a, -b, -hi, -lo, ratio, minimum, limit);
    // Moves away from an end pass unchanged, so nothing resists leaving the zone.
    return a + b;
}

// The stick path. Momentum is the velocity beyond what the current deflection asks for, and is
// what coasts on after release. The rate comes from the angle's real change, so it falls to 0 when
// a limit stops the view.
void IntegrateAxis(float* angle, float* momentum, float* rate, const AxisResponse& x, const AxisExtras& e) {
    const float old = *angle;
    // The offset starts within ±180, so 360 leaves the clamp at the end plenty of room when the
    // axis is free.
    const float h = IsUnconstrained(x.Range) ? 360.0f : x.Range.Half;
    float r = WrapDegrees(old - x.Range.Centre);
    if (!(x.Dt > 0.0f)) {
        // A paused or hitched frame: no velocity, so no division by its time.
        r = SoftConstrain(r, e.Assist, -h, h, x.Ratio, x.Minimum, x.Limit) + e.Recenter;
        *angle = WrapDegrees(x.Range.Centre + std::clamp(r, -h, h));
        *rate = 0.0f;
        // Momentum is left untouched and motion resumes after the pause. Assist and recenter still
        // act, being degrees and not speeds.
        return;
    }
    // 1.
    const float c = std::clamp(x.Input, -1.0f, 1.0f);
    // The share of momentum kept per 1/60 second: Decay itself at rest, rising to 1 at full
    // deflection. With Decay 0.8, a deflection of 0.25 keeps 0.9.
    const float base = std::sqrt(std::fabs(c)) * (1.0f - x.Decay) + x.Decay;
    // The power makes the fade independent of the frame rate: 0.8 per 1/60 second becomes 0.64
    // over a frame of 1/30.
    const float k = base == 0.0f ? 0.0f : std::pow(base, x.Dt * 60.0f);
    const float target = c * x.Speed * (1.0f - e.Friction);
    // 2.
    float v = c * x.Acceleration * x.Dt + k * *momentum + target;
    // 3.
    float push = e.Push / x.Dt;
    // Input that already turns the way of the push makes the push unnecessary, and adding both
    // would overshoot.
    if ((push > 0.0f && v > 0.0f) || (push < 0.0f && v < 0.0f)) push = 0.0f;
    // A maximum of 0 or less means no limit on the push.
    if (x.FrictionVelocityMax > 0.0f) push = std::clamp(push, -x.FrictionVelocityMax, x.FrictionVelocityMax);
    // 4.
    const float cap = (std::fabs(c) > x.MaxThreshold ? x.MaxVelocity : std::fabs(c) * x.Speed) * (1.0f - e.Friction);
    // With the stick released the cap is 0 and gets skipped; clamping to it would stop the view
    // dead instead of letting the momentum fade.
    if (cap > 0.0f) v = std::clamp(v, -cap, cap);
    *momentum = v - target;
    // 5.
    const float vel = x.MaxVelocity > 0.0f ? std::clamp(v, -x.MaxVelocity, x.MaxVelocity) : v;
    // Recenter and push come after the soft zone so that they aren't squashed by it; only the
    // clamp below bounds them.
    r = SoftConstrain(r, vel * x.Dt + e.Assist, -h, h, x.Ratio, x.Minimum, x.Limit) + e.Recenter + push * x.Dt;
    *angle = WrapDegrees(x.Range.Centre + std::clamp(r, -h, h));
    // 6.
    *rate = WrapDegrees(*angle - old) / x.Dt;
}

// The mouse path. The input is a displacement and not a deflection, so it is neither clamped to ±1
// nor multiplied by the frame time, and there is no soft zone. Momentum and rate are zeroed so
// that nothing coasts on when the stick takes over.
void IntegrateAxisDirect(float* angle, float* momentum, float* rate, const AxisResponse& x, const AxisExtras& e) {
    const float delta = x.Input * x.Speed * (1.0f - e.Friction);
    float p = e.Push;
    // Same rule as in IntegrateAxis, but in degrees for this step.
    if ((p > 0.0f && delta > 0.0f) || (p < 0.0f && delta < 0.0f)) p = 0.0f;
    if (x.FrictionVelocityMax > 0.0f) p = std::clamp(p, -x.FrictionVelocityMax, x.FrictionVelocityMax);
    const float h = IsUnconstrained(x.Range) ? 360.0f : x.Range.Half;
    const float r = WrapDegrees(*angle - x.Range.Centre) + delta + e.Assist + p + e.Recenter;
    *angle = WrapDegrees(x.Range.Centre + std::clamp(r, -h, h));
    *momentum = 0.0f;
    *rate = 0.0f;
}

// Moves a plain value with no wrap and no inertia: input 0.5 at speed 2 over 0.1 seconds adds 0.1.
// low must not exceed high.
void IntegrateLinear(float* value, float* momentum, float input, bool invert, float speed, float dt, float low,
                     float high) {
    const float c = std::clamp(invert ? -input : input, -1.0f, 1.0f);
    *momentum = 0.0f;
    // Without frame time the value stays as it is and isn't even clamped to new limits.
    if (!(dt > 0.0f)) return;
    *value = std::clamp(*value + c * speed * dt, low, high);
}

void IntegrateInput(ControlState* s, const ControlInput& input, const ControlParams& block, bool disable,
                    float friction, float assistYaw, float assistPitch, const float pushes[2],
                    const float recenters[2], bool disableYaw, const ControlTuning& tuning, float dt) {
    const UserControlSettings& u = g_settings;
    // Both axes have to be closed to drop the input. A single closed axis keeps its input and is
    // pinned by the clamp instead.
    const bool closed = block.YawRange.Half == 0.0f && block.PitchRange.Half == 0.0f;
    // This silences the input alone; assists, pushes and recenters still move the view.
    const bool none = closed || block.Valid == 0 || disable;
    float yawIn = none || !input.YawEnabled || disableYaw ? 0.0f : input.Yaw;
    float pitchIn = none || !input.PitchEnabled ? 0.0f : input.Pitch;
    // Stick right turns the view right, which lowers the yaw.
    if (!u.InvertRotation) yawIn = -yawIn;
    if (u.InvertElevation) pitchIn = -pitchIn;

    AxisResponse pitch;
    pitch.Input = pitchIn, pitch.Speed = block.ElevationSpeed, pitch.Acceleration = block.ElevationAcceleration;
    pitch.MaxThreshold = block.ElevationMaxThreshold, pitch.Decay = block.ElevationDecay;
    pitch.MaxVelocity = block.ElevationMaxVelocity, pitch.Dt = dt, pitch.Range = block.PitchRange;
    pitch.Ratio = block.ElevationSoftConstraintRatio, pitch.Minimum = tuning.SoftConstraintMinimum;
    pitch.Limit = tuning.SoftConstraintLimit;
    AxisResponse yaw;
    yaw.Input = yawIn, yaw.Speed = block.RotationSpeed, yaw.Acceleration = block.RotationAcceleration;
    yaw.MaxThreshold = block.RotationMaxThreshold, yaw.Decay = block.RotationDecay;
    // The push limit is set for yaw; pitch keeps the default of AxisResponse.
    yaw.MaxVelocity = block.RotationMaxVelocity, yaw.FrictionVelocityMax = tuning.FrictionRotationVelocityMax;
    yaw.Dt = dt, yaw.Range = block.YawRange;
    yaw.Ratio = block.RotationSoftConstraintRatio, yaw.Minimum = tuning.SoftConstraintMinimum;
    yaw.Limit = tuning.SoftConstraintLimit;
    // Index 0 is yaw and 1 is pitch in both arrays, as in the functions that fill them. The braces
    // follow the field order of AxisExtras.
    const AxisExtras pe{friction, assistPitch, pushes[1], recenters[1]};
    const AxisExtras ye{friction, assistYaw, pushes[0], recenters[0]};
    if (input.Mouse) {
        IntegrateAxisDirect(&s->Pitch, &s->PitchMomentum, &s->PitchRate, pitch, pe);
        IntegrateAxisDirect(&s->Yaw, &s->YawMomentum, &s->YawRate, yaw, ye);
    } else {
        IntegrateAxis(&s->Pitch, &s->PitchMomentum, &s->PitchRate, pitch, pe);
        IntegrateAxis(&s->Yaw, &s->YawMomentum, &s->YawRate, yaw, ye);
    }
}

// Moves the angle x to suit a range that changed from r to n since the last frame, and returns the
// new angle.
float FollowRange(AngleRange n, AngleRange r, float x, bool friction, bool hard, float ratio, float minimum,
                  float limit) {
    // A free range asks for nothing, and an old half of 0 could not be divided by below.
    if (IsUnconstrained(n) || r.Half == 0.0f) return x;
    if (n.Half < r.Half) {
        if (friction) {
            // Carried with the centre's move, its offset scaled into the narrower range.
            const float offset = WrapDegrees(x - r.Centre) * (n.Half / r.Half);
            // An angle of 20 in 0 ± 40 becomes 40 in 30 ± 20: its offset of 20 is halved along
            // with the range.
            return WrapDegrees(n.Centre + offset);
        }
        // The shrink through the soft zone: the offset as a move out from the new centre.
        const float rel = SoftConstrain(0.0f, WrapDegrees(x - n.Centre), -n.Half, n.Half, ratio, minimum, limit);
        return WrapDegrees(n.Centre + std::clamp(rel, -n.Half, n.Half));
    }
    // When the range didn't narrow, hard mode still carries the view with the centre, less so the
    // wider the range: at a half of 90, a centre move of 20 turns the view by 10.
    if (hard) return WrapDegrees(x + WrapDegrees(n.Centre - r.Centre) * (180.0f - n.Half) / 180.0f);
    return x;
}

// Without globals the defaults of ControlTuning stay in place.
ControlTuning ControlTuning_FromGlobals() {
    ControlTuning t;
    if (const dc::tCameraGlobals* g = Camera_Globals()) {
        t.SoftConstraintLimit = g->SoftConstraintLimit;
        t.SoftConstraintMinimum = g->SoftConstraintMinimum;
        t.FrictionRotationVelocityMax = g->FrictionRotationVelocityMax;
    }
    return t;
}

// --- the control state -----------------------------------------------------------------------------

bool ControlState::IsHolding() const {
    // One held step on either axis is enough, and Update then disables the input on both.
    return RecenterHolds(YawMoveRecenter) || RecenterHolds(YawTimeRecenter) || RecenterHolds(PitchMoveRecenter) || RecenterHolds(PitchTimeRecenter);
}

// The saved YawRecenter and PitchRecenter stay, but StepAxis ignores them until a step is active
// again.
void ControlState::ClearRecenters() {
    RecenterClear(&YawMoveRecenter);
    RecenterClear(&YawTimeRecenter);
    RecenterClear(&PitchMoveRecenter);
    RecenterClear(&PitchTimeRecenter);
}

// Active is set by StartRecenter, so a recenter that runs from the block's own timing doesn't
// count here.
bool ControlState::AxisRecenterActive(int32_t axis) const {
    return axis == 0 ? YawMoveRecenter.Active || YawTimeRecenter.Active
                     : PitchMoveRecenter.Active || PitchTimeRecenter.Active;
}

// Swaps the ranges, timing and easing under a running recenter without resetting its progress. It
// resolves against ReferencePlayerYaw because StepAxis adds the player's turn since then when it
// follows the reference.
void ControlState::ReplaceRecenter(int32_t axis, const dc::tCameraRecenter& recenter) {
    const RecenterParams r = ResolveRecenter(&recenter, Yaw, ReferencePlayerYaw, Pitch);
    (axis == 0 ? YawRecenter : PitchRecenter) = r;
}

// Decides each axis on its own: a recenter may start on one, be refused on the other, or leave an
// axis alone that has no timing.
void ControlState::StartRecenter(const dc::tCameraRecenter& recenter, float hold, bool followReference,
                                 float cancelThreshold, const ControlParams& frameBlock, float playerYaw) {
    CancelThreshold = cancelThreshold;
    const RecenterParams r = ResolveRecenter(&recenter, Yaw, playerYaw, Pitch);
    for (int32_t axis = 0; axis < 2; ++axis) {
        const RecenterAxisTiming t = RecenterTimingOf(r, frameBlock, axis);
        if (t.timeStart < 0.0f && t.moveStart < 0.0f) continue;
        RecenterStep& time = axis == 0 ? YawTimeRecenter : PitchTimeRecenter;
        RecenterStep& move = axis == 0 ? YawMoveRecenter : PitchMoveRecenter;
        const float angle = axis == 0 ? Yaw : Pitch;
        // A trigger of half 0 has no inside, so such a recenter starts from any angle.
        const bool inside = t.trigger.Half > 0.0f && (IsUnconstrained(t.trigger) || InRange(t.trigger, angle));
        // The waits are checked here against the time and distance since the last input: with a
        // start of 2 and input 1.5 seconds ago it is still too early.
        const bool early = (t.timeStart >= 0.0f && TimeSinceInput < t.timeStart) ||
                           (t.moveStart >= 0.0f && MoveSinceInput < t.moveStart);
        if (inside || early) {
            const AngleRange own = axis == 0 ? frameBlock.TriggerYaw : frameBlock.TriggerPitch;
            // A refused request still counts as arrived when the view already lies in the frame's
            // own trigger range; elsewhere the steps are left as they were.
            if (IsUnconstrained(own) || InRange(own, angle)) {
                RecenterDone(&time);
                RecenterDone(&move);
            }
            continue;
        }
        (axis == 0 ? YawRecenter : PitchRecenter) = r;
        // Starts in phase 1, since the wait was already tested above.
        if (t.timeStart >= 0.0f) time = RecenterStep{1, 0.0f, true, hold};
        if (t.moveStart >= 0.0f) move = RecenterStep{1, 0.0f, true, hold};
    }
    if (followReference) {
        FollowReference = true;
        // The yaw from which StepAxis measures how far the player has turned.
        ReferencePlayerYaw = playerYaw;
    } else {
        FollowReference = false;
    }
}

// Works out the recenter move of one axis for this frame. It moves the angle in place while
// stepping, then returns the difference in delta and restores the angle, so IntegrateInput stays
// the one to apply it.
void ControlState::StepAxis(int32_t axis, float* angle, float* delta, float frameTime, float moved,
                            const ControlParams& block, float input) {
    RecenterStep& time = axis == 0 ? YawTimeRecenter : PitchTimeRecenter;
    RecenterStep& move = axis == 0 ? YawMoveRecenter : PitchMoveRecenter;
    const bool started = time.Active || move.Active;
    // A started recenter runs on the values saved at its start. Otherwise they are taken from the
    // block each frame and follow its blending.
    RecenterParams params = started ? (axis == 0 ? YawRecenter : PitchRecenter) : RecenterParams_Of(block);
    if (started && axis == 0 && FollowReference) {
        // The ranges turn with the reference since the recenter began.
        const float turn = WrapDegrees(CurrentPlayerYaw_ - ReferencePlayerYaw);
        // If the player has turned 30 degrees since the start, the ranges turn by 30 too and stay
        // in place relative to the player.
        params.TriggerYaw.Centre = WrapDegrees(params.TriggerYaw.Centre + turn);
        params.ReturnYaw.Centre = WrapDegrees(params.ReturnYaw.Centre + turn);
    }
    const RecenterAxisTiming t = RecenterTimingOf(params, block, axis);
    const float start = *angle;
    *delta = 0.0f;
    // 1.
    if (!(RecenterHolds(time) || RecenterHolds(move))) {
        // Input beyond the threshold cancels: for a started recenter that is the limit given at
        // its start, for the block's own recenter any input at all.
        const float threshold = started ? CancelThreshold : 0.0f;
        if (std::fabs(input) > threshold) {
            RecenterClear(&time);
            RecenterClear(&move);
            return;
        }
    }
    // 2.
    float target = *angle;
    // The return range first and the limit second, so the limit wins where they disagree. An angle
    // inside both is its own target and doesn't move.
    if (!IsUnconstrained(t.ret)) target = ClampToRange(t.ret, target);
    if (!IsUnconstrained(t.constraint)) target = ClampToRange(t.constraint, target);
    // 3.
    const bool inside = t.trigger.Half > 0.0f && (IsUnconstrained(t.trigger) || InRange(t.trigger, *angle));
    // 4.
    bool finished = false;
    // One machine for both kinds: elapsed is time for one and distance for the other. Phase 0
    // waits, 1 moves and 2 has arrived.
    auto step = [&](RecenterStep& s, float elapsed, float wait, float duration) {
        if (wait < 0.0f) {
            RecenterClear(&s);
            return;
        }
        if (s.Phase == 0) {
            // Being inside the trigger range restarts the wait, so it counts from the moment the
            // angle leaves.
            if (inside) {
                s.Progress = 0.0f;
                return;
            }
            if (wait <= 0.001f) {
                s.Progress = 1.0f;
            } else {
                if (elapsed == 0.0f) return;
                s.Progress += elapsed / wait;
            }
            if (s.Progress < 1.0f) return;
            // What is left of this frame after the wait goes into the move: with a wait of 2,
            // progress 1.15 passes on 0.3.
            elapsed = wait <= 0.001f ? elapsed : (s.Progress - 1.0f) * wait;
            s.Phase = 1;
            s.Progress = 0.0f;
        }
        if (s.Phase == 1) {
            const float eOld = s.Progress > 0.0f ? fxTween_Ease(s.Progress, params.EaseIn, params.EaseOut,
                                                               params.LengthIn, params.LengthOut)
                                                 : 0.0f;
            // Also stops before 1 - eOld gets close to zero, as the share below divides by it.
            if (duration <= 0.001f || eOld >= 0.99999f) {
                *angle = target;
                s.Phase = 2;
                s.Progress = 0.0f;
                finished = true;
                return;
            }
            // A move step stands still while the player does.
            if (elapsed == 0.0f) return;
            s.Progress += elapsed / duration;
            if (s.Progress >= 0.999f) {
                *angle = target;
                s.Phase = 2;
                s.Progress = 0.0f;
                finished = true;
                return;
            }
            // The share is taken from what remains: easing from 0.5 to 0.6 covers 0.1 of the
            // remaining 0.5, so the angle goes a fifth of the way. This still lands on the target
            // when the target itself moves.
            const float eNew =
                fxTween_Ease(s.Progress, params.EaseIn, params.EaseOut, params.LengthIn, params.LengthOut);
            *angle = RecenterMoveShare(*angle, target, (eNew - eOld) / (1.0f - eOld));
            return;
        }
        // Phase 2.
        if (s.Active) {
            s.Active = false;
            s.Hold = -1.0f;
        }
    };
    // Both steps act on the same angle, so the move step carries on from where the time step left
    // it.
    step(time, frameTime, t.timeStart, t.timeDuration);
    step(move, moved, t.moveStart, t.moveDistance);
    // 5.
    if (finished || time.Phase == 2 || move.Phase == 2) {
        // The first to arrive ends both; otherwise the other would go on pulling the view.
        if (time.Phase == 2 || move.Phase == 2) {
            RecenterDone(&time);
            RecenterDone(&move);
        }
    }
    // 6.
    const AngleRange own = axis == 0 ? block.TriggerYaw : block.TriggerPitch;
    if (time.Phase == 2 && move.Phase == 2 && !IsUnconstrained(own)) {
        // A started recenter may end outside the block's own trigger range. Its steps then go back
        // to waiting so that the block's own recenter can run.
        if (started && !InRange(own, *angle)) {
            time.Phase = move.Phase = 0;
            time.Active = move.Active = false;
        }
        *angle = ClampToRange(own, *angle);
    }
    // 7.
    *delta = WrapDegrees(*angle - start);
    *angle = start;
}

// Steps copies of the angles and leaves Yaw and Pitch alone. An axis without enabled input passes
// 0, which can't cancel its recenter.
void ControlState::RecenterStepAll(float out[2], float frameTime, float moved, const ControlParams& block,
                                   const ControlInput& input) {
    float yaw = Yaw, pitch = Pitch;
    StepAxis(0, &yaw, &out[0], frameTime, moved, block, input.YawEnabled ? input.Yaw : 0.0f);
    StepAxis(1, &pitch, &out[1], frameTime, moved, block, input.PitchEnabled ? input.Pitch : 0.0f);
}

// Works out how far this frame's change of ranges should carry the view, by comparing them with
// the ranges stored on the last call.
void ControlState::ConstraintPush(float out[2], const Frame& frame, float ratio, float minimum, float limit) {
    const ControlParams& b = frame.OrbitControl;
    // The narrower range that an axis is kept to once its recenter has arrived.
    const AngleRange hold[2] = {IntersectRanges(b.YawRange, b.ReturnYaw), IntersectRanges(b.PitchRange, b.ReturnPitch)};
    const AngleRange constraint[2] = {b.YawRange, b.PitchRange};
    const bool friction = frame.ConstraintFriction != 0, hard = frame.ConstraintMode != 0;
    float* angles[2] = {&Yaw, &Pitch};
    for (int32_t axis = 0; axis < 2; ++axis) {
        const RecenterStep& m = axis == 0 ? YawMoveRecenter : PitchMoveRecenter;
        const RecenterStep& t = axis == 0 ? YawTimeRecenter : PitchTimeRecenter;
        const float current = *angles[axis];
        float next = current;
        // After arrival the hold range applies without a soft zone. While a step waits or moves
        // the full limit applies, with the soft zone.
        if (m.Phase == 2 && t.Phase == 2)
            next = FollowRange(hold[axis], LastHoldRanges[axis], current, friction, hard, 0.0f, 0.0f, 0.0f);
        else if ((m.Phase == 0 && t.Phase == 0) || m.Phase == 1 || t.Phase == 1)
            next = FollowRange(constraint[axis], LastRanges[axis], current, friction, hard, ratio, minimum, limit);
        out[axis] = WrapDegrees(next - current);
        // Stored even when no push was taken, so the next call sees the change of a single frame
        // and not a jump built up over several.
        LastHoldRanges[axis] = hold[axis];
        LastRanges[axis] = constraint[axis];
    }
}

void ControlState::Update(Frame* f, const ControlFrame& c, bool disable) {
    CurrentPlayerYaw_ = c.Subject.PlayerYaw;
    const ControlInput& in = c.Input;
    // Negative values are ignored, so the two counters can't run backwards.
    TimeSinceInput += std::max(c.Dt, 0.0f);
    MoveSinceInput += std::max(c.Moved, 0.0f);
    // Input on a disabled axis doesn't restart the counters.
    if ((in.YawEnabled && in.Yaw != 0.0f) || (in.PitchEnabled && in.Pitch != 0.0f))
        TimeSinceInput = MoveSinceInput = 0.0f;
    if (!Started) {
        // The first view it is given: a steered camera that is the game camera's first turns from
        // its own view, not from yaw and pitch 0.
        Started = true;
        Yaw = ReferenceYaw = f->Orbit.ViewYaw;
        Pitch = ReferencePitch = f->Orbit.ViewPitch;
    }
    // A frame without a control block (a camera that is not steered) keeps the view it shows.
    if (f->OrbitControl.Valid == 0) {
        Yaw = ReferenceYaw = f->Orbit.ViewYaw;
        Pitch = ReferencePitch = f->Orbit.ViewPitch;
        // Stops old momentum from spinning the view when steering comes back.
        YawMomentum = PitchMomentum = YawRate = PitchRate = 0.0f;
        // Keeps the stored ranges current, so the first steered frame isn't pushed by a stale
        // difference.
        LastRanges[0] = f->OrbitControl.YawRange, LastRanges[1] = f->OrbitControl.PitchRange;
        LastHoldRanges[0] = LastRanges[0], LastHoldRanges[1] = LastRanges[1];
        return;
    }
    // 1.
    Orbit around = f->Orbit;
    around.Pivot = f->LookPoint;
    // Copied first, since RebaseFrame is given f to write as well as the frame to start from.
    const Frame reference = *f;
    RebaseFrame(f, reference, around, reference);
    // 2.
    disable = disable || IsHolding();
    if (c.Subject.CombatSituation) {
        const ControlParams& b = f->OrbitControl;
        // Skips the wait of steps that are still waiting. Active stays false, so StepAxis goes on
        // using the block's values.
        auto begin = [](RecenterStep& s, float start) {
            if (s.Phase == 0 && !s.Active && start >= 0.0f) s.Phase = 1, s.Progress = 0.0f;
        };
        begin(YawTimeRecenter, b.TimeStartH);
        begin(YawMoveRecenter, b.MoveStartH);
        begin(PitchTimeRecenter, b.TimeStartV);
        begin(PitchMoveRecenter, b.MoveStartV);
        // Without this, input would cancel the recenter that was just begun.
        disable = true;
    }
    // 3.
    Yaw = WrapDegrees(Yaw + c.Subject.YawChange * f->FollowRotation);
    // 4.
    ReferenceYaw = f->Orbit.ViewYaw;
    // The view before this frame's steering, taken before the last step overwrites it.
    ReferencePitch = f->Orbit.ViewPitch;
    float recenters[2] = {};
    // Zero input when disabled, so that a held recenter or one begun above isn't cancelled.
    RecenterStepAll(recenters, c.Dt, c.Moved, f->OrbitControl, disable ? ControlInput{0.0f, 0.0f} : in);
    float pushes[2] = {};
    // Has to follow the recenter, whose phases it reads, and precede the integration, which
    // changes the angles it measures from.
    ConstraintPush(pushes, *f, f->OrbitControl.RotationSoftConstraintRatio, c.Tuning.SoftConstraintMinimum,
                   c.Tuning.SoftConstraintLimit);
    // 5.
    const bool disableYaw = c.Subject.LockedOn && !c.Subject.LockButtonHeld;
    // 6.
    IntegrateInput(this, in, f->OrbitControl, disable, f->AssistFriction, f->AssistYaw, f->AssistPitch, pushes,
                   recenters, disableYaw, c.Tuning, c.Dt);
    // 7.
    f->Orbit.ViewYaw = Yaw;
    f->Orbit.ViewPitch = Pitch;
}

// Steers from a block without a Frame: there are no pushes, assists or friction, lock-on doesn't
// block the yaw, and the input counters and stored ranges stay as they were. The result is left in
// Yaw and Pitch.
void ControlState::UpdateForPhotoMode(const ControlParams& block, const ControlFrame& c, bool disable) {
    CurrentPlayerYaw_ = c.Subject.PlayerYaw;
    float recenters[2] = {};
    RecenterStepAll(recenters, c.Dt, c.Moved, block, disable ? ControlInput{0.0f, 0.0f} : c.Input);
    const float pushes[2] = {};
    IntegrateInput(this, c.Input, block, disable, 0.0f, 0.0f, 0.0f, pushes, recenters, false, c.Tuning, c.Dt);
}

} // namespace camera
