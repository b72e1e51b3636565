// Hermite ease curves: a normalised progress x shaped into a blend weight by a two-dimensional
// cubic Hermite curve from (0, 0) to (1, 1). The x-curve is inverted first (HermiteEase_SolveX),
// then the y-curve is read at the parameter found. Camera blends, pickup fades and the effect
// blender use them. Pure functions, any thread.
//
//   const HermiteEaseRecord ease{1.0f, 0.0f, 0.0f, 1.0f, 1.0f};   // a straight line
//   float w = HermiteEase_Range(10.0f, 20.0f, 15.0f, ease);       // 0.5
#pragma once

/// Leading factor (a scale, or a duration for the timed blend), the in-x and out-x weights,
/// the in and out tangents.
struct HermiteEaseRecord {
    float factor;
    float inWeight;
    float outWeight;
    float inTangent;
    float outTangent;
};

/// The Hermite basis from 0 to 1 with start tangent s and end tangent e, at parameter t.
float HermiteEase_Curve(float t, float s, float e);
/// The parameter u in [0, 1] with x(u) = x, for the x-curve of start tangent b and end tangent c
/// (linear, quadratic or Cardano; the root is taken inside [-1e-4, 1.0001], then clamped).
float HermiteEase_SolveX(float x, float b, float c);

/// The record's ease: x tangents (1 - in-x weight) x in tangent and (1 - out-x weight) x out
/// tangent, y tangents the tangents themselves; the result scaled by the leading factor.
float HermiteEase_Record(float x, const HermiteEaseRecord& ease);
/// Form A: as the record's ease without the factor.
float HermiteEase_FormA(float x, float inWeight, float outWeight, float inTangent, float outTangent);
/// Form B: the weighted tangents go to the y-curve, the plain ones to the x-curve.
float HermiteEase_FormB(float x, float inWeight, float outWeight, float inTangent, float outTangent);
/// Form C: every tangent given.
float HermiteEase_FormC(float x, float yStart, float yEnd, float xStart, float xEnd);
/// The curve parameter at x for the x tangents 1 - in weight and 1 - out weight.
float HermiteEase_Parameter(float x, float inWeight, float outWeight);
/// The record's ease at value's place in [lower, upper], clamped; a zero-width range is a step
/// (0 below lower, 1 from it on).
float HermiteEase_Range(float lower, float upper, float value, const HermiteEaseRecord& ease);
/// from -> to over the record's duration (its factor) with form B; a zero duration gives `to`.
float HermiteEase_TimedBlend(float from, float to, float elapsed, const HermiteEaseRecord& ease);
