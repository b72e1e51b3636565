// The particle draw routine on the device: a group's sprites drawn from the frame slot's sprite
// records as camera-facing quads onto the view's current colour, read back by pixels.
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/fx/particles/particle_pools.h"
#include "render/passes/programs/ren_cpu_particles.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/ren_pass_particles.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/scene/ren_particle_data.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/sampling.h"
#include "shim/d3d11/shader_bytecode.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// One id serves twice: DrawAndRead hands kColour to the draw as the view's current colour and then
// reads the same target back. If the two differed, the pixels read would come from a target the
// draw did not write.
constexpr int32_t kColour = 14; // the lit colour the draws blend onto
constexpr int32_t kDepth = 2;

// The sprite pair as the sample's shader records declare it.
DxShader SpriteShader(d3d11::D3D11_SHADER_VERSION_TYPE type) {
    // The record declares signatures and bindings, while cpuProgram selects the code the headless
    // device runs. The vertex stage takes SV_VertexID as its one input and reaches the sprite data
    // through the Sprites binding, so no vertex buffer is declared. The shader is returned by
    // value, and TearDown resets it.
    d3d11::ShaderProgram p;
    p.type = type;
    p.cpuProgram = kRenCpuParticleSprite;
    p.name = "particleSprite";
    d3d11::ShaderSignatureEntry position;
    position.semanticName = "SV_Position";
    position.systemValue = d3d11::D3D_NAME_POSITION;
    d3d11::ShaderSignatureEntry colour;
    colour.semanticName = "COLOR";
    if (type == d3d11::D3D11_SHVER_VERTEX_SHADER) {
        d3d11::ShaderSignatureEntry id;
        id.semanticName = "SV_VertexID";
        id.systemValue = d3d11::D3D_NAME_VERTEX_ID;
        p.inputs = {id};
        p.outputs = {position, colour};
        p.constantBuffers.push_back({"ParticleSpriteView", 96, 0});
        d3d11::ShaderBinding block;
        block.name = "ParticleSpriteView";
        block.type = d3d11::D3D_SIT_CBUFFER;
        d3d11::ShaderBinding sprites;
        sprites.name = "Sprites";
        sprites.type = d3d11::D3D_SIT_STRUCTURED;
        sprites.dimension = d3d11::D3D11_SRV_DIMENSION_BUFFER;
        p.bindings = {block, sprites};
    } else {
        d3d11::ShaderSignatureEntry target;
        target.semanticName = "SV_Target";
        target.systemValue = d3d11::D3D_NAME_TARGET;
        p.inputs = {position, colour};
        p.outputs = {target};
    }
    const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
    DxShader shader{};
    shader.kind = type == d3d11::D3D11_SHVER_VERTEX_SHADER ? kDxShaderVertex : kDxShaderPixel;
    DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
    // Waits for the build to end, so the shader is not copied out while it is still being built.
    DxShader_WaitBuilt(&shader);
    return shader;
}

// The fixture builds the particle memory and a server, PutSprite fills frame slot 0, and
// DrawAndRead records one draw, executes it and reads a pixel. PutSprite has to run first, since
// the draw takes its sprite from that slot.
class RenParticleSpriteDraw : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        renRegisterCpuPrograms();
        const uint32_t rings[3] = {4096, 4096, 4096};
        ASSERT_TRUE(particle::Memory_Build(rings));
        // The server is made once the particle memory exists, and TearDown destroys it before
        // Memory_Destroy. Keep the two orders mirrored.
        server_ = std::make_unique<particle::Server>();
        ASSERT_TRUE(particle::GetGpuResources()->built);
        vertex_ = SpriteShader(d3d11::D3D11_SHVER_VERTEX_SHADER);
        pixel_ = SpriteShader(d3d11::D3D11_SHVER_PIXEL_SHADER);
        particle::SetSpriteShaders(&vertex_, &pixel_);
        quads_ = DxBuffer::WaitReady(renParticleIndexBuffer(kRenParticleQuads));
        ASSERT_NE(quads_, nullptr);
        particle::SetQuadIndices(quads_);
    }
    void TearDown() override {
        // The setter was given the addresses of vertex_ and pixel_, so it gets null before the two
        // shaders are reset below.
        particle::SetSpriteShaders(nullptr, nullptr);
        server_.reset();
        particle::Memory_Destroy();
        DxShader_Reset(&vertex_);
        DxShader_Reset(&pixel_);
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }

    // Slot 0's first sprite record: a particle at `at`, `size` across, of `colour` (alpha 1).
    static void PutSprite(const float at[3], float size, const float colour[3]) {
        const particle::FrameBuffers& f = particle::GetGpuResources()->frames[0];
        ASSERT_NE(f.spriteVertices[0].buffer, nullptr);
        // The first four floats are the position and size, the last four the colour and alpha.
        // Should a record be longer than these eight floats, the rest of it is written as zeros.
        float record[kRenParticleSpriteBytes / 4] = {at[0],     at[1],     at[2],     size,
                                                     colour[0], colour[1], colour[2], 1};
        std::memcpy(f.spriteVertices[0].buffer->Bytes(), record, sizeof record);
    }

    // One draw of slot 0's first block in a view seen through `viewProjection` with the camera's
    // right and up rows, onto the cleared colour; the colour then at pixel (x, y).
    d3d11::Texel DrawAndRead(const Mat44& viewProjection, const Vec4& right, const Vec4& up, uint32_t x,
                             uint32_t y) {
        renView view{};
        view.viewProjection = viewProjection;
        view.camera = Mat44_Identity();
        view.camera.r[0] = right;
        view.camera.r[1] = up;
        renFrameView frameView{};
        frameView.view = &view;
        frameView.currentColour = kColour;
        particle::ParticleDraw draw{};
        draw.flags = particle::DrawFlags(0);
        draw.blocks = 1;
        // The entry holds the addresses of frameView and draw, the second one as an integer, so
        // both locals must stay alive until DrawParticleEntries returns.
        const tb::DrawList::Entry entry{draw.sortKey, tb::DrawList::kCallback, &frameView,
                                        reinterpret_cast<uintptr_t>(&draw), nullptr};
        const DxRenderTarget* colour = renGetTargetDescriptor(kColour, false);
        const DxRenderTarget* depth = renGetTargetDescriptor(kDepth, false);
        d3d11::Texel texel{};
        if (colour == nullptr || colour->rtv == nullptr || depth == nullptr || depth->dsv == nullptr) {
            ADD_FAILURE() << "the colour or depth target is missing";
            return texel;
        }
        d3d11::ID3D11DeviceContext* device = DxGetImmediateContext();
        const float clear[4] = {0, 0, 0, 1};
        device->ClearRenderTargetView(colour->rtv, clear);
        // Depth starts at 0 while the test's sprite lies at 0.5. A less-than depth test against
        // this clear would reject the quad and leave the centre black.
        device->ClearDepthStencilView(depth->dsv, d3d11::D3D11_CLEAR_DEPTH, 0.0f, 0);
        // BeginFrame starts an empty list, the draw is recorded into it, and the texture changes
        // when the list executes. Reading the bytes before that would show the previous contents.
        context_->BeginFrame(frame_.get());
        renPassContext pass{context_.get()};
        particle::DrawParticleEntries(pass, &entry, 1);
        DxCommandList_Execute(&context_->list, device);
        const d3d11::ID3D11Resource* texture = colour->texture;
        const d3d11::SubresourceLayout* layout = texture->Layout(0);
        if (layout == nullptr || texture->Bytes() == nullptr || x >= layout->width || y >= layout->height) {
            ADD_FAILURE() << "the colour target has no pixel " << x << ", " << y;
            return texel;
        }
        // The texel size comes from the layout: a 512-byte row of 64 texels gives 8 bytes. The
        // division relies on rows without padding, since padding would inflate the quotient.
        const uint32_t element = layout->rowPitch / layout->width;
        return d3d11::DecodeTexel(colour->rtv->Format(), texture->Bytes() + layout->offset +
                                                             size_t{y} * layout->rowPitch + x * element);
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    std::unique_ptr<particle::Server> server_;
    DxShader vertex_{}, pixel_{};
    const DxBuffer* quads_ = nullptr;
};

// The quad's winding on screen follows the camera: seen from the front or through a mirrored
// camera, a sprite covers its centre with its colour either way.
TEST_F(RenParticleSpriteDraw, ASpriteShowsItsColourWhicheverWayItsQuadWinds) {
    // With an identity view-projection the position is already in clip space, so the sprite sits
    // at the centre. At 0.5 across it spans -0.25 to 0.25, which on a 64-pixel row is pixels 24 to
    // 40. Pixel 1 of the corner check lies far outside that span.
    const float at[3] = {0.0f, 0.0f, 0.5f}, warm[3] = {1.0f, 0.5f, 0.25f};
    PutSprite(at, 0.5f, warm);
    // Negating one of the two camera rows reverses the order in which the quad's corners turn on
    // screen, so the last two cases wind opposite to the first. A rasteriser state that culled
    // either face would fail at least one case.
    const struct {
        const char* what;
        Vec4 right, up;
    } cameras[] = {
        {"facing", Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0)},
        {"mirrored", Vec4_Set(-1, 0, 0, 0), Vec4_Set(0, 1, 0, 0)},
        {"upside down", Vec4_Set(1, 0, 0, 0), Vec4_Set(0, -1, 0, 0)},
    };
    for (const auto& c : cameras) {
        const d3d11::Texel centre =
            DrawAndRead(Mat44_Identity(), c.right, c.up, rentest::kWidth / 2, rentest::kHeight / 2);
        EXPECT_NEAR(centre[0], 1.0f, 0.01f) << c.what;
        EXPECT_NEAR(centre[1], 0.5f, 0.01f) << c.what;
        EXPECT_NEAR(centre[2], 0.25f, 0.01f) << c.what;
        // A second, complete draw: DrawAndRead clears the targets again before it records.
        const d3d11::Texel corner = DrawAndRead(Mat44_Identity(), c.right, c.up, 1, 1);
        EXPECT_EQ(corner[0], 0.0f) << c.what << ": the quad covers the view's corner";
    }
}

} // namespace
