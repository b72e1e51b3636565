// A text object drawn on the headless device: laid out, its quads written into the shared vertex
// buffer through the frame's map, listed for the renderer, turned into draw items and packets of
// the opaque pass and drawn by the text program into the G-buffer, where its glyphs are.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/device.h"
#include "tools/glyph_texture.h"
#include "ui/tests/text_fixture.h"
#include "ui/text_render.h"

#include <array>

namespace texttest {
namespace {

using rentest::kHeight;
using rentest::kWidth;

// Picks both the pass descriptor whose default state selects the shader variant in SetUp and the
// view that DrawFrame adds, so the variant and the view have to stay on the same pass.
constexpr int32_t kOpaquePass = 21;
constexpr int32_t kAlbedoTarget = 8; // the opaque pass's first colour target

// The text program's two stages as the sample's shader records declare them.
struct TextShaders {
    DxShader vertex{};
    DxShader pixel{};
    TextShaders() {
        using namespace d3d11;
        ShaderProgram vs;
        vs.type = D3D11_SHVER_VERTEX_SHADER;
        vs.cpuProgram = kRenCpuTextMesh;
        vs.name = "textMesh_vs";
        // The three vertex inputs take registers 0, 1 and 2 in this order.
        const char* inputs[3] = {"POSITION", "TEXCOORD", "COLOR"};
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
        // Outputs TEXCOORD0 to TEXCOORD2 go to registers 1 to 3, one above their semantic index,
        // because SV_Position is declared first and keeps the entry's default register.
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
        ps.cpuProgram = kRenCpuTextMesh;
        ps.name = "textMesh_ps";
        // The pixel stage takes the vertex stage's output list whole, so semantics and registers
        // agree between the two. The copy has to come after every vertex output has been pushed.
        ps.inputs = vs.outputs;
        // The pixel stage declares two colour targets, SV_Target0 and SV_Target1. The tests read
        // back only the one behind kAlbedoTarget.
        for (UINT i = 0; i < 2; ++i) {
            ShaderSignatureEntry target;
            target.semanticName = "SV_Target";
            target.semanticIndex = i;
            target.registerIndex = i;
            target.systemValue = D3D_NAME_TARGET;
            ps.outputs.push_back(target);
        }
        ShaderBinding glyphs;
        glyphs.name = "Glyphs";
        glyphs.dimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        ps.bindings.push_back(glyphs);
        ShaderBinding sampler;
        sampler.name = "GlyphSampler";
        sampler.type = D3D_SIT_SAMPLER;
        ps.bindings.push_back(sampler);
        Build(&pixel, ps, kDxShaderPixel);
    }
    ~TextShaders() {
        DxShader_Reset(&vertex);
        DxShader_Reset(&pixel);
    }
    // Serialises the described program to a blob and creates the shader from those bytes. The kind
    // is set before creation, and the wait keeps the local blob alive until the build is done, so
    // the constructor leaves both stages ready for use.
    static void Build(DxShader* shader, const d3d11::ShaderProgram& program, uint8_t kind) {
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
        shader->kind = kind;
        DxShader_CreateFromBytecode(shader, blob.data(), blob.size());
        DxShader_WaitBuilt(shader);
    }
};

// Fixture that brings up the device, the pass frame, the text system and one font, then offers
// MakeText, DrawFrame and At as the steps of a test: make the object, draw it once, read texels
// back. The text object, material and shader tables point at one another's storage inside the
// fixture, so these members must outlive the object.
class TextPixels : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
        FrameBlockAllocator::Sync();
        // A fatal failure in SetUp skips the test body but still runs TearDown, which is why
        // TearDown checks the object, view and texture for null.
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renInstanceBuffersFlip();
        ASSERT_TRUE(TextSystem_Init());
        ASSERT_NE(TextRender_VertexBuffer(), nullptr) << "the device makes the shared buffers";
        LanguageList_Reset();
        TextGlyphs_SetInputs({});
        font_ = StandardFont();
        // Has to run before the font slot is loaded, since it sets glyphs_, which is handed over
        // by value on the next line.
        MakeGlyphTexture(255);
        ASSERT_TRUE(TextFonts_LoadSlot(0, font_.data(), font_.size(), glyphs_));
        TextFonts_FinishLoad();
        TextRender_SetTextureViews([](const void* texture) {
            return const_cast<void*>(texture); // the test's font texture is its view
        });
        shaders_ = std::make_unique<TextShaders>();
        // Holds raw pointers into shaders_, so the pair is valid only until TearDown resets it.
        pair_ = {&shaders_->vertex, &shaders_->pixel};
        material_.flags = 0; // no depth test: the test's depth clear is the far plane
        // The low five bits of the pass's default state give a slot from 0 to 31, so the shift
        // below stays inside 32 bits. Slot 3, for example, gives the mask 8.
        const uint32_t slot = renGetPassDesc(kOpaquePass).defaultState & 0x1F;
        text_.material = &material_;
        text_.variants = &variant_;
        text_.variantCount = 1;
        text_.sdfRatioOffset = -1;
        // Filled last because TextDraw_Flags reads text_, whose fields must be set by then.
        // text_.variants already points at variant_, so the material sees these values without
        // further wiring.
        variant_ = renShaderSet{TextDraw_Flags(text_, false), 1u << slot, &pair_};
        record_.Size = 16;
    }
    void TearDown() override {
        // The object goes first, while the text system and the material it points at still exist.
        if (object_ != nullptr) TextObject_Destroy(object_);
        TextRender_SetTextureViews(nullptr);
        TextSystem_Shutdown();
        LanguageList_Reset();
        // Members are destroyed only after TearDown returns, so the shaders are released by hand
        // here, ahead of DxTest::TearDown.
        shaders_.reset();
        if (view_ != nullptr) view_->Release();
        if (texture_ != nullptr) texture_->Release();
        renDrawList().Clear();
        renDrawList().Release();
        renSetDrawViews(nullptr, 0);
        rentest::StopPassFrame(&context_);
        renDestroyInstanceBuffers();
        FrameRegion_Swap();
        FrameRegion_Release();
        DxTest::TearDown();
    }
    // A 4 x 4 glyph texture of one alpha.
    void MakeGlyphTexture(uint8_t alpha) {
        // Sixteen white texels that differ only in alpha, the top byte: 255 gives 0xFFFFFFFF and
        // 100 gives 0x64FFFFFF. Calling this again overwrites texture_ and view_ without releasing
        // them, so a caller that does so must keep and release the earlier pair.
        std::array<uint32_t, 16> texels;
        texels.fill(0x00FFFFFFu | uint32_t{alpha} << 24);
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 4;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = dxgi::DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = d3d11::D3D11_USAGE_DEFAULT;
        desc.BindFlags = d3d11::D3D11_BIND_SHADER_RESOURCE;
        // The row pitch of 16 is four texels of four bytes.
        const d3d11::D3D11_SUBRESOURCE_DATA data{texels.data(), 16, 0};
        ASSERT_EQ(DxGetDevice()->CreateTexture2D(&desc, &data, &texture_), dxgi::S_OK);
        ASSERT_EQ(DxGetDevice()->CreateShaderResourceView(texture_, nullptr, &view_), dxgi::S_OK);
        glyphs_ = view_;
    }
    // One texel of a target through a staging copy.
    static uint32_t Texel(const DxRenderTarget* target, uint32_t x, uint32_t y) {
        // Starts from the target's own description because CopyResource needs matching size and
        // format. Only usage, binding and CPU access change: a staging texture can't have bind
        // flags, and the CPU can map it for reading.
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
        // Returned unchanged if the map fails, the same marker as for a failed creation.
        uint32_t texel = 0xDEADBEEF;
        if (immediate->Map(staging, 0, d3d11::D3D11_MAP_READ, 0, &mapped) == dxgi::S_OK) {
            // Rows are RowPitch bytes apart, which may be more than width times 4. With a pitch of
            // 1024, texel (3, 2) lies at 2 * 1024 + 3 * 4 = 2060. The target must have four bytes
            // per texel.
            std::memcpy(&texel, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
            immediate->Unmap(staging, 0);
        }
        staging->Release();
        return texel;
    }
    // A text at 0.08 of a unit per text unit, at depth 0.5, from the left of the picture.
    TextObject* MakeText(const char* text) {
        const float frame[4][3] = {{0, 0, 0}, {1000, 0, 0}, {0, 16, 0}, {1000, 16, 0}};
        object_ = TextObject_Create(&record_, nullptr, frame, 1);
        object_->material = &text_;
        object_->drawFlags = 0x20; // drawn by the opaque passes
        // Scale on the diagonal and translation in elements 12 to 14, the layout Pixel also uses.
        // Ten text units along the row are 0.8 in x, so a point moves from -0.9 to -0.1.
        const float world[16] = {0.08f, 0, 0, 0, 0, 0.08f, 0, 0, 0, 0, 0.08f, 0, -0.9f, -0.7f, 0.5f, 1};
        std::memcpy(object_->worldMatrix, world, sizeof world);
        object_->SetText(text, true);
        object_->SetVisible(true);
        TextObjects_UpdateAll(0);
        TextObjects_UpdateAll(0);
        return object_;
    }
    // The frame: depth cleared, the shared buffers uploaded, the opaque pass over an identity
    // view-projection; the text's packets; the list recorded and executed after the main context.
    uint32_t DrawFrame() {
        const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        // Recorded into context_ rather than run at once. It takes effect when that list is
        // executed below, ahead of the draw list.
        context_->Clear(renGetTargetDescriptor(kAlbedoTarget, false), clear, 1.0f, 0);
        tb::DrawList& list = renDrawList();
        list.Init();
        renBeginFrameViews();
        view_record_.mask = 1;
        view_record_.viewport[2] = float(kWidth);
        view_record_.viewport[3] = float(kHeight);
        renAddView(1, -1, nullptr);
        renAddView(123, -1, nullptr);
        renAddView(kOpaquePass, -1, &view_record_);
        renBeginDrawBuckets();
        // Each view added above gets its current view and its bucket before the draw views are
        // collected and anything is submitted.
        for (int32_t i = 0; i < renFrameViewCount(); ++i) {
            renFrameView* v = renGetFrameView(i);
            v->currentView = v->view;
            renBucketForView(v, nullptr);
        }
        renCollectDrawViews();
        TextObjects_UpdateAll(0);
        // The vertex upload is recorded on the same context as the clear, so executing that one
        // list puts the quads in the shared buffer before the draws read them.
        const uint32_t glyphs = TextRender_FillVerticesOn(context_.get());
        EXPECT_GT(glyphs, 0u);
        const uint32_t packets = renSubmitTextObjectDraws();
        // The main context runs first, then begins anew, and only then is the draw list recorded
        // and executed. Drawing earlier would miss both the clear and the uploaded vertices.
        DxCommandList_Execute(&context_->list, DxGetImmediateContext());
        context_->BeginFrame(frame_.get());
        rentest::ExecuteRecordedList(list, frame_.get());
        return packets;
    }
    // The pixel of a text-space point through the pass's text-to-world matrix (the view's
    // projection is the identity).
    std::array<uint32_t, 2> Pixel(float x, float y) const {
        // The pass data is kept in two sides chosen by parity. This reads the side at parity ^ 1,
        // as the first test does for the slot's index count.
        const float* m = object_->passes[object_->parity ^ 1].textToWorld;
        const float nx = x * m[0] + y * m[4] + m[12], ny = x * m[1] + y * m[5] + m[13];
        // Maps -1..1 to the picture, with y flipped because pixel rows count downwards. An nx of
        // -0.5 lands at a quarter of the width, an ny of 0.5 at a quarter of the height, and the
        // fraction is cut off.
        return {static_cast<uint32_t>((nx + 1) * 0.5f * kWidth),
                static_cast<uint32_t>((1 - ny) * 0.5f * kHeight)};
    }
    uint32_t At(std::array<uint32_t, 2> p) const {
        d3d11::D3D11_TEXTURE2D_DESC desc{};
        renGetTargetDescriptor(kAlbedoTarget, false)->texture->GetDesc(&desc);
        // An nx of exactly 1 maps to kWidth, one past the last column, so the bounds are checked
        // before the read. ADD_FAILURE is used because a fatal assertion can't return from a
        // function with a result.
        if (p[0] >= desc.Width || p[1] >= desc.Height) {
            ADD_FAILURE() << "outside the target: " << p[0] << ", " << p[1];
            return 0;
        }
        return Texel(renGetTargetDescriptor(kAlbedoTarget, false), p[0], p[1]);
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    std::vector<uint8_t> font_;
    d3d11::ID3D11Texture2D* texture_ = nullptr;
    // Owned, like texture_: TearDown releases one reference of each. glyphs_ is the same pointer
    // without a reference of its own.
    d3d11::ID3D11ShaderResourceView* view_ = nullptr;
    const void* glyphs_ = nullptr;
    std::unique_ptr<TextShaders> shaders_;
    renShaderPair pair_{};
    renShaderSet variant_{};
    renDrawMaterial material_{};
    TextMaterial text_{};
    tTextObject record_{};
    renView view_record_{};
    TextObject* object_ = nullptr;
};

TEST_F(TextPixels, GlyphsAppearWhereTheLayoutPutThem) {
    TextObject* o = MakeText("ab");
    ASSERT_EQ(o->glyphs.count, 2u);
    ASSERT_EQ(o->slotCount, 1);
    EXPECT_EQ(DrawFrame(), 1u) << "one part (one font), one view";
    const TextDrawSlot& slot = o->slots[0];
    // Six indices for each quad, so two glyphs give 12.
    EXPECT_EQ(slot.input[o->parity ^ 1].indexCount, 12u) << "two quads";

    // The quads as the fill wrote them: the same fill into a CPU block (the glyphs' quads take
    // the font's margin, so neighbours overlap).
    std::vector<TextVertex> v(4 * kTextGlyphQuota);
    TextObjects_UpdateAll(0);
    ASSERT_EQ(TextRender_FillInto(v.data(), TextObjects_FrameQuota()), 2u);
    // Corners 0 and 1 are opposite (bottom and top), so their mean is the middle height of the
    // line, used for both glyphs.
    const float middle = (v[0].position[1] + v[1].position[1]) / 2;
    const auto centre = [&](int q) { // corners (L, B), (R, T), (R, B), (L, T)
        return Pixel((v[4 * q].position[0] + v[4 * q + 1].position[0]) / 2, middle);
    };
    // A texel by the top left corner, where no glyph falls, stands for the cleared colour.
    const uint32_t background = At({1, 1});
    EXPECT_NE(At(centre(0)), background) << "the 'a'";
    EXPECT_NE(At(centre(1)), background) << "the 'b'";
    EXPECT_EQ(At(centre(0)), At(centre(1))) << "both in the text's colour";
    // Vertex 6 is the second glyph's (R, B) corner. Two text units further right is 0.16 in clip
    // space, clear of the quad.
    EXPECT_EQ(At(Pixel(v[4 + 2].position[0] + 2, middle)), background) << "past the 'b'";
    // Vertex 4 is the second glyph's left edge. Going two units under the bottom corner leaves the
    // quads, since y grows upwards in text space.
    EXPECT_EQ(At(Pixel(v[4].position[0] + 2, v[0].position[1] - 2)), background) << "below the line";
}

// Where the glyph texture's alpha is under one half the program leaves the target alone.
TEST_F(TextPixels, TransparentGlyphTexelsDrawNothing) {
    // MakeGlyphTexture is about to replace both members, and TearDown releases only the newer
    // pair, so the first pair is kept here and released at the end of the test.
    d3d11::ID3D11Texture2D* opaque = texture_;
    d3d11::ID3D11ShaderResourceView* opaqueView = view_;
    // 100 of 255 is about 0.39, under the one half at which the program starts to write.
    MakeGlyphTexture(100);
    // Static so that the lambda can reach it without a capture. The font slot was loaded with the
    // first view, so the callback ignores its argument and returns the new one.
    static const void* clear = nullptr;
    clear = view_;
    TextRender_SetTextureViews([](const void*) { return const_cast<void*>(clear); });
    MakeText("ab");
    // The packet is still submitted: transparency is decided for each pixel by the program, not
    // when the draws are listed.
    EXPECT_EQ(DrawFrame(), 1u);
    std::vector<TextVertex> v(4 * kTextGlyphQuota);
    TextObjects_UpdateAll(0);
    ASSERT_EQ(TextRender_FillInto(v.data(), TextObjects_FrameQuota()), 2u);
    const float middle = (v[0].position[1] + v[1].position[1]) / 2;
    // The same point, the centre of the first glyph, differs from the background in the test
    // above.
    EXPECT_EQ(At(Pixel((v[0].position[0] + v[1].position[0]) / 2, middle)), At({1, 1}));
    opaqueView->Release();
    opaque->Release();
}

// The sample's glyph texture (as the sample tools write it) becomes one device texture of its
// texels, made once and kept until the fonts go.
TEST_F(TextPixels, AGlyphTextureAssetBecomesOneViewOfItsTexels) {
    tools::glyphs::GlyphTextureDesc desc;
    desc.characters = " Waflmry";
    std::vector<uint8_t> asset;
    std::string error;
    ASSERT_TRUE(tools::glyphs::BuildGlyphTexture(desc, &asset, &error)) << error;
    ASSERT_TRUE(TextGlyphTexture_Check(asset.data(), asset.size(), "Sans_en"));
    auto* view = static_cast<d3d11::ID3D11ShaderResourceView*>(TextRender_GlyphTextureView(asset.data()));
    ASSERT_NE(view, nullptr);
    // Asking twice with the same asset pointer must give the same view, not just an equal one.
    EXPECT_EQ(TextRender_GlyphTextureView(asset.data()), view) << "made once";
    EXPECT_EQ(TextRender_GlyphTextureView(nullptr), nullptr);

    auto* texture = static_cast<d3d11::ID3D11Texture2D*>(view->Resource());
    d3d11::D3D11_TEXTURE2D_DESC made{};
    texture->GetDesc(&made);
    EXPECT_EQ(made.Width, 256u);
    EXPECT_EQ(made.Height, 16u);
    // The description just checked is reused for the staging copy, so size and format match for
    // CopyResource.
    made.Usage = d3d11::D3D11_USAGE_STAGING;
    made.BindFlags = 0;
    made.CPUAccessFlags = d3d11::D3D11_CPU_ACCESS_READ;
    d3d11::ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(DxGetDevice()->CreateTexture2D(&made, nullptr, &staging), dxgi::S_OK);
    d3d11::ID3D11DeviceContext* immediate = DxGetImmediateContext();
    immediate->CopyResource(staging, texture);
    d3d11::D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(immediate->Map(staging, 0, d3d11::D3D11_MAP_READ, 0, &mapped), dxgi::S_OK);
    // Counts rows, not bytes. Rows are compared one at a time because the mapped pitch may exceed
    // the 1024 bytes of a row, while the asset's rows are packed and start 20 bytes in: row 1
    // begins at 20 + 1024 = 1044.
    uint64_t differing = 0;
    for (uint32_t y = 0; y < 16; ++y)
        differing += std::memcmp(static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                                 asset.data() + 20 + y * 256 * 4, 256 * 4) != 0;
    immediate->Unmap(staging, 0);
    staging->Release();
    EXPECT_EQ(differing, 0u) << "rows that differ from the asset";

    TextFonts_Unload(); // the fonts go, and their textures with them
    // Checked only for not being null: the old view must not be used after the unload, and a new
    // one could have the same address.
    EXPECT_NE(TextRender_GlyphTextureView(asset.data()), nullptr) << "made again for the next fonts";
}

} // namespace
} // namespace texttest
