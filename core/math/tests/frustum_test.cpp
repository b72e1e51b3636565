// Plane sets from a perspective camera, an orthographic projection, corners and a box, and the
// sphere, triangle and box tests against them.
#include "core/math/frustum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Treats the point as a sphere of radius 0; a point exactly on a plane counts as inside.
bool Inside(const Frustum& f, Vec4 p) {
    return !Frustum_IsSphereOutside(f, p, 0.0f);
}

Vec4 P(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1.0f);
}

TEST(Frustum, APerspectiveCameraKeepsWhatItSees) {
    // At (1, 2, 3), turned a quarter about y: its -z looks along world -x.
    const Mat44 camera = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                        Vec4_Set(1, 2, 3, 1));
    Frustum f;
    Frustum_InitPerspective(&f, camera, 1.0f, 0.5f, 0.5f, 20.0f);
    EXPECT_EQ(f.count, 6u);
    // Five units ahead the view reaches 5 sideways and 2.5 up, slopes of 1 and 0.5; the depth
    // cases straddle 0.5 and 20. Each limit is probed just inside and just outside.
    const struct {
        float ahead, right, up;
        bool inside;
    } cases[] = {
        {5, 0, 0, true},     {5, 4.9f, 0, true},   {5, 5.1f, 0, false},  {5, -5.1f, 0, false},
        {5, 0, 2.4f, true},  {5, 0, 2.6f, false},  {5, 0, -2.6f, false}, {0.4f, 0, 0, false},
        {19.9f, 0, 0, true}, {20.1f, 0, 0, false}, {-1, 0, 0, false},
    };
    for (const auto& c : cases) {
        // ahead along world -x, right along the camera's x (world -z), up along y
        const Vec4 p = P(1 - c.ahead, 2 + c.up, 3 - c.right);
        EXPECT_EQ(Inside(f, p), c.inside) << c.ahead << " " << c.right << " " << c.up;
    }
    // The sphere test compares plane distances with a radius, so an unnormalised plane would make
    // spheres seem larger or smaller than they are.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_NEAR(Vec4_GetX(Vec4_Length3(f.planes[i])), 1.0f, 1e-6f) << i;
}

TEST(Frustum, AnOrthographicProjectionGivesItsBoxAroundTheCamera) {
    const float n = 1.0f, far = 10.0f;
    Mat44 projection = Mat44_Identity();
    projection.r[0] = Vec4_Set(0.25f, 0, 0, 0); // half width 4
    projection.r[1] = Vec4_Set(0, 0.5f, 0, 0);  // half height 2
    // Depth runs from 0 at z = -1 to 1 at z = -10. With the camera at z = 5 the box covers world z
    // from 4 down to -5, which the cases below probe at both ends.
    projection.r[2] = Vec4_Set(0, 0, 1.0f / (n - far), 0);
    projection.r[3] = Vec4_Set(0, 0, n / (n - far), 1);
    Mat44 camera = Mat44_Identity();
    camera.r[3] = Vec4_Set(0, 0, 5, 1);
    Frustum f;
    Frustum_InitFromProjection(&f, camera, projection);
    EXPECT_EQ(f.count, 6u);
    const struct {
        Vec4 p;
        bool inside;
    } cases[] = {
        {P(0, 0, 0), true},     {P(3.9f, 1.9f, 0), true}, {P(4.1f, 0, 0), false},  {P(0, -2.1f, 0), false},
        {P(0, 0, 4.5f), false}, {P(0, 0, -4.9f), true},   {P(0, 0, -5.1f), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Inside(f, c.p), c.inside) << Vec4_GetX(c.p) << " " << Vec4_GetZ(c.p);
}

TEST(Frustum, CornersAndBoxesMakeSixPlanesAndDegenerateCornersDivideByNothing) {
    Vec4 corners[8];
    // The bits of the index choose the coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so
    // corner 6 is (0, 1, 1).
    for (int i = 0; i < 8; ++i) corners[i] = P(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    Frustum f;
    Frustum_InitFromCorners(&f, corners);
    EXPECT_EQ(f.count, 6u);
    // Plane i passes through its three corners with a unit normal.
    const int through[6][3] = {{0, 4, 2}, {1, 3, 5}, {2, 6, 3}, {0, 1, 4}, {4, 5, 6}, {0, 2, 1}};
    // In order the planes are x = 0, x = 1, y = 1, y = 0, z = 1 and z = 0. Corners have w = 1, so
    // the four-lane dot product is the signed distance, zero on the plane.
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(Vec4_GetX(Vec4_Length3(f.planes[i])), 1.0f, 1e-6f);
        for (int k : through[i]) EXPECT_NEAR(Vec4_GetX(Vec4_Dot4(f.planes[i], corners[k])), 0.0f, 1e-6f) << i;
    }
    // With all corners equal, the edges and their cross products are zero; normalising them must
    // not leave NaN or infinity in a plane.
    for (Vec4& c : corners) c = P(2, 2, 2);
    Frustum_InitFromCorners(&f, corners);
    for (uint32_t i = 0; i < f.count; ++i) EXPECT_TRUE(Vec4_IsFinite(f.planes[i])) << i;

    Frustum box;
    Frustum_InitFromBox(&box, P(-1, -2, -3), P(1, 2, 3));
    EXPECT_FALSE(Frustum_IsSphereOutside(box, P(-1.5f, 0, 0), 0.5f)) << "touching from outside";
    EXPECT_TRUE(Frustum_IsSphereOutside(box, P(-1.5f, 0, 0), 0.49f));
    EXPECT_FALSE(Frustum_IsSphereOutside(box, P(0, 2.5f, 0), 0.6f));
    EXPECT_TRUE(Frustum_IsSphereOutside(box, P(0, 0, 3.7f), 0.6f));
}

TEST(Frustum, BoxesAndTrianglesAreCulledOnlyWhollyOutsideOnePlane) {
    Frustum f;
    Frustum_InitFromBox(&f, P(0, 0, 0), P(10, 10, 10));
    // A box turned 45 degrees about z with half axes of length 1.
    const float s = std::sqrt(0.5f);
    // The box reaches |a.x| + |b.x| + |c.x| = 1.414 along x. A centre at -1.5 therefore stops at
    // about -0.09 and is culled by the plane x = 0.
    const Vec4 a = Vec4_Set(s, s, 0, 0), b = Vec4_Set(-s, s, 0, 0), c = Vec4_Set(0, 0, 1, 0);
    EXPECT_FALSE(Frustum_IsBoxOutside(f, a, b, c, P(5, 5, 5)));
    EXPECT_FALSE(Frustum_IsBoxOutside(f, a, b, c, P(-1.3f, 5, 5))) << "its corner reaches x = 0.11";
    EXPECT_TRUE(Frustum_IsBoxOutside(f, a, b, c, P(-1.5f, 5, 5)));
    Frustum none = f;
    // With no planes there is nothing to be outside of, so even a far box is kept.
    none.count = 0;
    EXPECT_FALSE(Frustum_IsBoxOutside(none, a, b, c, P(-100, 5, 5)));

    // One vertex on the inner side of x = 0 is enough to keep the triangle; the next one has all
    // three vertices beyond that plane.
    EXPECT_TRUE(Frustum_MayContainTriangle(f, P(-5, 5, 5), P(5, 5, 5), P(0, 6, 5)));
    EXPECT_FALSE(Frustum_MayContainTriangle(f, P(-5, 5, 5), P(-4, 5, 5), P(-4.5f, 6, 5)));
}

} // namespace
