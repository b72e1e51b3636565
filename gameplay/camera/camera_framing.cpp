/*
 * Keeps angles and points inside camera limits: range arithmetic that copes with the ±180 seam,
 * intersections of lines and frame edges with a circle about the origin, and the solvers built on
 * them. SolveFrameAngles moves the pivot and point into view space, treats the point's orbit as a
 * circle about the pivot, and lets FrameEdgeCorrection ask IntersectFrameEdges where the frame
 * edges cut it. Yaw is solved before pitch because the pitch step works in the view already turned
 * by the new yaw. Results go out through return values and pointers, except that AimAtFrame writes
 * into its Orbit.
 */
#include "gameplay/camera/camera_framing.h"

#include "core/math/vec4_ops.h"
#include "gameplay/camera/camera_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace camera {
namespace {

constexpr float kFramingDegToRad = 0.017453292f;
constexpr float kFramingRadToDeg = 57.295776f;

float FramingYaw(Vec4 v) {
    return std::atan2(-Vec4_GetX(v), -Vec4_GetZ(v)) * kFramingRadToDeg;
}
float FramingPitch(Vec4 v) {
    const float x = Vec4_GetX(v), z = Vec4_GetZ(v);
    return std::atan2(Vec4_GetY(v), std::sqrt(x * x + z * z)) * kFramingRadToDeg;
}
Vec4 FramingSub(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetX(a) - Vec4_GetX(b), Vec4_GetY(a) - Vec4_GetY(b), Vec4_GetZ(a) - Vec4_GetZ(b),
                    0.0f);
}
Vec4 FramingPoint(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 1.0f);
}
Vec4 FramingDirection(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 0.0f);
}

// One edge against the circle: the crossings' signed distances along the edge (nearer first)
// and their angles about the centre.
struct FramingEdgeHit {
    bool hit = false;
    float nearT = 0.0f, farT = 0.0f;
    float nearAngle = 0.0f, farAngle = 0.0f;
};

// Putting the edge into the circle's equation gives t² + 2bt + k = 0, so t = −b ± √(b² − k). From
// (0, −1) at 45° with r = 0.9, b = −0.707 and k = 0.19 give t = 0.15 and 1.26, at about 173° and
// 97°.
FramingEdgeHit FramingCutEdge(float x, float y, float angle, float r) {
    FramingEdgeHit e;
    const float s = std::sin(angle * kFramingDegToRad), c = std::cos(angle * kFramingDegToRad);
    // |(x, y) + t (s, c)|² = r²; the direction is a unit vector.
    const float b = x * s + y * c;
    const float k = x * x + y * y - r * r;
    const float disc = b * b - k;
    if (disc < 0.0f) return e;
    const float root = std::sqrt(disc);
    e.hit = true;
    e.nearT = -b - root;
    e.farT = -b + root;
    e.nearAngle = std::atan2(x + e.nearT * s, y + e.nearT * c) * kFramingRadToDeg;
    e.farAngle = std::atan2(x + e.farT * s, y + e.farT * c) * kFramingRadToDeg;
    return e;
}

} // namespace

float WrapAngle(float a) {
    // An angle in range stays exactly as it is; the frame's wrap answers 0 for what is not a
    // number, where the solvers want it to show.
    if (a >= -180.0f && a < 180.0f) return a;
    return std::isfinite(a) ? WrapDegrees(a) : std::numeric_limits<float>::quiet_NaN();
}

float ClampAngle(float a, float lo, float hi) {
    if (hi - lo >= 360.0f) return a;
    // With a span under 360 at most one bound is shifted, and the shift leaves lo above hi, which
    // selects the branch across the seam.
    if (lo < -180.0f) lo += 360.0f;
    if (hi > 180.0f) hi -= 360.0f;
    const float m = (lo + hi) * 0.5f;
    // Here m is the middle of the excluded gap, so a goes to the bound on its own side: for 170 to
    // −170, 100 becomes 170 and −100 becomes −170.
    if (lo > hi) return a >= m ? std::max(a, lo) : std::min(a, hi);
    // Measuring from the middle finds the bound nearer by turning: for 100 to 170, −170 is 55 past
    // m = 135 and ends at 170, where a plain clamp would give 100.
    const float rel = std::clamp(WrapAngle(a - m), lo - m, hi - m);
    return rel + m;
}

float AngleOutside(float a, float lo, float hi) {
    if (hi - lo >= 360.0f) return 0.0f;
    const float m = (lo + hi) * 0.5f;
    if (lo > hi) return a >= m ? std::max(lo - a, 0.0f) : std::max(a - hi, 0.0f);
    const float rel = WrapAngle(a - m);
    return rel >= 0.0f ? std::max(rel - (hi - m), 0.0f) : std::max((lo - m) - rel, 0.0f);
}

// Adding the result to v lands on the bound it passed: 12 against hi = 10 gives −2. The upper
// bound is tested first, and *carried is written on every path.
float RangeExcess(float v, float lo, float loCarried, float hi, float hiCarried, float* carried) {
    if (v > hi) {
        *carried = hiCarried;
        return hi - v;
    }
    if (v < lo) {
        *carried = loCarried;
        return lo - v;
    }
    *carried = 0.0f;
    return 0.0f;
}

float SideOfLine(float x, float y, float dx, float dy, float px, float py) {
    return (px - x) * dy - (py - y) * dx;
}

void LineFromAngle(float x, float y, float a, float* nx, float* ny, float* offset) {
    const float c = std::cos(a), s = std::sin(a);
    *nx = -c;
    *ny = s;
    *offset = -c * x + s * y;
}

bool IntersectCircleLine(float r, float nx, float ny, float c, float out0[2], float out1[2]) {
    // Solve for the coordinate whose normal component is smaller, the other follows from the
    // line; that keeps the division by the larger component.
    const bool swap = std::fabs(nx) < std::fabs(ny);
    const float a = swap ? ny : nx, b = swap ? nx : ny;
    // a is the larger component, so zero here means the normal itself is zero and describes no
    // line.
    if (a == 0.0f) return false;
    // a·u + b·v = c, u² + v² = r²: (a² + b²) v² − 2 b c v + c² − a² r² = 0.
    const float qa = a * a + b * b, qb = -2.0f * b * c, qc = c * c - a * a * r * r;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    const float v0 = (-qb - root) / (2.0f * qa), v1 = (-qb + root) / (2.0f * qa);
    const float u0 = (c - b * v0) / a, u1 = (c - b * v1) / a;
    // Undo the swap so both outputs are (x, y) again: r = 5 and the line y = 3 give (−4, 3) and
    // (4, 3). A tangent line yields one point twice.
    out0[0] = swap ? v0 : u0;
    out0[1] = swap ? u0 : v0;
    out1[0] = swap ? v1 : u1;
    out1[1] = swap ? u1 : v1;
    return true;
}

void FootOfPerpendicular(float x0, float y0, float x1, float y1, float out[2]) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    const float t = len2 > 0.0f ? -(x0 * dx + y0 * dy) / len2 : 0.0f;
    out[0] = x0 + dx * t;
    out[1] = y0 + dy * t;
}

float AngleFalloff(Vec4 point, const Mat44& frame, float inner, float outer) {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, frame);
    const float y = std::fabs(FramingYaw(Mat44_Transform(FramingPoint(point), inverse)));
    if (y <= inner) return 1.0f;
    if (y >= outer) return 0.0f;
    // The early returns keep equal inner and outer from dividing by zero; with 20 and 60, a yaw of
    // 30 gives 0.75.
    return (outer - y) / (outer - inner);
}

float DampingStep(float d) {
    return 1.0f - d * d;
}

int IntersectFrameEdges(float x, float y, float left, float right, float r, float* outFarLeft,
                        float* outFarRight, float* outNearLeft, float* outNearRight) {
    const FramingEdgeHit l = FramingCutEdge(x, y, left, r);
    const FramingEdgeHit h = FramingCutEdge(x, y, right, r);
    if (l.hit && h.hit && l.nearT > 0.0f && h.nearT > 0.0f) {
        *outFarLeft = l.farAngle;
        *outFarRight = h.farAngle;
        *outNearLeft = l.nearAngle;
        *outNearRight = h.nearAngle;
        return 2;
    }
    // A viewer inside the circle ends up here: its near crossings lie behind it, while the far
    // ones are still ahead.
    const bool leftAhead = l.hit && l.farT > 0.0f;
    const bool rightAhead = h.hit && h.farT > 0.0f;
    if (leftAhead || rightAhead) {
        *outFarLeft = leftAhead ? l.farAngle : h.farAngle;
        *outFarRight = rightAhead ? h.farAngle : l.farAngle;
        return 1;
    }
    if (!l.hit && !h.hit) {
        const float sl = std::sin(left * kFramingDegToRad), cl = std::cos(left * kFramingDegToRad);
        const float sr = std::sin(right * kFramingDegToRad), cr = std::cos(right * kFramingDegToRad);
        if (x * cl - (-y) * sl > 0.0f && -x * cr - y * sr > 0.0f) return 0;
    }
    return -1;
}

float FrameEdgeCorrection(float a, float x, float y, float left, float right, float r) {
    float fl = 0.0f, fr = 0.0f, nl = 0.0f, nr = 0.0f;
    // Results of 0 and −1 leave the angles unwritten, so they must not reach the comparisons
    // below.
    if (IntersectFrameEdges(x, y, left, right, r, &fl, &fr, &nl, &nr) <= 0) return 0.0f;
    // From (0, −1) with edges at −45 and 45 and r = 0.9 the far angles are about −97 and 97, so a
    // = 120 gives about −23.
    if (a > fr) return fr - a;
    if (a < fl) return fl - a;
    return 0.0f;
}

void SolveFrameAngles(Vec4 cameraPosition, const float frameAngles[4], Vec4 point, Vec4 pivot, float yaw,
                      float pitch, float* outYaw, float* outPitch) {
    const float top = frameAngles[0], left = frameAngles[1], bottom = frameAngles[2], right = frameAngles[3];
    Mat44 view;
    Mat44_InverseAffine(&view, MatrixFromAnglesAndPosition(0.0f, yaw, 0.0f, cameraPosition));
    Vec4 e = Mat44_Transform(FramingPoint(pivot), view);
    Vec4 f = Mat44_Transform(FramingDirection(FramingSub(point, pivot)), view);
    const float g = FramingYaw(f);
    const float fx = Vec4_GetX(f), fz = Vec4_GetZ(f);
    // The circle is centred on the pivot, so the viewer sits at minus the pivot's view position;
    // forward is −z, which leaves z with its own sign. Yaw grows towards −x but edge angles grow
    // towards +x, hence the negated angles.
    const float c =
        FrameEdgeCorrection(-g, -Vec4_GetX(e), Vec4_GetZ(e), -left, -right, std::sqrt(fx * fx + fz * fz));
    *outYaw = WrapAngle(c + yaw);

    Mat44_InverseAffine(&view, MatrixFromAnglesAndPosition(pitch, *outYaw, 0.0f, cameraPosition));
    e = Mat44_Transform(FramingPoint(pivot), view);
    f = Mat44_Transform(FramingDirection(FramingSub(point, pivot)), view);
    const float u = FramingPitch(f);
    const float fy = Vec4_GetY(f), fz2 = Vec4_GetZ(f);
    // Pitch already grows from forward towards +y, so the angles keep their signs and bottom takes
    // the place of the left edge. w is the change wanted in the point's view angle, and the camera
    // pitches the opposite way to produce it.
    const float w =
        FrameEdgeCorrection(u, -Vec4_GetY(e), Vec4_GetZ(e), bottom, top, std::sqrt(fy * fy + fz2 * fz2));
    *outPitch = pitch - w;
}

float StrafeAssistAngle(Vec4 b, Vec4 c, Vec4 a) {
    const float bx = Vec4_GetX(b), bz = Vec4_GetZ(b), cx = Vec4_GetX(c), cz = Vec4_GetZ(c);
    const float ax = Vec4_GetX(a), az = Vec4_GetZ(a);
    float foot[2];
    FootOfPerpendicular(cx, cz, bx, bz, foot);
    const float r2 = ax * ax + az * az;
    const float f2 = foot[0] * foot[0] + foot[1] * foot[1];
    float px = ax, pz = az;
    const float dx = bx - cx, dz = bz - cz;
    const float len = std::sqrt(dx * dx + dz * dz);
    // The line reaches the target's current distance from the hero only if that is no less than
    // the foot's distance; otherwise the current target's own direction is used.
    if (r2 >= f2 && len > 0.0f) {
        const float h = std::sqrt(r2 - f2) / len;
        // side makes the step from the foot turn towards growing atan2(x, z) whichever way the
        // line runs: camera (−10, 3) with target (4, 3), or (10, 3) with (−4, 3), both reach (4,
        // 3) at distance 5, about 53° from the foot.
        const float side = bx * cz - bz * cx >= 0.0f ? 1.0f : -1.0f;
        px = foot[0] + dx * h * side;
        pz = foot[1] + dz * h * side;
    }
    return WrapAngle((std::atan2(px, pz) - std::atan2(foot[0], foot[1])) * kFramingRadToDeg);
}

void Orbit::AimAtFrame(const float frameAngles[4], const Mat44& cameraMatrix, float easeA, float easeB,
                       bool clampOnly) {
    Mat44 view;
    Mat44_InverseAffine(&view, cameraMatrix);
    const Vec4 l = Mat44_Transform(FramingPoint(Pivot), view);
    const float x = Vec4_GetX(l), y = Vec4_GetY(l), z = Vec4_GetZ(l);
    Distance = std::sqrt(x * x + y * y + z * z);
    PivotPitch = FramingPitch(l);
    PivotYaw = FramingYaw(l);
    const float top = frameAngles[0], left = frameAngles[1], bottom = frameAngles[2], right = frameAngles[3];
    if (clampOnly) {
        // std::clamp needs its low bound first, so yaw passes right before left.
        PivotPitch = std::clamp(PivotPitch, bottom, top);
        PivotYaw = std::clamp(PivotYaw, right, left);
        return;
    }
    // Each angle eases towards the edge it is past; the last hundredth goes in one step.
    const auto ease = [](float value, float lo, float hi, float e) {
        const float outside = value > hi ? value - hi : (value < lo ? value - lo : 0.0f);
        // e = 1 holds the angle and e = 0 jumps to the edge; 30 against hi = 20 with e = 0.9 moves
        // by 0.19 · 10 to 28.1.
        if (std::fabs(outside) >= 0.01f) return value - (1.0f - e * e) * outside;
        return value - outside;
    };
    PivotPitch = ease(PivotPitch, bottom, top, easeA);
    PivotYaw = ease(PivotYaw, right, left, easeB);
}

} // namespace camera
