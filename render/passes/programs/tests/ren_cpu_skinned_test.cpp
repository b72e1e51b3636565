// The skinned mesh program on a 16 x 16 frame whose view-projection is the identity: a quad
// weighted to joint 1 of a two-joint palette is drawn where that joint puts it. The palette
// rows sit in the same instance records as the draw's own record, which names them at byte 96.
#include "core/math/mat44.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/programs/tests/mesh_program_fixture.h"
#include "render/ren/draw/ren_draw_bindings.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

struct Vertex {
    float position[3];
    float uv[2];
    float indices[4];
    float weights[4];
};

class RenCpuSkinned : public rencputest::MeshProgramTest {
protected:
    void SetUp() override {
        MeshProgramTest::SetUp();
        renRegisterCpuPrograms();
        vs_ = Bytecode(D3D11_SHVER_VERTEX_SHADER, kRenCpuGBufferSkinnedMesh,
                       {"POSITION", "TEXCOORD", "BLENDINDICES", "BLENDWEIGHT"});
        ID3D11VertexShader* vertex = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vs_.data(), vs_.size(), nullptr, &vertex), S_OK);
        vertex_ = Own(vertex);
        pixel_ = PixelShader(kRenCpuGBufferSkinnedMesh);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"BLENDINDICES", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 36, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device_->CreateInputLayout(elements, 4, vs_.data(), vs_.size(), &layout), S_OK);
        layout_ = Own(layout);
    }

    // One draw of a quad over x, y in [-0.25, 0.25] whose vertices take `weights` of joints 0
    // and 1; joint 1 moved by `offset` (clip units). The draw's record is record 1, the palette
    // starts at record 2 (record 0 is another draw's).
    void Draw(float joint0Weight, float joint1Weight, const float offset[2]) {
        const Mat44 palette[2] = {Mat44_Identity(),
                                  Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(),
                                                 Vec4_Set(offset[0], offset[1], 0.0f, 1.0f))};
        std::vector<uint8_t> records(4 * kRenInstanceRecordBytes, 0);
        renDrawItem item{};
        item.variantValue = 2 * static_cast<int32_t>(kRenInstanceRecordBytes); // the palette's byte offset
        // The record's own world rows are far off screen: a skinned draw must not read them.
        const Mat44 away = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(9, 9, 0, 1));
        renWriteInstanceRecord(records.data() + kRenInstanceRecordBytes, item, away, away);
        for (int j = 0; j < 2; ++j)
            renStoreInstanceRows(records.data() + 2 * kRenInstanceRecordBytes + 48 * j, palette[j]);
        ID3D11ShaderResourceView* view = InstanceView(records);
        ID3D11Buffer* constants = ObjectBlock(1);

        Vertex quad[4];
        for (int c = 0; c < 4; ++c)
            quad[c] = {{(c & 1) != 0 ? 0.25f : -0.25f, (c & 2) != 0 ? 0.25f : -0.25f, 0.5f},
                       {0.0f, 0.0f},
                       {0.0f, 1.0f, 0.0f, 0.0f},
                       {joint0Weight, joint1Weight, 0.0f, 0.0f}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        ID3D11Buffer* vertices =
            Buffer(sizeof quad, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, quad);
        ID3D11Buffer* indexBuffer =
            Buffer(sizeof indices, D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);

        DrawSix(vertex_, pixel_, layout_, constants, view, vertices, sizeof(Vertex), indexBuffer);
    }

    // The box of the pixels the draw covered (the normal target's alpha), or an empty box.
    struct Box {
        int minX = kSize, minY = kSize, maxX = -1, maxY = -1;
        int Count() const { return maxX < 0 ? 0 : (maxX - minX + 1) * (maxY - minY + 1); }
    };
    Box Covered() {
        Box b;
        ID3D11Resource* texture = targets_[1];
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                float rgba[4];
                EXPECT_TRUE(DecodeColor(DXGI_FORMAT_R8G8B8A8_UNORM,
                                        texture->Bytes() + texture->Layout(0)->offset +
                                            y * texture->Layout(0)->rowPitch + x * 4,
                                        rgba));
                if (rgba[3] < 0.5f) continue;
                b.minX = std::min(b.minX, int(x)), b.maxX = std::max(b.maxX, int(x));
                b.minY = std::min(b.minY, int(y)), b.maxY = std::max(b.maxY, int(y));
            }
        return b;
    }

    std::vector<uint8_t> vs_;
    ID3D11VertexShader* vertex_ = nullptr;
    ID3D11PixelShader* pixel_ = nullptr;
    ID3D11InputLayout* layout_ = nullptr;
};

TEST_F(RenCpuSkinned, APartWeightedToAJointFollowsThatJointsPose) {
    const float rest[2] = {0.0f, 0.0f};
    Draw(0.0f, 1.0f, rest);
    const Box atRest = Covered();
    ASSERT_GT(atRest.Count(), 0) << "the quad draws at the middle of the frame";
    EXPECT_GE(atRest.minX, 5);
    EXPECT_LE(atRest.maxX, 10);

    // Joint 1 posed half a screen to the right (+0.5 clip = 4 pixels) and up (+0.5 = 4 pixels
    // toward row 0): the whole quad follows it.
    const float posed[2] = {0.5f, 0.5f};
    Draw(0.0f, 1.0f, posed);
    const Box moved = Covered();
    EXPECT_EQ(moved.minX, atRest.minX + 4);
    EXPECT_EQ(moved.maxX, atRest.maxX + 4);
    EXPECT_EQ(moved.minY, atRest.minY - 4);
    EXPECT_EQ(moved.maxY, atRest.maxY - 4);

    // Half on each joint: halfway.
    Draw(0.5f, 0.5f, posed);
    const Box half = Covered();
    EXPECT_EQ(half.minX, atRest.minX + 2);
    EXPECT_EQ(half.minY, atRest.minY - 2);

    // Weighted to the joint that stays: the pose of joint 1 does not move it.
    Draw(1.0f, 0.0f, posed);
    const Box still = Covered();
    EXPECT_EQ(still.minX, atRest.minX);
    EXPECT_EQ(still.minY, atRest.minY);

    // No weight at all: the vertices collapse and nothing is drawn.
    Draw(0.0f, 0.0f, posed);
    EXPECT_EQ(Covered().Count(), 0);
}

} // namespace
