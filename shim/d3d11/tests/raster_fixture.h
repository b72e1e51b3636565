// A device with stage programs registered: the vertex stage passes POSITION (clip space) and
// COLOR through, the pixel stage writes the colour (or, for kPositionProgram, SV_Position and
// the face) to every target. Helpers make targets, depth buffers and state objects and draw a
// vertex list given in pixels.
#pragma once

#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <cstring>

namespace d3d11::testing {

// Turns positions given in pixels into clip-space vertices and draws them through a D3D11 context
// whose shader stages are CPU functions. SetUp registers those functions under program numbers,
// and Pipeline creates shader objects from bytecode built with such a number. Pipeline also stores
// the viewport size in width_ and height_, which At divides by, so it has to run before At or
// Rect. Draw then uploads the list as 32-byte records, position first, the layout Pipeline's input
// elements describe.
struct Vertex {
    float position[4];
    float color[4];
};

class RasterTest : public DeviceTest {
public:
    static constexpr UINT kColorProgram = 200;
    static constexpr UINT kPositionProgram = 201;

    static void PassThrough(const VertexStageInput& in, VertexStageOutput& out) {
        std::memcpy(out.position, in.inputs[0].v, sizeof(out.position));
        out.varyings[0] = in.inputs[1];
    }
    static bool WriteColor(const PixelStageInput& in, PixelStageOutput& out) {
        for (Float4& target : out.targets) target = in.varyings[0];
        // Zero alpha passes the test, so transparent black is still written.
        return in.varyings[0].v[3] >= 0.0f; // negative alpha discards
    }
    static bool WritePosition(const PixelStageInput& in, PixelStageOutput& out) {
        // Only target 0 is written. The face takes the place of w, and positions beyond 1 need a
        // float target to be read back unclamped.
        out.targets[0] = {{in.position[0], in.position[1], in.position[2], in.frontFace ? 1.0f : 0.0f}};
        return true;
    }

    void SetUp() override {
        DeviceTest::SetUp();
        CpuStages stages;
        stages.vertex = &PassThrough;
        stages.pixel = &WriteColor;
        stages.varyingCount = 1;
        RegisterCpuStages(kColorProgram, stages);
        // The vertex function and the varying count carry over from the first registration.
        stages.pixel = &WritePosition;
        RegisterCpuStages(kPositionProgram, stages);
    }

    void TearDown() override {
        // The thread count is set through a free function, not on the device, so a count chosen by
        // a test is put back here.
        SetRasterThreads(0);
        DeviceTest::TearDown();
    }

    ID3D11RenderTargetView* Target(UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** texture) {
        *texture = Texture2D(width, height, format, D3D11_BIND_RENDER_TARGET);
        ID3D11Texture2D* made = *texture;
        return MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(made, nullptr, v); });
    }
    ID3D11DepthStencilView* Depth(UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** texture) {
        *texture = Texture2D(width, height, format, D3D11_BIND_DEPTH_STENCIL);
        ID3D11Texture2D* made = *texture;
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        // The view takes the texture's own format, so a typeless one won't do here.
        desc.Format = format;
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        return MakeView<ID3D11DepthStencilView>(
            [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(made, &desc, v); });
    }

    /// Binds the programs, the input layout and a viewport of width x height.
    void Pipeline(UINT width, UINT height, UINT pixelProgram = kColorProgram) {
        const std::vector<uint8_t> vs =
            Bytecode(D3D11_SHVER_VERTEX_SHADER, kColorProgram, {"POSITION", "COLOR"});
        ID3D11VertexShader* vertexShader = nullptr;
        // A failed ASSERT leaves only Pipeline: the calling test runs on, with the old width_ and
        // height_.
        ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertexShader), S_OK);
        Own(vertexShader);
        const std::vector<uint8_t> ps = Bytecode(D3D11_SHVER_PIXEL_SHADER, pixelProgram);
        ID3D11PixelShader* pixelShader = nullptr;
        ASSERT_EQ(device_->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixelShader), S_OK);
        Own(pixelShader);
        // Slots and offsets mirror Vertex: COLOR starts at byte 16, after four floats. A change to
        // either must be made in both.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
        Own(layout);
        context_->IASetInputLayout(layout);
        context_->VSSetShader(vertexShader, nullptr, 0);
        context_->PSSetShader(pixelShader, nullptr, 0);
        const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
        context_->RSSetViewports(1, &viewport);
        width_ = static_cast<float>(width);
        height_ = static_cast<float>(height);
        // Without culling, winding doesn't matter. A test that wants another state calls SetState
        // after Pipeline, since this call replaces it.
        SetState(D3D11_CULL_NONE);
    }

    void SetState(D3D11_CULL_MODE cull, BOOL frontCcw = FALSE, BOOL scissor = FALSE, BOOL depthClip = TRUE,
                  INT depthBias = 0, float slopeBias = 0.0f, float biasClamp = 0.0f) {
        // The descriptor takes the bias clamp before the slope bias, the reverse of the parameter
        // order.
        const D3D11_RASTERIZER_DESC desc{D3D11_FILL_SOLID, cull,      frontCcw, depthBias, biasClamp,
                                         slopeBias,        depthClip, scissor,  FALSE,     FALSE};
        ID3D11RasterizerState* state = nullptr;
        ASSERT_EQ(device_->CreateRasterizerState(&desc, &state), S_OK);
        context_->RSSetState(Own(state));
    }

    /// A vertex at pixel position (x, y) with depth z and w (the clip position is scaled by w).
    Vertex At(float x, float y, float z, const float color[4], float w = 1.0f) const {
        // Pixel y grows downwards and clip y upwards, hence the flip. On an 8 x 8 viewport, (2, 2)
        // gives (-0.5, 0.5); with w = 2 it is stored as (-1, 1), and the divide by w restores it.
        Vertex v{{(x / width_ * 2.0f - 1.0f) * w, (1.0f - y / height_ * 2.0f) * w, z * w, w},
                 {color[0], color[1], color[2], color[3]}};
        return v;
    }

    void Draw(const std::vector<Vertex>& vertices, D3D11_PRIMITIVE_TOPOLOGY topology) {
        ID3D11Buffer* buffer =
            Buffer(static_cast<UINT>(vertices.size() * sizeof(Vertex)), D3D11_BIND_VERTEX_BUFFER,
                   D3D11_USAGE_DEFAULT, 0, 0, 0, vertices.data());
        const UINT stride = sizeof(Vertex);
        const UINT offset = 0;
        context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        context_->IASetPrimitiveTopology(topology);
        context_->Draw(static_cast<UINT>(vertices.size()), 0);
    }

    /// Two triangles covering the rectangle [x0, x1) x [y0, y1) of the target at depth z.
    std::vector<Vertex> Rect(float x0, float y0, float x1, float y1, float z, const float color[4]) const {
        // Both triangles run clockwise on screen, so they are front faces unless frontCcw is set.
        // The list suits only the TRIANGLELIST topology.
        return {At(x0, y0, z, color), At(x1, y0, z, color), At(x0, y1, z, color),
                At(x0, y1, z, color), At(x1, y0, z, color), At(x1, y1, z, color)};
    }

    static float ReadFloat(ID3D11Texture2D* texture, UINT x, UINT y, UINT component = 0) {
        float value;
        // Components are taken as 4 bytes each: component 1 starts at byte 4 of the texel.
        std::memcpy(&value, texture->ElementAt(0, x, y, 0) + component * 4, 4);
        return value;
    }

    float width_ = 1.0f;
    float height_ = 1.0f;
};

} // namespace d3d11::testing
