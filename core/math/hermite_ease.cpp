/*
 * Shapes a progress value with a parametric curve: HermiteEase_SolveX finds the parameter where
 * the x-curve reaches x, and HermiteEase_Curve reads the y-curve there. Forms A and B differ in
 * which curve gets the weighted tangents. The record, range and timed versions prepare x and use
 * the factor as a scale or a duration.
 */
#include "core/math/hermite_ease.h"

#include <cmath>

namespace {

// Both the size below which SolveX drops a coefficient and the width of SolveCubic's double-root
// band, so a change moves both.
constexpr float kEpsilon = 1e-5f;
constexpr float kRootLow = -1e-4f;
constexpr float kRootHigh = 1.0001f;
constexpr float kTwoThirdsPi = 2.0943951f;

bool InRootRange(float u) {
    return u >= kRootLow && u <= kRootHigh;
}

// Clamped to [0, 1]; a NaN (a degenerate curve) reads as 0.
float Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Solves d·u³ + q·u² + b·u = x around the inflection point e, where y is the cubic's height minus
// x. The sign of g = y² - p tells how many real roots there are. It divides by d, so the caller
// must take out d near zero first.
float SolveCubic(float x, float b, float d, float q) {
    const float e = -q / (3.0f * d);
    const float y = ((d * e + q) * e + b) * e - x;
    const float k = q * q - 3.0f * d * b;
    const float r = k / (9.0f * d * d);
    const float p = (4.0f / 9.0f) * k * r * r;
    const float g = y * y - p;
    const float h = 0.5f / d;
    if (g > kEpsilon) {
        const float s = std::sqrt(g);
        return e - std::cbrt(h * (y - s)) - std::cbrt(h * (y + s));
    }
    if (g >= -kEpsilon) {
        const float m = std::cbrt(h * y);
        const float u = e + m;
        // e + m is the double root, e - 2m the single one.
        return InRootRange(u) ? u : e - 2.0f * m;
    }
    // Three real roots need k > 0; tangents from data that break it take the linear answer.
    if (!(k > 0.0f)) return x;
    const float sp = std::sqrt(p);
    float c = sp > 0.0f ? -y / sp : 0.0f;
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    const float theta = std::acos(c) / 3.0f;
    const float radius = 2.0f * std::sqrt(k) / (3.0f * d);
    // For b = c = 0 and x = 0.5, e = 0.5, theta is 30 degrees and radius -1: u0 = -0.366 is
    // rejected, u1 = 0.5 taken.
    const float u0 = radius * std::cos(theta) + e;
    if (InRootRange(u0)) return u0;
    const float u1 = radius * std::cos(kTwoThirdsPi - theta) + e;
    if (InRootRange(u1)) return u1;
    return radius * std::cos(theta + kTwoThirdsPi) + e;
}

} // namespace

float HermiteEase_Curve(float t, float s, float e) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (t3 - 2.0f * t2 + t) * s + (3.0f * t2 - 2.0f * t3) + (t3 - t2) * e;
}

float HermiteEase_SolveX(float x, float b, float c) {
    const float d = b + c - 2.0f;
    const float q = 3.0f - 2.0f * b - c;
    float u;
    if (std::fabs(d) < kEpsilon && std::fabs(q) < kEpsilon) {
        u = b == 0.0f ? x : x / b;
    } else if (std::fabs(d) < kEpsilon) {
        float disc = b * b + 4.0f * q * x;
        disc = disc > 0.0f ? std::sqrt(disc) : 0.0f;
        u = (-b + disc) / (2.0f * q);
        if (!InRootRange(u)) u = (b + disc) / (2.0f * q);
    } else {
        u = SolveCubic(x, b, d, q);
    }
    // A degenerate curve (NaN) reads as the straight line.
    return u == u ? Clamp01(u) : Clamp01(x);
}

float HermiteEase_FormA(float x, float inWeight, float outWeight, float inTangent, float outTangent) {
    const float t = HermiteEase_SolveX(x, (1.0f - inWeight) * inTangent, (1.0f - outWeight) * outTangent);
    return HermiteEase_Curve(t, inTangent, outTangent);
}

float HermiteEase_FormB(float x, float inWeight, float outWeight, float inTangent, float outTangent) {
    const float t = HermiteEase_SolveX(x, inTangent, outTangent);
    return HermiteEase_Curve(t, (1.0f - inWeight) * inTangent, (1.0f - outWeight) * outTangent);
}

float HermiteEase_FormC(float x, float yStart, float yEnd, float xStart, float xEnd) {
    return HermiteEase_Curve(HermiteEase_SolveX(x, xStart, xEnd), yStart, yEnd);
}

float HermiteEase_Record(float x, const HermiteEaseRecord& ease) {
    return HermiteEase_FormA(x, ease.inWeight, ease.outWeight, ease.inTangent, ease.outTangent) * ease.factor;
}

float HermiteEase_Parameter(float x, float inWeight, float outWeight) {
    return HermiteEase_SolveX(x, 1.0f - inWeight, 1.0f - outWeight);
}

float HermiteEase_Range(float lower, float upper, float value, const HermiteEaseRecord& ease) {
    const float width = upper - lower;
    // A reversed range works too: from 20 to 10, the value 15 gives -5 / -10 = 0.5.
    const float x = width == 0.0f ? (value < lower ? 0.0f : 1.0f) : Clamp01((value - lower) / width);
    return HermiteEase_Record(x, ease);
}

float HermiteEase_TimedBlend(float from, float to, float elapsed, const HermiteEaseRecord& ease) {
    // The factor is a divisor here, so zero must leave before the division.
    if (ease.factor == 0.0f) return to;
    const float x = Clamp01(elapsed / ease.factor);
    // Clamped so that an overshooting curve cannot carry the result past from or to.
    const float e =
        Clamp01(HermiteEase_FormB(x, ease.inWeight, ease.outWeight, ease.inTangent, ease.outTangent));
    return (1.0f - e) * from + e * to;
}
