// The frame's passes recorded into a context and executed by the headless device: what they
// leave in the targets and what reaches the device.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/ren/ren_chunks.h"
#include "render/ren/ren_draw_item.h"
#include "render/ren/ren_draw_list.h"
#include "render/ren/ren_pass_clear.h"
#include "render/ren/ren_pass_screen.h"
#include "render/ren/ren_passes.h"
#include "render/ren/ren_scene.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_targets.h"
#include "render/ren/ren_view.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using d3d11::Method;

// Records passes into a context, plays them on the headless device and checks the packets, the
// device calls and the texels left in the targets. A test usually adds a view, lets Run record its
// pass, looks at the recorded packets, then calls Execute and looks at the call log or reads a
// texel back. Execute ends by starting a new recording, so packets have to be examined before it
// and device calls after it. Pass settings, light sets, the mirror selector and the fade colour
// are global, so what a test stores there can outlast it. The frame is 64 x 36 to keep targets
// small.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 36;

// Only the render-size targets get device objects: the fixed-size ones would cost megabytes
// each and no pass here draws them.
bool SmallTargets(DxRenderTarget* target) {
    // Reports success for a target of more than 2,304 texels without creating anything, so its
    // texture stays null and the creation of the others goes on.
    if (static_cast<uint32_t>(target->width) * target->height > kWidth * kHeight) return true;
    DxRenderTargetRequest request;
    DxRenderTargetRequest::Init(&request);
    return DxRenderTarget::Create(target, &request);
}
void ReleaseSmallTargets(DxRenderTarget* target) {
    // Targets that SmallTargets passed over have no texture and nothing to release.
    if (target->texture != nullptr) DxRenderTarget::Release(target);
}

// Describes just enough of a shader for the device: a vertex shader takes the vertex id and gives
// a position, the other kinds bind a constant buffer and a source texture. The program number
// selects the CPU routine that stands for the pixel work; with the default 0 no routine is named.
struct TestShader {
    DxShader shader{};
    explicit TestShader(d3d11::D3D11_SHADER_VERSION_TYPE type, uint32_t program = 0) {
        d3d11::ShaderProgram p;
        p.type = type;
        p.cpuProgram = program;
        p.name = "test";
        if (type == d3d11::D3D11_SHVER_VERTEX_SHADER) {
            d3d11::ShaderSignatureEntry id;
            id.semanticName = "SV_VertexID";
            id.systemValue = d3d11::D3D_NAME_VERTEX_ID;
            p.inputs.push_back(id);
            d3d11::ShaderSignatureEntry position;
            position.semanticName = "SV_Position";
            position.systemValue = d3d11::D3D_NAME_POSITION;
            p.outputs.push_back(position);
        } else {
            d3d11::ShaderBinding constants;
            constants.name = "PassConstants";
            constants.type = d3d11::D3D_SIT_CBUFFER;
            p.bindings.push_back(constants);
            d3d11::ShaderBinding source;
            source.name = "Source";
            source.dimension = d3d11::D3D11_SRV_DIMENSION_TEXTURE2D;
            p.bindings.push_back(source);
            p.constantBuffers.push_back({"PassConstants", 16, 0});
            if (type == d3d11::D3D11_SHVER_PIXEL_SHADER) {
                d3d11::ShaderSignatureEntry target;
                target.semanticName = "SV_Target";
                target.systemValue = d3d11::D3D_NAME_TARGET;
                p.outputs.push_back(target);
            } else {
                p.threadGroup[0] = p.threadGroup[1] = p.threadGroup[2] = 1;
            }
        }
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
        shader.kind = type == d3d11::D3D11_SHVER_VERTEX_SHADER  ? kDxShaderVertex
                      : type == d3d11::D3D11_SHVER_PIXEL_SHADER ? kDxShaderPixel
                                                                : kDxShaderCompute;
        DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
        // Waits for the build to end, so a pass that is run straight afterwards finds the shader
        // ready.
        DxShader_WaitBuilt(&shader);
    }
    ~TestShader() { DxShader_Reset(&shader); }
};

class RenPassDraw : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(kWidth, kHeight));
        // Drops existing targets before the factory is exchanged, so targets are not released
        // through a factory that did not make them. TearDown keeps the same order.
        renReleaseTargets();
        renSetTargetFactory(&SmallTargets, &ReleaseSmallTargets);
        renCreateTargets(kWidth, kHeight, kWidth, kHeight);
        // Makes the passes afresh, so shader pointers and overrides that another test stored in a
        // pass are gone.
        renDestroyPasses();
        renCreatePasses();
        // The 128 spare bytes pay for rounding the start up to a multiple of 128. The shift is at
        // most 127, so the full 4 MiB still fit behind the aligned address.
        memory_.resize((4u << 20) + 128);
        frame_ = std::make_unique<dmaVectorContext>(
            (reinterpret_cast<uint64_t>(memory_.data()) + 127) & ~uint64_t{127}, 4u << 20);
        context_ = std::make_unique<DxGfxContext>();
        context_->Init();
        context_->BeginFrame(frame_.get());
        // Passes take their frame data from the same allocator as the context's packets, so it has
        // to be set before a view is added or run.
        renSetPassFrameMemory(frame_.get());
        renBeginFrameViews();
    }
    void TearDown() override {
        // Light sets and selectors come from the test body, whose locals are already destroyed at
        // this point.
        renSetChunkLightSets(nullptr, nullptr);
        renSetMirrorSelector(nullptr);
        context_->Release();
        context_.reset();
        renDestroyPasses();
        renReleaseTargets();
        renSetTargetFactory(nullptr, nullptr);
        DxTest::TearDown();
    }

    // A new view goes to the end of the frame's list, so the last entry is the one just added.
    // Without a view argument the entry carries null.
    renFrameView* AddView(int32_t passId, const void* view = nullptr) {
        renAddView(passId, -1, view);
        return renGetFrameView(renFrameViewCount() - 1);
    }
    // Records the pass of this view and does not reach the device. Calling it several times before
    // Execute puts the passes one after another in the same list.
    void Run(renFrameView* view) {
        renPassSlot* slot = renGetPassSlot(static_cast<int32_t>(view->passId));
        renPassContext pass{context_.get()};
        slot->pass->Prepare(*view);
        slot->pass->Execute(pass, *view, *slot);
    }
    // Plays the recorded list. The diagnostics are reset first, so Calls sees the calls of the
    // latest Execute and none from earlier ones; setup work passes false to stay out of the log.
    void Execute(bool log = true) {
        d3d11::ResetDiagnostics();
        d3d11::SetCallLogging(log);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        d3d11::SetCallLogging(false);
        // Begins the next recording with an empty list, which ends the use of packet pointers
        // obtained before.
        context_->BeginFrame(frame_.get());
    }
    // Collects the packets of one code in recording order. The pointers refer to the live list, so
    // they must be used before Execute or the next BeginFrame.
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
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        target->texture->GetDesc(&desc);
        desc.Usage = d3d11::D3D11_USAGE_STAGING;
        // A staging texture cannot be bound to the pipeline, so the bind and misc flags copied
        // from the target are cleared.
        desc.BindFlags = 0;
        desc.CPUAccessFlags = d3d11::D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        d3d11::ID3D11Texture2D* staging = nullptr;
        if (DxGetDevice()->CreateTexture2D(&desc, nullptr, &staging) != dxgi::S_OK) return 0xDEADBEEF;
        d3d11::ID3D11DeviceContext* immediate = DxGetImmediateContext();
        immediate->CopyResource(staging, target->texture);
        d3d11::D3D11_MAPPED_SUBRESOURCE mapped{};
        // Stays in place if the map fails, so a failed read returns this marker and not an
        // uninitialised value.
        uint32_t texel = 0xDEADBEEF;
        if (immediate->Map(staging, 0, d3d11::D3D11_MAP_READ, 0, &mapped) == dxgi::S_OK) {
            // Steps rows by the pitch the device reports, which may be larger than the width times
            // four. The offset takes four bytes for a texel.
            std::memcpy(&texel, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
            immediate->Unmap(staging, 0);
        }
        staging->Release();
        return texel;
    }
    // Plays the clear at once, together with anything recorded before it, and leaves an empty
    // list. The call log is empty afterwards as well.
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
    // The shifts 0, 10 and 20 take the three colour channels; the two bits above them are the
    // alpha.
    for (int shift = 0; shift < 30; shift += 10) {
        const int d = static_cast<int>((a >> shift) & 0x3FF) - static_cast<int>((b >> shift) & 0x3FF);
        if (d < -2 || d > 2) return false;
    }
    return (a >> 30) == (b >> 30);
}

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
        // The exponent the pass should use. At brightness 0 the red value 0.25 becomes 0.25
        // squared, 0.0625.
        const float e = brightness == 0 ? 2.0f : brightness == 50 ? 1.0f : 0.75f;
        // Writes the expected colour into the presented target itself, so it goes through the same
        // rounding to 10 bits as the pass's output.
        ClearTarget(1, std::pow(frame[0], e), std::pow(frame[1], e), std::pow(frame[2], e));
        const uint32_t expected = Texel(presented, 5, 5);
        ClearTarget(0, frame[0], frame[1], frame[2]);
        // Replaces the expected colour with a different one; otherwise a pass that drew nothing
        // would still pass the comparison.
        ClearTarget(1, 0.5f, 0.0f, 0.5f);
        renPassSettingsRef().brightness = brightness;
        Run(AddView(3));
        Execute();
        EXPECT_EQ(Calls(Method::kClearState).size(), 1u);
        EXPECT_EQ(Calls(Method::kDraw).size(), 1u);
        EXPECT_TRUE(Near(Texel(presented, 5, 5), expected))
            << std::hex << Texel(presented, 5, 5) << " " << expected;
        // The far corner shows that the draw covers the whole target and not just the area around
        // the first sample.
        EXPECT_TRUE(Near(Texel(presented, kWidth - 1, kHeight - 1), expected));
    }
    renPassSettingsRef().brightness = saved;
    // With the gamma pass able to draw, one clear is recorded; after its pixel shader is removed
    // below, the same call records two.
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

TEST_F(RenPassDraw, GammaExponentFollowsBrightness) {
    const PassGammaAdjust gamma;
    struct Row {
        int32_t brightness;
        bool hdr;
        float exponent;
    };
    // The exponent falls in two straight pieces: from 2 to 1 up to brightness 50, then from 1 to
    // 0.75 up to 100. So 25 gives 2 - 25 / 50 = 1.5 and 75 gives 1 - 25 / 200 = 0.875. Values
    // outside 0 to 100 are held at the ends, and HDR output gives 1 even at brightness 0.
    const Row rows[] = {{0, false, 2.0f},    {25, false, 1.5f},   {50, false, 1.0f},  {75, false, 0.875f},
                        {100, false, 0.75f}, {150, false, 0.75f}, {-20, false, 2.0f}, {0, true, 1.0f}};
    for (const Row& row : rows) {
        renPassSettings settings;
        settings.brightness = row.brightness;
        settings.hdrOutput = row.hdr;
        EXPECT_FLOAT_EQ(gamma.Exponent(settings), row.exponent) << row.brightness << (row.hdr ? " HDR" : "");
    }
    PassGammaAdjust forced;
    // The override is looked at before the HDR rule, which would have given 1.
    forced.overrideOn = 1;
    forced.overrideExponent = 1.7f;
    renPassSettings hdr;
    hdr.hdrOutput = true;
    EXPECT_FLOAT_EQ(forced.Exponent(hdr), 1.7f);
}

TEST_F(RenPassDraw, ClearsEachBoundTargetWithItsColour) {
    const float colours[8][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0, 1}};
    // Built from eight colours, the pass clears depth to 1; built with nothing, to 0. The form
    // with one colour takes its depth as an argument and leaves the other seven colours at zero.
    PassClear eight(colours);
    EXPECT_EQ(eight.depth, 1.0f);
    PassClear one({0.2f, 0.3f, 0.4f, 1.0f}, 0.0f);
    EXPECT_EQ(one.colours[1][0], 0.0f);
    PassClear empty;
    EXPECT_EQ(empty.depth, 0.0f);

    // A view with colour targets 0 and 3 and a depth target: three clears, colours 0 and 3.
    renFrameView* view = AddView(2);
    renPassTargets block;
    block.colour[0] = renGetTargetDescriptor(8, false);
    block.colour[3] = renGetTargetDescriptor(9, false);
    block.depth = renGetTargetDescriptor(2, false);
    view->targets = &block;
    renPassSlot* slot = renGetPassSlot(2);
    renPassContext pass{context_.get()};
    for (PassClear* clear : {&eight, &one}) {
        // Empties the list, so the count of three below belongs to this pass object alone.
        context_->BeginFrame(frame_.get());
        clear->Execute(pass, *view, *slot);
        const std::vector<const DxCommand*> clears = Packets(0xFF26);
        ASSERT_EQ(clears.size(), 3u);
        // Depth is cleared before the colours, and its packet carries the depth value in the first
        // colour component.
        const auto* depth = static_cast<const DxCmdClear*>(clears[0]);
        EXPECT_EQ(depth->depth, 1);
        EXPECT_EQ(depth->colour[0], clear->depth);
        EXPECT_EQ(depth->stencil, 0);
        EXPECT_EQ(static_cast<const DxCmdClear*>(clears[1])->colour[0], clear->colours[0][0]);
        // The third packet is for colour target 3 and takes colour 3: colours go by target slot,
        // not by the number of the clear. For the one-colour pass that value is 0.
        EXPECT_EQ(static_cast<const DxCmdClear*>(clears[2])->colour[1], clear->colours[3][1]);
    }
}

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
    // Clears the list after the run without a shader. The bake is not marked as done by that run,
    // so it can still happen once the shader is set.
    Execute(false);
    clear->bakeShader = &bake.shader;
    size_t dispatches = 0, copies = 0;
    // Over two frames the bake must be dispatched once, while the counter copy must be recorded in
    // both.
    for (int frame = 0; frame < 2; ++frame) {
        clear->BeginFrame(*view);
        Run(view);
        dispatches += Packets(0xFF1C).size();
        // The pass may record other copies too, so only those whose destination is the capture
        // counter's buffer are counted.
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
    // The block is a copy of the view's own targets, so the added colour target is the only
    // difference from the runs above.
    block.colour[0] = renGetTargetDescriptor(8, false);
    view->targets = &block;
    Run(view);
    EXPECT_TRUE(Packets(0xFF1E).empty());
    EXPECT_TRUE(Packets(0xFF1C).empty());
    clear->bakeShader = nullptr;
}

TEST_F(RenPassDraw, RotationEntriesPairSortedAnglesWithTheSequence) {
    // Static, so the table does not take up stack space.
    static float entries[kRenRotationEntries][4];
    renBuildRotationEntries(entries);
    EXPECT_FLOAT_EQ(entries[0][2], 0.01f); // the sequence starts at 0.01
    float previous = -1.0f;
    for (int32_t i = 0; i < kRenRotationEntries; ++i) {
        // The first two values are the sine and cosine of one angle, so their squares add up to 1.
        EXPECT_NEAR(entries[i][0] * entries[i][0] + entries[i][1] * entries[i][1], 1.0f, 1e-5f);
        const float angle = std::atan2(entries[i][0], entries[i][1]);
        // atan2 gives negative angles for the second half of the turn; adding 1 moves them to 0.5
        // and above. A quarter turn backwards becomes -0.25 + 1 = 0.75.
        const float u = angle < 0 ? angle / 6.2831853f + 1.0f : angle / 6.2831853f;
        // The small allowance covers the rounding of the sine, the cosine and atan2, which could
        // make equal neighbours seem to fall.
        EXPECT_GE(u + 1e-5f, previous) << i; // ascending u
        previous = u;
        EXPECT_EQ(entries[i][3], 0.0f);
    }
}

TEST_F(RenPassDraw, RescaleBorders) {
    struct Row {
        int32_t scale, x, y;
        std::vector<PassRescale::Rect> borders;
    };
    // Borders come in the order left, top, right, bottom, each as x, y, width, height, and empty
    // ones are left out. At 95 percent of 1920 x 1080 the missing 96 columns give 48 on the right
    // and 49 on the left, and the missing 54 rows give 27 each. A scale of 80 yields the strips of
    // 90 percent, 96 and 54, and 130 yields none, like 100. At full scale, an x of 60 opens a
    // strip on the left only.
    const Row rows[] = {
        {95, 50, 50, {{0, 0, 49, 1080}, {0, 0, 1920, 27}, {1872, 0, 48, 1080}, {0, 1053, 1920, 27}}},
        {100, 60, 50, {{0, 0, 20, 1080}}},
        {80, 50, 50, {{0, 0, 97, 1080}, {0, 0, 1920, 54}, {1824, 0, 96, 1080}, {0, 1026, 1920, 54}}},
        {100, 50, 50, {}},
        {130, 50, 50, {}},
    };
    for (const Row& row : rows) {
        PassRescale::Rect out[4];
        const int32_t n = PassRescale::Borders(row.scale, row.x, row.y, 1920, 1080, out);
        // Has to stop the test on a mismatch, because the loop below uses the count to index the
        // expected list.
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

TEST_F(RenPassDraw, RescaleFillsOnlyTheBorders) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramFill);
    auto* rescale = dynamic_cast<PassRescale*>(renGetPassSlot(65)->pass);
    ASSERT_NE(rescale, nullptr);
    rescale->fillVertex = &vertex.shader;
    rescale->fillPixel = &pixel.shader;
    const DxRenderTarget* frame = renGetTargetDescriptor(0, false);
    ClearTarget(0, 1.0f, 1.0f, 1.0f);
    const uint32_t white = Texel(frame, 32, 18);
    // At 90 percent the 64 x 36 frame loses about 3 columns and 2 rows on each side, so the centre
    // texel lies well within the picture and the edge texels lie in the borders.
    renPassSettingsRef().displayArea[0] = 90;
    Run(AddView(65));
    Execute();
    // One draw for each of the four borders; the picture itself is not drawn again.
    EXPECT_EQ(Calls(Method::kDraw).size(), 4u);
    EXPECT_EQ(Texel(frame, 32, 18), white); // the picture stays
    EXPECT_NE(Texel(frame, 0, 18), white);  // the left border is cleared
    EXPECT_NE(Texel(frame, 32, 0), white);  // the top border
    EXPECT_NE(Texel(frame, 63, 35), white); // the bottom-right corner
}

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
    // The two runs of pass 5 record 1 and the run of pass 6 between them records 0. The second 5
    // has no partner here, and no closing packet is added for it.
    ASSERT_EQ(overlaps.size(), 3u);
    EXPECT_EQ(overlaps[0]->param, 1);
    EXPECT_EQ(overlaps[1]->param, 0);
    EXPECT_EQ(overlaps[2]->param, 1); // the passes do not pair themselves
    Execute();
    EXPECT_EQ(Calls(Method::kClearState).size(), 1u);
    EXPECT_EQ(Calls(Method::kDraw).size(), 1u);

    // A resolve view without targets: the whole 1,920 x 1,080 fallback at 0, 0.
    renFrameView* resolve = AddView(18);
    renPassTargets none;
    // The view keeps the address of this local block, so the block has to live until the view has
    // been run.
    resolve->targets = &none;
    Run(resolve);
    // Viewport packets pile up in the list until it is played, so the last one is that of the view
    // just run.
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

TEST_F(RenPassDraw, MsaaResolveDrawsOrExpandsTheHtile) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER);
    TestShader expand(d3d11::D3D11_SHVER_COMPUTE_SHADER);
    auto* resolve = dynamic_cast<PassResolveMSAA*>(renGetPassSlot(14)->pass);
    ASSERT_NE(resolve, nullptr);
    resolve->resolveVertex = &vertex.shader;
    resolve->resolvePixel = &pixel.shader;
    resolve->htileExpand = &expand.shader;
    // Each buffer holds 65,536 bytes in elements of four, which is 16,384 elements. The 256 groups
    // expected below therefore cover 64 elements each.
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
    // Without multisampling the pass has nothing to resolve by drawing and dispatches the
    // expansion once; with it, the same pass draws once and dispatches nothing.
    Run(AddView(14));
    Execute();
    const std::vector<d3d11::CallRecord> dispatches = Calls(Method::kDispatch);
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0].args[0], 256u);
    EXPECT_EQ(dispatches[0].args[1], 1u);
    EXPECT_EQ(Calls(Method::kDraw).size(), 0u);

    settings.multisampling = true; // switched on between frames
    Run(AddView(14));
    Execute();
    EXPECT_EQ(Calls(Method::kDispatch).size(), 0u);
    EXPECT_EQ(Calls(Method::kDraw).size(), 1u);
    // The settings outlive this test, so the pointers are cleared before the two local buffers are
    // released.
    settings.htileSource = settings.htileDepth = nullptr;
    for (DxBuffer& b : htile) DxBuffer::Release(&b);
}

TEST_F(RenPassDraw, SecondMatrixIsTheTransposeInRowsFourToSeven) {
    Mat44 m;
    float values[16];
    // The numbers 1 to 16 are all different, so any exchanged pair of elements shows. For example,
    // row 0, column 1 of the result must be the fifth value, 5.
    for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
    std::memcpy(&m, values, sizeof values);
    float block[120];
    // Fills the block with a value the matrix does not contain, so the checks on floats 15 and 32
    // can show a write outside rows four to seven.
    for (float& f : block) f = -1.0f;
    ClearBackgroundConstants::SetSecondMatrix(block, m);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(block[16 + row * 4 + column], values[column * 4 + row]) << row << "," << column;
    EXPECT_EQ(block[15], -1.0f);
    EXPECT_EQ(block[32], -1.0f);
}

// Copies the bytes out, so the offset needs no alignment and the block is not read through a
// pointer of another type.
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
// Reads eight bytes, the size of a pointer on the 64-bit target.
const void* PointerAt(const uint8_t* block, uint32_t offset) {
    const void* p;
    std::memcpy(&p, block + offset, 8);
    return p;
}

TEST_F(RenPassDraw, BackgroundClearBlocks) {
    renView view{};
    view.lightingIndex = 0;
    view.camera.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    renFrameView frameView{};
    frameView.view = &view;
    alignas(64) uint8_t block[ClearBackgroundConstants::kBlockBytes];
    // The last argument chooses the form: with null the integer at 464 is 12, and with a mirror
    // vector it is 16.
    PassClearBackground::Fill(block, frameView, nullptr);
    const renLightingEnvironment& env = renLightingEnvironment_Get(0);
    EXPECT_EQ(IntAt(block, 464), 12);
    EXPECT_EQ(IntAt(block, 140), 0);
    EXPECT_EQ(IntAt(block, 144), 1);
    // The camera position starts here: offset 148 holds its x and offset 156 its z.
    EXPECT_EQ(FloatAt(block, 148), 1.0f);
    EXPECT_EQ(FloatAt(block, 156), 3.0f);
    EXPECT_EQ(FloatAt(block, 176), renBackgroundExposureScale(env.exposure));
    ASSERT_EQ(env.environmentMap, nullptr);
    ASSERT_NE(renDefaultTexture(kRenDefaultSixSlice), nullptr);
    // The environment has no map of its own, so the six-slice placeholder takes its place and the
    // shader still has a texture to read.
    EXPECT_EQ(PointerAt(block, 488), renDefaultTexture(kRenDefaultSixSlice)->srv);

    // Exposure clamps: 0 at -10 and below, 2^20 at 20 and above.
    EXPECT_EQ(renBackgroundExposureScale(-12.0f), 0.0f);
    EXPECT_EQ(renBackgroundExposureScale(-10.0f), 0.0f);
    EXPECT_EQ(renBackgroundExposureScale(25.0f), 1048576.0f);

    // The mirror form without a chosen mirror: (0, 1, 0, 0); a zero width integer divides as 1.
    PassClearBackgroundWithEnvMap mirror;
    // Prepare chooses the mirror vector, so it has to run before Fill receives it.
    mirror.Prepare(frameView);
    view.params.integers[0] = 0;
    PassClearBackground::Fill(block, frameView, mirror.mirror);
    EXPECT_EQ(IntAt(block, 464), 16);
    EXPECT_EQ(IntAt(block, 160), 1);
    const float expected[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(block, 240 + 4 * i), expected[i]);
    EXPECT_EQ(FloatAt(block, 216), 1.0f);
    // 1080 / 128 is 8.4375, and the value at 228 is its negated reciprocal, about -0.1185.
    EXPECT_EQ(FloatAt(block, 220), 1080.0f / 128.0f);
    EXPECT_FLOAT_EQ(FloatAt(block, 228), -128.0f / 1080.0f);
    // The selector writes two floats and reports success. It captures nothing, so it can be handed
    // over as a plain function, and TearDown removes it.
    renSetMirrorSelector([](const void*, float environment[2]) {
        environment[0] = 0.25f;
        environment[1] = 0.5f;
        return true;
    });
    // The vector is kept in the pass, so a new selector has no effect until Prepare runs again.
    mirror.Prepare(frameView);
    EXPECT_EQ(mirror.mirror[0], 0.25f);
    EXPECT_EQ(mirror.mirror[3], 0.0f);
}

TEST_F(RenPassDraw, FadeDrawsWithTheLightingIndexColour) {
    TestShader vertex(d3d11::D3D11_SHVER_VERTEX_SHADER);
    TestShader pixel(d3d11::D3D11_SHVER_PIXEL_SHADER, d3d11::kCpuProgramFill);
    renPassSlot* slot = renGetPassSlot(56);
    slot->targets.vertexShader = &vertex.shader;
    slot->targets.pixelShader = &pixel.shader;
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    renSetFadeColourA(colour);
    const renView* main = renGetFixedView(0);
    ASSERT_NE(main, nullptr);
    const DxRenderTarget* target = renGetTargetDescriptor(renCurrentColourAlias(), false);
    ASSERT_NE(target, nullptr);
    // Starts from red, so a change at the sampled texel can be put down to the blue fade draw.
    ClearTarget(renCurrentColourAlias(), 1.0f, 0.0f, 0.0f);
    const uint32_t red = Texel(target, 3, 3);
    Run(AddView(56, main));
    Execute();
    EXPECT_EQ(Calls(Method::kDraw).size(), 1u);
    EXPECT_NE(Texel(target, 3, 3), red);
    const float zero[4] = {};
    // The fade colour is global; zero keeps it out of the tests that follow.
    renSetFadeColourA(zero);
}

TEST_F(RenPassDraw, ChunkTablesBySlot) {
    struct Row {
        int32_t passId;
        uint32_t first, second;
    };
    // 46: slot 5, forward; 43: slot 4; 10: slot 2; 20: slot 1; 45: slot 4; 24: slot 8.
    const Row rows[] = {{46, 13896, 1552}, {43, 360, 0}, {10, 112, 0}, {20, 272, 408}, {24, 272, 96}};
    for (const Row& row : rows) {
        // Adding the view is enough to build its chunk tables; the pass does not have to run
        // first.
        renFrameView* view = AddView(row.passId);
        const auto* first = static_cast<const renChunkTableHeader*>(view->vertexData);
        ASSERT_NE(first, nullptr) << row.passId;
        EXPECT_EQ(first->size, row.first) << row.passId;
        // The data lies directly behind its header, so the stored pointer must equal the header's
        // address plus the header size.
        EXPECT_EQ(first->data, reinterpret_cast<const uint8_t*>(first) + kRenChunkHeaderBytes);
        const auto* second = static_cast<const renChunkTableHeader*>(view->pixelData);
        // A pass without a second table has a null header, which is compared as size 0.
        EXPECT_EQ(second != nullptr ? second->size : 0u, row.second) << row.passId;
    }
    // Both start at 1, so the zeros expected for slot 0 show that the call wrote them.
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

TEST_F(RenPassDraw, ChunkLightDataAndShadowMaps) {
    // Quality level 2 gives the 3072 found at the start of the data. The other values follow from
    // it: 12,288 is four times 3072, and 6144 is twice 3072.
    renPassSettingsRef().qualityLevel = 2;
    // One repeated byte makes the block easy to find again. Checking its first and last byte, at
    // 928 and 13,167, shows that all 12,240 bytes fit in place.
    std::vector<uint8_t> lights(12240, 0x5A);
    // These two serve as distinct addresses for the comparison below; the test reads nothing from
    // them.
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
    // The light data is written when the pass runs, so the table is read after this call, and
    // before a new frame starts.
    Run(frameView);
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
    // Eleven pointers of eight bytes come before the shadow maps, which puts the first at 13,832.
    const uint32_t shadows = 13744 + 11 * 8;
    EXPECT_EQ(PointerAt(data, shadows), &shadowA);
    EXPECT_EQ(PointerAt(data, shadows + 8), &shadowB);
    // The set names two shadow maps, so the places after them receive the default 2D texture
    // instead of staying null.
    EXPECT_EQ(PointerAt(data, shadows + 16), defaultTexture);
    EXPECT_EQ(PointerAt(data, shadows + 24), defaultTexture);
    auto* chunks = dynamic_cast<DrawChunks*>(renGetPassSlot(46)->pass);
    EXPECT_EQ(chunks->marks[frameView->instance], 0);
    renPassSettingsRef().qualityLevel = 1;
}

TEST_F(RenPassDraw, MirrorChunkTakesTheFirstShadowedLightOrElseTheFirst) {
    std::vector<uint8_t> list(64 * 80, 0);
    // The first byte of each 80-byte entry is its own index, so the byte read back from the table
    // tells which light was taken.
    for (int i = 0; i < 64; ++i) list[static_cast<size_t>(i) * 80] = static_cast<uint8_t>(i);
    renChunkLightSet set0;
    set0.lightList = list.data();
    renSetChunkLightSets(&set0, nullptr);
    // Adds and runs a fresh view on each call, so the choice is made again from the current
    // contents of the list.
    auto mirrorLight = [&]() {
        renFrameView* view = AddView(77);
        Run(view);
        return static_cast<const uint8_t*>(
            static_cast<const renChunkTableHeader*>(view->vertexData)->data)[896];
    };
    EXPECT_EQ(mirrorLight(), 0); // none qualifies: the first
    // The wanted light has the top bit set and bit 30 clear. Light 5 comes earlier but has both
    // bits, so the search goes on to light 9.
    const uint32_t both = 0xC0000000u, shadowed = 0x80000000u;
    std::memcpy(&list[5 * 80 + 12], &both, 4); // bit 30 set: not this one
    std::memcpy(&list[9 * 80 + 12], &shadowed, 4);
    EXPECT_EQ(mirrorLight(), 9);
}

TEST_F(RenPassDraw, ChunkExecuteBindsTargetsAndClearsDepthBias) {
    renFrameView* view = AddView(77);
    renPassContext pass{context_.get()};
    // Any values other than zero will do: they make the reset by the pass visible.
    context_->renderState->SetDepthBias(1.0f, 2.0f, 3.0f);
    Run(view);
    EXPECT_EQ(Packets(0xFF00).size(), 1u); // the block's marker
    context_->renderState->SetDepthBias(1.0f, 2.0f, 3.0f);
    view->targets = nullptr; // without a block the bias still resets
    Run(view);
    // The list was not played in between, so a count of one means the second run added no marker.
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
    // Taken before the fault below, as the full number of placeholders when none is refused.
    EXPECT_EQ(renBoundPlaceholdersRef().count, 6u);
    // The device refuses the first 2D texture: logged, left out, and the rest still made.
    d3d11::InjectFault(Method::kCreateTexture2D, 1, dxgi::E_INVALIDARG);
    renCreateDefaultTextures();
    EXPECT_EQ(renDefaultTexture(kRenDefault2D), nullptr);
    // The next entry exists, so the refusal skipped one texture and did not end the loop.
    EXPECT_NE(renDefaultTexture(kRenDefault2D + 1), nullptr);
    EXPECT_NE(renDefaultTexture(kRenDefault3D), nullptr);
    // An index just past the last placeholder returns null and does not read beyond the table.
    EXPECT_EQ(renDefaultTexture(kRenDefaultTextureCount), nullptr);
}

TEST_F(RenPassDraw, ShaderListsMoveTheirTotal) {
    renResetShaderList();
    // The results start as non-null addresses, so the nulls expected below prove that the lookup
    // wrote each one.
    const void* results[3] = {&results, &results, &results};
    renShaderRequest requests[3] = {{0, 1, &results[0]}, {1, 2, &results[1]}, {7, 3, &results[2]}};
    renFindShaderList("particles.hlsl", requests, 3);
    EXPECT_EQ(renShaderListTotal(), 3);
    for (const void* r : results) EXPECT_EQ(r, nullptr); // no system package here
    // The count goes into the total as it is, even when no request is read: 3 + 0 - 2 leaves 1,
    // and the next call with one request brings it to 2.
    renFindShaderList("other", requests, 0);
    renFindShaderList("other", requests, -2);
    EXPECT_EQ(renShaderListTotal(), 1);
    renFindShaderList("other", requests, 1);
    EXPECT_EQ(renShaderListEntry(1), nullptr);
    EXPECT_EQ(renShaderListTotal(), 2);
    renReloadPassShaders(); // the list starts again
    EXPECT_EQ(renShaderListTotal(), 0);
    char name[128];
    // The name is the file name in lower case without its extension, then two letters for the
    // stage, then the number as eight hex digits.
    const struct {
        int32_t stage;
        const char* expected;
    } names[] = {{0, "particles_cs_00000001"},
                 {1, "particles_ps_00000001"},
                 {3, "particles_gs_00000001"},
                 {7, "particles_vs_00000001"}};
    for (const auto& row : names) {
        renShaderName(name, sizeof name, "Particles.hlsl", row.stage, 1);
        EXPECT_STREQ(name, row.expected);
    }
    renResetShaderList();
}

// The first drawn model: one model's packet in the opaque view's bucket, drawn through its chunk
// pass between the frame's depth clear and the gamma pass, recorded on the chunk contexts.
TEST_F(RenPassDraw, OneModelIsDrawnBetweenTheClearsAndGamma) {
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
    // The buffer is created asynchronously, so wait for it before a draw refers to it.
    DxBuffer::WaitReady(&indices);
    renPartDrawSlot part{nullptr, &indices, 36, 6};
    renDrawItem item{};
    item.partShaders = &part;
    renDrawPacket packet{};
    packet.item = &item;
    packet.shader = &vertex.shader;
    packet.rangeHigh = 1.0f;
    packet.mask = 0xFFFF;

    tb::DrawList& list = renDrawList();
    list.Init();
    // The three views are added in the order they must reach the device: depth clear, opaque
    // chunk, gamma.
    renAddView(1, -1, nullptr);
    renFrameView* opaque = AddView(21);
    renAddView(3, -1, nullptr);
    ASSERT_NE(opaque->vertexData, nullptr); // the chunk pass built the view's tables
    // The entry's key is the opaque view's begin key plus one, which places the packet just after
    // the view's start and before the gamma view.
    tb::DrawList::Entry* entry = list.AllocEntry();
    ASSERT_NE(entry, nullptr);
    *entry = {renViewBeginKey(opaque->sequence) + 1, tb::DrawList::kDrawPacket, opaque, 0, &packet};
    // The draw list records into contexts of its own, not into the fixture's, so they are
    // collected and played by hand here instead of through Execute.
    list.Process(frame_.get(), nullptr);
    DxGfxContext* contexts[tb::DrawList::kMaxChunks];
    const uint32_t count = list.TakeRecordedContexts(contexts);
    ASSERT_GE(count, 1u);
    d3d11::ResetDiagnostics();
    d3d11::SetCallLogging(true);
    // The contexts have to be played in the order they were handed over, because the checks below
    // depend on the order of the device calls.
    for (uint32_t i = 0; i < count; ++i) DxCommandList_Execute(&contexts[i]->list, DxGetImmediateContext());
    d3d11::SetCallLogging(false);
    const std::vector<d3d11::CallRecord> log = d3d11::GetCallLog();
    // The order value is 0 until the model's indexed draw is seen and 1 from then on. A depth
    // clear must therefore meet 0 and the full-screen draw must meet 1.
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
    // The list is emptied and released first, since its entry leads through the packet to the
    // index buffer released after it.
    list.Clear();
    list.Release();
    DxBuffer::Release(&indices);
}

} // namespace
