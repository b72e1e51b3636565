// Plane sets for culling: a camera's view volume, the volume spanned by eight corners, or a box,
// with sphere, triangle and oriented-box tests. Normals point into the volume: a point x is
// inside when n·x + d >= 0 for every plane in use. Pure functions, any thread.
//
//   Frustum view;
//   Frustum_InitPerspective(&view, camera, tanHalfX, tanHalfY, 0.1f, 500.0f);
//   if (Frustum_IsSphereOutside(view, centre, radius)) return;   // culled
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

struct alignas(16) Frustum {
    Vec4 planes[15]; // (nx, ny, nz, d); 0 to count - 1 are in use
    uint32_t count;
};

/// A perspective view (camera rows: x, y, z axes and position; it looks along -z): planes 0-1
/// left and right, 2-3 top and bottom, 4 far, 5 near.
void Frustum_InitPerspective(Frustum* out, const Mat44& camera, float tanHorizontal, float tanVertical,
                             float nearDistance, float farDistance);
/// An orthographic view from the camera and its projection (row-major, P32 the translation's z).
/// A camera view's volume by its lens: Frustum_InitFromCamera (gameplay/camera/camera_view.h).
void Frustum_InitFromProjection(Frustum* out, const Mat44& camera, const Mat44& projection);
/// Six planes through the corners c0 to c6 (c7 is not read); coincident corners give
/// unnormalised or zero normals, never a division by zero.
void Frustum_InitFromCorners(Frustum* out, const Vec4 corners[8]);
/// The six axis-aligned planes of a box.
void Frustum_InitFromBox(Frustum* out, Vec4 minimum, Vec4 maximum);

/// For some plane n·centre + d < -radius (touching from outside is not outside).
bool Frustum_IsSphereOutside(const Frustum& frustum, Vec4 centre, float radius);
/// False when the triangle's bounding sphere about its centroid is outside some plane.
bool Frustum_MayContainTriangle(const Frustum& frustum, Vec4 a, Vec4 b, Vec4 c);
/// A box of half axes a, b, c about centre s (w 1): outside when for some plane
/// plane·s < -(|n·a| + |n·b| + |n·c|). A set without planes never culls.
bool Frustum_IsBoxOutside(const Frustum& frustum, Vec4 a, Vec4 b, Vec4 c, Vec4 s);
