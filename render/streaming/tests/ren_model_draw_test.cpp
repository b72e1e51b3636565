// A model's draw job: LODs per part and cross-fades, the gate, joints and frame links,
// hidden models, layers, views and the parts' published boxes.

#include "render/streaming/ren_model.h"

#include "gameobjects/tests/go_test_support.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/ren_shader_set.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_model_server.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/tests/ren_model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using modeltest::ModelDataBytes;
using modeltest::RenModelDrawTest;
using modeltest::Word;

TEST_F(RenModelDrawTest, LodPerPartAndTheDoubleDrawOfACrossFade) {
    struct Case {
        float distance;
        uint16_t firstFlags;
        std::vector<std::pair<int32_t, int>> draws; // LOD and the fade's sign
        float modelScale = 1.0f;                    // with the owner's scaled-LOD flag unless both are 1
        float placement = 1.0f;
    } const cases[] = {
        {5.0f, kRenLodCrossFade, {{0, 0}}},
        {9.5f, kRenLodCrossFade, {{0, 1}, {1, -1}}}, // n at +f, n + 1 at -f
        {9.5f, 0, {{0, 0}}},                         // no cross-fade flag: one draw
        {15.0f, kRenLodCrossFade, {{1, 0}}},
        {25.0f, kRenLodCrossFade, {{1, 0}}}, // past the last switch: the last LOD
        {15.0f, 0, {{0, 0}}, 0.5f},          // an owner choosing at half its scale sees 7.5
        {8.0f, 0, {{1, 0}}, 1.0f, 0.5f},     // placed at half size: one over it, 16
    };
    for (const Case& c : cases) {
        drawn.clear();
        renModel* model = TwoLodModel(kRenModelNoSlots, c.firstFlags);
        ASSERT_NE(model, nullptr);
        At(c.distance);
        const bool scaled = c.modelScale != 1.0f || c.placement != 1.0f;
        if (scaled) {
            model->owner->flags |= 0x100000;
            model->scale = c.modelScale;
            for (int a = 0; a < 3; ++a) frame.root.r[a] = Vec4_Mul(frame.root.r[a], Vec4_Splat(c.placement));
        }
        renModelSubmitStats stats;
        renModel_SubmitDraws(model, input, &stats);
        ASSERT_EQ(drawn.size(), c.draws.size()) << c.distance;
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].lod, c.draws[i].first) << c.distance;
            EXPECT_EQ(drawn[i].fade > 0.0f   ? 1
                      : drawn[i].fade < 0.0f ? -1
                                             : 0,
                      c.draws[i].second)
                << c.distance;
            EXPECT_EQ(drawn[i].views, 3u);
            EXPECT_FLOAT_EQ(drawn[i].depth, c.distance - 0.5f * c.placement) << "the box's near face";
        }
        if (drawn.size() == 2) EXPECT_EQ(drawn[0].fade, -drawn[1].fade);
        // Looking away, the part lies behind the viewpoint: its depth stops at -50.
        drawn.clear();
        viewpoint.negatedForward[2] = 1.0f;
        renModel_SubmitDraws(model, input, nullptr);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn[0].depth, -(c.distance + 0.5f * c.placement));
        viewpoint.negatedForward[2] = -1.0f;
        EXPECT_TRUE(stats.prepared);
        EXPECT_EQ(model->preparedFrameData, &frame);
        model->frameData[0] = nullptr;
    }
}

TEST_F(RenModelDrawTest, TheGateAPreStreamingModelAndAFarGroupState) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    At(5.0f);
    renPreStreamList points{};
    points.count = 2;
    input.preStream = &points;
    views[0].viewId = 0;

    // Hidden, faded out or hidden under the camera override: nothing drawn, nothing requested.
    struct Gate {
        uint8_t visible, inOverride;
        float visibility;
        bool cameraOverride;
    } const gates[] = {{0, 1, 1.0f, false}, {1, 1, 0.0f, false}, {1, 0, 1.0f, true}};
    for (const Gate& g : gates) {
        model->visible = g.visible;
        model->visibleInOverride = g.inOverride;
        frame.visibility = g.visibility;
        input.cameraOverride = g.cameraOverride;
        renModelSubmitStats stats;
        renModel_SubmitDraws(model, input, &stats);
        EXPECT_TRUE(stats.gated);
        EXPECT_EQ(stats.partsDrawn, 0u);
        EXPECT_EQ(stats.streamingPasses, 0u);
        EXPECT_TRUE(drawn.empty());
    }
    // Pre-streaming: still hidden and not drawn, but the main view and both points stream.
    model->preStreamTextures = 1;
    for (const Gate& g : gates) {
        model->visible = g.visible;
        model->visibleInOverride = g.inOverride;
        frame.visibility = g.visibility;
        input.cameraOverride = g.cameraOverride;
        renModelSubmitStats stats;
        renModel_SubmitDraws(model, input, &stats);
        EXPECT_TRUE(stats.gated);
        EXPECT_EQ(stats.partsDrawn, 0u);
        EXPECT_EQ(stats.streamingPasses, 3u);
        EXPECT_TRUE(drawn.empty());
    }
    model->preStreamTextures = 0;
    model->visible = 1;
    model->visibleInOverride = 1;
    frame.visibility = 1.0f;
    input.cameraOverride = false;

    // The far state draws nothing, yet the main view and both pre-stream points stream, and a
    // streamed primitive that is not made yet is wanted.
    auto* primitive = reinterpret_cast<renPrimitive*>(model->modelData.bytes + data->primitiveAt[0]);
    primitive->flags |= kPrimStreamed;
    renPrimResources::ResetWantedQueue();
    input.lodGroupState = 2;
    renModelSubmitStats stats;
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_FALSE(stats.gated);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(stats.streamingPasses, 3u) << "the main view and two pre-stream points";
    EXPECT_TRUE(model->Parm()->IsPrimitiveWanted(primitive->index));
    input.lodGroupState = 1;
    renModel_SubmitDraws(model, input, &stats);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].lod, 1) << "LOD 0 is not resident: the nearest resident one";
    renPrimResources::ResetWantedQueue();
    model->frameData[0] = nullptr;
}

// An animated owner's skeleton reaches the draw through the owner's frame block: the prepare
// body links the block, the draw body takes its joints once it is filled (they are in world
// space: the model's own placement is not applied again), a joint the skeleton does not draw
// closes the gate, and a model with a skinned variant uploads its palette (inverse bind x
// joint) into the instance records its part draws name.
TEST_F(RenModelDrawTest, AnAnimatedOwnersJointsPlaceAndSkinItsPartsThroughItsFrameBlock) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    model->frameData[0] = nullptr;
    renFrameBlocks_Init();
    renFrameBlocks_Reset();
    renCreateInstanceBuffers();
    renInstanceBuffersFlip();
    static uint8_t s_flags[2];
    static const Mat44 s_inverseBinds[2] = {gotest::Translation(0, 1, 0), gotest::Translation(0, 2, 0)};
    renFrameBlockHooks hooks{};
    hooks.jointFlags = [](const anmSkeleton*, uint8_t* out, int32_t n) {
        std::memcpy(out, s_flags, size_t(n));
    };
    hooks.inverseBinds = [](const anmSkeleton*, Mat44*) { return &s_inverseBinds[0]; };
    renFrameBlocks_SetHooks(&hooks);
    anmSkeleton* skeleton =
        GiveSkeleton(model->owner, {gotest::Translation(0, 0, -3), gotest::Translation(0, 0, -4)}, {-1, 0});
    At(5.0f);
    Mat44 placed = Mat44_Identity();
    std::vector<std::pair<Mat44, int32_t>> got;
    input.user = &got;
    input.sink = [](const renModelPartDrawRequest& r, void* user) {
        static_cast<std::vector<std::pair<Mat44, int32_t>>*>(user)->push_back({r.world, r.paletteOffset});
    };
    // The model's own placement, which the skeleton's joints already hold.
    model->transform.local = gotest::Translation(7, 0, 0);
    const uint16_t nodeJoint = 0;
    std::memcpy(model->modelData.bytes + LoadAt<int32_t>(model->modelData.bytes + kModelDataNodes),
                &nodeJoint, 2);

    const auto frameWith = [&](uint8_t rootFlags) -> renModelFrameData* {
        got.clear();
        s_flags[0] = rootFlags;
        s_flags[1] = 0x43;
        renModel_PrepareFrame(&model, 1);
        auto* fd = static_cast<renModelFrameData*>(model->frameData[0]);
        if (fd == nullptr || fd->skeletonBlock == nullptr) return nullptr;
        fd->TakeSkeletonJoints();
        EXPECT_EQ(fd->jointCount, 0u) << "an unfilled block gives no joints";
        renFrameBlock_Fill(const_cast<renFrameBlock*>(fd->skeletonBlock));
        fd->TakeSkeletonJoints();
        return fd;
    };
    renModelFrameData* fd = frameWith(0x43);
    ASSERT_NE(fd, nullptr) << "the owner's frame block is linked";
    ASSERT_EQ(fd->jointCount, 2u);
    renModelSubmitStats stats;
    renModel_SubmitDraws(model, input, &stats);
    ASSERT_EQ(got.size(), 1u);
    skeleton->object->GetModelWorldMatrix(&placed, true);
    Mat44 joint0;
    Mat44::Mul(gotest::Translation(0, 0, -3), joint0, placed);
    gotest::ExpectNear(got[0].first, joint0);
    EXPECT_EQ(got[0].second, -1) << "no skinned variant: no palette";
    renFrameBlocks_Reset();

    fd = frameWith(0x03);
    ASSERT_NE(fd, nullptr);
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_TRUE(stats.gated) << "the root joint is not drawn";
    EXPECT_TRUE(got.empty());
    renFrameBlocks_Reset();

    static const renShaderSet kSkinned{kRenVertexSkinned | 512u, 0, nullptr};
    auto* slot = const_cast<renPartDrawSlot*>(model->DrawSlot(0));
    ASSERT_NE(slot, nullptr);
    const renShaderSet* kept = slot->shaders;
    slot->shaders = &kSkinned;
    fd = frameWith(0x43);
    ASSERT_NE(fd, nullptr);
    renModel_SubmitDraws(model, input, &stats);
    slot->shaders = kept;
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GE(got[0].second, 0);
    const uint8_t* rows = renInstanceMemory(renCurrentInstanceHalf()) + got[0].second;
    for (uint32_t j = 0; j < 2; ++j) {
        Mat44 expected;
        Mat44::Mul(s_inverseBinds[j], expected, fd->joints[j]);
        uint8_t want[48];
        renStoreInstanceRows(want, expected);
        EXPECT_EQ(std::memcmp(rows + 48 * j, want, 48), 0) << "palette matrix " << j;
    }
    renFrameBlocks_Reset();
    renFrameBlocks_SetHooks(nullptr);
    renFrameBlocks_Release();
    renDestroyInstanceBuffers();
    model->frameData[0] = nullptr;
}

// Slot 1 is the block of the object the owner hangs from, slot 2 that of the first flagged
// object up the chain that is not a template; the anchor joint is read in slot 1's block.
TEST_F(RenModelDrawTest, AModelsFrameLinksTakeItsParentsBlockAndTheChainsFlaggedObjects) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    model->frameData[0] = nullptr;
    renFrameBlocks_Init();
    renFrameBlocks_Reset();
    static uint8_t s_flags[2];
    renFrameBlockHooks hooks{};
    hooks.jointFlags = [](const anmSkeleton*, uint8_t* out, int32_t n) {
        std::memcpy(out, s_flags, size_t(n));
    };
    renFrameBlocks_SetHooks(&hooks);
    goGameObject* owner = model->owner;
    goGameObject* top = Make("GO_Top", nullptr, kRenFrameLinkObjectFlag);
    goGameObject* mid = Make("GO_Mid", nullptr, kRenFrameLinkObjectFlag);
    Hang(mid, top);
    Hang(owner, mid);
    // A template's object is passed over even with the flag.
    auto* midRecord = const_cast<svrClientParm*>(mid->parameters);
    const uint32_t instanceWord = midRecord->typeWord;
    midRecord->typeWord = (instanceWord & ~kSvrKindMask) | (uint32_t(kGoRecordTemplate) << kSvrKindShift);
    GiveSkeleton(mid, {Mat44_Identity(), gotest::Translation(0, 1, 0)}, {-1, 0});

    const auto blockOf = [](goGameObject* object) { return renObject_GetFrameBlock(object, nullptr); };
    renModel_PrepareFrame(&model, 1);
    ASSERT_NE(model->frameData[0], nullptr);
    EXPECT_EQ(model->frameData[1], blockOf(mid)) << "the owner's parent";
    EXPECT_EQ(model->frameData[2], blockOf(top)) << "the template's object is skipped";
    renFrameBlocks_Reset();

    owner->flags |= kRenFrameLinkObjectFlag;
    renModel_PrepareFrame(&model, 1);
    EXPECT_EQ(model->frameData[2], blockOf(owner)) << "the owner itself comes first";
    owner->flags &= ~kRenFrameLinkObjectFlag;
    top->flags &= ~kRenFrameLinkObjectFlag;
    renFrameBlocks_Reset();
    renModel_PrepareFrame(&model, 1);
    EXPECT_EQ(model->frameData[2], nullptr) << "no flagged object up the chain";

    // The anchor joint in the parent's filled block decides; nothing drawn leaves no frame data.
    At(5.0f);
    model->anchorJoint = 1;
    const struct {
        uint8_t jointFlags;
        int32_t anchor;
        bool drawn;
    } cases[] = {{0x43, 1, true}, {0x03, 1, false}, {0x43, 2, false}};
    for (const auto& c : cases) {
        renFrameBlocks_Reset();
        s_flags[0] = 0x43;
        s_flags[1] = c.jointFlags;
        model->anchorJoint = c.anchor;
        renModel_PrepareFrame(&model, 1);
        ASSERT_NE(model->frameData[1], nullptr);
        renFrameBlock_Fill(static_cast<renFrameBlock*>(model->frameData[1]));
        drawn.clear();
        input.frame = 9;
        renModelSubmitStats stats;
        renModel_SubmitDraws(model, input, &stats);
        EXPECT_EQ(!drawn.empty(), c.drawn) << int(c.jointFlags) << " joint " << c.anchor;
        if (!c.drawn) {
            EXPECT_EQ(model->preparedFrameData, nullptr);
            EXPECT_EQ(model->preparedFrame, 9u);
        }
    }
    model->anchorJoint = -1;

    model->ClearFrameLinks();
    for (void* slot : model->frameData) EXPECT_EQ(slot, nullptr);
    owner->DetachFromParent();
    midRecord->typeWord = instanceWord;
    renFrameBlocks_Reset();
    renFrameBlocks_SetHooks(nullptr);
    renFrameBlocks_Release();
}

// Only a model with a slot that holds a material other than a custom render target makes
// frame data: a package's custom-target link takes no slot, and a slot's own record decides.
TEST_F(RenModelDrawTest, AModelWithoutADrawnMaterialIsHiddenForTheFrame) {
    renMaterialClientParm* material = Definition();
    renMaterialClientParm* target = Definition();
    ASSERT_NE(material, nullptr);
    ASSERT_NE(target, nullptr);
    target->typeWord =
        (target->typeWord & ~kSvrKindMask) | (uint32_t{kRenRecordCustomTarget} << kSvrKindShift);
    const struct {
        const char* what;
        std::vector<svrClientParm*> links;
        renMaterialClientParm* slot0; // null: the table as resolved
        bool prepared;
    } cases[] = {
        {"no material", {}, nullptr, false},
        {"a custom target's link only", {target}, nullptr, false},
        {"a material", {material}, nullptr, true},
        {"a custom target's link, then a material", {target, material}, nullptr, true},
        {"a custom target's record in the slot", {material}, target, false},
    };
    for (const auto& c : cases) {
        ModelDataBytes bytes({{1}}, Word(kRenModelKindData));
        renModelClientParm* parm = Model(bytes, kRenModelNoSlots, c.links);
        ASSERT_NE(parm, nullptr) << c.what;
        if (c.slot0 != nullptr) parm->materials[0] = c.slot0;
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
        ASSERT_NE(model, nullptr) << c.what;
        model->frameData[1] = &frame; // a stale link: a hidden model clears all three
        renModel_PrepareFrame(&model, 1);
        EXPECT_EQ(model->frameData[0] != nullptr, c.prepared) << c.what;
        if (!c.prepared)
            for (void* link : model->frameData) EXPECT_EQ(link, nullptr) << c.what;
        model->ClearFrameLinks();
    }
}

// The frame data carries the frame it was made in, so a drawn model's prepared stamp follows the
// frames (it stood at 0 for ever) and a skinned model finds last frame's palette.
TEST_F(RenModelDrawTest, AModelsPreparedFrameFollowsTheFramesItIsDrawnIn) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    At(5.0f);
    uint32_t stamps[3] = {};
    for (uint32_t& stamp : stamps) {
        FrameRegion_Swap();
        model->frameData[0] = nullptr;
        renModel_PrepareFrame(&model, 1);
        const auto* fd = static_cast<const renModelFrameData*>(model->frameData[0]);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->frame, FrameRegion_FrameNumber());
        renModel_DrawFrame(&model, 1, &setup);
        stamp = model->preparedFrame;
    }
    EXPECT_NE(stamps[0], 0u);
    EXPECT_EQ(stamps[1], stamps[0] + 1);
    EXPECT_EQ(stamps[2], stamps[1] + 1);
    model->frameData[0] = nullptr;
}

// The owner's fade is read into the frame data once by the prepare body and goes with every
// part the model draws (held to 0..1; a value that is not a number draws opaque).
TEST_F(RenModelDrawTest, TheOwnersFadeGoesWithEveryPartAsItsOpacity) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->owner, nullptr);
    At(5.0f);
    const struct {
        float fade, opacity;
    } cases[] = {{1.0f, 1.0f}, {0.3f, 0.3f}, {0.0f, 0.0f}, {1.5f, 1.0f}, {-0.5f, 0.0f}};
    for (const auto& c : cases) {
        drawn.clear();
        model->owner->factors[0] = renFloatToHalf(c.fade);
        model->frameData[0] = nullptr;
        renModel_PrepareFrame(&model, 1);
        const auto* fd = static_cast<const renModelFrameData*>(model->frameData[0]);
        ASSERT_NE(fd, nullptr) << c.fade;
        EXPECT_NEAR(fd->opacity, c.opacity, 1e-3f) << c.fade;
        model->owner->factors[0] = renFloatToHalf(1.0f); // the draw reads the frame data only
        renModel_SubmitDraws(model, input, nullptr);
        ASSERT_EQ(drawn.size(), 1u) << c.fade;
        EXPECT_NEAR(drawn[0].opacity, c.opacity, 1e-3f) << c.fade;
        model->ClearFrameLinks();
    }
    renFrameBlockHooks hooks;
    hooks.fade = [](const goGameObject*) { return std::numeric_limits<float>::quiet_NaN(); };
    renFrameBlocks_SetHooks(&hooks);
    renModel_PrepareFrame(&model, 1);
    const auto* fd = static_cast<const renModelFrameData*>(model->frameData[0]);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->opacity, 1.0f);
    renFrameBlocks_SetHooks(nullptr);
    model->ClearFrameLinks();
    model->frameData[0] = nullptr;
}

// A part's layers: a single one (1, 2, 4 or 8) becomes the model's override when it has one.
TEST_F(RenModelDrawTest, ASingleLayerTakesTheModelsOverride) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->lodOverride, 0u) << "none at creation";
    const struct {
        uint32_t override, mask, resolved;
    } cases[] = {
        {0, 1, 1},    {0x30, 1, 0x30}, {0x30, 2, 0x30}, {0x30, 4, 0x30},  {0x30, 8, 0x30},
        {0x30, 3, 3}, {0x30, 0, 0},    {0x30, 16, 16},  {0x30, 256, 256}, // a custom target's
    };
    for (const auto& c : cases) {
        model->lodOverride = c.override;
        EXPECT_EQ(model->ResolveLodOverride(c.mask), c.resolved) << c.override << " " << c.mask;
    }
    model->lodOverride = 0;
    model->frameData[0] = nullptr;
}

// The layers a part is offered to: a custom target's bit stands; a material without one takes
// the model's layer mask (an interface model's 2, the screen view's), and no mask keeps 1.
TEST_F(RenModelDrawTest, APartWithoutACustomTargetDrawsInTheModelsLayers) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    const struct {
        uint64_t modelLayers;
        uint32_t override, targetBit, layers;
    } cases[] = {
        {0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 2}, {2, 0, 256, 256}, {6, 0, 1, 6}, {2, 0x30, 1, 0x30},
    };
    const uint64_t kept = model->parameterWords[0];
    for (const auto& c : cases) {
        model->parameterWords[0] = c.modelLayers;
        model->lodOverride = c.override;
        EXPECT_EQ(model->DrawLayers(c.targetBit), c.layers) << c.modelLayers << " " << c.targetBit;
    }
    model->parameterWords[0] = kept;
    model->lodOverride = 0;
    model->frameData[0] = nullptr;
}

TEST_F(RenModelDrawTest, ViewsByFrustumOrGpuWord) {
    // View 1 looks away: a plane that keeps only z < -100.
    views[1].clipPlanes[0] = Vec4_Set(0, 0, -1, -100);
    views[1].clipPlaneCount = 1;
    struct Case {
        uint32_t flags;
        uint32_t cascadeMask;
        bool gpuResults;
        uint64_t views;
    } const cases[] = {
        {kRenModelNoSlots, 0, true, 1}, // no slot: the planes decide
        {0, 1, true, 3},                // a part slot: its (headless all-ones) word decides
        {0, 1, false, 1},               // without GPU results the planes decide again
        {kRenModelWhole, 1, true, 3},   // the model's one slot
        {kRenModelWhole | kRenModelAlternateCamera, 1, true, 1},
    };
    for (const Case& c : cases) {
        drawn.clear();
        views[1].cascadeMask = c.cascadeMask;
        input.gpuResults = c.gpuResults;
        renModel* model = TwoLodModel(c.flags, 0);
        ASSERT_NE(model, nullptr);
        At(5.0f);
        renModel_SubmitDraws(model, input, nullptr);
        ASSERT_EQ(drawn.size(), 1u) << c.flags;
        EXPECT_EQ(drawn[0].views, c.views) << c.flags << " " << c.cascadeMask;
        model->frameData[0] = nullptr;
    }
    // Hidden in the main view; nothing sees it when the other view cannot either.
    drawn.clear();
    input.gpuResults = true;
    views[1].cascadeMask = 0;
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    model->hideInMainView = 1;
    renModelSubmitStats stats;
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_TRUE(drawn.empty());
    EXPECT_FALSE(stats.prepared);
    // Small and far: the screen-size cull (d > 25 and r / d < 0.05).
    model->hideInMainView = 0;
    views[1].clipPlaneCount = 0;
    frame.root.r[3] = Vec4_Set(0, 0, -40, 1);
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_TRUE(drawn.empty());
    frame.root.r[3] = Vec4_Set(0, 0, -20, 1);
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_EQ(drawn.size(), 1u);
    model->frameData[0] = nullptr;
}

TEST_F(RenModelDrawTest, PartsPublishTheirBoxesAndAGpuWordDecidesUntilOneMoves) {
    renModel* model = TwoLodModel(0, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->gpuSlots.Count(), 1u);
    const uint16_t slot = model->gpuSlots[0];
    views[0].cascadeMask = 1;
    views[1].cascadeMask = 1;
    At(5.0f);
    renModel_SubmitDraws(model, input, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    const float* volume = renGpuSlotTable::Volumes(eRenGpuList::kPrimary) + 12 * size_t{slot};
    EXPECT_EQ(volume[0], 0.5f) << "the x axis, scaled";
    EXPECT_EQ(volume[9], 0.0f) << "the centre";
    // The GPU says hidden: while the box stays, that word decides.
    renGpuSlotTable::Masks(eRenGpuList::kPrimary)[slot] = 0;
    drawn.clear();
    renModel_SubmitDraws(model, input, nullptr);
    EXPECT_TRUE(drawn.empty());
    // A moved box has no result yet: drawn again.
    frame.root.r[3] = Vec4_Set(0, 0, -1, 1);
    renModel_SubmitDraws(model, input, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(volume[11], -1.0f);
    model->frameData[0] = nullptr;
}

} // namespace
