// A trail ribbon drawn on the headless device: its quads written into the trail's vertex buffer
// in a mesh material's layout, one draw item offered to the opaque pass and drawn by the mesh
// program into the G-buffer, where the ribbon lies and nowhere else.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/views/ren_targets.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/ren_trail_draws.h"
#include "shim/d3d11/device.h"
#include "testsupport/small_memory.h"

#include <array>
#include <vector>

namespace {

using rentest::kHeight;
using rentest::kWidth;

// The pass id does two jobs: SetUp reads its default state to choose the shader variant's bit, and
// DrawFrame adds it as the only view that carries view_.
constexpr int32_t kOpaquePass = 21;
// The target that DrawFrame clears and At reads back. The pixel program writes two colour targets,
// but the tests look at this one alone.
constexpr int32_t kAlbedoTarget = 8;
// Three floats, two floats and three floats: 12 + 8 + 12 = 32 bytes. SetUp's offsets 0, 12 and 20
// fill it without a gap.
constexpr uint32_t kStride = 32; // position, texture coordinates, normal

// The vertex and pixel shader of the mesh program, built from described signatures and bindings
// instead of compiled source. Both name the same CPU program, which the headless device runs for
// them. The fixture's pair_ points at the two members, so this object has to outlive every draw
// that uses the pair.
struct MeshShaders {
    DxShader vertex{};
    DxShader pixel{};
    MeshShaders() {
        using namespace d3d11;
        ShaderProgram vs;
        vs.type = D3D11_SHVER_VERTEX_SHADER;
        vs.cpuProgram = kRenCpuGBufferMesh;
        vs.name = "gbufferMesh_vs";
        // The position in this array is the input register: position 0, texture coordinates 1,
        // normal 2.
        const char* inputs[3] = {"POSITION", "TEXCOORD", "NORMAL"};
        for (UINT i = 0; i < 3; ++i) {
            ShaderSignatureEntry e;
            e.semanticName = inputs[i];
            e.registerIndex = i;
            vs.inputs.push_back(e);
        }
        ShaderSignatureEntry position;
        position.semanticName = "SV_Position";
        position.systemValue = D3D_NAME_POSITION;
        vs.outputs.push_back(position);
        // Semantic index and register differ by one here: TEXCOORD0 sits in register 1 and
        // TEXCOORD2 in register 3, after the position pushed first.
        for (UINT i = 0; i < 3; ++i) {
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
        // Copied from the vertex outputs, so the two stages agree on semantics and registers by
        // construction. This must stay after the last push to vs.outputs.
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
    // Releases the device's shader objects, which is why TearDown drops this struct before the
    // base class tears the device down.
    ~MeshShaders() {
        DxShader_Reset(&vertex);
        DxShader_Reset(&pixel);
    }
    // Serialises the program into a blob and creates the shader from it. The blob is a local, so
    // the wait before returning also keeps it alive for as long as the build runs.
    static void Build(DxShader* shader, const d3d11::ShaderProgram& program, uint8_t kind) {
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
        shader->kind = kind;
        DxShader_CreateFromBytecode(shader, blob.data(), blob.size());
        DxShader_WaitBuilt(shader);
    }
};

// Holds a whole style by hand: style_ points to partSlot_, which points to variant_, then pair_,
// then the shaders, and also to record_ and constants_. The links are raw pointers to members, so
// a copied renLinkPart still shares the fixture's data, and a test that wants a different layout
// must point its copy at another record.
class TrailPixels : public dxtest::DxTest {
protected:
    // The order matters: device first, then memory, the frame region, and the pass frame that
    // allocates from them. The trail draws come up last, once their index pattern is filled in.
    void SetUp() override {
        DxTest::SetUp();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        FrameBlockAllocator::Sync();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renInstanceBuffersFlip();
        // Two triangles for each four vertices, both starting at the quad's first corner. Quad 1
        // has b = 4 and gets 4, 6, 7 and 4, 5, 6. The indices are 16 bits wide, so
        // kRenTrailMaxVertices may not exceed 65536.
        for (uint32_t k = 0; k < kRenTrailMaxVertices / 4; ++k) {
            const auto b = static_cast<uint16_t>(4 * k);
            const uint16_t six[6] = {b, uint16_t(b + 2), uint16_t(b + 3),
                                     b, uint16_t(b + 1), uint16_t(b + 2)};
            std::copy(six, six + 6, indices_.begin() + 6 * k);
        }
        ASSERT_TRUE(renTrailDraws_Init(indices_.data(), static_cast<uint32_t>(indices_.size())));
        shaders_ = std::make_unique<MeshShaders>();
        pair_ = {&shaders_->vertex, &shaders_->pixel};
        // The mask keeps the low five bits, 0 to 31, so the shift on the next line stays within 32
        // bits. A slot of 3 would give the variant mask 8.
        const uint32_t slot = renGetPassDesc(kOpaquePass).defaultState & 0x1F;
        variant_ = renShaderSet{0, 1u << slot, &pair_};
        partSlot_ = renPartDrawSlot{&variant_, nullptr, 6, 0};
        // The style's mesh: one stream of position, texture coordinates and normal (a stand-in
        // buffer: the trail takes its layout, not its data).
        const uint8_t inputs[3][3] = {{0, 3, 0}, {3, 2, 12}, {1, 3, 20}};
        // Each row holds usage, component count and byte offset; the offset goes into reserved3.
        // All three inputs share one buffer and one stride, which the writer requires: a later
        // test splits them and is refused.
        for (int e = 0; e < 3; ++e) {
            renDrawSlot& s = record_.slots[e];
            s.attribute.usage = inputs[e][0];
            s.attribute.count = inputs[e][1];
            s.attribute.reserved3 = inputs[e][2];
            s.buffer = &meshBuffer_;
            s.stride = kStride;
        }
        style_.material.flags = 0; // no depth test: the depth clear is the far plane
        style_.owner.flags = 0x20; // drawn by the opaque passes
        style_.owner.drawOrderOverride = -1;
        style_.materialData = &constants_;
        style_.slot = &partSlot_;
        style_.drawRecord = &record_;
        style_.layers = 1;
    }
    // Undoes SetUp with the device last. The trail draws, shaders and draw list are dropped while
    // the device and the frame memory still exist.
    void TearDown() override {
        renTrailDraws_Shutdown();
        shaders_.reset();
        renDrawList().Clear();
        renDrawList().Release();
        renSetDrawViews(nullptr, 0);
        rentest::StopPassFrame(&context_);
        renDestroyInstanceBuffers();
        FrameRegion_Swap();
        FrameRegion_Release();
        DxTest::TearDown();
    }
    // Reads one texel back through a staging copy, taking four bytes per texel. A failed creation
    // or map returns 0xDEADBEEF; its low 24 bits, 0xADBEEF, differ from the expected tint, so the
    // colour checks fail instead of passing by chance.
    static uint32_t Texel(const DxRenderTarget* target, uint32_t x, uint32_t y) {
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        target->texture->GetDesc(&desc);
        // The copy keeps the target's size and format, as CopyResource needs, but a staging
        // texture may have no bind flags, and only it can be mapped for reading.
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
            // Rows are RowPitch bytes apart, which can be more than the width times four, so the
            // row offset must not be computed from the width.
            std::memcpy(&texel, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
            immediate->Unmap(staging, 0);
        }
        staging->Release();
        return texel;
    }
    // A ribbon of `quads` quads from x -0.6 to 0.6 between y -0.1 and 0.1 at depth 0.5 (the
    // view's projection is the identity), each quad's corners as the trail tessellation emits
    // them: the near line and the far one at the new step, the far and the near at the last.
    // `backward`: the blade swept the other way, so every quad winds the other way round.
    void MakeRibbon(int quads, bool backward = false) {
        // Emptied first, because one test rebuilds the ribbon many times and would otherwise
        // append to the previous one.
        positions_.clear();
        uvs_.clear();
        for (int q = 0; q < quads; ++q) {
            // With six quads each is 0.2 wide: quad 0 runs from -0.6 to -0.4 and quad 5 from 0.4
            // to 0.6. Neighbours compute their shared edge from the same expression, so no crack
            // opens between them.
            float x0 = -0.6f + 1.2f * float(q) / float(quads),
                  x1 = -0.6f + 1.2f * float(q + 1) / float(quads);
            // Mirroring x turns quad 0 into 0.6 to 0.4. The corner order below is unchanged, so
            // the winding flips while the ribbon covers the same area.
            if (backward) x0 = -x0, x1 = -x1;
            const float corners[4][2] = {{x1, -0.1f}, {x1, 0.1f}, {x0, 0.1f}, {x0, -0.1f}};
            for (const auto& c : corners) {
                positions_.push_back({c[0], c[1], 0.5f, 1.0f});
                // The first coordinate is 0 at x -0.6 and 1 at x 0.6, taken from the position, so
                // it does not depend on the sweep direction.
                uvs_.push_back({(c[0] + 0.6f) / 1.2f, c[1] > 0.0f ? 1.0f : 0.0f});
            }
        }
    }
    // The frame: the albedo cleared, the trail written and offered to the opaque pass, the list
    // executed; the packets built.
    uint32_t DrawFrame(bool write = true) {
        const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        // Depth is cleared to 1 and stencil to 0 along with the colour, so each call starts from
        // the same background whatever the last one drew.
        context_->Clear(renGetTargetDescriptor(kAlbedoTarget, false), clear, 1.0f, 0);
        tb::DrawList& list = renDrawList();
        list.Init();
        // Views are rebuilt every frame, in this order: begin, add, open the buckets, give each
        // view a bucket, then collect. The trail is written and submitted only after that, when
        // the opaque view can receive the item.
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
            // Each view stands for itself here, so its own view id becomes the current one before
            // its bucket is chosen.
            v->currentView = v->view;
            renBucketForView(v, nullptr);
        }
        renCollectDrawViews();
        if (write) {
            // A std::array of floats is laid out like a plain float array, so the vectors can be
            // passed as rows of four and two floats. The struct only points into them: positions_
            // and uvs_ must not change before the write returns.
            const renTrailQuads quads{reinterpret_cast<const float(*)[4]>(positions_.data()),
                                      reinterpret_cast<const float(*)[2]>(uvs_.data()),
                                      static_cast<uint32_t>(positions_.size())};
            // Slot 3 is an arbitrary trail below kRenTrailSlots, the first index refused.
            EXPECT_TRUE(renTrailDraws_Write(context_.get(), 3, quads, style_));
        }
        // Called with or without a write: the return value is the number of packets built, one for
        // a written ribbon and zero for an empty frame.
        const uint32_t packets = renTrailDraws_Submit();
        // The context's own commands, the clear among them, run before the draw list. In the other
        // order the clear would wipe the ribbon.
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        context_->BeginFrame(frame_.get());
        rentest::ExecuteRecordedList(list, frame_.get());
        return packets;
    }
    // Maps clip space to a pixel, with y turned over because rows count downwards. (0, 0) gives
    // column kWidth / 2 and row kHeight / 2. x must stay below 1 and y above -1: at x = 1 the
    // column would be kWidth, one past the last.
    uint32_t At(float x, float y) const {
        const auto px = static_cast<uint32_t>((x + 1) * 0.5f * kWidth);
        const auto py = static_cast<uint32_t>((1 - y) * 0.5f * kHeight);
        return Texel(renGetTargetDescriptor(kAlbedoTarget, false), px, py);
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    // Six indices for each quad of four vertices, enough for a trail of the greatest length.
    std::array<uint16_t, kRenTrailMaxVertices / 4 * 6> indices_{};
    std::unique_ptr<MeshShaders> shaders_;
    renShaderPair pair_{};
    renShaderSet variant_{};
    renPartDrawSlot partSlot_{};
    DxBuffer meshBuffer_{};
    renDrawRecord record_{};
    // The material's tint: its first three constants.
    alignas(16) float tint_[4] = {0.2f, 0.8f, 1.0f, 0.0f};
    // Carries the size and address of tint_, not its values, so a copy such as style_.defaults
    // still reads the same four floats.
    renMaterialConstantBlock constants_{sizeof tint_, 0, tint_, nullptr};
    renLinkPart style_{};
    renView view_{};
    std::vector<std::array<float, 4>> positions_;
    std::vector<std::array<float, 2>> uvs_;
};

// Compares texels inside the ribbon with one from a far corner, then checks that the next frame,
// without a write, shows the background where the ribbon was.
TEST_F(TrailPixels, TheRibbonIsDrawnWhereItsQuadsLieAndNowhereElse) {
    // A blade swept either way: neither winding is culled, whatever cull mode the material asks
    // for (the sample's trail material has the glow's, which culls one side).
    for (const uint32_t cull : {0u, 0x100u, 0x200u, 0x300u})
        for (const bool backward : {true, false}) {
            style_.material.flags = cull;
            MakeRibbon(6, backward);
            EXPECT_EQ(DrawFrame(), 1u);
            // Red is the lowest byte on a little-endian machine: 0.2 gives 0x33, 0.8 gives 0xCC
            // and 1.0 gives 0xFF. The mask drops alpha, which is not part of the check.
            EXPECT_EQ(At(0.0f, 0.0f) & 0x00FFFFFFu, 0x00FFCC33u)
                << "material flags " << std::hex << cull << (backward ? ", backward" : ", forward");
        }
    // The loop leaves the flags at 0x300, so they go back to the fixture's value before the
    // positions are checked.
    style_.material.flags = 0;
    MakeRibbon(6);
    EXPECT_EQ(DrawFrame(), 1u) << "one item, one view";
    // This corner is well outside the ribbon, so it shows the clear colour that the later
    // comparisons rely on.
    const uint32_t background = At(-0.95f, 0.95f);
    const uint32_t ribbon = At(0.0f, 0.0f);
    EXPECT_NE(ribbon, background);
    // No base map: the tint, as R8G8B8A8 (51, 204, 255).
    EXPECT_EQ(ribbon & 0x00FFFFFFu, 0x00FFCC33u) << std::hex << ribbon;
    // The points fall in four different quads: -0.5 in the first, -0.25 in the second, 0.25 in the
    // fifth and 0.5 in the sixth. A missing or misindexed quad would show here.
    for (const float x : {-0.5f, -0.25f, 0.25f, 0.5f})
        EXPECT_EQ(At(x, 0.0f), ribbon) << "along the ribbon at " << x;
    // Above and below, 0.3 is past the half height of 0.1; to the sides, 0.8 is past the end at
    // 0.6.
    for (const auto& p :
         std::vector<std::array<float, 2>>{{0.0f, 0.3f}, {0.0f, -0.3f}, {0.8f, 0.0f}, {-0.8f, 0.0f}})
        EXPECT_EQ(At(p[0], p[1]), background) << "beside it at " << p[0] << ", " << p[1];

    // A frame without a write draws nothing: the list is the frame's.
    EXPECT_EQ(renTrailDraws_Listed(), 0u);
    // The frame is still cleared, submitted and executed, so an item left over from the previous
    // one would be drawn again and be caught by the next check.
    EXPECT_EQ(DrawFrame(false), 0u);
    EXPECT_EQ(At(0.0f, 0.0f), background);
}

// A style model no object owns has no material instance: the material's own constants tint it.
TEST_F(TrailPixels, AStyleWithoutAMaterialInstanceTakesItsMaterialsConstants) {
    // Without an instance block the constants must come from defaults, which point at the same
    // tint, so the expected colour is unchanged.
    style_.materialData = nullptr;
    style_.defaults = constants_;
    MakeRibbon(6);
    EXPECT_EQ(DrawFrame(), 1u);
    EXPECT_EQ(At(0.0f, 0.0f) & 0x00FFFFFFu, 0x00FFCC33u) << "the tint, not a white ribbon";
}

// Layouts the writer cannot fill, and empty ribbons, list nothing.
TEST_F(TrailPixels, AStyleItCannotFillOrNoQuadsDrawNothing) {
    MakeRibbon(2);
    // Two quads of four corners each make the eight vertices.
    const renTrailQuads quads{reinterpret_cast<const float(*)[4]>(positions_.data()),
                              reinterpret_cast<const float(*)[2]>(uvs_.data()), 8};
    renLinkPart split = style_;
    renDrawRecord twoBuffers = record_;
    DxBuffer other{};
    twoBuffers.slots[1].buffer = &other;
    split.drawRecord = &twoBuffers;
    EXPECT_FALSE(renTrailDraws_Write(context_.get(), 0, quads, split)) << "inputs over two buffers";
    renDrawRecord halfPosition = record_;
    halfPosition.slots[0].attribute.format = 1;
    split.drawRecord = &halfPosition;
    EXPECT_FALSE(renTrailDraws_Write(context_.get(), 0, quads, split)) << "positions not in floats";
    renDrawRecord past = record_;
    // The normal is 12 bytes, so from offset 24 it would end at 36, past the 32-byte stride.
    past.slots[2].attribute.reserved3 = 24;
    split.drawRecord = &past;
    EXPECT_FALSE(renTrailDraws_Write(context_.get(), 0, quads, split)) << "an input past the vertex";
    // Same pointers, but a count of 3, one short of the four corners a quad needs.
    EXPECT_FALSE(renTrailDraws_Write(context_.get(), 0, renTrailQuads{quads.positions, quads.uvs, 3}, style_))
        << "less than a quad";
    // Valid trails run from 0 to kRenTrailSlots - 1, so the constant itself is the first index out
    // of range.
    EXPECT_FALSE(renTrailDraws_Write(context_.get(), kRenTrailSlots, quads, style_)) << "no such trail";
    EXPECT_EQ(renTrailDraws_Listed(), 0u);
    EXPECT_TRUE(renTrailDraws_Write(context_.get(), 0, quads, style_));
    EXPECT_EQ(renTrailDraws_Listed(), 1u);
    // Empties the list without submitting it, so nothing from this test is left to be drawn.
    renTrailDraws_ClearFrame();
    EXPECT_EQ(renTrailDraws_Listed(), 0u);
}

} // namespace

namespace {

// The vertices in a layout with both edge-direction inputs: each input at its offset, the normal
// zero (the programs then take the facet's), and the edges zero when the trail gave none.
TEST(TrailVertices, EachInputOfTheLayoutTakesItsStreamAndTheRestIsZero) {
    // Offsets 0, 12, 20, 32 and 44 with 12, 8, 12, 12 and 12 bytes: the last input ends exactly at
    // 56.
    constexpr uint32_t kWide = 56;
    DxBuffer buffer{};
    renDrawRecord layout{};
    const uint8_t inputs[5][3] = {{0, 3, 0}, {3, 2, 12}, {4, 3, 20}, {5, 3, 32}, {1, 3, 44}};
    for (int e = 0; e < 5; ++e) {
        renDrawSlot& s = layout.slots[e];
        s.attribute.usage = inputs[e][0];
        s.attribute.count = inputs[e][1];
        s.attribute.reserved3 = inputs[e][2];
        s.buffer = &buffer;
        s.stride = kWide;
    }
    renLinkPart style{};
    style.drawRecord = &layout;
    EXPECT_TRUE(renTrailStyle_UsesEdgeDirections(style));
    renDrawRecord plain = layout;
    // Removes the input of usage 5 and leaves usage 4. The style counts as using edge directions
    // only with both present.
    plain.slots[3] = renDrawSlot{};
    style.drawRecord = &plain;
    EXPECT_FALSE(renTrailStyle_UsesEdgeDirections(style)) << "one edge input only";

    float positions[4][4], uvs[4][2], next[4][4], last[4][4];
    for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 4; ++k) {
            // Each value names its stream, vertex and component: for vertex 2, component 1, the
            // position is 21, next is 121 and last is 221. A swapped stream or a wrong stride
            // therefore cannot match by accident.
            positions[v][k] = float(10 * v + k);
            next[v][k] = float(100 + 10 * v + k);
            last[v][k] = float(200 + 10 * v + k);
        }
        uvs[v][0] = float(v), uvs[v][1] = 0.5f;
    }
    for (const bool edges : {true, false}) {
        SCOPED_TRACE(edges ? "with edges" : "without");
        // Filled with 0xAB so that the zeros expected below must have been written, not left over
        // from the buffer.
        std::vector<uint8_t> out(4 * kWide, 0xAB);
        renTrailQuads quads{positions, uvs, 4, {edges ? next : nullptr, edges ? last : nullptr}};
        renTrailDraws_FillVertices(out.data(), layout, kWide, quads);
        for (int v = 0; v < 4; ++v) {
            // A float's index is its byte offset divided by four: the edges at 20 and 32 start at
            // f[5] and f[8], the normal at 44 at f[11].
            float f[kWide / 4];
            std::memcpy(f, out.data() + v * kWide, kWide);
            // The layout asks for three components, so the fourth position value is not written;
            // the texture coordinate follows directly in f[3].
            for (int k = 0; k < 3; ++k) EXPECT_EQ(f[k], positions[v][k]);
            EXPECT_EQ(f[3], uvs[v][0]);
            EXPECT_EQ(f[4], uvs[v][1]);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(f[5 + k], edges ? next[v][k] : 0.0f);
                EXPECT_EQ(f[8 + k], edges ? last[v][k] : 0.0f);
                EXPECT_EQ(f[11 + k], 0.0f) << "the normal";
            }
        }
    }
}

} // namespace
