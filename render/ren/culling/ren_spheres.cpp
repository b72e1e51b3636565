/*
 * Tests spheres against a view's frustum planes and solves for the moment two moving spheres meet.
 * Both rest on a dot product that skips w, where spheres keep their radius and planes their
 * offset.
 */
#include "render/ren/culling/ren_spheres.h"

#include "render/ren/views/ren_view.h"

#include <cmath>

namespace renspheres {

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetLane(a, 0) * Vec4_GetLane(b, 0) + Vec4_GetLane(a, 1) * Vec4_GetLane(b, 1) +
           Vec4_GetLane(a, 2) * Vec4_GetLane(b, 2);
}

} // namespace renspheres

bool renView_IsSphereVisible(const renView* view, Vec4 sphere) {
    if (view == nullptr || view->setUp == 0) return false;
    const float radius = Vec4_GetLane(sphere, 3);
    // The planes' normals need not be unit length: distances are scaled to them.
    for (const Vec4& plane : view->frustum.planes)
        if (renspheres::Dot3(plane, sphere) + Vec4_GetLane(plane, 3) <
            -radius * std::sqrt(renspheres::Dot3(plane, plane)))
            return false;
    // A sphere near a frustum corner can pass every plane and still lie outside, so true is
    // conservative.
    return true;
}

bool Camera_IsSphereVisible(Vec4 sphere) {
    return renView_IsSphereVisible(renGetFixedView(0), sphere);
}

Vec4 Spheres_ContactTime(Vec4 startA, Vec4 endA, Vec4 startB, Vec4 endB, float radiusA, float radiusB) {
    const Vec4 d = Vec4_Sub(startB, startA);
    const float r = radiusA + radiusB;
    const float dd = renspheres::Dot3(d, d);
    if (dd <= r * r) return Vec4_Splat(0.0f);
    // B's motion relative to A.
    const Vec4 v = Vec4_Sub(Vec4_Sub(endB, endA), d);
    const float vv = renspheres::Dot3(v, v);
    if (vv == 0.0f) return Vec4_Splat(-1.0f);
    const float k = renspheres::Dot3(v, d);
    // Solves |d + t * v| = r, with q a quarter of the discriminant; negative means the paths never
    // come close enough. For d = 10, v = -10 and r = 2 along x, q is 400 and t1 is 0.8.
    const float q = k * k - vv * (dd - r * r);
    if (q >= 0.0f) {
        const float root = std::sqrt(q);
        const float t1 = (-k - root) / vv;
        if (t1 >= 0.0f && t1 <= 1.0f) return Vec4_Splat(t1);
        const float t2 = (-k + root) / vv;
        if (t2 >= 0.0f && t2 <= 1.0f) return Vec4_Splat(t2);
    }
    return Vec4_Splat(-1.0f);
}
