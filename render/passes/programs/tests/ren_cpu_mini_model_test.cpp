// A mini-model part's draw on the headless device: the item the particle frame makes draws, by
// its indirect record and its first instance, the instances of its own share of the frame's
// instance buffer and no others.
#include "core/math/mat44.h"
#include "core/memory/frame_allocator.h"
#include "render/passes/programs/ren_cpu_mesh.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/programs/tests/mesh_program_fixture.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_mesh_draws.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

class RenCpuMiniModel : public rencputest::MeshProgramTest {
protected:
    void SetUp() override {
        MeshProgramTest::SetUp();
        renRegisterCpuPrograms();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        FrameBlockAllocator::Sync();
        particle::Memory_Destroy();
        const uint32_t rings[3] = {1u << 20, 1u << 20, 64u << 10};
        ASSERT_TRUE(particle::Memory_Build(rings));
    }
    void TearDown() override {
        particle::Memory_Destroy();
        FrameRegion_Release();
        MeshProgramTest::TearDown();
    }
    // Whether the normal target holds a drawn pixel in column x of the middle row.
    bool DrawnAt(UINT x) {
        const ID3D11Resource* texture = targets_[1];
        float rgba[4];
        EXPECT_TRUE(DecodeColor(DXGI_FORMAT_R8G8B8A8_UNORM,
                                texture->Bytes() + texture->Layout(0)->offset +
                                    (kSize / 2) * texture->Layout(0)->rowPitch + x * 4,
                                rgba));
        return rgba[3] > 0.5f;
    }
};

struct MiniModelVertex {
    float position[3];
    float uv[2];
};

TEST_F(RenCpuMiniModel, APartDrawsTheInstancesOfItsShareFromItsIndirectRecord) {
    // Mesh record 2 of the frame; the part's instances start at 3 (records 0-2 are another
    // part's, in the middle of the view).
    std::vector<uint32_t> records(4 * 5, 0);
    particle::FrameData frame;
    frame.meshDraws = {records.data(), 4};
    renPartDrawSlot slot{nullptr, nullptr, 6, 0};
    particle::MiniModelPart part{};
    part.material.flags = 4;
    part.slot = &slot;
    particle::MeshDrawParams p{};
    p.blocks = 1;
    const particle::ViewEntry view{};
    renDrawItem* item = particle::MakeMeshDraw(&frame, view, part, 2, 3, 1, p);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->renderState, nullptr);
    // The simulation writes the live count into the record: two particles.
    records[2 * 5 + 1] = 2;

    const float at[5] = {0.0f, 0.0f, 0.0f, -0.5f, 0.5f};
    std::vector<uint8_t> instances(5 * kRenInstanceRecordBytes);
    for (int i = 0; i < 5; ++i) {
        const Mat44 world =
            Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(at[i], 0, 0, 1));
        renDrawItem placed{};
        renWriteInstanceRecord(instances.data() + i * kRenInstanceRecordBytes, placed, world, world);
    }
    MiniModelVertex quad[4];
    for (int k = 0; k < 4; ++k)
        quad[k] = {{(k & 1) != 0 ? 0.15f : -0.15f, (k & 2) != 0 ? 0.15f : -0.15f, 0.5f}, {0.0f, 0.0f}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ID3D11Buffer* vertices =
        Buffer(sizeof quad, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, quad);
    ID3D11Buffer* indexBuffer =
        Buffer(sizeof indices, D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, indices);
    ID3D11Buffer* arguments = Buffer(uint32_t(records.size() * 4), 0, D3D11_USAGE_DEFAULT, 0,
                                     D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0, records.data());
    const std::vector<uint8_t> vs =
        Bytecode(D3D11_SHVER_VERTEX_SHADER, kRenCpuInstancedMesh, {"POSITION", "TEXCOORD"});
    ID3D11VertexShader* vertex = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
    // The object block names the item's first instance; the fixture's plain draw binds it all.
    ID3D11Buffer* constants = ObjectBlock(std::bit_cast<uint32_t>(item->renderState->instanceValue));
    DrawSix(Own(vertex), PixelShader(kRenCpuGBufferMesh), Own(layout), constants, InstanceView(instances),
            vertices, sizeof(MiniModelVertex), indexBuffer);
    for (ID3D11RenderTargetView* v : views_) context_->ClearRenderTargetView(v, kBlack);
    context_->DrawIndexedInstancedIndirect(arguments, item->indirectOffset);

    EXPECT_TRUE(DrawnAt(kSize / 4)) << "the first particle's instance, at x = -0.5";
    EXPECT_TRUE(DrawnAt(3 * kSize / 4)) << "the second's, at x = +0.5";
    EXPECT_FALSE(DrawnAt(kSize / 2)) << "the instances before the part's share";
}

} // namespace
