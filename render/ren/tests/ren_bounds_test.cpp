// The draw code's bounds tests on boxes with scaled axes.
#include "render/ren/ren_bounds.h"

#include <gtest/gtest.h>

namespace {

// A box of half-extents (hx, hy, hz) at c, turned by 45 degrees about y when `turned`.
renObb Box(float cx, float cy, float cz, float hx, float hy, float hz, bool turned = false) {
    // The axes carry the half-extents as their lengths. The turned x and z axes stay at right
    // angles, because k * s and -s * k cancel in their dot product.
    const float s = turned ? 0.70710678f : 0.0f, k = turned ? 0.70710678f : 1.0f;
    return {{Vec4_Set(k * hx, 0, -s * hx, 0), Vec4_Set(0, hy, 0, 0), Vec4_Set(s * hz, 0, k * hz, 0)},
            Vec4_Set(cx, cy, cz, 1)};
}

void ExpectPoint(Vec4 p, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(p), x, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetY(p), y, 1e-5f) << what;
    EXPECT_NEAR(Vec4_GetZ(p), z, 1e-5f) << what;
}

TEST(RenBounds, ClosestPointsAndSpheres) {
    const renObb box = Box(0, 0, 0, 2, 1, 1);
    // Along x, 5 is cut to the half-extent 2; 0.5 is within 1 and stays; -3 is cut to -1.
    ExpectPoint(renObbClosestPoint(box, Vec4_Set(5, 0.5f, -3, 1)), 2, 0.5f, -1, "clamped per axis");
    ExpectPoint(renObbClosestPoint(box, Vec4_Set(1, 0, 0, 1)), 1, 0, 0, "inside: the point itself");
    ExpectPoint(renObbClosestPointNormalised(box, Vec4_Set(5, 0.5f, -3, 1)), 2, 0.5f, -1, "unit axes agree");
    // The y axis has no length, so the box is a flat rectangle and the point's y of 4 falls back
    // to the centre's 0.
    const renObb flat{{Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 0, 0, 0), Vec4_Set(0, 0, 1, 0)},
                      Vec4_Set(0, 0, 0, 1)};
    ExpectPoint(renObbClosestPoint(flat, Vec4_Set(1, 4, 0, 1)), 1, 0, 0, "a zero axis is skipped");
    ExpectPoint(renObbClosestPointNormalised(flat, Vec4_Set(1, 4, 0, 1)), 1, 0, 0, "likewise");

    // The radius is in w. The centres are 3 apart and the radii add up to 3, so equality counts as
    // overlap.
    EXPECT_TRUE(renSpheresOverlap(Vec4_Set(0, 0, 0, 1), Vec4_Set(3, 0, 0, 2))) << "touching";
    EXPECT_FALSE(renSpheresOverlap(Vec4_Set(0, 0, 0, 1), Vec4_Set(3.01f, 0, 0, 2)));
    EXPECT_TRUE(renObbSphereOverlap(box, Vec4_Set(3, 0, 0, 1)));
    // The nearest point of the box is (2, 1, 0), which is farther from (3, 2, 0) than the radius
    // 1.
    EXPECT_FALSE(renObbSphereOverlap(box, Vec4_Set(3, 2, 0, 1))) << "the corner is sqrt 2 away";
}

TEST(RenBounds, PlanesAndBoxOverlap) {
    // Inside where x >= -1 and x <= 1.
    const Vec4 slab[2] = {Vec4_Set(1, 0, 0, 1), Vec4_Set(-1, 0, 0, 1)};
    // A sphere passes while its signed distance is not below minus its radius: 1 - 1.9 is -0.9,
    // but 1 - 2.1 is -1.1.
    EXPECT_TRUE(renSphereInPlanes(Vec4_Set(1.9f, 0, 0, 1), slab, 2));
    EXPECT_FALSE(renSphereInPlanes(Vec4_Set(2.1f, 0, 0, 1), slab, 2));
    EXPECT_TRUE(renSphereInPlanes(Vec4_Set(100, 0, 0, 1), nullptr, 0)) << "no planes";
    // The near face is at 2.9 - 2 = 0.9, inside x = 1; from 3.1 it is at 1.1, outside.
    EXPECT_TRUE(renObbInPlanes(Box(2.9f, 0, 0, 2, 1, 1), slab, 2));
    EXPECT_FALSE(renObbInPlanes(Box(3.1f, 0, 0, 2, 1, 1), slab, 2));
    // Turned by 45 degrees the box reaches sqrt(2) x 1 along x.
    EXPECT_TRUE(renObbInPlanes(Box(2.4f, 0, 0, 1, 1, 1, true), slab, 2));
    // 2.5 - 1.414 is 1.086, past the plane at 1, while 2.4 gives 0.986.
    EXPECT_FALSE(renObbInPlanes(Box(2.5f, 0, 0, 1, 1, 1, true), slab, 2));
    // Measured to the nearest face and not to the centre: 5 - 2 = 3.
    EXPECT_NEAR(renObbPlaneDistance(Box(5, 0, 0, 2, 1, 1), Vec4_Set(0, 0, 0, 1), Vec4_Set(1, 0, 0, 0)), 3.0f,
                1e-5f);

    struct Case {
        const char* name;
        renObb a, b;
        bool overlap;
    } const cases[] = {
        {"apart on x", Box(0, 0, 0, 1, 1, 1), Box(2.1f, 0, 0, 1, 1, 1), false},
        {"touching faces", Box(0, 0, 0, 1, 1, 1), Box(2, 0, 0, 1, 1, 1), true},
        {"one inside the other", Box(0, 0, 0, 3, 3, 3), Box(0.5f, 0, 0, 1, 1, 1), true},
        {"turned corner reaches in", Box(0, 0, 0, 1, 1, 1), Box(2.3f, 0, 0, 1, 1, 1, true), true},
        {"turned corner stays out", Box(0, 0, 0, 1, 1, 1), Box(2.5f, 0, 0, 1, 1, 1, true), false},
        {"apart on y", Box(0, 0, 0, 1, 1, 1), Box(0, 2.5f, 0, 1, 1, 1, true), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renObbOverlap(c.a, c.b), c.overlap) << c.name;
        // The answer may not depend on which box comes first, so each pair is tested both ways
        // round.
        EXPECT_EQ(renObbOverlap(c.b, c.a), c.overlap) << c.name << " (swapped)";
    }
}

} // namespace
