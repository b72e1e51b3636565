// The shadow prime and the exponential shadow-map resolve over shadow view records: dispatch
// shapes, constants and bound views in the recorded packets, labels and instance states.
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_depth.h"
#include "render/passes/ren_pass_esm.h"
#include "render/passes/ren_pass_luminance.h"
#include "render/passes/ren_pass_shadow_clear.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/views/ren_gpu_labels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using rentest::At;

class RenShadowPasses : public rentest::PassFrame {
protected:
    void SetUp() override {
        PassFrame::SetUp();
        for (int32_t i = 0; i < kRenShadowPassViews; ++i) renShadowPassViews()[i] = renShadowPassView{};
        esm_ = static_cast<PassResolveESM*>(renGetPassSlot(40)->pass);
        prime_ = static_cast<PassShadowPrime*>(renGetPassSlot(37)->pass);
        ASSERT_STREQ(esm_->ClassName(), "PassResolveESM");
        ASSERT_STREQ(prime_->ClassName(), "PassShadowPrime");
        compute_->shader.node->uavMask |= 1u; // like the real shaders, it writes a view
        esm_->shader = static_cast<const DxShader*>(Compute());
        prime_->shader = static_cast<const DxShader*>(Compute());
    }
    void TearDown() override {
        esm_->shader = nullptr;
        prime_->shader = nullptr;
        renEsmSettingsRef() = {};
        PassFrame::TearDown();
    }
    // One frame of a pass for a view pointer and value: its frame view's steps into a fresh list.
    renFrameView* Run(int32_t id, int32_t value, const void* view) {
        context_->BeginFrame(frame_.get());
        renAddView(id, value, view);
        renFrameView* fv = renGetFrameView(renFrameViewCount() - 1);
        renPassSlot* slot = renGetPassSlot(id);
        renPassContext pass{context_.get()};
        slot->pass->BeginFrame(*fv);
        slot->pass->Prepare(*fv);
        slot->pass->Execute(pass, *fv, *slot);
        return fv;
    }
    // Per dispatch: whether the compute stage's first unordered-access view is `uav`.
    std::vector<bool> DispatchesSee(const void* uav) const {
        std::vector<bool> seen;
        const void* current = nullptr;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_Dispatch) seen.push_back(current == uav);
            if (p->stage != kDxStageCompute) continue;
            if (p->kind == kDxCmd_SetUnorderedAccessViews)
                current =
                    p->param != 0 ? static_cast<const DxCmdSetUnorderedAccessViews*>(p)->views[0] : nullptr;
            if (p->kind == kDxCmd_ClearUnorderedAccessViews) current = nullptr;
        }
        return seen;
    }

    PassResolveESM* esm_ = nullptr;
    PassShadowPrime* prime_ = nullptr;
};

TEST_F(RenShadowPasses, EsmResolvesAQuarterSizeFromTheSecondPair) {
    renShadowPassView& v = renShadowPassViews()[2];
    v.sizes[0][0] = v.sizes[0][1] = 2048.0f;
    v.sizes[1][0] = v.sizes[1][1] = 2048.0f;
    v.nearValue = 1.0f;
    v.farValue = 5.0f;
    v.thirdDepth = 2.0f;
    v.testedValue = 0.25f;
    const float factors[2] = {0.5f, 3.0f};
    v.factors = factors;
    v.esmSwitch = 1;
    renEsmSettingsRef().shadowSizes[0] = 8192.0f;
    renEsmSettingsRef().shadowSizes[1] = 4096.0f;
    // The shadow targets are too large for the small test targets: a stand-in ESM view.
    DxRenderTarget* target13 = renGetTargetDescriptor(13, false);
    ASSERT_NE(target13, nullptr);
    d3d11::ID3D11UnorderedAccessView* const made = target13->uav;
    target13->uav = reinterpret_cast<d3d11::ID3D11UnorderedAccessView*>(uintptr_t{0x1300});
    Run(40, 2, &v);
    const std::vector<const DxCommand*> dispatches = OfKind(kDxCmd_Dispatch);
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(Shape(dispatches[0]), (std::vector<uint32_t>{64, 64, 1}));

    uint8_t block[kRenEsmBlockBytes];
    const void* shadow = renPassSrv(renPassTarget(12));
    const void* esm = renPassUav(renPassTarget(13));
    ASSERT_NE(esm, nullptr);
    renFillEsmBlock(block, v, shadow, esm, nullptr);
    EXPECT_EQ(At<int32_t>(block, 0), 512);
    EXPECT_EQ(At<int32_t>(block, 4), 512);
    EXPECT_FLOAT_EQ(At<float>(block, 8), 4.0f / 8192.0f);
    EXPECT_FLOAT_EQ(At<float>(block, 12), 4.0f / 4096.0f);
    EXPECT_FLOAT_EQ(At<float>(block, 16), -4.0f * 0.5f);
    EXPECT_FLOAT_EQ(At<float>(block, 20), -4.0f * 3.0f);
    EXPECT_FLOAT_EQ(At<float>(block, 24), 1.0f);
    EXPECT_FLOAT_EQ(At<float>(block, 28), 2.0f / -4.0f);
    EXPECT_EQ(At<const void*>(block, 32), shadow);
    EXPECT_EQ(At<const void*>(block, 40), esm);
    // The ESM view reaches the compute stage the dispatch runs on.
    EXPECT_EQ(DispatchesSee(esm), (std::vector<bool>{true}));
    EXPECT_EQ(context_->computeBlock, kDxComputeBlockNone);
    target13->uav = made;

    // Equal near and far, no pointed-to record, non-finite sizes: zeros, not faults.
    renShadowPassView odd{};
    odd.sizes[0][0] = NAN;
    odd.sizes[1][1] = -64.0f;
    renFillEsmBlock(block, odd, nullptr, nullptr, nullptr);
    for (uint32_t offset = 0; offset < 32; offset += 4)
        if (offset != 8 && offset != 12) EXPECT_EQ(At<uint32_t>(block, offset), 0u) << offset;
    EXPECT_EQ(renEsmGroups(odd), (renDispatchShape{0, 0, 1}));
}

// Labels by frame-view value: a view with its skip byte, without the resolve switch, without a
// record or with a value outside the table never dispatches; instance states follow the labels.
TEST_F(RenShadowPasses, EsmLabelsAndInstanceStates) {
    renShadowPassView* views = renShadowPassViews();
    for (int32_t i = 0; i < 4; ++i) {
        views[i].sizes[1][0] = views[i].sizes[1][1] = 256.0f;
        views[i].esmSwitch = 1;
    }
    views[1].skipEsm = 1;
    views[3].esmSwitch = 0;
    renView mainView{};
    struct Case {
        int32_t value;
        const void* view;
        bool label;
        size_t dispatches;
    };
    const Case cases[] = {
        {0, &views[0], true, 1},
        {1, &views[1], false, 0},
        {3, &views[3], true, 0},
        {2, &mainView, false, 0},
        {kRenEsmLabelEntries, &views[2], false, 0},
        {-1, &views[2], false, 0},
    };
    for (const Case& c : cases) {
        for (int32_t frame = 0; frame < 2; ++frame) {
            renBeginFrameViews();
            const renFrameView* fv = Run(40, c.value, c.view);
            EXPECT_EQ(esm_->Label(c.value) != kRenEsmNoLabel, c.label) << c.value;
            EXPECT_EQ(esm_->InstanceState(static_cast<int32_t>(fv->instance)), c.label ? 0 : -1) << c.value;
            EXPECT_EQ(OfKind(kDxCmd_Dispatch).size(), c.dispatches) << c.value;
        }
    }
    // Two views of one frame keep separate labels and instance states 0 and 1.
    renBeginFrameViews();
    const renFrameView* a = Run(40, 0, &views[0]);
    const renFrameView* b = Run(40, 2, &views[2]);
    EXPECT_EQ(a->instance, 0u);
    EXPECT_EQ(b->instance, 1u);
    EXPECT_NE(esm_->Label(0), esm_->Label(2));
    EXPECT_NE(esm_->Label(2) & 0x80000000u, 0u);
    EXPECT_EQ(renGpuLabelValue(esm_->Label(2)), 0u);
    EXPECT_EQ(esm_->InstanceState(0), 0);
    EXPECT_EQ(esm_->InstanceState(1), 0);
}

// The prime's direction from the value: the atlas into the prime texture, or the depth texture
// into the atlas; sized by the depth texture, else the prime texture; neither copies nothing.
TEST_F(RenShadowPasses, PrimeDirectionSizeAndViews) {
    DxTexture depth{}, prime{};
    depth.width = 1024;
    depth.height = 512;
    depth.srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(uintptr_t{0xA0});
    prime.width = 256;
    prime.height = 100;
    prime.uav = reinterpret_cast<d3d11::ID3D11UnorderedAccessView*>(uintptr_t{0xB0});
    const void* atlasSrv = renPassSrv(renPassTarget(12));
    const void* atlasUav = renPassUav(renPassTarget(12));
    struct Case {
        const DxTexture* a;
        const DxTexture* b;
        int32_t value;
        std::vector<uint32_t> shape; // empty: no dispatch
        std::vector<int32_t> constants;
        const void* source;
        const void* destination;
    };
    const Case cases[] = {
        {&depth, &prime, 0, {128, 64, 1}, {0, 0, 96, 33}, depth.srv, atlasUav},
        {&depth, &prime, 1, {128, 64, 1}, {96, 33, 0, 0}, atlasSrv, prime.uav},
        {nullptr, &prime, 1, {32, 12, 1}, {96, 33, 0, 0}, atlasSrv, prime.uav},
        {nullptr, nullptr, 0, {}, {}, nullptr, nullptr},
    };
    renShadowPassView& v = renShadowPassViews()[5];
    v.origin[0] = 96.9f;
    v.origin[1] = 33.2f;
    for (const Case& c : cases) {
        v.depth = c.a;
        v.prime = c.b;
        Run(37, c.value, &v);
        const std::vector<const DxCommand*> dispatches = OfKind(kDxCmd_Dispatch);
        if (c.shape.empty()) {
            EXPECT_TRUE(dispatches.empty());
            continue;
        }
        ASSERT_EQ(dispatches.size(), 1u) << c.value;
        EXPECT_EQ(Shape(dispatches[0]), c.shape) << c.value;
        int32_t constants[4];
        renDispatchShape groups;
        ASSERT_TRUE(renShadowPrimeShape(v, c.value, constants, &groups));
        EXPECT_EQ(std::vector<int32_t>(constants, constants + 4), c.constants) << c.value;
    }
    // A frame view whose view is not a shadow record copies nothing.
    v.depth = &depth;
    Run(37, 0, &view_);
    EXPECT_TRUE(OfKind(kDxCmd_Dispatch).empty());
}

// Compute tables bind to the block their dispatch runs on: every dispatch of the luminance and
// depth downsample passes follows a compute-stage constant binding of its own (bound to the
// context's default block instead, they reached the pixel stage and the dispatches ran without
// them).
TEST_F(RenShadowPasses, ComputePassesBindTheirTablesForTheDispatch) {
    auto* luminance = static_cast<PassLuminance*>(renGetPassSlot(54)->pass);
    auto* downsample = static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass);
    const DxShader* compute = static_cast<const DxShader*>(Compute());
    for (int32_t i = 0; i < 4; ++i) luminance->shaders[i] = compute;
    for (int32_t i = 0; i < 3; ++i) downsample->shaders[i] = compute;
    for (int32_t id : {54, 66}) {
        Run(id, -1, &view_);
        const std::vector<bool> bound = DispatchesAfterComputeConstants();
        EXPECT_GE(bound.size(), 3u) << id;
        EXPECT_EQ(bound, std::vector<bool>(bound.size(), true)) << id;
        EXPECT_EQ(context_->computeBlock, kDxComputeBlockNone) << id;
    }
    for (const DxShader*& s : luminance->shaders) s = nullptr;
    for (const DxShader*& s : downsample->shaders) s = nullptr;
}

} // namespace
