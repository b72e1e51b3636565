// PointCurve: a smooth uniform cubic B-spline through an array of points (w ignored) with
// mirrored end points, so it starts at the first point and ends at the last; measured and
// evaluated by arc length through a per-segment length estimate. Pure functions, any thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// (1-t)³·p0 + 3(1-t)²t·p1 + 3(1-t)t²·p2 + t³·p3 with w = 1.
Vec4 Bezier_Evaluate(Vec4 p0, Vec4 p1, Vec4 p2, Vec4 p3, float t);
/// The mean of the control polygon's length and the chord.
float Bezier_LengthEstimate(Vec4 p0, Vec4 p1, Vec4 p2, Vec4 p3);
/// The summed segment estimates; 0 for fewer than 2 points.
float PointCurve_Measure(const Vec4* points, int32_t count);
/// The point at an arc length from the start (w = 1); at or beyond the total the last point,
/// a negative distance extrapolates the first segment. [Limit: count >= 1]
Vec4 PointCurve_Evaluate(const Vec4* points, int32_t count, float distance);
