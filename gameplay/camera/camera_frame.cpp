/*
 * Converts camera placements between angles, directions, matrices, orbits around a pivot and poses
 * under a parent, and blends whole frames. An orbit and its matrix are two forms of one placement:
 * OrbitToMatrix builds the matrix, and OrbitFromMatrix recovers the angles and distance from it
 * for a pivot set beforehand. BlendFrames relies on both, through RebaseFrame, to bring two frames
 * to one pivot and space before mixing them. Angles are in degrees at the interfaces, and matrices
 * hold their axes in rows 0 to 2 and the position in row 3. The functions keep no state between
 * calls.
 */
#include "gameplay/camera/camera_frame.h"

#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/math/vec4_ops.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_math.h"

#include <algorithm>
#include <cmath>

namespace camera {

namespace {

constexpr float kFrameDegToRad = 0.017453292f;
constexpr float kFrameRadToDeg = 57.295776f;

float FClamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
float FDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Mat44 FMul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}
Vec4 WithW1(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 1.0f);
}
// Exact comparison without a tolerance: RebaseFrame uses it to detect an unchanged pivot and
// space, not a nearly equal one.
bool SameVec(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) == Vec4_GetX(b) && Vec4_GetY(a) == Vec4_GetY(b) && Vec4_GetZ(a) == Vec4_GetZ(b) &&
           Vec4_GetW(a) == Vec4_GetW(b);
}
bool SameMatrix(const Mat44& a, const Mat44& b) {
    for (int i = 0; i < 4; ++i)
        if (!SameVec(a.r[i], b.r[i])) return false;
    return true;
}
// Must follow any direct change of Orbit.ViewYaw, because RebaseFrame reads the yaw back from this
// pair and not from the angle.
void SetViewYawTrig(Frame* frame) {
    frame->CosViewYaw = std::cos(frame->Orbit.ViewYaw * kFrameDegToRad);
    frame->SinViewYaw = std::sin(frame->Orbit.ViewYaw * kFrameDegToRad);
}

// The rotations of two spaces slerped along the shorter arc (blended linearly when nearly
// equal), their translations lerped.
Mat44 BlendSpaces(const Mat44& a, const Mat44& b, float t) {
    const Quat q = Quat_Slerp(Quat_FromMatrix(a), Quat_FromMatrix(b), Vec4_Splat(t));
    Mat44 out = Mat44_FromQuat(q);
    out.r[3] = WithW1(Vec4_Lerp(a.r[3], b.r[3], t));
    return out;
}

} // namespace

void ControlParams_Reset(ControlParams* params) {
    *params = ControlParams{};
}

// A cubic from 0 at t = 0 to 1 at t = 1 whose end slopes are 1 - easeIn and 1 - easeOut. With both
// at 0 it reduces to t; with both at 1 it is 3t² - 2t³, so t = 0.25 gives 0.1875 - 0.03125 =
// 0.15625. The value of t is not clamped here.
float Ease(float t, float easeIn, float easeOut) {
    const float t2 = t * t, t3 = t2 * t;
    return (t3 - 2.0f * t2 + t) * (1.0f - easeIn) + (3.0f * t2 - 2.0f * t3) + (t3 - t2) * (1.0f - easeOut);
}

float DampTowards(float current, float target, float time, float dt) {
    // Written as a negated comparison so that a NaN time also returns the target.
    if (!(time >= 0.016f)) return target;
    // Below 0.0652 s the base would be negative: a fractional power of it is not a number and
    // an integer one overshoots, so such times act at once, as the 0.016 s rule means.
    const float base = FClamp(1.0f - 0.0652f / time, 0.0f, 1.0f);
    // The exponent counts steps of 1/60 s, which makes the result independent of the frame rate
    // for a steady target. With time 0.1304 the base is 0.5: one step of 1/60 s covers half the
    // gap, and one of 1/30 s covers three quarters, the same as two short ones. A dt of 0 gives k
    // = 1 and leaves current unchanged.
    const float k = std::pow(base, dt * 60.0f);
    return current + (target - current) * (1.0f - k);
}

float WrapDegrees(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    // Shifting by 180 turns the wrap into a plain remainder: 190 becomes 370, then 10, then -170.
    // fmod keeps the sign of its input, so -190 leaves -10 and needs the extra 360 to reach 170.
    // An input of 180 gives -180.
    float r = std::fmod(degrees + 180.0f, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r - 180.0f;
}

Mat44 AnglesToMatrix(float pitch, float yaw, float roll) {
    return Camera_MatrixFromAngles(pitch, yaw, roll);
}

void MatrixToAngles(const Mat44& m, float* pitch, float* yaw, float* roll) {
    // Row 2's y is minus the sine of the pitch. It is clamped before asin because rounding can
    // push it just past 1, where asin would give NaN.
    const float zy = Vec4_GetY(m.r[2]);
    *pitch = std::asin(FClamp(-zy, -1.0f, 1.0f)) * kFrameRadToDeg;
    // Beyond about 88.9 degrees of pitch, yaw and roll turn about nearly the same axis and cannot
    // be told apart. The whole turn then goes to yaw, read from row 0, and roll is set to 0.
    if (zy > 0.9998f || zy < -0.9998f) {
        *yaw = std::atan2(-Vec4_GetZ(m.r[0]), Vec4_GetX(m.r[0])) * kFrameRadToDeg;
        *roll = 0.0f;
    } else {
        *yaw = std::atan2(Vec4_GetX(m.r[2]), Vec4_GetZ(m.r[2])) * kFrameRadToDeg;
        *roll = std::atan2(Vec4_GetY(m.r[0]), Vec4_GetY(m.r[1])) * kFrameRadToDeg;
    }
}

Mat44 MatrixFromAnglesAndPosition(float pitch, float yaw, float roll, Vec4 position) {
    Mat44 m = AnglesToMatrix(pitch, yaw, roll);
    m.r[3] = WithW1(position);
    return m;
}

// Yaw 0 and pitch 0 give (0, 0, -1), yaw 90 gives (-1, 0, 0), and a positive pitch points up.
// YawPitchFromDirection undoes this mapping.
Vec4 DirectionFromYawPitch(float yaw, float pitch) {
    const float sy = std::sin(yaw * kFrameDegToRad), cy = std::cos(yaw * kFrameDegToRad);
    const float sp = std::sin(pitch * kFrameDegToRad), cp = std::cos(pitch * kFrameDegToRad);
    return Vec4_Set(-sy * cp, sp, -cy * cp, 0.0f);
}

// The vector need not have unit length, since only ratios of its components are used.
void YawPitchFromDirection(Vec4 v, float* yaw, float* pitch, bool keepYawWhenVertical) {
    const float x = Vec4_GetX(v), y = Vec4_GetY(v), z = Vec4_GetZ(v);
    const float h = std::sqrt(x * x + z * z);
    *pitch = std::atan2(y, h) * kFrameRadToDeg;
    // Here *yaw is left untouched, so a caller passing keepYawWhenVertical must have set it
    // beforehand.
    if (keepYawWhenVertical && h <= 1e-5f) return;
    *yaw = std::atan2(-x, -z) * kFrameRadToDeg;
}

Mat44 OrbitToMatrix(const Orbit& o) {
    Mat44 m = AnglesToMatrix(o.ViewPitch, o.ViewYaw, o.Roll);
    // PivotYaw and PivotPitch are measured in the camera's own axes, so the direction has to be
    // carried through the matrix rows before use. With identity axes, pivot (0, 1, 0), both pivot
    // angles 0 and distance 5, the direction is (0, 0, -1) and the camera lands at (0, 1, 5).
    const Vec4 u = DirectionFromYawPitch(o.PivotYaw, o.PivotPitch);
    const Vec4 along = Vec4_Add(Vec4_Add(Vec4_Scale(m.r[0], Vec4_GetX(u)), Vec4_Scale(m.r[1], Vec4_GetY(u))),
                                Vec4_Scale(m.r[2], Vec4_GetZ(u)));
    m.r[3] = WithW1(Vec4_Sub(o.Pivot, Vec4_Scale(along, o.Distance)));
    return m;
}

// Reads o->Pivot, which must be set before the call, and fills the other fields.
void OrbitFromMatrix(const Mat44& m, Orbit* o) {
    MatrixToAngles(m, &o->ViewPitch, &o->ViewYaw, &o->Roll);
    const Vec4 d = Vec4_Sub(o->Pivot, m.r[3]);
    // Dot products with the rows express the offset to the pivot in camera axes, so the rows must
    // be orthonormal. Camera (0, 1, 5) with pivot (0, 1, 0) and identity axes gives az = -5, hence
    // distance 5 and both pivot angles 0.
    const float ax = FDot3(d, m.r[0]), ay = FDot3(d, m.r[1]), az = FDot3(d, m.r[2]);
    o->Distance = std::sqrt(ax * ax + ay * ay + az * az);
    o->PivotPitch = std::atan2(ay, std::sqrt(ax * ax + az * az)) * kFrameRadToDeg;
    o->PivotYaw = std::atan2(-ax, -az) * kFrameRadToDeg;
}

// The part of the distance that lies along the view axis: distance 10 with PivotYaw 60 and
// PivotPitch 0 gives a depth of 5.
float OrbitDepth(const Orbit& o) {
    return o.Distance * std::cos(o.PivotYaw * kFrameDegToRad) * std::cos(o.PivotPitch * kFrameDegToRad);
}

void SetDistanceFromDepth(Orbit* o, float depth) {
    const float c = std::cos(o->PivotYaw * kFrameDegToRad) * std::cos(o->PivotPitch * kFrameDegToRad);
    // Inverse of OrbitDepth: depth 5 at PivotYaw 60 gives distance 10. A cosine of exactly zero
    // has no solution and leaves Distance as it was.
    if (c != 0.0f) o->Distance = depth / c;
}

// Blends along the shorter way round. From 170 to -170 the difference is -340, so b becomes 190,
// and t = 0.75 gives 185, returned as -175. A single turn is corrected on each side, which
// suffices for inputs within -180 to 180.
float LerpAngle(float a, float b, float t) {
    float d = b - a;
    if (d > 180.0f)
        b -= 360.0f;
    else if (d < -180.0f)
        b += 360.0f;
    float r = a + (b - a) * t;
    if (r > 180.0f)
        r -= 360.0f;
    else if (r < -180.0f)
        r += 360.0f;
    return r;
}

uint8_t BlendTriState(uint8_t from, uint8_t to, float t) {
    if (t <= 0.001f) return from;
    if (t >= 0.999f) return to;
    // Between the two ends a 2 on either side wins; otherwise the result is 1 only when both sides
    // are non-zero, unlike BlendFlag, where one side is enough.
    if (from == 2 || to == 2) return 2;
    return from != 0 && to != 0 ? 1 : 0;
}

bool BlendFlag(bool a, bool b, float t) {
    if (t <= 0.001f) return a;
    if (t >= 0.999f) return b;
    return a || b;
}

// Blends x, y and z only; w is taken from a.
void LerpPoint(Vec4 a, Vec4 b, Vec4* out, float t) {
    *out = Vec4_Set(Lerp(Vec4_GetX(a), Vec4_GetX(b), t), Lerp(Vec4_GetY(a), Vec4_GetY(b), t),
                    Lerp(Vec4_GetZ(a), Vec4_GetZ(b), t), Vec4_GetW(a));
}

void OrbitLerp(const Orbit& a, const Orbit& b, Orbit* out, float t) {
    // Built in a local, so out may be the same object as a or b.
    Orbit o;
    o.Pivot = WithW1(Vec4_Lerp(a.Pivot, b.Pivot, t));
    o.PivotYaw = Lerp(a.PivotYaw, b.PivotYaw, t);
    o.PivotPitch = Lerp(a.PivotPitch, b.PivotPitch, t);
    o.Distance = Lerp(a.Distance, b.Distance, t);
    // Only the view yaw takes the shorter way round; the pivot yaw and the other angles are
    // blended as plain numbers.
    o.ViewYaw = LerpAngle(a.ViewYaw, b.ViewYaw, t);
    o.ViewPitch = Lerp(a.ViewPitch, b.ViewPitch, t);
    o.Roll = Lerp(a.Roll, b.Roll, t);
    *out = o;
}

// Interpolates the two camera matrices instead of their angles, then derives the orbit angles and
// distance again from the result.
void OrbitSlerp(const Orbit& a, const Orbit& b, Orbit* out, float t) {
    const Mat44 ma = OrbitToMatrix(a), mb = OrbitToMatrix(b);
    Mat44 m;
    Mat44_Interpolate(&m, ma, mb, t);
    m.r[3] = WithW1(m.r[3]);
    Orbit o;
    // The blended pivot has to be in place before OrbitFromMatrix, which measures distance and
    // pivot angles from it.
    o.Pivot = WithW1(Vec4_Lerp(a.Pivot, b.Pivot, t));
    OrbitFromMatrix(m, &o);
    *out = o;
}

// Describes the same world placement relative to another pivot and space. The source may also be
// the output, as in the last rebase of BlendFrames.
void RebaseFrame(Frame* out, const Frame& src, const Orbit& reference, const Frame& referenceFrame) {
    // The source decides: a separate output may hold anything yet.
    if (SameVec(src.Orbit.Pivot, reference.Pivot) && SameMatrix(src.Space, referenceFrame.Space)) {
        if (out != &src) *out = src;
        return;
    }
    Orbit orbit = src.Orbit;
    // The yaw comes from the sine and cosine pair, which BlendFrames lerps separately. The
    // shortened pair is no problem, because atan2 depends only on the ratio and signs.
    orbit.ViewYaw = std::atan2(src.SinViewYaw, src.CosViewYaw) * kFrameRadToDeg;
    // Orbit times source space is the world placement; multiplying by the inverse of the reference
    // space expresses it in that space.
    const Mat44 n = FMul(FMul(OrbitToMatrix(orbit), src.Space), Mat44_Inverse(referenceFrame.Space));
    // Space and pivot are copied before the first write to out, so a reference that aliases the
    // output is still read intact.
    const Mat44 space = referenceFrame.Space;
    const Vec4 pivot = reference.Pivot;
    if (out != &src) *out = src;
    // The new pivot goes in first because OrbitFromMatrix works from the pivot already stored in
    // its orbit.
    out->Orbit.Pivot = pivot;
    out->Space = space;
    OrbitFromMatrix(n, &out->Orbit);
    SetViewYawTrig(out);
}

void BlendFrames(const Frame& f, const Frame& t, Frame* out, float w) {
    // Works on copies so that the inputs stay unchanged. The frame with the lower PivotRank is
    // rebased onto the pivot and space of the higher one; with equal ranks neither is, and pivots
    // and spaces are simply blended.
    Frame a = f, z = t;
    if (t.PivotRank < f.PivotRank)
        RebaseFrame(&z, t, f.Orbit, f);
    else if (f.PivotRank < t.PivotRank)
        RebaseFrame(&a, f, t.Orbit, t);

    // Starting from the copy of f means that any field not assigned below keeps f's value.
    Frame o = a;
    if (t.SphericalBlend != 0)
        OrbitSlerp(a.Orbit, z.Orbit, &o.Orbit, w);
    else
        OrbitLerp(a.Orbit, z.Orbit, &o.Orbit, w);
    // The target's flag selects the orbit blend for this call only; the result does not carry it
    // on.
    o.SphericalBlend = 0;
    o.FieldOfView = Lerp(a.FieldOfView, z.FieldOfView, w);
    o.FocusDistance = Lerp(a.FocusDistance, z.FocusDistance, w);
    o.FStop = Lerp(a.FStop, z.FStop, w);
    o.LensDistortion = Lerp(a.LensDistortion, z.LensDistortion, w);
    o.Space = BlendSpaces(a.Space, z.Space, w);
    o.CosViewYaw = Lerp(a.CosViewYaw, z.CosViewYaw, w);
    o.SinViewYaw = Lerp(a.SinViewYaw, z.SinViewYaw, w);
    // When the target has the lower rank the mix was made around f's pivot, so the result is moved
    // to the target's pivot and space, matching the rank stored next.
    if (t.PivotRank < f.PivotRank) RebaseFrame(&o, o, t.Orbit, t);
    o.PivotRank = t.PivotRank;

    o.DepthOfField = BlendFlag(f.DepthOfField != 0, t.DepthOfField != 0, w) ? 1 : 0;
    o.Collision = BlendFlag(f.Collision != 0, t.Collision != 0, w) ? 1 : 0;
    o.CombatFramed = BlendFlag(f.CombatFramed != 0, t.CombatFramed != 0, w) ? 1 : 0;
    o.ConstraintMode = BlendTriState(f.ConstraintMode, t.ConstraintMode, w);
    o.ConstraintFriction = BlendTriState(f.ConstraintFriction, t.ConstraintFriction, w);
    BlendControlParams(f.TiltControl, t.TiltControl, &o.TiltControl, w);
    BlendControlParams(f.OrbitControl, t.OrbitControl, &o.OrbitControl, w);
    // A look point takes part only if its orbit control is valid: both valid blends them, one
    // valid takes that one, and with neither the target's is used.
    if (f.OrbitControl.Valid == 0)
        o.LookPoint = t.LookPoint;
    else if (t.OrbitControl.Valid != 0)
        LerpPoint(f.LookPoint, t.LookPoint, &o.LookPoint, w);
    else
        o.LookPoint = f.LookPoint;
    o.FollowRotation = Lerp(f.FollowRotation, t.FollowRotation, w);
    o.CapsuleScale = Lerp(f.CapsuleScale, t.CapsuleScale, w);
    o.AssistFriction = Lerp(f.AssistFriction, t.AssistFriction, w);
    o.AssistYaw = Lerp(f.AssistYaw, t.AssistYaw, w);
    o.AssistPitch = Lerp(f.AssistPitch, t.AssistPitch, w);
    *out = o;
}

void PoseFromData(Pose* pose, const dc::tCamera& data, float angleOfView) {
    *pose = Pose{};
    pose->Position = Vec4_Set(data.Position.X, data.Position.Y, data.Position.Z, 1.0f);
    pose->Yaw = data.Yaw;
    pose->Pitch = data.Pitch;
    pose->Roll = data.Roll;
    // Local is built from the same angles and position that were just stored, so both forms of the
    // pose agree. The parent fields keep their Pose defaults.
    pose->Local = MatrixFromAnglesAndPosition(pose->Pitch, pose->Yaw, pose->Roll, pose->Position);
    pose->FieldOfView = angleOfView;
}

void PoseFromMatrix(Pose* pose, const Mat44& m, float angleOfView) {
    *pose = Pose{};
    pose->Local = m;
    MatrixToAngles(m, &pose->Pitch, &pose->Yaw, &pose->Roll);
    pose->Position = WithW1(m.r[3]);
    pose->FieldOfView = angleOfView;
}

void PoseFromWorld(Pose* pose, const Mat44& world, const Mat44* parent, float angleOfView) {
    *pose = Pose{};
    if (parent != nullptr) {
        pose->Parent = *parent;
        // The inverse is stored beside the parent so that Local multiplied by Parent leads back to
        // the world matrix. Without a parent both keep their Pose defaults.
        Mat44_InverseAffine(&pose->ParentInverse, *parent);
    }
    Mat44 clean;
    // Scale or skew has to go before the angles are read, because MatrixToAngles takes the matrix
    // elements as sines and cosines.
    Mat44_OrthonormalizeRows(&clean, world);
    pose->Local = FMul(clean, pose->ParentInverse);
    MatrixToAngles(pose->Local, &pose->Pitch, &pose->Yaw, &pose->Roll);
    pose->Position = WithW1(pose->Local.r[3]);
    pose->FieldOfView = angleOfView;
}

// For row vectors this turns by a about X first, then by b about Y, then by c about Z.
// MatrixToEulerXYZ reads the angles back from these same elements.
Mat44 EulerXYZToMatrix(float a, float b, float c) {
    const float sa = std::sin(a * kFrameDegToRad), ca = std::cos(a * kFrameDegToRad);
    const float sb = std::sin(b * kFrameDegToRad), cb = std::cos(b * kFrameDegToRad);
    const float sc = std::sin(c * kFrameDegToRad), cc = std::cos(c * kFrameDegToRad);
    return Mat44_FromRows(Vec4_Set(cc * cb, sc * cb, -sb, 0.0f),
                          Vec4_Set(sb * sa * cc - sc * ca, sb * sa * sc + cc * ca, cb * sa, 0.0f),
                          Vec4_Set(sb * ca * cc + sc * sa, sb * ca * sc - cc * sa, cb * ca, 0.0f),
                          Vec4_UnitW());
}

void MatrixToEulerXYZ(const Mat44& m, float* a, float* b, float* c) {
    const float xx = Vec4_GetX(m.r[0]), xy = Vec4_GetY(m.r[0]), xz = Vec4_GetZ(m.r[0]);
    // This is the absolute cosine of b. Near 0, with b close to 90 or -90, a and c turn about the
    // same axis, so the else branch gives the whole turn to a and sets c to 0.
    const float h = std::sqrt(xx * xx + xy * xy);
    if (h > 0.001f) {
        *a = std::atan2(Vec4_GetZ(m.r[1]), Vec4_GetZ(m.r[2])) * kFrameRadToDeg;
        *b = std::atan2(-xz, h) * kFrameRadToDeg;
        *c = std::atan2(xy, xx) * kFrameRadToDeg;
    } else {
        *a = std::atan2(-Vec4_GetY(m.r[2]), Vec4_GetY(m.r[1])) * kFrameRadToDeg;
        *b = std::atan2(-xz, xx) * kFrameRadToDeg;
        *c = 0.0f;
    }
    // Every rotation has a second set of angles: a and c half a turn away, and b mirrored to 180 -
    // b or -180 - b. Choosing it keeps c within 90 degrees of zero: (10, 20, 170) becomes (-170,
    // 160, -10). In exchange b can pass 90.
    if (std::fabs(*c) > 90.0f) {
        *a += *a > 0.0f ? -180.0f : 180.0f;
        *c += *c > 0.0f ? -180.0f : 180.0f;
        *b = (*b >= 0.0f ? 180.0f : -180.0f) - *b;
    }
}

Mat44 PitchYawToMatrix(float pitch, float yaw) {
    Mat44 m;
    Mat44_FromPitchYaw(&m, pitch * kFrameDegToRad, yaw * kFrameDegToRad);
    return m;
}

// A trapezoid that expects its limits in rising order. With cutoffs 0 and 30 and the active range
// 10 to 20, x = 5 gives 0.5, 15 gives 1, 25 gives 0.5 and 35 gives 0.
float AimRangeWeight(const dc::tAimAssistRange& r, float x) {
    if (x < r.MinCutoff) return 0.0f;
    if (x < r.MinActive) {
        const float span = r.MinActive - r.MinCutoff;
        // A ramp narrower than 1e-5 counts as 0 instead of dividing by a span close to zero.
        return span < 1e-5f ? 0.0f : (x - r.MinCutoff) / span;
    }
    if (x <= r.MaxActive) return 1.0f;
    if (x < r.MaxCutoff) {
        const float span = r.MaxCutoff - r.MaxActive;
        return span < 1e-5f ? 0.0f : (r.MaxCutoff - x) / span;
    }
    return 0.0f;
}

void tVehicleCameraSet_InitDefaults(dc::tVehicleCameraSet* r) {
    *r = dc::tVehicleCameraSet{};
    r->Speed = 1.0f;
    r->Distance = 1.0f;
    r->CollisionMaxDistance = 1.0f;
    r->Pivot = {0.0f, 1.0f, 0.0f};
    r->AngleOfView = 45.0f;
    r->RotationSpeedMax = 1.0f;
    r->ElevationSpeedMax = 1.0f;
    r->PositionDamping = 1.0f;
    r->SlopeDamping = 0.95f;
}

void tVehicleCameraSet_Blend(dc::tVehicleCameraSet* out, const dc::tVehicleCameraSet& a,
                             const dc::tVehicleCameraSet& b, float t) {
    // The result is gathered in a local, so out may be one of the two inputs.
    dc::tVehicleCameraSet r;
    tVehicleCameraSet_InitDefaults(&r);
    r.Speed = Lerp(a.Speed, b.Speed, t);
    r.Distance = Lerp(a.Distance, b.Distance, t);
    r.CollisionMaxDistance = Lerp(a.CollisionMaxDistance, b.CollisionMaxDistance, t);
    r.Elevation = Lerp(a.Elevation, b.Elevation, t);
    r.LookAt = {Lerp(a.LookAt.X, b.LookAt.X, t), Lerp(a.LookAt.Y, b.LookAt.Y, t),
                Lerp(a.LookAt.Z, b.LookAt.Z, t)};
    r.AngleOfView = Lerp(a.AngleOfView, b.AngleOfView, t);
    r.RotationSpeedMax = Lerp(a.RotationSpeedMax, b.RotationSpeedMax, t);
    r.ElevationSpeedMax = Lerp(a.ElevationSpeedMax, b.ElevationSpeedMax, t);
    r.SpeedInfluenceOnCameraDirection =
        Lerp(a.SpeedInfluenceOnCameraDirection, b.SpeedInfluenceOnCameraDirection, t);
    r.PositionDamping = Lerp(a.PositionDamping, b.PositionDamping, t);
    r.SlopeFactor = Lerp(a.SlopeFactor, b.SlopeFactor, t);
    r.SlopeDamping = Lerp(a.SlopeDamping, b.SlopeDamping, t);
    const auto frame = [t](const dc::tScreenBounds& x, const dc::tScreenBounds& y) {
        // The values are positional, so their order has to match the members of dc::tScreenBounds.
        return dc::tScreenBounds{Lerp(x.Top, y.Top, t), Lerp(x.Bottom, y.Bottom, t), Lerp(x.Left, y.Left, t),
                                 Lerp(x.Right, y.Right, t)};
    };
    r.VehicleFrame = frame(a.VehicleFrame, b.VehicleFrame);
    r.TargetFrame = frame(a.TargetFrame, b.TargetFrame);
    *out = r;
}

} // namespace camera
