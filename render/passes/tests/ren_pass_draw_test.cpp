// The frame's passes recorded into a context and executed by the headless device: what they
// leave in the targets and what reaches the device.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/ren_pass_clear.h"
#include "render/passes/ren_pass_debug.h"
#include "render/passes/ren_pass_depth.h"
#include "render/passes/ren_pass_fog.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_lens_flare.h"
#include "render/passes/ren_pass_luminance.h"
#include "render/passes/ren_pass_lut.h"
#include "render/passes/ren_pass_post.h"
#include "render/passes/ren_pass_screen.h"
#include "render/passes/ren_pass_screenshot.h"
#include "render/passes/ren_pass_shadow_clear.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/draw/ren_chunks.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/lights/ren_shadow_views.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/d3d11/shader_bytecode.h"
#include "shim/upscale/ngx.h"
#include "shim/win32/known_folder.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using d3d11::Method;

using rentest::kHeight;
using rentest::kWidth;
using rentest::ReleaseSmallTargets;
using rentest::SmallTargets;

using rentest::TestShader;

// The fixture's test camera over the whole target; the index of the main view.
int32_t UpdateTestCameraViews(AtomicFrameAllocator* frame) {
    return rentest::UpdateTestCamera(frame);
}

// Base fixture of the pass tests. AddView appends a frame view, Run records its pass into
// context_, Packets reads the recorded list, and Execute plays the list on the headless device and
// then empties it. Look at Packets before Execute, and at Calls or Texel after it. The pass table
// is shared, so a setting made on a pass lasts beyond one Run.
class RenPassDraw : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        // This hook runs after the base set-up and before StartPassFrame, which is the last moment
        // at which a derived fixture can still influence how the device is made.
        BeforeDevice();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renBeginFrameViews();
    }
    void TearDown() override {
        // Both setters take pointers that tests fill with locals or lambdas. They are cleared here
        // so that a later test does not read a light set that has gone out of scope.
        renSetChunkLightSets(nullptr, nullptr);
        renSetMirrorSelector(nullptr);
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }

    // What a fixture sets up before the device is made (its adapter, its kits).
    virtual void BeforeDevice() {}

    // The frame's test camera over the whole target; the index of the main view.
    int32_t UpdateTestCamera() { return UpdateTestCameraViews(frame_.get()); }

    // The returned pointer is the last view in the shared list. With the default value of -1 the
    // view carries no caller value, and a test may still change the view before Run.
    renFrameView* AddView(int32_t passId, const void* view = nullptr) {
        renAddView(passId, -1, view);
        return renGetFrameView(renFrameViewCount() - 1);
    }
    // Prepare comes before Execute, as some passes choose data in Prepare that Execute then uses.
    // Both are called directly here, without going through the draw list.
    void Run(renFrameView* view) {
        renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(view->passId));
        renPassContext pass{context_.get()};
        slot->pass->Prepare(*view);
        slot->pass->Execute(pass, *view, *slot);
    }
    // The diagnostics are reset first, so Calls reports this execution alone. With log false the
    // log ends up empty. BeginFrame at the end discards the packets, so pointers obtained from
    // Packets are of no use afterwards.
    void Execute(bool log = true) {
        d3d11::ResetDiagnostics();
        d3d11::SetCallLogging(log);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        d3d11::SetCallLogging(false);
        context_->BeginFrame(frame_.get());
    }
    // Processes the list, then executes its recorded chunk contexts with the call log on; the
    // count of contexts.
    uint32_t ExecuteList(tb::DrawList& list) { return rentest::ExecuteRecordedList(list, frame_.get()); }
    // The code combines a packet's kind and stage, so one number selects, for example, clears
    // (0xFF26) or dispatches (0xFF1C). The pointers refer to the context's own list and last until
    // its next BeginFrame.
    std::vector<const DxCommand*> Packets(uint16_t code) const {
        std::vector<const DxCommand*> out;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next)
            if (DxCmd_Code(p->kind, p->stage) == code) out.push_back(p);
        return out;
    }
    static std::vector<d3d11::CallRecord> Calls(Method method) {
        std::vector<d3d11::CallRecord> out;
        for (const d3d11::CallRecord& r : d3d11::GetCallLog())
            if (r.method == method) out.push_back(r);
        return out;
    }
    // One texel of a target through a staging copy.
    static uint32_t Texel(const DxRenderTarget* target, uint32_t x, uint32_t y) {
        // A staging texture may not have bind flags, so the target's description is reused with
        // those and the misc flags cleared and CPU reading switched on. 0xDEADBEEF is what comes
        // back when the copy cannot be created or mapped.
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        target->texture->GetDesc(&desc);
        desc.Usage = d3d11::D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = d3d11::D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        d3d11::ID3D11Texture2D* staging = nullptr;
        if (DxGetDevice()->CreateTexture2D(&desc, nullptr, &staging) != dxgi::S_OK) return 0xDEADBEEF;
        d3d11::ID3D11DeviceContext* immediate = DxGetImmediateContext();
        immediate->CopyResource(staging, target->texture);
        d3d11::D3D11_MAPPED_SUBRESOURCE mapped{};
        uint32_t texel = 0xDEADBEEF;
        if (immediate->Map(staging, 0, d3d11::D3D11_MAP_READ, 0, &mapped) == dxgi::S_OK) {
            // Rows are RowPitch bytes apart, which may exceed width x 4, and a texel is taken as 4
            // raw bytes. The value is therefore packed in the target's own format and fits
            // comparisons between texels of equal format.
            std::memcpy(&texel, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
            immediate->Unmap(staging, 0);
        }
        staging->Release();
        return texel;
    }
    // Recording and executing are done in one go, so whatever was already pending in the context
    // is executed with the clear. The log is off, which keeps the clear out of Calls.
    void ClearTarget(int32_t id, float r, float g, float b) {
        const float colour[4] = {r, g, b, 1.0f};
        context_->Clear(renGetTargetDescriptor(id, false), colour, 1.0f, 0);
        Execute(false);
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
};

// Two texels of the frame's 10-bit targets within two steps per colour channel (the power
// rounds on quantised channels), alpha equal.
bool Near(uint32_t a, uint32_t b) {
    // The shifts 0, 10 and 20 visit the three 10-bit channels, and the top two bits are compared
    // exactly. Values 1023 and 1021 count as near, 1023 and 1020 do not.
    for (int shift = 0; shift < 30; shift += 10) {
        const int d = static_cast<int>((a >> shift) & 0x3FF) - static_cast<int>((b >> shift) & 0x3FF);
        if (d < -2 || d > 2) return false;
    }
    return (a >> 30) == (b >> 30);
}

// The expected colour is not computed in bits: target 1 is cleared with the colour raised to the
// exponent and read back, so it goes through the same format rounding as the pass's output. The
// pass then has to reproduce that texel from target 0.
TEST_F(RenPassDraw, GammaDrawsTheFrameBufferThroughTheBrightnessCurve) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramGamma);
    renPassSlot* slot = renGetPassSlot(3);
    slot->targets.vertexShader = &vertex.shader;
    slot->targets.pixelShader = &pixel.shader;
    const DxRenderTarget* presented = renGetTargetDescriptor(1, false);
    ASSERT_NE(presented->texture, nullptr);
    const float frame[3] = {0.25f, 0.75f, 0.5f};
    const int32_t saved = renPassSettingsRef().brightness;
    for (const int32_t brightness : {0, 50, 100}) {
        SCOPED_TRACE(brightness);
        // Worked for the first channel, 0.25: brightness 0 squares it to 0.0625, 50 leaves it at
        // 0.25, and 100 raises it to the power 0.75, about 0.354.
        const float e = brightness == 0 ? 2.0f : brightness == 50 ? 1.0f : 0.75f;
        ClearTarget(1, std::pow(frame[0], e), std::pow(frame[1], e), std::pow(frame[2], e));
        const uint32_t expected = Texel(presented, 5, 5);
        ClearTarget(0, frame[0], frame[1], frame[2]);
        // Overwrites the reference colour with a different one after it has been read. Without
        // this, a pass that drew nothing would still match.
        ClearTarget(1, 0.5f, 0.0f, 0.5f);
        renPassSettingsRef().brightness = brightness;
        Run(AddView(3));
        Execute();
        EXPECT_EQ(Calls(Method::kClearState).size(), 1u);
        EXPECT_EQ(Calls(Method::kDraw).size(), 1u);
        EXPECT_TRUE(Near(Texel(presented, 5, 5), expected))
            << std::hex << Texel(presented, 5, 5) << " " << expected;
        EXPECT_TRUE(Near(Texel(presented, kWidth - 1, kHeight - 1), expected));
    }
    renPassSettingsRef().brightness = saved;
    // The frame clear looks at whether the gamma pass can draw. While both shaders are set, one
    // clear is recorded; once the pixel shader is gone, the presented buffer needs its own clear
    // and the count below becomes 2.
    renClearFrameTargets(context_.get(), kRenFrameClearColour);
    EXPECT_EQ(Packets(0xFF26).size(), 1u) << "the presented buffer is the gamma pass's";
    Execute(false);

    // Without its shaders the pass draws nothing, and the frame's clear keeps the presented buffer.
    slot->targets.pixelShader = nullptr;
    Run(AddView(3));
    Execute();
    EXPECT_EQ(Calls(Method::kDraw).size(), 0u);
    renClearFrameTargets(context_.get(), kRenFrameClearColour);
    EXPECT_EQ(Packets(0xFF26).size(), 2u);
}

// Between 0 and 50 the exponent falls linearly from 2 to 1, so 25 gives 1.5. Between 50 and 100 it
// falls from 1 to 0.75, so 75 gives 0.875. Brightness outside 0 to 100 is clamped, HDR output
// forces 1, and the override wins over HDR.
TEST_F(RenPassDraw, GammaExponentFollowsBrightness) {
    const PassGammaAdjust gamma;
    struct Row {
        int32_t brightness;
        bool hdr;
        float exponent;
    };
    const Row rows[] = {{0, false, 2.0f},    {25, false, 1.5f},   {50, false, 1.0f},  {75, false, 0.875f},
                        {100, false, 0.75f}, {150, false, 0.75f}, {-20, false, 2.0f}, {0, true, 1.0f}};
    for (const Row& row : rows) {
        renPassSettings settings;
        settings.brightness = row.brightness;
        settings.hdrOutput = row.hdr;
        EXPECT_FLOAT_EQ(gamma.Exponent(settings), row.exponent) << row.brightness << (row.hdr ? " HDR" : "");
    }
    PassGammaAdjust forced;
    forced.overrideOn = 1;
    forced.overrideExponent = 1.7f;
    renPassSettings hdr;
    hdr.hdrOutput = true;
    EXPECT_FLOAT_EQ(forced.Exponent(hdr), 1.7f);
}

TEST_F(RenPassDraw, ClearsEachBoundTargetWithItsColour) {
    const float colours[8][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0, 1}};
    PassClear eight(colours);
    EXPECT_EQ(eight.depth, 1.0f);
    // The single-colour form fills entry 0 and leaves the other entries at zero, which the read of
    // colours[1] confirms. The depth value is given explicitly here, whereas the eight-colour form
    // defaults to 1.
    PassClear one({0.2f, 0.3f, 0.4f, 1.0f}, 0.0f);
    EXPECT_EQ(one.colours[1][0], 0.0f);
    PassClear empty;
    EXPECT_EQ(empty.depth, 0.0f);

    // A view with colour targets 0 and 3 and a depth target: three clears, colours 0 and 3.
    renFrameView* view = AddView(2);
    // Slots 1 and 2 are left unbound between two bound ones. The pass has to skip the gap and
    // still use colour 3 for slot 3, not the second colour in its table.
    renPassTargets block;
    block.colour[0] = renGetTargetDescriptor(8, false);
    block.colour[3] = renGetTargetDescriptor(9, false);
    block.depth = renGetTargetDescriptor(2, false);
    view->targets = &block;
    renPassSlot* slot = renGetPassSlot(2);
    renPassContext pass{context_.get()};
    for (PassClear* clear : {&eight, &one}) {
        // Empties the list between the two passes, so the count of three belongs to one pass.
        context_->BeginFrame(frame_.get());
        clear->Execute(pass, *view, *slot);
        const std::vector<const DxCommand*> clears = Packets(0xFF26);
        ASSERT_EQ(clears.size(), 3u);
        // The depth clear comes first. Its packet has the depth flag set and carries the clear
        // depth in the first colour component, so colour[0] is compared with the pass's depth.
        const auto* depth = static_cast<const DxCmdClear*>(clears[0]);
        EXPECT_EQ(depth->depth, 1);
        EXPECT_EQ(depth->colour[0], clear->depth);
        EXPECT_EQ(depth->stencil, 0);
        EXPECT_EQ(static_cast<const DxCmdClear*>(clears[1])->colour[0], clear->colours[0][0]);
        // Component 1 of entry 3 tells the passes apart: 0.5 for the eight-colour pass and 0 for
        // the one that has a single colour.
        EXPECT_EQ(static_cast<const DxCmdClear*>(clears[2])->colour[1], clear->colours[3][1]);
    }
}

// The bake is tried on every depth-only run but happens once, when a shader is present and nothing
// has been baked. The counter copy has no such memory and is recorded in both frames, which is why
// the totals are one dispatch and two copies.
TEST_F(RenPassDraw, FirstDepthClearBakesOnceAndResetsTheCounterEveryFrame) {
    TestShader bake(d3d11::D3D11_SHVER_COMPUTE_SHADER);
    ASSERT_NE(renGpuDebugger(), nullptr);
    renPassSlot* slot = renGetPassSlot(1);
    auto* clear = dynamic_cast<PassClear*>(slot->pass);
    ASSERT_NE(clear, nullptr);
    renFrameView* view = AddView(1); // depth only: no colour target 0
    Run(view);
    EXPECT_TRUE(Packets(0xFF1C).empty()); // no bake shader: nothing baked yet
    EXPECT_FALSE(renRotationNoiseBaked());
    Execute(false);
    clear->bakeShader = &bake.shader;
    size_t dispatches = 0, copies = 0;
    for (int frame = 0; frame < 2; ++frame) {
        clear->BeginFrame(*view);
        Run(view);
        dispatches += Packets(0xFF1C).size();
        // Other copies may share this packet code, so a copy is counted when its destination is
        // the debugger's capture counter.
        for (const DxCommand* p : Packets(0xFF1E))
            copies += static_cast<const DxCmdCopyResource*>(p)->destination ==
                      DxBuffer::WaitReady(renGpuDebugger()->CaptureCounter())->buffer;
        Execute(false);
    }
    EXPECT_TRUE(renRotationNoiseBaked());
    EXPECT_EQ(dispatches, 1u);
    EXPECT_EQ(copies, 2u);
    ASSERT_NE(renRotationBuffer(), nullptr);
    EXPECT_EQ(renRotationBuffer()->size, static_cast<int32_t>(kRenRotationBytes));

    // With colour target 0 bound the pass does no frame work.
    renPassTargets block = *view->targets;
    block.colour[0] = renGetTargetDescriptor(8, false);
    view->targets = &block;
    Run(view);
    EXPECT_TRUE(Packets(0xFF1E).empty());
    EXPECT_TRUE(Packets(0xFF1C).empty());
    // The pass object outlives this test while the shader is a local, so the pointer has to be
    // taken back.
    clear->bakeShader = nullptr;
}

// Components 0 and 1 are the sine and cosine of one angle, so their squares add up to 1 and atan2
// recovers the angle. A negative result is moved up one turn: minus a quarter turn gives -0.25 + 1
// = 0.75. In that form the entries must ascend.
TEST_F(RenPassDraw, RotationEntriesPairSortedAnglesWithTheSequence) {
    static float entries[kRenRotationEntries][4];
    renBuildRotationEntries(entries);
    EXPECT_FLOAT_EQ(entries[0][2], 0.01f); // the sequence starts at 0.01
    float previous = -1.0f;
    for (int32_t i = 0; i < kRenRotationEntries; ++i) {
        EXPECT_NEAR(entries[i][0] * entries[i][0] + entries[i][1] * entries[i][1], 1.0f, 1e-5f);
        const float angle = std::atan2(entries[i][0], entries[i][1]);
        const float u = angle < 0 ? angle / 6.2831853f + 1.0f : angle / 6.2831853f;
        EXPECT_GE(u + 1e-5f, previous) << i; // ascending u
        previous = u;
        EXPECT_EQ(entries[i][3], 0.0f);
    }
}

// Scale 95 leaves 5 percent free: 96 pixels across and 54 down, half on each side. That is 48 and
// 27, with the left border one pixel wider at 49. Scale 80 gives the 96 and 54 of scale 90, so the
// scale is held there, and 130 behaves like 100. At full scale, moving x from 50 to 60 opens a
// single left border.
TEST_F(RenPassDraw, RescaleBorders) {
    struct Row {
        int32_t scale, x, y;
        std::vector<PassRescale::Rect> borders;
    };
    const Row rows[] = {
        {95, 50, 50, {{0, 0, 49, 1080}, {0, 0, 1920, 27}, {1872, 0, 48, 1080}, {0, 1053, 1920, 27}}},
        {100, 60, 50, {{0, 0, 20, 1080}}},
        {80, 50, 50, {{0, 0, 97, 1080}, {0, 0, 1920, 54}, {1824, 0, 96, 1080}, {0, 1026, 1920, 54}}},
        {100, 50, 50, {}},
        {130, 50, 50, {}},
    };
    for (const Row& row : rows) {
        PassRescale::Rect out[4];
        // The return value is the number of rectangles written. The output array has room for the
        // largest case, four borders, and entries past the count are not compared.
        const int32_t n = PassRescale::Borders(row.scale, row.x, row.y, 1920, 1080, out);
        ASSERT_EQ(n, static_cast<int32_t>(row.borders.size())) << row.scale << " " << row.x;
        for (int32_t i = 0; i < n; ++i) {
            const PassRescale::Rect& e = row.borders[static_cast<size_t>(i)];
            EXPECT_EQ(out[i].x, e.x) << row.scale << " border " << i;
            EXPECT_EQ(out[i].y, e.y) << row.scale << " border " << i;
            EXPECT_EQ(out[i].w, e.w) << row.scale << " border " << i;
            EXPECT_EQ(out[i].h, e.h) << row.scale << " border " << i;
        }
    }
}

// At 90 percent on a 64 x 36 target about 3 pixels are free at the left and right and about 2 at
// the top and bottom. Pixel (32, 18) therefore lies in the picture, while (0, 18), (32, 0) and
// (63, 35) lie in borders.
TEST_F(RenPassDraw, RescaleFillsOnlyTheBorders) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramFill);
    auto* rescale = dynamic_cast<PassRescale*>(renGetPassSlot(65)->pass);
    ASSERT_NE(rescale, nullptr);
    rescale->fillVertex = &vertex.shader;
    rescale->fillPixel = &pixel.shader;
    const DxRenderTarget* frame = renGetTargetDescriptor(0, false);
    // The frame is made white first, so that a filled border can be told from the untouched
    // picture by comparing raw texels.
    ClearTarget(0, 1.0f, 1.0f, 1.0f);
    const uint32_t white = Texel(frame, 32, 18);
    renPassSettingsRef().displayArea[0] = 90;
    Run(AddView(65));
    Execute();
    EXPECT_EQ(Calls(Method::kDraw).size(), 4u);
    EXPECT_EQ(Texel(frame, 32, 18), white); // the picture stays
    EXPECT_NE(Texel(frame, 0, 18), white);  // the left border is cleared
    EXPECT_NE(Texel(frame, 32, 0), white);  // the top border
    EXPECT_NE(Texel(frame, 63, 35), white); // the bottom-right corner
}

// The four passes share one list. Pass 5 records an overlap packet with parameter 1 and pass 6 one
// with 0, while pass 29 between them accounts for the one state clear and the one draw.
TEST_F(RenPassDraw, CopyResolveAndOverlapPacketStreams) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramCopy);
    renPassSlot* copySlot = renGetPassSlot(29);
    copySlot->targets.vertexShader = &vertex.shader;
    copySlot->targets.pixelShader = &pixel.shader;
    Run(AddView(5));
    Run(AddView(29));
    Run(AddView(6));
    Run(AddView(5));
    const std::vector<const DxCommand*> overlaps = Packets(0xFF31);
    ASSERT_EQ(overlaps.size(), 3u);
    EXPECT_EQ(overlaps[0]->param, 1);
    EXPECT_EQ(overlaps[1]->param, 0);
    EXPECT_EQ(overlaps[2]->param, 1); // the passes do not pair themselves
    Execute();
    EXPECT_EQ(Calls(Method::kClearState).size(), 1u);
    EXPECT_EQ(Calls(Method::kDraw).size(), 1u);

    // A resolve view without targets: the whole 1,920 x 1,080 fallback at 0, 0.
    renFrameView* resolve = AddView(18);
    // An empty block, not a null pointer: the pass finds neither a colour nor a depth target to
    // take a size from and uses its fallback.
    renPassTargets none;
    resolve->targets = &none;
    Run(resolve);
    // Several viewport packets may be in the list, so the last one is taken, which is the one in
    // force when the pass ends.
    auto* viewport = static_cast<const DxCmdSetViewport*>(Packets(0xFF09).back());
    EXPECT_EQ(viewport->viewport.Width, 1920.0f);
    EXPECT_EQ(viewport->viewport.Height, 1080.0f);
    EXPECT_EQ(viewport->viewport.TopLeftX, 0.0f);
    EXPECT_EQ(viewport->viewport.MaxDepth, 1.0f);
    // With its depth target: that size.
    Run(AddView(38));
    viewport = static_cast<const DxCmdSetViewport*>(Packets(0xFF09).back());
    EXPECT_EQ(viewport->viewport.Width, static_cast<float>(kWidth));
    Execute();
    const std::vector<d3d11::CallRecord> scissors = Calls(Method::kRSSetScissorRects);
    EXPECT_FALSE(scissors.empty());
}

// Without multisampling the pass expands the buffer with a dispatch; with it, the pass draws a
// resolve. The two are exclusive, so each half checks that the other kind of call is absent.
TEST_F(RenPassDraw, MsaaResolveDrawsOrExpandsTheHtile) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER);
    TestShader expand(d3d11::D3D11_SHVER_COMPUTE_SHADER);
    auto* resolve = dynamic_cast<PassResolveMSAA*>(renGetPassSlot(14)->pass);
    ASSERT_NE(resolve, nullptr);
    resolve->resolveVertex = &vertex.shader;
    resolve->resolvePixel = &pixel.shader;
    resolve->htileExpand = &expand.shader;
    DxBuffer htile[2]{};
    for (DxBuffer& b : htile) {
        b.size = 65536;
        b.stride = 4;
        b.kind = kDxBufKindReadWriteViews;
        b.format = kPixelR32;
        ASSERT_TRUE(DxBuffer::CreateAsync(&b, nullptr, 0));
    }
    renPassSettings& settings = renPassSettingsRef();
    settings.htileSource = &htile[0];
    settings.htileDepth = &htile[1];
    Run(AddView(14));
    Execute();
    const std::vector<d3d11::CallRecord> dispatches = Calls(Method::kDispatch);
    ASSERT_EQ(dispatches.size(), 1u);
    // The buffer has 65536 bytes in elements of 4 bytes, so 16384 elements. Spread over 256
    // groups, that is 64 elements a group.
    EXPECT_EQ(dispatches[0].args[0], 256u);
    EXPECT_EQ(dispatches[0].args[1], 1u);
    EXPECT_EQ(Calls(Method::kDraw).size(), 0u);

    settings.multisampling = true; // switched on between frames
    Run(AddView(14));
    Execute();
    EXPECT_EQ(Calls(Method::kDispatch).size(), 0u);
    EXPECT_EQ(Calls(Method::kDraw).size(), 1u);
    // The settings are shared and hold the addresses of the two local buffers, so they are cleared
    // before the buffers are released.
    settings.htileSource = settings.htileDepth = nullptr;
    for (DxBuffer& b : htile) DxBuffer::Release(&b);
}

// The source holds 1 to 16 in row order. Float 17, row 0 and column 1 of the second matrix, must
// equal source element 4, which is 5; a plain copy would give 2. Floats 15 and 32 lie just outside
// and must keep their -1.
TEST_F(RenPassDraw, SecondMatrixIsTheTransposeInRowsFourToSeven) {
    Mat44 m;
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
    std::memcpy(&m, values, sizeof values);
    float block[120];
    for (float& f : block) f = -1.0f;
    ClearBackgroundConstants::SetSecondMatrix(block, m);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(block[16 + row * 4 + column], values[column * 4 + row]) << row << "," << column;
    EXPECT_EQ(block[15], -1.0f);
    EXPECT_EQ(block[32], -1.0f);
}

// Copying the bytes avoids reading a float through a byte pointer, and works at offsets of
// whatever alignment.
float FloatAt(const uint8_t* block, uint32_t offset) {
    float f;
    std::memcpy(&f, block + offset, 4);
    return f;
}
int32_t IntAt(const uint8_t* block, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
// Handles in these blocks are plain pointers of 8 bytes, so this reader assumes a 64-bit build.
const void* PointerAt(const uint8_t* block, uint32_t offset) {
    const void* p;
    std::memcpy(&p, block + offset, 8);
    return p;
}

// Fill writes one block in two forms: with a null mirror pointer word 464 is 12, with a mirror
// plane it is 16. The camera's fourth row is its position and turns up from byte 148 on, so x = 1
// is at 148 and z = 3 at 156.
TEST_F(RenPassDraw, BackgroundClearBlocks) {
    renView view{};
    view.lightingIndex = 0;
    view.camera.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    renFrameView frameView{};
    frameView.view = &view;
    alignas(64) uint8_t block[ClearBackgroundConstants::kBlockBytes];
    PassClearBackground::Fill(block, frameView, nullptr);
    const renLightingEnvironment& env = renLightingEnvironment_Get(0);
    EXPECT_EQ(IntAt(block, 464), 12);
    EXPECT_EQ(IntAt(block, 140), 0);
    EXPECT_EQ(IntAt(block, 144), 1);
    EXPECT_EQ(FloatAt(block, 148), 1.0f);
    EXPECT_EQ(FloatAt(block, 156), 3.0f);
    EXPECT_EQ(FloatAt(block, 176), renBackgroundExposureScale(env.exposure));
    ASSERT_EQ(env.environmentMap, nullptr);
    ASSERT_NE(renDefaultTexture(kRenDefaultSixSlice), nullptr);
    // The lighting environment has no map of its own, so the handle must be the six-slice
    // placeholder and not null.
    EXPECT_EQ(PointerAt(block, 488), renDefaultTexture(kRenDefaultSixSlice)->srv);

    // Exposure clamps: 0 at -10 and below, 2^20 at 20 and above.
    EXPECT_EQ(renBackgroundExposureScale(-12.0f), 0.0f);
    EXPECT_EQ(renBackgroundExposureScale(-10.0f), 0.0f);
    EXPECT_EQ(renBackgroundExposureScale(25.0f), 1048576.0f);

    // The mirror form without a chosen mirror: (0, 1, 0, 0); a zero width integer divides as 1.
    PassClearBackgroundWithEnvMap mirror;
    // Prepare chooses the mirror value and Fill writes it, so Prepare has to run first. With no
    // selector set it falls back to the default checked below.
    mirror.Prepare(frameView);
    view.params.integers[0] = 0;
    PassClearBackground::Fill(block, frameView, mirror.mirror);
    EXPECT_EQ(IntAt(block, 464), 16);
    EXPECT_EQ(IntAt(block, 160), 1);
    const float expected[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(block, 240 + 4 * i), expected[i]);
    EXPECT_EQ(FloatAt(block, 216), 1.0f);
    // 1080 / 128 is 8.4375, and byte 228 holds the negative of its reciprocal, about -0.1185.
    EXPECT_EQ(FloatAt(block, 220), 1080.0f / 128.0f);
    EXPECT_FLOAT_EQ(FloatAt(block, 228), -128.0f / 1080.0f);
    // The selector fills two floats, and the last component of the mirror value stays 0. The
    // lambda captures nothing, which lets it be passed as a plain function pointer. TearDown
    // removes it.
    renSetMirrorSelector([](const void*, float environment[2]) {
        environment[0] = 0.25f;
        environment[1] = 0.5f;
        return true;
    });
    // The value is renewed on Prepare, so a selector installed after the previous call shows up
    // here and not before.
    mirror.Prepare(frameView);
    EXPECT_EQ(mirror.mirror[0], 0.25f);
    EXPECT_EQ(mirror.mirror[3], 0.0f);
}

// The background clear's run before the depth downsample writes the velocity alone; the run
// after the lighting writes the light too.
TEST_F(RenPassDraw, BackgroundClearBeforeTheLightingWritesTheVelocityOnly) {
    // The pixel shader below names the CPU program kRenCpuSetColour, which has to be registered
    // before the draw executes.
    renRegisterCpuPrograms();
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, kRenCpuSetColour);
    renPassSlot* slot = renGetPassSlot(44);
    slot->targets.vertexShader = &vertex.shader;
    slot->targets.pixelShader = &pixel.shader;
    const DxRenderTarget* light = renGetTargetDescriptor(14, false);
    const DxRenderTarget* velocity = renGetTargetDescriptor(24, false);
    ASSERT_NE(light->texture, nullptr);
    ASSERT_NE(velocity->texture, nullptr);
    renView view{};
    // Both targets start as the same grey and are read before the pass. The draw happens in both
    // cases, so it is the changed or unchanged texel, not the draw count, that shows which outputs
    // were written.
    for (const bool velocityOnly : {true, false}) {
        SCOPED_TRACE(velocityOnly);
        ClearTarget(14, 0.5f, 0.5f, 0.5f);
        ClearTarget(24, 0.5f, 0.5f, 0.5f);
        const uint32_t lightBefore = Texel(light, 3, 3), velocityBefore = Texel(velocity, 3, 3);
        // The mode travels as the view's caller value: kRenBackgroundVelocityOnly restricts the
        // outputs, and -1 is an ordinary run.
        renAddView(44, velocityOnly ? kRenBackgroundVelocityOnly : -1, &view);
        Run(renGetFrameView(renFrameViewCount() - 1));
        Execute();
        ASSERT_EQ(Calls(Method::kDraw).size(), 1u);
        EXPECT_NE(Texel(velocity, 3, 3), velocityBefore);
        if (velocityOnly)
            EXPECT_EQ(Texel(light, 3, 3), lightBefore);
        else
            EXPECT_NE(Texel(light, 3, 3), lightBefore);
    }
}

TEST_F(RenPassDraw, FadeDrawsWithTheLightingIndexColour) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramFill);
    renPassSlot* slot = renGetPassSlot(56);
    slot->targets.vertexShader = &vertex.shader;
    slot->targets.pixelShader = &pixel.shader;
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // A blue fade over a target cleared to red, so a draw that uses the fade colour has to change
    // the texel. The colour is shared state and is set back to zero at the end.
    renSetFadeColourA(colour);
    const renView* main = renGetFixedView(0);
    ASSERT_NE(main, nullptr);
    // The alias gives the id of the colour target in use at the moment, so the clear, the pass and
    // the read all refer to the same target.
    const DxRenderTarget* target = renGetTargetDescriptor(renCurrentColourAlias(), false);
    ASSERT_NE(target, nullptr);
    ClearTarget(renCurrentColourAlias(), 1.0f, 0.0f, 0.0f);
    const uint32_t red = Texel(target, 3, 3);
    Run(AddView(56, main));
    Execute();
    EXPECT_EQ(Calls(Method::kDraw).size(), 1u);
    EXPECT_NE(Texel(target, 3, 3), red);
    const float zero[4] = {};
    renSetFadeColourA(zero);
}

// Adding a view already builds its chunk tables, so no pass is run here. The vertex table's header
// is followed directly by its data, kRenChunkHeaderBytes further on. An expected second size of 0
// stands for a view without a pixel table, as for pass 43.
TEST_F(RenPassDraw, ChunkTablesBySlot) {
    struct Row {
        int32_t passId;
        uint32_t first, second;
    };
    // 46: slot 5, forward; 43: slot 4; 10: slot 2; 20: slot 1; 45: slot 4; 24: slot 8.
    const Row rows[] = {{46, 13896, 1552}, {43, 360, 0}, {10, 112, 0}, {20, 272, 408}, {24, 272, 96}};
    for (const Row& row : rows) {
        renFrameView* view = AddView(row.passId);
        const auto* first = static_cast<const renChunkTableHeader*>(view->vertexData);
        ASSERT_NE(first, nullptr) << row.passId;
        EXPECT_EQ(first->size, row.first) << row.passId;
        EXPECT_EQ(first->data, reinterpret_cast<const uint8_t*>(first) + kRenChunkHeaderBytes);
        const auto* second = static_cast<const renChunkTableHeader*>(view->pixelData);
        EXPECT_EQ(second != nullptr ? second->size : 0u, row.second) << row.passId;
    }
    // Both sizes start at 1, so the zeros expected for slot 0 must have been written by the call.
    uint32_t first = 1, second = 1;
    renChunkTableSizes(0, &first, &second);
    EXPECT_EQ(first + second, 0u); // slot 0 sets nothing
    renChunkTableSizes(17, &first, &second);
    EXPECT_EQ(first, 48u);
    renChunkTableSizes(9, &first, &second);
    EXPECT_EQ(first, 1464u);
    renChunkTableSizes(10, &first, &second);
    EXPECT_EQ(second, 28u);
}

// The light block is 12240 bytes of one value, copied to byte 928 of the table. Checking bytes 928
// and 928 + 12239 covers both ends of the copy.
TEST_F(RenPassDraw, ChunkLightDataAndShadowMaps) {
    renPassSettingsRef().qualityLevel = 2;
    std::vector<uint8_t> lights(12240, 0x5A);
    int shadowA = 0, shadowB = 0;
    renChunkLightSet set0;
    set0.lightBlock = lights.data();
    set0.shadowMaps[0] = &shadowA;
    set0.shadowMaps[1] = &shadowB;
    set0.shadowCount = 2;
    renSetChunkLightSets(&set0, nullptr);
    renView view{};
    view.camera.r[3] = Vec4_Set(4.0f, 5.0f, 6.0f, 1.0f);
    renFrameView* frameView = AddView(46, &view);
    Run(frameView);
    // The table is read after the pass has run, through the data pointer in the header, so the
    // offsets below count from the data and not from the header.
    const auto* data =
        static_cast<const uint8_t*>(static_cast<const renChunkTableHeader*>(frameView->vertexData)->data);
    EXPECT_EQ(FloatAt(data, 0), 3072.0f);
    EXPECT_EQ(FloatAt(data, 4), 1.0f / 3072.0f);
    EXPECT_EQ(FloatAt(data, 8), 12288.0f);
    EXPECT_EQ(FloatAt(data, 20), 1.0f / 6144.0f);
    EXPECT_EQ(data[928], 0x5A);
    EXPECT_EQ(data[928 + 12239], 0x5A);
    EXPECT_EQ(FloatAt(data, 13552), 4.0f);
    EXPECT_EQ(FloatAt(data, 13560), 6.0f);
    const void* defaultTexture = renDefaultTexture(kRenDefault2D)->srv;
    // The handles start at byte 13744 and take 8 bytes each, so the shadow maps begin at handle
    // 11, byte 13832. Two maps are supplied; the two slots after them must hold the default 2D
    // texture, not null.
    const uint32_t shadows = 13744 + 11 * 8;
    EXPECT_EQ(PointerAt(data, shadows), &shadowA);
    EXPECT_EQ(PointerAt(data, shadows + 8), &shadowB);
    EXPECT_EQ(PointerAt(data, shadows + 16), defaultTexture);
    EXPECT_EQ(PointerAt(data, shadows + 24), defaultTexture);
    auto* chunks = dynamic_cast<DrawChunks*>(renGetPassSlot(46)->pass);
    EXPECT_EQ(chunks->marks[frameView->instance], 0);
    renPassSettingsRef().qualityLevel = 1;
}

// A light is 80 bytes, and its first byte is set to its index as a tag. The word at byte 12
// qualifies a light when bit 31 is set and bit 30 is clear. Light 5 has both bits and is passed
// over, so light 9 is copied, and its tag appears at byte 896.
TEST_F(RenPassDraw, MirrorChunkTakesTheFirstShadowedLightOrElseTheFirst) {
    std::vector<uint8_t> list(64 * 80, 0);
    for (int i = 0; i < 64; ++i) list[static_cast<size_t>(i) * 80] = static_cast<uint8_t>(i);
    renChunkLightSet set0;
    set0.lightList = list.data();
    renSetChunkLightSets(&set0, nullptr);
    // A new view is added on every call, so the second answer comes from a table made after the
    // light words were changed.
    auto mirrorLight = [&]() {
        renFrameView* view = AddView(77);
        Run(view);
        return static_cast<const uint8_t*>(
            static_cast<const renChunkTableHeader*>(view->vertexData)->data)[896];
    };
    EXPECT_EQ(mirrorLight(), 0); // none qualifies: the first
    const uint32_t both = 0xC0000000u, shadowed = 0x80000000u;
    std::memcpy(&list[5 * 80 + 12], &both, 4); // bit 30 set: not this one
    std::memcpy(&list[9 * 80 + 12], &shadowed, 4);
    EXPECT_EQ(mirrorLight(), 9);
}

// The renderer core's values by role land at their offsets (the view words chosen by the
// override flag and view index 1), the forward table carries the two volumes the fog passes
// published, and setting up a mirror view builds the fog globals for the main view.
TEST_F(RenPassDraw, ChunkTablesCarryTheRendererValuesTheFogVolumesAndTheMirrorsFogGlobals) {
    renPassSettings& settings = renPassSettingsRef();
    const renPassSettings saved = settings;
    // The digits of a value name its place: override 1, view 1, word 0 gives 100 + 10 + 0 + 1 =
    // 111. A mix-up of the indices would show in the failing number.
    for (uint32_t o = 0; o < 2; ++o)
        for (uint32_t v = 0; v < 2; ++v)
            for (uint32_t w = 0; w < 3; ++w) settings.chunkViewValues[o][v][w] = 100 * o + 10 * v + w + 1;
    settings.shadingConstants[7][3] = 5.0f;
    settings.globalConstants[1][0] = 6.0f;
    settings.mirrorCameraRows[1][2] = 4.0f;
    auto word = [](const uint8_t* data, uint32_t offset) {
        uint32_t value;
        std::memcpy(&value, data + offset, sizeof value);
        return value;
    };
    auto tableOf = [](const renFrameView* view) {
        return static_cast<const uint8_t*>(static_cast<const renChunkTableHeader*>(view->vertexData)->data);
    };
    // The fog volumes as the fog pass publishes them once its frame starts.
    renFrameView* fog = AddView(67);
    // The volumes are published by BeginFrame, so it has to be called before a forward table is
    // built that should carry them.
    renGetPassSlot(67)->pass->BeginFrame(*fog);
    ASSERT_NE(renFogIntegratedVolume(), nullptr);
    ASSERT_NE(renFogCurrentVolumeA(), nullptr);
    const void* integrated = renFogIntegratedVolume()->srv;
    const void* scattering = renFogCurrentVolumeA()->srv;
    ASSERT_NE(integrated, nullptr);
    EXPECT_NE(integrated, scattering);

    struct Row {
        bool overrideFlag;
        int32_t viewId;
        uint32_t first; // the first of the three words
    } rows[] = {{false, 0, 1}, {false, 1, 11}, {true, 0, 101}, {true, 1, 111}, {true, 4, 101}};
    // View id 1 picks the second set of words, and the other ids tried, 0 and 4, pick the first.
    // With the override on, view 4 therefore reads 101, the same as view 0.
    for (const Row& row : rows) {
        settings.overrideFlag = row.overrideFlag;
        renView view{};
        view.viewId = row.viewId;
        const uint8_t* forward = tableOf(AddView(46, &view));
        for (uint32_t w = 0; w < 3; ++w)
            EXPECT_EQ(word(forward, 13564 + 4 * w), row.first + w) << row.overrideFlag << " " << row.viewId;
        EXPECT_EQ(word(tableOf(AddView(20, &view)), 76), row.first) << "the 272-byte table's words";
    }
    const uint8_t* forward = tableOf(AddView(46));
    // Row 7, component 3 lies at 13584 + 7 x 16 + 12 = 13708, the last float before the next array
    // begins at 13712.
    EXPECT_EQ(FloatAt(forward, 13584 + 7 * 16 + 12), 5.0f);
    EXPECT_EQ(FloatAt(forward, 13712 + 16), 6.0f);
    EXPECT_EQ(PointerAt(forward, 13744 + 9 * 8), integrated);
    EXPECT_EQ(PointerAt(forward, 13744 + 10 * 8), scattering);

    // The mirror's table: the camera rows, no plane without an active mirror, the main view's fog.
    renView* main = renGetFixedView(0);
    ASSERT_NE(main, nullptr);
    const Vec4 savedPosition = main->camera.r[3];
    // The main view gets a recognisable position, so the fog block can be seen to belong to it and
    // not to the mirror's own view.
    main->camera.r[3] = Vec4_Set(7.0f, 8.0f, 9.0f, 1.0f);
    // The old block's address is kept, since a rebuilt block has to sit at a different one.
    const void* before = renFogCommonBlock();
    const uint8_t* mirror = tableOf(AddView(77));
    EXPECT_EQ(FloatAt(mirror, 1296 + 16 + 8), 4.0f);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(mirror, 1392 + 4 * i), 0.0f);
    const auto* common = static_cast<const uint8_t*>(renFogCommonBlock());
    ASSERT_NE(common, nullptr);
    EXPECT_NE(common, before) << "built again by the mirror's set-up";
    EXPECT_EQ(FloatAt(common, 352), 7.0f) << "for the main view";
    EXPECT_EQ(FloatAt(common, 360), 9.0f);
    // The main view and the settings are shared with other tests, so both are put back.
    main->camera.r[3] = savedPosition;
    settings = saved;
}

// A bias is set on the context before the pass, so the zeros at the end must come from the pass
// itself. The list is not emptied between the runs: the marker count staying at 1 shows that the
// run without a target block adds no marker.
TEST_F(RenPassDraw, ChunkExecuteBindsTargetsAndClearsDepthBias) {
    renFrameView* view = AddView(77);
    renPassContext pass{context_.get()};
    context_->renderState->SetDepthBias(1.0f, 2.0f, 3.0f);
    Run(view);
    EXPECT_EQ(Packets(0xFF00).size(), 1u); // the block's marker
    context_->renderState->SetDepthBias(1.0f, 2.0f, 3.0f);
    view->targets = nullptr; // without a block the bias still resets
    Run(view);
    EXPECT_EQ(Packets(0xFF00).size(), 1u);
    (void)pass;
    // The state block's raster bytes: the bias is zero and depth clip on after the reflected pass.
    DxRasterControl raster = context_->renderState->Raster();
    EXPECT_EQ(raster.depthBias, 0.0f);
    EXPECT_EQ(raster.slopeScaledDepthBias, 0.0f);
    EXPECT_EQ(raster.depthBiasClamp, 0.0f);
    EXPECT_EQ(raster.depthClip, 1);
    EXPECT_EQ(raster.pad[0], 1);
}

TEST_F(RenPassDraw, PlaceholdersAndARefusedOne) {
    ASSERT_NE(renDefaultTexture(kRenDefault1D), nullptr);
    EXPECT_EQ(renDefaultTexture(kRenDefaultSixSlice)->arraySize, 6);
    EXPECT_EQ(renDefaultTexture(kRenDefaultUint)->format, kPixelR8Uint);
    EXPECT_EQ(renDefaultTexture(kRenDefault3D)->dimension, 2);
    // Counts the placeholders bound by default before the fault is injected, as the textures are
    // made again below.
    EXPECT_EQ(renBoundPlaceholdersRef().count, 6u);
    // The device refuses the first 2D texture: logged, left out, and the rest still made.
    d3d11::InjectFault(Method::kCreateTexture2D, 1, dxgi::E_INVALIDARG);
    renCreateDefaultTextures();
    EXPECT_EQ(renDefaultTexture(kRenDefault2D), nullptr);
    EXPECT_NE(renDefaultTexture(kRenDefault2D + 1), nullptr);
    EXPECT_NE(renDefaultTexture(kRenDefault3D), nullptr);
    EXPECT_EQ(renDefaultTexture(kRenDefaultTextureCount), nullptr);
}

// The running total moves by the signed count of each call: 3, then 0, then -2 gives 1, and one
// more request makes 2. A reload sets it back to 0.
TEST_F(RenPassDraw, ShaderListsMoveTheirTotal) {
    renResetShaderList();
    // The results start as non-null addresses, so the nulls checked afterwards prove that a failed
    // lookup overwrites its result.
    const void* results[3] = {&results, &results, &results};
    renShaderRequest requests[3] = {{0, 1, &results[0]}, {1, 2, &results[1]}, {7, 3, &results[2]}};
    renFindShaderList("particles.hlsl", requests, 3);
    EXPECT_EQ(renShaderListTotal(), 3);
    for (const void* r : results) EXPECT_EQ(r, nullptr); // no system package here
    renFindShaderList("other", requests, 0);
    renFindShaderList("other", requests, -2);
    EXPECT_EQ(renShaderListTotal(), 1);
    renFindShaderList("other", requests, 1);
    EXPECT_EQ(renShaderListEntry(1), nullptr);
    EXPECT_EQ(renShaderListTotal(), 2);
    renReloadPassShaders(); // the list starts again
    EXPECT_EQ(renShaderListTotal(), 0);
    char name[128];
    const struct {
        int32_t stage;
        const char* expected;
    } names[] = {{0, "particles_cs_00000001"},
                 {1, "particles_ps_00000001"},
                 {3, "particles_gs_00000001"},
                 {7, "particles_vs_00000001"}};
    for (const auto& row : names) {
        // The name is lower-cased and loses its extension, then gets a stage tag and an
        // eight-digit number, so stage 7 with number 1 yields the vs name in the table. Upper case
        // in the input is deliberate in this call.
        renShaderName(name, sizeof name, "Particles.hlsl", row.stage, 1);
        EXPECT_STREQ(name, row.expected);
    }
    renResetShaderList();
}

// The first drawn model: one model's packet in the opaque view's bucket, drawn through its chunk
// pass between the frame's depth clear and the gamma pass, recorded on the chunk contexts.
TEST_F(RenPassDraw, OneModelIsDrawnBetweenTheClearsAndGamma) {
    // Both the gamma triangle and the model's packet use this vertex shader. The test is about the
    // order of the calls, not about pixels.
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramCopy);
    renPassSlot* gamma = renGetPassSlot(3);
    gamma->targets.vertexShader = &vertex.shader;
    gamma->targets.pixelShader = &pixel.shader;
    DxBuffer indices{};
    indices.size = 1024;
    indices.stride = 2;
    indices.kind = kDxBufKindIndex;
    indices.format = kPixelNone;
    ASSERT_TRUE(DxBuffer::CreateAsync(&indices, nullptr, 0));
    DxBuffer::WaitReady(&indices);
    // The part draws from the local index buffer. The list keeps pointers to item, part and
    // packet, so these locals have to live until it has executed.
    renPartDrawSlot part{nullptr, &indices, 36, 6};
    renDrawItem item{};
    item.partShaders = &part;
    renDrawPacket packet{};
    packet.item = &item;
    packet.shader = &vertex.shader;
    packet.rangeHigh = 1.0f;
    packet.mask = 0xFFFF;

    tb::DrawList& list = renDrawList();
    // The list is set up before the views are added, and the views are added in frame order: depth
    // clear, opaque, gamma.
    list.Init();
    renAddView(1, -1, nullptr);
    renFrameView* opaque = AddView(21);
    renAddView(3, -1, nullptr);
    ASSERT_NE(opaque->vertexData, nullptr); // the chunk pass built the view's tables
    // The entry's key is the opaque view's begin key plus 1. It therefore sorts behind that view's
    // start and ahead of the gamma view, which was added later.
    tb::DrawList::Entry* entry = list.AllocEntry();
    ASSERT_NE(entry, nullptr);
    *entry = {renViewBeginKey(opaque->sequence) + 1, tb::DrawList::kDrawPacket, opaque, 0, &packet};
    ASSERT_GE(ExecuteList(list), 1u);
    const std::vector<d3d11::CallRecord> log = d3d11::GetCallLog();
    // The variable order changes to 1 at the indexed draw. A depth clear must see it still at 0
    // and the full-screen draw must see 1, which checks the sequence in one pass over the log.
    size_t indexed = 0, fullScreen = 0, depthClears = 0, order = 0;
    for (const d3d11::CallRecord& r : log) {
        if (r.method == Method::kClearDepthStencilView) {
            ++depthClears;
            EXPECT_EQ(order, 0u) << "the clear comes first";
        }
        if (r.method == Method::kDrawIndexed || r.method == Method::kDrawIndexedInstanced) {
            ++indexed;
            order = 1;
        }
        if (r.method == Method::kDraw) {
            ++fullScreen;
            EXPECT_EQ(order, 1u) << "the gamma pass comes after the model";
        }
    }
    EXPECT_EQ(depthClears, 1u);
    EXPECT_EQ(indexed, 1u);
    EXPECT_EQ(fullScreen, 1u);
    list.Clear();
    list.Release();
    DxBuffer::Release(&indices);
}

// What the video playback double saw: the codec's answer it gives and the draws it was asked for.
struct VideoDouble {
    bool open = false;
    uint32_t flags = 0;
    int draws = 0;
    d3d11::ID3D11DeviceContext* context = nullptr;
    bool targetsBefore = false; // the pass's targets had reached the device when it drew
};
// A global, because the hooks are plain function pointers: their lambdas cannot capture, and so
// they need a place outside the test to record what they saw.
VideoDouble g_video;

// Variant 3 is chosen when the video target is registered and made, a video is open and its alpha
// flag is set. If one of these is lacking, variant 1 is used, as the rows go through one by one.
TEST_F(RenPassDraw, VideoBindsItsVariantAndDrawsAfterItsTargetsOnTheRenderThread) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader variant1(d3d11::D3D11_SHVER_PIXEL_SHADER);
    TestShader variant3(d3d11::D3D11_SHVER_PIXEL_SHADER);
    auto* pass = static_cast<PassVideo*>(renGetPassSlot(57)->pass);
    ASSERT_STREQ(pass->ClassName(), "PassVideo");
    pass->vertexShader = &vertex.shader;
    pass->pixelShaders[1] = &variant1.shader;
    pass->pixelShaders[3] = &variant3.shader;
    const renVideoHooks hooks{[](uint32_t* flags) {
                                  *flags = g_video.flags;
                                  return g_video.open;
                              },
                              [](d3d11::ID3D11DeviceContext* context) {
                                  ++g_video.draws;
                                  g_video.context = context;
                                  // The callback runs while the list executes with logging on. A
                                  // render-target call already in the log at that moment means the
                                  // pass's targets were bound before the video drew.
                                  for (const d3d11::CallRecord& r : d3d11::GetCallLog())
                                      if (r.method == Method::kOMSetRenderTargets)
                                          g_video.targetsBefore = true;
                              }};
    renSetVideoHooks(&hooks);
    customRT::ClientParm target;
    target.descriptions[0] = *renGetTargetDescriptor(14, false);
    CustomTargetRegistry_Clear();
    // The registration is placed in entry 5 with the earlier entries left empty, so the pass has
    // to search by id and cannot rely on position.
    renCustomTargetEntry& entry = CustomTargetRegistry_Get().entries[5];
    const struct {
        const char* what;
        bool registered, ready, open;
        uint32_t flags;
        bool toTarget;
        const TestShader* pixel;
        int32_t colour; // the target id bound as colour 0, -1: the registered target
    } rows[] = {
        {"no video target", false, false, true, kRenVideoAlphaFlag, false, &variant1, 0},
        {"target not ready", true, false, true, kRenVideoAlphaFlag, false, &variant1, 0},
        {"alpha video", true, true, true, kRenVideoAlphaFlag, false, &variant3, 0},
        {"opaque video", true, true, true, 0, false, &variant1, 0},
        {"no open video", true, true, false, kRenVideoAlphaFlag, false, &variant1, 0},
        {"into its target", true, true, true, 0, true, &variant1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        entry.guid = row.registered ? kRenVideoTargetId : Guid{};
        entry.target = row.registered ? &target : nullptr;
        // A nonzero madeMask is what makes the registered target count as ready.
        target.madeMask = row.ready ? 1 : 0;
        // Resets the draw count and the two observations, so every row starts from zero.
        g_video = VideoDouble{row.open, row.flags};
        renPassSettingsRef().videoToTarget = row.toTarget;
        renFrameView* view = AddView(57);
        view->value = 0;
        // BeginFrame runs before the pass here, after the registry and settings of the row are in
        // place, so that what it looks up belongs to this row.
        pass->BeginFrame(*view);
        Run(view);
        // The pending state of the context is read before Execute, since executing starts a new
        // frame on the context.
        EXPECT_EQ(context_->pending[kDxPixelBlock].shader, &row.pixel->shader.node);
        EXPECT_EQ(context_->pending[kDxVertexBlock].shader, &vertex.shader.node);
        const DxRenderTarget* colour =
            row.colour < 0 ? &target.descriptions[0] : renGetTargetDescriptor(0, false);
        EXPECT_EQ(context_->colourViews[0], colour->rtv);
        EXPECT_EQ(Packets(0xFF30).size(), 1u) << "the device state is cleared first";
        ASSERT_EQ(Packets(0xFF32).size(), 1u);
        EXPECT_EQ(g_video.draws, 0) << "drawn when the list executes, not when it records";
        Execute();
        EXPECT_EQ(g_video.draws, 1);
        EXPECT_EQ(g_video.context, DxGetImmediateContext());
        EXPECT_TRUE(g_video.targetsBefore);
    }
    // The view with a caller value records nothing.
    renFrameView* early = AddView(57);
    early->value = 1;
    Run(early);
    EXPECT_EQ(context_->list.head, nullptr);
    Execute();
    EXPECT_EQ(g_video.draws, 1);
    // Without the playback's hooks the callback still runs and draws nothing.
    renSetVideoHooks(nullptr);
    renFrameView* bare = AddView(57);
    bare->value = 0;
    Run(bare);
    EXPECT_EQ(Packets(0xFF32).size(), 1u);
    Execute();
    EXPECT_EQ(g_video.draws, 1);
    renPassSettingsRef().videoToTarget = false;
    // Entry 5 points at the local target, so the registry is emptied before the test returns.
    CustomTargetRegistry_Clear();
}

// Both passes run in both rounds. With the settings off they must leave the list empty. With them
// on, the overlay draws one triangle list, and the cube pass sets its shaders without drawing.
TEST_F(RenPassDraw, DebugViewsRecordOnlyWhenTheSettingsAsk) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER);
    renPassSlot* splits = renGetPassSlot(42);
    ASSERT_STREQ(splits->pass->ClassName(), "PassShadowShowSplits");
    splits->targets.vertexShader = &vertex.shader;
    splits->targets.pixelShader = &pixel.shader;
    auto* cubes = static_cast<PassDebugHDR*>(renGetPassSlot(122)->pass);
    ASSERT_STREQ(cubes->ClassName(), "PassDebugHDR");
    cubes->vertexShader = &vertex.shader;
    cubes->pixelShader = &pixel.shader;
    renPassSettings& settings = renPassSettingsRef();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        settings.showShadowSplits = on;
        settings.debugCubes = on;
        Run(AddView(42));
        Run(AddView(122));
        EXPECT_EQ(context_->list.head != nullptr, on);
        if (on) {
            EXPECT_EQ(context_->pending[kDxPixelBlock].shader, &pixel.shader.node) << "the cube state stays";
            Execute();
            EXPECT_EQ(Calls(Method::kDraw).size(), 1u) << "the overlay draws, the cube state draws nothing";
            // 4 is Direct3D's value for a triangle list.
            EXPECT_EQ(Calls(Method::kIASetPrimitiveTopology).back().args[0], 4u);
        }
    }
    settings.showShadowSplits = false;
    settings.debugCubes = false;

    // The overlay's block: the inverse view-projection transposed, zero cascade rows, the sizes.
    renView record{};
    // The translation 1, 2, 3 sits in the fourth row. Transposed, it moves to the fourth column,
    // which is floats 3, 7 and 11.
    record.viewProjectionInverse =
        Mat44_FromRows(Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f), Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f),
                       Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f));
    renFrameView* view = AddView(42);
    view->view = &record;
    uint8_t block[kRenShowSplitsBlockBytes];
    // The fill value makes a float that Fill does not write differ from the zeros expected in the
    // cascade rows.
    std::memset(block, 0xCD, sizeof block);
    PassShadowShowSplits::Fill(block, *view);
    // The 74 floats are 16 for the matrix, 52 for the cascade rows and 6 for the sizes. The
    // texture handle follows after the constant part of the block.
    float f[74];
    std::memcpy(f, block, sizeof f);
    EXPECT_EQ(f[3], 1.0f);
    EXPECT_EQ(f[7], 2.0f);
    EXPECT_EQ(f[11], 3.0f);
    EXPECT_EQ(f[15], 1.0f);
    for (int i = 16; i < 68; ++i) EXPECT_EQ(f[i], 0.0f) << i;
    const float sizes[6] = {2048.0f, 1.0f / 2048.0f, 8192.0f, 4096.0f, 1.0f / 8192.0f, 1.0f / 4096.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f[68 + i], sizes[i]) << i;
    const void* handle = nullptr;
    std::memcpy(&handle, block + kRenShowSplitsConstantBytes, sizeof handle);
    EXPECT_EQ(handle, static_cast<const void*>(renGetTargetDescriptor(2, false)->srv)) << "input 0: target 2";
}

// The screenshot's surroundings: a temporary data folder, UTC and a fixed clock at 2027-01-05
// 09:03:07, so the file's path is known.
class RenScreenShot : public RenPassDraw {
protected:
    void SetUp() override {
        // The base set-up comes first, because FillPattern at the end writes into target 0 and
        // needs the device and the targets.
        RenPassDraw::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folders. Leftovers of an earlier process with the same id are removed.
        root_ = std::filesystem::temp_directory_path() / ("wyrm-shot-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        SetEnv("XDG_DATA_HOME", root_.string(), &savedData_);
        SetEnv("TZ", "UTC", &savedTz_);
        // Makes the C library pick up the new TZ value. The folder paths are reset next for the
        // same kind of reason: paths found earlier would still follow the old environment.
        tzset();
        win32::ResetKnownFolderPaths();
        renResetScreenShot();
        renSetScreenShotClock([] {
            std::tm t{};
            // Years count from 1900 and months from 0, so 127 and 0 mean January 2027. The file
            // name shows them without leading zeros.
            t.tm_year = 127;
            t.tm_mon = 0;
            t.tm_mday = 5;
            t.tm_hour = 9;
            t.tm_min = 3;
            t.tm_sec = 7;
            return timegm(&t);
        });
        FillPattern();
    }
    void TearDown() override {
        renSetScreenShotClock(nullptr);
        renResetScreenShot();
        // The environment belongs to the whole process, so both variables and the time zone are
        // put back for the tests that follow.
        RestoreEnv("XDG_DATA_HOME", savedData_);
        RestoreEnv("TZ", savedTz_);
        tzset();
        std::filesystem::remove_all(root_);
        RenPassDraw::TearDown();
    }
    // An unset variable is remembered as the single byte 1, so RestoreEnv can tell it from a
    // variable that was set to an empty string and unset it again.
    static void SetEnv(const char* name, const std::string& value, std::string* saved) {
        const char* old = std::getenv(name);
        *saved = old != nullptr ? old : std::string("\x01");
        setenv(name, value.c_str(), 1);
    }
    static void RestoreEnv(const char* name, const std::string& saved) {
        saved == "\x01" ? unsetenv(name) : setenv(name, saved.c_str(), 1);
    }
    // 10-bit channels that differ by pixel, with both ends of the range present.
    static uint32_t Channel(uint32_t x, uint32_t y, uint32_t c) {
        // Column 0 is full red with no green or blue, which gives both ends of the range.
        // Elsewhere the formula mixes the position and the channel: pixel (1, 0) has red 37, green
        // 348 and blue 659.
        if (x == 0) return c == 0 ? 1023 : 0;
        return (x * 37 + y * 91 + c * 311) % 1024;
    }
    void FillPattern() {
        // Red goes into the lowest 10 bits, green and blue into the next two groups of 10, and
        // both alpha bits are set. The upload then writes rows of kWidth x 4 bytes.
        std::vector<uint32_t> pixels(kWidth * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                pixels[y * kWidth + x] =
                    Channel(x, y, 0) | Channel(x, y, 1) << 10 | Channel(x, y, 2) << 20 | 3u << 30;
        DxGetImmediateContext()->UpdateSubresource(renGetTargetDescriptor(0, false)->texture, 0, nullptr,
                                                   pixels.data(), kWidth * 4, 0);
    }
    // PNG files anywhere under the data folder.
    int Pictures() const {
        int count = 0;
        // Passing an error code makes a missing folder count as no pictures instead of throwing.
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, error))
            if (entry.path().extension() == ".png") ++count;
        return count;
    }
    std::filesystem::path Folder() const { return root_ / "Wyrmfall" / "Pictures" / "Wyrmfall"; }
    std::filesystem::path Expected() const { return Folder() / "ScreenShot-2027-1-5_9-3-7.png"; }
    // One frame of the pass: its view run, the list executed, the frame ended; `fault` fails
    // the first call of that device method from the pass on.
    void Frame(Method fault = Method::kCount) {
        // The view is added before the fault is armed, so the failing call lies in the pass or in
        // the list's execution. EndFrame comes last, after the list has run, as at the end of a
        // real frame.
        renFrameView* view = AddView(4);
        d3d11::ResetDiagnostics();
        if (fault != Method::kCount) d3d11::InjectFault(fault, 1, dxgi::E_OUTOFMEMORY);
        Run(view);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        context_->BeginFrame(frame_.get());
        d3d11::ResetDiagnostics();
        renGetPassSlot(4)->pass->EndFrame(*view);
    }
    // Decodes the written file and checks it is the pattern's rectangle at (left, top).
    void ExpectPicture(int32_t left, int32_t top, int32_t width, int32_t height) {
        int w = 0, h = 0, n = 0;
        // A channel request of 0 keeps the file's own count, so the check for 3 shows that no
        // alpha was written.
        uint8_t* png = stbi_load(Expected().c_str(), &w, &h, &n, 0);
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(n, 3);
        int mismatches = 0;
        // The loops stop at the smaller size, so a picture with wrong dimensions is reported by
        // the checks above and is not read past its end.
        for (int y = 0; y < std::min(h, height); ++y)
            for (int x = 0; x < std::min(w, width); ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    if (png[(y * w + x) * 3 + c] != Channel(left + x, top + y, c) * 255 / 1023) ++mismatches;
        EXPECT_EQ(mismatches, 0);
        stbi_image_free(png);
    }

    std::filesystem::path root_;
    std::string savedData_, savedTz_;
};

// A request passes through three states: null from renFinishScreenCapture while it is pending, a
// callback packet once the pass has run, and the path after the list has executed. Run and Execute
// are called separately here so that the middle state can be seen.
TEST_F(RenScreenShot, WritesTheUnpackedFrameBufferAsANamedPngUnderPictures) {
    Frame(); // no request: nothing is scheduled
    EXPECT_EQ(Packets(0xFF32).size(), 0u);
    EXPECT_EQ(renFinishScreenCapture(), nullptr);
    renRequestScreenShot();
    EXPECT_EQ(renFinishScreenCapture(), nullptr) << "nil until the capture is done";
    Run(AddView(4));
    EXPECT_EQ(Packets(0xFF32).size(), 1u);
    EXPECT_FALSE(renIsScreenShotDone()) << "the file is written when the list executes";
    Execute(false);
    ASSERT_TRUE(renIsScreenShotDone());
    EXPECT_EQ(std::string(renFinishScreenCapture()), Expected().string());
    EXPECT_EQ(std::string(renGetScreenShotFileName()), Expected().string());
    ExpectPicture(0, 0, kWidth, kHeight);
    Frame(); // the request was one-shot
    EXPECT_EQ(Packets(0xFF32).size(), 0u);

    // A second request while a capture is in flight: the earlier capture does not answer it.
    renRequestScreenShot();
    Run(AddView(4));
    // This request arrives between recording and execution. The list then finishes the first
    // capture, but the newer request is still unanswered, so the result stays null until another
    // frame has run.
    renRequestScreenShot();
    Execute(false);
    EXPECT_FALSE(renIsScreenShotDone());
    EXPECT_EQ(renFinishScreenCapture(), nullptr);
    Frame();
    EXPECT_EQ(std::string(renFinishScreenCapture()), Expected().string());
}

// The viewport is intersected with the 64 x 36 frame buffer. From (60, 30) a 10 x 10 viewport
// keeps 4 x 6 pixels; from (-2, -3) it ends at (8, 7) and keeps 8 x 7 from the origin. A viewport
// starting at x = 64 keeps nothing.
TEST_F(RenScreenShot, OnlyTheOutputViewportInsideTheFrameBufferIsWritten) {
    const struct {
        int32_t viewport[4];
        int32_t picture[4]; // width 0: no file
    } rows[] = {
        {{4, 6, 40, 20}, {4, 6, 40, 20}},   // letterboxed
        {{60, 30, 10, 10}, {60, 30, 4, 6}}, // reaching past the corner
        {{-2, -3, 10, 10}, {0, 0, 8, 7}},   // starting before it
        {{kWidth, 0, 8, 8}, {0, 0, 0, 0}},  // beside it
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.viewport[0]);
        // Every row writes to the same path because the clock is fixed. Without the removal, the
        // last row would find the file of the row before it.
        std::filesystem::remove_all(root_);
        renSetOutputViewport(row.viewport[0], row.viewport[1], row.viewport[2], row.viewport[3]);
        renRequestScreenShot();
        Frame();
        ASSERT_TRUE(renIsScreenShotDone());
        // An empty intersection still completes the request. The name is then the empty string,
        // and no file is made.
        if (row.picture[2] == 0) {
            EXPECT_STREQ(renFinishScreenCapture(), "");
            EXPECT_FALSE(std::filesystem::exists(Expected()));
            continue;
        }
        EXPECT_EQ(std::string(renFinishScreenCapture()), Expected().string());
        ExpectPicture(row.picture[0], row.picture[1], row.picture[2], row.picture[3]);
    }
}

TEST_F(RenScreenShot, EveryFailureEndsDoneWithAnEmptyNameAndNoFile) {
    // One folder name of 200 characters, added to the temporary root, is meant to take the full
    // picture path past the length limit named in the table.
    const std::string longData = (root_ / std::string(200, 'd')).string();
    const struct {
        const char* what;
        d3d11::Method fault; // kCount: none
        bool longPath;
        bool blockFolder;
        bool linkFolder = false; // a link to a folder elsewhere: refused as a capture's link is
    } rows[] = {
        {"staging texture", Method::kCreateTexture2D, false, false},
        {"map", Method::kMap, false, false},
        {"path past 256 bytes", Method::kCount, true, false},
        {"folder blocked by a file", Method::kCount, false, true},
        {"folder a symbolic link", Method::kCount, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A good capture first, so a stale path would show.
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        renRequestScreenShot();
        Frame();
        ASSERT_EQ(std::string(renFinishScreenCapture()), Expected().string());
        // The good capture's file is removed, so the count of pictures at the end of the row must
        // be 0 if the failing capture writes nothing.
        std::filesystem::remove(Expected());
        if (row.longPath) setenv("XDG_DATA_HOME", longData.c_str(), 1);
        if (row.blockFolder) {
            // A file takes the place of the picture folder, so the folder can be neither created
            // nor entered.
            std::filesystem::remove_all(Folder());
            std::FILE* file = std::fopen(Folder().c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
        if (row.linkFolder) {
            // The link's destination exists and could be written to, so a failure here comes from
            // the link being refused and not from a missing folder.
            std::filesystem::remove_all(Folder());
            std::filesystem::create_directories(root_ / "elsewhere");
            std::filesystem::create_directory_symlink(root_ / "elsewhere", Folder());
        }
        renRequestScreenShot();
        // Null means pending and an empty string means finished without a file. The check before
        // Frame shows that the new request has replaced the earlier path.
        EXPECT_EQ(renFinishScreenCapture(), nullptr);
        Frame(row.fault);
        EXPECT_TRUE(renIsScreenShotDone());
        ASSERT_NE(renFinishScreenCapture(), nullptr);
        EXPECT_STREQ(renFinishScreenCapture(), "");
        EXPECT_EQ(Pictures(), 0);
        // Clears the blocking file or the link as well, so the next row can begin with a good
        // capture.
        std::filesystem::remove_all(root_);
    }
}

// With a request pending, Prepare saves the HDR flag and turns it off, and EndFrame restores it.
// The gamma exponent is checked in between, since it has to come from the brightness while the
// flag is off.
TEST_F(RenScreenShot, TheCaptureFrameRendersWithoutHdrAndTheFlagComesBack) {
    renPassSettings& settings = renPassSettingsRef();
    tb::Pass* pass = renGetPassSlot(4)->pass;
    for (const bool hdr : {true, false}) {
        SCOPED_TRACE(hdr);
        settings.hdrOutput = hdr;
        renFrameView* view = AddView(4);
        pass->Prepare(*view); // no request: untouched
        EXPECT_EQ(settings.hdrOutput, hdr);
        renRequestScreenShot();
        pass->Prepare(*view);
        EXPECT_FALSE(settings.hdrOutput);
        EXPECT_EQ(PassGammaAdjust{}.Exponent(settings), 1.0f) << "the user's brightness, 50";
        renPassContext context{context_.get()};
        pass->Execute(context, *view, *renGetPassSlot(4));
        Execute(false);
        pass->EndFrame(*view);
        EXPECT_EQ(settings.hdrOutput, hdr);
        pass->EndFrame(*view); // once restored, later frames leave the flag to its owner
        // The flag is changed after the restore. If EndFrame still held the saved value, the round
        // that began with HDR on would set it to true again here.
        settings.hdrOutput = false;
        pass->EndFrame(*view);
        EXPECT_FALSE(settings.hdrOutput);
    }
}

// Format 28 is not unpacked: the zero pixels are ignored and a colour ramp by row comes out. The
// angle is 2 pi x row / (rows - 1), so three rows give 0, pi and 2 pi, and the first and last rows
// are alike. One level of tolerance allows for rounding.
TEST(RenScreenShotPicture, OtherFormatsGiveTheColourRamp) {
    const uint8_t pixels[4 * 4 * 3] = {};
    uint8_t rgb[4 * 3 * 3];
    renScreenShotConvert(pixels, 16, 4, 3, 28, rgb);
    // Rows at angles 0, pi and 2 pi; every pixel of a row alike.
    const uint8_t expected[3][3] = {{127, 239, 19}, {127, 15, 235}, {127, 239, 19}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rgb[(y * 4 + x) * 3 + c], expected[y][c], 1) << y << " " << x << " " << c;
    uint8_t one[3];
    renScreenShotConvert(pixels, 4, 1, 1, 28, one); // one row: angle 0, no division by zero
    EXPECT_EQ(one[0], 127);
    EXPECT_NEAR(one[1], 239, 1);
    EXPECT_NEAR(one[2], 19, 1);
}

// --- the combined post passes -------------------------------------------------------------------

// One recorded step of the combined passes: a dispatch or a draw with the slot of the shader it
// ran (the pixel shader's for draws), or the render-thread callback.
struct PostStep {
    char kind; // 'D' dispatch, 'R' draw, 'C' callback
    int32_t slot;
    uint32_t x, y;
    bool operator==(const PostStep&) const = default;
};
// Makes a failed comparison readable: the step {'D', 0, 4, 135} prints as D0(4x135).
std::ostream& operator<<(std::ostream& os, const PostStep& s) {
    return os << s.kind << s.slot << "(" << s.x << "x" << s.y << ")";
}

// The frame list of one test camera's main view, with the draw list ready; false when the
// camera makes no main view.
bool BuildTestCameraFrame(AtomicFrameAllocator* frame) {
    // The camera update returns the index of the main view, so anything but 0 means that the
    // expected main view is missing.
    if (UpdateTestCameraViews(frame) != 0) return false;
    renFrameShape shape{};
    shape.mainView = true;
    // The order is fixed: draw list first, then an empty view list, then the frame's views.
    // Callers execute the list and afterwards clear and release it.
    renDrawList().Init();
    renBeginFrameViews();
    renBuildFrameViews(shape);
    return true;
}

// A pass's recorded work as steps by shader index: each shader is known by the pointer its
// set-shader packet carries (vertex shaders are not told apart).
class RenPassSteps : public RenPassDraw {
protected:
    void SetUp() override {
        RenPassDraw::SetUp();
        // A pixel shader has to be recorded together with a vertex shader, and this helper serves
        // for that in Shader.
        helperVertex_ = std::make_unique<TestShader>(d3d11::D3D11_SHVER_VERTEX_SHADER, 0, "helper");
    }
    void TearDown() override {
        // The pass pointers to these shaders must be cleared before this runs, which the derived
        // fixtures do at the start of their own TearDown.
        shaders_.clear();
        helperVertex_.reset();
        RenPassDraw::TearDown();
    }
    // Creates a shader and finds out how it will look in a packet: it is recorded in a trial
    // dispatch or draw, and the pointer in the set-shader packet is stored with the index. Vertex
    // shaders are returned without an entry in the map.
    const DxShader* Shader(int32_t index, d3d11::D3D11_SHADER_VERSION_TYPE type) {
        shaders_.push_back(std::make_unique<TestShader>(type, 0, "step" + std::to_string(index)));
        const DxShader* shader = &shaders_.back()->shader;
        if (type == d3d11::D3D11_SHVER_VERTEX_SHADER) return shader;
        // The state is reset so that setting the shader counts as a change and its packet is
        // recorded.
        context_->ResetState();
        if (type == d3d11::D3D11_SHVER_COMPUTE_SHADER) {
            context_->SetComputeShader(shader, 0);
            context_->Dispatch(1, 1, 1, 0);
        } else {
            context_->SetVertexShader(&helperVertex_->shader);
            context_->SetPixelShader(shader);
            context_->Draw(3);
        }
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next)
            if (p->kind == kDxCmd_SetShader && static_cast<const DxCmdSetShader*>(p)->shader != nullptr &&
                p->stage != kDxStageVertex)
                slotOf_[static_cast<const DxCmdSetShader*>(p)->shader] = index;
        // Throws the trial packets away, so they do not show up in the next recorded list.
        context_->BeginFrame(frame_.get());
        return shader;
    }
    // Walks the list once and carries along the last compute and pixel shader set, because
    // dispatch and draw packets do not name theirs. A shader the map does not know is reported as
    // -1.
    std::vector<PostStep> Record(int32_t passId, const void* view = nullptr) {
        context_->BeginFrame(frame_.get());
        Run(AddView(passId, view));
        std::vector<PostStep> steps;
        int32_t compute = -1, pixel = -1;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_SetShader && p->stage != kDxStageVertex) {
                const auto it = slotOf_.find(static_cast<const DxCmdSetShader*>(p)->shader);
                (p->stage == kDxStageCompute ? compute : pixel) = it != slotOf_.end() ? it->second : -1;
            } else if (p->kind == kDxCmd_Dispatch) {
                const auto* d = static_cast<const DxCmdDispatch*>(p);
                steps.push_back({'D', compute, d->x, d->y});
            } else if (p->kind == kDxCmd_Draw) {
                steps.push_back({'R', pixel, static_cast<const DxCmdDraw*>(p)->vertexCount, 0});
            }
        }
        return steps;
    }
    std::vector<const DxCommand*> OfKind(uint8_t kind) const {
        std::vector<const DxCommand*> out;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next)
            if (p->kind == kind) out.push_back(p);
        return out;
    }
    // Exactly one index is the vertex shader and one the pixel shader; the remaining ones are
    // compute shaders. The fixtures pass their own pair, such as 4 and 5.
    static d3d11::D3D11_SHADER_VERSION_TYPE StageOf(int32_t index, int32_t vertex, int32_t pixel) {
        return index == vertex  ? d3d11::D3D11_SHVER_VERTEX_SHADER
               : index == pixel ? d3d11::D3D11_SHVER_PIXEL_SHADER
                                : d3d11::D3D11_SHVER_COMPUTE_SHADER;
    }

    std::vector<std::unique_ptr<TestShader>> shaders_;
    std::unique_ptr<TestShader> helperVertex_;
    std::map<const void*, int32_t> slotOf_;
};

// The luminance pass's work (shaders 0..3 compute, 5 the resample pixel shader), its read-back
// ring and the results table it fills.
class RenLuminance : public RenPassSteps {
protected:
    void SetUp() override {
        RenPassSteps::SetUp();
        settings_ = renLuminanceSettingsRef();
        pass_ = static_cast<PassLuminance*>(renGetPassSlot(54)->pass);
        ASSERT_STREQ(pass_->ClassName(), "PassLuminance");
        // The pass owns none of its shaders: the pointers refer to objects of this fixture, which
        // TearDown takes back before they are destroyed.
        for (int32_t i = 0; i < 6; ++i) pass_->shaders[i] = Shader(i, StageOf(i, 4, 5));
    }
    void TearDown() override {
        for (const DxShader*& s : pass_->shaders) s = nullptr;
        renLuminanceSettingsRef() = settings_;
        RenPassSteps::TearDown();
    }
    std::vector<PostStep> Record() { return RenPassSteps::Record(54); }

    PassLuminance* pass_ = nullptr;
    renLuminanceSettings settings_;
};

// Target 61 at 240 x 135: the resample, the blurs over 4 x 135 and 240 x 3 groups, then the
// reduction of 540 partial sums in 3 and then 1 group; the exposure modes pick the other form.
TEST_F(RenLuminance, SequenceAtTheFixedSize) {
    // The groups come from rounding up: 240 / 64 gives 4 and 135 / 64 gives 3. Four partial sums
    // on each of 135 rows make 540, and at 256 sums a group that is 3 groups, whose 3 results need
    // 1 more.
    const std::vector<PostStep> plain = {
        {'R', 5, 3, 0}, {'D', 0, 4, 135}, {'D', 1, 240, 3}, {'D', 2, 3, 1}, {'D', 2, 1, 1}};
    EXPECT_EQ(Record(), plain);
    renLuminanceSettingsRef().exposureModes[1] = true;
    const std::vector<PostStep> exposure = {
        {'R', 5, 3, 0}, {'D', 0, 4, 135}, {'D', 1, 240, 3}, {'D', 3, 3, 1}, {'D', 3, 1, 1}};
    EXPECT_EQ(Record(), exposure);
}

// Frame c asks for a refresh of ring slot c & 3 and copies the result into slot (c - 1) & 3, so
// a slot is read back three frames after its copy; the reduction buffers hold the sums.
TEST_F(RenLuminance, ReadbackRingTurnsOneSlotAFrame) {
    // The result buffer is looked up before the loop, as it is the source of the copy in each of
    // the six frames.
    const DxBuffer* result = DxBuffer::GetObjects(&pass_->ResultBuffer());
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(DxPassLuminance_ResultBuffer(), &pass_->ResultBuffer());
    EXPECT_GE(pass_->ReductionBuffer(0).size, 540 * 16);
    EXPECT_EQ(pass_->ReductionBuffer(0).size, pass_->ReductionBuffer(1).size);
    for (uint32_t frame = 0; frame < 6; ++frame) {
        const uint32_t c = pass_->FrameCounter();
        Record();
        const std::vector<const DxCommand*> reads = OfKind(kDxCmd_ReadBack);
        ASSERT_EQ(reads.size(), 1u);
        // For counter 5 the refresh goes to slot 1 and the copy to slot 0. Slot 0 is refreshed
        // again at counter 8, three frames after it was written.
        EXPECT_EQ(static_cast<const DxCmdReadBack*>(reads[0])->flatA, pass_->RingBuffer(c & 3).buffer) << c;
        const std::vector<const DxCommand*> copies = OfKind(kDxCmd_CopySubresourceRegion);
        ASSERT_EQ(copies.size(), 1u);
        const auto* copy = static_cast<const DxCmdCopySubresourceRegion*>(copies[0]);
        EXPECT_EQ(copy->source, result->buffer);
        EXPECT_EQ(copy->destination, pass_->RingBuffer((c - 1) & 3).buffer) << c;
        // One result is four floats, so the copied box is 16 bytes wide.
        EXPECT_EQ(copy->box.right - copy->box.left, 16u);
    }
}

// The read slot's copy decides the entry: w exactly 0 or 1 writes {x, y, constant, z}; any
// other w (garbage, a half, 2) leaves the table as it was. Headless zeros give entry 0.
TEST_F(RenLuminance, ReadbackFillsTheEntryItsValueNames) {
    // The constant is set to a value absent from the cases, so component 2 of a written entry can
    // be recognised.
    renLuminanceSettingsRef().luminanceConstant = 0.75f;
    struct Case {
        float value[4];
        int32_t entry; // -1: unchanged
    };
    const Case cases[] = {
        {{1.0f, 2.0f, 3.0f, 1.0f}, 1},  {{4.0f, 5.0f, 6.0f, 0.0f}, 0}, {{7.0f, 7.0f, 7.0f, 2.0f}, -1},
        {{8.0f, 8.0f, 8.0f, 0.5f}, -1}, {{9.0f, 9.0f, 9.0f, NAN}, -1}, {{0.0f, 0.0f, 0.0f, -0.0f}, 0},
    };
    for (const Case& c : cases) {
        // A copy of the table is taken before the pass and a reference after it, so entries that
        // must not change can be compared with their old values.
        const renLuminanceResults before = renGetLuminanceResults();
        const DxBuffer& slot = pass_->RingBuffer(pass_->FrameCounter() & 3);
        ASSERT_NE(slot.dataCopy, nullptr);
        // The value is placed straight into the CPU copy of the slot the next frame will read,
        // which stands in for a finished read-back. For {1, 2, 3, 1} entry 1 becomes {1, 2, 0.75,
        // 3}. NaN equals neither 0 nor 1, while -0 equals 0.
        std::memcpy(slot.dataCopy, c.value, 16);
        Record();
        const renLuminanceResults& after = renGetLuminanceResults();
        for (int32_t e = 0; e < 2; ++e) {
            const float expected[4] = {c.value[0], c.value[1], 0.75f, c.value[2]};
            const float* want = e == c.entry ? expected : before.entries[e];
            for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(after.entries[e][i], want[i]) << c.value[3] << " " << e;
        }
    }
}

// Recorded and run by the headless device: the four dispatches reach it, and the
// zero read-backs settle entry 0 at {0, 0, constant, 0}, which keeps exposure finite.
TEST_F(RenLuminance, HeadlessFramesReachTheDevice) {
    renLuminanceSettingsRef().luminanceConstant = 2.0f;
    // Six frames are more than the four slots of the ring, so each slot has been read back at
    // least once when the table is checked.
    for (int32_t frame = 0; frame < 6; ++frame) {
        Record();
        Execute();
        EXPECT_EQ(Calls(Method::kDispatch).size(), 4u);
    }
    const float* entry = renGetLuminanceResults().entries[0];
    EXPECT_EQ(entry[0], 0.0f);
    EXPECT_EQ(entry[1], 0.0f);
    EXPECT_EQ(entry[2], 2.0f);
    EXPECT_EQ(entry[3], 0.0f);
}

// For 64 x 2 the horizontal blur needs 1 x 2 groups, which gives 2 partial sums and a single
// reduction step of 1 group. For 16384 x 1024 there are 262144 sums, and the steps divide by 256
// or round up: 1024, 4, 1.
TEST(RenLuminanceShapes, BlursAndReductionChain) {
    struct Case {
        uint32_t w, h;
        renDispatchShape horizontal, vertical;
        std::vector<uint32_t> reduction;
    };
    const Case cases[] = {
        {240, 135, {4, 135, 1}, {240, 3, 1}, {3, 1}},
        {1, 1, {1, 1, 1}, {1, 1, 1}, {}}, // one sum: no reduction
        {64, 2, {1, 2, 1}, {64, 1, 1}, {1}},
        {16384, 1024, {256, 1024, 1}, {16384, 16, 1}, {1024, 4, 1}},
        {0, 0, {0, 0, 1}, {0, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renLuminanceHorizontalBlur(c.w, c.h), c.horizontal) << c.w;
        EXPECT_EQ(renLuminanceVerticalBlur(c.w, c.h), c.vertical) << c.w;
        uint32_t groups[kRenLuminanceMaxSteps] = {};
        // The function returns how many steps it wrote, and the array has room for the longest
        // chain.
        const int32_t steps = renLuminanceReductionSteps(renLuminancePartialSums(c.w, c.h), groups);
        EXPECT_EQ(std::vector<uint32_t>(groups, groups + steps), c.reduction) << c.w;
    }
    // The depth formula alone is too small for a small depth buffer: the sums decide.
    EXPECT_EQ(renLuminanceReductionBytes(64, 36, 240, 135), 540u * 16);
    EXPECT_EQ(renLuminanceReductionBytes(3840, 2160, 240, 135), (3840u * 2160 / 4096 + 1) * 16);
    EXPECT_FLOAT_EQ(renLuminanceWeight(0), 1.0f);
    // The weight falls with the square of the distance, and 961 is 31 squared.
    EXPECT_NEAR(renLuminanceWeight(31), std::exp(-0.11973035f * 961.0f), 1e-30f);
}

// The ESM wait point records nothing.
TEST_F(RenPassDraw, WaitForResolveEsmRecordsNothing) {
    ASSERT_STREQ(renGetPassSlot(41)->pass->ClassName(), "PassWaitForResolveESM");
    const auto count = [&] {
        int32_t n = 0;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) ++n;
        return n;
    };
    // The number of packets is compared and not the list's head, so the test also holds if
    // something was recorded before.
    const int32_t before = count();
    Run(AddView(41));
    EXPECT_EQ(count(), before);
}

// The depth downsample's three dispatches (shaders 0..2, the third on compute block 1) and the
// depth-from-texture draw (shader 4) at the fixture's 64 x 36.
class RenDownsampleDepth : public RenPassSteps {
protected:
    void SetUp() override {
        RenPassSteps::SetUp();
        settings_ = renDownsampleDepthSettingsRef();
        pass_ = static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass);
        ASSERT_STREQ(pass_->ClassName(), "PassDownsampleDepth");
        for (int32_t i = 0; i < 5; ++i) pass_->shaders[i] = Shader(i, StageOf(i, 3, 4));
    }
    void TearDown() override {
        for (const DxShader*& s : pass_->shaders) s = nullptr;
        renDownsampleDepthSettingsRef() = settings_;
        RenPassSteps::TearDown();
    }
    std::vector<PostStep> Record(const void* view = nullptr) { return RenPassSteps::Record(66, view); }

    PassDownsampleDepth* pass_ = nullptr;
    renDownsampleDepthSettings settings_;
};

TEST_F(RenDownsampleDepth, ThreeStepsThenTheDepthDraw) {
    // At 64 x 36 the first step covers 16 pixels a group, giving 4 x 3 groups; the other two cover
    // 8 pixels, giving 8 x 5. Partial groups are rounded up.
    const std::vector<PostStep> steps = {{'D', 0, 4, 3}, {'D', 1, 8, 5}, {'D', 2, 8, 5}, {'R', 4, 3, 0}};
    EXPECT_EQ(Record(), steps);
    // Recorded and run by the headless device: the three dispatches reach it.
    Execute();
    EXPECT_EQ(Calls(Method::kDispatch).size(), 3u);
}

// The block is filled while the pass records, so the settings and the view must be complete before
// Record. Nothing needs to be executed for the check.
TEST_F(RenDownsampleDepth, ConstantsOfTheView) {
    renView view{};
    view.nearClip = 0.5f;
    view.farClip = 1000.0f;
    renDownsampleDepthSettingsRef().frameCounter = 77;
    renDownsampleDepthSettingsRef().depthMode = 3;
    Record(&view);
    const uint8_t* c = pass_->Constants();
    ASSERT_NE(c, nullptr);
    const auto f = [c](uint32_t offset) {
        float v;
        std::memcpy(&v, c + offset, 4);
        return v;
    };
    const auto u = [c](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, c + offset, 4);
        return v;
    };
    EXPECT_FLOAT_EQ(f(0), 1.0f / 64);
    EXPECT_FLOAT_EQ(f(4), 1.0f / 36);
    // With near 0.5 and far 1000, byte 8 holds (far - near) / (near x far) = 999.5 / 500 = 1.999,
    // and byte 12 holds 1 / far.
    EXPECT_FLOAT_EQ(f(8), 999.5f / 500.0f);
    EXPECT_FLOAT_EQ(f(12), 0.001f);
    EXPECT_EQ(u(16), 8u);
    EXPECT_EQ(u(20), 5u);
    EXPECT_EQ(u(36), 77u);
    EXPECT_EQ(u(44), 3u);
    EXPECT_FLOAT_EQ(f(48), 1024.0f);
}

// A render size change re-makes the float depth texture and the pyramid at the new size; an
// unchanged one leaves them alone.
TEST_F(RenDownsampleDepth, ResizeRemakesOnlyOnAChange) {
    // The creation counter is compared instead of the texture pointers, since a new texture could
    // be given the address of the old one.
    const int32_t made = pass_->Creations();
    EXPECT_EQ(pass_->FloatDepth().width, kWidth);
    pass_->OnResize();
    EXPECT_EQ(pass_->Creations(), made);
    // The pass takes its size from the targets, so they are made anew before OnResize is called.
    renReleaseTargets();
    renCreateTargets(32, 18, 32, 18);
    pass_->OnResize();
    EXPECT_EQ(pass_->Creations(), made + 1);
    EXPECT_EQ(pass_->FloatDepth().width, 32);
    EXPECT_EQ(pass_->FloatDepth().height, 18);
    EXPECT_NE(pass_->FloatDepth().resource, nullptr);
    // The depth pyramid follows with its four mip views.
    EXPECT_EQ(pass_->DepthPyramid().width, 32);
    EXPECT_EQ(pass_->DepthPyramid().mipCount, 4);
    // Mip 3 of a 32-wide texture is 32 / 8 = 4 wide.
    EXPECT_EQ(pass_->DepthPyramidMip(3).width, 4);
    EXPECT_NE(pass_->DepthPyramidMip(3).uav, nullptr);
}

TEST(RenDownsampleDepthShapes, DispatchesOverSizes) {
    struct Case {
        uint32_t w, h;
        renDispatchShape downsample, tiles;
    };
    // Sizes just past a multiple show the rounding: 1921 / 16 is a little over 120 and becomes
    // 121, and 1921 / 8 becomes 241. Height 1080 needs 68 groups of 16 but exactly 135 of 8.
    const Case cases[] = {
        {1, 1, {1, 1, 1}, {1, 1, 1}},
        {1921, 1081, {121, 68, 1}, {241, 136, 1}},
        {1920, 1080, {120, 68, 1}, {240, 135, 1}},
        {16, 17, {1, 2, 1}, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renDownsampleDepthGroups(c.w, c.h), c.downsample) << c.w;
        EXPECT_EQ(renDownsampleTileGroups(c.w, c.h), c.tiles) << c.w;
    }
    // Zero clip distances give zeros, not infinities.
    uint8_t block[kRenDownsampleConstantBytes];
    renFillDownsampleConstants(block, 0, 0, 0.0f, 0.0f);
    for (uint32_t offset : {0u, 4u, 8u, 12u}) {
        float v;
        std::memcpy(&v, block + offset, 4);
        EXPECT_EQ(v, 0.0f) << offset;
    }
}

// The shadow clears over a table of shadow views: redrawn views only, in table order, at most 16.
class RenShadowClears : public RenPassSteps {
protected:
    void SetUp() override {
        RenPassSteps::SetUp();
        table_ = std::make_unique<renShadowViewTable>();
        // The settings are shared, so they are emptied before the table is installed, and again in
        // TearDown while the table still exists.
        renShadowClearSettingsRef() = {};
        renShadowClearSettingsRef().views = table_.get();
        renShadowClearSettingsRef().htilePitch = 1024;
    }
    void TearDown() override {
        renShadowClearSettingsRef() = {};
        RenPassSteps::TearDown();
    }
    // Marks one entry of the table as active and gives it a tile of x, y, width and height.
    // Entries that are not set stay as the new table has them.
    void View(int32_t index, int32_t x, int32_t y, int32_t w, int32_t h, bool skipped = false) {
        renShadowView& v = table_->views[index];
        v.active = true;
        v.skipped = skipped;
        const int32_t tile[4] = {x, y, w, h};
        std::memcpy(v.tile, tile, sizeof tile);
    }
    std::unique_ptr<renShadowViewTable> table_;
};

TEST_F(RenShadowClears, HtileClearDispatchesPerRedrawnRegion) {
    TestShader compute(d3d11::D3D11_SHVER_COMPUTE_SHADER);
    auto* pass = static_cast<PassClearShadowVanto*>(renGetPassSlot(8)->pass);
    ASSERT_STREQ(pass->ClassName(), "PassClearShadowVanto");
    pass->shader = &compute.shader;
    // View 1 is marked as skipped and view 2 is not set, so the pass collects views 0 and 3 and
    // rects[1] belongs to view 3. Its 256 x 100 tile takes 4 x 2 groups of 64 pixels, and the 1 x
    // 1 tile still takes one group.
    View(0, 12, 0, 1, 1);
    View(1, 0, 0, 256, 256, true); // not redrawn: not cleared
    View(3, 512, 64, 256, 100);
    Run(AddView(8));
    ASSERT_EQ(pass->count, 2);
    EXPECT_EQ(pass->rects[1][0], 512);
    std::vector<renDispatchShape> shapes;
    for (const DxCommand* p : OfKind(kDxCmd_Dispatch)) {
        const auto* d = static_cast<const DxCmdDispatch*>(p);
        shapes.push_back({d->x, d->y, d->z});
    }
    EXPECT_EQ(shapes, (std::vector<renDispatchShape>{{1, 1, 1}, {4, 2, 1}}));
    Execute();
    EXPECT_EQ(Calls(Method::kDispatch).size(), 2u);
    pass->shader = nullptr;
}

// The table binds to compute block 0, the block the dispatch runs on: each dispatch follows the
// HTILE view's binding, and the context's own block choice is left as it was.
TEST_F(RenShadowClears, HtileClearBindsItsViewForTheDispatchBlock) {
    TestShader compute(d3d11::D3D11_SHVER_COMPUTE_SHADER);
    ASSERT_NE(compute.shader.node, nullptr);
    compute.shader.node->uavMask |= 1u; // like "htileClear.hlsl", it writes one view
    auto* pass = static_cast<PassClearShadowVanto*>(renGetPassSlot(8)->pass);
    pass->shader = &compute.shader;
    DxBuffer htile{};
    // A made-up address that serves for comparison. The list is inspected but not executed, so the
    // device does not see it.
    htile.uav = reinterpret_cast<d3d11::ID3D11UnorderedAccessView*>(uintptr_t{0x7700});
    renShadowClearSettingsRef().htile = &htile;
    View(0, 0, 0, 64, 64);
    View(2, 64, 0, 64, 64);
    Run(AddView(8));
    ASSERT_EQ(pass->count, 2);
    std::vector<bool> bound; // per dispatch: the compute stage's first view is the HTILE view
    // Follows what is bound at the first writable slot of the compute stage: a binding replaces
    // it, a clear of the views removes it. The state at a dispatch is therefore what that dispatch
    // would use.
    const void* current = nullptr;
    for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
        // The dispatch is handled before the stage filter, so it is counted whatever stage its
        // packet carries.
        if (p->kind == kDxCmd_Dispatch) bound.push_back(current == htile.uav);
        if (p->stage != kDxStageCompute) continue;
        if (p->kind == kDxCmd_SetUnorderedAccessViews)
            current = p->param != 0 ? static_cast<const DxCmdSetUnorderedAccessViews*>(p)->views[0] : nullptr;
        if (p->kind == kDxCmd_ClearUnorderedAccessViews) current = nullptr;
    }
    EXPECT_EQ(bound, (std::vector<bool>{true, true}));
    EXPECT_EQ(context_->computeBlock, kDxPixelBlock);
    renShadowClearSettingsRef().htile = nullptr;
    pass->shader = nullptr;
}

TEST_F(RenShadowClears, DepthClearDrawsEachViewportAndDropsPastSixteen) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER);
    renPassSlot* slot = renGetPassSlot(9);
    slot->targets.vertexShader = &vertex.shader;
    slot->targets.pixelShader = &pixel.shader;
    auto* pass = static_cast<PassClearShadowPC*>(slot->pass);
    ASSERT_STREQ(pass->ClassName(), "PassClearShadowPC");
    // The loop includes its bound, so it sets one view more than kRenShadowClearRegions allows: 17
    // views for 16 regions. The last is counted in dropped and is not drawn.
    for (int32_t i = 0; i <= kRenShadowViewCapacity; ++i) View(i, 8 * i, 4, 16, 32);
    Run(AddView(9));
    EXPECT_EQ(pass->count, kRenShadowClearRegions);
    EXPECT_EQ(pass->dropped, 1u);
    const std::vector<const DxCommand*> draws = OfKind(kDxCmd_Draw);
    EXPECT_EQ(draws.size(), static_cast<size_t>(kRenShadowClearRegions));
    // The last viewport set before each draw is its region's.
    std::vector<float> lefts;
    // A viewport applies until the next one, so it is remembered and read off at each draw. Lefts
    // run from 0 in steps of 8, and the last drawn region, index 15, starts at 120.
    const DxCmdSetViewport* current = nullptr;
    for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
        if (p->kind == kDxCmd_SetViewport) current = static_cast<const DxCmdSetViewport*>(p);
        if (p->kind == kDxCmd_Draw && current != nullptr) {
            lefts.push_back(current->viewport.TopLeftX);
            EXPECT_EQ(current->viewport.Width, 16.0f);
            EXPECT_EQ(current->viewport.MaxDepth, 1.0f);
        }
    }
    EXPECT_EQ(lefts.size(), static_cast<size_t>(kRenShadowClearRegions));
    if (!lefts.empty()) EXPECT_EQ(lefts.back(), 120.0f);
    slot->targets.vertexShader = nullptr;
    slot->targets.pixelShader = nullptr;
}

// Coordinates and pitch are divided by 8 without rounding down for negatives: -12 gives -1 and -7
// gives 0. The group count rounds up in steps of 64, so 65 needs 2, and sizes of 0 or less need
// none.
TEST(RenShadowClearShapes, TilesDivideTowardZero) {
    struct Case {
        int32_t x, y, pitch;
        int32_t tile[4];
    };
    const Case cases[] = {
        {12, 0, 1024, {1, 0, 128, 0}},
        {-12, -7, 1000, {-1, 0, 125, 0}},
        {7, 8, 0, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        int32_t tile[4];
        renHtileClearTile(c.x, c.y, c.pitch, tile);
        EXPECT_EQ(std::vector<int32_t>(tile, tile + 4), std::vector<int32_t>(c.tile, c.tile + 4)) << c.x;
    }
    EXPECT_EQ(renHtileClearGroups(1, 1), (renDispatchShape{1, 1, 1}));
    EXPECT_EQ(renHtileClearGroups(512, 65), (renDispatchShape{8, 2, 1}));
    EXPECT_EQ(renHtileClearGroups(0, -5), (renDispatchShape{0, 0, 1}));
}

// One view record a mip of a four-mip writable texture; a mip past the size makes none.
TEST_F(RenPassDraw, SliceMipViewsPerMipAndNonePastTheSize) {
    // The texture itself has four mips, but the function is also asked for mips 6 and 40. A 64 x
    // 36 texture has width 1 and height 0 at mip 6, so no views are made, and at mip 40 both sizes
    // are 0.
    DxTexture source{};
    source.dimension = 1;
    source.format = kPixelR16f;
    source.width = 64;
    source.height = 36;
    source.depth = 1;
    source.arraySize = 1;
    source.mipCount = 4;
    source.flags = kDxTexUnorderedAccess;
    ASSERT_TRUE(DxTexture::Create2D(&source, nullptr, 0, nullptr, 0));
    struct Case {
        uint32_t mip;
        uint16_t w, h;
        bool views;
    };
    const Case cases[] = {{0, 64, 36, true}, {3, 8, 4, true}, {6, 1, 0, false}, {40, 0, 0, false}};
    for (const Case& c : cases) {
        DxTexture view{};
        // The call reports success even when it makes no views, so a caller has to look at the
        // view pointers and not at the result.
        EXPECT_TRUE(renCreateSliceMipViews(&view, &source, c.mip));
        EXPECT_EQ(view.width, c.w) << c.mip;
        EXPECT_EQ(view.height, c.h) << c.mip;
        EXPECT_EQ(view.format, kPixelR16f);
        EXPECT_EQ(view.srv != nullptr, c.views) << c.mip;
        EXPECT_EQ(view.uav != nullptr, c.views) << c.mip;
        if (c.views) DxTexture::Release(&view);
    }
    DxTexture::Release(&source);
}

// A frame with a test camera, recorded through the draw list's chunks and run by the headless
// device: the luminance pass adds its four dispatches and the depth downsample its three.
class RenComputeFrame : public RenPassSteps {
protected:
    // The shaders were put into two passes, so both sets of pointers are cleared before the base
    // class destroys the shader objects.
    void TearDown() override {
        for (const DxShader*& s : static_cast<PassLuminance*>(renGetPassSlot(54)->pass)->shaders) s = nullptr;
        for (const DxShader*& s : static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass)->shaders)
            s = nullptr;
        RenPassSteps::TearDown();
    }
    // The frame's dispatches; the frame lists both passes.
    size_t FrameDispatches() {
        EXPECT_TRUE(BuildTestCameraFrame(frame_.get()));
        tb::DrawList& list = renDrawList();
        bool listed54 = false, listed66 = false;
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            listed54 = listed54 || renGetFrameView(i)->passId == 54;
            listed66 = listed66 || renGetFrameView(i)->passId == 66;
        }
        EXPECT_TRUE(listed54 && listed66);
        EXPECT_GE(ExecuteList(list), 1u);
        list.Clear();
        list.Release();
        return Calls(Method::kDispatch).size();
    }
};

TEST_F(RenComputeFrame, LuminanceAndDownsampleDispatchesReachTheDevice) {
    // The first frame runs without the two passes' shaders. Its count covers whatever the other
    // passes dispatch, so the second frame is checked by the difference.
    const size_t without = FrameDispatches();
    auto* luminance = static_cast<PassLuminance*>(renGetPassSlot(54)->pass);
    auto* downsample = static_cast<PassDownsampleDepth*>(renGetPassSlot(66)->pass);
    for (int32_t i = 0; i < 6; ++i) luminance->shaders[i] = Shader(i, StageOf(i, 4, 5));
    // The labels are moved up by 10, so the shaders of the two passes keep separate entries in the
    // map.
    for (int32_t i = 0; i < 5; ++i) downsample->shaders[i] = Shader(10 + i, StageOf(i, 3, 4));
    EXPECT_EQ(FrameDispatches(), without + 4 + 3);
}

// Fixture for the combined post passes. It gives every slot from 1 on a shader of its own and
// learns which packet pointer belongs to which slot, so Record can report a pass as a sequence of
// slot numbers. Settings changed by the tests are saved first and restored at the end.
class RenCombinedPost : public RenPassDraw {
protected:
    void SetUp() override {
        RenPassDraw::SetUp();
        settings_ = renCombinedPostSettingsRef();
        hdr_ = renPassSettingsRef().hdrOutput;
        post_ = static_cast<PassCombinedPostEffects*>(renGetPassSlot(120)->pass);
        coc_ = static_cast<PassCombinedPostEffectsExtendCoC*>(renGetPassSlot(119)->pass);
        ASSERT_STREQ(post_->ClassName(), "PassCombinedPostEffects");
        ASSERT_STREQ(coc_->ClassName(), "PassCombinedPostEffectsExtendCoC");
        // Every slot its own shader, and which packet pointer names which slot.
        for (int32_t slot = 1; slot < PassCombinedPostEffects::kSlots; ++slot) {
            const auto type = slot == 13                 ? d3d11::D3D11_SHVER_VERTEX_SHADER
                              : slot >= 14 && slot <= 33 ? d3d11::D3D11_SHVER_PIXEL_SHADER
                                                         : d3d11::D3D11_SHVER_COMPUTE_SHADER;
            shaders_.push_back(std::make_unique<TestShader>(type, 0, "slot" + std::to_string(slot)));
            post_->shaders[slot] = &shaders_.back()->shader;
            Learn(post_->shaders[slot], slot, type);
        }
        // The extend-CoC pass's shaders are labelled from 100, which keeps them apart from the
        // slot numbers of the combined pass.
        for (int32_t i = 0; i < 4; ++i) {
            shaders_.push_back(std::make_unique<TestShader>(d3d11::D3D11_SHVER_COMPUTE_SHADER, 0,
                                                            "coc" + std::to_string(i)));
            coc_->shaders[i] = &shaders_.back()->shader;
            Learn(coc_->shaders[i], 100 + i, d3d11::D3D11_SHVER_COMPUTE_SHADER);
        }
    }
    void TearDown() override {
        // The passes stay alive after the test, so their pointers go before the shaders they refer
        // to.
        for (const DxShader*& s : post_->shaders) s = nullptr;
        for (const DxShader*& s : coc_->shaders) s = nullptr;
        shaders_.clear();
        renCombinedPostSettingsRef() = settings_;
        renPassSettingsRef().hdrOutput = hdr_;
        RenPassDraw::TearDown();
    }
    // Records the shader alone and keeps the pointer its set-shader packet carries.
    void Learn(const DxShader* shader, int32_t slot, d3d11::D3D11_SHADER_VERSION_TYPE type) {
        context_->ResetState();
        if (type == d3d11::D3D11_SHVER_COMPUTE_SHADER) {
            context_->SetComputeShader(shader, 0);
            context_->Dispatch(1, 1, 1, 0);
        } else {
            // Slots start at 1, so slot 13, the full-screen vertex shader, is at index 12. Pixel
            // slots begin at 14 and are learned later, so that shader exists by the time they need
            // it.
            context_->SetVertexShader(type == d3d11::D3D11_SHVER_VERTEX_SHADER ? shader
                                                                               : &shaders_[12]->shader);
            if (type == d3d11::D3D11_SHVER_PIXEL_SHADER) context_->SetPixelShader(shader);
            context_->Draw(3);
        }
        // For a pixel shader the vertex packet in the same list is passed over. Otherwise the
        // pointer of slot 13 would be relabelled with the pixel slot.
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next)
            if (p->kind == kDxCmd_SetShader && static_cast<const DxCmdSetShader*>(p)->shader != nullptr &&
                (type != d3d11::D3D11_SHVER_PIXEL_SHADER || p->stage == kDxStagePixel))
                slotOf_[static_cast<const DxCmdSetShader*>(p)->shader] = slot;
        context_->BeginFrame(frame_.get());
    }
    std::vector<PostStep> Record(int32_t passId) {
        context_->BeginFrame(frame_.get());
        renFrameView* view = AddView(passId);
        Run(view);
        std::vector<PostStep> steps;
        // These two start at -1 for each recording, while the vertex slot is kept in a member,
        // which the check on draws compares with 13.
        int32_t compute = -1, pixel = -1;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_SetShader) {
                const auto it = slotOf_.find(static_cast<const DxCmdSetShader*>(p)->shader);
                const int32_t slot = it != slotOf_.end() ? it->second : -1;
                (p->stage == kDxStageCompute ? compute : p->stage == kDxStagePixel ? pixel : vertex_) = slot;
            } else if (p->kind == kDxCmd_Dispatch) {
                const auto* d = static_cast<const DxCmdDispatch*>(p);
                steps.push_back({'D', compute, d->x, d->y});
            } else if (p->kind == kDxCmd_Draw) {
                steps.push_back({'R', pixel, static_cast<const DxCmdDraw*>(p)->vertexCount, 0});
                EXPECT_EQ(vertex_, 13) << "the full-screen vertex shader";
            } else if (p->kind == kDxCmd_Callback) {
                steps.push_back({'C', 0, 0, 0});
            }
        }
        return steps;
    }
    // Reduces steps to slot numbers, with 0 for the callback. Slot 0 has no shader in this
    // fixture, so the two cannot be confused.
    static std::vector<int32_t> Slots(const std::vector<PostStep>& steps) {
        std::vector<int32_t> out;
        for (const PostStep& s : steps) out.push_back(s.kind == 'C' ? 0 : s.slot);
        return out;
    }

    PassCombinedPostEffects* post_ = nullptr;
    PassCombinedPostEffectsExtendCoC* coc_ = nullptr;
    std::vector<std::unique_ptr<TestShader>> shaders_;
    std::map<const void*, int32_t> slotOf_;
    int32_t vertex_ = -1;
    renCombinedPostSettings settings_;
    bool hdr_ = false;
};

// The work of each upscaling mode in order, by shader slot: half-resolution 5, the bloom pair 9
// and its four blurs 49, 50, 46, 47, half-resolution 11, then the mode's full-resolution draw,
// temporal resolve, upscaler and the final triangle (0: the DLSS callback).
TEST_F(RenCombinedPost, SequencePerModeAndSwitch) {
    const std::vector<int32_t> head = {5, 9, 49, 50, 46, 47, 11};
    const auto with = [&](std::initializer_list<int32_t> tail) {
        std::vector<int32_t> v = head;
        v.insert(v.end(), tail);
        return v;
    };
    // Each row changes little against the native one. Bloom at 0 drops slot 9 and the four blurs.
    // Depth of field with photo mode replaces 5, 9 and 11 by 3, 7 and 12. HDR changes the
    // full-resolution draw, the temporal or upscaling part and the final triangle.
    const struct {
        const char* what;
        int32_t mode;
        bool hdr, dof, photo, temporal;
        float bloom;
        std::vector<int32_t> slots;
    } cases[] = {
        {"native", 0, false, false, false, false, 1.0f, with({14, 34, 30})},
        {"render scale", 1, false, false, false, false, 1.0f, with({14, 36, 30})},
        {"DLSS", 2, false, false, false, false, 1.0f, with({22, 0, 32})},
        {"FSR", 3, false, false, false, false, 1.0f, with({14, 34, 1, 2, 30})},
        {"native HDR", 0, true, false, false, false, 1.0f, with({18, 37, 31})},
        {"DLSS HDR", 2, true, false, false, false, 1.0f, with({26, 0, 33})},
        {"temporal switch", 0, false, false, false, true, 1.0f, with({14, 40, 30})},
        {"bloom off", 0, false, false, false, false, 0.0f, {5, 11, 14, 34, 30}},
        {"depth of field, photo mode",
         0,
         false,
         true,
         true,
         false,
         1.0f,
         {3, 7, 49, 50, 46, 47, 12, 14, 34, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renCombinedPostSettings& settings = renCombinedPostSettingsRef();
        // Starts each row from default settings, so a switch from the previous row cannot leak
        // into the next.
        settings = {};
        settings.upscalingMode = c.mode;
        settings.depthOfField = c.dof ? 1.0f : 0.0f;
        settings.photoMode = c.photo;
        settings.temporalSwitch = c.temporal;
        settings.bloomStrength = c.bloom;
        renPassSettingsRef().hdrOutput = c.hdr;
        const std::vector<PostStep> steps = Record(120);
        EXPECT_EQ(Slots(steps), c.slots);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().kind, 'R');
        EXPECT_EQ(steps.back().x, 3u) << "one full-screen triangle";
    }
    renPassSettingsRef().hdrOutput = false;
    // Back to defaults after the loop, then one more setting: with effects at 2 the
    // full-resolution draw comes from slot 16 instead of 14.
    renCombinedPostSettingsRef() = {};
    renCombinedPostSettingsRef().effects = 2;
    EXPECT_EQ(Slots(Record(120)), with({16, 34, 30})) << "the effects flag moves the full-resolution draw";
}

TEST_F(RenCombinedPost, DispatchSizesAtNativeFullHd) {
    renReleaseTargets();
    renCreateTargets(1920, 1080, 1920, 1080); // the factory makes no objects at this size
    renCombinedPostSettingsRef() = {};
    const std::vector<PostStep> half = Record(120);
    ASSERT_FALSE(half.empty());
    // 1920 x 1080 in groups that cover 16 full-size pixels is 120 x 68, with the height rounded up
    // from 67.5.
    EXPECT_EQ(half[0], (PostStep{'D', 5, 120, 68}));
    const std::vector<PostStep> coc = Record(119);
    // The two passes run over the half size, 960 x 540: the first in groups 64 wide and 1 high,
    // giving 15 x 540, the second in groups 1 wide and 64 high, giving 960 x 9.
    EXPECT_EQ(coc, (std::vector<PostStep>{{'D', 100, 15, 540}, {'D', 102, 960, 9}}));
}

// A frame with a test camera: its view list (with the extend-CoC and combined passes after the
// scene) recorded through the draw list's chunks and executed; the frame's last draw is the
// combined pass's triangle, into the frame buffer over the back buffer's size.
TEST_F(RenCombinedPost, AFrameWithATestCameraEndsInTheFinalTriangle) {
    renCombinedPostSettingsRef() = {};
    // No view is added by hand here: the frame builder has to list both passes on its own, which
    // the loop below confirms before the list is executed.
    ASSERT_TRUE(BuildTestCameraFrame(frame_.get()));
    tb::DrawList& list = renDrawList();
    bool listed119 = false, listed120 = false;
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        listed119 = listed119 || renGetFrameView(i)->passId == 119;
        listed120 = listed120 || renGetFrameView(i)->passId == 120;
    }
    ASSERT_TRUE(listed119 && listed120);
    ASSERT_GE(ExecuteList(list), 1u);
    list.Clear();
    list.Release();

    const std::vector<d3d11::CallRecord> draws = Calls(Method::kDraw);
    ASSERT_FALSE(draws.empty());
    const d3d11::CallRecord& last = draws.back();
    EXPECT_EQ(last.args[0], 3u);
    // A logged call has just its arguments, so the targets, topology and viewport at the last draw
    // are taken from the snapshot stored with it.
    d3d11::DrawSnapshot snapshot;
    ASSERT_TRUE(d3d11::GetDrawSnapshot(last.snapshot, &snapshot));
    const DxRenderTarget* frame = renGetTargetDescriptor(0, false);
    ASSERT_EQ(snapshot.renderTargets.size(), 1u);
    EXPECT_EQ(snapshot.renderTargets[0].id, frame->rtv->LayerId());
    EXPECT_EQ(snapshot.topology, d3d11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_FLOAT_EQ(snapshot.viewport.Width, float(kWidth));
    EXPECT_FLOAT_EQ(snapshot.viewport.Height, float(kHeight));
    EXPECT_GE(Calls(Method::kDispatch).size(), 2u + 7u + 1u)
        << "extend-CoC 2, half-resolution and bloom 7, temporal 1";
}

// The block the final triangle reads: the pixel-stage constants bound last before the last draw.
const uint8_t* FinalBlockOf(const DxCommandList& list) {
    // Two pointers are needed because constants may be bound after the last draw. The value is
    // taken over at each draw, so the last draw's block remains; it is null if no pixel constants
    // came before it.
    const uint8_t* pending = nullptr;
    const uint8_t* atDraw = nullptr;
    for (const DxCommand* p = list.head; p != nullptr; p = p->next) {
        if (p->kind == kDxCmd_UpdateConstants && p->stage == kDxStagePixel)
            pending = static_cast<const uint8_t*>(static_cast<const DxCmdUpdateConstants*>(p)->data);
        if (p->kind == kDxCmd_Draw) atDraw = pending;
    }
    return atDraw;
}

// What each upscaling mode rewrites in the final block: the scale pair (floats 30, 31), the
// temporal flag (67), the viewport size (28, 29) and the upscaler's output (handle 81).
TEST_F(RenCombinedPost, FinalBlockPerMode) {
    const struct {
        int32_t mode;
        float scale[2], flag, viewport[2];
        int32_t output; // the target behind handle 81; -1: the resolved temporal member stays
    } cases[] = {
        {0, {1.0f, 1.0f}, 1.0f, {0.0f, 0.0f}, -1},
        {1, {1.0f, 1.0f}, 0.0f, {0.0f, 0.0f}, -1}, // output and render size equal
        {2, {2.0f, 2.0f}, 1.0f, {float(kWidth), float(kHeight)}, 73},
        {3, {1.0f, 1.0f}, 0.0f, {float(kWidth), float(kHeight)}, 76},
    };
    // The target settings are shared, so they are kept for restoring. The targets are made again
    // in each round, after the two switches have been set.
    const renTargetSettings saved = renTargetSettingsRef();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // The upscalers' targets have the output's size only in their own mode.
        renTargetSettingsRef().dlss = c.mode == 2;
        renTargetSettingsRef().fsr = c.mode == 3;
        renReleaseTargets();
        renCreateTargets(kWidth, kHeight, kWidth, kHeight);
        renCombinedPostSettingsRef() = {};
        renCombinedPostSettingsRef().upscalingMode = c.mode;
        Record(120);
        const uint8_t* block = FinalBlockOf(context_->list);
        ASSERT_NE(block, nullptr);
        // 68 floats reach as far as the temporal flag at index 67.
        float f[68];
        std::memcpy(f, block, sizeof f);
        EXPECT_FLOAT_EQ(f[30], c.scale[0]);
        EXPECT_FLOAT_EQ(f[31], c.scale[1]);
        EXPECT_FLOAT_EQ(f[67], c.flag);
        EXPECT_FLOAT_EQ(f[28], c.viewport[0]);
        EXPECT_FLOAT_EQ(f[29], c.viewport[1]);
        if (c.mode == 3) EXPECT_EQ(f[32], 0.0f);
        const void* output = nullptr;
        // Handles are 8 bytes each and counted from the start of the block, so the index is
        // multiplied by 8.
        std::memcpy(&output, block + 8 * kRenFullResOutputHandle, sizeof output);
        EXPECT_NE(output, nullptr);
        // Modes without a fixed output read the temporal result, which alternates between two
        // targets, so its present id is asked for.
        const int32_t expected = c.output >= 0 ? c.output : renGetPingPongTarget(82, 0);
        EXPECT_EQ(output, static_cast<const void*>(renGetTargetDescriptor(expected, false)->srv));
    }
    renTargetSettingsRef() = saved;
}

TEST_F(RenCombinedPost, DecompressCopyDispatchesOverTheRectangle) {
    // Takes the first target that has a writable view, whichever id that is, so the test does not
    // depend on one particular target.
    const DxRenderTarget* writable = nullptr;
    for (int32_t id = 0; id < renGetTargetCount() && writable == nullptr; ++id) {
        const DxRenderTarget* t = renGetTargetDescriptor(id, false);
        if (t != nullptr && t->uav != nullptr) writable = t;
    }
    ASSERT_NE(writable, nullptr);
    const DxRenderTarget* source = renGetTargetDescriptor(0, false);
    renSetDecompressCopyShader(post_->shaders[3]);
    const int32_t offset[2] = {4, 2};
    const int32_t rect[4] = {0, 0, 20, 9};
    context_->BeginFrame(frame_.get());
    // Of these three calls the first alone may dispatch: the second has a destination without a
    // writable view, and the third has no source. The 20 x 9 rectangle needs 3 x 2 groups of 8
    // pixels.
    renDecompressCopy(context_.get(), source, writable, offset, rect);
    renDecompressCopy(context_.get(), source, source, offset, rect); // the frame buffer is not writable
    renDecompressCopy(context_.get(), static_cast<const DxTexture*>(nullptr), writable, offset, rect);
    const std::vector<const DxCommand*> dispatches = Packets(0xFF1C);
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(static_cast<const DxCmdDispatch*>(dispatches[0])->x, 3u);
    EXPECT_EQ(static_cast<const DxCmdDispatch*>(dispatches[0])->y, 2u);
    // The shader belongs to this fixture, so the shared pointer is taken back.
    renSetDecompressCopyShader(nullptr);
}

// --- the forward-plus passes -------------------------------------------------------------------

// One recorded forward-plus step: a dispatch 'D' (groups), an indirect dispatch 'I' (argument
// offset) or a UAV clear 'C', with the label of the compute shader it ran.
struct FpStep {
    char kind;
    int32_t shader; // 0 cull, 1 fine, 2 coarse compaction, 100 + resolve variant, 200 + deferred variant
    uint32_t x, y;
    bool operator==(const FpStep&) const = default;
};
std::ostream& operator<<(std::ostream& os, const FpStep& s) {
    return os << s.kind << s.shader << "(" << s.x << "x" << s.y << ")";
}

// Fixture for the tiled lighting passes. Pass 69 culls and writes the argument buffers, pass 70
// lights with indirect dispatches from them, so the two are recorded in that order. Shaders are
// known by the labels that Make hands out.
class RenForwardPlusPasses : public RenPassDraw {
protected:
    void SetUp() override {
        RenPassDraw::SetUp();
        cull_ = static_cast<PassForwardPlus*>(renGetPassSlot(69)->pass);
        lighting_ = static_cast<PassForwardPlusLighting*>(renGetPassSlot(70)->pass);
        ASSERT_STREQ(cull_->ClassName(), "PassForwardPlus");
        ASSERT_STREQ(lighting_->ClassName(), "PassForwardPlusLighting");
        ASSERT_STREQ(renGetPassSlot(71)->pass->ClassName(), "PassForwardPlusVisualize");
        cull_->cullShader = Make(0);
        cull_->fineCompaction = Make(1);
        cull_->coarseCompaction = Make(2);
        for (int32_t i = 0; i < kFpResolveVariants; ++i) lighting_->resolve[i] = Make(100 + i);
        for (int32_t i = 0; i < kFpDeferredVariants; ++i) lighting_->deferred[i] = Make(200 + i);
        settings_ = renForwardPlusSettingsRef();
    }
    void TearDown() override {
        cull_->cullShader = cull_->fineCompaction = cull_->coarseCompaction = nullptr;
        for (const DxShader*& p : lighting_->resolve) p = nullptr;
        for (const DxShader*& p : lighting_->deferred) p = nullptr;
        shaders_.clear();
        // The light set points into this fixture's vectors, so it is withdrawn before they are
        // destroyed.
        renSetLightSet(0, nullptr);
        renForwardPlusSettingsRef() = settings_;
        RenPassDraw::TearDown();
    }
    // A shader is labelled twice: by its device object, which recorded packets carry, and by its
    // layer id, which the snapshots of executed calls carry.
    const DxShader* Make(int32_t label) {
        shaders_.push_back(
            std::make_unique<TestShader>(d3d11::D3D11_SHVER_COMPUTE_SHADER, 0, "fp" + std::to_string(label)));
        const DxShader* shader = &shaders_.back()->shader;
        labels_[shader->node->cs] = label;
        layers_[shader->node->cs->LayerId()] = label;
        return shader;
    }
    // A light set with `shadowed` shadowed point lights in its second group.
    void UseLights(int32_t shadowed) {
        // One light more than asked for is added, without a shadow map, so the set is not empty
        // for 0. The set holds pointers into the two vectors, so they must not be resized while it
        // is installed.
        lights_.assign(size_t(shadowed) + 1, renLightSetLight{});
        shadows_.assign(lights_.size(), renLightSetShadow{Mat44_Identity(), nullptr});
        for (int32_t i = 0; i < shadowed; ++i) shadows_[size_t(i)].map = renGetRenderTarget(12);
        set_ = renLightSet{};
        set_.lightCount = int32_t(lights_.size());
        set_.lights = lights_.data();
        set_.shadows = shadows_.data();
        renSetLightSet(0, &set_);
    }
    // All given passes go into one list, and the current compute shader is carried across them.
    // Clears run no shader and are reported with -1.
    std::vector<FpStep> Record(std::initializer_list<int32_t> passes) {
        context_->BeginFrame(frame_.get());
        for (int32_t id : passes) Run(AddView(id));
        std::vector<FpStep> steps;
        int32_t compute = -1;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_SetShader && p->stage == kDxStageCompute) {
                const auto it = labels_.find(static_cast<const DxCmdSetShader*>(p)->shader);
                compute = it != labels_.end() ? it->second : -1;
            } else if (p->kind == kDxCmd_Dispatch) {
                const auto* d = static_cast<const DxCmdDispatch*>(p);
                steps.push_back({'D', compute, d->x, d->y});
            } else if (p->kind == kDxCmd_DispatchIndirect) {
                steps.push_back({'I', compute, static_cast<const DxCmdIndirect*>(p)->offset, 0});
            } else if (p->kind == kDxCmd_ClearUavUint) {
                steps.push_back({'C', -1, 0, 0});
            }
        }
        return steps;
    }
    // For a first variant of 3 the deferred labels are 203, 211, 219 and so on up to 259. Both
    // groups of eight read their arguments at offsets 0, 32, up to 224.
    static std::vector<FpStep> Lighting(int32_t firstVariant) {
        std::vector<FpStep> out;
        for (uint32_t i = 0; i < 8; ++i) out.push_back({'I', int32_t(101 + i), 32 * i, 0});
        for (uint32_t i = 0; i < 8; ++i) out.push_back({'I', int32_t(200 + firstVariant + 8 * i), 32 * i, 0});
        return out;
    }

    PassForwardPlus* cull_ = nullptr;
    PassForwardPlusLighting* lighting_ = nullptr;
    std::vector<std::unique_ptr<TestShader>> shaders_;
    std::map<const void*, int32_t> labels_;
    std::map<uint64_t, int32_t> layers_;
    std::vector<renLightSetLight> lights_;
    std::vector<renLightSetShadow> shadows_;
    renLightSet set_;
    renForwardPlusSettings settings_;
};

// Four counter clears, the cull dispatch (one group per 8 x 8 fine tiles) and the two
// compactions (one group per 8 x 8 tiles of their grid), for a few render sizes.
TEST_F(RenForwardPlusPasses, CullingDispatchShapes) {
    // A cull group spans 64 pixels and a coarse group 128. 1922 x 1082 therefore takes 31 x 17 and
    // 16 x 9 groups, each rounded up; 1280 x 720 takes 20 x 12 and 10 x 6.
    const struct {
        uint32_t w, h;
        uint32_t cull[2], fine[2], coarse[2];
    } cases[] = {
        {kWidth, kHeight, {1, 1}, {1, 1}, {1, 1}},
        {1922, 1082, {31, 17}, {31, 17}, {16, 9}},
        {1280, 720, {20, 12}, {20, 12}, {10, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        renReleaseTargets();
        renCreateTargets(c.w, c.h, c.w, c.h); // past 64 x 36 the factory makes no objects
        // The pass has to learn the new target size before it records, as its tile buffers and
        // group counts depend on it.
        cull_->OnResize();
        const std::vector<FpStep> expected = {{'C', -1, 0, 0},
                                              {'C', -1, 0, 0},
                                              {'C', -1, 0, 0},
                                              {'C', -1, 0, 0},
                                              {'D', 0, c.cull[0], c.cull[1]},
                                              {'D', 1, c.fine[0], c.fine[1]},
                                              {'D', 2, c.coarse[0], c.coarse[1]}};
        EXPECT_EQ(Record({69}), expected);
    }
}

// Resolve variant 1 + i, then deferred variant 1 + a + 2b + 4c + 8i, one indirect dispatch per
// fine class at its argument entry; variant 0 of either table never runs.
TEST_F(RenForwardPlusPasses, LightingVariantSequence) {
    // The column holds the variant of the first fine class. A shadowed light adds 2 however many
    // there are, and occlusion and mirror together add 5. With everything on, 1 + 2 + 5 gives 8.
    const struct {
        const char* what;
        int32_t shadowed;
        bool occlusion, mirror;
        int32_t first;
    } cases[] = {
        {"no shadowed light", 0, false, false, 1},
        {"one shadowed light", 1, false, false, 3},
        {"five shadowed lights", 5, false, false, 3},
        {"occlusion and mirror", 0, true, true, 6},
        {"everything", 2, true, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseLights(c.shadowed);
        renForwardPlusSettingsRef().directionalOcclusion = c.occlusion;
        renForwardPlusSettingsRef().mirrorActive = c.mirror;
        const std::vector<FpStep> steps = Record({69, 70});
        // The first seven steps are the four clears, the cull and the two compactions, so the
        // lighting starts at index 7.
        ASSERT_EQ(steps.size(), 7u + 16u);
        EXPECT_EQ(std::vector<FpStep>(steps.begin() + 7, steps.end()), Lighting(c.first));
        int32_t used = 0;
        const void* const* maps = renForwardPlusShadowMaps(&used);
        // There are four shadow slots, so five shadowed lights still use 4. The light list counts
        // them without that cap, plus the extra light without a shadow.
        EXPECT_EQ(used, c.shadowed < 4 ? c.shadowed : 4);
        ASSERT_NE(maps[4], nullptr) << "the frame's light list";
        EXPECT_EQ(static_cast<const ForwardPlusLightList*>(maps[4])->secondGroupCount, c.shadowed + 1);
    }
}

// A frame with a test camera and a scene: the frame's views run passes 69 and 70 through the
// draw list's chunks, and the headless layer logs the cull, the two compactions and the
// sixteen indirect lighting dispatches over the fine argument buffer.
TEST_F(RenForwardPlusPasses, AFrameWithATestCameraDispatchesCullingAndLighting) {
    // One shadowed light makes 3 the first deferred variant, which the expected labels below use.
    UseLights(1);
    ASSERT_EQ(UpdateTestCamera(), 0);
    renFrameShape shape{};
    shape.mainView = true;
    shape.mainPassFlags = 4; // the scene
    tb::DrawList& list = renDrawList();
    list.Init();
    renBeginFrameViews();
    renBuildFrameViews(shape);
    ASSERT_GE(ExecuteList(list), 1u);
    list.Clear();
    list.Release();

    // Other passes of the frame dispatch too. A dispatch is kept when its snapshot names a shader
    // labelled by Make, so the rest drops out.
    std::vector<int32_t> dispatched;
    for (const d3d11::CallRecord& r : d3d11::GetCallLog()) {
        if (r.method != Method::kDispatch && r.method != Method::kDispatchIndirect) continue;
        d3d11::DrawSnapshot snapshot;
        ASSERT_TRUE(d3d11::GetDrawSnapshot(r.snapshot, &snapshot));
        for (uint64_t shader : snapshot.shaders) {
            const auto it = layers_.find(shader);
            if (it != layers_.end()) dispatched.push_back(it->second);
        }
    }
    std::vector<int32_t> expected = {0, 1, 2};
    for (int32_t i = 0; i < 8; ++i) expected.push_back(101 + i);
    for (int32_t i = 0; i < 8; ++i) expected.push_back(200 + 3 + 8 * i);
    EXPECT_EQ(dispatched, expected);
    const std::vector<d3d11::CallRecord> indirect = Calls(Method::kDispatchIndirect);
    ASSERT_EQ(indirect.size(), 16u);
    const DxBuffer* arguments = DxBuffer::GetObjects(&renForwardPlusBuffer(kFpFineDispatchArgs));
    for (size_t i = 0; i < indirect.size(); ++i) {
        EXPECT_EQ(indirect[i].args[0], arguments->buffer->LayerId());
        // The offsets start over after eight, because the resolve and the deferred dispatches read
        // the same argument entries.
        EXPECT_EQ(indirect[i].args[1], 32u * (i % 8));
    }
    EXPECT_GE(Calls(Method::kClearUnorderedAccessViewUint).size(), 4u);
}

// The culling pass's constants for the frame, and the tile view's block from its colour target.
TEST_F(RenForwardPlusPasses, CullConstantsAndTheTileViewBlock) {
    // The block is filled when pass 69 records. At 64 x 36, fine tiles of 8 pixels give 8 x 5 and
    // coarse tiles of 16 pixels give 4 x 3, rounded up.
    Record({69});
    const CullPassBlock* block = cull_->Block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->width, kWidth);
    EXPECT_EQ(block->height, kHeight);
    EXPECT_EQ(block->one, 1);
    EXPECT_EQ(block->fineAcross, 8);
    EXPECT_EQ(block->fineDown, 5);
    EXPECT_EQ(block->coarseAcross, 4);
    EXPECT_EQ(block->coarseDown, 3);
    EXPECT_FLOAT_EQ(block->inverseWidth, 1.0f / float(kWidth));
    EXPECT_EQ(cull_->frameWord, 0);
    int32_t used = -1;
    const auto* list = static_cast<const ForwardPlusLightList*>(renForwardPlusShadowMaps(&used)[4]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(used, 0) << "no light set: no shadow slots";
    EXPECT_EQ(list->width, kWidth);
    EXPECT_EQ(list->coarseDown, 3);

    auto* visualize = static_cast<PassForwardPlusVisualize*>(renGetPassSlot(71)->pass);
    const TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER), pixel(d3d11::D3D11_SHVER_PIXEL_SHADER);
    visualize->vertexShader = &vertex.shader;
    visualize->pixelShader = &pixel.shader;
    Record({71});
    // The two shaders are locals, so the pass gives them up as soon as it has recorded; the block
    // is then read from the list.
    visualize->vertexShader = visualize->pixelShader = nullptr;
    const uint8_t* constants = FinalBlockOf(context_->list);
    ASSERT_NE(constants, nullptr);
    uint32_t head[6];
    // The tile counts start at byte 80 of the pixel constants: target width and height, then the
    // fine and the coarse counts.
    std::memcpy(head, constants + 80, sizeof head);
    // The frame buffer the view draws into (the tile counts of 1280 x 720 are in the packing
    // tests' table).
    EXPECT_EQ(head[0], kWidth);
    EXPECT_EQ(head[1], kHeight);
    EXPECT_EQ(head[2], 8u);
    EXPECT_EQ(head[3], 5u);
    EXPECT_EQ(head[4], 4u);
    EXPECT_EQ(head[5], 3u);
    EXPECT_EQ(Packets(0xFF1A).size(), 1u) << "one full-screen triangle";
}

TEST(RenDofOffsets, RotatedAndScaledPairwise) {
    float out[2 * kRenDofSamples];
    // Without rotation each pair is divided by the width and the height, which turns pixel offsets
    // into texture offsets.
    renDofSampleOffsets(out, 0.0f, 960.0f, 540.0f);
    EXPECT_FLOAT_EQ(out[0], -0.2602f / 960.0f);
    EXPECT_FLOAT_EQ(out[1], 0.6237f / 540.0f);
    EXPECT_FLOAT_EQ(out[62], 0.3233f / 960.0f);
    EXPECT_FLOAT_EQ(out[63], 0.8371f / 540.0f);
    // A quarter turn: (x', y') = (y / W, -x / H).
    renDofSampleOffsets(out, 1.5707964f, 2.0f, 4.0f);
    EXPECT_NEAR(out[2], -0.9144f / 2.0f, 1e-6f);
    EXPECT_NEAR(out[3], -0.1934f / 4.0f, 1e-6f);
    EXPECT_EQ(renDofRotation(false), 0.0f);
    // With the switch on the angle is not fixed, so just its range of one full turn is checked.
    const float angle = renDofRotation(true);
    EXPECT_GE(angle, 0.0f);
    EXPECT_LT(angle, 6.2831855f);
}

// In DLSS mode the pass hands the evaluation to the render thread: the kit sees it from the
// second frame of the feature on (the first only notes the feature's generation), at the size
// the full-resolution draw rendered.
class RenCombinedPostDlss : public RenCombinedPost {
protected:
    void BeforeDevice() override {
        // This has to happen before the device exists, since the adapter and the scripted kit are
        // what the device finds when it is made. The script answers with half the output size, so
        // 64 x 36 renders at 32 x 18.
        DxDlss_SetupStatics();
        script_.optimal = [](unsigned w, unsigned h, int, unsigned* rw, unsigned* rh, float* sharpness) {
            *rw = w / 2;
            *rh = h / 2;
            *sharpness = 0.0f;
            return true;
        };
        upscale::SetNgxScript(&script_);
        adapter_ = {"gpu", 0x10DE, 4ull << 30, 8ull << 30};
        d3d11::SetAdapters(&adapter_, 1);
    }
    void TearDown() override {
        // The base fixture is taken down while the script is still installed; after that the
        // script is removed, because it is a member of this object.
        RenCombinedPost::TearDown();
        upscale::SetNgxScript(nullptr);
    }
    upscale::NgxScript script_{};
    d3d11::AdapterConfig adapter_{};
};

TEST_F(RenCombinedPostDlss, TheRenderThreadEvaluatesFromTheFeaturesSecondFrame) {
    DxDlss_SetEnabled(true);
    uint32_t w = 0, h = 0;
    // The feature is created for the output size before the first frame, so the loop starts with a
    // feature that no evaluation has used.
    ASSERT_TRUE(DxDlss_UpdateFeature(kWidth, kHeight, &w, &h));
    renCombinedPostSettingsRef() = {};
    renCombinedPostSettingsRef().upscalingMode = 2;
    renCombinedPostSettingsRef().jitter[0] = 0.25f;
    for (int frame = 0; frame < 2; ++frame) {
        Run(AddView(120));
        Execute(false);
        // After frame 0 the count is 0 and after frame 1 it is 1. The log is not needed, as the
        // kit keeps its own record.
        EXPECT_EQ(upscale::GetNgxRecord().evaluateCalls, frame) << "frame " << frame;
    }
    upscale::NgxRecord record = upscale::GetNgxRecord();
    float jitter = 0.0f;
    // The jitter is read back by name from the last evaluation, which shows that the setting
    // reached the kit through the callback.
    record.lastEvaluation.Get("Jitter.Offset.X", &jitter);
    EXPECT_EQ(jitter, 0.25f);
    EXPECT_TRUE(DxDlss_IsEnabled());
}

} // namespace

namespace {

// A frame with a test camera, the scene and its transparents, one colour layer and one flare
// source: the fog, colour-table and flare passes reach the headless layer in the frame's order.
TEST_F(RenPassDraw, AFrameWithATestCameraRecordsFogColourTablesAndFlares) {
    TestShader compute(d3d11::D3D11_SHVER_COMPUTE_SHADER), vertex(d3d11::D3D11_SHVER_VERTEX_SHADER),
        pixel(d3d11::D3D11_SHVER_PIXEL_SHADER);
    // Taken as a copy, so the shared fog settings can be put back at the end.
    const renFogSettings fogSettings = renFogSettingsRef();
    renFogSettingsRef().preset = 0;
    auto* fog = static_cast<PassVolumetricFog*>(renGetPassSlot(67)->pass);
    // One compute shader fills every slot, so the steps cannot be told apart by shader. The test
    // recognises them by the group counts of their dispatches.
    for (const void*& s : fog->lighting) s = &compute.shader;
    for (const void*& s : fog->integrate) s = &compute.shader;
    for (const void*& s : fog->density) s = &compute.shader;
    for (const void*& s :
         static_cast<PassVolumetricFogDensityTransmittance*>(renGetPassSlot(112)->pass)->shaders)
        s = &compute.shader;
    static_cast<PassColorCorrectionLUT*>(renGetPassSlot(118)->pass)->shader = &compute.shader;
    static_cast<PassBlendLUT*>(renGetPassSlot(121)->pass)->shader = &compute.shader;
    auto* flare = static_cast<PassLensFlare*>(renGetPassSlot(53)->pass);
    flare->shaders[0] = flare->shaders[1] = &compute.shader;
    flare->shaders[2] = &vertex.shader;
    flare->shaders[3] = &pixel.shader;
    renColourLayersRef().count = 1;
    renColourLayersRef().weights[0] = 1.0f;
    renLensFlareDef def;
    // The source ignores distance, so its place 10 units along z does not decide whether it is
    // drawn. Five sprites of six vertices make the 30 vertices looked for at the end.
    def.ignoreDistance = true;
    def.occluderSize = 2;
    def.spriteCount = 5;
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(0, 0, 10, 1);
    PassLensFlare_AddSource(flare, def, at);

    ASSERT_EQ(UpdateTestCamera(), 0);
    renFrameShape shape{};
    shape.mainView = true;
    shape.mainPassFlags = 4 | 8; // the scene and its transparents
    shape.colourCorrectionTables = 1;
    tb::DrawList& list = renDrawList();
    list.Init();
    renBeginFrameViews();
    renBuildFrameViews(shape);
    // BeginFrame is called for every listed view before the list executes. The fog pass, for one,
    // publishes its volumes there.
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        renFrameView* view = renGetFrameView(i);
        renGetPassSlot(static_cast<int32_t>(view->passId))->pass->BeginFrame(*view);
    }
    ASSERT_GE(ExecuteList(list), 1u);
    list.Clear();
    list.Release();

    std::vector<std::vector<uint64_t>> dispatches;
    for (const d3d11::CallRecord& r : Calls(Method::kDispatch))
        dispatches.push_back({r.args[0], r.args[1], r.args[2]});
    // Counts dispatches by their exact x, y and z groups, so the frame's other dispatches do no
    // harm unless they share a shape.
    const auto count = [&](std::vector<uint64_t> shape) {
        return std::count(dispatches.begin(), dispatches.end(), shape);
    };
    EXPECT_EQ(count({64, 64, 1}), 1) << "the transmittance map";
    // 120 x 45 cells in groups of 8 x 8 give 15 x 6, with the 45 rounded up.
    EXPECT_EQ(count({15, 6, 1}), 1) << "the fog's integrate step on 120 x 45";
    EXPECT_GE(count({5, 3, 1}), 1) << "lighting blocks of 5 x 3 groups";
    EXPECT_EQ(count({8, 8, 64}), 1) << "the layer's table";
    EXPECT_EQ(count({16, 16, 16}), 1) << "the blend";
    bool flareDrawn = false;
    for (const d3d11::CallRecord& r : Calls(Method::kDraw)) flareDrawn = flareDrawn || r.args[0] == 30u;
    EXPECT_TRUE(flareDrawn) << "five flare sprites of six vertices";

    // The colour layers and the fog settings are shared state, so both are reset for later tests.
    renColourLayersRef() = {};
    renFogSettingsRef() = fogSettings;
}

} // namespace
