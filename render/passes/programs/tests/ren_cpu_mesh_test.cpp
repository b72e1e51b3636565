// The material meshes' vertex program on the headless device: an instanced packet's instances
// are drawn where their own records put them, as the frame's instance buffer holds them.
#include "render/passes/programs/ren_cpu_mesh.h"

#include "core/math/mat44.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/draw/ren_draw_bindings.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/device.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class RenCpuMesh : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        // The passes register the renderer's CPU programs and make the instance buffers.
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renInstanceBuffersFlip();
    }
    void TearDown() override {
        if (constants_ != nullptr) constants_->Release();
        rentest::StopPassFrame(&context_);
        renDestroyInstanceBuffers();
        DxTest::TearDown();
    }
    // The object block of a packet whose per-draw block names record `first`, as the draw
    // binding makes it, in a constant buffer of the device.
    d3d11::ID3D11Buffer* ObjectBlock(const renDrawItem& item, uint32_t first) {
        renRenderStateBlock perDraw{};
        perDraw.instanceValue = std::bit_cast<float>(first);
        renDrawPacket packet{};
        packet.item = const_cast<renDrawItem*>(&item);
        packet.constants = &perDraw;
        renPassContext pass{context_.get(), &frameView_};
        renObjectConstants block;
        renDrawObjectConstants(pass, packet, &block);
        d3d11::D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = sizeof block;
        desc.BindFlags = d3d11::D3D11_BIND_CONSTANT_BUFFER;
        d3d11::D3D11_SUBRESOURCE_DATA data{&block, 0, 0};
        if (constants_ != nullptr) constants_->Release();
        constants_ = nullptr;
        EXPECT_EQ(DxGetDevice()->CreateBuffer(&desc, &data, &constants_), d3d11::S_OK);
        return constants_;
    }
    // The program's clip position of the object-space origin + (1, 0, 0) for one instance.
    std::array<float, 4> Clip(d3d11::ID3D11Buffer* block, d3d11::ID3D11ShaderResourceView* instances,
                              uint32_t instanceId) {
        d3d11::CpuStages stages;
        EXPECT_TRUE(d3d11::FindCpuStages(kRenCpuInstancedMesh, &stages));
        const d3d11::Float4 inputs[2] = {{{1.0f, 0.0f, 0.0f, 1.0f}}, {{0.25f, 0.75f, 0.0f, 0.0f}}};
        d3d11::ID3D11Buffer* buffers[14] = {block};
        d3d11::ID3D11ShaderResourceView* views[128] = {instances};
        const d3d11::VertexStageInput in{inputs, 2, 0, instanceId, buffers, views};
        d3d11::VertexStageOutput out{};
        stages.vertex(in, out);
        EXPECT_EQ(out.varyings[0].v[0], 0.25f);
        EXPECT_EQ(out.varyings[0].v[1], 0.75f);
        return {out.position[0], out.position[1], out.position[2], out.position[3]};
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    d3d11::ID3D11Buffer* constants_ = nullptr;
    renView view_{};
    renFrameView frameView_{};
};

TEST_F(RenCpuMesh, EachInstanceOfADrawIsWhereItsRecordPutsIt) {
    // The view scales by 2; two instances at x = -3 and x = +5, the second also scaled by 2 in x.
    view_.viewProjection =
        Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 2, 0), Vec4_UnitW());
    frameView_.view = &view_;
    renDrawItem items[2]{};
    items[0].world = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(-3, 1, 0, 1));
    items[1].world = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(5, 1, 0, 1));
    // One record ahead of them, as another packet's would be.
    const renInstanceReservation r = renReserveInstances(3);
    ASSERT_NE(r.cpu, nullptr);
    auto* records = static_cast<uint8_t*>(r.cpu);
    renWriteInstanceRecord(records, items[1], Mat44_Identity(), Mat44_Identity());
    for (int i = 0; i < 2; ++i)
        renWriteInstanceRecord(records + (i + 1) * kRenInstanceRecordBytes, items[i], items[i].world,
                               items[i].world);
    // The frame's upload, as the shared-buffers pass makes it, reaches the device's buffer.
    const int32_t half = renCurrentInstanceHalf();
    context_->UploadBuffer(renInstanceBuffer(half), renInstanceMemory(half), 3 * kRenInstanceRecordBytes);
    DxCommandList_Execute(&context_->list, DxGetImmediateContext());
    d3d11::ID3D11ShaderResourceView* instances = DxBuffer::WaitReady(renInstanceBuffer(half))->srv;
    ASSERT_NE(instances, nullptr);

    // The packet's per-draw block names record 1 (its item is the first instance).
    d3d11::ID3D11Buffer* block = ObjectBlock(items[0], static_cast<uint32_t>(r.first) + 1);
    struct Case {
        uint32_t instance;
        std::array<float, 4> clip;
    };
    const Case cases[] = {
        {0, {2 * (1 - 3), 2, 0, 1}},     // (1, 0, 0) + (-3, 1, 0), scaled by 2
        {1, {2 * (2 * 1 + 5), 2, 0, 1}}, // its own axis and place, not the first one's
    };
    for (const Case& c : cases) {
        const std::array<float, 4> clip = Clip(block, instances, c.instance);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(clip[k], c.clip[k]) << "instance " << c.instance << ", " << k;
    }
    // The first instance's clip position is what the packet's own matrix gives.
    renObjectConstants bytes;
    std::memcpy(&bytes, static_cast<const d3d11::ID3D11Resource*>(block)->Bytes(), sizeof bytes);
    EXPECT_FLOAT_EQ(bytes.clip[3] + bytes.clip[0], cases[0].clip[0]);

    // Past the view's records, and without a view or a whole block, a vertex reads zeros and
    // collapses.
    d3d11::ID3D11Buffer* last = ObjectBlock(items[0], kRenInstanceLimit - 1);
    EXPECT_EQ(Clip(last, instances, 1), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Clip(last, nullptr, 0), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Clip(nullptr, instances, 0), (std::array<float, 4>{0, 0, 0, 0}));
}

} // namespace
