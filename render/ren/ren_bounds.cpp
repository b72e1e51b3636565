/*
 * Compares squared distances for overlap, the box-sphere test using the box point nearest the
 * sphere's centre; the closest-point functions clamp one axis at a time, which needs mutually
 * perpendicular axes.
 */
#include "render/ren/ren_bounds.h"

#include <cmath>

using renBoundsDetail::Dot3;
using renBoundsDetail::Reach;

bool renSpheresOverlap(Vec4 a, Vec4 b) {
    const float r = Vec4_GetW(a) + Vec4_GetW(b);
    const Vec4 d = Vec4_Sub(a, b);
    return r * r >= Dot3(d, d);
}

Vec4 renObbClosestPoint(const renObb& box, Vec4 p) {
    const Vec4 d = Vec4_Sub(p, box.centre);
    Vec4 out = box.centre;
    for (const Vec4& axis : box.axis) {
        const float squared = Dot3(axis, axis);
        // The negated test skips NaN as well as a zero axis, which would divide by zero.
        if (!(squared > 0.0f)) continue;
        // In units of the half-extent: axis length 2 and offset 3 along it give 6 / 4 = 1.5,
        // clamped to 1.
        float t = Dot3(d, axis) / squared;
        t = t < -1.0f ? -1.0f : t > 1.0f ? 1.0f : t;
        out = Vec4_Add(out, Vec4_Mul(Vec4_Splat(t), axis));
    }
    return Vec4_SetW(out, Vec4_Splat(1.0f));
}

Vec4 renObbClosestPointNormalised(const renObb& box, Vec4 p) {
    const Vec4 d = Vec4_Sub(p, box.centre);
    Vec4 out = box.centre;
    for (const Vec4& axis : box.axis) {
        const float length = std::sqrt(Dot3(axis, axis));
        if (!(length >= 0.001f)) continue; // a flat box has no extent there
        const Vec4 unit = Vec4_Mul(axis, Vec4_Splat(1.0f / length));
        float t = Dot3(d, unit);
        // Here t is a length, so the same offset 3 clamps to 2.
        t = t < -length ? -length : t > length ? length : t;
        out = Vec4_Add(out, Vec4_Mul(Vec4_Splat(t), unit));
    }
    return Vec4_SetW(out, Vec4_Splat(1.0f));
}

bool renObbSphereOverlap(const renObb& box, Vec4 sphere) {
    const Vec4 d = Vec4_Sub(renObbClosestPoint(box, sphere), sphere);
    const float r = Vec4_GetW(sphere);
    return r * r >= Dot3(d, d);
}

float renObbPlaneDistance(const renObb& box, Vec4 point, Vec4 normal) {
    return Dot3(normal, Vec4_Sub(box.centre, point)) - Reach(box, normal);
}
