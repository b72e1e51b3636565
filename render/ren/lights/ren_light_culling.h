// The geometric tests the light culling shares: a spot light's bounding pyramid and its
// transform, clip-space outcodes, per-tile projections, and sphere, box and plane-set tests of
// lights. Row vectors throughout (p' = p x M); clip space is x, y in [-w, w], z in [0, w]. Pure
// functions, any thread.
//
//   Mat44 spot;
//   Light_BuildSpotTransform(&spot, light, camera);
//   Mat44 toClip;
//   Mat44::Mul(spot, toClip, viewProjection);
//   if (!Light_PyramidVisible(toClip)) return;
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "render/ren/culling/ren_bounds.h"

#include <cmath>
#include <cstdint>

/// What the culling reads of a light.
struct alignas(16) renLightCullData {
    Vec4 position;  // w 1
    Vec4 direction; // the light's z axis (unit, w 0): a spot shines along -direction
    Vec4 sphere;    // bounding sphere: centre, radius
    renObb box;     // half axes and centre
    float cosHalfAngle = 1.0f;
    float range = 0.0f;
    uint32_t type = 0; // 1 spot, 2 directional, any other point-like
};

constexpr uint32_t kRenLightCullSpot = 1;
constexpr uint32_t kRenLightCullDirectional = 2;
/// Cone cosines below this are taken as it, so a 180-degree cone stays finite.
constexpr float kRenMinConeCosine = 1e-4f;

/// The cone cosine as the transforms and records use it.
inline float renClampConeCosine(float c) {
    return c >= kRenMinConeCosine ? c : kRenMinConeCosine;
}

/// Maps the unit pyramid (|x| <= z, |y| <= z, 0 <= z <= 1) onto the spot light's bounding
/// pyramid; the reference's second row orients it, its first row when the light runs within
/// 0.975 of that row.
Mat44& Light_BuildSpotTransform(Mat44* out, const renLightCullData& light, const Mat44& reference);
/// Bits 0-5: outside -w <= x, x <= w, -w <= y, y <= w, 0 <= z, z <= w.
uint8_t Clip_Outcode(Vec4 point);
/// Bit i when the point lies below plane i (of six).
uint8_t Planes_Outcode(Vec4 point, const Vec4 planes[6]);
/// Whether the unit pyramid, mapped to clip space by `pyramidToClip`, meets the clip volume.
bool Light_PyramidVisible(const Mat44& pyramidToClip);
/// The projection of tile (x, y) of an across x down grid: the tile's sub-frustum covers the whole
/// clip square. Tile (0, 0) is the top-left one.
Mat44& Frustum_TileProjection(Mat44* out, const Mat44& viewProjection, int32_t tileX, int32_t tileY,
                              int32_t across, int32_t down);
bool Sphere_InViewProjection(Vec4 centre, float radius, const Mat44& viewProjection);
/// Directional lights always; else the bounding sphere, and for spots the pyramid too.
bool Light_IsVisible(const renLightCullData& light, const Mat44& camera, const Mat44& viewProjection);

/// A box given as a matrix: rows x, y, z the full edges, the translation row its centre.
renObb renBoxFromMatrix(const Mat44& box);
bool Box_IntersectsSphere(const Mat44& box, Vec4 sphere);
/// Box_IntersectsSphere of four boxes at once: bit j is box j's answer.
inline uint32_t Box_IntersectsSphere4(const Mat44* const boxes[4], Vec4 sphere) {
    const Vec4* const axes[4] = {boxes[0]->r, boxes[1]->r, boxes[2]->r, boxes[3]->r};
    const Vec4* const centres[4] = {&boxes[0]->r[3], &boxes[1]->r[3], &boxes[2]->r[3], &boxes[3]->r[3]};
    return renBoundsDetail::SphereOverlap4<true>(axes, centres, sphere);
}
bool Light_IntersectsSphere(const renLightCullData& light, Vec4 sphere);
bool Box_IntersectsBox(const Mat44& box, const renObb& other);
bool Light_IntersectsBox(const renLightCullData& light, const renObb& box);
bool Box_InPlanes(const Mat44& box, const Vec4* planes, int32_t count);
bool Light_InPlanes(const renLightCullData& light, const Vec4* planes, int32_t count);

/// The spot cone (apex, axis, range, cosine) against a sphere: false when it lies wholly outside.
bool renSpotConeMeetsSphere(const renLightCullData& light, Vec4 sphere);
/// True when the cone lies wholly behind the plane (n, w).
bool renSpotConeBehindPlane(const renLightCullData& light, Vec4 plane);
/// The light's part of that test, for loops that try one spot against many planes.
struct renSpotConePlaneTest {
    Vec4 position; // the apex
    Vec4 axis;     // unit, w 0: the way the cone opens
    float range;
    float baseRadius;
};
inline renSpotConePlaneTest renSpotConePlaneTestOf(const renLightCullData& light) {
    const float c = renClampConeCosine(light.cosHalfAngle);
    // As in renSpotConeBehindPlane: no libm fmax call for the callers' per-light loops.
    const float sinSq = 1.0f - c * c;
    return {light.position, Vec4_Neg(Vec4_MaskXYZ(light.direction)), light.range,
            light.range * std::sqrt(sinSq > 0.0f ? sinSq : 0.0f) / c};
}
/// The apex's distance above the plane (n, w), as renSpotConeBehindPlane takes it. Vec4_Dot3
/// leaves w out, so the plane goes in as it is.
inline float renSpotConeApexDistance(const renSpotConePlaneTest& cone, Vec4 plane) {
    return Vec4_GetX(Vec4_Dot3(plane, cone.position)) + Vec4_GetW(plane);
}
/// renSpotConeBehindPlane for a caller that has the apex distance already.
inline bool renSpotConeBehindPlaneAt(const renSpotConePlaneTest& cone, Vec4 plane, float apex) {
    const float nAxis = Vec4_GetX(Vec4_Dot3(plane, cone.axis));
    // The base disc's point farthest along n. Not std::fmax: baseline SSE2 makes that a libm
    // call, which spills every register of the loops that call this per plane; NaN still gives 0.
    const float across = 1.0f - nAxis * nAxis;
    const float base = apex + nAxis * cone.range + cone.baseRadius * std::sqrt(across > 0.0f ? across : 0.0f);
    return apex < 0.0f && base < 0.0f;
}
inline bool renSpotConeBehindPlane(const renSpotConePlaneTest& cone, Vec4 plane) {
    return renSpotConeBehindPlaneAt(cone, plane, renSpotConeApexDistance(cone, plane));
}
