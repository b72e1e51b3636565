// Dolly rails of the dynamic cameras: a curve the camera rides, and the cost of standing at a
// rail parameter (how far the boom there falls outside its limits, how far the view leaves its
// angle bands, how it turns from the preferred axis and how far it is from the last parameter),
// which the rail searches minimise. Degrees; yaw atan2(−x, −z), pitch atan2(y, |xz|). Pure.
//
//   camera::RailCandidate c;
//   c.Rail = rail; c.Pivot = pivot; c.DollyMin = 2.0f; c.DollyMax = 8.0f;
//   const Vec4 best = camera::CameraCurve_Refine(c.Evaluator(), start, rail.Length(), rail.Looping(), 0.05f);
#pragma once

#include "core/math/cubic_curve.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameplay/camera/authored/camera_curve_search.h"

#include <cstdint>

namespace camera {

/// A rail: the curve's rows and how many control points shaped it. A curve without segments,
/// length or control points is no rail.
struct DollyRail {
    const CubicCurve* Curve = nullptr;
    int32_t ControlPoints = 0;

    bool Valid() const {
        return Curve != nullptr && Curve->segmentCount > 0 && ControlPoints > 0 && Length() > 0.0f;
    }
    float Length() const { return Curve != nullptr && Curve->endParam > 0.0f ? Curve->endParam : 0.0f; }
    bool Looping() const { return Curve != nullptr && (Curve->closed & kCubicCurveClosed) != 0; }
    /// The parameter wrapped into [0, length) on a loop, else clamped into [0, length].
    float Wrap(float x) const;
};

/// The frame along the rail's tangent T: z = unit(T), x = unit(T.z, 0, −T.x), y = unit(z × x).
struct RailTangentFrame {
    Vec4 X = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    Vec4 Y = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    Vec4 Z = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    Vec4 ToFrame(Vec4 v) const;
    Vec4 FromFrame(Vec4 v) const;
};

enum class RailCostForm : uint8_t {
    kPlain,      // no angle bands
    kPenalising, // angles outside the bands cost 100 a degree
    kClamping,   // angles are clamped into the bands; the boom is measured along the clamped view
};

struct RailCandidate {
    Vec4 Preference = Vec4_Zero(); // zero, or the back axis the camera should keep to
    Vec4 Pivot = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    float PivotYaw = 0.0f, PivotPitch = 0.0f;
    Mat44 Space = Mat44_Identity(); // the dolly space the rail's points are taken into
    DollyRail Rail;
    float Previous = -1.0f; // the last rail parameter; -1: none
    float DollyMin = 0.0f, DollyMax = 0.0f;
    float PitchBand[2] = {-90.0f, 90.0f};
    float YawBand[2] = {-180.0f, 180.0f};
    RailCostForm Form = RailCostForm::kPlain;
    bool RailRelative = false;

    /// The rail point at x in the dolly space.
    Vec4 PointAt(float x) const;
    /// The tangent frame at x in the dolly space.
    RailTangentFrame TangentFrameAt(float x) const;
    /// Where a camera at p looks so that the pivot keeps its yaw and pitch in its view.
    Vec4 LookPoint(Vec4 p) const;
    /// The rail point at x with the cost in w.
    Vec4 Cost(float x) const;
    /// How far a boom of length b lies outside [DollyMin, DollyMax].
    float BoomError(float b) const;
    /// The cost as an evaluator for the curve searches (the candidate must outlive it).
    CurveEvaluator Evaluator() const {
        return {[](const void* c, float x) { return static_cast<const RailCandidate*>(c)->Cost(x); }, this};
    }
};

/// The cost's parameter term: how far x is from the previous parameter (the short way round a
/// loop); 0 without one.
float Rail_ParameterTerm(const DollyRail& rail, float x, float previous);

} // namespace camera
