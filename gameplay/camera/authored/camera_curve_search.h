// The parameter search the rail, path and track cameras run every frame: a coarse sampling,
// then a bounded step search that grows while the score falls and reverses and shrinks when it
// does not. Evaluators answer a point in x, y, z and the score to minimise in w. No allocation.
//
//   camera::PathTracker tracker{target, &curve};
//   const float start = tracker.CoarseSearch(curve.endParam, 40);
//   const Vec4 best = tracker.Refine(start, curve.endParam, false); // best point, parameter in w
#pragma once

#include "core/math/vec4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct CubicCurve;

namespace camera {

/// A non-owning evaluator: a function over a context pointer (cheap to copy, no allocation).
struct CurveEvaluator {
    Vec4 (*Function)(const void* context, float parameter) = nullptr;
    const void* Context = nullptr;

    Vec4 operator()(float parameter) const { return Function(Context, parameter); }

    /// Wraps any callable `Vec4(float)` that outlives the evaluator.
    template <class F> static CurveEvaluator Of(const F& f) {
        return {[](const void* c, float t) { return (*static_cast<const F*>(c))(t); }, &f};
    }
};

/// Constants of one refinement variant.
struct CurveSearchRule {
    float Epsilon = 0.0f; // stop once the squared movement of the best point is not above it
    float Lower = 0.0f;   // the parameter range
    float Upper = 0.0f;
    bool Looping = false; // wrap into [Lower, Upper) instead of clamping into [Lower, Upper]
};

inline constexpr float kRailSearchEpsilon = 2.2500002e-8f;
inline constexpr float kPathSearchEpsilon = 2.25e-6f;
inline constexpr float kPathSearchStep = 0.0005f;
inline constexpr float kTrackSearchEpsilon = 9.999999e-9f;
inline constexpr float kTrackSearchStep = 0.5f;
inline constexpr int32_t kCurveSearchTrials = 1000;

/// The parameter of the best of count + 1 samples from 0 to length (ties keep the earlier
/// sample); 0 without evaluating when count <= 0.
float CameraCurve_CoarseSearch(CurveEvaluator evaluate, float length, int32_t count);
/// The common step search from `start` with the first step `step`; the best point in x, y, z
/// and its parameter (wrapped) in w. At most 1000 trials. Counts the evaluations in
/// `*evaluations` when given.
Vec4 CameraCurve_Search(CurveEvaluator evaluate, float start, float step, const CurveSearchRule& rule,
                        int32_t* evaluations = nullptr);
namespace detail {

inline float SearchSign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

inline float SearchWrap(float p, const CurveSearchRule& rule) {
    if (rule.Looping) {
        const float length = rule.Upper - rule.Lower;
        return p - std::floor((p - rule.Lower) / length) * length;
    }
    return std::min(std::max(p, rule.Lower), rule.Upper);
}

inline float SearchDistance2(Vec4 a, Vec4 b) {
    const float x = Vec4_GetX(a) - Vec4_GetX(b), y = Vec4_GetY(a) - Vec4_GetY(b),
                z = Vec4_GetZ(a) - Vec4_GetZ(b);
    return x * x + y * y + z * z;
}

} // namespace detail

/// The common step search over any callable `Vec4(float)` (inlined where the caller's
/// evaluator is known); CameraCurve_Search is this over a CurveEvaluator.
template <class F>
Vec4 CameraCurve_SearchWith(const F& evaluate, float start, float step, const CurveSearchRule& rule,
                            int32_t* evaluations = nullptr) {
    CurveSearchRule r = rule;
    // A loop of no length has nowhere to wrap to (the wrap would divide by zero).
    if (r.Looping && !(r.Upper > r.Lower)) r.Looping = false, r.Upper = std::max(r.Upper, r.Lower);
    Vec4 best = evaluate(start);
    int32_t count = 1;
    float p = start, e = step, factor = 2.0f;
    bool growing = true;
    if (!r.Looping) {
        // Checked twice as the step is turned: a step that still leaves the range turns back.
        if (start + e > r.Upper) e = -e;
        if (start + e > r.Upper) e = -e;
    }
    for (int32_t trial = 0; trial < kCurveSearchTrials; ++trial) {
        const Vec4 c = evaluate(detail::SearchWrap(p + e, r));
        ++count;
        const Vec4 before = best;
        const float d = detail::SearchSign(p - start), cs = Vec4_GetW(c), bs = Vec4_GetW(best);
        // An equal score is taken only when it carries the search on the way it has already moved.
        if (cs < bs || (cs == bs && d != 0.0f && d != detail::SearchSign(e))) {
            best = c;
            p += e;
            e = std::clamp(factor * e, -0.1f, 0.1f);
        } else if (trial == 0) {
            e = -e;
        } else {
            e *= -0.3f;
            if (growing) growing = false, factor = 1.0f;
        }
        if (!growing && (detail::SearchDistance2(c, before) <= r.Epsilon || e == 0.0f)) break;
    }
    if (evaluations != nullptr) *evaluations = count;
    return Vec4_WithW(best, detail::SearchWrap(p, r));
}

/// The rail form: the caller's step, ε 2.2500002e-8, 0..length looping or clamped.
Vec4 CameraCurve_Refine(CurveEvaluator evaluate, float start, float length, bool looping, float step,
                        int32_t* evaluations = nullptr);
/// The same over a callable the caller knows (its calls inlined).
template <class F>
Vec4 CameraCurve_Refine(const F& evaluate, float start, float length, bool looping, float step,
                        int32_t* evaluations = nullptr) {
    const CurveSearchRule rule{kRailSearchEpsilon, 0.0f, length, looping};
    return CameraCurve_SearchWith(evaluate, start, step, rule, evaluations);
}
/// The track form over a depth: step 0.5 (turned back at the upper bound), ε 9.999999e-9,
/// clamped into [lower, upper].
Vec4 TrackToFrameState_Refine(CurveEvaluator evaluate, float start, float lower, float upper);

/// The player camera's path: the curve point nearest to a target point.
struct PathTracker {
    Vec4 Target = Vec4_Zero();
    const CubicCurve* Curve = nullptr;

    /// The curve point at t with w = its distance from the target.
    Vec4 Evaluate(float t) const;
    /// The coarse search on this evaluator (0 for count <= 0).
    float CoarseSearch(float length, int32_t count) const;
    /// The step search with the path constants (step 0.0005, ε 2.25e-6).
    Vec4 Refine(float start, float length, bool looping) const;
    /// The same over [lower, upper]: curves whose parameter does not start at 0.
    Vec4 RefineWithin(float start, float lower, float upper, bool looping) const;
};

} // namespace camera
