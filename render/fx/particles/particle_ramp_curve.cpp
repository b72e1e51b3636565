/*
 * Turns ramp keys into piecewise cubics that can be evaluated directly in t, and samples such
 * curves into 256 values. The two entry converters go through FromEntries, which cleans and sorts
 * the keys before RampCurve_Build; a direct caller must pass keys in ascending position. The build
 * fits each stretch in a local parameter and then rewrites it in powers of t. A null curve can
 * simply mean a constant factor of 1, which is how RampCurve_Sample256 reads it.
 */
#include "render/fx/particles/particle_ramp_curve.h"

#include "core/math/cubic_curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Runs before the sort, where a NaN position would have no defined order.
float Finite(float v, uint32_t* replaced) {
    if (std::isfinite(v)) return v;
    ++*replaced;
    return 0.0f;
}

// Coefficients of s³, s², s, 1 of one component for the stretch (h, g) with neighbours p, n.
void StretchCoefficients(uint8_t kind, float p, float h, float g, float n, double c[4]) {
    c[0] = c[1] = c[2] = 0.0;
    c[3] = h;
    switch (kind) {
    case uint8_t(eRampInterpolation::kLinear):
        c[2] = double(g) - h;
        break;
    case uint8_t(eRampInterpolation::kSmooth):
        // 3s² - 2s³ scaled to the step, with zero slope at both ends. From 2 to 6 the coefficients
        // are -8, 12, 0, 2, giving 4 at s = 0.5.
        c[0] = -2.0 * (double(g) - h);
        c[1] = 3.0 * (double(g) - h);
        break;
    case uint8_t(eRampInterpolation::kSpline):
        // Catmull-Rom: passes through h and g with slopes (g - p) / 2 and (n - h) / 2, treating
        // the keys as evenly spaced whatever their positions.
        c[0] = 0.5 * (-double(p) + 3.0 * h - 3.0 * g + n);
        c[1] = 0.5 * (2.0 * p - 5.0 * h + 4.0 * g - n);
        c[2] = 0.5 * (-double(p) + g);
        c[3] = h;
        break;
    default:
        break; // kNone and unknown kinds: the first key's value
    }
}

template <class Entry, class Copy>
CubicCurve* FromEntries(const Entry* entries, uint32_t count, int32_t components, float x, float a, float b,
                        float* valuesOut, float* jitterOut, uint32_t* replaced, Copy copy) {
    uint32_t bad = 0;
    // Up to 32 keys are sorted on the stack; only longer ramps allocate.
    RampKey local[32];
    std::vector<RampKey> heap;
    RampKey* keys = local;
    if (count > 32) {
        heap.resize(count);
        keys = heap.data();
    }
    // Null entries become an empty ramp, which the build answers with the plain scale and no
    // curve.
    if (entries == nullptr) count = 0;
    for (uint32_t i = 0; i < count; ++i) keys[i] = copy(entries[i], &bad);
    // Stable, so keys at the same position keep their given order, which decides the values before
    // and after a jump.
    std::stable_sort(keys, keys + count, RampKey_Less);
    if (replaced != nullptr) *replaced = bad;
    return RampCurve_Build(keys, count, components, x, a, b, valuesOut, jitterOut);
}

} // namespace

void RampCurve_Sample256(const CubicCurve* curve, int32_t component, float samples[256]) {
    if (curve == nullptr || curve->segmentCount < 1 || component < 0 || component >= curve->rowsPerSegment) {
        for (int32_t k = 0; k < 256; ++k) samples[k] = 1.0f;
        return;
    }
    const float* knots = curve->Knots();
    const int32_t last = curve->segmentCount - 1;
    // Only moves forward, since t rises. A knot is its segment's end and still belongs to it: with
    // a knot at 0.5, sample 128 uses that segment and sample 129 the next.
    int32_t c = 0;
    for (int32_t k = 0; k < 256; ++k) {
        // Runs from 0 to 255/256 and never reaches 1.
        const float t = float(k) * (1.0f / 256.0f);
        while (c < last && knots[c] < t) ++c;
        const Vec4 q = curve->Rows()[c * curve->rowsPerSegment + component];
        samples[k] = ((Vec4_GetX(q) * t + Vec4_GetY(q)) * t + Vec4_GetZ(q)) * t + Vec4_GetW(q);
    }
}

// Row i expands s^(3 - i) in powers of t, where s = alpha t + beta is 0 at a and 1 at b. For a =
// 0.5, b = 1, alpha is 2 and beta -1, so the second row is 0, 4, -4, 1. a and b must differ.
void RampSegment_PowerRows(float a, float b, float rows[4][4]) {
    const double alpha = 1.0 / (double(b) - a);
    const double beta = -double(a) * alpha;
    const double r[4][4] = {
        {alpha * alpha * alpha, 3 * alpha * alpha * beta, 3 * alpha * beta * beta, beta * beta * beta},
        {0, alpha * alpha, 2 * alpha * beta, beta * beta},
        {0, 0, alpha, beta},
        {0, 0, 0, 1},
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) rows[i][j] = float(r[i][j]);
}

// The constant term is y0, which the caller already has. For 1, 3, 2 the results are -6 and 7:
// -1.5 + 3.5 + 1 = 3 at the middle and -6 + 7 + 1 = 2 at the end.
void Quadratic_Through3(float y0, float y1, float y2, float* quadratic, float* linear) {
    // y(t) = q t² + l t + y0 with y(0.5) = y1, y(1) = y2.
    *quadratic = 2.0f * (y2 - 2.0f * y1 + y0);
    *linear = y2 - y0 - *quadratic;
}

// The two outputs are a base a(1 - b) and a span 2ab, so base plus span is a(1 + b): a = 10, b =
// 0.2 gives 8 and 4, reaching 12. Either pointer may be null.
CubicCurve* RampCurve_Build(const RampKey* keys, uint32_t n, int32_t components, float x, float a, float b,
                            float* valuesOut, float* jitterOut) {
    const int32_t C = std::clamp(components, 1, 3);
    if (n == 0 || keys == nullptr) {
        for (int32_t k = 0; k < C; ++k) {
            if (valuesOut != nullptr) valuesOut[k] = a * (1.0f - b);
            if (jitterOut != nullptr) jitterOut[k] = 2.0f * a * b;
        }
        return nullptr;
    }
    // A single key is constant, so its value is folded into the scale and no curve is needed.
    if (n == 1 && valuesOut != nullptr) {
        for (int32_t k = 0; k < C; ++k) {
            valuesOut[k] = a * keys[0].values[k] * (1.0f - b);
            if (jitterOut != nullptr) jitterOut[k] = 2.0f * a * b * keys[0].values[k];
        }
        return nullptr;
    }
    if (valuesOut != nullptr) {
        for (int32_t k = 0; k < C; ++k) {
            valuesOut[k] = a * (1.0f - b);
            if (jitterOut != nullptr) jitterOut[k] = 2.0f * a * b;
        }
    }
    // Reached only without valuesOut, so the constant has to live in a curve. All ones need none,
    // because a null curve samples as 1.
    if (n == 1) {
        bool allOne = true;
        for (int32_t k = 0; k < C; ++k) allOne = allOne && keys[0].values[k] == 1.0f;
        if (allOne) return nullptr;
        CubicCurve* curve = CubicCurve_CreateRamp(1, C);
        if (curve == nullptr) return nullptr;
        for (int32_t k = 0; k < C; ++k) curve->Rows()[k] = Vec4_Set(0, 0, 0, keys[0].values[k]);
        curve->Knots()[0] = x;
        curve->UpdateEnd();
        return curve;
    }

    // The walk: an added key at 0 and one at 1 where the keys stop short of them.
    std::vector<RampKey> walk;
    walk.reserve(n + 2);
    if (keys[0].position > 0.0f)
        walk.push_back({0.0f, {keys[0].values[0], keys[0].values[1], keys[0].values[2]}, keys[0].interp});
    walk.insert(walk.end(), keys, keys + n);
    if (keys[n - 1].position < 1.0f)
        walk.push_back({1.0f,
                        {keys[n - 1].values[0], keys[n - 1].values[1], keys[n - 1].values[2]},
                        keys[n - 1].interp});
    const size_t last = walk.size() - 1;
    int32_t segments = 0;
    // Must use the same scaled comparison as the loop below, so that exactly as many segments are
    // allocated as written. Keys at 0, 0.5, 0.5, 1 give two segments; x = 0 gives none.
    for (size_t i = 0; i < last; ++i) segments += walk[i].position * x != walk[i + 1].position * x ? 1 : 0;
    if (segments == 0) return nullptr;
    CubicCurve* curve = CubicCurve_CreateRamp(segments, C);
    if (curve == nullptr) return nullptr;
    int32_t s = 0;
    for (size_t i = 0; i < last; ++i) {
        const RampKey& h = walk[i];
        const RampKey& g = walk[i + 1];
        const float p0 = h.position * x;
        const float p1 = g.position * x;
        if (p0 == p1) continue; // equal positions: the value jumps, no segment
        // At either end the missing neighbour is replaced by the end key itself.
        const RampKey& prev = i == 0 ? h : walk[i - 1];
        const RampKey& next = i + 2 <= last ? walk[i + 2] : walk[last];
        // Cannot divide by zero, as equal positions were skipped above.
        const double alpha = 1.0 / (double(p1) - p0);
        const double beta = -double(p0) * alpha;
        for (int32_t k = 0; k < C; ++k) {
            double c[4];
            StretchCoefficients(h.interp, prev.values[k], h.values[k], g.values[k], next.values[k], c);
            // Substitutes s = alpha t + beta and collects powers of t, in double because short
            // stretches make alpha large. A linear stretch from 2 at 0.5 to 4 at 1 becomes 4t + 0,
            // which is 3 at t = 0.75.
            const double x3 = c[0] * alpha * alpha * alpha;
            const double x2 = 3 * c[0] * alpha * alpha * beta + c[1] * alpha * alpha;
            const double x1 = 3 * c[0] * alpha * beta * beta + 2 * c[1] * alpha * beta + c[2] * alpha;
            const double x0 = c[0] * beta * beta * beta + c[1] * beta * beta + c[2] * beta + c[3];
            curve->Rows()[s * C + k] = Vec4_Set(float(x3), float(x2), float(x1), float(x0));
        }
        // Stores the segment's end, which the sampler's forward search compares with t.
        curve->Knots()[s] = p1;
        ++s;
    }
    curve->UpdateEnd();
    return curve;
}

CubicCurve* RampCurve_FromCurveRamp(const tParticleCurveRampEntry* entries, uint32_t count, float x, float a,
                                    float b, float* valuesOut, float* jitterOut, uint32_t* replaced) {
    return FromEntries(
        entries, count, 1, x, a, b, valuesOut, jitterOut, replaced,
        [](const tParticleCurveRampEntry& e, uint32_t* bad) {
            return RampKey{Finite(e.Position, bad), {Finite(e.FloatValue, bad), 0, 0}, uint8_t(e.Interp)};
        });
}

CubicCurve* RampCurve_FromColourRamp(const tParticleColourRampEntry* entries, uint32_t count, float x,
                                     float a, float b, float* valuesOut, float* jitterOut,
                                     uint32_t* replaced) {
    // The three channels share one position and interpolation. Each bad field counts separately,
    // so a key with a NaN position and a NaN red adds 2.
    return FromEntries(entries, count, 3, x, a, b, valuesOut, jitterOut, replaced,
                       [](const tParticleColourRampEntry& e, uint32_t* bad) {
                           return RampKey{Finite(e.Position, bad),
                                          {Finite(e.Red, bad), Finite(e.Green, bad), Finite(e.Blue, bad)},
                                          uint8_t(e.Interp)};
                       });
}
