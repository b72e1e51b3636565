/*
 * Prices a point along a camera rail so that a search can compare parameters and keep the lowest
 * cost. Cost places the point, derives the view from it to LookPoint, and adds up boom, direction
 * and parameter terms, with angle bands treated according to Form. The result carries the point in
 * xyz and its cost in w, so a caller gets both from one evaluation.
 */
#include "gameplay/camera/authored/camera_rail.h"

#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_framing.h"

#include <algorithm>
#include <cmath>

namespace camera {
namespace {

constexpr float kRailDegToRad = 0.017453292f;

float RailDot(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

Vec4 RailDirection(Vec4 v) {
    return Vec4_WithW(v, 0.0f);
}

// Vectors this short have no direction: they are kept as they are.
Vec4 RailUnit(Vec4 v) {
    const float l2 = RailDot(v, v);
    return l2 > 1e-30f ? Vec4_Scale(RailDirection(v), 1.0f / std::sqrt(l2)) : RailDirection(v);
}

Vec4 RailCross(Vec4 a, Vec4 b) {
    const float ax = Vec4_GetX(a), ay = Vec4_GetY(a), az = Vec4_GetZ(a);
    const float bx = Vec4_GetX(b), by = Vec4_GetY(b), bz = Vec4_GetZ(b);
    return Vec4_Set(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0.0f);
}

} // namespace

float DollyRail::Wrap(float x) const {
    const float length = Length();
    if (!(length > 0.0f)) return 0.0f;
    // Floor, not truncation, brings negative values round too: on a length of 10, -2 becomes 8.
    if (Looping()) return x - std::floor(x / length) * length;
    return std::clamp(x, 0.0f, length);
}

Vec4 RailTangentFrame::ToFrame(Vec4 v) const {
    return Vec4_Set(RailDot(v, X), RailDot(v, Y), RailDot(v, Z), 0.0f);
}

// Undoes ToFrame only while the three axes are orthonormal.
Vec4 RailTangentFrame::FromFrame(Vec4 v) const {
    return Vec4_Add(Vec4_Add(Vec4_Scale(X, Vec4_GetX(v)), Vec4_Scale(Y, Vec4_GetY(v))),
                    Vec4_Scale(Z, Vec4_GetZ(v)));
}

float Rail_ParameterTerm(const DollyRail& rail, float x, float previous) {
    // A negative previous parameter means there is none yet, so no travel is charged.
    if (previous < 0.0f) return 0.0f;
    const float d = std::fabs(x - previous);
    // A loop charges the shorter way round: length 10, from 0.5 to 9.5, costs 1 rather than 9.
    // Both parameters must already lie within the length.
    return rail.Looping() ? std::min(d, rail.Length() - d) : d;
}

Vec4 RailCandidate::PointAt(float x) const {
    // Without a valid rail, x is ignored and each candidate sits at the origin of Space.
    if (!Rail.Valid()) return Mat44_Transform(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), Space);
    return Mat44_Transform(Vec4_WithW(Rail.Curve->Evaluate(x), 1.0f), Space);
}

RailTangentFrame RailCandidate::TangentFrameAt(float x) const {
    Vec4 t = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    // The zero w keeps the translation of Space out of the tangent.
    if (Rail.Valid()) t = Mat44_Transform(RailDirection(Rail.Curve->EvaluateTangent(x)), Space);
    RailTangentFrame f;
    f.Z = RailUnit(t);
    f.X = RailUnit(Vec4_Set(Vec4_GetZ(t), 0.0f, -Vec4_GetX(t), 0.0f));
    f.Y = RailUnit(RailCross(f.Z, f.X));
    return f;
}

Vec4 RailCandidate::LookPoint(Vec4 p) const {
    const Vec4 d = RailDirection(Vec4_Sub(p, Pivot));
    const float d2 = RailDot(d, d);
    const float n = d2 < 1.1754944e-38f ? 0.0f : std::sqrt(d2);
    const Vec4 back = RailUnit(d);
    const Vec4 right = RailUnit(Vec4_Set(Vec4_GetZ(d), 0.0f, -Vec4_GetX(d), 0.0f));
    const Vec4 up = RailUnit(RailCross(back, right));
    const Vec4 q = AnglesToMatrix(-PivotPitch, -PivotYaw, 0.0f).r[2];
    // The cosines shorten the pivot distance to its part along the turned view: distance 10 with
    // yaw 60 and pitch 0 gives 5.
    const float along = n * std::cos(PivotYaw * kRailDegToRad) * std::cos(PivotPitch * kRailDegToRad);
    const Vec4 offset = Vec4_Add(Vec4_Add(Vec4_Scale(right, Vec4_GetX(q)), Vec4_Scale(up, Vec4_GetY(q))),
                                 Vec4_Scale(back, Vec4_GetZ(q)));
    return Vec4_WithW(Vec4_Sub(p, Vec4_Scale(offset, along)), 1.0f);
}

float RailCandidate::BoomError(float b) const {
    // With limits 3 and 8, a boom of 2 costs 1, 5 costs 0 and 10 costs 2.
    return b < DollyMin ? DollyMin - b : std::max(b - DollyMax, 0.0f);
}

Vec4 RailCandidate::Cost(float x) const {
    const Vec4 p = PointAt(x);
    const Vec4 v = RailDirection(Vec4_Sub(LookPoint(p), p));
    const float length = std::sqrt(RailDot(v, v));
    // Lower cost wins, so views pointing against Preference are favoured.
    const float preference = 100.0f * RailDot(RailUnit(v), Preference);
    const float rest = preference + Rail_ParameterTerm(Rail, x, Previous);
    if (Form == RailCostForm::kPlain) return Vec4_WithW(p, BoomError(length) + rest);
    const RailTangentFrame frame = RailRelative ? TangentFrameAt(x) : RailTangentFrame{};
    const Vec4 local = RailRelative ? frame.ToFrame(v) : v;
    float yaw = 0.0f, pitch = 0.0f;
    YawPitchFromDirection(local, &yaw, &pitch, false);
    if (Form == RailCostForm::kPenalising) {
        const float yawExcess = AngleOutside(yaw, YawBand[0], YawBand[1]);
        const float pitchExcess =
            pitch >= PitchBand[0] ? std::max(pitch - PitchBand[1], 0.0f) : PitchBand[0] - pitch;
        // The larger penalty counts, not the sum: 2 degrees outside a band outweighs a boom error
        // of 150.
        return Vec4_WithW(p, std::max(100.0f * (yawExcess + pitchExcess), BoomError(length)) + rest);
    }
    // Clamping: angles outside the bands cost nothing, the boom is what the clamped view sees.
    const float p2 = std::clamp(pitch, PitchBand[0], PitchBand[1]);
    const float y2 = ClampAngle(yaw, YawBand[0], YawBand[1]);
    Vec4 view = Vec4_Neg(RailDirection(AnglesToMatrix(p2, y2, 0.0f).r[2]));
    // v was never moved into the rail frame, so the clamped view must leave it before the dot
    // product.
    if (RailRelative) view = frame.FromFrame(view);
    return Vec4_WithW(p, BoomError(RailDot(v, view)) + rest);
}

} // namespace camera
