// Cascade splits and the light basis, the straight-down light included; the shadow views of
// the main view, their reversed-depth projections, the cascade fit and its texel snapping, and
// projector matrices.
#include "render/ren/lights/ren_shadow_views.h"

#include "render/ren/lights/ren_light_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ren_shadow_views {
namespace {

TEST(RenShadowViews, CascadeSplitsBlendLogAndLinearOrTakeTheViewsParameters) {
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float view[4] = {10.0f, 20.0f, 30.0f, 40.0f};
    float s[4];
    // near 0.5, far 128, 4 cascades: lin + 0.9 (log - lin) by hand.
    renComputeCascadeSplits(s, 4, 128.0f, 0.5f, view, one);
    // The far to near ratio is 256, so the logarithmic splits are 2, 8, 32 and 128, and the linear
    // ones step by 31.875 from 0.5. The first blend is 32.375 + 0.9 * (2 - 32.375) = 5.0375.
    const float expected[4] = {
        32.375f + 0.9f * (0.5f * std::pow(256.0f, 0.25f) - 32.375f),
        64.25f + 0.9f * (0.5f * std::pow(256.0f, 0.5f) - 64.25f),
        96.125f + 0.9f * (0.5f * std::pow(256.0f, 0.75f) - 96.125f),
        128.0f,
    };
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s[i], expected[i], 1e-3f) << i;
    EXPECT_LT(s[0], s[1]);

    // Six cascades count as four; two leave the last splits 0; quality scales each.
    const float quality[4] = {1.0f, 2.0f, 1.0f, 0.5f};
    // 32 still takes the computed path. The array holds the four splits of the call before, so the
    // zeros below show that unused entries are written and not just left alone.
    renComputeCascadeSplits(s, 2, 32.0f, 0.5f, view, quality);
    // The last split is the far distance before quality scales it, so a quality of 2 carries it to
    // 64, past the 32 asked for.
    EXPECT_NEAR(s[1], 2.0f * 32.0f, 1e-3f);
    EXPECT_EQ(s[2], 0.0f);
    EXPECT_EQ(s[3], 0.0f);
    float six[4];
    renComputeCascadeSplits(six, 6, 128.0f, 0.5f, view, one);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(six[i], expected[i], 1e-3f);

    // 31.9 is below the automatic minimum: the view's parameters.
    renComputeCascadeSplits(s, 4, 31.9f, 0.5f, view, quality);
    EXPECT_EQ(s[0], 10.0f);
    // 20 * 2 = 40, while the last split is 40 * 0.5 = 20. Quality is applied to each split on its
    // own, and the results need not stay in ascending order.
    EXPECT_EQ(s[1], 40.0f);
    EXPECT_EQ(s[3], 20.0f);
}

TEST(RenShadowViews, LightBasisOrthonormalForEveryDirection) {
    const float origin[3] = {1.0f, 2.0f, 3.0f};
    // The first two are parallel to the y axis, where a cross product with a fixed y-up vector has
    // zero length and cannot be normalized. The third is close enough to that case to lose
    // precision.
    const float directions[][3] = {
        {0.0f, 1.0f, 0.0f},      // travelling straight down
        {0.0f, -1.0f, 0.0f},     // straight up
        {0.0f, 0.995f, 0.0998f}, // nearly down
        {0.3f, 0.5f, -0.8f},     {0.0f, 0.0f, 1.0f},
    };
    for (const auto& d : directions) {
        float b[16];
        renBuildLightBasis(b, d, origin);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_TRUE(std::isfinite(b[r * 4 + c]));
                // Rows 0 to 2 are the axes, four floats apart. A row with itself must give 1 and
                // with another row 0, which checks length and right angles in one loop.
                float dot = 0.0f;
                for (int k = 0; k < 3; ++k) dot += b[r * 4 + k] * b[c * 4 + k];
                EXPECT_NEAR(dot, r == c ? 1.0f : 0.0f, 1e-5f) << d[0] << "," << d[1] << "," << d[2];
            }
        }
        // The inputs need not be unit length, for example 0.3, 0.5, -0.8 is about 0.99 long, so
        // the third axis is compared with the normalized direction.
        float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[8 + k], d[k] / l, 1e-5f);
        EXPECT_EQ(b[12], 1.0f);
        EXPECT_EQ(b[15], 1.0f);
    }
}

// A camera at `eye` looking along -z, 45 degrees each way, near 0.5.
renLightView MainView(float x = 0.0f, float y = 2.0f, float z = 0.0f) {
    renLightView v{};
    for (int i = 0; i < 3; ++i) v.axes[i][i] = 1.0f;
    v.position[0] = x, v.position[1] = y, v.position[2] = z, v.position[3] = 1.0f;
    // Two separate bits, so the check on the shadow view's mask can tell a copied value from a
    // default of 0 or 1.
    v.viewMask = 5;
    v.tanHalfX = v.tanHalfY = 1.0f;
    v.nearNegated = -0.5f;
    v.farDistance = 500.0f;
    return v;
}

renLightRecord Light(uint32_t type, float range = 10.0f) {
    renLightRecord r{};
    // Indices 0, 5 and 10 are the diagonal, so the light sits at the origin with unrotated axes
    // and shines along -z.
    for (int i = 0; i < 3; ++i) r.world[i * 5] = 1.0f;
    r.world[15] = 1.0f;
    r.type = type;
    r.range = range;
    // A cosine of 0.8 gives a sine of 0.6 and a tangent of 0.75, which the cone edge checks below
    // rely on.
    r.cosOuter = 0.8f;
    r.numCascades = 4;
    r.shadowResolution = 512;
    r.filterSize = 1.0f;
    r.flags = kRenLightCastsShadow;
    return r;
}

// The sun shining down and a little along -z.
void Sunward(renLightRecord* r) {
    // The basis takes the axis that points against the light's travel, so a positive y here means
    // shining down. The vector is already unit length.
    const float z[3] = {0.0f, 0.8f, 0.6f};
    const float o[3] = {};
    renBuildLightBasis(r->world, z, o);
}

// The list points into the vector's storage, so the vector must outlive it and must not grow while
// it is in use. Each record counts as shadowed.
renLightList ListOf(std::vector<renLightRecord>& records) {
    renLightList list;
    list.records = records.data();
    list.lightCount = list.shadowedCount = static_cast<uint32_t>(records.size());
    return list;
}

// Divides by w to get map coordinates. An orthographic matrix gives w = 1 and is unchanged; a
// perspective one needs a point that is not level with the light, where w is 0.
Vec4 Project(const Mat44& m, float x, float y, float z) {
    const Vec4 c = Mat44_Transform(Vec4_Set(x, y, z, 1.0f), m);
    return Vec4_Scale(c, 1.0f / Vec4_GetW(c));
}

TEST(RenShadowViews, ViewsByLightWithIdsSizesAndDepthRanges) {
    struct Case {
        const char* name;
        uint32_t type;
        int cascades;
        float range;
        int set0, set1;
        float nearDistance, farDistance;
    };
    const renShadowSettings settings;
    // The tiny spot has a range equal to the near distance of 0.1. Its far distance is expected at
    // 0.2, which keeps the depth range from being empty.
    const Case cases[] = {
        {"six cascades count four", kRenLightTypeDirectional, 6, 0.0f, 4, 1, 0.0f, 2000.0f},
        {"no cascades keep the near view", kRenLightTypeDirectional, 0, 0.0f, 0, 1, 0.0f, 2000.0f},
        {"spot", kRenLightTypeSpot, 4, 30.0f, 1, 0, 0.1f, 30.0f},
        {"tiny spot", kRenLightTypeSpot, 4, 0.1f, 1, 0, 0.1f, 0.2f},
        {"point", kRenLightTypePoint, 4, 7.0f, 1, 0, 0.1f, 7.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<renLightRecord> records = {Light(k.type, k.range), Light(kRenLightTypeSpot, 5.0f)};
        records[0].numCascades = static_cast<uint8_t>(k.cascades);
        records[0].shadowBias = 0.15f;
        if (k.type == kRenLightTypeDirectional) Sunward(&records[0]);
        records[1].world[12] = 3.0f;
        renShadowViewTable table;
        renShadowViews_BeginFrame(&table, 0);
        renShadowRequest requests[2];
        renBuildShadowViews(&table, ListOf(records), MainView(), settings, requests);

        EXPECT_EQ(requests[0].sets[0].count, k.set0);
        EXPECT_EQ(requests[0].sets[1].count, k.set1);
        EXPECT_EQ(requests[0].sets[2].count, 0);
        // The near view has a fixed id and is not counted here: a sun with four cascades and the
        // spot after it use 5 entries.
        EXPECT_EQ(table.used, k.set0 + 1);
        // Despite its name this counts cascade views, not lights: one sun gives 4.
        EXPECT_EQ(table.cascadedLights, k.type == kRenLightTypeDirectional ? k.set0 : 0);
        for (int i = 0; i < k.set0; ++i) {
            EXPECT_EQ(requests[0].sets[0].viewIds[i], 16 + i);
            const renShadowView& v = *renShadowView_Get(&table, 16 + i);
            EXPECT_TRUE(v.active);
            EXPECT_EQ(v.cascaded, k.set0 > 1);
            EXPECT_EQ(v.viewIndex, i);
            EXPECT_EQ(v.shadowIndex, 16 + i);
            EXPECT_EQ(v.viewMask, 5u);
            EXPECT_FLOAT_EQ(v.nearNegated, -k.nearDistance);
            EXPECT_FLOAT_EQ(v.farNegated, -k.farDistance);
            // Both biases grow with the square of the cascade's number: the depth bias runs 0.2,
            // 0.8, 1.8, 3.2 over four cascades.
            EXPECT_FLOAT_EQ(v.depthBias, 0.2f * static_cast<float>((i + 1) * (i + 1)));
            EXPECT_FLOAT_EQ(v.slopeBias, 0.004f * static_cast<float>((i + 1) * (i + 1)));
            EXPECT_FALSE(v.previousValid);
            // Without a previous frame the current matrix is repeated, so code that reads it
            // regardless sees no motion.
            EXPECT_EQ(std::memcmp(&v.previousViewProjection, &v.viewProjection, sizeof(Mat44)), 0);
            // A directional light takes its size from the settings; its own shadowResolution of
            // 512 has no effect on the cascades.
            const int expectedSize = k.type == kRenLightTypeDirectional ? settings.cascadeResolution : 512;
            EXPECT_EQ(requests[0].sets[0].widths[i], expectedSize);
            EXPECT_EQ(requests[0].sets[0].heights[i], expectedSize);
        }
        if (k.set1) {
            EXPECT_EQ(requests[0].sets[1].viewIds[0], kRenNearShadowViewId);
            const renShadowView& n = *renShadowView_Get(&table, kRenNearShadowViewId);
            EXPECT_EQ(n.kind, kRenShadowKindNear);
            EXPECT_FLOAT_EQ(n.farNegated, -20.0f);
        }
        // The spot after it takes the next id.
        EXPECT_EQ(requests[1].sets[0].count, 1);
        // Ids run on from the light before: 20 after four cascades, but 16 after the sun with
        // none, since its near view takes no id from this range.
        EXPECT_EQ(requests[1].sets[0].viewIds[0], 16 + k.set0);
        EXPECT_EQ(renShadowView_Get(&table, 16 + k.set0)->lightIndex, 1);
    }
}

TEST(RenShadowViews, ProjectionsKeepDepthReversed) {
    // Spot at the origin shining along -z, near 0.1, far 10.
    const Mat44 p = renShadowPerspective(1.0f, 0.1f, 10.0f);
    EXPECT_NEAR(Vec4_GetZ(Project(p, 0, 0, -0.1f)), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(Project(p, 0, 0, -10.0f)), 0.0f, 1e-5f);
    EXPECT_GT(Vec4_GetZ(Project(p, 0, 0, -1.0f)), Vec4_GetZ(Project(p, 0, 0, -5.0f)));
    // A map 8 units wide and 100 deep: x and y run from -4 to 4, and depth 1 lies at the light's
    // own plane.
    const Mat44 o = renShadowOrthographic(8.0f, 100.0f);
    EXPECT_NEAR(Vec4_GetZ(Project(o, 4, -4, 0)), 1.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(Project(o, 0, 0, -100.0f)), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetX(Project(o, 4, -4, 0)), 1.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(Project(o, 4, -4, 0)), -1.0f, 1e-6f);

    // A spot view: the cone's edge at the outer angle lands on the map's edge.
    std::vector<renLightRecord> records = {Light(kRenLightTypeSpot, 10.0f)};
    renShadowViewTable table;
    renShadowViews_BeginFrame(&table, 0);
    renShadowRequest request;
    renBuildShadowViews(&table, ListOf(records), MainView(), renShadowSettings{}, &request);
    const renShadowView& v = *renShadowView_Get(&table, 16);
    const float t = 0.6f / 0.8f; // tan(acos(0.8))
    EXPECT_NEAR(Vec4_GetX(Project(v.viewProjection, 5.0f * t, 0, -5.0f)), 1.0f, 1e-5f);
    // The turned planes cut the corners off the square map. At 5 units ahead the cone's radius is
    // 3.75; the corner point tested last is at 3.675 on both axes, inside the square but about 5.2
    // from the axis.
    EXPECT_EQ(v.frustum.count, 10u); // six planes and the four turned ones
    // A point inside the cone passes every plane; one behind the light does not.
    EXPECT_FALSE(Frustum_IsSphereOutside(v.frustum, Vec4_Set(0, 0, -5, 1), 0.0f));
    EXPECT_TRUE(Frustum_IsSphereOutside(v.frustum, Vec4_Set(0, 0, 1, 1), 0.0f));
    // Outside the turned planes only: near a corner of the square.
    EXPECT_TRUE(Frustum_IsSphereOutside(v.frustum, Vec4_Set(4.9f * t, 4.9f * t, -5, 1), 0.0f));
}

TEST(RenShadowViews, CascadesCoverTheirSliceAndHoldStillUnderSubTexelMotion) {
    renShadowSettings settings;
    // The texel arithmetic below multiplies by 512, so the two must change together.
    settings.cascadeResolution = 512;
    std::vector<renLightRecord> records = {Light(kRenLightTypeDirectional)};
    Sunward(&records[0]);
    const auto build = [&](float x, float y, float z, renShadowViewTable* table) {
        renShadowViews_BeginFrame(table, 0);
        renShadowRequest request;
        renBuildShadowViews(table, ListOf(records), MainView(x, y, z), settings, &request);
    };
    // Separate tables, so each build starts without a previous frame and its matrices stay
    // readable for the comparisons.
    renShadowViewTable a, b, c;
    build(0.30f, 2.2f, 0.40f, &a);
    // Every corner of cascade 1's slice (between splits 0 and 1) is in its map.
    const renShadowView& v = *renShadowView_Get(&a, 17);
    for (float d : {a.splits[0], a.splits[1]})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                // At 45 degrees each way the view is as wide to each side as it is deep, so at
                // distance d the corners lie d away from the eye on all three axes.
                const Vec4 q = Project(v.viewProjection, 0.30f + sx * d, 2.2f + sy * d, 0.40f - d);
                EXPECT_LE(std::fabs(Vec4_GetX(q)), 1.0f);
                EXPECT_LE(std::fabs(Vec4_GetY(q)), 1.0f);
                EXPECT_GE(Vec4_GetZ(q), 0.0f);
                EXPECT_LE(Vec4_GetZ(q), 1.0f);
            }
    // A few thousandths of a unit is far below a texel: no cascade moves.
    build(0.301f, 2.202f, 0.399f, &b);
    for (int id = 16; id < 20; ++id) {
        const renShadowView& va = *renShadowView_Get(&a, id);
        const renShadowView& vb = *renShadowView_Get(&b, id);
        // Compared byte for byte, because snapping has to give the very same floats; a small
        // difference would already make shadow edges shimmer.
        EXPECT_EQ(std::memcmp(&va.viewProjection, &vb.viewProjection, sizeof(Mat44)), 0) << id;
        // The world origin sits on an even texel of the map.
        const float u = (Vec4_GetX(Project(va.viewProjection, 0, 0, 0)) + 1.0f) * 0.5f * 512.0f;
        // Texture rows run downwards, so y is flipped: map coordinate 1 is row 0 and -1 is row
        // 512.
        const float w = (0.5f - Vec4_GetY(Project(va.viewProjection, 0, 0, 0)) * 0.5f) * 512.0f;
        // std::remainder measures to the nearest multiple of 2, so 255.999 gives -0.001, where
        // fmod would give 1.999 and fail.
        EXPECT_NEAR(std::remainder(u, 2.0f), 0.0f, 2e-3f) << id;
        EXPECT_NEAR(std::remainder(w, 2.0f), 0.0f, 2e-3f) << id;
    }
    // A real move does move them, by whole pairs of texels.
    build(3.3f, 2.2f, 0.4f, &c);
    const Mat44& ma = renShadowView_Get(&a, 16)->viewProjection;
    const Mat44& mc = renShadowView_Get(&c, 16)->viewProjection;
    EXPECT_NE(std::memcmp(&ma, &mc, sizeof(Mat44)), 0);
    // The offset to texels cancels in the difference, leaving half the map's width as the scale.
    const float du = (Vec4_GetX(Project(mc, 0, 0, 0)) - Vec4_GetX(Project(ma, 0, 0, 0))) * 0.5f * 512.0f;
    EXPECT_NEAR(std::remainder(du, 2.0f), 0.0f, 2e-3f);
}

TEST(RenShadowViews, ProjectorMatricesMapTheLightsFootprintToTheTexture) {
    // Only the address is used, as a texture pointer that is not null. There is no texture behind
    // it to read.
    static const int kTexture = 0;
    renLightRecord spot = Light(kRenLightTypeSpot, 10.0f);
    spot.world[12] = 1.0f, spot.world[13] = 2.0f, spot.world[14] = 3.0f;
    renLightExtra extra{};
    renBuildProjectorMatrix(&extra, spot);
    // The struct starts zeroed, so a 0 here means the matrix was not written.
    EXPECT_EQ(extra.projector[0], 0.0f); // no texture: nothing built

    extra.projectorTexture = reinterpret_cast<const DxTexture*>(&kTexture);
    extra.projectorScale = 1.0f;
    renBuildProjectorMatrix(&extra, spot);
    Mat44 m;
    std::memcpy(&m, extra.projector, sizeof m);
    const Vec4 centre = Project(m, 1.0f, 2.0f, -2.0f); // on the axis, 5 ahead
    EXPECT_NEAR(Vec4_GetX(centre), 0.5f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(centre), 0.5f, 1e-5f);
    const float t = 0.6f / 0.8f;
    // 3.75 to the right and up is the cone's edge on both axes. Up maps to 0 because texture rows
    // run downwards.
    const Vec4 edge = Project(m, 1.0f + 5.0f * t, 2.0f + 5.0f * t, -2.0f); // +x right, +y up
    EXPECT_NEAR(Vec4_GetX(edge), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(edge), 0.0f, 1e-5f);

    renLightRecord point = Light(kRenLightTypePoint, 10.0f);
    extra.projectorScale = 4.0f; // a 4-unit square
    // The same struct is used again, so this build must replace the spot's matrix. The square is
    // centred on the light at the origin and reaches 2 units each way, which puts 2, -2 on the
    // texture's bottom right corner.
    renBuildProjectorMatrix(&extra, point);
    std::memcpy(&m, extra.projector, sizeof m);
    const Vec4 corner = Project(m, 2.0f, -2.0f, 0.0f);
    EXPECT_NEAR(Vec4_GetX(corner), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(corner), 1.0f, 1e-5f);
}

} // namespace
} // namespace ren_shadow_views
