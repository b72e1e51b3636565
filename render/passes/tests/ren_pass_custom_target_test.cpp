// The custom render-target passes as recorded and executed headless: the clear, fade and
// scroll modes, the first clear, the decal passes, and a frame with one registered target.
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_pass_custom_target.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_target_views.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/tests/ren_test_owner.h"
#include "render/ren/views/ren_passes.h"
#include "shim/d3d11/diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using d3d11::Method;

// Fixture for the custom target passes. Register puts one target in the registry and gives it a
// view, Run records a pass for that view into the context, and Steps turns the recorded list into
// a short string. The compute shaders are fake, so lists holding their dispatches are inspected
// and not executed.
class RenCustomTargetPass : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renBeginFrameViews();
        for (uintptr_t i = 0; i < 2; ++i) {
            // These nodes are filled by hand: marked as built so that recording does not wait for
            // them, and with their view masks fully set so that no slot counts as unused. The
            // shader pointers are the made-up addresses 0x1000 and 0x2000, good for comparing but
            // not for calling.
            nodes_[i].state.store(kDxShaderBuilt);
            nodes_[i].uavMask = ~0u;
            nodes_[i].srvMask[0] = ~uint64_t{0};
            nodes_[i].cs = reinterpret_cast<d3d11::ID3D11ComputeShader*>((i + 1) * 0x1000);
            shaders_[i] = {kDxShaderCompute, &nodes_[i]};
        }
        // Made once: the cases only re-register them.
        for (int32_t i = 0; i < customRT::kColourTargets; ++i) {
            DxRenderTarget& d = made_[i];
            d.width = 8 * (i + 1); // each target's size tells it apart: i + 1 scroll groups
            d.height = 8;
            d.format = customRT::TextureFormat(0);
            d.sampleCount = d.sampleQuality = 1;
            DxRenderTargetRequest request;
            DxRenderTargetRequest::Init(&request);
            ASSERT_TRUE(DxRenderTarget::Create(&d, &request));
        }
        // Ids 83 to 100 are treated as DrawCustomRenderTarget passes and share the same two scroll
        // shaders. Steps later prints A for formA and B for formB.
        for (int32_t id = 83; id <= 100; ++id) {
            auto* pass = static_cast<DrawCustomRenderTarget*>(renGetPassSlot(id)->pass);
            pass->formA = &shaders_[0];
            pass->formB = &shaders_[1];
        }
    }
    void TearDown() override {
        // The registry holds a pointer to target_, whose descriptions are copies of made_. It is
        // emptied first, so that nothing registered still refers to the textures released next.
        TearDownTarget();
        for (DxRenderTarget& d : made_)
            if (d.texture != nullptr) DxRenderTarget::Release(&d);
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }

    void TearDownTarget() {
        CustomTargetViews_Reset();
        CustomTargetRegistry_Clear();
        target_ = customRT::ClientParm{};
    }

    // One registered target with `count` 8 x 8 colour targets (and their companions), seen by
    // this frame's first view.
    void Register(uint8_t mode, int8_t count) {
        TearDownTarget(); // an empty registry, whatever ran before
        data_ = dc::tCustomRT{};
        data_.ClearMethod = mode;
        data_.TargetCount = count;
        data_.Width = data_.Height = 8;
        data_.SizeXws = data_.SizeYws = data_.SizeZws = 16.0f;
        data_.ClearFade = 2.0f;
        data_.Filename = "01234567-89AB-CDEF-0123-456789ABCDEF";
        dc::tColor* colours[2] = {&data_.TargetColor0, &data_.TargetColor1};
        for (int i = 0; i < 2; ++i) *colours[i] = {0.25f * float(i + 1), 0.5f, 0.75f, 1.0f};
        data_.TargetAlpha0 = 0.125f;
        target_.data = &data_;
        target_.clearMode = mode;
        target_.colourCount = static_cast<uint8_t>(count);
        // A bitwise copy: the descriptions share textures and views with made_, and made_ is what
        // TearDown releases. Copying again on every Register also undoes the swaps that a
        // scrolling mode made in an earlier case.
        std::memcpy(target_.descriptions, made_, sizeof made_);
        ASSERT_GE(CustomTargetRegistry_Add(Guid{7, 0, 0, 0}, &target_, &owner_, 0), 0);
        renCustomTargetViewInputs in;
        // The views are updated after the target is added, because view 0 is expected to show the
        // new registry entry.
        CustomTargetViews_Update(in);
        ASSERT_EQ(renCustomTargetView_Target(0), &target_);
    }

    // Records pass `id` for view 0 (the compute shaders are stand-ins: nothing is executed).
    void Run(int32_t id) {
        // Each view's chunk tables take frame memory: every run is a frame of its own.
        frame_->Reset();
        renBeginFrameViews();
        context_->BeginFrame(frame_.get());
        renAddView(id, 0, nullptr);
        // renAddView appends, so the view just added is the last one.
        renFrameView* view = renGetFrameView(renFrameViewCount() - 1);
        renPassSlot* slot = renGetPassSlot(id);
        renPassContext pass{context_.get()};
        slot->pass->Prepare(*view);
        slot->pass->Execute(pass, *view, *slot);
        lastView_ = view;
    }
    // What the pass did, as letters: C a colour clear (with the target's index), D a depth
    // clear, S a scroll dispatch (with its form and group count).
    std::string Steps() const {
        std::string out;
        // A dispatch packet does not name its shader, so the walk remembers the last compute
        // shader set. Whatever is not formA's pointer prints as B.
        const void* shader = nullptr;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_SetShader && p->stage == kDxStageCompute)
                shader = static_cast<const DxCmdSetShader*>(p)->shader;
            if (p->kind == kDxCmd_Clear) {
                const void* view = static_cast<const DxCmdClear*>(p)->view;
                // A clear counts as depth until its view matches one of the target's colour views.
                // A clear of description 1 thus becomes C1, and an unmatched one stays D.
                char step[3] = {'D', 0, 0};
                for (int32_t i = 0; i < customRT::kColourTargets; ++i)
                    if (view == target_.descriptions[i].rtv) step[0] = 'C', step[1] = char('0' + i);
                out += step;
            }
            if (p->kind == kDxCmd_Dispatch) {
                const auto* d = static_cast<const DxCmdDispatch*>(p);
                // One digit is printed for the group count: 8 groups give 8, and 12 would give 2.
                // The targets here need at most 8 groups in x.
                const char step[4] = {'S', shader == nodes_[0].cs ? 'A' : 'B', char('0' + d->x % 10), 0};
                out += step;
            }
        }
        return out;
    }

    rentest::ActiveOwner owner_;
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    DxShaderNode nodes_[2]{};
    DxShader shaders_[2]{};
    DxRenderTarget made_[customRT::kColourTargets]{};
    dc::tCustomRT data_{};
    customRT::ClientParm target_;
    renFrameView* lastView_ = nullptr;
};

// Targets are visited from the highest index down. For mode 3 with three targets, the swap leaves
// widths 56, 48 and 40 in targets 2, 1 and 0. At 8 pixels a group that is 7, 6 and 5 groups, hence
// SB7SB6SB5.
TEST_F(RenCustomTargetPass, ModesByPassAndTargetCount) {
    struct Case {
        int32_t pass;
        uint8_t mode;
        int8_t count;
        const char* steps;
    };
    // Target i is 8 (i + 1) wide; the scrolling modes have swapped 0-3 with 4-7 once, so a scroll
    // of drawn target i has i + 5 groups.
    const Case cases[] = {
        {83, 0, 2, ""},
        {83, 1, 6, "C5C4C3C2C1C0"},
        {84, 2, 2, "C1C0"},
        {83, 3, 3, "SB7SB6SB5"},
        {83, 4, 1, "SA5"},
        {83, 5, 4, "SA8SA7SA6SA5"},
        {83, 3, 6, ""}, // companions are 4-7: past four
                        // targets nothing scrolls
        {92, 1, 2, ""}, // the decal passes draw over what the target holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        TearDownTarget();
        // A failed ASSERT inside Register leaves Register alone, so the wrapper is needed to stop
        // this test as well.
        ASSERT_NO_FATAL_FAILURE(Register(c.mode, c.count));
        // Registration leaves firstClear at 1, which would make the pass clear instead of
        // following its mode.
        target_.firstClear = 0;
        Run(c.pass);
        EXPECT_EQ(Steps(), c.steps);
        // The view's block draws into the target's colour targets, every channel written.
        ASSERT_NE(lastView_->targets, nullptr);
        EXPECT_EQ(lastView_->targets->colour[0], c.count > 0 ? &target_.descriptions[0] : nullptr);
        // Index count is the first slot past the targets in use and has to be null: with two
        // targets, colour[2]. With eight there is no such slot, so the last one is checked
        // instead.
        EXPECT_EQ(lastView_->targets->colour[c.count < 8 ? c.count : 7],
                  c.count < 8 ? nullptr : &target_.descriptions[7]);
        EXPECT_EQ(lastView_->targets->writeMask & 0xFu, 0xFu);
    }
}

// The clearing run uses up firstClear and does not swap. Five groups mean that target 0 is 40 wide
// after a single swap; had the first run swapped too, the second would have swapped back to 8 wide
// and printed SA1.
TEST_F(RenCustomTargetPass, FirstUpdateClearsThenScrollsWithFormA) {
    Register(4, 1);
    ASSERT_EQ(target_.firstClear, 1);
    Run(83);
    EXPECT_EQ(Steps(), "C0");
    EXPECT_EQ(target_.firstClear, 0);
    Run(83);
    EXPECT_EQ(Steps(), "SA5");
}

TEST_F(RenCustomTargetPass, ScrollBlockCarriesTheShiftsCompanionAndWindFlag) {
    Register(4, 2);
    target_.scrollX = -3;
    target_.scrollY = 5;
    target_.scrollVertical = 1.5f;
    uint8_t block[kRenScrollCopyBlockBytes];
    // The arguments are target index 1, step 0.5 and mode 4. The block then holds the colour at
    // byte 0, four integers at 16, three floats at 32, the wind word at 44 and two view pointers
    // at 48.
    renScrollCopyBlock(target_, 1, 0.5f, 4, block);
    float colour[4];
    int32_t ints[4];
    float floats[3];
    uint32_t wind;
    std::memcpy(colour, block, sizeof colour);
    std::memcpy(ints, block + 16, sizeof ints);
    std::memcpy(floats, block + 32, sizeof floats);
    std::memcpy(&wind, block + 44, sizeof wind);
    // Index 1 takes TargetColor1, whose red is 0.25 x 2.
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(ints[0], -3);
    EXPECT_EQ(ints[1], 5);
    // No pass has run, so nothing is swapped: the companion of target 1 is description 1 + 4,
    // which is 48 wide.
    EXPECT_EQ(ints[2], target_.descriptions[5].width) << "companion 5's width";
    EXPECT_EQ(floats[0], 1.5f);
    EXPECT_FLOAT_EQ(floats[1], 1.0f / 16.0f) << "1 / (max(8, 8) x fade 2)";
    EXPECT_EQ(floats[2], 0.5f);
    EXPECT_EQ(wind, 1u);
    const void* views[2];
    std::memcpy(views, block + 48, sizeof views);
    // The scroll reads the companion and writes the target itself.
    EXPECT_EQ(views[0], target_.descriptions[5].srv);
    EXPECT_EQ(views[1], target_.descriptions[1].uav);
    renScrollCopyBlock(target_, 0, 0.5f, 5, block);
    std::memcpy(&wind, block + 44, sizeof wind);
    EXPECT_EQ(wind, 0u);
    data_.ClearFade = 0.0f; // no fade rate: the quotient is held, not infinite
    renScrollCopyBlock(target_, 0, 0.5f, 5, block);
    // Byte 36 is the float that held 1/16 above. With a rate of 0 the divisor 8 x 0 is raised to
    // 0.000001.
    std::memcpy(floats, block + 36, sizeof(float));
    EXPECT_EQ(floats[0], 1.0f / 0.000001f);
}

// Blend state stays in the context's render state after the run, so it is read there, while the
// recorded list still shows a single clear packet for target 0.
TEST_F(RenCustomTargetPass, FadeBlendsByTheStepTimesTheRate) {
    Register(2, 1);
    target_.firstClear = 0;
    Run(83);
    const DxBlendControl& control = context_->renderState->BlendControl(0);
    EXPECT_EQ(control.bytes[1], 1) << "blending on";
    EXPECT_EQ(control.bytes[2], 0x13);
    EXPECT_EQ(control.bytes[3], 0x14);
    EXPECT_EQ(Steps(), "C0");
}

TEST_F(RenCustomTargetPass, AFrameWithOneTargetClearsItInCustomRT0) {
    Register(1, 2);
    renCustomTargetShape shapes[kRenCustomTargetViews];
    renFrameShape shape{};
    shape.customTargetCount = renCustomTargetFrameShapes(shapes);
    shape.customTargets = shapes;
    ASSERT_EQ(shape.customTargetCount, 1);
    frame_->Reset();
    context_->BeginFrame(frame_.get());
    tb::DrawList& list = renDrawList();
    // The list is initialised before the views are built, so that building the views finds it
    // ready for their entries.
    list.Init();
    renBuildFrameViews(shape);
    bool found = false;
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        const renFrameView* v = renGetFrameView(i);
        if (v->passId == 83) {
            found = true;
            EXPECT_STREQ(renGetPassName(83), "CustomRT0");
            EXPECT_EQ(v->value, 0);
            EXPECT_EQ(v->view, CustomTargetView_Get(0)->record) << "drawn with the target's own view";
        }
        EXPECT_FALSE(v->passId > 83 && v->passId <= 100) << "one target, one view";
    }
    EXPECT_TRUE(found);
    // The entry has room for 31 characters and a terminator: the six of the prefix and 25 of the
    // file name.
    EXPECT_STREQ(renCustomTargetDisplayName(0), "CRT0: 01234567-89AB-CDEF-0123-4") << "cut to its entry";
    list.Process(frame_.get(), nullptr);
    DxGfxContext* contexts[tb::DrawList::kMaxChunks];
    const uint32_t count = list.TakeRecordedContexts(contexts);
    // The log is emptied and switched on just for the execution, so it holds this frame's calls
    // and nothing from the set-up.
    d3d11::ResetDiagnostics();
    d3d11::SetCallLogging(true);
    for (uint32_t i = 0; i < count; ++i) DxCommandList_Execute(&contexts[i]->list, DxGetImmediateContext());
    d3d11::SetCallLogging(false);
    // Target 1 then target 0, among the frame's other clears.
    const uint64_t first = target_.descriptions[0].rtv->LayerId();
    const uint64_t second = target_.descriptions[1].rtv->LayerId();
    std::vector<uint64_t> ours;
    for (const d3d11::CallRecord& r : d3d11::GetCallLog())
        if (r.method == Method::kClearRenderTargetView && (r.args[0] == first || r.args[0] == second))
            ours.push_back(r.args[0]);
    EXPECT_EQ(ours, (std::vector<uint64_t>{second, first}));
    list.Clear();
    list.Release();
}

} // namespace
