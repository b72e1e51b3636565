// CubicCurve: a piecewise rational cubic in homogeneous coordinates, one block holding the
// header, segmentCount·rowsPerSegment coefficient rows and the knots. Segment s owns rows
// s·rowsPerSegment onward (coefficients of t³, t², t and 1 of (x, y, z, w)) and ends at
// knot[s]. Read-only use is safe from any thread; the owner fills and finishes it.
//
//   CubicCurve* curve = CubicCurve_Create(segments, 4, 0);
//   ... write curve->Rows() and curve->Knots() ...
//   curve->UpdateEnd();
//   Vec4 p = curve->Evaluate(curve->WrapParam(x));
//   CubicCurve_Release(curve);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// Bits of CubicCurve::closed.
constexpr uint32_t kCubicCurveClosed = 1;
constexpr uint32_t kCubicCurveLocalStart = 2;

struct alignas(16) CubicCurve {
    int32_t segmentCount;
    int32_t rowsPerSegment; // 4 for every curve the engine builds
    uint32_t closed;        // bit 0: closed; bit 1: the local-start form (CubicCurve_CreateLocal)
    float endParam;         // -1 until finished

    Vec4* Rows() { return reinterpret_cast<Vec4*>(this + 1); }
    const Vec4* Rows() const { return reinterpret_cast<const Vec4*>(this + 1); }
    float* Knots() { return reinterpret_cast<float*>(Rows() + segmentCount * rowsPerSegment); }
    const float* Knots() const {
        return reinterpret_cast<const float*>(Rows() + segmentCount * rowsPerSegment);
    }

    /// endParam = the last knot.
    void UpdateEnd();
    /// Where the first segment's parameter starts: 0, or in the local-start form its own
    /// start knot (the first segment's rows are in u = x − StartParam()).
    float StartParam() const;
    /// The point at parameter x with w made 1; outside the knots the end segments extrapolate.
    /// [Limit: segmentCount >= 1]
    Vec4 Evaluate(float x) const;
    /// The derivative of the homogeneous polynomial at x (not divided by w).
    Vec4 EvaluateTangent(float x) const;
    /// The parameter in [0, endParam] nearest to point, by four passes of sampling.
    float FindClosestParam(Vec4 point) const;
    /// The nearest of 16 samples per segment (17 on the last) in x, y, z, its parameter in w.
    Vec4 FindClosestPoint(Vec4 point) const;
    /// Walks from x by an arc length (toward endParam when distance > 0, else toward 0) in
    /// at most n steps, turning back on overshoot. [Limit: n >= 1]
    float StepByLength(float x, float distance, int32_t n) const;
    /// x wrapped into [StartParam(), endParam] when closed, else clamped to it.
    float WrapParam(float x) const;
    /// The ramp form (CubicCurve_CreateRamp): one quadruple per component and segment holding
    /// the coefficients of x³, x², x and 1 in the absolute parameter; the segment is the count
    /// of knots among the first segmentCount - 1 below x. 0 for a component out of range.
    float EvaluateComponent(float x, int32_t component) const;
};
static_assert(sizeof(CubicCurve) == 16);

/// Bytes of the block: segmentCount·(4·rowsPerSegment + 1)·4 + 16, rounded up to 16.
size_t CubicCurve_BlockSize(int32_t segmentCount, int32_t rowsPerSegment);
/// A zeroed block with the header filled and endParam = -1; null (logged) for counts out
/// of range (segmentCount < 0, rowsPerSegment < 4) or when memory is short.
CubicCurve* CubicCurve_Create(int32_t segmentCount, int32_t rowsPerSegment, uint32_t closed);
/// The local-start form (flag bit 1): as CubicCurve_Create with four rows a segment, and one
/// more slot after the knots for the first segment's start (`start`), so that a curve whose
/// parameter does not begin at 0 (a NURBS curve's t3) evaluates its first segment in
/// u = x − start. `closed` keeps its bit 0. Null (logged) for counts out of range.
CubicCurve* CubicCurve_CreateLocal(int32_t segmentCount, uint32_t closed, float start);
/// A ramp-form curve of `components` (1..4) quadruples per segment, zeroed, endParam -1; the
/// block has the same layout (segmentCount·(16·components + 4) + 16 bytes, rounded up to 16).
/// Only EvaluateComponent reads it. Null (logged) for counts out of range.
CubicCurve* CubicCurve_CreateRamp(int32_t segmentCount, int32_t components);
/// Frees the block; null is ignored.
void CubicCurve_Release(CubicCurve* curve);
