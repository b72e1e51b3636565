/*
 * Finds the best point on a curve by sampling it coarsely, then stepping finely from the best
 * sample. The Refine forms fill a CurveSearchRule with their epsilon, range and wrapping and hand
 * it to the header's template search, while PathTracker supplies the distance to its target as the
 * score. The coarse pass matters because the step search walks downhill from its start and can
 * settle in a nearby dip.
 */
#include "gameplay/camera/authored/camera_curve_search.h"

#include "core/math/cubic_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace camera {
namespace {

// The evaluator keeps the tracker's address, so the tracker has to outlive it.
CurveEvaluator SearchPathEvaluator(const PathTracker& tracker) {
    return {[](const void* c, float t) { return static_cast<const PathTracker*>(c)->Evaluate(t); }, &tracker};
}

} // namespace

float CameraCurve_CoarseSearch(CurveEvaluator evaluate, float length, int32_t count) {
    if (count <= 0) return 0.0f;
    // Length 10 with count 4 gives spacing 2.5 and five samples: 0, 2.5, 5, 7.5 and 10.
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
    return CameraCurve_SearchWith(evaluate, start, step, rule, evaluations);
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
    // Without a curve each parameter scores 0, so the coarse search answers 0 and the step search
    // stays at its start.
    if (Curve == nullptr || Curve->segmentCount < 1) return Vec4_Zero();
    const Vec4 point = Curve->Evaluate(t);
    const float d2 = detail::SearchDistance2(point, Target);
    return Vec4_WithW(point, d2 < FLT_MIN ? 0.0f : std::sqrt(d2));
}

float PathTracker::CoarseSearch(float length, int32_t count) const {
    return CameraCurve_CoarseSearch(SearchPathEvaluator(*this), length, count);
}

Vec4 PathTracker::Refine(float start, float length, bool looping) const {
    return RefineWithin(start, 0.0f, length, looping);
}

Vec4 PathTracker::RefineWithin(float start, float lower, float upper, bool looping) const {
    const CurveSearchRule rule{kPathSearchEpsilon, lower, upper, looping};
    // Calling the template with a lambda lets Evaluate be inlined, with no function pointer
    // between.
    return CameraCurve_SearchWith([this](float t) { return Evaluate(t); }, start, kPathSearchStep, rule);
}

} // namespace camera
