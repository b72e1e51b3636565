// Compute passes bind their tables to the block their dispatch runs on: at every dispatch the
// compute stage holds bindings made in the pass's own frame, and each table bind reaches it.
// Bound with no compute block selected, a table lands on the pixel stage and the dispatch runs
// without its constants and views.
#include "render/dx11/dx_buffer.h"
#include "render/passes/ren_pass_clear.h"
#include "render/passes/ren_pass_fog.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_lens_flare.h"
#include "render/passes/ren_pass_lut.h"
#include "render/passes/ren_pass_post.h"
#include "render/passes/ren_pass_screen.h"
#include "render/passes/ren_pass_ssss.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/reflections/ren_reflection.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class RenComputeBinds : public rentest::PassFrame {
protected:
    void BeforePasses() override {
        // Copied before the preset is overwritten; a copy taken after the next line would make
        // TearDown restore 0.
        fog_ = renFogSettingsRef();
        renFogSettingsRef().preset = 0; // the small grid keeps the volumes cheap
    }
    void SetUp() override {
        // The base set-up comes first because the lines below already use compute_ and view_.
        PassFrame::SetUp();
        layers_ = renColourLayersRef();
        ssss_ = renSsssSettingsRef();
        reflection_ = renReflectionPassInputsRef();
        post_ = renCombinedPostSettingsRef();
        passSettings_ = renPassSettingsRef();
        // Two buffers of 65536 / 4 = 16384 elements, used only by the htile case.
        for (DxBuffer& b : htile_) {
            b.size = 65536;
            b.stride = 4;
            b.kind = kDxBufKindReadWriteViews;
            b.format = kPixelR32;
            ASSERT_TRUE(DxBuffer::CreateAsync(&b, nullptr, 0));
        }
        compute_->shader.node->uavMask |= 1u; // like the real shaders, it writes a view
        view_.nearClip = 0.5f;
        // Clip z is z - 0.5 and clip w is z, so depth is 1 - 0.5 / z: 0 at the near distance 0.5
        // and 0.95 at z = 10. The -0.5 in the last row has to match nearClip.
        view_.projection = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 1, 1),
                                          Vec4_Set(0, 0, -0.5f, 0));
        view_.viewProjection = view_.projection;
    }
    void TearDown() override {
        // Writing the whole struct back also undoes the frameTime values set by the transmittance
        // cases, not just the preset.
        renFogSettingsRef() = fog_;
        renColourLayersRef() = layers_;
        renSsssSettingsRef() = ssss_;
        renReflectionPassInputsRef() = reflection_;
        renCombinedPostSettingsRef() = post_;
        // The pass slots hold plain pointers into shaders that belong to this fixture, so they are
        // nulled while those shaders still exist.
        for (const DxShader*& s : static_cast<PassCombinedPostEffects*>(renGetPassSlot(120)->pass)->shaders)
            s = nullptr;
        for (const DxShader*& s :
             static_cast<PassCombinedPostEffectsExtendCoC*>(renGetPassSlot(119)->pass)->shaders)
            s = nullptr;
        // Restored before the buffers are released below, because the htile case leaves
        // htileSource and htileDepth pointing at them.
        renPassSettingsRef() = passSettings_;
        static_cast<PassResolveMSAA*>(renGetPassSlot(14)->pass)->htileExpand = nullptr;
        for (DxBuffer& b : htile_) DxBuffer::Release(&b);
        static_cast<PassClear*>(renGetPassSlot(1)->pass)->bakeShader = nullptr;
        auto* culling = static_cast<PassForwardPlus*>(renGetPassSlot(69)->pass);
        culling->cullShader = culling->fineCompaction = culling->coarseCompaction = nullptr;
        auto* lighting = static_cast<PassForwardPlusLighting*>(renGetPassSlot(70)->pass);
        for (const DxShader*& s : lighting->resolve) s = nullptr;
        for (const DxShader*& s : lighting->deferred) s = nullptr;
        static_cast<PassReflection*>(renGetPassSlot(78)->pass)->shaders[0] = nullptr;
        auto* ssss = static_cast<PassSSSS*>(renGetPassSlot(64)->pass);
        ssss->horizontal = ssss->vertical = ssss->verticalPlain = nullptr;
        // Set back to defaults rather than to a saved value, as SetUp takes no copy of these
        // settings.
        renLensFlareSettingsRef() = {};
        renReleaseClearPassState();
        PassFrame::TearDown();
    }

    // Per dispatch of the list: the compute-stage bindings it runs with, as the count of binding
    // packets for that stage so far (0: nothing bound, or cleared since).
    std::vector<uint32_t> DispatchBindings() const {
        // The numbers identify bindings rather than count them per dispatch: two binds, two
        // dispatches, one bind and a dispatch give {2, 2, 3}. Equal neighbours ran on the same
        // bindings.
        std::vector<uint32_t> out;
        uint32_t packets = 0, current = 0;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            // Tested ahead of the stage filter, so a dispatch is recorded whatever its stage field
            // holds.
            if (p->kind == kDxCmd_Dispatch || p->kind == kDxCmd_DispatchIndirect) out.push_back(current);
            if (p->stage != kDxStageCompute) continue;
            switch (p->kind) {
            case kDxCmd_SetConstantBuffer:
            case kDxCmd_UpdateConstants:
            case kDxCmd_SetShaderResources:
            case kDxCmd_SetUnorderedAccessViews:
                // packets keeps growing across clears while current drops to 0, so a binding made
                // after a clear never reuses an earlier number.
                current = ++packets;
                break;
            case kDxCmd_ClearShaderResources:
            case kDxCmd_ClearUnorderedAccessViews:
                current = 0;
                break;
            default:
                break;
            }
        }
        return out;
    }

    // Settings as they stood during set-up; the cases write to the originals through the same
    // reference functions.
    renFogSettings fog_;
    renColourLayers layers_;
    renSsssSettings ssss_;
    renReflectionPassInputs reflection_;
    renCombinedPostSettings post_;
    renPassSettings passSettings_;
    DxBuffer htile_[2]{};
};

// Runs the table of cases below, each stating how many distinct bindings its dispatches should
// see. A pass that dispatches several times on one table expects fewer bindings than dispatches.
TEST_F(RenComputeBinds, EveryDispatchRunsWithTheTablesItsPassBound) {
    struct Case {
        const char* name;
        // Pass slot to record a frame for; a negative id means that setup has already recorded the
        // commands itself.
        int32_t id;
        int32_t value;
        std::function<void()> setup;
        size_t binds; // fresh bindings its dispatches see (a table rebound unchanged counts once)
    };
    // Zero is free to serve as a marker: the list must be non-empty and no dispatch may be
    // unbound, so a real count is at least 1.
    constexpr size_t kEach = 0; // every dispatch binds its own
    // Lives outside the lambdas because a colour layer keeps its address while the later frames
    // are recorded.
    DxTexture file{};
    file.width = 32;
    const void* compute = Compute();
    const Case cases[] = {
        {"fog lighting, density and integrate", 67, -1,
         [&] {
             auto* fog = static_cast<PassVolumetricFog*>(renGetPassSlot(67)->pass);
             for (const void*& s : fog->lighting) s = compute;
             for (const void*& s : fog->integrate) s = compute;
             for (const void*& s : fog->density) s = compute;
         },
         kEach},
        {"fog transmittance", 112, -1,
         [&] {
             auto* pass = static_cast<PassVolumetricFogDensityTransmittance*>(renGetPassSlot(112)->pass);
             for (const void*& s : pass->shaders) s = compute;
             renFogSettingsRef().frameTime = 20.0f; // whatever ran out first
         },
         1},
        {"fog transmittance with the extra reduction", 112, -1,
         [&] {
             // Sets no shaders of its own and relies on those the previous case put into slot 112,
             // so the two cases must stay in this order.
             renFogCorrectDensityAtFogLights(5.0f);
             renFogSettingsRef().frameTime = 1.0f;
         },
         2},
        {"lens flare counters and visibility", 53, -1,
         [&] {
             auto* pass = static_cast<PassLensFlare*>(renGetPassSlot(53)->pass);
             pass->shaders[0] = pass->shaders[1] = compute;
             pass->shaders[2] = Vertex();
             pass->shaders[3] = Pixel();
             renLensFlareDef def;
             def.ignoreDistance = true;
             def.occluderSize = 2;
             def.spriteCount = 5;
             Mat44 at = Mat44_Identity();
             // Places the source at z = 10, well beyond the near distance of 0.5.
             at.r[3] = Vec4_Set(0, 0, 10, 1);
             PassLensFlare_AddSource(pass, def, at);
         },
         2},
        {"colour-correction table", 118, 0,
         [&] {
             static_cast<PassColorCorrectionLUT*>(renGetPassSlot(118)->pass)->shader = compute;
             renColourLayers& layers = renColourLayersRef();
             layers.count = 2;
             layers.weights[0] = layers.weights[1] = 0.5f;
             layers.records[0].flag = 1;
             layers.records[1].fileTable = &file;
         },
         1},
        {"table blend", 121, 0,
         [&] { static_cast<PassBlendLUT*>(renGetPassSlot(121)->pass)->shader = compute; }, 1},
        {"subsurface scatter in chunks", 64, -1,
         [&] {
             auto* pass = static_cast<PassSSSS*>(renGetPassSlot(64)->pass);
             pass->horizontal = pass->vertical = pass->verticalPlain = compute;
             // 350 x 200 is 70000 tiles. Two chunks in each of two directions make the 4 expected
             // bindings, so every chunk has to bind its table afresh.
             renSsssSettingsRef().tiles[0] = 350;
             renSsssSettingsRef().tiles[1] = 200; // two chunks a direction
         },
         4},
        {"reflection on block 1, in chunks", 78, -1,
         [&] {
             static_cast<PassReflection*>(renGetPassSlot(78)->pass)->shaders[0] = compute;
             // 400 x 200 is 80000 groups, and each of the two chunks needs a binding of its own.
             renReflectionPassInputsRef().tileGroups[0] = 400;
             renReflectionPassInputsRef().tileGroups[1] = 200; // two chunks
         },
         2},
        {"forward-plus culling and both compactions", 69, -1,
         [&] {
             auto* pass = static_cast<PassForwardPlus*>(renGetPassSlot(69)->pass);
             pass->cullShader = pass->fineCompaction = pass->coarseCompaction = &compute_->shader;
         },
         3},
        {"forward-plus shadow resolves, then the deferred lighting", 70, -1,
         [&] {
             auto* pass = static_cast<PassForwardPlusLighting*>(renGetPassSlot(70)->pass);
             for (const DxShader*& s : pass->resolve) s = &compute_->shader;
             for (const DxShader*& s : pass->deferred) s = &compute_->shader;
         },
         2}, // one table for the eight resolves, one for the eight deferred dispatches
        {"extend circle of confusion, both directions", 119, -1,
         [&] {
             for (const DxShader*& s :
                  static_cast<PassCombinedPostEffectsExtendCoC*>(renGetPassSlot(119)->pass)->shaders)
                 s = &compute_->shader;
         },
         kEach},
        {"post half resolution, bloom, temporal resolve and upscaler", 120, -1,
         [&] {
             auto* pass = static_cast<PassCombinedPostEffects*>(renGetPassSlot(120)->pass);
             // Slot 13 takes the vertex shader, 14 to 33 the pixel shader and the others the
             // compute shader. The loop starts at 1, so slot 0 keeps what it held.
             for (int32_t slot = 1; slot < PassCombinedPostEffects::kSlots; ++slot)
                 pass->shaders[slot] = static_cast<const DxShader*>(slot == 13                 ? Vertex()
                                                                    : slot >= 14 && slot <= 33 ? Pixel()
                                                                                               : compute);
             // Starts from default settings so that only the upscaling mode differs; TearDown
             // brings the saved ones back.
             renCombinedPostSettingsRef() = {};
             renCombinedPostSettingsRef().upscalingMode = 3;
         },
         6}, // the half-resolution block serves three dispatches and the bloom block four
        {"decompress copy", -1, -1,
         [&] {
             renSetDecompressCopyShader(&compute_->shader);
             // The copy is a free function with no pass slot, so the frame is begun by hand before
             // it records.
             context_->BeginFrame(frame_.get());
             const int32_t offset[2] = {0, 0}, rect[4] = {0, 0, 16, 16};
             renDecompressCopy(context_.get(), renGetTargetDescriptor(8, false),
                               renGetTargetDescriptor(9, false), offset, rect);
             // Can be cleared before the checks, since they read only the commands already in the
             // list.
             renSetDecompressCopyShader(nullptr);
         },
         1},
        {"htile expand without multisampling", 14, -1,
         [&] {
             static_cast<PassResolveMSAA*>(renGetPassSlot(14)->pass)->htileExpand = &compute_->shader;
             renPassSettingsRef().htileSource = &htile_[0];
             renPassSettingsRef().htileDepth = &htile_[1];
         },
         1},
        {"rotation-noise bake of the first depth clear", 1, -1,
         [&] {
             // Drops any state left by earlier frames, so that the clear recorded next counts as
             // the first one and bakes again.
             renReleaseClearPassState();
             static_cast<PassClear*>(renGetPassSlot(1)->pass)->bakeShader = &compute_->shader;
         },
         1},
    };
    for (const Case& c : cases) {
        c.setup();
        if (c.id >= 0) Frame(c.id, kDxCmd_Dispatch, c.value); // else the setup records
        const std::vector<uint32_t> bindings = DispatchBindings();
        // An empty list would otherwise satisfy a kEach case, with 0 bindings for 0 dispatches.
        // Stopping here also keeps later cases from running on a broken set-up.
        ASSERT_FALSE(bindings.empty()) << c.name;
        size_t unbound = 0, binds = 0;
        for (size_t i = 0; i < bindings.size(); ++i) {
            unbound += bindings[i] == 0;
            // A binding is fresh when it is non-zero and differs from the previous dispatch's: {2,
            // 2, 3} gives 2, and {0, 4, 4} gives 1 fresh and 1 unbound.
            binds += bindings[i] != 0 && (i == 0 || bindings[i] != bindings[i - 1]);
        }
        EXPECT_EQ(unbound, 0u) << c.name << ": dispatches run with nothing bound";
        EXPECT_EQ(binds, c.binds == kEach ? bindings.size() : c.binds) << c.name;
        // The pass must also deselect its compute block when it is done, not only select the right
        // one before binding.
        EXPECT_EQ(context_->computeBlock, kDxComputeBlockNone) << c.name;
    }
}

} // namespace
