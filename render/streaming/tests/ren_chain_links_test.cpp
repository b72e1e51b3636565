// A chain's links drawn on the headless device: a chain laid along the middle of the picture,
// its links handed by the chain's drawing to the renderer's link sink, turned into draw items
// and packets of the opaque pass and drawn by the G-buffer mesh program, where its links are.
// The link model is a cross of two quads, so that a link shows whichever way it is turned.
#include "core/memory/frame_allocator.h"
#include "gameobjects/chain/chain_simulation.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_custom_draws.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/ren_shader_set.h"
#include "render/ren/views/ren_targets.h"
#include "render/streaming/ren_chain_links.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using rentest::kHeight;
using rentest::kWidth;

constexpr int32_t kOpaquePass = 21;
constexpr int32_t kAlbedoTarget = 8; // the opaque pass's first colour target
constexpr float kLinkLength = 0.13f;
constexpr float kHalfWidth = 0.15f;

// The G-buffer mesh program's two stages: position and texture coordinates in, the object
// block and the instance records bound.
struct MeshShaders {
    DxShader vertex{};
    DxShader pixel{};
    MeshShaders() {
        using namespace d3d11;
        ShaderProgram vs;
        vs.type = D3D11_SHVER_VERTEX_SHADER;
        vs.cpuProgram = kRenCpuGBufferMesh;
        vs.name = "gbufferMesh_vs";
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
        ShaderBinding objectConstants;
        objectConstants.name = "ObjectConstants";
        objectConstants.type = D3D_SIT_CBUFFER;
        vs.bindings.push_back(objectConstants);
        ShaderBinding instances;
        instances.name = "Instances";
        instances.type = D3D_SIT_STRUCTURED;
        instances.dimension = D3D11_SRV_DIMENSION_BUFFER;
        vs.bindings.push_back(instances);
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
    ~MeshShaders() {
        DxShader_Reset(&vertex);
        DxShader_Reset(&pixel);
    }
    static void Build(DxShader* shader, const d3d11::ShaderProgram& program, uint8_t kind) {
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
        shader->kind = kind;
        DxShader_CreateFromBytecode(shader, blob.data(), blob.size());
        DxShader_WaitBuilt(shader);
    }
};

struct Vertex {
    float position[3];
    float uv[2];
};

// The test's link model, handed to the sink in place of a render model.
renLinkModel g_linkModel{};
bool TestLinkModel(const void*, renLinkModel* out) {
    *out = g_linkModel;
    return true;
}

class ChainLinkPixels : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        FrameBlockAllocator::Sync();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renRegisterCpuPrograms();
        renInstanceBuffersFlip();
        shaders_ = std::make_unique<MeshShaders>();
        pair_ = {&shaders_->vertex, &shaders_->pixel};
        const uint32_t slot = renGetPassDesc(kOpaquePass).defaultState & 0x1F;
        variant_ = renShaderSet{0, 1u << slot, &pair_};
        MakeCross();
        g_linkModel = renLinkModel{};
        renLinkPart& part = g_linkModel.parts[0];
        part.material.flags = 0; // no depth test: the test's depth clear is the far plane
        part.slot = &drawSlot_;
        part.drawRecord = streams_;
        part.layers = 1;
        g_linkModel.partCount = 1;
        const float sphere[4] = {0.0f, 0.0f, kLinkLength / 2, 0.2f};
        std::memcpy(g_linkModel.sphere, sphere, sizeof sphere);
    }
    void TearDown() override {
        shaders_.reset();
        DxBuffer::Release(&vertices_);
        DxBuffer::Release(&indices_);
        renDrawList().Clear();
        renDrawList().Release();
        renSetDrawViews(nullptr, 0);
        // The buckets point at this fixture's view: later tests of the process must not find them.
        renBeginDrawBuckets();
        rentest::StopPassFrame(&context_);
        renDestroyInstanceBuffers();
        FrameRegion_Swap();
        FrameRegion_Release();
        DxTest::TearDown();
    }
    // Two quads crossing along the link's axis (z), a little longer than the link.
    void MakeCross() {
        const float z0 = -0.02f, z1 = kLinkLength + 0.02f, w = kHalfWidth;
        cross_ = {{{-w, 0, z0}, {0, 0}}, {{w, 0, z0}, {1, 0}}, {{-w, 0, z1}, {0, 1}}, {{w, 0, z1}, {1, 1}},
                  {{0, -w, z0}, {0, 0}}, {{0, w, z0}, {1, 0}}, {{0, -w, z1}, {0, 1}}, {{0, w, z1}, {1, 1}}};
        crossIndices_ = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
        vertices_.source = cross_.data();
        vertices_.size = static_cast<int32_t>(cross_.size() * sizeof(Vertex));
        vertices_.stride = sizeof(Vertex);
        vertices_.format = kPixelNone;
        vertices_.kind = kDxBufKindVertex;
        ASSERT_TRUE(DxBuffer::CreateAsync(&vertices_, nullptr, 0));
        DxBuffer::WaitReady(&vertices_);
        indices_.source = crossIndices_.data();
        indices_.size = static_cast<int32_t>(crossIndices_.size() * 2);
        indices_.stride = 2;
        indices_.format = kPixelNone;
        indices_.kind = kDxBufKindIndex;
        ASSERT_TRUE(DxBuffer::CreateAsync(&indices_, nullptr, 0));
        DxBuffer::WaitReady(&indices_);
        drawSlot_ = renPartDrawSlot{&variant_, &indices_, 12, 0};
        // POSITION and TEXCOORD0, 32-bit floats.
        auto* s = reinterpret_cast<DxVertexStream*>(streams_);
        s[0] = DxVertexStream{0, 0, 3, 0, 0, 0, 0, &vertices_, sizeof(Vertex), 0};
        s[1] = DxVertexStream{3, 0, 2, 12, 0, 0, 0, &vertices_, sizeof(Vertex), 0};
    }
    // A chain of `points` points along y = 0 at depth 0.5, from x = -0.65.
    std::unique_ptr<ChainSimulation> LaidChain(int32_t points) {
        auto chain = std::make_unique<ChainSimulation>();
        const float params[4] = {0.07f, kLinkLength, 0.99f, 0.98f};
        chain->Init(points, params, Vec4_Set(0, 0, 0.5f, 1), 1.0f, 0.95f);
        for (int32_t i = 0; i < points; ++i)
            chain->SetPointPosition(i, Vec4_Set(-0.65f + kLinkLength * static_cast<float>(i), 0, 0.5f, 1),
                                    true);
        return chain;
    }
    // The frame's views and buckets (depth cleared, the shared buffers, the opaque pass over an
    // identity view-projection), then `draw`, then the list recorded and executed (when
    // `execute`).
    template <class Draw> void DrawFrame(Draw&& draw, bool execute = true) {
        const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        context_->Clear(renGetTargetDescriptor(kAlbedoTarget, false), clear, 1.0f, 0);
        tb::DrawList& list = renDrawList();
        list.Init();
        renBeginFrameViews();
        view_.mask = 1;
        view_.viewport[2] = float(kWidth);
        view_.viewport[3] = float(kHeight);
        renAddView(1, -1, nullptr);
        renAddView(123, -1, nullptr);
        renAddView(kOpaquePass, -1, &view_);
        renBeginDrawBuckets();
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            renFrameView* v = renGetFrameView(i);
            v->currentView = v->view;
            renBucketForView(v, nullptr);
        }
        renCollectDrawViews();
        draw();
        if (!execute) return;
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
    uint32_t At(float x, float y) const {
        const auto px = static_cast<uint32_t>((x + 1) * 0.5f * kWidth);
        const auto py = static_cast<uint32_t>((1 - y) * 0.5f * kHeight);
        return Texel(renGetTargetDescriptor(kAlbedoTarget, false), px, py);
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    std::unique_ptr<MeshShaders> shaders_;
    renShaderPair pair_{};
    renShaderSet variant_{};
    std::vector<Vertex> cross_;
    std::vector<uint16_t> crossIndices_;
    DxBuffer vertices_{};
    DxBuffer indices_{};
    renPartDrawSlot drawSlot_{};
    alignas(16) uint8_t streams_[kDxMaxVertexBuffers * sizeof(DxVertexStream)]{};
    renView view_{};
};

// Batched (one parameter for the whole chain) and link by link (the parameter band splits
// it): the same links in the same places.
TEST_F(ChainLinkPixels, TheLinksAppearAlongTheChainBatchedOrOneByOne) {
    struct Case {
        bool uniform;
        uint32_t items, packets, instances;
    } cases[] = {{true, 1, 1, 10}, {false, 10, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniform ? "batched" : "one by one");
        auto chain = LaidChain(11);
        if (!c.uniform) {
            chain->useLinkParamPair = 1;
            chain->linkParam = 1.0f;
            chain->linkParamAlt = 0.5f;
        }
        renChainLinkSink sink(1, &TestLinkModel);
        int model = 0;
        DrawFrame([&] { chain->Draw(&model, nullptr, &sink); });
        ASSERT_EQ(chain->renderPointCount, 11);
        const renChainLinkStats& s = sink.Stats();
        EXPECT_EQ(s.items, c.items);
        EXPECT_EQ(s.packets, c.packets) << "one draw per pass and group, or one per link";
        EXPECT_EQ(s.instances, c.instances);
        EXPECT_EQ(s.refused, 0u);

        const uint32_t background = At(-0.95f, 0.9f);
        for (float x = -0.55f; x <= 0.55f; x += 0.05f)
            EXPECT_NE(At(x, 0.0f), background) << "a link at x " << x;
        EXPECT_EQ(At(0.0f, 0.5f), background) << "above the chain";
        EXPECT_EQ(At(0.0f, -0.5f), background) << "below the chain";
        EXPECT_EQ(At(-0.85f, 0.0f), background) << "before its first link";
        EXPECT_EQ(At(0.85f, 0.0f), background) << "past its tip";
        renDrawList().Clear();
    }
}

// Each link draws the level its distance from the main view's camera (at the origin) chooses,
// scaled by that camera's field of view: the finest (two parts) up to 0.6, then one part (or
// none, and nothing is drawn there). The link centres lie 0.504 to 0.770 from the eye, six of the
// ten within 0.6.
TEST_F(ChainLinkPixels, EachLinkDrawsTheLevelItsDistanceChooses) {
    g_linkModel.parts[1] = g_linkModel.parts[2] = g_linkModel.parts[0];
    g_linkModel.partCount = 3;
    g_linkModel.lods[0] = renLinkLod{0.6f, 0, 2};
    g_linkModel.lods[1] = renLinkLod{100.0f, 2, 1};
    g_linkModel.lodCount = 2;
    struct Case {
        const char* name;
        bool uniform;
        float fovScale;
        uint32_t farParts; // the coarse level's
        uint32_t items, packets, instances;
    } cases[] = {{"one by one", false, 1.0f, 1, 6 * 2 + 4, 6 * 2 + 4, 0},
                 {"batched", true, 1.0f, 1, 3, 3, 6 * 2 + 4},
                 {"a narrower field of view", false, 2.0f, 1, 10, 10, 0},
                 {"a coarse level without parts draws nothing", false, 1.0f, 0, 6 * 2, 6 * 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_linkModel.lods[1].partCount = c.farParts;
        renCamera camera;
        camera.fovScale = c.fovScale;
        view_.cameraRecord = &camera;
        auto chain = LaidChain(11);
        if (!c.uniform) {
            chain->useLinkParamPair = 1;
            chain->linkParam = 1.0f;
            chain->linkParamAlt = 0.5f;
        }
        renChainLinkSink sink(1, &TestLinkModel);
        int model = 0;
        DrawFrame([&] { chain->Draw(&model, nullptr, &sink); });
        EXPECT_EQ(sink.Stats().items, c.items);
        EXPECT_EQ(sink.Stats().packets, c.packets);
        EXPECT_EQ(sink.Stats().instances, c.instances);
        const uint32_t background = At(-0.95f, 0.9f);
        EXPECT_NE(At(0.0f, 0.0f), background) << "the near links";
        if (c.farParts != 0)
            EXPECT_NE(At(0.55f, 0.0f), background) << "a far link";
        else
            EXPECT_EQ(At(0.55f, 0.0f), background) << "a far link";
        renDrawList().Clear();
        view_.cameraRecord = nullptr;
    }
}

// Links outside every view that takes them are not drawn; their frames are still kept.
TEST_F(ChainLinkPixels, LinksOutsideTheViewAreCulled) {
    // The view's left plane at x = 0: only links right of it stay.
    view_.clipPlanes[0] = Vec4_Set(1, 0, 0, 0);
    view_.clipPlaneCount = 1;
    auto chain = LaidChain(11);
    renChainLinkSink sink(1, &TestLinkModel);
    int model = 0;
    DrawFrame([&] { chain->Draw(&model, nullptr, &sink); });
    const uint32_t background = At(-0.95f, 0.9f);
    EXPECT_GT(sink.Stats().culled, 2u);
    EXPECT_LT(sink.Stats().culled, 8u);
    EXPECT_EQ(sink.Stats().instances, 10u - sink.Stats().culled);
    EXPECT_EQ(At(-0.5f, 0.0f), background) << "a culled link";
    EXPECT_NE(At(0.4f, 0.0f), background) << "a link in view";
    const Mat44 kept = chain->linkMatrices[9];
    EXPECT_NEAR(Vec4_GetX(kept.r[3]), -0.65f + kLinkLength, 1e-4f)
        << "the culled last link's frame is stored";
}

// A frame whose instance buffer cannot hold the chain's links skips the batch whole; a frame
// whose item pool is full draws none link by link; nothing is written past either.
TEST_F(ChainLinkPixels, AChainThatDoesNotFitIsSkipped) {
    auto chain = LaidChain(11);
    int model = 0;
    {
        renChainLinkSink sink(1, &TestLinkModel);
        DrawFrame(
            [&] {
                ASSERT_NE(renReserveInstances(kRenInstanceLimit - 5).cpu, nullptr);
                chain->Draw(&model, nullptr, &sink);
            },
            false);
        EXPECT_EQ(sink.Stats().instances, 0u);
        EXPECT_EQ(sink.Stats().packets, 0u);
        EXPECT_EQ(sink.Stats().refused, 10u);
        EXPECT_EQ(renInstanceCount(renCurrentInstanceHalf()), kRenInstanceLimit - 5);
        renDrawList().Clear();
    }
    renInstanceBuffersFlip();
    {
        chain->useLinkParamPair = 1;
        chain->linkParam = 1.0f;
        chain->linkParamAlt = 0.5f;
        renChainLinkSink sink(2, &TestLinkModel);
        DrawFrame(
            [&] {
                ASSERT_NE(renAllocDrawItems(renDrawItemCapacity() - renDrawItemCount() - 5),
                          kRenDrawItemNone);
                chain->Draw(&model, nullptr, &sink);
            },
            false);
        EXPECT_EQ(sink.Stats().items, 0u);
        EXPECT_EQ(sink.Stats().refused, 10u);
        EXPECT_EQ(renDrawItemCount(), renDrawItemCapacity() - 5);
        renDrawList().Clear();
    }
}

// The frame's custom draws: registered once each, called in order with the frame's context,
// the last entry taking a removed one's place, sixteen at most.
TEST(RenCustomDraws, CallbacksRunOnceAFrameInTheirOrder) {
    renCustomDraws_Clear();
    static std::vector<intptr_t> calls;
    static renCustomDrawContext* seen = nullptr;
    calls.clear();
    const renCustomDrawCallback record = [](void* renderContext, void* context) {
        seen = static_cast<renCustomDrawContext*>(renderContext);
        calls.push_back(reinterpret_cast<intptr_t>(context));
    };
    for (intptr_t i = 1; i <= 3; ++i) EXPECT_TRUE(renCustomDraws_Add(record, reinterpret_cast<void*>(i)));
    EXPECT_TRUE(renCustomDraws_Add(record, reinterpret_cast<void*>(2))) << "listed once";
    EXPECT_FALSE(renCustomDraws_Add(nullptr, nullptr));
    renCustomDrawContext context{7, nullptr};
    EXPECT_EQ(renCustomDraws_Run(&context), 3);
    EXPECT_EQ(calls, (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(seen, &context);
    renCustomDraws_Remove(record, reinterpret_cast<void*>(1));
    renCustomDraws_Remove(record, reinterpret_cast<void*>(9)); // not listed: nothing
    calls.clear();
    renCustomDraws_Run(&context);
    EXPECT_EQ(calls, (std::vector<intptr_t>{3, 2}));
    for (intptr_t i = 10; renCustomDraws_Count() < kRenCustomDrawCapacity; ++i)
        EXPECT_TRUE(renCustomDraws_Add(record, reinterpret_cast<void*>(i)));
    EXPECT_FALSE(renCustomDraws_Add(record, reinterpret_cast<void*>(99))) << "full";
    renCustomDraws_Clear();
}

} // namespace
