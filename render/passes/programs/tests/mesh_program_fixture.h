// A 16 x 16 frame with the G-buffer's first two targets (RGBA8) for the mesh programs' tests:
// one indexed draw of six indices with the given shaders, layout, object block and instance
// records, culling off, both targets cleared first.
#pragma once

#include "core/math/mat44.h"
#include "render/ren/draw/ren_draw_bindings.h"
#include "render/ren/draw/ren_instances.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace rencputest {

// Holds the device objects that mesh program tests share and runs their draw. SetUp creates the
// two colour targets once per test, and a derived SetUp has to call it first. A test packs its
// instance records through InstanceView and its transform, first record and opacity through
// ObjectBlock, then hands both to DrawSix with its shaders and geometry. The pixels stay in
// targets_, where the derived test reads them back.
class MeshProgramTest : public d3d11::testing::DeviceTest {
protected:
    static constexpr d3d11::UINT kSize = 16;
    // Alpha 0 lets a test tell an untouched pixel from a drawn one whose alpha is 1.
    static constexpr float kBlack[4] = {0, 0, 0, 0};

    void SetUp() override {
        DeviceTest::SetUp();
        for (int t = 0; t < 2; ++t) {
            targets_[t] =
                Texture2D(kSize, kSize, d3d11::DXGI_FORMAT_R8G8B8A8_UNORM, d3d11::D3D11_BIND_RENDER_TARGET);
            views_[t] = MakeView<d3d11::ID3D11RenderTargetView>([&](d3d11::ID3D11RenderTargetView** v) {
                return device_->CreateRenderTargetView(targets_[t], nullptr, v);
            });
        }
    }

    // The instance records as the draw's structured view 0.
    d3d11::ID3D11ShaderResourceView* InstanceView(const std::vector<uint8_t>& records) {
        using namespace d3d11;
        // A structured buffer's size must be a whole multiple of its stride, so `records` holds
        // complete records of kRenInstanceRecordBytes.
        ID3D11Buffer* instances =
            Buffer(static_cast<UINT>(records.size()), D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, kRenInstanceRecordBytes, records.data());
        return MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
            return device_->CreateShaderResourceView(instances, nullptr, v);
        });
    }

    // The object block: the identity view-projection, the draw's records from `first`.
    d3d11::ID3D11Buffer* ObjectBlock(uint32_t first, float opacity = 1.0f) {
        // The block starts zeroed, so per-draw bytes not written below read as 0. With the
        // identity, positions placed by the instance are already clip coordinates: x = -0.5 lands
        // on pixel edge 4 and 0.5 on edge 12.
        renObjectConstants block{};
        const Mat44 identity = Mat44_Identity();
        std::memcpy(block.viewProjection, &identity, sizeof block.viewProjection);
        std::memcpy(block.perDraw + 20, &first, 4);
        std::memcpy(block.perDraw + 44, &opacity, 4);
        return Buffer(sizeof block, d3d11::D3D11_BIND_CONSTANT_BUFFER, d3d11::D3D11_USAGE_DEFAULT, 0, 0, 0,
                      &block);
    }

    // Leaves the pixel stage's constants, textures and samplers alone, so a test binds those
    // before the call. All state stays bound afterwards, so a test may swap the targets and issue
    // the same DrawIndexed again.
    void DrawSix(d3d11::ID3D11VertexShader* vertex, d3d11::ID3D11PixelShader* pixel,
                 d3d11::ID3D11InputLayout* layout, d3d11::ID3D11Buffer* constants,
                 d3d11::ID3D11ShaderResourceView* instances, d3d11::ID3D11Buffer* vertices,
                 d3d11::UINT stride, d3d11::ID3D11Buffer* indices, const float (&clear)[4] = kBlack) {
        using namespace d3d11;
        for (ID3D11RenderTargetView* v : views_) context_->ClearRenderTargetView(v, clear);
        context_->OMSetRenderTargets(2, views_, nullptr);
        const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
        context_->RSSetViewports(1, &viewport);
        // Fill and cull mode must be set, as zero is not a valid value of either.
        D3D11_RASTERIZER_DESC raster{};
        raster.FillMode = D3D11_FILL_SOLID;
        raster.CullMode = D3D11_CULL_NONE;
        raster.DepthClipEnable = TRUE;
        ID3D11RasterizerState* state = nullptr;
        ASSERT_EQ(device_->CreateRasterizerState(&raster, &state), S_OK);
        context_->RSSetState(Own(state));
        context_->VSSetShader(vertex, nullptr, 0);
        context_->PSSetShader(pixel, nullptr, 0);
        context_->IASetInputLayout(layout);
        context_->VSSetConstantBuffers(0, 1, &constants);
        context_->VSSetShaderResources(0, 1, &instances);
        const UINT offsetBytes = 0;
        context_->IASetVertexBuffers(0, 1, &vertices, &stride, &offsetBytes);
        // The indices are 16-bit: the buffer needs at least six uint16_t.
        context_->IASetIndexBuffer(indices, DXGI_FORMAT_R16_UINT, 0);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->DrawIndexed(6, 0, 0);
    }

    d3d11::ID3D11Texture2D* targets_[2] = {};
    d3d11::ID3D11RenderTargetView* views_[2] = {};
};

} // namespace rencputest
