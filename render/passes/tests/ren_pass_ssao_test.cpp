// The ambient occlusion and reflections pass: qualities from the preset, the clears on a size or
// switch change, the look-up key, chunked dispatches told their first tile, the occlusion block.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/passes/ren_pass_ssao.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using rentest::At;

TEST(RenSsaoShapes, QualitiesReflectionsAndChunks) {
    struct Case {
        int32_t preset, customAo, customSsr;
        int32_t ao, ssr;
    };
    const Case cases[] = {
        {0, 2, 4, 0, 0},  {1, 0, 0, 1, 1}, {3, 0, 0, 2, 3},
        {4, 5, -1, 2, 0}, {4, 1, 9, 1, 4}, {-3, 2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        const renSsaoQualities q = renSsaoQualitiesFor(c.preset, c.customAo, c.customSsr);
        EXPECT_EQ(q.ao, c.ao) << c.preset;
        EXPECT_EQ(q.ssr, c.ssr) << c.preset;
    }
    // 3840 x 2160 with a half-size AO target: one dispatch of 32,400 groups; past 65,535 the
    // chunks tell their first tile.
    uint32_t groups[4], firsts[4];
    ASSERT_EQ(renSsaoTiles(1920, 1080), 32400u);
    ASSERT_EQ(renSsaoChunks(renSsaoTiles(1920, 1080), groups, firsts, 4), 1);
    EXPECT_EQ(groups[0], 32400u);
    ASSERT_EQ(renSsaoChunks(renSsaoTiles(4096, 2049), groups, firsts, 4), 3);
    EXPECT_EQ(std::vector<uint32_t>(groups, groups + 3),
              (std::vector<uint32_t>{65535, 65535, 512 * 257 - 131070}));
    EXPECT_EQ(std::vector<uint32_t>(firsts, firsts + 3), (std::vector<uint32_t>{0, 65535, 131070}));
    EXPECT_EQ(renSsaoChunks(0, groups, firsts, 4), 0);
    EXPECT_EQ(renSsaoTiles(1, 1), 1u);
    // The kernel: unit directions and the golden-ratio depths from 0.01.
    float kernel[kRenSsaoKernelSize][4];
    renSsaoKernel(kernel);
    EXPECT_FLOAT_EQ(kernel[0][2], 0.01f);
    EXPECT_NEAR(kernel[1][2], 0.628034f, 1e-5f);
    for (const auto& k : kernel) EXPECT_NEAR(k[0] * k[0] + k[1] * k[1], 1.0f, 1e-5f);
}

// The look-up texture's memory: measured only with the size-only heap on top, an empty stack or
// memory already held; otherwise from the top heap.
TEST(RenTargetMemory, FromTheTopHeapUnlessItOnlyMeasures) {
    Mem_InitTagTables();
    DxTexture lut{};
    lut.dimension = 1;
    lut.format = kPixelR8;
    lut.width = 256;
    lut.height = 128;
    lut.depth = 1;
    lut.arraySize = 1;
    lut.mipCount = 1;
    const std::pair<uint64_t, uint32_t> layout = DxTexture::GetPlatformSizeAlign(&lut);
    ASSERT_GE(layout.first, 256u * 128u);
    void* memory = nullptr;
    {
        ScopedHeap measuring(Mem_SizeOnlyHeap());
        const renTargetMemory m = renAllocRenderTargetMemory(lut, &memory);
        EXPECT_EQ(m.size, 0u);
        EXPECT_EQ(m.alignment, layout.second);
        EXPECT_EQ(memory, nullptr);
        EXPECT_EQ(Mem_Alloc(64, 16), nullptr); // the heap itself hands out nothing
    }
    {
        ScopedHeap none(nullptr);
        EXPECT_EQ(renAllocRenderTargetMemory(lut, &memory).size, 0u);
        EXPECT_EQ(memory, nullptr);
    }
    alignas(64) static uint8_t arena[1 << 17];
    HeapZone* heap = Mem_CreateHeap(arena, sizeof arena, "TargetMemory", nullptr);
    ASSERT_NE(heap, nullptr);
    {
        ScopedHeap scoped(heap);
        const renTargetMemory m = renAllocRenderTargetMemory(lut, &memory);
        EXPECT_EQ(m.size, layout.first);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(Mem_FindHeap(memory), heap);
        // Held memory is measured, not replaced.
        void* held = memory;
        EXPECT_EQ(renAllocRenderTargetMemory(lut, &memory).size, layout.first);
        EXPECT_EQ(memory, held);
        // Larger than the heap: nothing, size 0.
        DxTexture big = lut;
        big.width = 4096;
        big.height = 4096;
        void* none = nullptr;
        EXPECT_EQ(renAllocRenderTargetMemory(big, &none).size, 0u);
        EXPECT_EQ(none, nullptr);
    }
    Mem_Free(memory);
    Mem_DestroyHeap(heap);
}

class RenSsao : public rentest::PassFrame {
protected:
    void SetUp() override {
        PassFrame::SetUp();
        pass_ = static_cast<PassSSAOAndReflections*>(renGetPassSlot(34)->pass);
        ASSERT_STREQ(pass_->ClassName(), "PassSSAOAndReflections");
        renSsaoSettingsRef() = {};
        // Stand-ins told apart by index: occlusion 0, blur variant 5, reflections variant 2, look-up.
        for (int32_t i : {0, 43, 46, 50}) {
            shaders_.push_back(std::make_unique<rentest::TestShader>(d3d11::D3D11_SHVER_COMPUTE_SHADER, 0,
                                                                     "ssao" + std::to_string(i)));
            const DxShader* shader = &shaders_.back()->shader;
            pass_->shaders[i] = shader;
            // Known by the object its set-shader packet carries.
            context_->ResetState();
            context_->SetComputeShader(shader, 0);
            context_->Dispatch(1, 1, 1, 0);
            for (const DxCommand* p : OfKind(kDxCmd_SetShader))
                if (p->stage == kDxStageCompute) slotOf_[static_cast<const DxCmdSetShader*>(p)->shader] = i;
            context_->BeginFrame(frame_.get());
        }
    }
    void TearDown() override {
        for (const DxShader*& s : pass_->shaders) s = nullptr;
        renSsaoSettingsRef() = {};
        shaders_.clear();
        PassFrame::TearDown();
    }
    struct Step {
        int32_t shader;
        uint32_t x;
        bool operator==(const Step&) const = default;
    };
    // One frame: the dispatches as (shader index, groups).
    std::vector<Step> Dispatches(uint32_t frames = 1) {
        std::vector<Step> steps;
        for (uint32_t f = 0; f < frames; ++f) {
            Frame(34, kDxCmd_Dispatch);
            steps.clear();
            int32_t current = -1;
            for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
                if (p->kind == kDxCmd_SetShader && p->stage == kDxStageCompute) {
                    const auto it = slotOf_.find(static_cast<const DxCmdSetShader*>(p)->shader);
                    current = it != slotOf_.end() ? it->second : -1;
                }
                if (p->kind == kDxCmd_Dispatch)
                    steps.push_back({current, static_cast<const DxCmdDispatch*>(p)->x});
            }
        }
        return steps;
    }
    std::vector<const void*> ClearedViews() const {
        std::vector<const void*> out;
        for (const DxCommand* p : OfKind(kDxCmd_Clear))
            out.push_back(static_cast<const DxCmdClear*>(p)->view);
        return out;
    }

    PassSSAOAndReflections* pass_ = nullptr;
    std::vector<std::unique_ptr<rentest::TestShader>> shaders_;
    std::map<const void*, int32_t> slotOf_;
};

// The first frame and a switch change clear the 14 targets in their order (ones, then zeros);
// an unchanged frame clears nothing.
TEST_F(RenSsao, ClearsInOrderOncePerChange) {
    std::vector<const void*> expected;
    for (int32_t i = 0; i < kRenSsaoClearCount; ++i) {
        const DxRenderTarget* t = renPassTarget(renSsaoClearOrder()[i].target);
        ASSERT_NE(t, nullptr);
        expected.push_back(t->rtv != nullptr ? static_cast<const void*>(t->rtv)
                                             : static_cast<const void*>(t->dsv));
    }
    EXPECT_EQ(renSsaoClearOrder()[5].target, 37);
    EXPECT_TRUE(renSsaoClearOrder()[5].ones);
    EXPECT_FALSE(renSsaoClearOrder()[6].ones);
    Dispatches();
    EXPECT_EQ(ClearedViews(), expected);
    const std::vector<const DxCommand*> viewports = OfKind(kDxCmd_SetViewport);
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(static_cast<const DxCmdSetViewport*>(viewports[0])->viewport.Width, 16256.0f);
    Dispatches();
    EXPECT_TRUE(ClearedViews().empty());
    renSsaoSettingsRef().preset = 2; // all three terms on: the switches change
    Dispatches();
    EXPECT_EQ(ClearedViews(), expected);
    Dispatches();
    EXPECT_TRUE(ClearedViews().empty());
    // Disabled: the clears when due, nothing else, and the history drops.
    renSsaoSettingsRef().enabled = false;
    EXPECT_TRUE(Dispatches().empty());
    EXPECT_FALSE(pass_->historyValid);
}

// Look-up once per key, occlusion over the AO target's tiles, reflections only after two frames
// from a reset (quality 0 clears the written target instead), then the blur.
TEST_F(RenSsao, DispatchSequence) {
    DxTexture sphere{};
    sphere.width = 64;
    sphere.height = 20;
    sphere.arraySize = 6;
    renSsaoSettings& s = renSsaoSettingsRef();
    s.sphereAo = &sphere;
    s.lutScale = 0.5f;
    s.reflectionIntensity = 1.0f;
    s.framesSinceReset = 1;
    uint32_t wt = 0, ht = 0;
    renPassTargetSize(renPassTarget(renGetFinalAOTarget()), &wt, &ht);
    const uint32_t aoTiles = renSsaoTiles(wt, ht);
    uint32_t w42 = 0, h42 = 0;
    renPassTargetSize(renPassTarget(42), &w42, &h42);
    EXPECT_EQ(Dispatches(), (std::vector<Step>{{50, 8}, {0, aoTiles}, {43, aoTiles}}));
    EXPECT_EQ(pass_->LutKey(), 3);
    s.framesSinceReset = 2;
    EXPECT_EQ(Dispatches(), (std::vector<Step>{{0, aoTiles}, {46, renSsaoTiles(w42, h42)}, {43, aoTiles}}));
    sphere.arraySize = 8; // a new key
    EXPECT_EQ(Dispatches().front(), (Step{50, 8}));
    // Quality 0: no tracing, the reflection target not written this frame is cleared.
    s.preset = 0;
    Dispatches();
    const DxRenderTarget* written = renPassTarget(43 - (renFrameParity() & 1));
    const std::vector<const void*> cleared = ClearedViews();
    ASSERT_FALSE(cleared.empty());
    EXPECT_EQ(cleared.back(), static_cast<const void*>(written->rtv));
    EXPECT_EQ(Dispatches(), (std::vector<Step>{{0, aoTiles}, {43, aoTiles}}));

    // Every dispatch follows a compute-stage constant binding of its own table, and the chunk
    // blocks reach the headless device.
    s.sphereAo = nullptr;
    Dispatches();
    const std::vector<bool> bound = DispatchesAfterComputeConstants();
    EXPECT_EQ(bound, std::vector<bool>(bound.size(), true));
    d3d11::ResetDiagnostics();
    d3d11::SetCallLogging(true);
    DxCommandList_Execute(&context_->list, DxGetImmediateContext());
    d3d11::SetCallLogging(false);
    size_t dispatched = 0;
    for (const d3d11::CallRecord& r : d3d11::GetCallLog()) dispatched += r.method == d3d11::Method::kDispatch;
    EXPECT_EQ(dispatched, 2u);
}

TEST_F(RenSsao, OcclusionBlockByQuality) {
    renSsaoSettings& s = renSsaoSettingsRef();
    s.occlusion[0] = 0.8f;
    s.occlusion[4] = 0.3f;
    s.occlusion[6] = 0.6f;
    s.indirectFeature = true;
    s.rotationSwitch = true;
    s.frameNumber = 7;
    renLightSetVolumeBox boxes[70] = {};
    for (int32_t i = 0; i < 70; ++i) boxes[i].a = static_cast<float>(i);
    renLightSetLight lights[6] = {};
    float parameters[6][kRenLightParameterCount] = {};
    for (int32_t i = 0; i < 6; ++i) {
        lights[i].flags = kRenLightProjector;
        parameters[i][5] = static_cast<float>(10 + i);
    }
    lights[0].flags = 0;
    renLightSet set{};
    set.lightCount = 6;
    set.lights = lights;
    set.parameters = parameters;
    set.volumeBoxCount = 70;
    set.volumeBoxes = boxes;
    renSetLightSet(0, &set);
    renView view{};
    view.projection = Mat44_FromRows(Vec4_Set(2.0f, 0, 0, 0), Vec4_Set(0, 4.0f, 0, 0), Vec4_Set(0, 0, 1, 1),
                                     Vec4_Set(0, 0, -1, 0));
    std::vector<uint8_t> block(kRenSsaoBlockBytes);
    struct Case {
        int32_t quality;
        float intensity, directional, indirect;
        int32_t switches[4];
    };
    const Case cases[] = {
        {0, 0.0f, 1.0f, 0.0f, {0, 0, 0, 0}},
        {1, 0.8f, 0.3f, 0.0f, {1, 0, 0, 0}},
        {2, 0.8f, 0.3f, 0.6f, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        pass_->aoQuality = c.quality;
        pass_->FillOcclusionBlock(block.data(), &view, 32, 18);
        EXPECT_FLOAT_EQ(At<float>(block.data(), 332), c.intensity) << c.quality;
        EXPECT_FLOAT_EQ(At<float>(block.data(), 336), c.directional) << c.quality;
        EXPECT_FLOAT_EQ(At<float>(block.data(), 340), c.indirect) << c.quality;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(At<int32_t>(block.data(), 360 + 4 * i), c.switches[i]) << c.quality;
        EXPECT_EQ(renSsaoPublishedSwitches().indirect, c.quality == 2);
    }
    const uint8_t* b = block.data();
    EXPECT_FLOAT_EQ(At<float>(b, 0), 1.0f);     // 2 / r0.x
    EXPECT_FLOAT_EQ(At<float>(b, 4), -0.5f);    // -2 / r1.y
    EXPECT_FLOAT_EQ(At<float>(b, 44), 1000.0f); // no history: no reprojection
    EXPECT_FLOAT_EQ(At<float>(b, 48), 32.0f);
    EXPECT_EQ(At<int32_t>(b, 380), 4);
    EXPECT_EQ(At<int32_t>(b, 412), 64);
    EXPECT_EQ(At<int32_t>(b, 416), 63);
    EXPECT_EQ(At<int32_t>(b, 420), 4); // projector lights, at most four
    EXPECT_FLOAT_EQ(At<float>(b, 432 + 4), 11.0f);
    EXPECT_EQ(At<int32_t>(b, 2560), 64); // volume boxes, at most 64
    EXPECT_FLOAT_EQ(At<float>(b, 512 + 32 * 63 + 12), 63.0f);
    EXPECT_FLOAT_EQ(At<float>(b, 2616), 300.0f / 360.0f); // frame 7: rotation 1, offset 3
    EXPECT_FLOAT_EQ(At<float>(b, 2620), 0.75f);
    EXPECT_FLOAT_EQ(At<float>(b, 2624), 2.0f);
    EXPECT_FLOAT_EQ(At<float>(b, 2628), 0.5f);
    EXPECT_NE(At<const void*>(b, 2728), nullptr); // the kernel buffer
    EXPECT_NE(At<const void*>(b, 2736), nullptr); // the look-up texture
    renSetLightSet(0, nullptr);
    // A singular projection stays finite.
    renView flat{};
    flat.projection = Mat44_FromRows(Vec4_Set(0, 0, 0, 0), Vec4_Set(0, 0, 0, 0), Vec4_Set(0, 0, 1, 1),
                                     Vec4_Set(0, 0, 0, 0));
    pass_->FillOcclusionBlock(block.data(), &flat, 0, 0);
    for (uint32_t offset = 0; offset < 64; offset += 4)
        EXPECT_TRUE(std::isfinite(At<float>(block.data(), offset)));
}

} // namespace
