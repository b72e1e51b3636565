/*
 * Checks how draw packets become recorded graphics commands, by reading the command list, the
 * state cache and the context's pending bindings after the calls. A base fixture makes the
 * context, two index buffers and four packets; a derived one adds lights and probes for lit draws.
 * The packet tests reset the cache, apply packets in a chosen order and look at what was added
 * after a remembered list tail, because what a packet records depends on those before it. One test
 * also executes the list and reads the shim's call log.
 */
#include "render/ren/draw/ren_command_builder.h"

#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_bindings.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/lights/ren_forward_lighting.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_decal_server.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Base of the tests here. Its packets point at its own items and its items at its own slots, so a
// test changes a draw by editing these arrays in place and then calling Record with the packet's
// index.
class RenCommandBuilder : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(640, 360));
        // The 128 spare bytes pay for rounding the start up to a multiple of 128: that moves it by
        // at most 127 bytes, so a full 4 MiB still fits behind it.
        memory_.resize((4u << 20) + 128);
        frame_ = std::make_unique<dmaVectorContext>(
            (reinterpret_cast<uint64_t>(memory_.data()) + 127) & ~uint64_t{127}, 4u << 20);
        context_ = std::make_unique<DxGfxContext>();
        context_->Init();
        context_->BeginFrame(frame_.get());
        for (int i = 0; i < 2; ++i) {
            indices_[i].size = 1024;
            // Different strides make the two buffers need different index formats, which the tests
            // read back from the recorded command.
            indices_[i].stride = i == 0 ? 2 : 4;
            indices_[i].kind = kDxBufKindIndex;
            indices_[i].format = kPixelNone;
            ASSERT_TRUE(DxBuffer::CreateAsync(&indices_[i], nullptr, 0));
            // Creation is asynchronous, so the buffer is waited for before a test can draw with
            // it.
            DxBuffer::WaitReady(&indices_[i]);
        }
        // Both slots draw 36 indices from index 6; only the buffer differs.
        for (int i = 0; i < 2; ++i) slots_[i] = renPartDrawSlot{nullptr, &indices_[i], 36, 6};
        for (int i = 0; i < 4; ++i) {
            items_[i] = renDrawItem{};
            // Even items use the 2-byte index buffer and odd items the 4-byte one, so packets 0
            // and 2 share a buffer while 0 and 1 do not.
            items_[i].partShaders = &slots_[i & 1];
            packets_[i] = renDrawPacket{};
            packets_[i].item = &items_[i];
            packets_[i].rangeHigh = 1.0f;
            packets_[i].mask = 0xFFFF;
        }
    }
    void TearDown() override {
        // Tear-down runs against the order of set-up: the fixture's buffers, then the context, and
        // the base class last.
        for (DxBuffer& buffer : indices_) DxBuffer::Release(&buffer);
        context_->Release();
        context_.reset();
        DxTest::TearDown();
    }
    // Gives the first command recorded after the mark. A tail taken from an empty list is null,
    // and null here means the list's head, so a mark taken before the first command works too.
    const DxCommand* After(const DxCommand* from) const {
        return from != nullptr ? from->next : context_->list.head;
    }
    // Lists the codes of the commands after the mark, in recorded order and without the mark
    // itself, so a test sees only what its own calls added.
    std::vector<uint16_t> Codes(const DxCommand* from) const {
        std::vector<uint16_t> codes;
        for (const DxCommand* p = from != nullptr ? from->next : context_->list.head; p != nullptr;
             p = p->next)
            codes.push_back(DxCmd_Code(p->kind, p->stage));
        return codes;
    }
    // State goes first because the draw uses whatever is bound when it is recorded. Calls share
    // one cache, so the order in which a test records its packets decides which state counts as
    // already set.
    void Record(int index) {
        renPassContext pass{context_.get()};
        renCommandBuilder::ApplyPacketState(pass, packets_[index], &cache_);
        renCommandBuilder::EmitDraw(pass, packets_[index]);
    }
    static size_t Count(const std::vector<uint16_t>& codes, uint16_t code) {
        size_t n = 0;
        for (uint16_t c : codes) n += c == code;
        return n;
    }

    // Declared before the allocator and the context, so it is destroyed after them; the allocator
    // works on addresses inside this block.
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    DxBuffer indices_[2]{};
    renPartDrawSlot slots_[2]{};
    renDrawItem items_[4]{};
    renDrawPacket packets_[4]{};
    // What the packets so far have left set. It lasts across Record calls until a test resets it.
    renDrawStateCache cache_{};
};

// Follows one cache through packets that repeat or change a single thing, and expects a command or
// a dirty bit only for the change.
TEST_F(RenCommandBuilder, RecordsOnlyWhatChanged) {
    renCommandBuilder::Reset(&cache_, context_.get());
    // The sentinel and the three dirty bits make the first packet after a reset record its mask,
    // blend, raster and depth-stencil state, since nothing is known to be set yet.
    EXPECT_EQ(cache_.mask, kRenMaskSentinel);
    EXPECT_EQ(context_->renderState->Dirty() & (kDxDirtyBlend | kDxDirtyRaster | kDxDirtyDepthStencil),
              kDxDirtyBlend | kDxDirtyRaster | kDxDirtyDepthStencil);

    // Two packets of one index buffer (stride 2): one 0xFF0E with format 57, two indexed draws.
    const DxCommand* start = context_->list.tail;
    items_[2].partShaders = &slots_[0];
    Record(0);
    // Packet 2 names the same index buffer as packet 0, so it may add a draw but no second index
    // buffer command.
    Record(2);
    std::vector<uint16_t> codes = Codes(start);
    EXPECT_EQ(Count(codes, 0xFF0E), 1u);
    EXPECT_EQ(Count(codes, 0xFF16), 2u);
    EXPECT_EQ(cache_.mask, 0xFFFFu);
    const DxCommand* indexPacket = nullptr;
    for (const DxCommand* p = After(start); p != nullptr; p = p->next)
        if (DxCmd_Code(p->kind, p->stage) == 0xFF0E) indexPacket = p;
    ASSERT_NE(indexPacket, nullptr);
    EXPECT_EQ(static_cast<const DxCmdSetIndexBuffer*>(indexPacket)->format, 57u);
    // The draw: count 36 from index 6.
    const auto* draw = static_cast<const DxCmdDrawIndexed*>(context_->list.tail);
    EXPECT_EQ(draw->indexCount, 36u);
    EXPECT_EQ(draw->firstIndex, 6u);

    // Another index buffer (stride 4): format 42; instances give 0xFF17.
    start = context_->list.tail;
    // A non-zero instance count turns the draw into its instanced form; packets 0 and 2 leave the
    // default and record the plain one.
    packets_[1].instanceCount = 5;
    Record(1);
    codes = Codes(start);
    ASSERT_EQ(Count(codes, 0xFF0E), 1u);
    for (const DxCommand* p = After(start); p != nullptr; p = p->next)
        if (DxCmd_Code(p->kind, p->stage) == 0xFF0E)
            EXPECT_EQ(static_cast<const DxCmdSetIndexBuffer*>(p)->format, 42u);
    const auto* instanced = static_cast<const DxCmdDrawIndexedInstanced*>(context_->list.tail);
    EXPECT_EQ(DxCmd_Code(instanced->kind, instanced->stage), 0xFF17);
    EXPECT_EQ(instanced->instanceCount, 5u);

    // Raster state changes only on bits 20-24, depth-stencil only outside 0-5 and 16-31.
    renDrawStateCache before = cache_;
    packets_[3].item->partShaders = &slots_[1];
    // The word is 0x20F003F: bits 0-5 and bit 25 must have no effect, while bits 16-19 may touch
    // the blend state alone.
    packets_[3].stateKey = 0x3Full | (0xFull << 16) | (1ull << 25);
    renPassContext pass{context_.get()};
    // Flushing empties the dirty bits, so the checks after the next call see that packet's changes
    // and nothing older. The same step comes before the later packets here.
    context_->FlushGraphics();
    renCommandBuilder::ApplyPacketState(pass, packets_[3], &cache_);
    EXPECT_EQ(context_->renderState->Dirty() & (kDxDirtyRaster | kDxDirtyDepthStencil), 0);
    EXPECT_NE(context_->renderState->Dirty() & kDxDirtyBlend, 0); // bits 16-19 are the blend selector
    // The cache holds the word after masking: 0x20F003F goes in and 0xF0000 is kept. Ignored bits
    // therefore cannot make two equal states look different.
    EXPECT_EQ(cache_.state, 0xFull << 16);
    context_->FlushGraphics();
    // Bit 22 lies in the raster range 20-24, so raster becomes dirty and depth-stencil stays as it
    // was.
    packets_[3].stateKey = 1ull << 22;
    renCommandBuilder::ApplyPacketState(pass, packets_[3], &cache_);
    EXPECT_EQ(context_->renderState->Dirty() & kDxDirtyDepthStencil, 0);
    EXPECT_NE(context_->renderState->Dirty() & kDxDirtyRaster, 0);
    context_->FlushGraphics();
    // Bit 22 is kept and bit 11 added, so this time only depth-stencil differs from the cached
    // word.
    packets_[3].stateKey = (1ull << 22) | 0x800;
    renCommandBuilder::ApplyPacketState(pass, packets_[3], &cache_);
    EXPECT_EQ(context_->renderState->Dirty() & kDxDirtyRaster, 0);
    EXPECT_NE(context_->renderState->Dirty() & kDxDirtyDepthStencil, 0);
    (void)before;
}

// Goes one step further than the recorded list: the list is executed on the immediate context and
// the order of the resulting device calls is compared.
TEST_F(RenCommandBuilder, ThePacketStreamReachesTheDevice) {
    d3d11::ShaderProgram program;
    program.type = d3d11::D3D11_SHVER_VERTEX_SHADER;
    program.name = "vs";
    const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
    DxShader vertex{kDxShaderVertex, nullptr};
    DxShader_CreateFromBytecode(&vertex, blob.data(), blob.size());
    for (renDrawPacket& packet : packets_) packet.shader = &vertex;
    // Set directly on the context, because this test begins no pass targets that would supply a
    // primitive type.
    context_->SetPrimitiveType(4);
    renCommandBuilder::Reset(&cache_, context_.get());
    items_[2].partShaders = &slots_[0];
    packets_[1].instanceCount = 4;
    Record(0);
    Record(2);
    Record(1);
    // Logging is switched on only around the execution, so calls made while creating or recording
    // do not get into the comparison.
    d3d11::ResetDiagnostics();
    d3d11::SetCallLogging(true);
    DxCommandList_Execute(&context_->list, DxGetImmediateContext());
    d3d11::SetCallLogging(false);
    std::vector<d3d11::Method> calls;
    for (const d3d11::CallRecord& record : d3d11::GetCallLog()) {
        const d3d11::Method m = record.method;
        // State and shader calls are left out. The three kinds kept are enough to show which draws
        // reused an index buffer.
        if (m == d3d11::Method::kIASetIndexBuffer || m == d3d11::Method::kDrawIndexed ||
            m == d3d11::Method::kDrawIndexedInstanced)
            calls.push_back(m);
    }
    using M = d3d11::Method;
    // Packets 0 and 2 share one buffer binding; packet 1 brings its own buffer and, with four
    // instances, the instanced draw.
    EXPECT_EQ(calls, (std::vector<M>{M::kIASetIndexBuffer, M::kDrawIndexed, M::kDrawIndexed,
                                     M::kIASetIndexBuffer, M::kDrawIndexedInstanced}));
}

// Applies one fully equipped packet and checks what lands in the vertex and pixel stages, then
// applies it again to show that equal sets are not bound twice.
TEST_F(RenCommandBuilder, StageSetsBindTheObjectMatrixStreamsAndMaterialThroughTheirTables) {
    renCommandBuilder::Reset(&cache_, context_.get());
    // Streams in slots 0 and 3 (position, first texture coordinates), one stream buffer.
    DxVertexStream record[kDxMaxVertexBuffers] = {};
    // Both streams are interleaved in one buffer: three floats at offset 0 take 12 bytes, two
    // floats at offset 12 take 8, which makes the stride of 20.
    record[0] = {0, 0, 3, 0, 0, 0, 0, &indices_[1], 20, 0};
    record[3] = {3, 0, 2, 12, 0, 0, 0, &indices_[1], 20, 0};
    // Only the address matters: the test compares the pointer it finds in the view slot, so it
    // must not be used as a real view. The instance view below works the same way.
    int fakeView = 0;
    auto* texture = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(&fakeView);
    void* handles[1] = {texture};
    float constants[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    renMaterialConstantBlock material{sizeof constants, 1, constants, handles};
    renView view;
    view.viewProjection =
        Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 2, 0), Vec4_UnitW());
    renFrameView frameView{};
    frameView.view = &view;
    items_[0].world = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(1, 2, 3, 1));
    items_[0].drawRecord = record;
    items_[0].materialData = &material;
    // The per-draw block names the instance records from record 5.
    DxBuffer instances{};
    int fakeInstanceView = 0;
    instances.srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(&fakeInstanceView);
    renRenderStateBlock perDraw{};
    // The float field carries the integer's bits unchanged. A numeric conversion would store 5.0f,
    // whose bits are 0x40A00000 and not 5.
    perDraw.instanceValue = std::bit_cast<float>(5u);
    perDraw.handles[2] = &instances;
    packets_[0].constants = &perDraw;
    // The pass needs the frame view here, since the object constants are built from its
    // view-projection.
    renPassContext pass{context_.get(), &frameView};
    ASSERT_TRUE(renCommandBuilder::ApplyPacketState(pass, packets_[0], &cache_));

    // Vertex constant buffer 0: row r dotted with the object's origin is clip component r of
    // (1, 2, 3) scaled by 2; the view-projection's rows; the per-draw constants. Then the
    // material's constants.
    const DxStageBindings& vs = context_->pending[kDxVertexBlock];
    ASSERT_EQ(vs.constantSize[0], sizeof(renObjectConstants));
    const auto* object = static_cast<const renObjectConstants*>(vs.constantData[0]);
    // The translation ends up in the fourth element of each row: 1 * 2, 2 * 2 and 3 * 2, with 1
    // left in the last row.
    EXPECT_EQ(object->clip[3], 2.0f);
    EXPECT_EQ(object->clip[7], 4.0f);
    EXPECT_EQ(object->clip[11], 6.0f);
    EXPECT_EQ(object->clip[15], 1.0f);
    EXPECT_EQ(object->clip[0], 2.0f);
    EXPECT_EQ(object->viewProjection[0], 2.0f);
    EXPECT_EQ(object->viewProjection[3], 0.0f); // no translation without the world
    EXPECT_EQ(object->viewProjection[15], 1.0f);
    EXPECT_EQ(std::memcmp(object->perDraw, &perDraw, sizeof object->perDraw), 0);
    // View 0: the instance records.
    EXPECT_EQ(vs.views[0], instances.srv);
    EXPECT_EQ(vs.constantSize[1], 92u);
    // The bound block is 92 bytes long, but only the 16 bytes that the test filled are compared.
    EXPECT_EQ(std::memcmp(vs.constantData[1], constants, sizeof constants), 0);
    // The record is the draw's stream table (a frame copy: the layout is made at the draw).
    ASSERT_NE(context_->streams, nullptr);
    EXPECT_NE(context_->streams, record);
    EXPECT_EQ(std::memcmp(context_->streams, record, sizeof record), 0);
    // Pixel stage: the material's first texture in view slot 0, its constants in buffer 0.
    const DxStageBindings& ps = context_->pending[kDxPixelBlock];
    EXPECT_EQ(ps.views[0], texture);
    EXPECT_EQ(ps.constantSize[0], 92u);

    // The same sets again bind nothing; another packet's per-draw block binds again.
    const DxCommand* start = context_->list.tail;
    // Clearing the pending pointer makes a rebind visible: it stays null if the set counts as
    // unchanged and is filled again if it does not.
    context_->pending[kDxVertexBlock].constantData[0] = nullptr;
    ASSERT_TRUE(renCommandBuilder::ApplyPacketState(pass, packets_[0], &cache_));
    EXPECT_EQ(context_->pending[kDxVertexBlock].constantData[0], nullptr);
    // An unchanged tail means that the repeated call recorded no command at all.
    EXPECT_EQ(context_->list.tail, start);
    renRenderStateBlock otherDraw{};
    packets_[2].constants = &otherDraw;
    // With the item copied, the per-draw block is what tells this packet's vertex set from the
    // previous one.
    items_[2] = items_[0];
    ASSERT_TRUE(renCommandBuilder::ApplyPacketState(pass, packets_[2], &cache_));
    EXPECT_NE(context_->pending[kDxVertexBlock].constantData[0], nullptr);
}

// Covers the draws that take no count from the slot: arguments read from a buffer, through either
// of the item's two pointers, and a slot that cannot be drawn indexed.
TEST_F(RenCommandBuilder, IndirectDrawsAndSlotsWithoutIndices) {
    renCommandBuilder::Reset(&cache_, context_.get());
    DxBuffer arguments[2]{};
    for (DxBuffer& buffer : arguments) {
        buffer.size = 64;
        buffer.stride = 4;
        buffer.kind = kDxBufKindReadWriteViews;
        buffer.format = kPixelR32;
        buffer.flags = kDxBufDrawIndirect;
        ASSERT_TRUE(DxBuffer::CreateAsync(&buffer, nullptr, 0));
    }
    const DxCommand* start = context_->list.tail;
    items_[0].indirectArgs0 = &arguments[0];
    items_[0].indirectOffset = 16;
    // The count is set on purpose: if it were used, an instanced 0xFF17 would appear, and the zero
    // count of that code below rules it out.
    packets_[0].instanceCount = 3;
    Record(0); // the first argument buffer wins over the counts
    // Only the second argument pointer is set on this item, which selects the other indirect
    // command, 0xFF19.
    items_[1].indirectArgs1 = &arguments[1];
    Record(1);
    // The slot still claims 36 indices, so it is the null buffer and not an empty range that
    // suppresses the draw.
    renPartDrawSlot bare{nullptr, nullptr, 36, 0};
    items_[2].partShaders = &bare;
    Record(2); // no index buffer: no draw
    const std::vector<uint16_t> codes = Codes(start);
    EXPECT_EQ(Count(codes, 0xFF18), 1u);
    EXPECT_EQ(Count(codes, 0xFF19), 1u);
    EXPECT_EQ(Count(codes, 0xFF16) + Count(codes, 0xFF17), 0u);
    for (const DxCommand* p = After(start); p != nullptr; p = p->next)
        if (DxCmd_Code(p->kind, p->stage) == 0xFF18)
            EXPECT_EQ(static_cast<const DxCmdIndirect*>(p)->offset, 16u);
    for (DxBuffer& buffer : arguments) DxBuffer::Release(&buffer);
}

TEST_F(RenCommandBuilder, PassTargetsBindThroughTheContext) {
    DxRenderTarget colour{};
    colour.width = 320;
    colour.height = 200;
    renPassTargets targets;
    // Defaults that a pass relies on when it sets no value of its own.
    EXPECT_EQ(targets.primitiveType, 4u);
    EXPECT_EQ(targets.handle, -1);
    targets.colour[0] = &colour;
    targets.state = 0x10000; // blend selector 1
    renPassContext pass{context_.get()};
    const DxCommand* start = context_->list.tail;
    targets.Begin(pass);
    // Nobody sets the size in this test: Begin takes it from the first colour target, and the
    // viewport below is expected to have the same width.
    EXPECT_EQ(targets.width, 320u);
    EXPECT_EQ(targets.height, 200u);
    const std::vector<uint16_t> codes = Codes(start);
    EXPECT_EQ(Count(codes, 0xFF09), 1u);
    EXPECT_EQ(Count(codes, 0xFF13), 1u);
    EXPECT_EQ(Count(codes, 0xFF15), 1u);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], 0xFF00); // the marker first
    const DxCommand* viewport = nullptr;
    for (const DxCommand* p = After(start); p != nullptr; p = p->next)
        if (DxCmd_Code(p->kind, p->stage) == 0xFF09) viewport = p;
    ASSERT_NE(viewport, nullptr);
    const auto* v = static_cast<const DxCmdSetViewport*>(viewport);
    EXPECT_EQ(v->viewport.Width, 320.0f);
    EXPECT_EQ(v->viewport.MaxDepth, 1.0f);
    // The mask has four bits for each bound colour target, so one target gives 0xF; four would
    // give 0xFFFF.
    EXPECT_EQ(context_->renderState->ColorWriteMask(), 0xFu);

    // The frame parity comes from the renderer's frame counter, whatever the context held.
    const uint32_t parity = static_cast<uint32_t>(renFinishedFrameCount() & 1u);
    // The context is given the opposite parity first, so the equality below can hold only if
    // SetTargets writes the value.
    context_->frameParity = parity ^ 1u;
    targets.SetTargets(pass);
    EXPECT_EQ(context_->frameParity, parity);
}

// Moves from a custom blend set to the same set again and then to none, with the state word
// unchanged at 0x30000 throughout.
TEST_F(RenCommandBuilder, CustomTargetBlendSetsAndTheMaskValue) {
    renCustomTargetSet set{};
    // Targets get different selectors, 0x10000 for target 0 up to 0x80000 for target 7, so an
    // entry applied to the wrong target would show.
    for (uint32_t t = 0; t < 8; ++t) std::memcpy(set.blend[t], renBlendDescFor(uint64_t{t + 1} << 16), 8);
    const uint32_t maskSource = 0x0F0Fu;
    renCommandBuilder::Reset(&cache_, context_.get());
    renPassContext pass{context_.get()};
    items_[0].customTargets = &set;
    // The packet points at the mask word and does not hold a copy. The mask in effect is that word
    // AND the packet's own mask: 0x0F0F & 0x00FF is 0x0F.
    packets_[0].passKind = &maskSource;
    packets_[0].stateKey = 0x30000; // a blend selector the custom set must win over
    packets_[0].mask = 0x00FF;
    renCommandBuilder::ApplyPacketState(pass, packets_[0], &cache_);
    for (uint32_t t = 0; t < 8; ++t)
        EXPECT_EQ(std::memcmp(context_->renderState->BlendControl(t).bytes, set.blend[t], 8), 0) << t;
    EXPECT_EQ(cache_.customBlend, &set);
    EXPECT_EQ(cache_.mask, 0x0Fu);
    EXPECT_EQ(context_->renderState->MaskValue(), 0x0Fu);

    // The same set and mask again: nothing to re-record.
    context_->FlushGraphics();
    // The copied item names the same set by address, which is what the cache compares with.
    items_[2] = items_[0];
    packets_[2].passKind = &maskSource;
    packets_[2].stateKey = 0x30000;
    packets_[2].mask = 0x00FF;
    renCommandBuilder::ApplyPacketState(pass, packets_[2], &cache_);
    EXPECT_EQ(context_->renderState->Dirty() & kDxDirtyBlend, 0);

    // Leaving the set: the word's blend again, and a new mask reaches the back end.
    packets_[1].stateKey = 0x30000;
    packets_[1].mask = 0x00F0;
    packets_[1].passKind = &maskSource;
    // The word's selector equals the cached one, so the blend has to be put back because the set
    // went away and not because the word changed.
    renCommandBuilder::ApplyPacketState(pass, packets_[1], &cache_);
    EXPECT_EQ(cache_.customBlend, nullptr);
    EXPECT_EQ(std::memcmp(context_->renderState->BlendControl(0).bytes, renBlendDescFor(0x30000), 8), 0);
    // 0x0F0F & 0x00F0 is 0, which is an ordinary mask value: it must replace the earlier 0x0F and
    // not be taken for no mask.
    EXPECT_EQ(context_->renderState->MaskValue(), 0x0000u);
}

// Runs the upload pass twice, once with nothing reserved or queued and once with both, and
// compares the commands and their order.
TEST_F(RenCommandBuilder, SharedBuffersUploadInstancesQueueThenModelBlock) {
    renCreateInstanceBuffers();
    // Both steps come before the pass runs and before any instances are reserved.
    renInstanceBuffersFlip();
    renPassContext pass{context_.get()};
    renFrameView view{};
    renPassSlot slot{};
    PassSharedBuffers* shared = new PassSharedBuffers();

    // An empty frame uploads no instances but still the 64 KiB model block.
    const DxCommand* start = context_->list.tail;
    shared->Execute(pass, view, slot);
    std::vector<uint16_t> codes = Codes(start);
    // A single map-write is expected, so an empty instance range must not record an upload of zero
    // bytes.
    ASSERT_EQ(codes, (std::vector<uint16_t>{0xFF22}));
    EXPECT_EQ(static_cast<const DxCmdMapWrite*>(context_->list.tail)->byteCount, kRenModelParamBytes);

    // Instances, then the queued buffers in order, then the model block.
    std::vector<uint8_t> bytes(256, 7);
    DxBuffer queued{};
    queued.source = bytes.data();
    queued.size = 256;
    queued.stride = 16;
    queued.usage = kDxBufUsageCpuWrite;
    queued.kind = kDxBufKindReadOnlyMapped;
    ASSERT_TRUE(DxBuffer::CreateAsync(&queued, nullptr, 0));
    // Three records are reserved, so the upload's box must end at three record sizes and not at
    // the buffer's full size.
    ASSERT_NE(renReserveInstances(3).cpu, nullptr);
    ASSERT_TRUE(renQueueBufferUpload(&queued));
    // Marks the first byte of the model block, so the last command can be told from the queued
    // buffer's upload, which has the same code.
    renModelParamBlock()[0] = 0x42;
    start = context_->list.tail;
    shared->Execute(pass, view, slot);
    codes = Codes(start);
    ASSERT_EQ(codes, (std::vector<uint16_t>{0xFF21, 0xFF22, 0xFF22}));
    const DxCommand* p = After(start);
    EXPECT_EQ(static_cast<const DxCmdUpdateSubresource*>(p)->box.right, 3 * kRenInstanceRecordBytes);
    p = p->next;
    EXPECT_EQ(static_cast<const DxCmdMapWrite*>(p)->byteCount, 256u);
    // The last byte is checked, which shows that the copy reaches the end of the 256 bytes.
    EXPECT_EQ(static_cast<const uint8_t*>(static_cast<const DxCmdMapWrite*>(p)->data)[255], 7);
    p = p->next;
    EXPECT_EQ(static_cast<const uint8_t*>(static_cast<const DxCmdMapWrite*>(p)->data)[0], 0x42);
    // The pass is ended through its own Destroy, before the buffers it uploaded are released.
    shared->Destroy();
    DxBuffer::Release(&queued);
    renDestroyInstanceBuffers();
}

// A decal pair narrows the targets' write mask, draws with depth write off and binds its
// constants in both stages; the next other packet gets the pass's mask and depth write back.
TEST_F(RenCommandBuilder, ADecalPairAppliesItsConstantsMaskDepthStateAndBounds) {
    uint8_t commandBytes[256] = {};
    uint8_t* cursor = commandBytes;
    // Builds the command inside the local buffer between the cursor and the given end. The result
    // names both the record, which the pair refers to, and the payload, which the stages should
    // bind.
    const renDecalCommandRef command =
        renDecal_NewConstantCommand(&cursor, commandBytes + sizeof commandBytes);
    ASSERT_NE(command.record, nullptr);
    struct Case {
        uint32_t depthState[2]; // the default decal state, or none (a custom-target decal)
        uint8_t depthBounds;
        uint8_t decalDepthWrite; // what the pair draws with
    };
    // The first case brings a decal depth state, and depth write goes off. The second brings
    // zeros, which leave the packet's own depth write on.
    const Case cases[] = {{{kRenDecalDepthState[0], kRenDecalDepthState[1]}, 1, 0}, {{0, 0}, 0, 1}};
    for (const Case& k : cases) {
        renCommandBuilder::Reset(&cache_, context_.get());
        context_->renderState->SetColorWriteMask(0xFFFFu); // four colour targets bound
        renDecalDrawRecord draw{};
        draw.slot = slots_[0];
        draw.constants = command.record;
        draw.depthState[0] = k.depthState[0];
        draw.depthState[1] = k.depthState[1];
        // Three groups of 0x7 drop the top bit of the first three targets and the whole fourth
        // target: 0xFFFF & 0x777 is 0x777.
        draw.writeMask = 0x777u;
        draw.depthBounds = k.depthBounds;
        // The slot lies inside the draw record, so the item points into a local that lives for one
        // round of this loop.
        items_[1].partShaders = &draw.slot;
        items_[1].listFlags = 0x2000u;
        packets_[1].targetState[0] = reinterpret_cast<uintptr_t>(&draw);
        packets_[1].rangeLow = 0.25f;
        packets_[1].rangeHigh = 0.5f;
        // Depth compare "greater" with depth write, for both.
        packets_[0].stateKey = packets_[1].stateKey = 0x300u | 0x800u;
        // Packet 1 has the list flag 0x2000 and the record's address and is recognised as a pair;
        // packet 0 has neither.
        ASSERT_NE(renDecal_PairRecord(packets_[1]), nullptr);
        ASSERT_EQ(renDecal_PairRecord(packets_[0]), nullptr);

        // An ordinary packet goes first to show the pass's mask and depth write, so that the
        // restore after the pair has something to be compared with.
        Record(0);
        EXPECT_EQ(context_->renderState->ColorWriteMask(), 0xFFFFu);
        EXPECT_EQ(context_->renderState->DepthStencil().bytes[DxDepthStencilControl::kDepthWrite], 1);
        Record(1);
        EXPECT_EQ(context_->renderState->ColorWriteMask(), 0x777u)
            << "the pass's targets AND the pair's mask";
        const auto& depth = context_->renderState->DepthStencil();
        EXPECT_EQ(depth.bytes[DxDepthStencilControl::kDepthWrite], k.decalDepthWrite);
        EXPECT_EQ(depth.bytes[DxDepthStencilControl::kDepthEnable], 1);
        EXPECT_EQ(depth.bytes[DxDepthStencilControl::kDepthCompare], 4);
        EXPECT_EQ(cache_.depthBounds, k.depthBounds != 0);
        // The range is cached in both cases; only the flag above follows the pair's depth bounds
        // switch.
        EXPECT_FLOAT_EQ(cache_.depthRange[0], 0.25f);
        EXPECT_FLOAT_EQ(cache_.depthRange[1], 0.5f);
        // The constants: vertex buffer 2 (after the object matrix and the material), pixel 1.
        EXPECT_EQ(context_->PendingBlock(kDxStageVertex)->constantData[2], command.payload);
        EXPECT_EQ(context_->PendingBlock(kDxStageVertex)->constantSize[2], kRenDecalConstantBytes);
        // Equal pointers mean that the constants are bound in place, so the command's bytes must
        // stay alive and unchanged while the draw is pending.
        EXPECT_EQ(context_->PendingBlock(kDxStagePixel)->constantData[1], command.payload);
        Record(0);
        EXPECT_EQ(context_->renderState->ColorWriteMask(), 0xFFFFu) << "the next packet draws all channels";
        EXPECT_EQ(context_->renderState->DepthStencil().bytes[DxDepthStencilControl::kDepthWrite], 1);
        EXPECT_FALSE(cache_.depthBounds);
        EXPECT_EQ(context_->PendingBlock(kDxStagePixel)->constantData[1], nullptr)
            << "no decal constants left";
    }
    // The item still points into the last round's record, which is gone by now, so it is reset to
    // a slot owned by the fixture.
    items_[1] = renDrawItem{};
    items_[1].partShaders = &slots_[1];
}

// Forward-lit draws: a set whose lights each answer to one input (the mask, switch A, B or C)
// and a probe around the draw, handed to the view's light set and the frame's probes.
class RenForwardLitDraws : public RenCommandBuilder {
protected:
    void SetUp() override {
        RenCommandBuilder::SetUp();
        // first group: plain, flag 0x20 (out under A); second: 0x40 (out without A), 0x400 (out
        // under C), 0x800 (out without C), mask bit 8 only, and the flagged light B picks.
        const uint32_t flags[7] = {0, 0x20, 0x40, 0x400, 0x800, 0, 0x200};
        for (int i = 0; i < 7; ++i) {
            renLightSetLight& light = lights_[i];
            // The lights stand 0.25 apart from x = 0 to 1.5 with radius 2, and the draw's sphere
            // is at 0.1 with radius 0.5. Even the farthest is 1.4 away and overlaps it, so flags
            // and masks alone decide which lights count.
            light.cull.position = Vec4_Set(0.25f * float(i), 0, 0, 1);
            light.cull.sphere = Vec4_Set(0.25f * float(i), 0, 0, 2);
            light.cull.box = {{Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 2, 0)},
                              Vec4_Set(0.25f * float(i), 0, 0, 1)};
            light.cull.range = 2.0f;
            light.flags = flags[i];
            // The items ask for mask 0x1, and 0x100 & 0x1 is 0, so light 5 is left out by its
            // mask.
            light.lightMask = i == 5 ? 0x100 : 0x1;
            // The value names its light and place: light 3 has 304 at index 4. Parameters copied
            // from the wrong light therefore differ.
            for (int j = 0; j < kRenLightParameterCount; ++j) parameters_[i][j] = float(100 * i + j);
        }
        set_.lightCount = 7;
        set_.firstGroupCount = 2;
        set_.lights = lights_;
        set_.parameters = parameters_;
        // Registered under index 2, the same index that the view's lightingIndex gives below; that
        // number is the only link between the two.
        renSetLightSet(2, &set_);

        // The pattern starts at byte 48 because the first 48 bytes are the matrix of 12 floats
        // copied in next. The second record gets a different filler, so the two probes can be told
        // apart.
        for (uint32_t i = 48; i < sizeof probes_[0].bytes; ++i) probes_[0].bytes[i] = uint8_t(i);
        const float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; // unit space = world
        std::memcpy(probes_[0].bytes, rows, sizeof rows);
        std::memset(probes_[1].bytes + 48, 0x5A, sizeof probes_[1].bytes - 48);
        // The settings are shared by the whole process, so the old list is kept here and put back
        // in TearDown.
        saved_ = renForwardPlusSettingsRef().probeRecords;
        renForwardPlusSettingsRef().probeRecords = {&probes_[0], 1, &probes_[1]};

        view_.lightingIndex = 2;
        // Both frame views show the same view and differ only in their pass, so a difference
        // between them comes from the draw kind.
        for (int i = 0; i < 2; ++i) frameViews_[i].view = &view_;
        frameViews_[0].desc = &renGetPassDesc(47); // draw kind 4
        frameViews_[1].desc = &renGetPassDesc(20); // draw kind 1
        material_ = renMaterialConstantBlock{sizeof constants_, 0, constants_, nullptr};
        for (renDrawItem& item : items_) {
            item.materialData = &material_;
            // Mask, caller value and sphere match what Expected passes, so the recorded block and
            // the reference are built from equal inputs.
            item.ownerParam = 0x1;
            item.callerValue = 0xC0FFEE;
            std::memcpy(item.boundingSphere, sphere_, sizeof sphere_);
        }
    }
    void TearDown() override {
        // The set and the probes are members of this fixture, so their addresses are withdrawn
        // before the object goes away.
        renSetLightSet(2, nullptr);
        renForwardPlusSettingsRef().probeRecords = saved_;
        RenCommandBuilder::TearDown();
    }
    // Makes the reference block by calling the lighting builder directly, with the three switches
    // chosen by the test. It uses an allocator of its own, so the context's frame memory is not
    // touched.
    const renChunkTableHeader* Expected(bool a, bool b, bool c) {
        return renBuildForwardLighting(&expectedFrame_, Vec4_Load(sphere_), 0x1, set_,
                                       {&probes_[0], 1, &probes_[1]}, 0xC0FFEE, a, b, c);
    }
    // Compares contents, since two blocks with equal lighting still lie at different addresses. A
    // null on either side counts as different.
    static bool SameBlock(const renChunkTableHeader* got, const renChunkTableHeader* want) {
        return got != nullptr && want != nullptr && got->size == want->size && got->binder == want->binder &&
               std::memcmp(got->data, want->data, kRenDrawLightingBytes - kRenChunkHeaderBytes) == 0;
    }

    renLightSetLight lights_[7];
    float parameters_[7][kRenLightParameterCount] = {};
    renLightSet set_;
    renProbeVolumeRecord probes_[2]{};
    renProbeVolumeList saved_;
    renView view_;
    renFrameView frameViews_[2]{};
    float constants_[4] = {1, 2, 3, 4};
    renMaterialConstantBlock material_{};
    const float sphere_[4] = {0.1f, 0.0f, 0.0f, 0.5f};
    // Must stay declared before the allocator below: members are initialised in this order, and
    // the allocator takes this block's address.
    std::vector<uint8_t> expectedMemory_ = std::vector<uint8_t>(1u << 16);
    dmaVectorContext expectedFrame_{reinterpret_cast<uint64_t>(expectedMemory_.data()),
                                    expectedMemory_.size()};
};

TEST_F(RenForwardLitDraws, TheStateWordOrAListedItemInAKindFourViewBindsItsLightingBlock) {
    // The fixture tells the switches apart.
    const renChunkTableHeader* plain = Expected(false, false, false);
    // If a switch made no difference to the block, the comparisons further down could not notice a
    // wrong one, so this is checked first.
    for (const renChunkTableHeader* other :
         {Expected(true, false, false), Expected(false, true, false), Expected(false, false, true)})
        EXPECT_FALSE(SameBlock(other, plain));

    // An int's address serves as a recognisable resource pointer; it is compared and must not be
    // read.
    int packetC = 0;
    const void* const resC = &packetC;
    struct Case {
        uint64_t word;
        uint32_t listFlags, stateFlags;
        int view;
        bool lit, a, b, c;
    };
    // Word bits 30 and 31 light a draw even in the kind-1 view, while list bit 4 needs the kind-4
    // view. Switch A is expected where state flag bit 0 is set on a lit draw, B where the list bit
    // meets the kind-4 view, and C with word bit 31.
    const Case cases[] = {
        {1ull << 30, 0, 1, 1, true, true, false, false}, {1ull << 31, 0, 0, 1, true, false, false, true},
        {0, 0x10, 0, 0, true, false, true, false},       {1ull << 30, 0x10, 1, 0, true, true, true, false},
        {0, 0x10, 0, 1, false, false, false, false}, // list bit 4 outside a kind-4 view
        {0, 0x0F, 1, 0, false, false, false, false}, // a kind-4 view without list bit 4
    };
    for (const Case& test : cases) {
        // A fresh cache for each case keeps the sets of the previous one from counting as already
        // bound.
        renCommandBuilder::Reset(&cache_, context_.get());
        renPassContext pass{context_.get(), &frameViews_[test.view]};
        items_[0].listFlags = test.listFlags;
        items_[0].stateFlags = test.stateFlags;
        packets_[0].stateKey = test.word;
        packets_[0].targetState[1] = reinterpret_cast<uintptr_t>(resC);
        ASSERT_TRUE(renCommandBuilder::ApplyPacketState(pass, packets_[0], &cache_));
        SCOPED_TRACE(testing::Message() << std::hex << test.word << " list " << test.listFlags);
        EXPECT_EQ(cache_.vertexSet[3], resC) << "the vertex stage keeps the packet's resource";
        if (!test.lit) {
            // Without lighting, the pixel set keeps the packet's own resource, just as the vertex
            // set does in both outcomes.
            EXPECT_EQ(cache_.pixelSet[2], resC);
            continue;
        }
        // This stops the test before the cast below, which would otherwise read a lighting header
        // out of a plain int.
        ASSERT_NE(cache_.pixelSet[2], resC);
        EXPECT_TRUE(SameBlock(static_cast<const renChunkTableHeader*>(cache_.pixelSet[2]),
                              Expected(test.a, test.b, test.c)));

        // The same item's next packet in the view has a block of its own: the pixel set binds
        // again, the vertex set does not.
        const void* first = cache_.pixelSet[2];
        // The copy includes the item pointer, so both packets draw item 0 and differ in nothing
        // that the test sets.
        packets_[2] = packets_[0];
        context_->pending[kDxPixelBlock].constantData[0] = nullptr;
        context_->pending[kDxVertexBlock].constantData[0] = nullptr;
        ASSERT_TRUE(renCommandBuilder::ApplyPacketState(pass, packets_[2], &cache_));
        // Only the address has to differ here. The pixel stage binds again for that reason, while
        // the vertex set holds the same pointers as before.
        EXPECT_NE(cache_.pixelSet[2], first);
        EXPECT_NE(context_->pending[kDxPixelBlock].constantData[0], nullptr);
        EXPECT_EQ(context_->pending[kDxVertexBlock].constantData[0], nullptr);
    }
}

} // namespace
