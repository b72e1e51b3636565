// Bounds tests of the draw code on its own box form: an oriented box is three axes already
// scaled by their half-extents and a centre, as the part records and node boxes give them.
// Spheres are (centre x, y, z, radius); planes (normal, w) with the inside where n·p + w >= 0.
// Pure functions, any thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct alignas(16) renObb {
    Vec4 axis[3]; // scaled by the half-extents
    Vec4 centre;
};

bool renSpheresOverlap(Vec4 a, Vec4 b);
/// The box point nearest p.
Vec4 renObbClosestPoint(const renObb& box, Vec4 p);
/// The same with unit axes; axes shorter than 0.001 are skipped.
Vec4 renObbClosestPointNormalised(const renObb& box, Vec4 p);
bool renObbSphereOverlap(const renObb& box, Vec4 sphere);
/// False when the sphere lies wholly outside one plane; no planes: true. Inline: culling loops
/// keep the planes in registers across spheres.
inline bool renSphereInPlanes(Vec4 sphere, const Vec4* planes, int32_t count) {
    alignas(16) float s[4];
    _mm_store_ps(s, sphere.m);
    for (int32_t i = 0; i < count; ++i) {
        alignas(16) float p[4];
        _mm_store_ps(p, planes[i].m);
        if (p[0] * s[0] + p[1] * s[1] + p[2] * s[2] + p[3] < -s[3]) return false;
    }
    return true;
}
bool renObbInPlanes(const renObb& box, const Vec4* planes, int32_t count);
/// How far the box lies in front of `point` along `normal` (negative: it reaches behind).
float renObbPlaneDistance(const renObb& box, Vec4 point, Vec4 normal);
/// Separating-axis test on the six face axes.
bool renObbOverlap(const renObb& a, const renObb& b);
