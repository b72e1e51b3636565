// The decal program on a 16 x 16 frame whose object block maps the unit box onto the middle
// half of the picture and depths 0.25..0.75: the stored depth decides which pixels lie inside,
// and the cube's corners come from vertex stream 0.
#include "render/passes/programs/ren_cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace d3d11;

// Draws the box over a blue frame with a chosen stored depth, opacity, write mask and vertex
// stream, then compares all 256 pixels with the expected colours. SetUp makes the targets, shaders
// and fixed buffers once, while Draw makes the buffer and blend state that vary and clears both
// targets, so no case sees an earlier one's result. Pixel reads the colour target's stored bytes
// directly, and the single test walks a table of cases through both.
constexpr UINT kSize = 16;
// clip = (x, y, 0.5 z + 0.5, 1): the box covers pixels 4..11 on both axes, depth 0.25..0.75.
constexpr float kToClip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1};
// Blue is the one channel the tint lacks, so what remains of it shows the background's share of a
// mix.
constexpr float kBackground[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kTint[4] = {1.0f, 0.5f, 0.0f, 0.0f};

class RenCpuDecal : public d3d11::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        renRegisterCpuDecalProgram();
        colour_ = Texture2D(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
        depth_ = Texture2D(kSize, kSize, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
        target_ = MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(colour_, nullptr, v); });
        depthView_ = MakeView<ID3D11DepthStencilView>(
            [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth_, nullptr, v); });
        object_ = Buffer(64, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, kToClip);
        material_ = Buffer(16, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, kTint);
        // The shared cube's stream: eight corners, then zeros.
        float corners[24 * 3] = {};
        // Bit k of the corner number picks the sign on axis k: corner 5 (binary 101) is (0.5,
        // -0.5, 0.5).
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k) corners[c * 3 + k] = (c >> k & 1) != 0 ? 0.5f : -0.5f;
        cube_ = Buffer(sizeof corners, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, corners);
        vertex_ = VertexShader();
        pixel_ = PixelShader(kRenCpuDecal);
    }
    // One decal draw over the cleared frame.
    void Draw(float storedDepth, float opacity, UINT8 writeMask, bool stream) {
        // 40 floats make 160 bytes, a multiple of 16 as a constant buffer's size must be. The
        // opacity sits at float 32, byte 128.
        float constants[40] = {};
        constants[32] = opacity;
        ID3D11Buffer* decal =
            Buffer(sizeof constants, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, constants);
        // BlendEnable stays false and the factors are one and zero, so this state only contributes
        // its write mask. The background's share in the expected colours has to come from the
        // program itself.
        D3D11_BLEND_DESC blend{};
        blend.RenderTarget[0].SrcBlend = blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
        blend.RenderTarget[0].DestBlend = blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
        blend.RenderTarget[0].BlendOp = blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
        blend.RenderTarget[0].RenderTargetWriteMask = writeMask;
        ID3D11BlendState* state = nullptr;
        ASSERT_EQ(device_->CreateBlendState(&blend, &state), S_OK);
        Own(state);
        context_->ClearRenderTargetView(target_, kBackground);
        // The depth under test is simply the cleared value, the same at every pixel. No shader
        // resource is bound here, so the bound depth view is where this depth is supplied.
        context_->ClearDepthStencilView(depthView_, D3D11_CLEAR_DEPTH, storedDepth, 0);
        context_->OMSetRenderTargets(1, &target_, depthView_);
        context_->OMSetBlendState(state, nullptr, 0xFFFFFFFFu);
        const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
        context_->RSSetViewports(1, &viewport);
        context_->VSSetShader(vertex_, nullptr, 0);
        context_->PSSetShader(pixel_, nullptr, 0);
        context_->VSSetConstantBuffers(0, 1, &object_);
        // Pixel slot 0 is the tint and slot 1 the block with the opacity; swapping them would feed
        // the program the wrong constants.
        ID3D11Buffer* const pixelBlocks[2] = {material_, decal};
        context_->PSSetConstantBuffers(0, 2, pixelBlocks);
        const UINT stride = 12, offset = 0;
        // A null stream takes the cube away while leaving the rest of the draw the same.
        ID3D11Buffer* const streams[1] = {stream ? cube_ : nullptr};
        context_->IASetVertexBuffers(0, 1, streams, &stride, &offset);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // 36 vertices are twelve triangles, two for each face of the cube. There is no index
        // buffer or input layout, and the stream has only eight real corners, so the vertex id
        // cannot serve directly as a corner number.
        context_->Draw(36, 0);
    }
    // Rows are found through the layout's rowPitch, which need not equal 16 x 4 bytes. A failed
    // ASSERT here returns from this helper only, not from the test.
    void Pixel(UINT x, UINT y, float rgba[4]) {
        ID3D11Resource* texture = colour_;
        ASSERT_TRUE(DecodeColor(
            DXGI_FORMAT_R8G8B8A8_UNORM,
            texture->Bytes() + texture->Layout(0)->offset + y * texture->Layout(0)->rowPitch + x * 4, rgba));
    }

    ID3D11Texture2D* colour_ = nullptr;
    ID3D11Texture2D* depth_ = nullptr;
    ID3D11RenderTargetView* target_ = nullptr;
    ID3D11DepthStencilView* depthView_ = nullptr;
    ID3D11Buffer* object_ = nullptr;
    ID3D11Buffer* material_ = nullptr;
    ID3D11Buffer* cube_ = nullptr;
    ID3D11VertexShader* vertex_ = nullptr;
    ID3D11PixelShader* pixel_ = nullptr;
};

TEST_F(RenCpuDecal, PixelsWhoseDepthLiesInTheBoxTakeTheTintByOpacityThroughTheWriteMask) {
    struct Case {
        const char* what;
        float depth, opacity;
        UINT8 mask;
        float inside[4]; // what the box's pixels hold after the draw
        bool stream = true;
    };
    // With opacity 0.8 the inside colour is 0.8 x tint + 0.2 x background: red 0.8, green 0.8 x
    // 0.5 = 0.4, blue 0.2 x 1 = 0.2. Mask 0x7 leaves out alpha, which keeps the cleared 1; mask
    // 0x1 keeps green and blue too. Undoing z' = 0.5 z + 0.5, depth 0.5 gives z = 0, inside the
    // box, while 0.8 gives 0.6 and 0 gives -1, both beyond its half-size of 0.5.
    const Case cases[] = {
        {"in the box, colour channels", 0.5f, 0.8f, 0x7, {0.8f, 0.4f, 0.2f, 1.0f}},
        {"red only", 0.5f, 0.8f, 0x1, {0.8f, 0.0f, 1.0f, 1.0f}},
        {"nothing written", 0.5f, 0.8f, 0x0, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"transparent", 0.5f, 0.0f, 0x7, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"behind the box", 0.8f, 0.8f, 0x7, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"cleared (far) depth", 0.0f, 0.8f, 0x7, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"no cube stream", 0.5f, 0.8f, 0x7, {0.0f, 0.0f, 1.0f, 1.0f}, false},
    };
    for (const Case& k : cases) {
        Draw(k.depth, k.opacity, k.mask, k.stream);
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                // The box's edges fall on pixel edges 4 and 12, so the centre 11.5 is inside and
                // 12.5 outside. Pixels outside are checked as well, so a draw that spills over the
                // box fails.
                const bool inBox = x >= 4 && x < 12 && y >= 4 && y < 12;
                float rgba[4];
                Pixel(x, y, rgba);
                // The tolerance is one step of an 8-bit channel, which absorbs the rounding on
                // store.
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(rgba[c], inBox ? k.inside[c] : kBackground[c], 1.0f / 255)
                        << k.what << " at (" << x << ", " << y << ") channel " << c;
            }
    }
}

} // namespace
