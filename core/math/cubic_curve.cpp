/*
 * Creates and evaluates piecewise cubic curves, each kept in a single heap block with its
 * coefficient rows and knots. A knot is the end parameter of its segment, so the knots have to
 * ascend. The create functions leave rows and knots zeroed for the caller to fill; UpdateEnd must
 * follow, because the closest-parameter search, StepByLength and WrapParam depend on endParam.
 * Evaluate finds the segment, runs the cubic on the distance from the segment's start and divides
 * by w, while EvaluateComponent reads ramps, whose rows are laid out differently.
 */
#include "core/math/cubic_curve.h"

#include "core/math/detail/math_heap.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"

#include <cmath>
#include <new>

namespace {

// The segment whose span holds x: the count of leading knots (all but the last) strictly
// below x. Its start parameter goes to *start.
int32_t FindSegment(const CubicCurve& curve, float x, float* start) {
    const float* knots = curve.Knots();
    // With knots 1, 2, 3, x = 1 stays in segment 0, x = 1.5 falls in segment 1 with start 1, and x
    // = 9 in segment 2 with start 2. The last knot is not compared, so parameters past the end
    // extend the last cubic.
    int32_t c = 0;
    while (c < curve.segmentCount - 1 && knots[c] < x) ++c;
    *start = c > 0 ? knots[c - 1] : curve.StartParam();
    return c;
}

Vec4 Polynomial(const Vec4* rows, float t) {
    float t2 = t * t;
    float t3 = t2 * t;
    Vec4 p = Vec4_Add(Vec4_Scale(rows[0], t3), Vec4_Scale(rows[1], t2));
    p = Vec4_Add(p, Vec4_Scale(rows[2], t));
    return Vec4_Add(p, rows[3]);
}

// The w of the point must not be 0; a curve without weights has to carry w = 1 in its constant
// row.
Vec4 Project(Vec4 p) {
    return Vec4_Mul(p, Vec4_Reciprocal(Vec4_SplatW(p)));
}

float DistanceSq3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(a, b)));
}

// The row test also turns away ramps of one to three components, for which Polynomial would read
// rows of the next segment.
bool Evaluable(const CubicCurve& curve) {
    TB_ASSERT(curve.segmentCount >= 1, "evaluating a curve with %d segments", curve.segmentCount);
    return curve.segmentCount >= 1 && curve.rowsPerSegment >= 4;
}

} // namespace

size_t CubicCurve_BlockSize(int32_t segmentCount, int32_t rowsPerSegment) {
    // Each segment takes four floats per row and one knot, with 16 bytes on top. Two segments of
    // four rows need 2 · 17 · 4 + 16 = 152 bytes, rounded up to 160.
    size_t bytes = static_cast<size_t>(segmentCount) * (4 * static_cast<size_t>(rowsPerSegment) + 1) * 4 + 16;
    return (bytes + 15) & ~static_cast<size_t>(15);
}

CubicCurve* CubicCurve_Create(int32_t segmentCount, int32_t rowsPerSegment, uint32_t closed) {
    // Evaluation reads four rows per segment.
    if (segmentCount < 0 || segmentCount > (1 << 20) || rowsPerSegment < 4 || rowsPerSegment > 64) {
        tb::DebugPrintf("CubicCurve_Create: %d segments of %d rows is out of range\n", segmentCount,
                        rowsPerSegment);
        return nullptr;
    }
    void* block = MathHeap_AllocZeroed(CubicCurve_BlockSize(segmentCount, rowsPerSegment));
    if (block == nullptr) return nullptr;
    auto* curve = new (block) CubicCurve;
    curve->segmentCount = segmentCount;
    curve->rowsPerSegment = rowsPerSegment;
    curve->closed = closed & kCubicCurveClosed; // only CubicCurve_CreateLocal has the start slot
    // Stays -1 until UpdateEnd copies the last knot. A curve of zero segments is allowed and keeps
    // this value.
    curve->endParam = -1.0f;
    return curve;
}

CubicCurve* CubicCurve_CreateLocal(int32_t segmentCount, uint32_t closed, float start) {
    if (segmentCount < 0 || segmentCount > (1 << 20)) {
        tb::DebugPrintf("CubicCurve_CreateLocal: %d segments is out of range\n", segmentCount);
        return nullptr;
    }
    // The start slot sits after the knots, past the block CubicCurve_Create would make.
    void* block = MathHeap_AllocZeroed(CubicCurve_BlockSize(segmentCount, 4) + 16);
    if (block == nullptr) return nullptr;
    auto* curve = new (block) CubicCurve;
    curve->segmentCount = segmentCount;
    curve->rowsPerSegment = 4;
    curve->closed = (closed & kCubicCurveClosed) | kCubicCurveLocalStart;
    curve->endParam = -1.0f;
    // One place past the last knot, hence the 16 extra bytes: for 4 segments the plain block is
    // exactly 288 bytes and has no padding to spare.
    curve->Knots()[segmentCount] = start;
    return curve;
}

float CubicCurve::StartParam() const {
    return (closed & kCubicCurveLocalStart) != 0 ? Knots()[segmentCount] : 0.0f;
}

CubicCurve* CubicCurve_CreateRamp(int32_t segmentCount, int32_t components) {
    if (segmentCount < 0 || segmentCount > (1 << 20) || components < 1 || components > 4) {
        tb::DebugPrintf("CubicCurve_CreateRamp: %d segments of %d components is out of range\n", segmentCount,
                        components);
        return nullptr;
    }
    void* block = MathHeap_AllocZeroed(CubicCurve_BlockSize(segmentCount, components));
    if (block == nullptr) return nullptr;
    auto* curve = new (block) CubicCurve;
    curve->segmentCount = segmentCount;
    // One row per component instead of one per power, which is why fewer than four are accepted
    // here.
    curve->rowsPerSegment = components;
    curve->closed = 0;
    curve->endParam = -1.0f;
    return curve;
}

float CubicCurve::EvaluateComponent(float x, int32_t component) const {
    if (segmentCount < 1 || component < 0 || component >= rowsPerSegment) return 0.0f;
    const float* knots = Knots();
    int32_t c = 0;
    while (c < segmentCount - 1 && knots[c] < x) ++c;
    const Vec4 q = Rows()[c * rowsPerSegment + component];
    // The row holds one component's coefficients from the cubic term down to the constant, and x
    // is used as it is, not measured from the segment's start. A row (0, 0, 2, 1) at x = 3 gives
    // 7.
    return ((Vec4_GetX(q) * x + Vec4_GetY(q)) * x + Vec4_GetZ(q)) * x + Vec4_GetW(q);
}

// Rows and knots lie in the same block, so pointers to them end with this call.
void CubicCurve_Release(CubicCurve* curve) {
    MathHeap_Free(curve);
}

// Call it again whenever the last knot changes.
void CubicCurve::UpdateEnd() {
    if (segmentCount >= 1) endParam = Knots()[segmentCount - 1];
}

Vec4 CubicCurve::Evaluate(float x) const {
    if (!Evaluable(*this)) return Vec4_UnitW();
    float start;
    int32_t c = FindSegment(*this, x, &start);
    return Project(Polynomial(Rows() + c * rowsPerSegment, x - start));
}

Vec4 CubicCurve::EvaluateTangent(float x) const {
    if (!Evaluable(*this)) return Vec4_Zero();
    float start;
    int32_t c = FindSegment(*this, x, &start);
    const Vec4* rows = Rows() + c * rowsPerSegment;
    float t = x - start;
    // The derivative of the cubic before any division by w; its length is not normalised.
    Vec4 d = Vec4_Add(Vec4_Scale(rows[0], 3.0f * t * t), Vec4_Scale(rows[1], 2.0f * t));
    return Vec4_Add(d, rows[2]);
}

float CubicCurve::FindClosestParam(Vec4 point) const {
    if (!Evaluable(*this)) return 0.0f;
    const float first = StartParam();
    float lo = first, hi = endParam;
    int32_t samples = segmentCount * 16;
    float best = hi;
    for (int pass = 0; pass < 4; ++pass) {
        // The loop below stops one step short of hi, so hi is measured here first and wins ties.
        best = hi;
        float bestDist = DistanceSq3(point, Evaluate(hi));
        float step = (hi - lo) * (1.0f / static_cast<float>(samples));
        for (int32_t i = 0; i < samples; ++i) {
            float t = lo + static_cast<float>(i) * step;
            float dist = DistanceSq3(point, Evaluate(t));
            if (dist < bestDist) {
                bestDist = dist;
                best = t;
            }
        }
        // The next pass searches half a step to each side of the best sample. With one segment
        // over 0..1 and best = 0.5 that is 0.46875..0.53125, and each later pass again narrows the
        // range at least 16 times.
        float half = (hi - lo) * 0.5f / static_cast<float>(samples);
        lo = best - half > lo ? best - half : lo;
        hi = best + half < hi ? best + half : hi;
        samples = 16;
    }
    return best < first ? first : (best > endParam ? endParam : best);
}

Vec4 CubicCurve::FindClosestPoint(Vec4 point) const {
    if (!Evaluable(*this)) return Vec4_Zero();
    const float* knots = Knots();
    Vec4 bestPoint = Vec4_Zero();
    float bestParam = 0.0f, bestDist = 0.0f;
    bool first = true;
    for (int32_t i = 0; i < segmentCount; ++i) {
        float s0 = i > 0 ? knots[i - 1] : StartParam();
        float step = (knots[i] - s0) * 0.0625f;
        // Each segment leaves out its end, which the next one samples as its start; only the last
        // has to add its own.
        int32_t samples = i == segmentCount - 1 ? 17 : 16;
        const Vec4* rows = Rows() + i * rowsPerSegment;
        for (int32_t k = 0; k < samples; ++k) {
            float param = s0 + static_cast<float>(k) * step;
            Vec4 p = Project(Polynomial(rows, param - s0));
            float dist = DistanceSq3(point, p);
            if (first || dist < bestDist) {
                first = false;
                bestDist = dist;
                bestParam = param;
                bestPoint = p;
            }
        }
    }
    // The parameter travels in w, so the result is not a homogeneous point. It is the best sample,
    // without the refinement of FindClosestParam.
    return Vec4_SetW(bestPoint, Vec4_Splat(bestParam));
}

float CubicCurve::StepByLength(float x, float distance, int32_t n) const {
    if (!Evaluable(*this)) return x;
    TB_ASSERT(n >= 1, "StepByLength in %d steps", n);
    if (n < 1) n = 1;
    float target = distance > 0 ? endParam : StartParam();
    float remaining = std::fabs(distance);
    Vec4 previous = Evaluate(x);
    while (remaining > 0) {
        // Covers 1/n of the way to the target. On a straight curve over 0..8 with unit speed, x =
        // 0, distance 3 and n = 4 go to 2, then to 4, which is 1 too far; the target becomes 2 and
        // the next half step lands on 3.
        float next = x + (target - x) / static_cast<float>(n);
        Vec4 point = Evaluate(next);
        remaining = remaining - Vec4_GetX(Vec4_Length3(Vec4_Sub(point, previous)));
        if (remaining < 0) target = x; // overshot: turn back toward where this step began
        x = next;
        // The last step goes all the way to the target, so n = 1 returns the end of the curve
        // whatever the distance; more steps come closer to the length asked for.
        if (n < 2) break;
        --n;
        remaining = std::fabs(remaining);
        previous = point;
    }
    return x;
}

// A closed curve shifts x by one period only, so x may lie at most one period outside. Over 2..10,
// 11 becomes 3; an open curve gives 10.
float CubicCurve::WrapParam(float x) const {
    const float first = StartParam();
    if ((closed & kCubicCurveClosed) != 0) {
        if (x < first) return x + (endParam - first);
        if (x > endParam) return x - (endParam - first);
        return x;
    }
    return x < first ? first : (x > endParam ? endParam : x);
}
