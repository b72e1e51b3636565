// The kinematic lay-outs: the throw curve between hand and blade, the spline through eleven
// points, straightening a taut chain and the wobble. Points they place are marked kinematic
// (previous.w = -1) so that the frame's Update leaves them alone.
#include "core/math/point_curve.h"
#include "core/math/vec4_ops.h"
#include "gameobjects/chain/chain_simulation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

Vec4 Unit3(Vec4 v) {
    return Vec4_Normalize3ZeroW(v);
}

Vec4 Kinematic(Vec4 position) {
    return Vec4_SetW(position, Vec4_Splat(-1.0f));
}

} // namespace

// Writes the four control points of the stretch from point k to k + 1 and returns the curve's
// measured length. An index outside 0 to 9 is clamped to the nearest stretch.
float ChainSimulation::BuildPolylineSegment(const Vec4 polyline[11], int32_t index, Vec4 out[4]) {
    const int32_t k = std::clamp(index, 0, 9);
    const Vec4 a = polyline[k], b = polyline[k + 1];
    out[0] = a;
    // The inner control points lie along the chord between the neighbours on either side. The
    // stretch before a shared point uses the same chord in the opposite direction, so the two meet
    // without a kink. The outermost ends lack a neighbour and use a fifth of their own chord.
    out[1] = k > 0 ? Vec4_Add(a, Vec4_Scale(Vec4_Sub(b, polyline[k - 1]), 0.15f))
                   : Vec4_Add(a, Vec4_Scale(Vec4_Sub(b, a), 0.2f));
    out[2] = k < 9 ? Vec4_Add(b, Vec4_Scale(Vec4_Sub(a, polyline[k + 2]), 0.15f))
                   : Vec4_Add(b, Vec4_Scale(Vec4_Sub(a, b), 0.2f));
    out[3] = b;
    return PointCurve_Measure(out, 4);
}

bool ChainSimulation::LayThrowCurve(float dt, int32_t firstPoint, Vec4 start, Vec4 end, Vec4 pull,
                                    const ThrowCurveShape& shape, Vec4* outEndTangent) {
    forceAlternateReference = 1;
    *outEndTangent = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    // At least four points must remain from firstPoint on, so with 10 points the highest value
    // accepted is 6. This also keeps the division for f below away from zero.
    if (firstPoint < 0 || firstPoint >= pointCount - 3) return false;
    // Takes the laid points out of the solver and the integration; Update sets activeEnd back to
    // pointCount once it has run through.
    activeEnd = firstPoint;

    const Vec4 u = Unit3(Vec4_Sub(end, start));
    // The pull is shared out between the two inner control points by pullSplit: at 0.6 the first
    // gets 3 m and the second 2 m, always 5 m together.
    const Vec4 m = Vec4_Scale(Vec4_MaskXYZ(pull), 0.01f * shape.pullScale);
    Vec4 c1 = Vec4_Add(Vec4_Add(start, Vec4_Scale(u, shape.chordOffset + 0.1f)),
                       Vec4_Scale(m, 5.0f * shape.pullSplit));
    Vec4 c2 = Vec4_Add(Vec4_Sub(end, Vec4_Scale(u, 0.7f - shape.chordOffset)),
                       Vec4_Scale(m, 5.0f - 5.0f * shape.pullSplit));
    // Raises just the inner control points to the floor; start and end are used as given.
    if (Vec4_GetY(c1) < floorHeight) c1 = Vec4_SetY(c1, Vec4_Splat(floorHeight));
    if (Vec4_GetY(c2) < floorHeight) c2 = Vec4_SetY(c2, Vec4_Splat(floorHeight));
    throwCurve[0] = start;
    throwCurve[1] = c1;
    throwCurve[2] = c2;
    throwCurve[3] = end;
    throwCurveCount = 4;
    const float L = PointCurve_Measure(throwCurve, 4);
    // The step from one point to the next as a share of the curve: five laid points give 0.25, and
    // J runs 1, 0.75, 0.5, 0.25, 0.
    const float f = 1.0f / static_cast<float>(pointCount - firstPoint - 1);

    // The three phases advance at 10, 12.5 and 15 turns a second, so the summed wobble does not
    // visibly repeat from frame to frame.
    wobblePhase[0] += 20.0f * kPi * dt;
    wobblePhase[1] += 25.0f * kPi * dt;
    wobblePhase[2] += 30.0f * kPi * dt;

    const bool carried = throwCurveLaid != 0;
    // Starts a little behind the first point; with G equal to start, the first K - G would be zero
    // and have no direction.
    Vec4 G = Vec4_Sub(start, Vec4_Scale(u, 0.05f));
    float J = 1.0f;
    for (int32_t i = firstPoint; i < pointCount; ++i, J -= f) {
        const float s = static_cast<float>(i - firstPoint) * L * f;
        const Vec4 K = PointCurve_Evaluate(throwCurve, 4, s);
        ChainPoint& point = points[i];
        // If a curve was already laid since the last completed Update, the old position becomes
        // the previous one and the point keeps its motion. Otherwise it takes the curve point.
        point.previous = Kinematic(carried ? point.position : K);
        const Vec4 dir = Unit3(Vec4_Sub(K, G));
        G = K;
        // Sideways to the curve and level. Where the curve runs straight up or down the cross
        // product vanishes, and the wobble with it.
        const Vec4 side = Vec3_Cross(dir, Vec4_UnitY());
        // Zero at both ends and 1 in the middle (J = 0.5), so throwBumpOffset never shifts the
        // first or last point.
        const float bump = std::sin(kPi * (0.5f - std::fabs(0.5f - J)));
        // Full strength until J drops to 1/3, then fading to nothing at the end. At the start the
        // sines of v are zero, so both ends stay on the curve.
        const float ramp = std::min(3.0f * J, 1.0f) * 0.05f;
        const float v = std::clamp(1.0f - J, 0.0f, 1.0f);
        const float wob = 0.5f * std::sin(5.0f * kPi * v) * std::cos(wobblePhase[1]) +
                          0.3f * std::sin(4.0f * kPi * v) * std::cos(wobblePhase[0]) +
                          0.2f * std::sin(6.0f * kPi * v) * std::cos(wobblePhase[2]);
        point.position = Vec4_Add(Vec4_Add(K, Vec4_Scale(side, wob * shape.wobbleScale * ramp)),
                                  Vec4_Scale(Vec4_MaskXYZ(throwBumpOffset), bump));
        point.position = Vec4_SetW(point.position, Vec4_Splat(1.0f));
    }
    *outEndTangent =
        Unit3(Vec4_Sub(PointCurve_Evaluate(throwCurve, 4, L), PointCurve_Evaluate(throwCurve, 4, L - 0.1f)));
    throwCurveLaid = 1;
    return true;
}

void ChainSimulation::LayAlongSpline(const Vec4 polyline[11], const float segmentLengths[10],
                                     const float weights[11], float spacing, bool fullWeight) {
    float carry = 0.0f;
    float wPrev = weights[0];
    int32_t cursor = std::clamp(activeStart, 0, pointCount);
    for (int32_t k = 0; k < 10; ++k) {
        const float S = segmentLengths[k];
        Vec4* control = &splineControlPoints[4 * k];
        BuildPolylineSegment(polyline, k, control);
        // B is the measured length and S the caller's length for the same stretch. S sets how many
        // points fall on it, and t * B maps the share back onto the real curve.
        const float B = PointCurve_Measure(control, 4);
        // A segment of no length, or a spacing that never advances, lays nothing.
        if (!(S > 0.0f) || !(spacing > 0.0f) || !std::isfinite(S)) {
            wPrev = weights[k + 1];
            continue;
        }
        const float step = spacing / S;
        float t = carry / S;
        float last = t;
        bool placed = false;
        while (t <= 1.0f && cursor < pointCount) {
            const float ct = std::clamp(t, 0.0f, 1.0f);
            float w = 1.0f;
            if (!fullWeight) {
                const float E = (1.0f - ct) * wPrev + ct * weights[k + 1];
                // A blended weight of 0.5 or less leaves the point to the simulation, 0.75 puts it
                // halfway and 1 right on the curve.
                w = std::clamp(2.0f * E - 1.0f, 0.0f, 1.0f);
            }
            ChainPoint& point = points[cursor];
            if (w > 0.0f) {
                const Vec4 on = PointCurve_Evaluate(control, 4, t * B);
                point.position = Vec4_SetW(Vec4_Add(Vec4_Scale(point.position, 1.0f - w), Vec4_Scale(on, w)),
                                           Vec4_Splat(1.0f));
                // Set just for points the curve moved, so those with no weight go on being
                // simulated.
                point.previous = Kinematic(point.position);
            }
            last = t;
            placed = true;
            t += step;
            ++cursor;
        }
        carry = placed ? std::max(1.0f - last, 0.0f) * S : carry;
        wPrev = weights[k + 1];
    }
    // Ten stretches of four control points; skipped stretches have theirs written too.
    splineControlCount = 40;
    const Vec4 rest = Vec4_SetW(polyline[10], Vec4_Splat(1.0f));
    // Points left over once the curve is used up gather at its last point.
    for (; cursor < pointCount; ++cursor) points[cursor] = {rest, Kinematic(rest)};
}

bool ChainSimulation::Straighten(float dt) {
    // A disabled chain, or one with fewer than two active points, counts as straight.
    if (straightenEnabled == 0) return true;
    const int32_t n = pointCount - activeStart - 1;
    if (n <= 0) return true;
    const float d =
        Vec4_GetX(Vec4_Length3(Vec4_Sub(points[pointCount - 1].position, points[activeStart].position)));
    const float e = d / (static_cast<float>(n) * maxLinkLength);
    // e is the end-to-end distance over the greatest length the links allow. At e = 0.9 and dt =
    // 1/60 the weight is 0.4 * 20 / 60, about 0.13.
    if (e > 0.8f && dt > 0.0f) BlendTowardLine(std::clamp((e - 0.5f) * 20.0f * dt, 0.0f, 1.0f));
    // Measured exactly: the fast root's error is far above the 1e-5 asked for.
    float length = 0.0f;
    for (int32_t i = activeStart + 1; i < pointCount; ++i)
        length += Vec4_GetX(Vec4_Length3(Vec4_Sub(points[i].position, points[i - 1].position)));
    // Coincident ends make d zero; the quotient is then not finite and the answer is false.
    return std::fabs(length / d - 1.0f) < 1e-5f;
}

void ChainSimulation::BlendTowardLine(float weight) {
    const int32_t n = pointCount - activeStart - 1;
    if (n <= 0) return;
    const float w = std::clamp(weight, 0.0f, 1.0f);
    const Vec4 A = points[activeStart].position;
    const Vec4 stride = Vec4_Scale(Vec4_MaskXYZ(Vec4_Sub(points[pointCount - 1].position, A)), 1.0f / n);
    for (int32_t i = activeStart, k = 0; i < pointCount - 1; ++i, ++k) {
        const Vec4 on = Vec4_Add(A, Vec4_Scale(stride, static_cast<float>(k)));
        ChainPoint& p = points[i];
        p.position = Vec4_Lerp(p.position, on, w);
        // Blending the previous position toward the same target scales the point's velocity by 1 -
        // w instead of adding a kick.
        p.previous = Vec4_Lerp(p.previous, on, w);
    }
}

float ChainSimulation::LayWobble(float dt, int32_t from, int32_t to, Vec4 start, Vec4 end, Vec4 axis,
                                 float amplitude) {
    if (from < 0 || to >= pointCount || to <= from) return 0.0f;
    points[from] = {start, start};
    points[to] = {end, end};
    wobblePhase[0] += 10.0f * kPi * dt;
    wobblePhase[1] += 12.5f * kPi * dt;
    wobblePhase[2] += 15.0f * kPi * dt;
    const int32_t gaps = to - from - 1;
    if (gaps <= 0) return 0.0f;
    const float f = 1.0f / static_cast<float>(gaps);
    const Vec4 span = Vec4_MaskXYZ(Vec4_Sub(end, start));
    float angle = 0.0f;
    float sigma = 0.0f;
    Vec4 before = start;
    for (int32_t i = from + 1, k = 1; i < to; ++i, ++k) {
        const Vec4 h = Vec4_Add(start, Vec4_Scale(span, static_cast<float>(k) * f));
        sigma += kPi * f;
        angle = 0.3f * std::sin(4.0f * sigma) * std::cos(wobblePhase[0]) +
                0.5f * std::sin(5.0f * sigma) * std::cos(wobblePhase[1]) +
                0.2f * std::sin(6.0f * sigma) * std::cos(wobblePhase[2]);
        const Vec4 dir = Unit3(Vec4_Sub(h, before));
        before = h;
        const Vec4 p = Vec4_SetW(Vec4_Add(h, Vec4_Scale(Vec3_Cross(dir, axis), angle * amplitude * 0.12f)),
                                 Vec4_Splat(1.0f));
        // Equal positions with w = 1 leave the point at a standstill and not kinematic, so the
        // next Update simulates it from here.
        points[i] = {p, p};
    }
    return angle;
}

// Copies no more than max points and returns how many; a max of zero or less copies none.
int32_t ChainSimulation::GetThrowCurveControlPoints(Vec4* out, int32_t max) const {
    const int32_t n = std::clamp(std::min(throwCurveCount, max), 0, 4);
    for (int32_t i = 0; i < n; ++i) out[i] = throwCurve[i];
    return n;
}

// Each stretch has four entries of its own, so a polyline point shared by two stretches appears
// twice in a row.
int32_t ChainSimulation::GetSplineControlPoints(Vec4* out, int32_t max) const {
    const int32_t n = std::clamp(std::min(splineControlCount, max), 0, kChainMaxSplineControls);
    for (int32_t i = 0; i < n; ++i) out[i] = splineControlPoints[i];
    return n;
}
