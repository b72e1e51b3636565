// A mini-model system's frame on the headless device, end to end: the particle pass uploads the
// frame's mesh draw records and steps the system with the mini-model simulation, which places an
// instance of the mesh at each live particle; the mesh draw then goes through the bucket of the
// particles' opaque pass, the draw list and the command builder, and its instances show where the
// particles are.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_target.h"
#include "render/fx/particles/particle_pools.h"
#include "render/passes/programs/ren_cpu_mesh.h"
#include "render/passes/programs/ren_cpu_particles.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/ren_pass_particles.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/ren_shader_set.h"
#include "render/ren/scene/ren_particle_data.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_mesh_draws.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/views/ren_targets.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using rentest::kHeight;
using rentest::kWidth;

constexpr int32_t kMeshPass = 23; // "opaqueparticles": depth-tested against the cleared far plane
constexpr int32_t kAlbedoTarget = 8;
constexpr int32_t kDepthTarget = 2;     // the scene's depth, cleared to the far plane (0)
constexpr uint32_t kMesh = 1;           // the system's mesh draw record
constexpr uint32_t kFirstInstance = 10; // its share of the instance buffer

void Build(DxShader* shader, const d3d11::ShaderProgram& program, uint8_t kind) {
    const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
    shader->kind = kind;
    DxShader_CreateFromBytecode(shader, blob.data(), blob.size());
    DxShader_WaitBuilt(shader);
}

// The mini-model simulation as the sample's shader record declares it, and the instanced mesh
// program drawing into the G-buffer.
struct Shaders {
    DxShader simulation{}, vertex{}, pixel{};
    Shaders() {
        using namespace d3d11;
        ShaderProgram cs;
        cs.type = D3D11_SHVER_COMPUTE_SHADER;
        cs.cpuProgram = kRenCpuParticleMiniModels;
        cs.name = "particleSimulation";
        cs.threadGroup[0] = 64;
        cs.threadGroup[1] = cs.threadGroup[2] = 1;
        cs.constantBuffers.push_back({"ParticleData", 2848, 0});
        cs.bindings = {{"ParticleData", D3D_SIT_CBUFFER, 0, 1},
                       {"FrameBuffers", D3D_SIT_STRUCTURED, 0, 11, D3D11_SRV_DIMENSION_BUFFER},
                       {"DispatchRecords", D3D_SIT_STRUCTURED, 11, 1, D3D11_SRV_DIMENSION_BUFFER},
                       {"ParticleState", D3D_SIT_UAV_RWSTRUCTURED, 8, 23, D3D11_SRV_DIMENSION_BUFFER}};
        Build(&simulation, cs, kDxShaderCompute);

        ShaderProgram vs;
        vs.type = D3D11_SHVER_VERTEX_SHADER;
        vs.cpuProgram = kRenCpuInstancedMesh;
        vs.name = "particleMiniModel_opaque_vs";
        const char* inputs[2] = {"POSITION", "TEXCOORD"};
        for (UINT i = 0; i < 2; ++i) {
            ShaderSignatureEntry e;
            e.semanticName = inputs[i];
            e.registerIndex = i;
            vs.inputs.push_back(e);
        }
        ShaderSignatureEntry position;
        position.semanticName = "SV_Position";
        position.systemValue = D3D_NAME_POSITION;
        vs.outputs.push_back(position);
        for (UINT i = 0; i < 4; ++i) {
            ShaderSignatureEntry e;
            e.semanticName = "TEXCOORD";
            e.semanticIndex = i;
            e.registerIndex = i + 1;
            vs.outputs.push_back(e);
        }
        vs.bindings = {{"ObjectConstants", D3D_SIT_CBUFFER, 0, 1},
                       {"Instances", D3D_SIT_STRUCTURED, 0, 1, D3D11_SRV_DIMENSION_BUFFER}};
        vs.constantBuffers.push_back({"ObjectConstants", 224, 0});
        Build(&vertex, vs, kDxShaderVertex);

        ShaderProgram ps;
        ps.type = D3D11_SHVER_PIXEL_SHADER;
        ps.cpuProgram = kRenCpuGBufferMesh;
        ps.name = "gbufferMesh_ps";
        ps.inputs = vs.outputs;
        for (UINT i = 0; i < 2; ++i) {
            ShaderSignatureEntry target;
            target.semanticName = "SV_Target";
            target.semanticIndex = i;
            target.registerIndex = i;
            target.systemValue = D3D_NAME_TARGET;
            ps.outputs.push_back(target);
        }
        Build(&pixel, ps, kDxShaderPixel);
    }
    ~Shaders() {
        DxShader_Reset(&simulation);
        DxShader_Reset(&vertex);
        DxShader_Reset(&pixel);
    }
};

struct Vertex {
    float position[3];
    float uv[2];
};

class RenParticleMeshFrame : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        FrameBlockAllocator::Sync();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renRegisterCpuPrograms();
        renInstanceBuffersFlip();
        particle::Memory_Destroy();
        const uint32_t rings[3] = {64u << 10, 64u << 10, 64u << 10};
        ASSERT_TRUE(particle::Memory_Build(rings));
        server_ = std::make_unique<particle::Server>();
        ASSERT_TRUE(particle::GetGpuResources()->built);
        renPassSlot* slot = renGetPassSlot(51);
        ASSERT_NE(slot, nullptr);
        pass_ = dynamic_cast<tb::PassParticles*>(slot->pass);
        ASSERT_NE(pass_, nullptr);
        shaders_ = std::make_unique<Shaders>();
        pass_->shaders[3] = &shaders_->simulation; // the mini-model bucket's variant
        pair_ = {&shaders_->vertex, &shaders_->pixel};
        variant_ = renShaderSet{0, 1u << (renGetPassDesc(kMeshPass).defaultState & 0x1F), &pair_};
        MakeQuad();
    }
    void TearDown() override {
        shaders_.reset();
        DxBuffer::Release(&vertices_);
        DxBuffer::Release(&indices_);
        renDrawList().Clear();
        renDrawList().Release();
        renSetDrawViews(nullptr, 0);
        renBeginDrawBuckets();
        server_.reset();
        particle::Memory_Destroy();
        rentest::StopPassFrame(&context_);
        renDestroyInstanceBuffers();
        FrameRegion_Swap();
        FrameRegion_Release();
        DxTest::TearDown();
    }
    // One quad 0.3 across facing the camera: the mesh each particle carries.
    void MakeQuad() {
        for (int k = 0; k < 4; ++k)
            quad_[k] = {{(k & 1) != 0 ? 0.3f : -0.3f, (k & 2) != 0 ? 0.3f : -0.3f, 0.0f}, {0.0f, 0.0f}};
        vertices_.source = quad_;
        vertices_.size = sizeof quad_;
        vertices_.stride = sizeof(Vertex);
        vertices_.format = kPixelNone;
        vertices_.kind = kDxBufKindVertex;
        ASSERT_TRUE(DxBuffer::CreateAsync(&vertices_, nullptr, 0));
        DxBuffer::WaitReady(&vertices_);
        indices_.source = quadIndices_;
        indices_.size = sizeof quadIndices_;
        indices_.stride = 2;
        indices_.format = kPixelNone;
        indices_.kind = kDxBufKindIndex;
        ASSERT_TRUE(DxBuffer::CreateAsync(&indices_, nullptr, 0));
        DxBuffer::WaitReady(&indices_);
        drawSlot_ = renPartDrawSlot{&variant_, &indices_, 6, 0};
        auto* s = reinterpret_cast<DxVertexStream*>(streams_);
        s[0] = DxVertexStream{0, 0, 3, 0, 0, 0, 0, &vertices_, sizeof(Vertex), 0};
        s[1] = DxVertexStream{3, 0, 2, 12, 0, 0, 0, &vertices_, sizeof(Vertex), 0};
    }
    // Live particles of block 0 at `at` (x, y; depth 0.5), 0.25 across at twice their size.
    void PlaceParticles(const std::vector<float>& at) {
        particle::GpuResources* gpu = particle::GetGpuResources();
        auto* position = reinterpret_cast<float*>(gpu->state[0].buffer->Bytes());
        auto* lifespan = reinterpret_cast<float*>(gpu->state[4].buffer->Bytes());
        for (size_t i = 0; i < at.size(); ++i) {
            const float p[3] = {at[i], 0.0f, 0.5f};
            std::memcpy(position + 3 * i, p, sizeof p);
            lifespan[i] = 1.0f;
        }
        const auto put = [&](uint32_t offset, float v) { std::memcpy(&system_[offset], &v, 4); };
        put(296, 0.0f), put(304, 1.0f), put(244, 0.25f), put(488, 2.0f), put(448, 1.0f), put(452, 1.0f);
        const uint32_t constantRow = 0xFFFFFFFEu, noRamps[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        std::memcpy(&system_[1036], &constantRow, 4);
        std::memcpy(&system_[1004], noRamps, 8);
    }
    // The frame: views and buckets, the system's mesh draw into the opaque view, the particle
    // pass on its own context and the draw list after it, as the frame's chunks run.
    void DrawFrame() {
        tb::DrawList& list = renDrawList();
        list.Init();
        renBeginFrameViews();
        view_.mask = 1;
        view_.viewport[2] = float(kWidth);
        view_.viewport[3] = float(kHeight);
        // The particle pass right before the pass its meshes draw in: nothing else between them
        // unbinds what the simulation left bound.
        renAddView(51, -1, nullptr);
        renAddView(kMeshPass, -1, &view_);
        renBeginDrawBuckets();
        renFrameView* opaque = nullptr;
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            renFrameView* v = renGetFrameView(i);
            v->currentView = v->view;
            renBucketForView(v, nullptr);
            if (v->passId == uint32_t(kMeshPass)) opaque = v;
        }
        ASSERT_NE(opaque, nullptr);
        renCollectDrawViews();

        particle::FrameData& frame = frameData_;
        frame.slot = 0;
        frame.meshDraws = {records_, 4};
        frame.systemRecords = {system_, 1};
        // Block 0 of system 0: its mesh record and first instance, one mesh, one block a share.
        uint32_t dispatch[kRenParticleDispatchBytes / 4] = {0, 0, 0, 0, 0, kMesh, kFirstInstance, 1, 1, 0, 0};
        std::memcpy(dispatch_, dispatch, sizeof dispatch);
        frame.dispatch[1] = {dispatch_, 1};
        frame.counters[particle::kCountBucketBlocks + 1].value.store(1);
        ASSERT_TRUE(particle::BuildFrameConstants(&frame, constants_));
        frame.frameConstants = constants_;

        particle::MiniModelPart part{};
        part.slot = &drawSlot_;
        part.drawRecord = streams_;
        particle::ViewEntry entry{};
        entry.frameView = opaque;
        particle::MeshDrawParams params{};
        params.radius = 2.0f;
        params.centre[2] = 0.5f;
        params.blocks = 1;
        ASSERT_NE(particle::MakeMeshDraw(&frame, entry, part, kMesh, kFirstInstance, 1, params), nullptr);

        renParticles_HandOverFrame(&frame);
        context_->BeginFrame(frame_.get());
        const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        context_->Clear(renGetTargetDescriptor(kAlbedoTarget, false), clear, 1.0f, 0);
        context_->Clear(renGetTargetDescriptor(kDepthTarget, true), nullptr, 0.0f, 0);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        context_->BeginFrame(frame_.get());
        rentest::ExecuteRecordedList(list, frame_.get());
    }
    static uint32_t Texel(const DxRenderTarget* target, uint32_t x, uint32_t y) {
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
            std::memcpy(&texel, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
            immediate->Unmap(staging, 0);
        }
        staging->Release();
        return texel;
    }
    // The albedo texel at a clip-space point (the view-projection is the identity).
    static uint32_t At(float x, float y) {
        const auto px = static_cast<uint32_t>((x + 1) * 0.5f * kWidth);
        const auto py = static_cast<uint32_t>((1 - y) * 0.5f * kHeight);
        return Texel(renGetTargetDescriptor(kAlbedoTarget, false), px, py);
    }
    uint32_t DrawnCount() const {
        uint32_t record[5];
        std::memcpy(record, particle::GetGpuResources()->frames[0].drawArgsB.buffer->Bytes() + kMesh * 20,
                    sizeof record);
        return record[1];
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    std::unique_ptr<particle::Server> server_;
    tb::PassParticles* pass_ = nullptr;
    std::unique_ptr<Shaders> shaders_;
    renShaderPair pair_{};
    renShaderSet variant_{};
    Vertex quad_[4]{};
    uint16_t quadIndices_[6] = {0, 1, 2, 2, 1, 3};
    DxBuffer vertices_{};
    DxBuffer indices_{};
    renPartDrawSlot drawSlot_{};
    alignas(16) uint8_t streams_[kDxMaxVertexBuffers * sizeof(DxVertexStream)]{};
    renView view_{};
    particle::FrameData frameData_;
    uint32_t records_[4 * 5] = {};
    alignas(16) uint8_t system_[kRenParticleSystemBytes] = {};
    alignas(16) uint8_t dispatch_[kRenParticleDispatchBytes] = {};
    alignas(64) uint8_t constants_[particle::kDataBlockBytes] = {};
};

// The simulation leaves the instance buffer bound for writing on the compute stage; the mesh
// draw after it must still read the instances, or every instance collapses and nothing shows.
TEST_F(RenParticleMeshFrame, EachLiveParticleShowsItsMeshWhereItIs) {
    PlaceParticles({-0.5f, 0.5f});
    DrawFrame();
    EXPECT_EQ(DrawnCount(), 2u) << "the simulation counted both particles into the mesh's record";
    const uint32_t background = At(-0.95f, 0.9f);
    EXPECT_NE(At(-0.5f, 0.0f), background) << "the first particle's mesh";
    EXPECT_NE(At(0.5f, 0.0f), background) << "the second's";
    EXPECT_EQ(At(0.0f, 0.0f), background) << "between them";
    // Scaled by the particle's size: the quad's 0.3 half-width becomes 0.15.
    EXPECT_NE(At(-0.38f, 0.0f), background);
    EXPECT_EQ(At(-0.30f, 0.0f), background) << "past the scaled quad's edge";
}

} // namespace
