// The G-buffer mesh program on a 16 x 16 frame whose view-projection is the identity: a flat
// quad whose vertex normals lean left at its left edge and right at its right writes their
// interpolated, renormalised world normal (turned by the instance's rows), not its facet's; a
// layout without normals falls back to the facet's normal. A faded draw covers only its share of
// the pixels.
#include "core/math/mat44.h"
#include "render/passes/programs/ren_cpu_mesh.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/programs/tests/mesh_program_fixture.h"
#include "render/ren/draw/ren_draw_bindings.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/views/ren_passes.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

struct Vertex {
    float position[3];
    float uv[2];
    float normal[3];
};

class RenCpuGBuffer : public rencputest::MeshProgramTest {
protected:
    void SetUp() override {
        MeshProgramTest::SetUp();
        renRegisterCpuPrograms();
        pixel_ = PixelShader(kRenCpuGBufferMesh);
        depthPixel_ = PixelShader(kRenCpuDepthModelAlpha);
    }

    // One draw of a quad over x, y in [-0.5, 0.5] at depth 0.5, its normals (-s, 0, c) at the
    // left edge and (s, 0, c) at the right, placed by `world`; `withNormals` false leaves the
    // normal out of the shader's inputs and the layout.
    void Draw(const Mat44& world, bool withNormals, float opacity = 1.0f, const float (&clear)[4] = kBlack) {
        std::vector<uint8_t> records(kRenInstanceRecordBytes, 0);
        renDrawItem item{};
        renWriteInstanceRecord(records.data(), item, world, world);
        ID3D11ShaderResourceView* view = InstanceView(records);
        ID3D11Buffer* constants = ObjectBlock(0, opacity);

        const float s = 0.6f, c = 0.8f;
        Vertex quad[4];
        for (int k = 0; k < 4; ++k) {
            const float side = (k & 1) != 0 ? 1.0f : -1.0f;
            quad[k] = {{0.5f * side, (k & 2) != 0 ? 0.5f : -0.5f, 0.5f}, {0.0f, 0.0f}, {side * s, 0.0f, c}};
        }
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        ID3D11Buffer* vertices =
            Buffer(sizeof quad, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, quad);
        ID3D11Buffer* indexBuffer =
            Buffer(sizeof indices, D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);

        std::vector<const char*> inputs = {"POSITION", "TEXCOORD"};
        if (withNormals) inputs.push_back("NORMAL");
        const std::vector<uint8_t> vs = Bytecode(D3D11_SHVER_VERTEX_SHADER, kRenCpuGBufferMesh, inputs);
        ID3D11VertexShader* vertex = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device_->CreateInputLayout(elements, withNormals ? 3 : 2, vs.data(), vs.size(), &layout),
                  S_OK);

        DrawSix(Own(vertex), pixel_, Own(layout), constants, view, vertices, sizeof(Vertex), indexBuffer,
                clear);
    }

    // The same quad through the depth passes' programs (the instanced mesh's vertex stage, the
    // faded part's "depthModelAlpha" pixel stage) into a depth buffer cleared to 1: which pixels
    // took its depth.
    std::vector<bool> DepthDraw(float opacity) {
        std::vector<uint8_t> records(kRenInstanceRecordBytes, 0);
        renDrawItem item{};
        renWriteInstanceRecord(records.data(), item, Mat44_Identity(), Mat44_Identity());
        ID3D11ShaderResourceView* instances = InstanceView(records);
        ID3D11Buffer* constants = ObjectBlock(0, opacity);
        Vertex quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = {{(k & 1) != 0 ? 0.5f : -0.5f, (k & 2) != 0 ? 0.5f : -0.5f, 0.5f}, {0.0f, 0.0f}, {}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        ID3D11Buffer* vertices =
            Buffer(sizeof quad, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, quad);
        ID3D11Buffer* indexBuffer =
            Buffer(sizeof indices, D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);
        const std::vector<uint8_t> vs =
            Bytecode(D3D11_SHVER_VERTEX_SHADER, kRenCpuInstancedMesh, {"POSITION", "TEXCOORD"});
        ID3D11VertexShader* vertex = nullptr;
        EXPECT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        EXPECT_EQ(device_->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
        ID3D11Texture2D* depth = Texture2D(kSize, kSize, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL);
        ID3D11DepthStencilView* dsv = MakeView<ID3D11DepthStencilView>(
            [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth, nullptr, v); });
        D3D11_DEPTH_STENCIL_DESC desc{};
        desc.DepthEnable = TRUE;
        desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
        desc.DepthFunc = D3D11_COMPARISON_LESS;
        desc.FrontFace = desc.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
        ID3D11DepthStencilState* state = nullptr;
        EXPECT_EQ(device_->CreateDepthStencilState(&desc, &state), S_OK);
        context_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
        DrawSix(Own(vertex), depthPixel_, Own(layout), constants, instances, vertices, sizeof(Vertex),
                indexBuffer);
        // Depth only, as the depth passes draw.
        context_->OMSetRenderTargets(0, nullptr, dsv);
        context_->OMSetDepthStencilState(Own(state), 0);
        context_->DrawIndexed(6, 0, 0);
        std::vector<bool> drawn;
        const ID3D11Resource* stored = depth;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                float d;
                std::memcpy(
                    &d, stored->Bytes() + stored->Layout(0)->offset + y * stored->Layout(0)->rowPitch + 4 * x,
                    4);
                drawn.push_back(d < 1.0f);
            }
        return drawn;
    }

    // Both targets' bytes.
    std::vector<uint8_t> Targets() {
        std::vector<uint8_t> bytes;
        for (ID3D11Texture2D* target : targets_) {
            const ID3D11Resource* texture = target;
            for (UINT y = 0; y < kSize; ++y) {
                const uint8_t* row =
                    texture->Bytes() + texture->Layout(0)->offset + y * texture->Layout(0)->rowPitch;
                bytes.insert(bytes.end(), row, row + kSize * 4);
            }
        }
        return bytes;
    }

    // The normal target's normal at a pixel (alpha 0: not drawn).
    bool NormalAt(UINT x, UINT y, float n[3]) {
        ID3D11Resource* texture = targets_[1];
        float rgba[4];
        EXPECT_TRUE(DecodeColor(
            DXGI_FORMAT_R8G8B8A8_UNORM,
            texture->Bytes() + texture->Layout(0)->offset + y * texture->Layout(0)->rowPitch + x * 4, rgba));
        for (int k = 0; k < 3; ++k) n[k] = 2.0f * rgba[k] - 1.0f;
        return rgba[3] > 0.5f;
    }

    // The diffuse target's colour at a pixel.
    void DiffuseAt(UINT x, UINT y, float rgba[4]) {
        ID3D11Resource* texture = targets_[0];
        EXPECT_TRUE(DecodeColor(
            DXGI_FORMAT_R8G8B8A8_UNORM,
            texture->Bytes() + texture->Layout(0)->offset + y * texture->Layout(0)->rowPitch + x * 4, rgba));
    }

    ID3D11PixelShader* pixel_ = nullptr;
    ID3D11PixelShader* depthPixel_ = nullptr;
};

TEST_F(RenCpuGBuffer, TheNormalTargetTakesTheInterpolatedVertexNormalTurnedByTheInstance) {
    // A quarter turn about z: the quad's left edge goes to the top, its x lean becomes a lean
    // along +y there.
    const Mat44 turned =
        Mat44_FromRows(Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0), Vec4_UnitZ(), Vec4_Set(0, 0, 0, 1));
    for (const bool turn : {false, true}) {
        Draw(turn ? turned : Mat44_Identity(), true);
        float previous = -2.0f;
        int drawn = 0;
        for (UINT i = 0; i < kSize; ++i) {
            float n[3];
            if (!NormalAt(turn ? kSize / 2 : i, turn ? i : kSize / 2, n)) continue;
            ++drawn;
            const float lean = turn ? -n[1] : n[0], across = turn ? n[0] : n[1];
            // Unit length, leaning further across the quad, never the other way.
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 0.03f) << i;
            EXPECT_NEAR(across, 0.0f, 0.01f) << i;
            EXPECT_GT(lean, previous + 0.1f) << i;
            EXPECT_GT(n[2], 0.8f) << i;
            previous = lean;
        }
        EXPECT_GE(drawn, 6) << turn;
        EXPECT_GT(previous, 0.5f) << "the far edge leans the other way";
    }
    // Without normals every pixel has the facet's: the quad's plane, no lean.
    Draw(Mat44_Identity(), false);
    float n[3];
    ASSERT_TRUE(NormalAt(kSize / 2, kSize / 2, n));
    EXPECT_NEAR(std::fabs(n[2]), 1.0f, 0.01f);
    EXPECT_NEAR(n[0], 0.0f, 0.01f);
}

TEST_F(RenCpuGBuffer, AFadedPartCoversItsShareOfEachBlockAndLeavesTheRestUntouched) {
    const float behind[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    Draw(Mat44_Identity(), true, 1.0f, behind);
    const std::vector<uint8_t> opaque = Targets();
    // Alpha 204 is the cleared 0.8: the quad writes another in both targets.
    auto drawn = [&](const std::vector<uint8_t>& bytes, size_t pixel) { return bytes[pixel * 4 + 3] != 204; };
    const size_t pixels = opaque.size() / 4;
    size_t quad = 0;
    for (size_t p = 0; p < pixels; ++p) quad += drawn(opaque, p) ? 1 : 0;
    ASSERT_GE(quad, 2u * 64u) << "the quad covers half of each target";
    struct Case {
        float opacity;
        size_t sixteenths; // covered share of the quad
    };
    for (const Case c : {Case{0.3f, 5}, Case{0.5f, 8}, Case{0.0f, 0}, Case{-2.0f, 0}, Case{1.0f, 16},
                         Case{7.0f, 16}, Case{NAN, 16}}) {
        Draw(Mat44_Identity(), true, c.opacity, behind);
        const std::vector<uint8_t> faded = Targets();
        size_t covered = 0;
        for (size_t p = 0; p < pixels; ++p) {
            // Each pixel is the opaque draw's or the untouched clear: never a mix.
            const bool kept = std::memcmp(&faded[p * 4], &opaque[p * 4], 4) == 0;
            EXPECT_TRUE(kept || !drawn(faded, p)) << "opacity " << c.opacity << " pixel " << p;
            if (drawn(opaque, p) && kept) ++covered;
            // Both targets keep the same pixels.
            if (p < pixels / 2) EXPECT_EQ(drawn(faded, p), drawn(faded, p + pixels / 2)) << p;
        }
        EXPECT_EQ(covered * 16, quad * c.sixteenths) << "opacity " << c.opacity;
        if (c.sixteenths == 16) EXPECT_EQ(faded, opaque) << "opacity " << c.opacity;
    }
    // A draw without per-draw constants is not faded.
    renDrawPacket packet{};
    const renPassContext pass{nullptr};
    renObjectConstants block;
    renDrawObjectConstants(pass, packet, &block);
    float opacity;
    std::memcpy(&opacity, block.perDraw + offsetof(renRenderStateBlock, opacity), 4);
    EXPECT_EQ(opacity, 1.0f);
}

// A faded part's depth covers the pixels its G-buffer draw covers, and no others: a depth pass that
// drew it whole (or not at all) would leave the lighting a depth where the G-buffer shows what is
// behind.
TEST_F(RenCpuGBuffer, AFadedPartsDepthTakesTheSamePixelsAsItsGBufferDraw) {
    const float behind[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (const float opacity : {0.3f, 0.75f, 1.0f, 0.0f}) {
        Draw(Mat44_Identity(), true, opacity, behind);
        const std::vector<uint8_t> colour = Targets();
        const std::vector<bool> depth = DepthDraw(opacity);
        size_t drawn = 0;
        for (size_t p = 0; p < depth.size(); ++p) {
            // Alpha 204 is the cleared 0.8 (see above).
            EXPECT_EQ(depth[p], colour[p * 4 + 3] != 204) << "opacity " << opacity << " pixel " << p;
            drawn += depth[p] ? 1 : 0;
        }
        if (opacity == 1.0f) EXPECT_EQ(drawn, depth.size() / 4) << "the whole quad: half of each side";
        if (opacity == 0.0f) EXPECT_EQ(drawn, 0u);
    }
}

// The diffuse target takes the base map times the material's tint (the first three floats of
// pixel constant buffer 0); a material without a base map is its tint, as the hero's is.
TEST_F(RenCpuGBuffer, TheDiffuseTargetIsTheBaseMapTimesTheMaterialsTint) {
    // A one-texel base map (128, 255, 64, 255) and a point sampler.
    ID3D11Texture2D* base = Texture2D(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    const uint8_t texel[4] = {128, 255, 64, 255};
    context_->UpdateSubresource(base, 0, nullptr, texel, 4, 4);
    ID3D11ShaderResourceView* baseView = MakeView<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** v) { return device_->CreateShaderResourceView(base, nullptr, v); });
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxLOD = 1000.0f;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device_->CreateSamplerState(&desc, &sampler), S_OK);
    Own(sampler);

    const float b[3] = {128.0f / 255.0f, 1.0f, 64.0f / 255.0f};
    struct Case {
        const char* name;
        bool baseMap, tinted;
        float tint[3];
        float expected[3];
    };
    const Case cases[] = {
        {"tint alone", false, true, {0.75f, 0.2f, 0.15f}, {0.75f, 0.2f, 0.15f}},
        {"base map x tint", true, true, {0.8f, 0.7f, 0.55f}, {b[0] * 0.8f, 0.7f, b[2] * 0.55f}},
        {"no material block", true, false, {}, {b[0], b[1], b[2]}},
        {"neither", false, false, {}, {1.0f, 1.0f, 1.0f}},
        {"tint out of range", false, true, {NAN, 2.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const float constants[4] = {c.tint[0], c.tint[1], c.tint[2], 0.0f};
        ID3D11Buffer* material = c.tinted ? Buffer(sizeof constants, D3D11_BIND_CONSTANT_BUFFER,
                                                   D3D11_USAGE_DEFAULT, 0, 0, 0, constants)
                                          : nullptr;
        ID3D11ShaderResourceView* view = c.baseMap ? baseView : nullptr;
        context_->PSSetConstantBuffers(0, 1, &material);
        context_->PSSetShaderResources(0, 1, &view);
        context_->PSSetSamplers(0, 1, &sampler);
        Draw(Mat44_Identity(), true);
        float rgba[4];
        DiffuseAt(kSize / 2, kSize / 2, rgba);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgba[k], c.expected[k], 1.5f / 255.0f) << c.name << " " << k;
        EXPECT_NEAR(rgba[3], 1.0f, 1.0f / 255.0f) << c.name;
    }
}

} // namespace
