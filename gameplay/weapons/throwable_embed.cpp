// Where a stuck weapon sits: the embed frames for a strike along the flight and for a point with
// a surface normal, each with a random tilt about the embed axis and a fixed 7 degree lean.
#include "gameplay/weapons/throwable.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"

#include <algorithm>
#include <cmath>

namespace attachment {

namespace {

// Builds the world matrix a weapon takes when it lodges in something, in two variants.
// ComputeSurfaceEmbedTransform works from the strike direction and the throw record's flags,
// ComputeEmbedTransform from a given normal. Both take their tilt from EmbedTilt, turn the weapon
// in its own space about embedAxis and then set the translation separately. Neither moves the
// object: the result goes to the caller's matrix, and embedPoint, embedPivot, pivotDepth and
// embedAxis must have been set beforehand.
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kEmbedLean = 0.12217305f;
constexpr float kCosFiveDegrees = 0.9961947f;

Vec4 Axis(Vec4 v) {
    return Vec4_WithW(v, 0.0f);
}
Vec4 Through(Vec4 v, const Mat44& m) {
    // A vector through the rotation rows only.
    return Axis(Vec4_Add(Vec4_Add(Vec4_Scale(m.r[0], Vec4_GetX(v)), Vec4_Scale(m.r[1], Vec4_GetY(v))),
                         Vec4_Scale(m.r[2], Vec4_GetZ(v))));
}
Mat44 RotationOnly(Mat44 m) {
    m.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    return m;
}

} // namespace

// A live mode gives the displacement of its last step; otherwise the last significant velocity
// serves. A weapon that has not moved yields the z axis, so callers get a unit vector.
Vec4 tThrowable::ThrowDirection() const {
    const ThrowMode* m = mode != nullptr && !mode->ended ? mode : nullptr;
    Vec4 d = m != nullptr ? Axis(Vec4_Sub(m->position, m->previousPosition)) : Axis(lastSignificantVelocity);
    return Vec4_Normalize3(d, Vec4_UnitZ());
}

// Measures the angle between the reference and the reversed third axis; the sign of s tells the
// two sides of the acos range apart. With no random part, a reference opposite the third axis
// gives -(7 + 90) = -97 degrees, one opposite the second axis -(7 + 180) = -187, and one along the
// second axis -7.
float tThrowable::EmbedTilt(Vec4 reference, const Mat44& frame, float randomDegrees) const {
    const float r = randomDegrees > 0.0f ? Ranmar_RandomRange(0.0f, randomDegrees * kRadiansPerDegree) : 0.0f;
    const Vec4 v = Vec4_Normalize3(Axis(reference), Vec4_UnitZ());
    const float a = std::acos(std::clamp(Dot3(Vec4_Neg(Axis(frame.r[2])), v), -1.0f, 1.0f));
    const float s = Dot3(Vec4_Neg(Axis(frame.r[1])), v);
    return -(r + kEmbedLean + (s > 0.0f ? a + kQuarterTurn : kQuarterTurn - a));
}

void tThrowable::RotateAboutEmbedAxis(Vec4 offset, float angle, const Mat44& base, Mat44* out) const {
    Mat44 turn;
    Mat44_FromAxisAngle(&turn, Vec4_Normalize3(Axis(embedAxis), Vec4_UnitZ()), angle);
    Mat44 rotated;
    // Mul writes its middle argument. The turn stands on the left, so with row vectors it acts in
    // the weapon's own space before the base rotation.
    Mat44::Mul(turn, rotated, RotationOnly(base));
    const Vec4 pivot = Through(embedPivot, rotated);
    rotated.r[3] =
        Vec4_WithW(Vec4_Add(Vec4_Add(pivot, Vec4_Scale(Axis(rotated.r[2]), pivotDepth)), Axis(offset)), 1.0f);
    *out = rotated;
}

void tThrowable::ComputeSurfaceEmbedTransform(Vec4 point, Mat44* out) {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    const Mat44 world = GetObjectTransform();
    const Vec4 direction = ThrowDirection();
    if (data != nullptr && data->AlignToSurfaceNormal != 0) {
        // Flying along its own z axis, the side comes from x.
        const Vec4 from = Dot3(Axis(world.r[2]), direction) >= kCosFiveDegrees ? world.r[0] : world.r[2];
        const Vec4 side = Vec4_Normalize3(Axis(Vec4_Cross3(Axis(from), direction)), Vec4_UnitX());
        const Mat44 frame =
            Mat44_FromRows(side, direction, Axis(Vec4_Cross3(side, direction)), Vec4_WithW(point, 1.0f));
        const Mat44 rx =
            Mat44_RotationX(HalfToFloatFast(data->RotateSurfaceNormalEmbed.X.bits) * kRadiansPerDegree);
        const Mat44 ry =
            Mat44_RotationY(HalfToFloatFast(data->RotateSurfaceNormalEmbed.Y.bits) * kRadiansPerDegree);
        const Mat44 rz =
            Mat44_RotationZ(HalfToFloatFast(data->RotateSurfaceNormalEmbed.Z.bits) * kRadiansPerDegree);
        Mat44 yz, yzx;
        Mat44::Mul(ry, yz, rz);
        Mat44::Mul(yz, yzx, rx);
        // The record's degrees turn the weapon about y, then z, then x before the strike frame
        // applies. Matrix products do not commute, so another order would change how the data
        // reads.
        Mat44::Mul(yzx, *out, frame);
        return;
    }
    if (data != nullptr && (data->ThrowFlags & kTFForceAlignToEmbedJoint) != 0 && embedJoint >= 0 &&
        object != nullptr && object->skeleton != nullptr && embedJoint < object->skeleton->jointCount) {
        Mat44 jointWorld, inverse, relative;
        anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 0);
        anmSkeleton_GetJointWorldMatrix(object->skeleton, embedJoint, &jointWorld);
        Mat44_InverseAffine(&inverse, jointWorld);
        // relative holds the object's placement as seen from the embed joint. Multiplying it by
        // the new frame puts that joint, not the object's origin, on the point.
        Mat44::Mul(world, relative, inverse);
        const Vec4 z = Vec4_Normalize3(Axis(Vec4_Sub(GetHandJointPosition(), world.r[3])), Vec4_UnitZ());
        const Vec4 x = Vec4_Normalize3(Axis(Vec4_Cross3(Axis(world.r[1]), z)), Vec4_UnitX());
        const Vec4 y = Axis(Vec4_Cross3(z, x));
        Mat44::Mul(relative, *out, Mat44_FromRows(x, y, z, Vec4_WithW(point, 1.0f)));
        return;
    }
    const Mat44 base = mode != nullptr && !mode->ended ? mode->transform : world;
    const float tilt = EmbedTilt(direction, base, data != nullptr ? data->HitRotationRandomAngle : 0.0f);
    Mat44 rotated;
    // Just the rotation is used from this call; the translation is overwritten below.
    RotateAboutEmbedAxis(Vec4_Zero(), tilt, base, &rotated);
    const Vec4 at = Vec4_Sub(Vec4_Add(Through(embedPoint, rotated), Axis(point)),
                             Vec4_Scale(Axis(rotated.r[1]), embedDepth));
    rotated.r[3] = Vec4_WithW(at, 1.0f);
    *out = rotated;
}

void tThrowable::ComputeEmbedTransform(Vec4 point, Vec4 normal, Mat44* out) {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    // Drawn afresh between 0.05 and 0.09 and independent of embedDepth, which the other variant
    // uses.
    const float depth = Ranmar_RandomRange(0.01f, 0.05f) + 0.04f;
    const Mat44 world = GetObjectTransform();
    const Vec4 n = Vec4_Normalize3(Axis(normal), Vec4_UnitY());
    const float tilt = EmbedTilt(n, world, data != nullptr ? data->HitRotationRandomAngle : 0.0f);
    Mat44 turn, result;
    Mat44_FromAxisAngle(&turn, Vec4_Normalize3(Axis(embedAxis), Vec4_UnitZ()), tilt);
    Mat44::Mul(turn, result, RotationOnly(world));
    const Vec4 pivot = Vec4_Add(Through(embedPivot, result), Vec4_Scale(Axis(result.r[2]), pivotDepth));
    Vec4 at = Vec4_Add(pivot, Through(embedPoint, result));
    at = Vec4_Add(at, Vec4_Sub(Axis(point), Vec4_Scale(n, depth)));
    at = Vec4_Sub(at, Vec4_Scale(Axis(result.r[1]), pivotDepth));
    result.r[3] = Vec4_WithW(at, 1.0f);
    *out = result;
}

} // namespace attachment
