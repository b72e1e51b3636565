// The light sets the light server hands over: the main view's shadow maps, its GI volumes as
// ambient volumes and every view's mirror shadow regions as box volumes, and the forward-plus
// packing and the per-draw block reading them.
#include "render/passes/ren_pass_forward_plus.h"
#include "render/ren/lights/ren_forward_lighting.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/lights/ren_shadow_views.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"

#include "core/memory/frame_allocator.h"
#include "render/ren/lights/tests/ren_test_light_view.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using rentest::TestLightView;

void Translate(float m[16], float x, float y, float z, float size) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = size;
    m[12] = x, m[13] = y, m[14] = z, m[15] = 1.0f;
}

bool SameMatrix(const Mat44& a, const Mat44& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class RenLightListSets : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(4u << 20));
        frame_ = FrameRegion_Current();
        server_ = std::make_unique<renLightServer>();
        server_->viewCount = 2;
        server_->views[0] = TestLightView(0);
        server_->views[1] = TestLightView(2);
        sh0_.width = 16, sh0_.height = 8, sh0_.depth = 4;
        index_.width = 2, index_.height = 1, index_.depth = 4;
        // The tables take the views: stand-ins, never dereferenced.
        DxTexture* textures[] = {&sh0_, &sh1_, &index_, &regionShadow_};
        for (DxTexture* t : textures) t->srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(t + 1);
    }
    void TearDown() override {
        server_.reset();
        FrameRegion_Swap();
        FrameRegion_Release();
    }
    // type: 0 point, 1 spot, 2 directional; in front of the camera, lit, in view mask 1.
    renLightRecord& Add(uint32_t type, bool shadow, float z = -10.0f) {
        const int32_t i = server_->visibleLightCount++;
        renLightRecord& r = server_->lightRecords[i];
        r = renLightRecord{};
        Translate(r.world, 0.0f, 0.0f, z, 1.0f);
        r.colour[0] = r.colour[1] = r.colour[2] = 0.5f;
        r.index = i;
        r.range = 5.0f;
        r.cosOuter = 0.9f;
        r.viewMask = 1;
        r.type = type;
        r.numCascades = 2;
        r.shadowResolution = 256;
        if (shadow) r.flags |= kRenLightCastsShadow;
        server_->gpuLights[i] = renGpuLight{};
        server_->gpuLights[i].packed = static_cast<uint32_t>(i);
        server_->lightExtras[i] = renLightExtra{};
        return r;
    }
    renGIVolumeRecord& AddVolume(float z, float priority) {
        renGIVolumeRecord& v = server_->giVolumes[server_->giVolumeCount++];
        v = renGIVolumeRecord{};
        Translate(v.world, 0.0f, 0.0f, z, 4.0f);
        Translate(v.attachment, 1.0f, 0.0f, 0.0f, 1.0f);
        v.viewMask = 1;
        v.priority = priority;
        v.scale = 2.0f;
        v.tint[0] = 0.25f, v.tint[1] = 0.5f, v.tint[2] = 0.75f;
        v.sh[0] = &sh0_;
        v.sh[1] = &sh1_;
        v.index = &index_;
        return v;
    }
    AtomicFrameAllocator* frame_ = nullptr;
    std::unique_ptr<renLightServer> server_;
    DxTexture sh0_{}, sh1_{}, index_{}, regionShadow_{};
};

TEST_F(RenLightListSets, TheMainViewsSetCarriesShadowMapsVolumesAndRegions) {
    Add(2, true, 0.0f); // the shadowed directional light, placed first
    Add(1, true);       // a shadowed spot
    Add(0, false);      // an unshadowed point
    AddVolume(-20.0f, 1.0f);
    AddVolume(-6.0f, 3.0f); // the nearer: first in the list
    renMirrorShadowRegionRecord& region = server_->mirrorRegions[server_->mirrorRegionCount++];
    region = renMirrorShadowRegionRecord{};
    Translate(region.world, 0.0f, 0.0f, -6.0f, 2.0f);
    Translate(region.worldToBox, 0.0f, 0.0f, 3.0f, 0.5f);
    region.fadeFactor = 0.75f;
    region.priority = 2.0f;
    region.shadow = &regionShadow_;
    renLightServer_BuildViewLists(*server_, frame_);

    const renLightSet& set = renGetLightSet(0);
    ASSERT_EQ(set.lightCount, 3);
    ASSERT_EQ(set.firstGroupCount, 2);
    ASSERT_NE(set.shadows, nullptr);
    const DxTexture* atlas = renGetRenderTarget(kRenShadowAtlasTarget);
    const renLightList& list = *renLightServer_ViewList(0);
    // Each shadowed light's record is its first shadow view's view-projection over the atlas: the
    // directional light's first cascade, the spot's one view.
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const renShadowRequest& request = renLightServer_ShadowRequests()[i];
        ASSERT_GT(request.sets[0].count, 0);
        const renShadowView* view = renShadowView_Get(&renShadowViews(), request.sets[0].viewIds[0]);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(set.shadows[i].map, atlas);
        EXPECT_TRUE(SameMatrix(set.shadows[i].matrix, view->viewProjection));
        EXPECT_EQ(set.keys[i].shadowed, 1);
    }
    EXPECT_FALSE(SameMatrix(set.shadows[0].matrix, set.shadows[1].matrix));
    EXPECT_EQ(set.shadows[2].map, nullptr);
    EXPECT_EQ(set.keys[2].shadowed, 0);
    EXPECT_EQ(set.extras, nullptr);
    EXPECT_EQ(set.volumeBoxCount, 0);

    // The GI volumes nearest first, baked.
    ASSERT_EQ(set.ambientVolumeCount, 2);
    ASSERT_NE(set.ambientBaked, nullptr);
    const renAmbientVolume& near = set.ambientVolumes[0];
    EXPECT_EQ(near.priority, 3.0f);
    EXPECT_EQ(near.tieValue, 0.0f);
    EXPECT_EQ(set.ambientVolumes[1].tieValue, 1.0f);
    EXPECT_EQ(std::memcmp(&near.transform, list.giVolumes[0].world, 64), 0);
    EXPECT_EQ(std::memcmp(&near.second, list.giVolumes[0].attachment, 64), 0);
    // The index texture is the main one, SH0 the second; the margin reads the main one's sizes,
    // the volume's y (4 long) along its depth: (4 / 2, 4 / 4, 4 / 1).
    EXPECT_TRUE(near.hasMain);
    EXPECT_EQ(near.mainSize[0], 2.0f);
    EXPECT_EQ(near.mainSize[1], 1.0f);
    EXPECT_TRUE(near.hasSecond);
    EXPECT_EQ(near.secondSize[0], 16.0f);
    EXPECT_EQ(near.secondSize[2], 4.0f);
    EXPECT_NEAR(renAmbientVolumes_BlendMargin(near), 0.1f * std::sqrt(4.0f + 1.0f + 16.0f) / 8.0f, 1e-6f);
    EXPECT_EQ(near.scale, 2.0f);
    EXPECT_EQ(near.colour[2], 0.75f);
    const void* textures[5] = {index_.srv, sh0_.srv, sh1_.srv, nullptr, nullptr};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(near.textures[k], textures[k]) << k;
    alignas(16) uint8_t record[320] = {}; // the words it leaves read zero, as baked
    renAmbientVolume_WriteRecord(record, near);
    EXPECT_EQ(std::memcmp(set.ambientBaked[0].record, record, 320), 0);

    // The region as the one box volume, in every view's set.
    for (int32_t index : {0, 2}) {
        SCOPED_TRACE(index);
        const renLightSet& s = renGetLightSet(index);
        ASSERT_EQ(s.boxVolumeCount, 1);
        const renLightSetBoxVolume& box = s.boxVolumes[0];
        EXPECT_EQ(Vec4_GetX(box.axes[0]), 2.0f);
        EXPECT_EQ(Vec4_GetZ(box.centre), -6.0f);
        EXPECT_EQ(Vec4_GetW(box.centre), 1.0f);
        EXPECT_EQ(std::memcmp(&box.matrix, region.worldToBox, 64), 0);
        uint32_t fade;
        std::memcpy(&fade, &region.fadeFactor, 4);
        EXPECT_EQ(box.value, fade);
        EXPECT_EQ(box.priority, 2.0f);
        EXPECT_EQ(box.texture, &regionShadow_);
    }
    const renLightSet& other = renGetLightSet(2);
    EXPECT_EQ(other.shadows, nullptr) << "only the main view has shadow views";
    EXPECT_EQ(other.ambientVolumeCount, 0) << "only the main view lists GI volumes";

    // The packing gives the two shadowed lights slots 0 and 1 over the atlas, matrices transposed.
    auto fp = std::make_unique<ForwardPlusLightList>();
    auto block = std::make_unique<CullPassBlock>();
    const DxTexture* maps[kFpShadowSlots] = {};
    int32_t slots = kFpShadowSlots;
    PassForwardPlus_BuildLightList(fp.get(), block.get(), set, maps, &slots, nullptr, nullptr,
                                   kFpModeLighting, nullptr);
    ASSERT_EQ(slots, 2);
    EXPECT_EQ(maps[0], atlas);
    EXPECT_EQ(maps[1], atlas);
    EXPECT_EQ(fp->directional[0][10], 0u) << "the directional light's slot";
    EXPECT_EQ(fp->firstGroup[0][16], 1u) << "the spot's slot";
    EXPECT_EQ(fp->secondGroup[0][16], ~0u) << "the point has none";
    alignas(16) float vp[16];
    std::memcpy(vp, &set.shadows[1].matrix, sizeof vp);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(fp->shadowMatrices[1][4 * c + r], vp[4 * r + c]) << r << c;

    // A draw inside the region and the near volume takes both.
    renProbeVolumeList probes;
    const renChunkTableHeader* header = renBuildForwardLighting(frame_, Vec4_Set(0.0f, 0.0f, -6.0f, 0.25f),
                                                                ~0u, set, probes, 0, false, true, false);
    ASSERT_NE(header, nullptr);
    const auto* data = static_cast<const uint8_t*>(header->data);
    const void* boxTexture;
    std::memcpy(&boxTexture, data + 1520, sizeof boxTexture);
    EXPECT_EQ(boxTexture, regionShadow_.srv);
    uint32_t value;
    std::memcpy(&value, data + 1376, 4);
    uint32_t fade;
    std::memcpy(&fade, &region.fadeFactor, 4);
    EXPECT_EQ(value, fade);
    int32_t volumes;
    std::memcpy(&volumes, data + 1380, 4);
    EXPECT_EQ(volumes, 1) << "the far volume does not reach the draw";
    EXPECT_EQ(std::memcmp(data + 128, set.ambientBaked[0].record, 320), 0);
    const void* bound[5];
    std::memcpy(bound, data + 1400, sizeof bound);
    EXPECT_EQ(bound[0], index_.srv);
    EXPECT_EQ(bound[1], sh0_.srv);
    EXPECT_EQ(bound[2], sh1_.srv);
}

TEST_F(RenLightListSets, OnlyTheKeptShadowedLightsWithViewsHaveMaps) {
    // Fourteen shadowed spots: the first group, and the maps, stop at twelve.
    for (int i = 0; i < 14; ++i) Add(1, true);
    renLightServer_BuildViewLists(*server_, frame_);
    const renLightSet& set = renGetLightSet(0);
    ASSERT_EQ(set.lightCount, 14);
    ASSERT_EQ(set.firstGroupCount, 12);
    ASSERT_NE(set.shadows, nullptr);
    for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(set.shadows[i].map != nullptr, i < 12) << i;
    ASSERT_NE(set.fullListLights, nullptr);
    EXPECT_EQ(set.fullListLightCount, 12) << "the shadowed lights can still change a full list";

    // Without the shadow views (another view's list, or no atlas) no light has a map.
    const renLightList& list = *renLightServer_ViewList(0);
    renLightSet plain;
    ASSERT_TRUE(renBuildLightSet(&plain, list, frame_));
    EXPECT_EQ(plain.shadows, nullptr);
    renLightSetShadowInputs noAtlas{renLightServer_ShadowRequests(), &renShadowViews(), nullptr};
    ASSERT_TRUE(renBuildLightSet(&plain, list, frame_, &noAtlas));
    EXPECT_EQ(plain.shadows, nullptr);
    // A light whose view was not made (the view table holds none of its id) has none either.
    renShadowRequest requests[14];
    std::memcpy(requests, renLightServer_ShadowRequests(), sizeof requests);
    requests[1].sets[0].viewIds[0] = 99;
    renLightSetShadowInputs moved{requests, &renShadowViews(), renGetRenderTarget(kRenShadowAtlasTarget)};
    ASSERT_TRUE(renBuildLightSet(&plain, list, frame_, &moved));
    ASSERT_NE(plain.shadows, nullptr);
    EXPECT_NE(plain.shadows[0].map, nullptr);
    EXPECT_EQ(plain.shadows[1].map, nullptr);
}

TEST_F(RenLightListSets, AViewWithoutLightsStillHoldsItsVolumes) {
    AddVolume(-6.0f, 0.0f);
    renLightServer_BuildViewLists(*server_, frame_);
    const renLightSet& set = renGetLightSet(0);
    EXPECT_EQ(set.lightCount, 0);
    EXPECT_EQ(set.ambientVolumeCount, 1);
    // No frame memory: no set.
    renLightSet none;
    EXPECT_FALSE(renBuildLightSet(&none, *renLightServer_ViewList(0), nullptr));
    EXPECT_EQ(none.ambientVolumeCount, 0);
}

} // namespace

TEST_F(RenLightListSets, TheParticleLightingTakesSetZerosLightsAndEachSetsFirstShadowMaps) {
    // Six shadowed spots (four maps kept) and an unshadowed point in the main view.
    for (int i = 0; i < 6; ++i) Add(1, true);
    Add(0, false).colour[0] = 3.0f;
    server_->gpuLights[6].colour[0] = 3.0f;
    renLightServer_BuildViewLists(*server_, frame_);
    const renParticleLighting& lighting = renParticleLightingRef();
    ASSERT_NE(lighting.lightTable, nullptr);
    const auto* table = static_cast<const renLightConstants*>(lighting.lightTable);
    const renLightList& list = *renLightServer_ViewList(0);
    ASSERT_EQ(list.lightCount, 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        renGpuLight expected = list.gpuLights[i];
        expected.projector = -1;
        EXPECT_EQ(std::memcmp(&table->lights[i], &expected, sizeof expected), 0) << i;
    }
    const DxTexture* atlas = renGetRenderTarget(kRenShadowAtlasTarget);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(lighting.shadowMapCount[0], atlas->srv != nullptr ? kRenParticleShadowSlots : 0);
    for (int32_t s = 0; s < lighting.shadowMapCount[0]; ++s) EXPECT_EQ(lighting.shadowMaps[0][s], atlas->srv);
    EXPECT_EQ(lighting.shadowMapCount[2], 0) << "only the main view has shadow maps";

    // A frame with fewer lights leaves no earlier light in the table: the sprites sum every slot.
    server_->visibleLightCount = 1;
    renLightServer_BuildViewLists(*server_, frame_);
    ASSERT_EQ(renParticleLightingRef().lightTable, table);
    const renGpuLight none{};
    for (uint32_t i = 1; i < uint32_t(kRenConstantLightCapacity); ++i)
        EXPECT_EQ(std::memcmp(&table->lights[i], &none, sizeof none), 0) << i;

    // Without frame memory, or once the sets are withdrawn, the sprites read no table.
    renLightServer_BuildViewLists(*server_, nullptr);
    EXPECT_EQ(renParticleLightingRef().lightTable, nullptr);
    renLightServer_BuildViewLists(*server_, frame_);
    renLightServer_WithdrawLightSets();
    EXPECT_EQ(renParticleLightingRef().lightTable, nullptr);
}
