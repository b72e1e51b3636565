#include "render/ren/ren_bounds.h"

#include <cmath>

namespace {

// Scalar lanes: one dot product at a time is cheaper this way than the shuffles of a vector dot.
inline float Dot3(Vec4 a, Vec4 b) {
    alignas(16) float x[4], y[4];
    _mm_store_ps(x, a.m);
    _mm_store_ps(y, b.m);
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
}

// |n·axis0| + |n·axis1| + |n·axis2|: the box's half-extent along n.
inline float Reach(const renObb& box, Vec4 n) {
    return std::fabs(Dot3(n, box.axis[0])) + std::fabs(Dot3(n, box.axis[1])) +
           std::fabs(Dot3(n, box.axis[2]));
}

// Whether `other`'s extent along `box`'s axis i meets `box`'s own: with u = axis i, box spans
// centre·u ± |u|²; other spans its centre·u ± its reach along u.
inline bool Overlaps(const renObb& box, int32_t i, const renObb& other) {
    const Vec4 u = box.axis[i];
    const float extent = Dot3(u, u);
    const float offset = Dot3(u, Vec4_Sub(other.centre, box.centre));
    return std::fabs(offset) <= extent + Reach(other, u);
}

} // namespace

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
        if (!(squared > 0.0f)) continue;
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

bool renObbInPlanes(const renObb& box, const Vec4* planes, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (Dot3(planes[i], box.centre) + Vec4_GetW(planes[i]) < -Reach(box, planes[i])) return false;
    return true;
}

float renObbPlaneDistance(const renObb& box, Vec4 point, Vec4 normal) {
    return Dot3(normal, Vec4_Sub(box.centre, point)) - Reach(box, normal);
}

bool renObbOverlap(const renObb& a, const renObb& b) {
    for (int32_t i = 0; i < 3; ++i)
        if (!Overlaps(a, i, b) || !Overlaps(b, i, a)) return false;
    return true;
}
