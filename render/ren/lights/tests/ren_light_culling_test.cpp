// The light culling's geometric tests on small hand-built lights and views.
#include "render/ren/lights/ren_light_culling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

Vec4 P(float x, float y, float z, float w = 1.0f) {
    return Vec4_Set(x, y, z, w);
}

// A spot at `position` shining along `direction` (unit) with its sphere and box around the cone.
renLightCullData Spot(Vec4 position, Vec4 direction, float range, float cosHalf) {
    renLightCullData light;
    light.type = kRenLightCullSpot;
    light.position = position;
    light.direction = Vec4_Neg(direction);
    light.range = range;
    light.cosHalfAngle = cosHalf;
    const float base = range * std::sqrt(1.0f - cosHalf * cosHalf) / cosHalf;
    const Vec4 centre = Vec4_WithW(Vec4_Add(position, Vec4_Scale(direction, 0.5f * range)), 1.0f);
    light.sphere = Vec4_WithW(centre, std::sqrt(0.25f * range * range + base * base));
    // Axis-aligned cover of the cone for the along-z spots the tests use.
    light.box = {{P(base, 0, 0, 0), P(0, base, 0, 0), P(0, 0, 0.5f * range, 0)}, centre};
    return light;
}
renLightCullData PointLight(Vec4 position, float range) {
    renLightCullData light;
    light.position = position;
    light.range = range;
    light.sphere = Vec4_WithW(position, range);
    light.box = {{P(range, 0, 0, 0), P(0, range, 0, 0), P(0, 0, range, 0)}, position};
    return light;
}

TEST(RenLightCulling, ClipOutcodes) {
    const struct {
        Vec4 point;
        uint8_t code;
    } cases[] = {
        {P(0, 0, 0.5f), 0x00},     {P(-2, 0, 0.5f), 0x01}, {P(2, 0, 0.5f), 0x02}, {P(0, -2, 0.5f), 0x04},
        {P(0, 2, 0.5f), 0x08},     {P(0, 0, -0.1f), 0x10}, {P(0, 0, 1.5f), 0x20}, {P(2, 2, 2), 0x2A},
        {P(1, -1, 1, 1), 0x00},    // on the boundary is inside
        {P(0, 0, 0.5f, -1), 0x2F}, // behind the eye every side test flips
    };
    for (const auto& c : cases) EXPECT_EQ(Clip_Outcode(c.point), c.code) << Vec4_GetX(c.point);
}

TEST(RenLightCulling, TileProjectionMapsTheTileOntoTheClipSquare) {
    const Mat44 identity = Mat44_Identity();
    Mat44 tile;
    Frustum_TileProjection(&tile, identity, 0, 0, 16, 9);
    // Tile (0, 0) is the top-left one: x from -1 to -1 + 2/16, y from 1 - 2/9 to 1.
    EXPECT_FLOAT_EQ(Vec4_GetX(Mat44_Transform(P(-1, 1, 0.5f), tile)), -1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(Mat44_Transform(P(-1.0f + 2.0f / 16.0f, 1, 0.5f), tile)), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(Mat44_Transform(P(-1, 1, 0.5f), tile)), 1.0f);
    EXPECT_NEAR(Vec4_GetY(Mat44_Transform(P(-1, 1.0f - 2.0f / 9.0f, 0.5f), tile)), -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(Mat44_Transform(P(0, 0, 0.25f), tile)), 0.25f) << "depth untouched";
    Frustum_TileProjection(&tile, identity, 15, 8, 16, 9);
    EXPECT_FLOAT_EQ(Vec4_GetX(Mat44_Transform(P(1, -1, 0.5f), tile)), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(Mat44_Transform(P(1, -1, 0.5f), tile)), -1.0f);
}

TEST(RenLightCulling, SpotTransformCoversTheCone) {
    const Mat44 reference = Mat44_Identity();
    const struct {
        const char* what;
        Vec4 direction;
        float cosHalf;
    } cases[] = {
        {"along -z", P(0, 0, -1, 0), 0.8f},
        {"z axis parallel to the reference's second row", P(0, -1, 0, 0), 0.8f},
        {"a 180-degree cone", P(1, 0, 0, 0), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renLightCullData light = Spot(P(1, 2, 3), c.direction, 10.0f, 0.8f);
        light.cosHalfAngle = c.cosHalf;
        Mat44 m;
        Light_BuildSpotTransform(&m, light, reference);
        ASSERT_TRUE(Mat44_IsFinite(m));
        const Vec4 apex = Mat44_Transform(P(0, 0, 0), m);
        const Vec4 base = Mat44_Transform(P(0, 0, 1), m);
        EXPECT_NEAR(Vec4_GetX(apex), 1.0f, 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(apex), 3.0f, 1e-5f);
        // The base centre lies a range along the light; the base corner's offset from it is k
        // on both sides.
        const Vec4 along = Vec4_Sub(base, apex);
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(along, c.direction)), 10.0f, 1e-4f);
        const float cc = renClampConeCosine(c.cosHalf);
        const float k = std::sqrt(1.0f - cc * cc) * 10.0f / cc;
        const Vec4 corner = Vec4_Sub(Mat44_Transform(P(1, 0, 1), m), base);
        EXPECT_NEAR(Vec4_GetX(Vec4_Length3(corner)), k, k * 1e-4f);
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(corner, c.direction)), 0.0f, 1e-2f);
    }
}

TEST(RenLightCulling, PyramidVisibility) {
    const Mat44 reference = Mat44_Identity();
    const struct {
        const char* what;
        renLightCullData light;
        bool visible;
    } cases[] = {
        {"inside", Spot(P(0, 0, 0.2f), P(0, 0, 1, 0), 0.5f, 0.9f), true},
        {"wholly past x = w", Spot(P(5, 0, 0.5f), P(1, 0, 0, 0), 4.0f, 0.9f), false},
        // Apex behind the near plane, base beyond the far one: no corner decides, the clip cube
        // lies inside the pyramid.
        {"around the camera", Spot(P(0, 0, -0.5f), P(0, 0, 1, 0), 10.0f, 0.3f), true},
        // A thin cone passing the cube's (1, 1) edge outside: corners differ, one side plane
        // holds every cube corner out.
        {"past the edge", Spot(P(2.5f, 0, 0.5f), P(-0.70710678f, 0.70710678f, 0, 0), 4.0f, 0.999f), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mat44 m;
        Light_BuildSpotTransform(&m, c.light, reference);
        EXPECT_EQ(Light_PyramidVisible(m), c.visible);
    }
}

TEST(RenLightCulling, SphereAgainstViewProjection) {
    const Mat44 vp = Mat44_Identity();
    EXPECT_TRUE(Sphere_InViewProjection(P(0, 0, 0.5f), 0.1f, vp));
    EXPECT_FALSE(Sphere_InViewProjection(P(3, 0, 0.5f), 1.0f, vp));
    EXPECT_TRUE(Sphere_InViewProjection(P(3, 0, 0.5f), 2.5f, vp));
    EXPECT_FALSE(Sphere_InViewProjection(P(0, 0, -3), 1.0f, vp)) << "behind depth 0";
}

TEST(RenLightCulling, DirectionalLightsPassEveryTest) {
    renLightCullData sun;
    sun.type = kRenLightCullDirectional;
    sun.position = P(1000, 1000, 1000);
    sun.sphere = P(1000, 1000, 1000, 0.0f);
    sun.box = {{P(0, 0, 0, 0), P(0, 0, 0, 0), P(0, 0, 0, 0)}, P(1000, 1000, 1000)};
    const Mat44 vp = Mat44_Identity();
    const renObb box{{P(1, 0, 0, 0), P(0, 1, 0, 0), P(0, 0, 1, 0)}, P(0, 0, 0)};
    const Vec4 plane = Vec4_Set(1, 0, 0, -5000.0f);
    EXPECT_TRUE(Light_IsVisible(sun, vp, vp));
    EXPECT_TRUE(Light_IntersectsSphere(sun, P(0, 0, 0, 1)));
    EXPECT_TRUE(Light_IntersectsBox(sun, box));
    EXPECT_TRUE(Light_InPlanes(sun, &plane, 1));
}

TEST(RenLightCulling, LightsAgainstSpheresBoxesAndPlanes) {
    const renLightCullData spot = Spot(P(0, 0, 0), P(0, 0, 1, 0), 10.0f, 0.9f);
    const renLightCullData point = PointLight(P(0, 0, 0), 2.0f);
    const renObb ahead{{P(1, 0, 0, 0), P(0, 1, 0, 0), P(0, 0, 1, 0)}, P(0, 0, 5)};
    const renObb behind{{P(1, 0, 0, 0), P(0, 1, 0, 0), P(0, 0, 1, 0)}, P(0, 0, -5)};
    // Beside the cone but inside the spot's bounding sphere and box.
    const renObb beside{{P(0.5f, 0, 0, 0), P(0, 0.5f, 0, 0), P(0, 0, 0.5f, 0)}, P(4.5f, 4.5f, 1)};
    EXPECT_TRUE(Light_IntersectsBox(spot, ahead));
    EXPECT_FALSE(Light_IntersectsBox(spot, behind));
    EXPECT_FALSE(Light_IntersectsBox(spot, beside)) << "the cone test comes first";
    EXPECT_TRUE(Light_IntersectsSphere(point, P(2.5f, 0, 0, 1)));
    EXPECT_FALSE(Light_IntersectsSphere(point, P(3.5f, 0, 0, 1)));
    // Box matrices hold full edges: a 2-wide box at x = 3 reaches x = 2.
    const Mat44 box = Mat44_FromRows(P(2, 0, 0, 0), P(0, 2, 0, 0), P(0, 0, 2, 0), P(3, 0, 0));
    EXPECT_TRUE(Box_IntersectsSphere(box, P(1.5f, 0, 0, 0.6f)));
    EXPECT_FALSE(Box_IntersectsSphere(box, P(1.5f, 0, 0, 0.4f)));
    EXPECT_TRUE(Box_IntersectsBox(box, ahead) == false);
    EXPECT_TRUE(Box_IntersectsBox(box, renObb{{P(1, 0, 0, 0), P(0, 1, 0, 0), P(0, 0, 1, 0)}, P(1.1f, 0, 0)}));
    const Vec4 right = Vec4_Set(1, 0, 0, -2.5f); // x >= 2.5
    EXPECT_TRUE(Box_InPlanes(box, &right, 1));
    const Vec4 farRight = Vec4_Set(1, 0, 0, -4.5f);
    EXPECT_FALSE(Box_InPlanes(box, &farRight, 1));
    // A plane that clips the corner of the spot's box and sphere but not its cone.
    const float r = 0.70710678f;
    const Vec4 corner = Vec4_Set(r, r, 0, -5.5f);
    EXPECT_FALSE(Light_InPlanes(spot, &corner, 1));
    EXPECT_TRUE(Light_InPlanes(PointLight(P(0, 0, 5), 7.0f), &corner, 1));
}

// Four boxes at once give each box its own one-box answer: random boxes and spheres near the
// edge of meeting, flat boxes, and boxes with zero, NaN and infinite components (skipped axes,
// NaN sums), in every lane.
TEST(RenLightCulling, FourBoxesAtOnceGiveEachBoxItsOwnAnswer) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float odd[] = {0.0f, -0.0f, nan, inf, -inf, 1e-30f, 1e30f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    std::uniform_int_distribution<int> pick(0, 20);
    // A quarter of the boxes take the odd values, one component in three.
    const auto value = [&](bool withOdd) {
        const int k = pick(random);
        return withOdd && k < int(std::size(odd)) ? odd[k] : coordinate(random);
    };
    int met = 0, missed = 0;
    for (int round = 0; round < 4000; ++round) {
        Mat44 matrices[4];
        renObb boxes[4];
        for (int j = 0; j < 4; ++j) {
            const bool withOdd = (round + j) % 4 == 0;
            for (int r = 0; r < 4; ++r)
                matrices[j].r[r] =
                    Vec4_Set(value(withOdd), value(withOdd), value(withOdd), r == 3 ? 1.0f : value(withOdd));
            // Flat boxes: a whole axis zero.
            if (withOdd && pick(random) < 10) matrices[j].r[pick(random) % 3] = Vec4_Set(0, 0, 0, 0);
            boxes[j] = renBoxFromMatrix(matrices[j]);
        }
        const Vec4 sphere = Vec4_Set(coordinate(random), coordinate(random), coordinate(random),
                                     round % 50 == 0 ? value(true) : 0.5f + std::fabs(coordinate(random)));
        const renObb* boxPointers[4] = {&boxes[0], &boxes[1], &boxes[2], &boxes[3]};
        const Mat44* matrixPointers[4] = {&matrices[0], &matrices[1], &matrices[2], &matrices[3]};
        const uint32_t fromBoxes = renObbSphereOverlap4(boxPointers, sphere);
        const uint32_t fromMatrices = Box_IntersectsSphere4(matrixPointers, sphere);
        for (int j = 0; j < 4; ++j) {
            const bool expected = renObbSphereOverlap(boxes[j], sphere);
            ASSERT_EQ(((fromBoxes >> j) & 1) != 0, expected) << "round " << round << " lane " << j;
            ASSERT_EQ(((fromMatrices >> j) & 1) != 0, Box_IntersectsSphere(matrices[j], sphere))
                << "round " << round << " lane " << j;
            (expected ? met : missed)++;
        }
    }
    // Both answers are common, so a lane mix-up cannot hide.
    EXPECT_GT(met, 2000);
    EXPECT_GT(missed, 2000);
}

} // namespace
