/*
 * Evaluates keyframe curves. The infinity mode first folds or clamps an outside time into the key
 * range, a binary search then finds the segment, and a cubic built from the two keys' values and
 * slopes gives the result. The table form wraps stored records in temporary curves over the same
 * key memory and sends each value to the buffer its record selects. Keys must be in time order:
 * the search relies on it and does not check.
 */
#include "anim/runtime/curve.h"

#include "anim/runtime/decompress.h"

#include <cmath>

using namespace CorvelAnim;

namespace {

float Slope(float x, float y) {
    return x == 0.0f ? 0.0f : y / x;
}
// Compares bit patterns, so a tangent of (-0, 0) is no hold although it equals zero as a float.
bool IsStep(const CurveKey& k, uint32_t bits) {
    uint32_t x, y;
    std::memcpy(&x, &k.outX, sizeof(x));
    std::memcpy(&y, &k.outY, sizeof(y));
    return x == bits && y == bits;
}

} // namespace

void CorvelAnim_CurveInit(Curve* curve, const CurveKey* keys, uint64_t count, int32_t pre, int32_t post) {
    *curve = {keys, count, pre, post};
}

// The answer stays between 0 and count - 2, so the key after it can be read. A time equal to an
// inner key's goes to the segment starting there: with keys at 0, 1, 2, 3 and time 1, mid 1 raises
// lo to 1, mid 2 lowers hi to 2, and 1 is returned.
uint64_t CorvelAnim_CurveFindSegment(const Curve& curve, float time) {
    if (curve.count < 3) return 0;
    uint64_t lo = 0, hi = curve.count - 1;
    while (lo + 1 < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (time < curve.keys[mid].time) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

bool CorvelAnim_CurveIsSorted(const Curve& curve) {
    for (uint64_t i = 1; i < curve.count; ++i) {
        if (curve.keys[i - 1].time > curve.keys[i].time) return false;
    }
    return true;
}

float CorvelAnim_EvaluateCurve(const Curve& curve, float x) {
    if (curve.count == 0) return 0.0f;
    const CurveKey& k0 = curve.keys[0];
    const CurveKey& kn = curve.keys[curve.count - 1];
    if (curve.count == 1) return k0.value;
    const float first = k0.time, last = kn.time;
    float offset = 0.0f;
    if (x < first || x > last) {
        const bool before = x < first;
        const int32_t mode = before ? curve.pre : curve.post;
        if (mode != kInfinityExtrapolate) {
            const float d = before ? first - x : x - last;
            if (mode == kInfinityConstant) return before ? k0.value : kn.value;
            if (mode == kInfinityLinear) {
                return before ? k0.value - Slope(k0.inX, k0.inY) * d : kn.value + Slope(kn.outX, kn.outY) * d;
            }
            if (mode == kInfinityCycle || mode == kInfinityCycleOffset || mode == kInfinityOscillate) {
                const float range = last - first;
                // Keys that share one time have no range to wrap into: the end key holds.
                const float n = range > 0.0f ? std::trunc(d / range) : 0.0f;
                const float r = range > 0.0f ? d - n * range : 0.0f;
                if (mode == kInfinityOscillate) {
                    const bool even = std::fmod(n, 2.0f) == 0.0f;
                    // With keys from 0 to 2, time 2.5 has n = 0 and runs back from the end to 1.5;
                    // time 4.5 has n = 1, r = 0.5 and runs forward to 0.5.
                    x = before == even ? first + r : last - r;
                } else {
                    x = before ? last - r : first + r;
                }
                if (mode == kInfinityCycleOffset) {
                    // Keys (0, 0) and (2, 10) at time 5: n = 1, so two whole rises are added, 20.
                    offset = (kn.value - k0.value) * (n + 1.0f);
                    if (before) offset = -offset;
                }
            }
            x = Clamp(x, first, last);
        }
    }
    const uint64_t lo = curve.count < 3 ? 0 : CorvelAnim_CurveFindSegment(curve, x);
    const CurveKey& a = curve.keys[lo];
    const CurveKey& b = curve.keys[lo + 1];
    if (IsStep(a, kStepHoldBits)) return a.value;
    if (IsStep(a, kStepNextBits)) return b.value;
    constexpr float kThird = 1.0f / 3.0f;
    const float m0 = Slope(a.outX * kThird, a.outY * kThird);
    const float m1 = Slope(b.inX * kThird, b.inY * kThird);
    const float dt = b.time - a.time, dv = b.value - a.value;
    // Two keys at one time (allowed by the ordering) make no segment: the later key holds.
    if (!(dt > 0.0f)) return b.value + offset;
    const float u = x - a.time, inv = 1.0f / dt;
    // Chosen so that the cubic has risen by dv, with slope m1, at u = dt. Flat keys (0, 0) and (2,
    // 4) give ca = -1 and cb = 3, hence 2 at u = 1.
    const float ca = (dt * m1 + dt * m0 - 2.0f * dv) * (inv * inv * inv);
    const float cb = (3.0f * dv - 2.0f * dt * m0 - dt * m1) * (inv * inv);
    return ((ca * u + cb) * u + m0) * u + a.value + offset;
}

void CorvelAnim_EvaluateCurve2D(const Curve& curve, float out[2], float s) {
    float whole;
    const float u = std::modf(s, &whole);
    // Key i + 1 is read without a check, so s must stay below count - 1. A negative s keeps
    // segment 0 and a negative u.
    const uint64_t i = whole > 0.0f ? static_cast<uint64_t>(whole) : 0;
    const CurveKey& a = curve.keys[i];
    const CurveKey& b = curve.keys[i + 1];
    const float h0 = (1 + 2 * u) * (1 - u) * (1 - u), h1 = u * u * (3 - 2 * u);
    const float t0 = u * (1 - u) * (1 - u), t1 = u * u * (1 - u);
    out[0] = a.time * h0 + b.time * h1 + a.outX * t0 - b.inX * t1;
    out[1] = a.value * h0 + b.value * h1 + a.outY * t0 - b.inY * t1;
}

void CorvelAnim_EvaluateCurveTable(uint32_t count, uint8_t* const bases[4], float time,
                                   const uint8_t* table) {
    const uint8_t* keys = table + kCurveRecordBytes * count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = table + kCurveRecordBytes * i;
        const uint16_t output = LoadLe16(r + 4);
        const uint16_t keyCount = LoadLe16(r + 8);
        Curve c;
        CorvelAnim_CurveInit(&c, reinterpret_cast<const CurveKey*>(keys), keyCount, static_cast<int8_t>(r[6]),
                             static_cast<int8_t>(r[7]));
        // Output 0x0106 means base 2 at byte 0x104.
        StoreFloat(bases[output & 3] + (output & ~3u), CorvelAnim_EvaluateCurve(c, time));
        // The keys of all curves lie end to end, so a record's keys are found only by adding up
        // the counts before it.
        keys += sizeof(CurveKey) * keyCount;
    }
}

void CorvelAnim_OpDecompressSpline(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    uint8_t* header = ResolveL16(bases, operands, 1);
    // Slots 1 and 3 are null, so a record's output must select 0 (joints) or 2 (floats).
    uint8_t* const outputs[4] = {HeaderPointer(header, kHeaderJointBuffer), nullptr,
                                 HeaderPointer(header, kHeaderFloatBuffer), nullptr};
    CorvelAnim_EvaluateCurveTable(Operand(operands, 0), outputs, LoadFloat(header + kHeaderPhase),
                                  ResolveL16(bases, operands, 2));
}
