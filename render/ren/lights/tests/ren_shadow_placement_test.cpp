// Placing the main view's shadow views: the shadow record's bytes, cached tiles redrawn on their
// frames, a full atlas, slots kept across frames, and last frame's matrices in the history.
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/lights/ren_shadow_atlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

renLightView MainView() {
    renLightView v{};
    for (int i = 0; i < 3; ++i) v.axes[i][i] = 1.0f;
    v.position[1] = 2.0f, v.position[3] = 1.0f;
    v.viewMask = 1;
    v.tanHalfX = v.tanHalfY = 1.0f;
    v.nearNegated = -0.5f;
    v.farDistance = 500.0f;
    return v;
}

// Client addresses only identify the lights.
int g_clients[8];

renLightRecord Light(uint32_t type, int client) {
    renLightRecord r{};
    for (int i = 0; i < 3; ++i) r.world[i * 5] = 1.0f;
    r.world[15] = 1.0f;
    if (type == kRenLightTypeDirectional) {
        const float z[3] = {0.0f, 0.8f, 0.6f}, o[3] = {};
        renBuildLightBasis(r.world, z, o);
    }
    r.type = type;
    r.range = 10.0f;
    r.cosOuter = 0.8f;
    r.numCascades = 4;
    r.shadowResolution = 512;
    r.filterSize = 1.5f;
    r.shadowFadeOut = 0.25f;
    r.distance = 50.0f;
    r.flags = kRenLightCastsShadow;
    r.client = &g_clients[client];
    return r;
}

// One frame of the main view: its shadow views, then the placement.
struct Frames {
    renShadowSettings settings;
    renShadowViewTable views;
    renShadowPlacer placer;
    std::vector<renShadowRequest> requests;
    std::vector<renShadowRecord> records;
    renShadowRecord nearRecord{};
    uint32_t frame = 0;

    void Run(std::vector<renLightRecord>& lights, bool changed, renLightConstants* constants = nullptr) {
        renLightList list;
        list.records = lights.data();
        list.lightCount = list.shadowedCount = static_cast<uint32_t>(lights.size());
        renShadowViews_BeginFrame(&views, static_cast<uint8_t>(frame & 1));
        requests.assign(lights.size(), renShadowRequest{});
        records.assign(lights.size(), renShadowRecord{});
        renBuildShadowViews(&views, list, MainView(), settings, requests.data());
        placer.AllocateShadowMaps(list, requests.data(), changed, &views, settings, frame, records.data(),
                                  &nearRecord, constants);
        ++frame;
    }
    const renShadowView& View(int id) { return *renShadowView_Get(&views, id); }
};

TEST(RenShadowPlacement, RecordBytesForASpotAndASun) {
    Frames f;
    std::vector<renLightRecord> lights = {Light(kRenLightTypeDirectional, 0), Light(kRenLightTypeSpot, 1)};
    lights[1].shadowBias = 0.1f;
    auto block = std::make_unique<renLightConstants>();
    std::memset(block.get(), 0xCD, sizeof *block);
    f.Run(lights, true, block.get());

    // The spot: one 512 view at the first free place after the sun's four 1024 cascades.
    const renShadowRecord& spot = f.records[1];
    const renShadowView& v = f.View(20);
    ASSERT_EQ(f.requests[1].sets[0].viewIds[0], 20);
    EXPECT_EQ(v.tile[2], 512);
    const float W = 4096.0f;
    const float expected[4] = {512 / (2 * W), -512 / (2 * W), v.tile[0] / W + 512 / (2 * W),
                               v.tile[1] / W + 512 / (2 * W)};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(spot.atlas[i][k], expected[k]) << i; // repeated past view 1
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(spot.viewProjection[r * 4 + k], Mat44_Get(v.viewProjection, k, r));
    const float n = 0.1f, fa = 10.0f, kk = -1.0f / (n * fa);
    EXPECT_FLOAT_EQ(spot.depthRange, fa - n);
    EXPECT_FLOAT_EQ(spot.depthScale, (fa - n) * kk);
    EXPECT_FLOAT_EQ(spot.depthOffset, n * kk);
    EXPECT_EQ(spot.characterIndex, -1);
    EXPECT_EQ(spot.filterSize, 1.5f);
    EXPECT_EQ(spot.fadeOut, 0.25f);
    EXPECT_FLOAT_EQ(spot.depthBias, 0.15f);
    constexpr float kMax = std::numeric_limits<float>::max();
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(spot.relative[r][0], 0.0f); // one view: the relative entries stay as reset
        EXPECT_EQ(spot.relative[r][1], kMax);
    }

    // The sun: its cascades' clip positions follow from the first one's; an orthographic view
    // starting at 0 has no k, so no infinity reaches the shader.
    const renShadowRecord& sun = f.records[0];
    EXPECT_TRUE(std::isfinite(sun.depthScale) && std::isfinite(sun.depthOffset));
    EXPECT_FLOAT_EQ(sun.depthRange, 2000.0f);
    for (int i = 1; i < 4; ++i) {
        const Vec4 p = Vec4_Set(3.0f, 1.0f, -20.0f * i, 1.0f);
        const Vec4 c0 = Mat44_Transform(p, f.View(16).viewProjection);
        const Vec4 ci = Mat44_Transform(p, f.View(16 + i).viewProjection);
        const float* rel = sun.relative[i - 1];
        EXPECT_NEAR(Vec4_GetX(c0) * rel[0] + rel[1], Vec4_GetX(ci), 1e-4f) << i;
        EXPECT_NEAR(Vec4_GetY(c0) * rel[0] + rel[2], Vec4_GetY(ci), 1e-4f) << i;
        EXPECT_NEAR(Vec4_GetZ(c0) + rel[3], Vec4_GetZ(ci), 1e-4f) << i;
    }
    // Its near view has its own map: the whole of it.
    EXPECT_FLOAT_EQ(f.nearRecord.atlas[0][0], 0.5f);
    EXPECT_FLOAT_EQ(f.nearRecord.atlas[0][1], -0.5f);
    EXPECT_FLOAT_EQ(f.nearRecord.atlas[0][2], 0.5f);
    EXPECT_FLOAT_EQ(f.nearRecord.atlas[0][3], 0.5f);
    EXPECT_EQ(f.View(kRenNearShadowViewId).slots[0], -1);

    // The block holds both records at their positions and the near record; nothing else.
    EXPECT_EQ(std::memcmp(block->shadows[0], &sun, 208), 0);
    EXPECT_EQ(std::memcmp(block->shadows[1], &spot, 208), 0);
    EXPECT_EQ(std::memcmp(block->nearDirectional, &f.nearRecord, 208), 0);
    EXPECT_EQ(block->shadows[2][0], 0xCD);
    EXPECT_EQ(block->characterShadows[0][0], 0xCD);
}

TEST(RenShadowPlacement, FullAtlasFadesTheLightOutAndSkipsItsViews) {
    Frames f;
    f.settings.atlasWidth = f.settings.atlasHeight = 1024;
    std::vector<renLightRecord> lights;
    for (int i = 0; i < 5; ++i) lights.push_back(Light(kRenLightTypeSpot, i));
    f.Run(lights, true);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const bool fits = i < 4; // four 512 tiles fill 1024 x 1024
        EXPECT_EQ(f.records[i].fadeOut, fits ? 0.25f : 1.0f);
        EXPECT_EQ(f.View(16 + i).skipped, !fits);
    }
    EXPECT_EQ(f.records[4].viewProjection[3], std::numeric_limits<float>::max());
}

// Which of the views were drawn in each of 12 frames.
std::string Drawn(Frames* f, std::vector<renLightRecord>& lights, int ids) {
    std::string out;
    for (int frame = 0; frame < 12; ++frame) {
        f->Run(lights, frame == 0);
        for (int id = 16; id < 16 + ids; ++id) out += f->View(id).skipped ? '.' : 'x';
        out += ' ';
    }
    return out;
}

TEST(RenShadowPlacement, CachedTilesRedrawOnTheirFrames) {
    struct Case {
        const char* name;
        uint32_t type;
        int cascades;
        float cacheDistance;
        int ids;
        const char* drawn;
    };
    const Case cases[] = {
        // Frame 0 draws everything (the set changed); then frame % period == phase.
        {"three cascades: 0 always, 1 and 2 on alternate frames", kRenLightTypeDirectional, 3, 0.0f, 3,
         "xxx x.x xx. x.x xx. x.x xx. x.x xx. x.x xx. x.x "},
        {"four cascades: 1 every second, 2 and 3 every fourth", kRenLightTypeDirectional, 4, 0.0f, 4,
         "xxxx x.x. xx.. x..x xx.. x.x. xx.. x..x xx.. x.x. xx.. x..x "},
        {"far spot: every third frame", kRenLightTypeSpot, 0, 10.0f, 1, "x . . x . . x . . x . . "},
        {"spot nearer than its cache distance: every frame", kRenLightTypeSpot, 0, 60.0f, 1,
         "x x x x x x x x x x x x "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Frames f;
        std::vector<renLightRecord> lights = {Light(k.type, 0)};
        lights[0].numCascades = static_cast<uint8_t>(k.cascades);
        lights[0].flags |= kRenLightCacheShadows;
        lights[0].cacheShadowDistance = k.cacheDistance;
        EXPECT_EQ(Drawn(&f, lights, k.ids), k.drawn);
    }
}

TEST(RenShadowPlacement, ChangedStaticSetRedrawsEveryCachedTile) {
    Frames f;
    std::vector<renLightRecord> lights = {Light(kRenLightTypeSpot, 0), Light(kRenLightTypeSpot, 1)};
    for (auto& l : lights) l.flags |= kRenLightCacheShadows;
    const uint32_t before = renShadowStaticSignature(lights.data(), 2);
    f.Run(lights, true); // frame 0: both drawn
    f.Run(lights, false);
    // Phases 0 and 1 of 3: on frame 1 only the second is due.
    EXPECT_TRUE(f.View(16).skipped);
    EXPECT_FALSE(f.View(17).skipped);
    // A cached light turned off changes the signature: the next frame redraws what is left.
    lights.pop_back();
    EXPECT_NE(renShadowStaticSignature(lights.data(), 1), before);
    f.Run(lights, true);
    EXPECT_FALSE(f.View(16).skipped);
    // A light that caches nothing counts for nothing; a directional one always does.
    renLightRecord plain = Light(kRenLightTypePoint, 3), sun = Light(kRenLightTypeDirectional, 4);
    EXPECT_EQ(renShadowStaticSignature(&plain, 1), 0u);
    EXPECT_NE(renShadowStaticSignature(&sun, 1), 0u);
}

TEST(RenShadowPlacement, SlotsAndPreviousTilesFollowTheLightAcrossFrames) {
    Frames f;
    std::vector<renLightRecord> lights = {Light(kRenLightTypeDirectional, 0), Light(kRenLightTypeSpot, 1),
                                          Light(kRenLightTypeSpot, 2)};
    lights[0].numCascades = 2;
    f.Run(lights, true);
    // Cascades take their index, spots the lowest free slot from 4; views read slot + 8.
    EXPECT_EQ(f.View(16).slots[0], 8);
    EXPECT_EQ(f.View(17).slots[0], 9);
    EXPECT_EQ(f.View(18).slots[0], 12);
    EXPECT_EQ(f.View(19).slots[0], 13);
    EXPECT_FALSE(f.View(18).hasPrevious);
    const int32_t x2 = f.View(19).tile[0], y2 = f.View(19).tile[1];

    // Next frame the first spot is gone and a new one comes last: the old one keeps its slot,
    // the new one takes neither this frame's nor last frame's.
    lights.erase(lights.begin() + 1);
    lights.push_back(Light(kRenLightTypeSpot, 3));
    f.Run(lights, false);
    EXPECT_EQ(f.View(18).slots[0], 13);
    EXPECT_TRUE(f.View(18).hasPrevious);
    EXPECT_EQ(f.View(18).previousTile[0], x2);
    EXPECT_EQ(f.View(18).previousTile[1], y2);
    EXPECT_EQ(f.View(18).previousTile[2], 512);
    EXPECT_EQ(f.View(19).slots[0], 14);
    EXPECT_FALSE(f.View(19).hasPrevious);
}

TEST(RenShadowPlacement, HistoryCarriesLastFramesMatrix) {
    Frames f;
    std::vector<renLightRecord> lights = {Light(kRenLightTypeSpot, 0)};
    f.Run(lights, true);
    EXPECT_FALSE(f.View(16).previousValid);
    const Mat44 first = f.View(16).viewProjection;
    lights[0].world[12] = 1.0f; // the light moved
    f.Run(lights, false);
    EXPECT_TRUE(f.View(16).previousValid);
    EXPECT_EQ(std::memcmp(&f.View(16).previousViewProjection, &first, sizeof first), 0);
    EXPECT_NE(std::memcmp(&f.View(16).viewProjection, &first, sizeof first), 0);
    // A light seen for the first time has none.
    lights[0].client = &g_clients[5];
    f.Run(lights, false);
    EXPECT_FALSE(f.View(16).previousValid);
}

} // namespace
