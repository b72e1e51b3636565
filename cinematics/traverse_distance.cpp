/*
 * Steps along a path's curve by arc length and keeps the fraction whose point lies nearest to a
 * wanted distance from a position. The job routine only unpacks its two integers into pointers and
 * calls the search, which can also be called directly.
 */
#include "cinematics/traverse_distance.h"

#include "cinematics/cine_neighbours.h"
#include "core/math/cubic_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int32_t kStepSubdivisions = 100;

} // namespace

void TraversePath_FindDistanceFraction(void*, const TraversePathDistanceArgs* args, float* out) {
    float answer = args->startFraction;
    float best = FLT_MAX;
    for (int32_t i = 1; i <= args->samples; ++i) {
        // The path's current curve, asked for at each sample as the path may change it.
        const CubicCurve* curve = Cine_TraversePathCurve(args->path);
        if (curve == nullptr || curve->segmentCount < 1) break;
        const float length = curve->endParam;
        // A curve of length 0 has no fractions: the start stands (no division by 0).
        if (!(length > 0.0f)) break;
        // Sampling begins at i = 1, so with offset 0 and step 0.5 the points lie 0.5, 1.0, 1.5 and
        // so on past the start; the start itself isn't tested.
        const float p =
            curve->StepByLength(length * args->startFraction,
                                static_cast<float>(i) * args->step + args->offset, kStepSubdivisions);
        const float fraction = std::clamp(p / length, 0.0f, 1.0f);
        const Vec4 point = curve->Evaluate(fraction * length);
        const float dx = Vec4_GetX(point) - args->position[0];
        const float dy = Vec4_GetY(point) - args->position[1];
        const float dz = Vec4_GetZ(point) - args->position[2];
        const float squared = dx * dx + dy * dy + dz * dz;
        const float d = squared < FLT_MIN ? 0.0f : std::sqrt(squared);
        const float v = std::fabs(d - args->wantedDistance);
        // Must come before best is lowered. With a wanted distance of 3 and samples at 5, 4 and 2,
        // the errors are 2, 1 and 1, and the third sample wins.
        if (v <= best) answer = fraction;
        best = std::min(best, v);
    }
    *out = answer;
}

void TraversePath_DistanceJob(tb::Scheduler::JobParams* params, uint64_t first, uint64_t second) {
    TraversePath_FindDistanceFraction(params->context,
                                      reinterpret_cast<const TraversePathDistanceArgs*>(first),
                                      reinterpret_cast<float*>(second));
}
