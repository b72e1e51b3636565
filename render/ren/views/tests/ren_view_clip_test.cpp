#include "render/ren/views/ren_view_clip.h"

#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_text_draws.h"
#include "render/ren/views/ren_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The box |x|, |y|, |z| <= 1 as six planes facing inwards.
const Vec4 kBox[6] = {Vec4_Set(1, 0, 0, 1),  Vec4_Set(-1, 0, 0, 1), Vec4_Set(0, 1, 0, 1),
                      Vec4_Set(0, -1, 0, 1), Vec4_Set(0, 0, 1, 1),  Vec4_Set(0, 0, -1, 1)};

void ExpectPlane(Vec4 got, float x, float y, float z, float w, const char* what) {
    EXPECT_NEAR(Vec4_GetX(got), x, 1e-6f) << what;
    EXPECT_NEAR(Vec4_GetY(got), y, 1e-6f) << what;
    EXPECT_NEAR(Vec4_GetZ(got), z, 1e-6f) << what;
    EXPECT_NEAR(Vec4_GetW(got), w, 1e-6f) << what;
}

// From (3, 0, 0) the eye sees plane 1 (x <= 1) from behind and the others from the front. Of
// the eight listed edges, (1,2), (1,3) and (1,5) join planes of different sides; the plane
// through edge (1,2) and the eye is b(eye) a - a(eye) b = (-1, 2, 0, 3), normalised, and
// so on; then plane 1 itself, which the eye is behind.
TEST(RenViewClip, SilhouettePlanesByHand) {
    Vec4 out[15];
    const Vec4 eye = Vec4_Set(3, 0, 0, 1);
    ASSERT_EQ(renAddSilhouettePlanes(out, 15, eye, kBox, 6), 4);
    const float s = 1.0f / std::sqrt(5.0f);
    ExpectPlane(out[0], -s, 2 * s, 0, 3 * s, "edge (1,2)");
    ExpectPlane(out[1], -s, -2 * s, 0, 3 * s, "edge (1,3)");
    ExpectPlane(out[2], -s, 0, -2 * s, 3 * s, "edge (1,5)");
    ExpectPlane(out[3], -1, 0, 0, 1, "plane 1");
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(renPlaneValue(out[i], eye), 0.0f, 1e-6f) << "through the eye";

    EXPECT_EQ(renAddSilhouettePlanes(out, 2, eye, kBox, 6), 2) << "no more than the room";
    EXPECT_EQ(renAddSilhouettePlanes(out, 15, Vec4_Set(0, 0, 0, 1), kBox, 6), 0)
        << "inside the volume every sign agrees and no plane has the eye behind it";
    EXPECT_EQ(renAddSilhouettePlanes(out, 15, eye, kBox, 5), 0) << "not a volume";

    // The edge plane's normal turns to the side of the two normals' sum.
    ExpectPlane(renPlaneThroughEdge(kBox[0], kBox[2], Vec4_Set(-1, -1, 5, 1)), 0, 0, 0, 0,
                "a point on the edge itself gives no plane");
    const Vec4 turned =
        renPlaneThroughEdge(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, -1, 5, 1));
    ExpectPlane(turned, 1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f), 0, 0, "x + y = 0 facing (1, 1)");
}

TEST(RenViewClip, SecondaryViewsGainThePlanesTheyCanHold) {
    renView main;
    main.viewId = 0;
    main.mask = 1;
    main.primary = 1;
    main.projectionScale = 1.0f;
    main.clipPlaneCount = 6;
    std::copy(kBox, kBox + 6, main.clipPlanes);
    renView facing, silhouette, full, unlisted;
    for (renView* v : {&facing, &silhouette, &full, &unlisted}) {
        v->primary = 0;
        v->secondary = 1;
    }
    facing.portalIndex = 0;
    facing.clipPlaneCount = 1;
    facing.clipPlanes[0] = Vec4_Set(0, 0, 1, -7);
    silhouette.portalIndex = 1;
    full.portalIndex = 0;
    full.clipPlaneCount = 15;
    unlisted.portalIndex = 2;

    const renPortalRecord portals[2] = {
        {0, Vec4_Set(0, 0, 0, 1), Vec4_Set(2, 0, 0, 1)},  // in front of every plane but plane 1
        {2, Vec4_Set(-3, 0, 0, 1), Vec4_Set(0, 0, 0, 1)}, // the eye is its position negated
    };
    renSetPortalTable(portals, 2);
    renDrawView views[6];
    renView* order[6] = {&facing, &main, &silhouette, &full, &unlisted, &facing};
    for (int i = 0; i < 6; ++i) views[i].view = order[i];
    renSetDrawViews(views, 6);
    renClipSecondaryViews();

    ASSERT_EQ(facing.clipPlaneCount, 6) << "its own plane, then the five facing the portal, once";
    ExpectPlane(facing.clipPlanes[0], 0, 0, 1, -7, "kept");
    ExpectPlane(facing.clipPlanes[1], 1, 0, 0, 1, "plane 0");
    ExpectPlane(facing.clipPlanes[2], 0, 1, 0, 1, "plane 2");
    EXPECT_EQ(silhouette.clipPlaneCount, 4);
    EXPECT_EQ(full.clipPlaneCount, 15) << "no room";
    EXPECT_EQ(unlisted.clipPlaneCount, 0) << "beyond the camera's portals";
    EXPECT_EQ(main.clipPlaneCount, 6);

    // Without a main view nothing changes.
    main.projectionScale = 0.0f;
    silhouette.clipPlaneCount = 0;
    renClipSecondaryViews();
    EXPECT_EQ(silhouette.clipPlaneCount, 0);
    renSetPortalTable(nullptr, 0);
    renSetDrawViews(nullptr, 0);
}

TEST(RenTextDraws, ChainOpacityMultipliesUpTheParents) {
    renTextStyleRecord root{nullptr, renFloatToHalf(0.5f), 0, 0, 0};
    renTextStyleRecord child{&root, renFloatToHalf(0.5f), 0, 0, 0};
    EXPECT_EQ(renChainOpacity(&child), 0.25f);
    EXPECT_EQ(renChainOpacity(nullptr), 1.0f);
    root.opacity = 0;
    EXPECT_EQ(renChainOpacity(&child), 0.0f);
    renTextStyleRecord loop{nullptr, renFloatToHalf(1.0f), 0, 0, 0};
    loop.parent = &loop;
    EXPECT_EQ(renChainOpacity(&loop), 1.0f) << "a looping chain ends";
}

} // namespace
