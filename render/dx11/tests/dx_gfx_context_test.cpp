/*
 * Records draws, dispatches, copies and clears through a DxGfxContext and checks the packets they
 * leave in its command list; two tests also run that list on the device and check the calls made
 * or the bytes read back. The fixture supplies frame memory, a context with an open frame, and
 * small textures with views. A test usually keeps the list's tail as a mark, makes more calls, and
 * compares the packets after the mark with the expected order. Recording and execution are
 * separate steps, so a result that needs the device can be checked only after Execute.
 */
#include "render/dx11/dx_gfx_context.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/thread.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_texture.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

using d3d11::Method;

// Describes a shader by the register ranges it reads and writes and serializes that into a blob. A
// count of 0 leaves the range out altogether. With firstView 2 and views 1 the shader declares t2
// alone, which is how a test picks the slots a shader uses; uavs 1 declares u8 alone.
std::vector<uint8_t> GfxBlob(d3d11::D3D11_SHADER_VERSION_TYPE type, const std::string& name, uint32_t firstView,
                             uint32_t views, uint32_t uavs = 0) {
    d3d11::ShaderProgram program;
    program.type = type;
    program.name = name;
    if (views != 0) {
        d3d11::ShaderBinding binding;
        binding.name = "t";
        binding.type = d3d11::D3D_SIT_TEXTURE;
        binding.bindPoint = firstView;
        binding.bindCount = views;
        program.bindings.push_back(binding);
    }
    if (uavs != 0) {
        d3d11::ShaderBinding binding;
        binding.name = "u";
        binding.type = d3d11::D3D_SIT_UAV_RWTYPED;
        binding.bindPoint = 8; // mask bit 0
        binding.bindCount = uavs;
        program.bindings.push_back(binding);
    }
    return d3d11::WriteShaderBlob(program);
}

// The fields the tests compare most, plus a pointer to the packet inside the list. `at` owns
// nothing and has the base type, so check `kind` before casting it to a specific packet type.
struct Packet {
    uint8_t kind;
    uint8_t stage;
    const DxCommand* at;
};

// Gives each test a fresh device, frame and context. Shaders come from Shader() and are reset in
// TearDown, so a test neither frees them nor keeps them past its own end.
class DxGfxContextTest : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(640, 360));
        // The 128 spare bytes pay for the alignment below: rounding up to a multiple of 128 moves
        // the start by at most 127 bytes, so a full 4 MiB still fits. A start ending in 0x10 moves
        // up by 112 bytes to 0x80.
        memory_.resize((4u << 20) + 128);
        frame_ = std::make_unique<dmaVectorContext>((reinterpret_cast<uint64_t>(memory_.data()) + 127) & ~uint64_t{127},
                                                    4u << 20);
        context_ = std::make_unique<DxGfxContext>();
        context_->Init();
        // Opens the frame that AllocFrameMemory and the recorded packets depend on. The list is
        // still empty after this, so Kinds() without a mark sees just the test's own packets.
        context_->BeginFrame(frame_.get());
        // A 1-pixel texture whose views stand in for a pass's resources.
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 1;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = dxgi::DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        // Both flags are needed: each texture gets a shader resource view, and the first also gets
        // the unordered-access view. CreateUnorderedAccessView fails on a texture made without the
        // second flag.
        desc.BindFlags = d3d11::D3D11_BIND_SHADER_RESOURCE | d3d11::D3D11_BIND_UNORDERED_ACCESS;
        for (auto& texture : textures_) {
            ASSERT_EQ(DxGetDevice()->CreateTexture2D(&desc, nullptr, &texture), dxgi::S_OK);
            // The index comes from the element's address, which works because the loop variable is
            // a reference into textures_. A copy would give a meaningless difference.
            ASSERT_EQ(DxGetDevice()->CreateShaderResourceView(texture, nullptr, &views_[&texture - textures_]), dxgi::S_OK);
        }
        ASSERT_EQ(DxGetDevice()->CreateUnorderedAccessView(textures_[0], nullptr, &uav_), dxgi::S_OK);
    }
    // What came from the device is released before the base class's teardown runs. frame_ and
    // memory_ outlive the context, since they go later with the fixture itself.
    void TearDown() override {
        for (DxShader& shader : shaders_) DxShader_Reset(&shader);
        for (auto* view : views_) view->Release();
        for (auto* texture : textures_) texture->Release();
        uav_->Release();
        context_->Release();
        context_.reset();
        DxExecutor_ResetShadow();
        DxTest::TearDown();
    }

    // The returned pointer points into shaders_, so a test must reserve room for its shaders
    // before the first call; if the vector grew, the earlier pointers would dangle. The shader
    // object may still be under construction when this returns, and binding it waits for it.
    DxShader* Shader(d3d11::D3D11_SHADER_VERSION_TYPE type, const std::string& name, uint32_t firstView, uint32_t views,
                     uint32_t uavs = 0) {
        const std::vector<uint8_t> blob = GfxBlob(type, name, firstView, views, uavs);
        // Indexed by the D3D11 program type, so the order must follow that enum: pixel 0, vertex
        // 1, geometry 2, hull 3, domain 4, compute 5. The hull and domain entries just fill the
        // places before compute; no test here asks for them.
        static const uint8_t kKinds[] = {kDxShaderPixel, kDxShaderVertex, kDxShaderGeometry, kDxShaderPixel, kDxShaderPixel,
                                         kDxShaderCompute};
        shaders_.push_back({kKinds[type], nullptr});
        DxShader* shader = &shaders_.back();
        DxShader_CreateFromBytecode(shader, blob.data(), blob.size());
        return shader;
    }
    // Starts after `from`, not at it, so passing a draw packet yields what was recorded since that
    // draw. Null starts at the head and yields the whole list.
    std::vector<Packet> Packets(const DxCommand* from = nullptr) const {
        std::vector<Packet> out;
        for (const DxCommand* p = from != nullptr ? from->next : context_->list.head; p != nullptr; p = p->next)
            out.push_back({p->kind, p->stage, p});
        return out;
    }
    // Reduces the packets to their kinds, so that one comparison checks number and order together.
    // Stages and payloads are lost, and tests that care about them use Packets.
    std::vector<uint8_t> Kinds(const DxCommand* from = nullptr) const {
        std::vector<uint8_t> kinds;
        for (const Packet& p : Packets(from)) kinds.push_back(p.kind);
        return kinds;
    }
    /// Executes the list on the device; the methods it called (state objects' creation aside).
    std::vector<Method> Execute() {
        // Clearing the log first and stopping it right after the run keeps device calls made by
        // setup and recording out of the result. The list is run from its head, so the result
        // covers everything recorded so far in the test, not just what follows a mark.
        d3d11::ResetDiagnostics();
        d3d11::SetCallLogging(true);
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        d3d11::SetCallLogging(false);
        std::vector<Method> methods;
        for (const d3d11::CallRecord& record : d3d11::GetCallLog()) methods.push_back(record.method);
        return methods;
    }
    /// A material: pixel and vertex shaders, `views` textures from view `first` on, constants.
    void BindMaterial(DxShader* pixel, DxShader* vertex, uint32_t first, uint32_t views, const void* constants) {
        if (vertex != nullptr) context_->SetVertexShader(vertex); // marks the input layout dirty
        context_->SetPixelShader(pixel);
        DxSrtCursor cursor = DxSrtCursor::Begin(kDxStagePixel);
        // The two blocks cover bytes 0 to 63 and 64 to 95, so `constants` must point at 96
        // readable bytes. They go through one cursor and land in successive slots.
        context_->BindConstants(&cursor, constants, 64, false);
        context_->BindConstants(&cursor, static_cast<const uint8_t*>(constants) + 64, 32, false);
        d3d11::ID3D11ShaderResourceView* table[kDxMaxShaderResources] = {};
        // The eight views repeat across larger tables. With `first` 2 and six views, slots 0 to 5
        // get views 2 to 7; with `first` 1 and 128 views, slot 0 gets view 1 and slot 7 wraps
        // round to view 0.
        for (uint32_t i = 0; i < views; ++i) table[i] = views_[(first + i) % 8];
        context_->BindTextures(&cursor, table, views);
        context_->CommitBindings(&cursor);
    }

    // Members are destroyed in reverse order, so the context and the frame allocator go before the
    // storage they point into. Keep memory_ first.
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    std::vector<DxShader> shaders_ = std::vector<DxShader>();
    d3d11::ID3D11Texture2D* textures_[8] = {};
    d3d11::ID3D11ShaderResourceView* views_[8] = {};
    d3d11::ID3D11UnorderedAccessView* uav_ = nullptr;
};

// Records four draws first and executes them once at the end, so that the same sequence is checked
// as packets and then as device calls.
TEST_F(DxGfxContextTest, IdenticalDrawsMaterialChangeAndAllSlots) {
    shaders_.reserve(8);
    DxShader* vs = Shader(d3d11::D3D11_SHVER_VERTEX_SHADER, "vs", 0, 0);
    DxShader* ps = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, "ps6", 0, 6);
    DxShader* ps2 = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, "ps6b", 0, 6);
    DxShader* wide = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, "ps128", 0, 128);
    auto* constants = static_cast<uint8_t*>(context_->AllocFrameMemory(96, 16));
    ASSERT_NE(constants, nullptr);

    // Console type 4 becomes a D3D11 triangle list, so each Draw(3) below is one triangle. It is
    // set before the first mark and so appears in none of the compared ranges.
    context_->SetPrimitiveType(4);
    BindMaterial(ps, vs, 0, 6, constants);
    context_->Draw(3);
    // A draw's own packet is the last one recorded for it, because the flush puts the state
    // changes in front. The tail is therefore a clean boundary between two draws.
    const DxCommand* firstDraw = context_->list.tail;
    // The same material again: the second draw is its packet alone, one device call.
    BindMaterial(ps, nullptr, 0, 6, constants);
    context_->Draw(3);
    // The shader, views and constants were all bound again with equal values, and the flush
    // compares them with what was last recorded. Any extra packet here means that comparison has
    // missed a case.
    EXPECT_EQ(Kinds(firstDraw), std::vector<uint8_t>{kDxCmd_Draw});
    const DxCommand* secondDraw = context_->list.tail;

    // A material change: new pixel shader, six other views, two new constant blocks of the same
    // sizes (the pooled buffers of the last draw are reused: no constant-buffer bindings).
    auto* other = static_cast<uint8_t*>(context_->AllocFrameMemory(96, 16));
    // Shifting by two views gives slots 0 to 5 views 2 to 7 in place of 0 to 5, so each of the six
    // slots differs. The vertex shader is null here, which leaves the bound one alone and adds no
    // packet for it.
    BindMaterial(ps2, nullptr, 2, 6, other);
    context_->Draw(3);
    EXPECT_EQ(Kinds(secondDraw), (std::vector<uint8_t>{kDxCmd_SetShader, kDxCmd_ClearShaderResources,
                                                       kDxCmd_SetShaderResources, kDxCmd_UpdateConstants,
                                                       kDxCmd_UpdateConstants, kDxCmd_Draw}));
    const DxCommand* thirdDraw = context_->list.tail;

    // Every one of the 128 slots changes.
    BindMaterial(wide, nullptr, 1, 128, other);
    context_->Draw(3);
    const std::vector<Packet> last = Packets(thirdDraw);
    // The four are shader, clear, views and draw. There is no constant upload, because `other` is
    // bound again at the same address with the same sizes. Slots 0 to 5 change from views 2 to 7
    // to views 1 to 6, and the remaining slots go from null to a view.
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last[0].kind, kDxCmd_SetShader);
    EXPECT_EQ(last[1].kind, kDxCmd_ClearShaderResources);
    ASSERT_EQ(last[2].kind, kDxCmd_SetShaderResources);
    EXPECT_EQ(last[2].at->param, 128);
    EXPECT_EQ(context_->drawStamp, 4u);

    // What the device sees: a draw per draw, and bindings only where the state changed.
    const std::vector<Method> calls = Execute();
    std::vector<size_t> draws;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == Method::kDraw) draws.push_back(i);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[1], draws[0] + 1) << "identical state: nothing between the two draws";
    // Takes the calls strictly between the second and third draws, leaving out both draw calls.
    const std::vector<Method> change(calls.begin() + draws[1] + 1, calls.begin() + draws[2]);
    // Each of the five packets before the third draw becomes one call. The clear is also a
    // PSSetShaderResources, with null views, which is why that method appears twice.
    // PSSetConstantBuffers is absent because the pooled buffers stay bound and just their contents
    // change.
    EXPECT_EQ(change, (std::vector<Method>{Method::kPSSetShader, Method::kPSSetShaderResources,
                                           Method::kPSSetShaderResources, Method::kUpdateSubresource,
                                           Method::kUpdateSubresource}));
    const std::vector<Method> all(calls.begin() + draws[2] + 1, calls.begin() + draws[3]);
    EXPECT_EQ(std::count(all.begin(), all.end(), Method::kPSSetShaderResources), 2) << "the clear and one run of 128";
    EXPECT_EQ(DxGfxContext_DroppedBindings(), 0u);
}

// A view bound to a register the shader does not read is replaced by null when it is recorded,
// while the table keeps its length, so the slot numbers do not shift.
TEST_F(DxGfxContextTest, ViewsOutsideTheShaderMaskAreRecordedNull) {
    shaders_.reserve(4);
    DxShader* vs = Shader(d3d11::D3D11_SHVER_VERTEX_SHADER, "vs", 0, 0);
    DxShader* ps = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, "ps-t2", 2, 1); // reads t2 only
    context_->SetVertexShader(vs);
    context_->SetPixelShader(ps);
    DxSrtCursor cursor = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindTextures(&cursor, views_, 4);
    context_->CommitBindings(&cursor);
    context_->Draw(3);
    for (const Packet& p : Packets()) {
        if (p.kind != kDxCmd_SetShaderResources) continue;
        const auto* packet = static_cast<const DxCmdSetShaderResources*>(p.at);
        // Four views were bound and the shader reads t2 alone, so the packet still spans slots 0
        // to 3 and carries a view in slot 2 only.
        ASSERT_EQ(packet->param, 4);
        EXPECT_EQ(packet->views[0], nullptr);
        EXPECT_EQ(packet->views[1], nullptr);
        EXPECT_EQ(packet->views[2], views_[2]);
        EXPECT_EQ(packet->views[3], nullptr);
    }

    // Bindings past a block's slots are dropped and counted, never written past it.
    const uint64_t dropped = DxGfxContext_DroppedBindings();
    DxSrtCursor late = DxSrtCursor::Begin(kDxStagePixel);
    // Four views from slot 126 fit in 126 and 127 and lose two. Constant slot 14 is past the last
    // one, 13, and loses one. Two samplers from slot 15 lose one. That makes the four drops
    // expected below, and slot 127 holds the second view of the table.
    late.resourceSlot = 126;
    late.constantSlot = 14;
    context_->BindTextures(&late, views_, 4);
    context_->BindConstants(&late, views_, 16, false);
    late.samplerSlot = 15;
    // The cast is harmless because this test never executes its list: the pointers are compared
    // and stored as samplers but never handed to the device.
    context_->BindSamplers(&late, reinterpret_cast<d3d11::ID3D11SamplerState* const*>(views_), 2);
    EXPECT_EQ(DxGfxContext_DroppedBindings(), dropped + 4);
    EXPECT_EQ(context_->pending[kDxPixelBlock].views[127], views_[1]);

    // A shorter table clears what the longer ones left behind.
    DxSrtCursor shorter = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindTextures(&shorter, views_ + 5, 1);
    context_->CommitBindings(&shorter);
    const DxStageBindings& block = context_->pending[kDxPixelBlock];
    EXPECT_EQ(block.viewCount, 1u);
    EXPECT_EQ(block.views[0], views_[5]);
    // The leftovers come from two places: slots 1 to 3 from the first table, and slots 126 and 127
    // from the late cursor, which was never committed. Checking up to the end catches a clear that
    // stops at the last committed count.
    for (uint32_t i = 1; i < kDxMaxShaderResources; ++i) ASSERT_EQ(block.views[i], nullptr) << i;
}

// Constant buffers are pooled by slot number and byte size and shared between stages. The steps
// below show when a buffer is shared, when it is reused and when a second one has to be added.
TEST_F(DxGfxContextTest, ConstantPoolsPerSlotAndSize) {
    shaders_.reserve(4);
    DxShader* vs = Shader(d3d11::D3D11_SHVER_VERTEX_SHADER, "vs", 0, 0);
    DxShader* ps = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, "ps", 0, 0);
    context_->SetVertexShader(vs);
    context_->SetPixelShader(ps);
    // Room for four blocks of 64 bytes: the first is shared by both stages, and the loop below
    // takes the ones at 64, 128 and 192.
    auto* data = static_cast<uint8_t*>(context_->AllocFrameMemory(256, 16));
    // Both stages bind the same data in slot 0: one buffer, one upload (by the stage that
    // acquired first), one binding per stage.
    DxSrtCursor vertex = DxSrtCursor::Begin(kDxStageVertex);
    context_->BindConstants(&vertex, data, 64, false);
    context_->CommitBindings(&vertex);
    DxSrtCursor pixel = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindConstants(&pixel, data, 64, false);
    context_->CommitBindings(&pixel);
    // Same slot, same address and same size give the same buffer, although the two bindings came
    // from different stages.
    EXPECT_EQ(context_->pending[kDxVertexBlock].constantBuffers[0], context_->pending[kDxPixelBlock].constantBuffers[0]);
    context_->Draw(3);
    std::vector<Packet> packets = Packets();
    int uploads = 0;
    for (const Packet& p : packets)
        if (p.kind == kDxCmd_UpdateConstants) {
            ++uploads;
            EXPECT_EQ(p.stage, kDxStageVertex);
        }
    EXPECT_EQ(uploads, 1);

    // Data that changes every draw takes the same buffer each time; a second buffer of a size
    // appears only when the size is bound twice between two draws.
    for (int i = 1; i <= 3; ++i) {
        // One buffer can serve all three draws because uploads and draws run in list order: each
        // draw reads the block uploaded just before it, and the next upload comes after that draw.
        DxSrtCursor cursor = DxSrtCursor::Begin(kDxStagePixel);
        context_->BindConstants(&cursor, data + 64 * i, 64, true);
        context_->CommitBindings(&cursor);
        context_->Draw(3);
    }
    EXPECT_EQ(context_->pools[0].count(64), 1u);
    DxSrtCursor twice = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindConstants(&twice, data, 64, false);
    DxSrtCursor again = DxSrtCursor::Begin(kDxStageVertex);
    // No draw separates this from the binding above, so both blocks are wanted by the same draw.
    // One buffer cannot hold `data` and `data + 64` at once, and the pool for slot 0 grows to two.
    context_->BindConstants(&again, data + 64, 64, false);
    EXPECT_EQ(context_->pools[0].count(64), 2u);
    EXPECT_NE(context_->pending[kDxVertexBlock].constantBuffers[0], context_->pending[kDxPixelBlock].constantBuffers[0]);

    // Data outside frame memory is copied into the list when the flush records its upload.
    const DxCommand* before = context_->list.tail;
    static const float kStatic[16] = {1.0f};
    DxSrtCursor outside = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindConstants(&outside, kStatic, sizeof kStatic, false);
    context_->CommitBindings(&outside);
    context_->Draw(3);
    bool found = false;
    for (const Packet& p : Packets(before))
        if (p.kind == kDxCmd_UpdateConstants && p.stage == kDxStagePixel) {
            found = true;
            const auto* packet = static_cast<const DxCmdUpdateConstants*>(p.at);
            // A different pointer with equal bytes proves that a copy was made. Since the list
            // runs later, the copy spares the caller from keeping its own bytes alive until then.
            EXPECT_NE(packet->data, static_cast<const void*>(kStatic));
            EXPECT_EQ(std::memcmp(packet->data, kStatic, sizeof kStatic), 0);
        }
    EXPECT_TRUE(found);
}

// Follows state that crosses stages: what a dispatch removes before it runs, what the next draw
// removes in turn, and how the render targets set the write mask. The list is never executed,
// which is why plain numbers can serve as object addresses.
TEST_F(DxGfxContextTest, ShadersSamplersComputeAndTargets) {
    shaders_.reserve(4);
    DxShader* vs = Shader(d3d11::D3D11_SHVER_VERTEX_SHADER, "vs", 0, 0);
    DxShader* ps = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, "psu", 0, 2, 1);
    DxShader* cs = Shader(d3d11::D3D11_SHVER_COMPUTE_SHADER, "cs", 0, 1, 1);

    // Samplers go out at once, and only when they differ from what was recorded.
    d3d11::ID3D11SamplerState* samplers[2] = {reinterpret_cast<d3d11::ID3D11SamplerState*>(uintptr_t{16}), nullptr};
    DxSrtCursor cursor = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindSamplers(&cursor, samplers, 2);
    EXPECT_EQ(Kinds(), std::vector<uint8_t>{kDxCmd_SetSampler});
    DxSrtCursor same = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindSamplers(&same, samplers, 1);
    // Samplers skip the commit and the draw, so a repeated binding is caught inside BindSamplers
    // itself. The count stays at the one packet recorded above.
    EXPECT_EQ(context_->list.count, 1);

    context_->SetVertexShader(vs);
    context_->SetPixelShader(ps);
    DxSrtCursor table = DxSrtCursor::Begin(kDxStagePixel);
    context_->BindTextures(&table, views_, 2);
    context_->BindUavs(&table, &uav_, 1);
    context_->CommitBindings(&table);
    context_->Draw(3);

    // A pixel shader changed to null records nothing; the explicit unbind records a null one.
    const DxCommand* mark = context_->list.tail;
    context_->SetPixelShader(nullptr);
    context_->Draw(3);
    EXPECT_EQ(Kinds(mark), std::vector<uint8_t>{kDxCmd_Draw});
    context_->SetPixelShader(ps);
    mark = context_->list.tail;
    context_->UnbindPixelShader();
    ASSERT_EQ(Kinds(mark), std::vector<uint8_t>{kDxCmd_SetShader});
    EXPECT_EQ(static_cast<const DxCmdSetShader*>(context_->list.tail)->shader, nullptr);
    // Sets the pixel shader again and draws, so that the dispatch below follows a draw with pixel
    // state in place.
    context_->SetPixelShader(ps);
    context_->Draw(3);

    // A dispatch after the draws: pixel and vertex views cleared, the pixel unordered-access
    // views cleared, targets unbound, then the compute bindings.
    mark = context_->list.tail;
    // The block number is 1 while the compute shader and its bindings are set, matching the 1
    // passed to SetComputeShader. It is put back before Dispatch, which still finds and records
    // those bindings.
    context_->computeBlock = 1;
    context_->SetComputeShader(cs, 1);
    DxSrtCursor compute = DxSrtCursor::Begin(kDxStageCompute);
    context_->BindTextures(&compute, views_ + 4, 1);
    context_->BindUavs(&compute, &uav_, 1);
    context_->CommitBindings(&compute);
    context_->computeBlock = kDxPixelBlock;
    context_->Dispatch(4);
    // The clears must precede the new bindings, because D3D11 does not keep one resource bound for
    // reading and writing at once. uav_ and views_[0] both look at textures_[0], so the dispatch
    // would otherwise write a texture the pixel stage still has bound.
    EXPECT_EQ(Kinds(mark), (std::vector<uint8_t>{kDxCmd_SetShader, kDxCmd_ClearShaderResources,
                                                 kDxCmd_ClearShaderResources, kDxCmd_ClearUnorderedAccessViews,
                                                 kDxCmd_UnbindRenderTargets, kDxCmd_SetShaderResources,
                                                 kDxCmd_SetUnorderedAccessViews, kDxCmd_Dispatch}));
    const std::vector<Packet> dispatch = Packets(mark);
    EXPECT_EQ(dispatch[1].stage, kDxStagePixel);
    // The vertex clear is recorded even though this test binds no vertex views.
    EXPECT_EQ(dispatch[2].stage, kDxStageVertex);
    EXPECT_EQ(static_cast<const DxCmdDispatch*>(dispatch.back().at)->x, 4u);
    // The next draw takes the compute views off first.
    mark = context_->list.tail;
    context_->Draw(3);
    const std::vector<uint8_t> kinds = Kinds(mark);
    // Only the first two packets are fixed by this check. The draw goes on to record the graphics
    // state that the dispatch took off.
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], kDxCmd_ClearShaderResources);
    EXPECT_EQ(kinds[1], kDxCmd_ClearUnorderedAccessViews);
    // Four draws and one dispatch: a dispatch advances the stamp as well.
    EXPECT_EQ(context_->drawStamp, 5u);

    // Targets in slots 0 and 2: three views with a null between, mask 0xF0F, render size.
    DxRenderTarget a{}, b{}, depth{};
    a.width = 320;
    a.height = 180;
    a.rtv = reinterpret_cast<d3d11::ID3D11RenderTargetView*>(uintptr_t{32});
    // Copies a first and then overrides the size and the view, so the two targets agree in
    // everything else.
    b = a;
    b.width = 160;
    b.height = 90;
    b.rtv = reinterpret_cast<d3d11::ID3D11RenderTargetView*>(uintptr_t{48});
    depth.width = 640;
    depth.height = 360;
    depth.dsv = reinterpret_cast<d3d11::ID3D11DepthStencilView*>(uintptr_t{64});
    depth.readOnlyDsv = reinterpret_cast<d3d11::ID3D11DepthStencilView*>(uintptr_t{80});
    const DxRenderTarget* colour[8] = {&a, nullptr, &b};
    // Each slot takes four mask bits: slot 0 gives 0x00F and slot 2 gives 0xF00, with the null
    // slot 1 leaving a zero between them. The count of 3 below is the highest used slot plus one.
    // The last argument, true, selects the read-only depth view.
    EXPECT_EQ(context_->SetRenderTargets(&depth, colour, true), 0xF0Fu);
    const auto* targets = static_cast<const DxCmdSetRenderTargets*>(context_->list.tail);
    ASSERT_EQ(targets->kind, kDxCmd_SetRenderTargets);
    EXPECT_EQ(targets->count, 3u);
    EXPECT_EQ(targets->views[1], nullptr);
    EXPECT_EQ(targets->views[2], b.rtv);
    EXPECT_EQ(targets->depth, depth.readOnlyDsv);
    // The render width is b's 160, neither a's 320 nor the depth target's 640.
    EXPECT_EQ(context_->renderWidth, 160u);
    EXPECT_EQ(context_->renderState->ColorWriteMask(), 0xF0Fu);
    EXPECT_TRUE((context_->renderState->Dirty() & kDxDirtyBlend) != 0);

    // After a state reset the device may still hold the last pixel shader: the unbind sees
    // nothing pending and records nothing, the clear records a null one all the same.
    context_->SetPixelShader(ps);
    context_->Draw(3);
    context_->ResetState();
    mark = context_->list.tail;
    context_->UnbindPixelShader();
    EXPECT_TRUE(Kinds(mark).empty());
    context_->ClearPixelShader();
    ASSERT_EQ(Kinds(mark), std::vector<uint8_t>{kDxCmd_SetShader});
    // Packets that set a shader share one kind whatever the stage, so the stage has to be checked
    // as well.
    EXPECT_EQ(context_->list.tail->stage, kDxStagePixel);
    EXPECT_EQ(static_cast<const DxCmdSetShader*>(context_->list.tail)->shader, nullptr);
}

TEST_F(DxGfxContextTest, InputAssembly) {
    d3d11::D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = 256;
    // Both bind flags, because the same buffer serves as index buffer and vertex buffer in this
    // test.
    desc.BindFlags = d3d11::D3D11_BIND_INDEX_BUFFER | d3d11::D3D11_BIND_VERTEX_BUFFER;
    d3d11::ID3D11Buffer* object = nullptr;
    ASSERT_EQ(DxGetDevice()->CreateBuffer(&desc, nullptr, &object), dxgi::S_OK);
    DxBuffer indices{};
    indices.stride = 2;
    indices.buffer = object;
    // The index format follows from the stride: 57 is DXGI_FORMAT_R16_UINT for 2-byte indices and
    // 42 is DXGI_FORMAT_R32_UINT for 4-byte ones.
    EXPECT_EQ(context_->SetIndexBuffer(&indices), 57u);
    indices.stride = 4;
    EXPECT_EQ(context_->SetIndexBuffer(&indices), 42u);
    EXPECT_EQ(static_cast<const DxCmdSetIndexBuffer*>(context_->list.tail)->buffer, object);

    // Pairs of console type and D3D11 topology. Types 1, 2 and 4 keep their number, 6 becomes 5,
    // the triangle strip, and 3 and 9 have no counterpart and give 0, undefined.
    const uint32_t topologies[][2] = {{1, 1}, {2, 2}, {4, 4}, {6, 5}, {3, 0}, {9, 0}};
    for (const auto& [console, topology] : topologies) {
        context_->SetPrimitiveType(console);
        EXPECT_EQ(static_cast<const DxCmdSetPrimitiveTopology*>(context_->list.tail)->topology, topology) << console;
    }

    // Streams in input slots 0 and 2: three buffers with a zeroed gap; the input layout is
    // marked dirty; a stream without a buffer feeds nothing.
    DxVertexStream streams[kDxMaxVertexBuffers] = {};
    // The fifth value is the input slot, and the last three are buffer, stride and offset. So this
    // entry feeds slot 2 with stride 12, and the next feeds slot 0 with stride 20 and offset 4:
    // the packet is ordered by input slot, not by position in the table. The third names slot 5
    // but has no buffer, so the count stays 3 instead of 6.
    streams[0] = {0, 0, 3, 0, 2, 0, 0, &indices, 12, 0};
    streams[1] = {3, 0, 2, 12, 0, 0, 0, &indices, 20, 4};
    streams[2] = {1, 0, 3, 0, 5, 0, 0, nullptr, 12, 0};
    DxSrtCursor cursor = DxSrtCursor::Begin(kDxStageVertex);
    context_->SetVertexStreams(&cursor, streams);
    const auto* packet = static_cast<const DxCmdSetVertexBuffers*>(context_->list.tail);
    ASSERT_EQ(packet->kind, kDxCmd_SetVertexBuffers);
    ASSERT_EQ(packet->count, 3u);
    EXPECT_EQ(packet->buffers[0], object);
    EXPECT_EQ(packet->buffers[1], nullptr);
    EXPECT_EQ(packet->strides[2], 12u);
    EXPECT_EQ(packet->offsets[0], 4u);
    // The cursor ends at 16 although just three entries are filled in.
    EXPECT_EQ(cursor.streams, 16u);
    EXPECT_TRUE((context_->renderState->Dirty() & kDxDirtyInputLayout) != 0);
    object->Release();
}

// A shader whose object is still being made: binding it waits until it is built.
TEST_F(DxGfxContextTest, BindingWaitsForTheShader) {
    shaders_.reserve(2);
    // The hold must be in place before Shader(), or the creation could finish first. Shader()
    // returns while the call is held, so the object is made on another thread.
    d3d11::HoldCalls(Method::kCreatePixelShader);
    DxShader* ps = Shader(d3d11::D3D11_SHVER_PIXEL_SHADER, "held", 0, 0);
    ASSERT_TRUE(d3d11::WaitForHeldCall(Method::kCreatePixelShader, 5000));
    // The queue's wait time accumulates, so the check at the end needs this starting value.
    const uint64_t waited = DxGetShaderQueue().WaitMicroseconds();
    // The release has to come from another thread, because SetPixelShader blocks this one until
    // the shader is built. The 20 ms delay gives it time to start waiting, which makes the
    // measured wait grow.
    std::thread release([] {
        Thread_SleepMs(20);
        d3d11::ReleaseHeldCalls(Method::kCreatePixelShader);
    });
    context_->SetPixelShader(ps);
    release.join();
    EXPECT_EQ(ps->node->state.load(), kDxShaderBuilt);
    EXPECT_GT(DxGetShaderQueue().WaitMicroseconds(), waited);
}

// Transfers, clears and read-backs.

class DxTransferTest : public DxGfxContextTest {
protected:
    /// A buffer record over a new device buffer of `size` bytes holding `fill`.
    DxBuffer* Buffer(uint8_t kind, uint32_t size, d3d11::D3D11_USAGE usage, uint32_t bind, uint32_t cpu, uint8_t fill) {
        d3d11::D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = size;
        desc.Usage = usage;
        desc.BindFlags = bind;
        desc.CPUAccessFlags = cpu;
        // Needed only until CreateBuffer returns, since D3D11 copies the initial data during the
        // call.
        std::vector<uint8_t> bytes(size, fill);
        d3d11::D3D11_SUBRESOURCE_DATA initial{bytes.data(), 0, 0};
        auto record = std::make_unique<DxBuffer>();
        record->size = static_cast<int32_t>(size);
        record->kind = kind;
        EXPECT_EQ(DxGetDevice()->CreateBuffer(&desc, &initial, &record->buffer), dxgi::S_OK);
        if (cpu & d3d11::D3D11_CPU_ACCESS_READ) {
            // The 0xEE filling shows whether a read-back has happened yet. The data pointer taken
            // next stays valid as copies_ grows, because moving a vector keeps its storage.
            copies_.emplace_back(size, 0xEE);
            record->dataCopy = copies_.back().data();
            record->dataCopyLength = size;
        }
        // Holding the records by unique_ptr keeps their addresses fixed as buffers_ grows, so
        // tests need no reserve here as they do for shaders.
        buffers_.push_back(std::move(record));
        return buffers_.back().get();
    }
    void TearDown() override {
        for (auto& buffer : buffers_)
            if (buffer->buffer != nullptr) buffer->buffer->Release();
        DxGfxContextTest::TearDown();
    }
    std::vector<std::unique_ptr<DxBuffer>> buffers_;
    std::vector<std::vector<uint8_t>> copies_;
};

// Uploads, copies and a read-back between them happen in list order, only at execution; the
// caller's bytes are taken when the upload is recorded.
TEST_F(DxTransferTest, OrderAndReadBackVisibility) {
    DxBuffer* vertex = Buffer(kDxBufKindVertex, 64, d3d11::D3D11_USAGE_DEFAULT, d3d11::D3D11_BIND_VERTEX_BUFFER, 0, 0);
    DxBuffer* staging = Buffer(kDxBufKindStaging, 64, d3d11::D3D11_USAGE_STAGING, 0,
                               d3d11::D3D11_CPU_ACCESS_READ | d3d11::D3D11_CPU_ACCESS_WRITE, 0);
    DxBuffer* dynamic = Buffer(kDxBufKindReadOnlyMapped, 64, d3d11::D3D11_USAGE_DYNAMIC,
                               d3d11::D3D11_BIND_SHADER_RESOURCE, d3d11::D3D11_CPU_ACCESS_WRITE, 0);
    DxBuffer* second = Buffer(kDxBufKindStaging, 64, d3d11::D3D11_USAGE_STAGING, 0,
                              d3d11::D3D11_CPU_ACCESS_READ | d3d11::D3D11_CPU_ACCESS_WRITE, 0);

    std::vector<uint8_t> bytes(64, 0x11);
    // Covers half of the 64 bytes; the rest keep the buffer's initial 0, which the read-back shows
    // at index 32.
    context_->UploadBuffer(vertex, bytes.data(), 32);
    std::fill(bytes.begin(), bytes.end(), 0x22); // too late for the first upload
    context_->CopyBuffer(staging, vertex);
    context_->UploadBuffer(vertex, bytes.data(), 64); // after the copy: not in it
    // Mode 1 hands back the buffer's CPU copy at once and records the read-back that will fill it.
    // The pointer is usable now, but its contents are old until the list has run.
    auto* result = static_cast<uint8_t*>(context_->BeginBufferUpdate(staging, 1, 0));
    ASSERT_EQ(result, staging->dataCopy);
    // A discarding map-write filled after recording, copied on and read back.
    auto* written = static_cast<uint8_t*>(context_->BeginBufferUpdate(dynamic, 2, 0));
    ASSERT_NE(written, nullptr);
    std::memset(written, 0x5A, 64);
    context_->CopyBuffer(second, dynamic);
    context_->BeginBufferUpdate(second, 1, 0);
    EXPECT_EQ(Kinds(), (std::vector<uint8_t>{kDxCmd_UpdateSubresource, kDxCmd_CopyResource, kDxCmd_UpdateSubresource,
                                             kDxCmd_ReadBack, kDxCmd_MapWrite, kDxCmd_CopyResource, kDxCmd_ReadBack}));
    EXPECT_EQ(result[0], 0xEE) << "nothing is read while recording";

    Execute();
    // The second upload, of 0x22, was recorded before this read-back but after the copy, so the
    // staging buffer still holds the first upload's 0x11.
    EXPECT_EQ(result[0], 0x11);
    EXPECT_EQ(result[31], 0x11);
    EXPECT_EQ(result[32], 0x00) << "the first upload wrote 32 bytes";
    EXPECT_EQ(static_cast<uint8_t*>(second->dataCopy)[63], 0x5A);

    // What records nothing: a kind without uploads, a count of 0, a whole-buffer upload from
    // fewer bytes than the buffer, an unknown update mode.
    const int32_t before = context_->list.count;
    DxBuffer* target = Buffer(kDxBufKindRenderTarget, 64, d3d11::D3D11_USAGE_DEFAULT, d3d11::D3D11_BIND_SHADER_RESOURCE,
                              0, 0);
    DxBuffer* whole = Buffer(kDxBufKindReadWrite, 64, d3d11::D3D11_USAGE_DEFAULT, d3d11::D3D11_BIND_SHADER_RESOURCE, 0, 0);
    context_->UploadBuffer(target, bytes.data(), 64);
    context_->UploadBuffer(vertex, bytes.data(), 0);
    // Partial uploads depend on the buffer kind: the vertex buffer took 32 of its 64 bytes above,
    // while this kind refuses 16 of 64 and accepts the full size, recorded without a box.
    context_->UploadBuffer(whole, bytes.data(), 16);
    EXPECT_EQ(context_->BeginBufferUpdate(vertex, 3, 0), nullptr);
    EXPECT_EQ(context_->list.count, before);
    context_->UploadBuffer(whole, bytes.data(), 64);
    const auto* upload = static_cast<const DxCmdUpdateSubresource*>(context_->list.tail);
    EXPECT_EQ(upload->hasBox, 0) << "the whole buffer";
}

TEST_F(DxTransferTest, RegionsClearsAndConstantCopies) {
    // A rectangle's box is truncated; without one the whole subresource is copied.
    DxTexture source{};
    source.resource = textures_[1];
    // The left edge 1.5 becomes 1 and the right edge 11.5 becomes 11; top and bottom go from 2.5
    // and 12.5 to 2 and 12. The box stays 10 by 10, and its last two values give a depth range of
    // 0 to 1.
    const DxCopyRect rect{1.5f, 2.5f, 10.0f, 10.0f, 0.0f, 1.0f};
    EXPECT_TRUE(context_->CopyRegion(textures_[0], &source, &rect, 4, 5));
    const auto* region = static_cast<const DxCmdCopySubresourceRegion*>(context_->list.tail);
    ASSERT_EQ(region->kind, kDxCmd_CopySubresourceRegion);
    EXPECT_EQ(region->hasBox, 1);
    EXPECT_EQ(region->box.left, 1u);
    EXPECT_EQ(region->box.top, 2u);
    EXPECT_EQ(region->box.right, 11u);
    EXPECT_EQ(region->box.bottom, 12u);
    EXPECT_EQ(region->box.front, 0u);
    EXPECT_EQ(region->box.back, 1u);
    EXPECT_EQ(region->x, 4u);
    // The result tells whether a rectangle was used, not whether a copy was recorded: without one
    // it is false, and the packet is in the list all the same.
    EXPECT_FALSE(context_->CopyRegion(textures_[0], &source, nullptr, 0, 0));
    EXPECT_EQ(static_cast<const DxCmdCopySubresourceRegion*>(context_->list.tail)->hasBox, 0);

    // A depth target's clear takes the depth, whatever colour is given.
    DxRenderTarget depth{};
    depth.format = kPixelDepth32;
    depth.dsv = reinterpret_cast<d3d11::ID3D11DepthStencilView*>(uintptr_t{64});
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The target's format decides which value is used. The first component recorded is the depth
    // 0.0, not the 0.25 of the colour, and the stencil 7 goes along.
    context_->Clear(&depth, colour, 0.0f, 7);
    const auto* clear = static_cast<const DxCmdClear*>(context_->list.tail);
    EXPECT_EQ(clear->depth, 1);
    EXPECT_EQ(clear->colour[0], 0.0f);
    EXPECT_EQ(clear->stencil, 7);
    DxRenderTarget colourTarget{};
    colourTarget.format = kPixelRGBA8;
    colourTarget.rtv = reinterpret_cast<d3d11::ID3D11RenderTargetView*>(uintptr_t{96});
    context_->Clear(&colourTarget, colour, 0.0f, 0);
    EXPECT_EQ(static_cast<const DxCmdClear*>(context_->list.tail)->colour[2], 0.75f);

    // Copies into bound constants land at the address's offset in that slot's pooled buffer;
    // an address no pooled buffer holds records nothing.
    DxBuffer* source32 = Buffer(kDxBufKindReadWriteViews, 64, d3d11::D3D11_USAGE_DEFAULT,
                                d3d11::D3D11_BIND_SHADER_RESOURCE, 0, 3);
    auto* constants = static_cast<uint8_t*>(context_->AllocFrameMemory(128, 16));
    DxSrtCursor cursor = DxSrtCursor::Begin(kDxStagePixel);
    // Moves the binding to slot 3, so the lookup below has to search beyond the first slot.
    cursor.constantSlot = 3;
    context_->BindConstants(&cursor, constants, 128, false);
    // The address lies 32 bytes into the block bound above, so the copy lands at offset 32 of its
    // pooled buffer. The source range starts at 8 and is 16 long, giving a box from 8 to 24.
    d3d11::ID3D11Buffer* pooled = context_->CopyIntoConstantBuffer(constants + 32, source32, 8, 16);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled, context_->pending[kDxPixelBlock].constantBuffers[3]);
    const auto* copy = static_cast<const DxCmdCopySubresourceRegion*>(context_->list.tail);
    EXPECT_EQ(copy->x, 32u);
    EXPECT_EQ(copy->box.left, 8u);
    EXPECT_EQ(copy->box.right, 24u);
    const int32_t count = context_->list.count;
    // The block's 128 bytes end just before this address, so it belongs to no bound block. The
    // next call starts inside, at 120, but its 16 bytes would end at 136. Neither leaves a packet.
    EXPECT_EQ(context_->CopyIntoConstantBuffer(constants + 128, source32, 0, 16), nullptr);
    EXPECT_EQ(context_->CopyIntoConstantBuffer(constants + 120, source32, 0, 16), nullptr) << "past the buffer";
    EXPECT_EQ(context_->list.count, count);

    // The texture read-back answers its pitches in any case, and records only inside a frame.
    DxTexture readBack{};
    readBack.usage = kDxTexUsageReadBack;
    readBack.resource = textures_[2];
    uint8_t copyBytes[4] = {};
    readBack.cpuCopy = copyBytes;
    readBack.cpuCopySize = 4;
    readBack.cpuRowPitch = 4;
    readBack.cpuSlicePitch = 4;
    readBack.width = readBack.height = readBack.depth = 1;
    int32_t slice = 0;
    uint32_t row = 0;
    // Returns the texture's own CPU copy along with the pitches. The list is not executed here, so
    // nothing is written to the local array behind it.
    EXPECT_EQ(context_->ReadBackTexture(&slice, &row, &readBack), copyBytes);
    EXPECT_EQ(context_->list.tail->kind, kDxCmd_ReadBack);
    // Initialized but given no frame, so it has nowhere to record. The caller still gets the
    // pointer and the pitches.
    DxGfxContext idle;
    idle.Init();
    EXPECT_EQ(idle.ReadBackTexture(&slice, &row, &readBack), copyBytes);
    EXPECT_EQ(row, 4u);
    EXPECT_EQ(idle.list.count, 0);
}

} // namespace
