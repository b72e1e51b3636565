#include "gameplay/camera/authored/camera_curve_search.h"

#include "core/math/cubic_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace camera {
namespace {

float Sign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

float WrapParameter(float p, const CurveSearchRule& rule) {
    if (rule.Looping) {
        const float length = rule.Upper - rule.Lower;
        return p - std::floor((p - rule.Lower) / length) * length;
    }
    return std::min(std::max(p, rule.Lower), rule.Upper);
}

float Distance2(Vec4 a, Vec4 b) {
    const float x = Vec4_GetX(a) - Vec4_GetX(b), y = Vec4_GetY(a) - Vec4_GetY(b),
                z = Vec4_GetZ(a) - Vec4_GetZ(b);
    return x * x + y * y + z * z;
}

CurveEvaluator PathEvaluator(const PathTracker& tracker) {
    return {[](const void* c, float t) { return static_cast<const PathTracker*>(c)->Evaluate(t); }, &tracker};
}

} // namespace

float CameraCurve_CoarseSearch(CurveEvaluator evaluate, float length, int32_t count) {
    if (count <= 0) return 0.0f;
    const float spacing = length * (1.0f / static_cast<float>(count));
    float best = 0.0f, bestScore = 0.0f;
    for (int32_t i = 0; i <= count; ++i) {
        const float t = static_cast<float>(i) * spacing;
        const float score = Vec4_GetW(evaluate(t));
        // Strictly smaller only: of equal scores the earlier sample stays.
        if (i == 0 || score < bestScore) best = t, bestScore = score;
    }
    return best;
}

Vec4 CameraCurve_Search(CurveEvaluator evaluate, float start, float step, const CurveSearchRule& rule,
                        int32_t* evaluations) {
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
        const Vec4 c = evaluate(WrapParameter(p + e, r));
        ++count;
        const Vec4 before = best;
        const float d = Sign(p - start), cs = Vec4_GetW(c), bs = Vec4_GetW(best);
        // An equal score is taken only when it carries the search on the way it has already moved.
        if (cs < bs || (cs == bs && d != 0.0f && d != Sign(e))) {
            best = c;
            p += e;
            e = std::clamp(factor * e, -0.1f, 0.1f);
        } else if (trial == 0) {
            e = -e;
        } else {
            e *= -0.3f;
            if (growing) growing = false, factor = 1.0f;
        }
        if (!growing && (Distance2(c, before) <= r.Epsilon || e == 0.0f)) break;
    }
    if (evaluations != nullptr) *evaluations = count;
    return Vec4_WithW(best, WrapParameter(p, r));
}

Vec4 CameraCurve_Refine(CurveEvaluator evaluate, float start, float length, bool looping, float step,
                        int32_t* evaluations) {
    const CurveSearchRule rule{kRailSearchEpsilon, 0.0f, length, looping};
    return CameraCurve_Search(evaluate, start, step, rule, evaluations);
}

Vec4 TrackToFrameState_Refine(CurveEvaluator evaluate, float start, float lower, float upper) {
    const CurveSearchRule rule{kTrackSearchEpsilon, lower, upper, false};
    return CameraCurve_Search(evaluate, start, kTrackSearchStep, rule);
}

Vec4 PathTracker::Evaluate(float t) const {
    if (Curve == nullptr || Curve->segmentCount < 1) return Vec4_Zero();
    const Vec4 point = Curve->Evaluate(t);
    const float d2 = Distance2(point, Target);
    return Vec4_WithW(point, d2 < FLT_MIN ? 0.0f : std::sqrt(d2));
}

float PathTracker::CoarseSearch(float length, int32_t count) const {
    return CameraCurve_CoarseSearch(PathEvaluator(*this), length, count);
}

Vec4 PathTracker::Refine(float start, float length, bool looping) const {
    return RefineWithin(start, 0.0f, length, looping);
}

Vec4 PathTracker::RefineWithin(float start, float lower, float upper, bool looping) const {
    const CurveSearchRule rule{kPathSearchEpsilon, lower, upper, looping};
    return CameraCurve_Search(PathEvaluator(*this), start, kPathSearchStep, rule);
}

} // namespace camera
