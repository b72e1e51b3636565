// The interface quad program on a 16 x 16 frame whose view-projection is the identity: a quad over
// the middle half writes its vertex colour, its alpha times the draw's opacity, into the first
// target and leaves the pixels around it as they were cleared; a draw at opacity 0 writes
// nothing.
#include "core/math/mat44.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/programs/tests/mesh_program_fixture.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace d3d11;

// Nine packed floats, 36 bytes in all. The input elements in Draw name offsets 0, 12 and 20, and
// DrawSix takes sizeof(Vertex) as the stride, so a field moved or added here must be matched
// there.
struct Vertex {
    float position[3];
    float uv[2];
    float colour[4];
};

class RenCpuUiMesh : public rencputest::MeshProgramTest {
protected:
    void SetUp() override {
        MeshProgramTest::SetUp();
        renRegisterCpuPrograms();
    }

    // The ASSERT macros return from this helper alone: after a failed creation the calling test
    // carries on and reads whatever the target then holds.
    void Draw(const float (&colour)[4], float opacity) {
        std::vector<uint8_t> records(kRenInstanceRecordBytes, 0);
        renDrawItem item{};
        renWriteInstanceRecord(records.data(), item, Mat44_Identity(), Mat44_Identity());
        Vertex quad[4];
        // Bit 0 of k picks the x side and bit 1 the y side, so k = 1 is (0.5, -0.5). On the
        // 16-pixel frame, -0.5 to 0.5 covers pixels 4 to 11 each way.
        for (int k = 0; k < 4; ++k)
            quad[k] = {{(k & 1) != 0 ? 0.5f : -0.5f, (k & 2) != 0 ? 0.5f : -0.5f, 0.5f},
                       {0.0f, 0.0f},
                       {colour[0], colour[1], colour[2], colour[3]}};
        // Both triangles share the edge between vertices 1 and 2 and wind the same way, so a
        // culling state treats the two halves alike.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        ID3D11Buffer* vertices =
            Buffer(sizeof quad, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, quad);
        ID3D11Buffer* indexBuffer =
            Buffer(sizeof indices, D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);
        const std::vector<uint8_t> vs =
            Bytecode(D3D11_SHVER_VERTEX_SHADER, kRenCpuUiMesh, {"POSITION", "TEXCOORD", "COLOR"});
        ID3D11VertexShader* vertex = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device_->CreateInputLayout(elements, 3, vs.data(), vs.size(), &layout), S_OK);
        DrawSix(Own(vertex), PixelShader(kRenCpuUiMesh), Own(layout), ObjectBlock(0, opacity),
                InstanceView(records), vertices, sizeof(Vertex), indexBuffer, kClear);
    }

    // Decodes one pixel of a colour target in place, stepping rows by the stored pitch and columns
    // by the format's four bytes.
    void At(int target, UINT x, UINT y, float rgba[4]) {
        const ID3D11Resource* texture = targets_[target];
        EXPECT_TRUE(DecodeColor(
            DXGI_FORMAT_R8G8B8A8_UNORM,
            texture->Bytes() + texture->Layout(0)->offset + y * texture->Layout(0)->rowPitch + x * 4, rgba));
    }

    static constexpr float kClear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

TEST_F(RenCpuUiMesh, AQuadWritesItsColourAndItsFadedAlphaWhereItCoversOnly) {
    // The second case fades alpha to 0.8 * 0.5 = 0.4 and leaves the colour unscaled. The third
    // expects the blue clear at the centre, where the case before it drew, so a draw has to start
    // from a fresh clear.
    struct Case {
        float colour[4];
        float opacity;
        bool drawn;
        float expected[4];
    } cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 1.0f, true, {1.0f, 0.5f, 0.0f, 1.0f}},
        {{0.2f, 1.0f, 0.6f, 0.8f}, 0.5f, true, {0.2f, 1.0f, 0.6f, 0.4f}},
        {{1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, false, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        Draw(c.colour, c.opacity);
        float rgba[4];
        // Pixel (8, 8) lies inside the covered 4 to 11 and (1, 1) outside it. The tolerance is one
        // 8-bit step, since 0.5 falls between 127 / 255 and 128 / 255.
        At(0, kSize / 2, kSize / 2, rgba);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(rgba[k], c.expected[k], 1.0f / 255 + 1e-4f) << c.opacity << " " << k;
        At(0, 1, 1, rgba);
        EXPECT_NEAR(rgba[2], 1.0f, 1e-4f) << "outside the quad: the clear";
        EXPECT_NEAR(rgba[0], 0.0f, 1e-4f);
    }
}

} // namespace
