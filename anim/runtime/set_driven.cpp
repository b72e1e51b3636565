/*
 * Links rotations and floats to other channels through curves. One kernel splits a rotation into
 * Euler angles in degrees, another builds rotations from Euler items, and a third adds piecewise
 * cubic curves, laid out in groups of four, onto their outputs. The Op functions unpack command
 * operands and a second set of four bases for these kernels. A separate scalar evaluator handles
 * curves stored as segment records, with a choice of behavior outside their range.
 */
#include "anim/runtime/set_driven.h"

#include "anim/runtime/decompress.h"

#include <cmath>
#include <cstring>

using namespace CorvelAnim;

namespace {

constexpr float kDegrees = 57.295776f;
// Marks an angle that has no output.
constexpr uint16_t kNoLocation = 0xFFFF;

// Axes of each order's product, leftmost first (0 → qY ⊗ qX ⊗ qZ ...), and its parity.
constexpr uint8_t kAxes[6][3] = {{1, 0, 2}, {0, 1, 2}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 2, 0}};
// The sign of sin b in the matrix: for axes Y, X, Z the entry m[1][2] is -sin x, while for X, Y, Z
// the entry m[0][2] is +sin y.
constexpr float kParity[6] = {-1, 1, 1, -1, -1, 1};

BaseTable Table(uint8_t* const bases[4]) {
    return CorvelAnim_MakeBaseTable(bases[0], bases[1], bases[2], bases[3]);
}

// Equals the inverse only for a unit quaternion, so the constants P and Q must be normalized.
void Conjugate(float q[4]) {
    q[0] = -q[0];
    q[1] = -q[1];
    q[2] = -q[2];
}

} // namespace

void CorvelAnim_SdkDriversRot(uint32_t n, uint8_t* const bases[4], const uint8_t* items) {
    const BaseTable table = Table(bases);
    // Constants follow the 16-byte items, whose number is rounded up to four: 5 items put them at
    // byte 128.
    const uint8_t* constants = items + 16 * ((n + 3) / 4 * 4);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* item = items + 16 * i;
        const uint32_t order = LoadLe16(item);
        // The axis and parity tables have six rows; an item with a higher order is skipped and its
        // outputs keep their values.
        if (order > 5) continue;
        float p[4], q[4], r[4], t[4], e[4];
        std::memcpy(p, constants + LoadLe16(item + 4), 16);
        std::memcpy(q, constants + LoadLe16(item + 6), 16);
        std::memcpy(r, ResolveLocation(&table, LoadLe16(item + 8)), 16);
        // E = conj(P) ⊗ r ⊗ conj(Q) undoes the driven side's P ⊗ E ⊗ Q.
        Conjugate(p);
        Conjugate(q);
        CorvelAnim_QuatMul(p, r, t);
        CorvelAnim_QuatMul(t, q, e);
        const float x = e[0], y = e[1], z = e[2], w = e[3];
        const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                               {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                               {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
        // M = R_i(a)·R_j(b)·R_k(c): sin b = ±M[i][k]; the outer angles by arc tangents.
        const uint32_t ai = kAxes[order][0], aj = kAxes[order][1], ak = kAxes[order][2];
        const float sign = kParity[order];
        // Rounding can push the entry slightly past 1, where the arc sine would give NaN.
        const float s = Clamp(sign * m[ai][ak], -1.0f, 1.0f);
        float angle[3];
        angle[aj] = std::asin(s);
        // From about 89.74 degrees on, cos b is nearly 0 and the regular arc tangents would work
        // on vanishing terms.
        if (std::fabs(s) >= 0.99999f) {
            // Gimbal: the rightmost factor takes no angle, the leftmost the whole remainder.
            angle[ak] = 0.0f;
            angle[ai] = std::atan2(sign * m[ak][aj], m[aj][aj]);
        } else {
            // Both arguments carry the factor cos b, which is positive here and so drops out of
            // the angle.
            angle[ai] = std::atan2(-sign * m[aj][ak], m[ak][ak]);
            angle[ak] = std::atan2(-sign * m[ai][aj], m[ai][ai]);
        }
        for (uint32_t c = 0; c < 3; ++c) {
            const uint16_t location = LoadLe16(item + 10 + 2 * c);
            if (location != kNoLocation) StoreFloat(ResolveLocation(&table, location), angle[c] * kDegrees);
        }
    }
}

void CorvelAnim_SdkDrivenRot(uint32_t n, uint8_t* const bases[4], const uint8_t* items) {
    const BaseTable table = Table(bases);
    CorvelAnim_EulerItemsToQuat(n, items, &table);
}

// Per-curve tables are followed by b - 1 rows of knots and then coefficients of 64 × b bytes a
// group. With n = 8 and b = 3, mins start at 32, maxs at 64, knots at 96, coefficients at 160 and
// group 1's at 352. Whole groups are processed, so n must be a multiple of four.
void CorvelAnim_SdkRunSegs(uint32_t n, uint8_t* const bases[4], const uint8_t* block, uint32_t b) {
    const BaseTable table = Table(bases);
    const uint64_t span = 4ull * n; // bytes of one float per curve
    const uint8_t* mins = block + span;
    const uint8_t* maxs = mins + span;
    const uint8_t* knots = maxs + span;
    const uint8_t* coefficients = knots + span * (b > 0 ? b - 1 : 0);
    for (uint32_t g = 0; 4 * g < n; ++g) {
        float y[4];
        for (uint32_t l = 0; l < 4; ++l) {
            const uint32_t curve = 4 * g + l;
            const float lo = LoadFloat(mins + 4 * curve), hi = LoadFloat(maxs + 4 * curve);
            // The input is held to the curve's range, so nothing is extrapolated.
            const float u =
                Min(Max(LoadFloat(ResolveLocation(&table, LoadLe16(block + 16 * g + 4 * l))), lo), hi);
            // The last knot strictly below u starts the segment: a knot itself stays in the earlier one.
            uint32_t segment = 0;
            float start = lo;
            // The scan does not stop early, so knots must ascend. With lo 0 and knots 10 and 20, u
            // = 20 gives segment 1 and x = 10.
            for (uint32_t k = 1; k < b; ++k) {
                const float knot = LoadFloat(knots + span * (k - 1) + 4 * curve);
                if (knot < u) {
                    segment = k;
                    start = knot;
                }
            }
            const uint8_t* c = coefficients + 64ull * b * g + 4 * l;
            const float x = u - start;
            // Coefficients are grouped by power, then segment, then lane: for b = 3, segment 1
            // reads at 16, 64, 112 and 160.
            const float cc = LoadFloat(c + 16 * segment), d = LoadFloat(c + 16 * (b + segment)),
                        e = LoadFloat(c + 16 * (2 * b + segment)), f = LoadFloat(c + 16 * (3 * b + segment));
            y[l] = ((cc * x + d) * x + e) * x + f;
        }
        // Outputs add one at a time: curves of a group may share one.
        for (uint32_t l = 0; l < 4; ++l) {
            // All four results exist before the first store, so curves of a group do not see each
            // other's outputs, but later groups do. Outputs are added to, so they need a starting
            // value beforehand.
            uint8_t* out = ResolveLocation(&table, LoadLe16(block + 16 * g + 4 * l + 2));
            StoreFloat(out, LoadFloat(out) + y[l]);
        }
    }
}

void CorvelAnim_OpSdkDriversRot(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_SdkDriversRot, operands, bases);
}

void CorvelAnim_OpSdkDrivenRot(const uint16_t* operands, const BaseTable* bases) {
    RunSecondBasesOp(CorvelAnim_SdkDrivenRot, operands, bases);
}

void CorvelAnim_OpSdkRunSegs(const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    LoadSecondBases(bases, operands, 1, second);
    // Operand 0 is the curve count, 1 starts the second bases, 3 locates the block and 5 is the
    // segments per curve.
    CorvelAnim_SdkRunSegs(Operand(operands, 0), second, ResolveL32(bases, operands, 3), Operand(operands, 5));
}

float CorvelAnim_SdkEvaluateCurve(const SdkCurveSegment* segments, uint32_t count, int32_t pre, int32_t post,
                                  float u) {
    if (count == 0) return 0.0f;
    const SdkCurveSegment& s0 = segments[0];
    const SdkCurveSegment& sn = segments[count - 1];
    const float first = s0.start, last = sn.end;
    float offset = 0.0f;
    // Both ends count as inside, so u equal to `last` is not wrapped to the start.
    if (u < first || u > last) {
        const bool before = u < first;
        const int32_t mode = before ? pre : post;
        const float d = before ? first - u : u - last;
        if (mode == kInfinityLinear)
            return before ? s0.startValue - s0.startSlope * d : sn.endValue + sn.endSlope * d;
        if (mode != kInfinityCycle && mode != kInfinityCycleOffset && mode != kInfinityOscillate)
            return before ? s0.startValue : sn.endValue;
        const float range = last - first;
        // A curve of no width has nothing to repeat: its end value holds.
        if (!(range > 0.0f)) return before ? s0.startValue : sn.endValue;
        // n counts whole ranges passed and r is the rest. For a range 0 to 10 and u = 23, d is 13,
        // n 1 and r 3.
        const float n = std::trunc(d / range);
        const float r = d - n * range;
        if (mode == kInfinityOscillate) {
            const bool even = std::fmod(n, 2.0f) == 0.0f;
            // Odd and even repeats run in opposite directions: on 0 to 10, u = 13 maps to 7 and u
            // = 23 to 3.
            u = before == even ? first + r : last - r;
        } else {
            u = before ? last - r : first + r;
        }
        if (mode == kInfinityCycleOffset) {
            // The first repeat is already one full rise away, hence n + 1: u = 23 on 0 to 10 adds
            // twice the rise.
            offset = (sn.endValue - s0.startValue) * (n + 1.0f);
            if (before) offset = -offset;
        }
        // Takes up rounding from the wrap, so the lookup stays within the curve.
        u = Clamp(u, first, last);
    }
    uint32_t k = 0;
    // Segments must ascend by start. A u equal to a start stays in the earlier segment, as in the
    // grouped kernel.
    for (uint32_t i = 1; i < count; ++i) k = segments[i].start < u ? i : k;
    const SdkCurveSegment& s = segments[k];
    const float x = u - s.start;
    return ((s.c * x + s.d) * x + s.e) * x + s.f + offset;
}

void CorvelAnim_SdkEvaluateCurves(uint32_t n, uint8_t* const bases[4], const SdkCurve* curves,
                                  const SdkCurveSegment* segments) {
    for (uint32_t i = 0; i < n; ++i) {
        const SdkCurve& c = curves[i];
        // The low two bits choose the base and the rest is a byte offset: 0x26 means base 2,
        // offset 0x24.
        const float u = LoadFloat(bases[c.input & 3] + (c.input & ~3u));
        // The output is overwritten, not added to, and a later curve may read it as input.
        StoreFloat(bases[c.output & 3] + (c.output & ~3u),
                   CorvelAnim_SdkEvaluateCurve(segments, c.segmentCount, c.pre, c.post, u));
        // Segment records of all curves lie back to back in curve order, so each count also
        // locates the next curve.
        segments += c.segmentCount;
    }
}
