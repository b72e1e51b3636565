// An independent reference: a scene of a few hundred triangles (overlapping opaque ones, a
// depth-tested intersecting pair, triangles crossing the near plane, a stencil mask, alpha
// blending) and a textured one (a floor in perspective read through a mip chain, a slanted
// receiver of a shadow map read with a comparison sampler) drawn by the layer and by OpenGL
// through OSMesa (llvmpipe) with the same conventions: depth 0..1 and an upper-left origin
// (glClipControl). The two images must agree within one unit per channel on at least 99.9% of
// the pixels.
#include "shim/d3d11/sampling.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/d3d11/tests/raster_fixture.h"

#if WYRM_HAS_OSMESA
#include "shim/d3d11/tests/osmesa_gl.h"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace d3d11::testing {
namespace {

// Width and height of both frames. The disagreement budget scales with it: 256 * 256 / 1000 allows
// 65 pixels.
constexpr UINT kSize = 256;

// Textured passes carry texture coordinates in the colour: (u, v) for the floor, (u, v,
// reference depth) for the shadow receiver.
enum class PassKind { kOpaque, kStencilMask, kStencilTest, kBlended, kTextured, kShadowed };

// One draw call. The kind alone selects shader, depth, stencil and blend state, separately in
// DrawWithLayer and in DrawWithOsMesa, so a new kind needs matching branches in both. The vertices
// form a triangle list, three to a triangle.
struct Pass {
    PassKind kind;
    std::vector<Vertex> vertices; // clip-space positions
};

constexpr UINT kAlbedoSize = 64;
// The full chain of a 64-texel texture: 64, 32, 16, 8, 4, 2, 1, the last level being 64 >> 6 = 1.
// A larger count would shift the size down to 0.
constexpr UINT kAlbedoMips = 7;
// The disc centres and radii in ShadowDepths are in texels of this size, so changing it means
// moving them too.
constexpr UINT kShadowSize = 32;

// llvmpipe takes the LOD's log2 piecewise-linearly (exact at powers of two, up to 0.043 of a
// level above the true log2 between them), where this layer computes log2 as Direct3D defines
// it. So that the approximation stays within one unit, neighbouring mips differ by a tint of 12
// units per channel, with a gentle pattern the same in texture space on every level: a level
// chosen wrongly (or a blend off by a tenth of a level) still shows.
std::vector<std::vector<uint8_t>> AlbedoMips() {
    std::vector<std::vector<uint8_t>> mips;
    for (UINT mip = 0; mip < kAlbedoMips; ++mip) {
        const UINT size = kAlbedoSize >> mip;
        std::vector<uint8_t> texels(size * size * 4);
        const float m = static_cast<float>(mip);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                // Texel centres, not corners: each level then samples one and the same function of
                // (u, v), and only the tint tells the levels apart.
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
                const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
                const float pattern = 10.0f * std::sin(6.2831853f * u) * std::cos(6.2831853f * v);
                uint8_t* texel = &texels[(y * size + x) * 4];
                // The constants keep each channel inside a byte, so the casts cannot wrap: over
                // mips 0 to 6 with a pattern of at most 10 either way, red stays within 50 to 142,
                // green within 108 to 220 and blue within 90 to 146. The 1x1 level has u = v =
                // 0.5, where the sine is about 0, and comes out as (132, 128, 136).
                texel[0] = static_cast<uint8_t>(std::lround(60.0f + 12.0f * m + pattern));
                texel[1] = static_cast<uint8_t>(std::lround(200.0f - 12.0f * m + 2.0f * pattern * u));
                texel[2] = static_cast<uint8_t>(std::lround(100.0f + 6.0f * m - pattern * v));
                texel[3] = 255;
            }
        mips.push_back(std::move(texels));
    }
    return mips;
}

// Depths of a few casters of different heights over an empty (1.0) map.
std::vector<float> ShadowDepths() {
    // Centre and radius in texels, depth as stored in the map. The discs do not overlap, and the
    // minimum taken below would make the nearer one win if they did.
    struct Disc {
        float x, y, radius, depth;
    } discs[] = {{8, 8, 6, 0.3f}, {22, 10, 5, 0.55f}, {12, 22, 7, 0.45f}, {25, 24, 4, 0.7f}};
    std::vector<float> depths(kShadowSize * kShadowSize, 1.0f);
    for (UINT y = 0; y < kShadowSize; ++y)
        for (UINT x = 0; x < kShadowSize; ++x)
            for (const Disc& disc : discs) {
                const float dx = static_cast<float>(x) + 0.5f - disc.x,
                            dy = static_cast<float>(y) + 0.5f - disc.y;
                // Texel (8, 8) has its centre 0.5 from the first disc's on both axes, 0.5 < 36,
                // and gets 0.3; texel (0, 0) is 7.5 away on both, 112.5, and keeps the empty 1.0.
                if (dx * dx + dy * dy < disc.radius * disc.radius)
                    depths[y * kShadowSize + x] = std::min(depths[y * kShadowSize + x], disc.depth);
            }
    return depths;
}

// A floor in perspective (view-space y = -1, z from 1 to 40, projected with a 90 degree field of
// view, near 0.5, far 40) whose texture repeats every two units, so its lower rows magnify and
// its far rows reach the last mips; above it a receiver slanted away from the viewer whose
// reference depth grows from 0.2 at its top to 0.8 at its bottom.
std::vector<Pass> TexturedScene() {
    auto floor = [](float x, float z) {
        // Clip-space z for w = z: at the near plane 0.5 it is 0, at z = 40 it is 39.5 * 40 / 39.5
        // = 40, which divides to depth 1. The near edge at z = 1 lands on y = -1, the bottom of
        // the frame, the far edge at y = -1/40, just below the middle.
        const float depth = (z - 0.5f) * 40.0f / 39.5f;
        return Vertex{{x, -1.0f, depth, z}, {x * 0.5f, z * 0.5f, 0.0f, 0.0f}};
    };
    Pass textured{PassKind::kTextured, {}};
    // At z = 1 the floor's x of -6 to 6 reaches far beyond the frame's sides, so this pass also
    // exercises clipping there. Its u runs from -3 to 3 and v from 0.5 to 20, which needs the
    // wrapping address mode.
    textured.vertices = {floor(-6, 40), floor(6, 40), floor(-6, 1), floor(-6, 1), floor(6, 40), floor(6, 1)};
    auto receiver = [](float x, float y, float w, float u, float v) {
        // x and y are given as they should appear after the divide, hence the products with w. The
        // third colour component is the reference depth. Against the discs it gives each outcome:
        // the 0.55 disc ends at v = 15/32, where the reference is 0.48, and stays lit; the 0.45
        // disc starts at the same v and is in shadow throughout; the 0.3 and 0.7 discs are crossed
        // part way, at v = 1/6 and v = 5/6.
        return Vertex{{x * w, y * w, 0.5f * w, w}, {u, v, 0.2f + 0.6f * v, 0.0f}};
    };
    Pass shadowed{PassKind::kShadowed, {}};
    // The top edge has w = 2.5 and the bottom w = 1, so coordinates interpolated without
    // perspective would show as a difference. The receiver stays above y = 0.05 and the floor
    // below y = -0.025: the two passes never cover the same pixel.
    const Vertex topLeft = receiver(-0.9f, 0.95f, 2.5f, 0, 0), topRight = receiver(0.9f, 0.95f, 2.5f, 1, 0);
    const Vertex bottomLeft = receiver(-1.0f, 0.05f, 1.0f, 0, 1),
                 bottomRight = receiver(1.0f, 0.05f, 1.0f, 1, 1);
    shadowed.vertices = {topLeft, topRight, bottomLeft, bottomLeft, topRight, bottomRight};
    return {textured, shadowed};
}

// Builds 160 opaque triangles, one mask triangle, a full-frame quad and 100 blended triangles. The
// pass order matters: the quad reads the stencil left by the mask, and the blended triangles are
// tested against the depth left by the opaque ones and mix with the colours already there.
std::vector<Pass> Scene() {
    // A fixed seed gives the same scene on each run of a build. The sequence is shared by
    // positions and colours, so one more or one fewer call to next() changes everything generated
    // after it.
    uint32_t seed = 2024;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The top 24 bits over 2^24 give a
        // value in [0, 1) that a float holds exactly: the first call turns 2024 into 87935527,
        // whose 24 bits are 343498, or about 0.0205.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    auto vertex = [&](float x, float y, float z, float w, float alpha) {
        // Multiplying by w cancels the later divide, so the caller's x, y and z are the final ones
        // while w still bends the colour interpolation. Corners with different w therefore test
        // perspective correction.
        return Vertex{{x * w, y * w, z * w, w}, {next(), next(), next(), alpha}};
    };
    std::vector<Pass> passes;
    Pass opaque{PassKind::kOpaque, {}};
    for (int i = 0; i < 150; ++i) {
        // Centres reach 1.1, past the frame's edge at 1, so some triangles may be cut by it.
        // Corners lie within half of size from the centre, and size runs from 0.05 to 0.45.
        const float cx = next() * 2.2f - 1.1f, cy = next() * 2.2f - 1.1f, size = 0.05f + next() * 0.4f;
        for (int k = 0; k < 3; ++k)
            opaque.vertices.push_back(vertex(cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size,
                                             0.1f + next() * 0.8f, 0.5f + next() * 1.5f, 1.0f));
    }
    // An intersecting pair, then triangles whose far corner lies behind the near plane.
    for (float slope : {0.6f, -0.6f}) {
        // Both triangles have the same outline and opposite tilts: with slope 0.6 the depth goes
        // from 0.26 on the left to 0.74 on the right, with -0.6 the other way. They meet at depth
        // 0.5 along x = 0, so each must win one half of the outline.
        opaque.vertices.push_back(vertex(-0.9f, -0.2f, 0.5f - slope * 0.4f, 1.0f, 1.0f));
        opaque.vertices.push_back(vertex(0.9f, -0.2f, 0.5f + slope * 0.4f, 1.0f, 1.0f));
        opaque.vertices.push_back(vertex(0.0f, 0.4f, 0.5f, 1.0f, 1.0f));
    }
    for (int i = 0; i < 8; ++i) {
        const float x = -0.9f + 0.22f * static_cast<float>(i);
        // Written out as raw clip coordinates, w included, rather than through vertex(). The bases
        // are 0.2 wide at steps of 0.22, which leaves gaps between the eight triangles.
        opaque.vertices.push_back(Vertex{{x, -0.9f, 0.05f, 1.0f}, {next(), next(), next(), 1.0f}});
        opaque.vertices.push_back(Vertex{{x + 0.2f, -0.9f, 0.05f, 1.0f}, {next(), next(), next(), 1.0f}});
        // z = -0.6 with w = 0.5 is behind the near plane at z = 0. The edges cross it 0.05 / 0.65
        // = 1/13 of the way up, where y / w is about -0.83, so what remains is a strip from -0.9
        // to -0.83, some nine pixels high. A rasterizer that divided without clipping would draw
        // up to y = 0.9.
        opaque.vertices.push_back(
            Vertex{{x * 0.5f, 0.9f * 0.5f, -0.6f, 0.5f}, {next(), next(), next(), 1.0f}});
    }
    passes.push_back(opaque);
    Pass mask{PassKind::kStencilMask, {}};
    // Its colours are never written, since both renderers mask colour off here, but making them
    // still advances the random sequence.
    mask.vertices = {vertex(-0.7f, 0.7f, 0.5f, 1, 1), vertex(0.7f, 0.5f, 0.5f, 1, 1),
                     vertex(0.1f, -0.6f, 0.5f, 1, 1)};
    passes.push_back(mask);
    Pass masked{PassKind::kStencilTest, {}};
    // Covers the whole frame, so the pixels that change are exactly those the mask marked. The
    // depth of 0.01 has no effect, as depth testing is off for this pass.
    masked.vertices = {vertex(-1, 1, 0.01f, 1, 1),  vertex(1, 1, 0.01f, 1, 1), vertex(-1, -1, 0.01f, 1, 1),
                       vertex(-1, -1, 0.01f, 1, 1), vertex(1, 1, 0.01f, 1, 1), vertex(1, -1, 0.01f, 1, 1)};
    passes.push_back(masked);
    Pass blended{PassKind::kBlended, {}};
    for (int i = 0; i < 100; ++i) {
        const float cx = next() * 2.0f - 1.0f, cy = next() * 2.0f - 1.0f, size = 0.1f + next() * 0.6f;
        // One alpha for the three corners, from 0.25 up to 0.75, so that neither the source nor
        // what lies beneath dominates entirely.
        const float alpha = 0.25f + next() * 0.5f;
        for (int k = 0; k < 3; ++k)
            blended.vertices.push_back(vertex(cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size,
                                              0.05f + next() * 0.9f, 0.5f + next(), alpha));
    }
    passes.push_back(blended);
    return passes;
}

// Draws the passes through the layer. SetUp registers the two texture-reading programs,
// BindTextures makes their inputs, and DrawWithLayer returns the frame as tightly packed RGBA
// rows, the same form glReadPixels gives.
class ReferenceTest : public RasterTest {
public:
    // The numbers join SetUp, which registers a pixel stage under each, to DrawWithLayer, which
    // asks for shaders by the same numbers. They must differ from each other and from those of
    // other registered programs.
    static constexpr UINT kAlbedoProgram = 210;
    static constexpr UINT kShadowProgram = 211;

    static bool SampleAlbedo(const PixelStageInput& in, PixelStageOutput& out) {
        // The derivatives are passed explicitly because Sample takes the gradients that choose the
        // mip level as arguments; in the GLSL counterpart texture() derives them itself.
        const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
        const Texel texel = Sample(in.bound.resources[0], in.bound.samplers[0],
                                   {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0}, {dx.v[0], dx.v[1], 0, 0},
                                   {dy.v[0], dy.v[1], 0, 0});
        out.targets[0] = {{texel[0], texel[1], texel[2], texel[3]}};
        return true;
    }
    static bool SampleShadow(const PixelStageInput& in, PixelStageOutput& out) {
        const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
        // The third component is the reference depth, the place where GLSL's sampler2DShadow
        // expects it in varyingColour.xyz.
        const float lit = SampleCmp(in.bound.resources[1], in.bound.samplers[1],
                                    {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0}, in.varyings[0].v[2],
                                    {dx.v[0], dx.v[1], 0, 0}, {dy.v[0], dy.v[1], 0, 0});
        // lit goes from 0 to 1 and moves the colour from (0.2, 0.3, 0.6) to (0.9, 0.8, 0.3). The
        // shader text in DrawWithOsMesa repeats these constants, so change both together.
        out.targets[0] = {{0.2f + 0.7f * lit, 0.3f + 0.5f * lit, 0.6f - 0.3f * lit, 1.0f}};
        return true;
    }

    void SetUp() override {
        RasterTest::SetUp();
        CpuStages stages;
        stages.vertex = &PassThrough;
        // The one varying is the vertex colour, which carries the texture coordinates; both pixel
        // stages read it at index 0.
        stages.varyingCount = 1;
        stages.pixel = &SampleAlbedo;
        RegisterCpuStages(kAlbedoProgram, stages);
        stages.pixel = &SampleShadow;
        RegisterCpuStages(kShadowProgram, stages);
    }

    // The albedo's mip chain in slot 0 (trilinear, wrapping), the shadow map's float view of a
    // 32-bit depth texture in slot 1 (bilinear comparison: reference <= stored depth).
    void BindTextures() {
        const std::vector<std::vector<uint8_t>> mips = AlbedoMips();
        ID3D11Texture2D* albedo = Texture2D(kAlbedoSize, kAlbedoSize, DXGI_FORMAT_R8G8B8A8_UNORM,
                                            D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, kAlbedoMips);
        // With a single array slice the subresource index equals the mip number. The row pitch
        // halves with the level, from 256 bytes down to 4.
        for (UINT mip = 0; mip < kAlbedoMips; ++mip)
            context_->UpdateSubresource(albedo, mip, nullptr, mips[mip].data(), (kAlbedoSize >> mip) * 4, 0);
        // Typeless, because Direct3D 11 lets one texture be both a depth buffer and a shader input
        // only through such a format, each view then naming its own.
        ID3D11Texture2D* shadow = Texture2D(kShadowSize, kShadowSize, DXGI_FORMAT_R32_TYPELESS,
                                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL);
        const std::vector<float> depths = ShadowDepths();
        // Stored directly, since Direct3D 11 does not allow UpdateSubresource on a depth-stencil
        // texture. Going row by row leaves the texture free to have a pitch other than 128 bytes.
        for (UINT y = 0; y < kShadowSize; ++y)
            std::memcpy(shadow->ElementAt(0, 0, y, 0), &depths[y * kShadowSize], kShadowSize * 4);
        ID3D11ShaderResourceView* views[2] = {};
        ASSERT_EQ(device_->CreateShaderResourceView(albedo, nullptr, &views[0]), S_OK);
        // An explicit description is needed here: a null one takes the texture's own format, and a
        // typeless format cannot be viewed as it is. The albedo can use null and gets its whole
        // mip chain.
        D3D11_SHADER_RESOURCE_VIEW_DESC shadowView{DXGI_FORMAT_R32_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
        shadowView.Texture2D = {0, 1};
        ASSERT_EQ(device_->CreateShaderResourceView(shadow, &shadowView, &views[1]), S_OK);
        Own(views[0]);
        Own(views[1]);
        // No bias and no upper limit on the level, so the derivatives alone choose between the
        // seven mips. The texture parameters in DrawWithOsMesa must describe the same filter and
        // wrapping.
        D3D11_SAMPLER_DESC trilinear{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                     D3D11_TEXTURE_ADDRESS_WRAP,
                                     D3D11_TEXTURE_ADDRESS_WRAP,
                                     D3D11_TEXTURE_ADDRESS_WRAP,
                                     0.0f,
                                     1,
                                     D3D11_COMPARISON_NEVER,
                                     {},
                                     0.0f,
                                     D3D11_FLOAT32_MAX};
        D3D11_SAMPLER_DESC comparison = trilinear;
        comparison.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT;
        // Clamping keeps the filter from mixing in texels of the opposite edge; the receiver's
        // coordinates run over the full 0 to 1.
        comparison.AddressU = comparison.AddressV = comparison.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        comparison.ComparisonFunc = D3D11_COMPARISON_LESS_EQUAL;
        ID3D11SamplerState* samplers[2] = {};
        ASSERT_EQ(device_->CreateSamplerState(&trilinear, &samplers[0]), S_OK);
        ASSERT_EQ(device_->CreateSamplerState(&comparison, &samplers[1]), S_OK);
        Own(samplers[0]);
        Own(samplers[1]);
        context_->PSSetShaderResources(0, 2, views);
        context_->PSSetSamplers(0, 2, samplers);
    }

    /// The frame's bytes; `drawn` (when given) takes the colour target.
    std::vector<uint8_t> DrawWithLayer(const std::vector<Pass>& passes, ID3D11Texture2D** drawn = nullptr) {
        ID3D11Texture2D* colour = nullptr;
        ID3D11Texture2D* depth = nullptr;
        ID3D11RenderTargetView* target = Target(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, &colour);
        // The same 24 depth and 8 stencil bits that the OSMesa context asks for, so that both
        // sides round depth to the same precision.
        ID3D11DepthStencilView* depthView = Depth(kSize, kSize, DXGI_FORMAT_D24_UNORM_S8_UINT, &depth);
        context_->OMSetRenderTargets(1, &target, depthView);
        Pipeline(kSize, kSize);
        const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        context_->ClearRenderTargetView(target, clear);
        // Cleared once, before the loop: depth and stencil must survive from pass to pass, and the
        // mask pass relies on a stencil of 0 outside its triangle.
        context_->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
        BindTextures();
        ID3D11PixelShader* colourShader = PixelShader(kColorProgram);
        ID3D11PixelShader* albedoShader = PixelShader(kAlbedoProgram);
        ID3D11PixelShader* shadowShader = PixelShader(kShadowProgram);
        for (const Pass& pass : passes) {
            context_->PSSetShader(pass.kind == PassKind::kTextured   ? albedoShader
                                  : pass.kind == PassKind::kShadowed ? shadowShader
                                                                     : colourShader,
                                  nullptr, 0);
            const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                  D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
            // Each pass starts again from the opaque state and changes only what its kind needs,
            // so nothing carries over from the previous pass.
            D3D11_DEPTH_STENCIL_DESC ds{
                TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xFF, 0xFF, keep, keep};
            D3D11_BLEND_DESC blend{};
            blend.RenderTarget[0] = {
                FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
                D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF};
            if (pass.kind == PassKind::kStencilMask) {
                ds.DepthEnable = FALSE;
                ds.StencilEnable = TRUE;
                // Replaces the stencil with the reference value, 1, given to
                // OMSetDepthStencilState below. Both faces are set so that the winding of the
                // triangle makes no difference.
                ds.FrontFace.StencilPassOp = ds.BackFace.StencilPassOp = D3D11_STENCIL_OP_REPLACE;
                blend.RenderTarget[0].RenderTargetWriteMask = 0;
            }
            if (pass.kind == PassKind::kStencilTest) {
                ds.DepthEnable = FALSE;
                ds.StencilEnable = TRUE;
                // Passes only where the mask left 1. The operations remain KEEP, so the mask
                // itself is not changed by the quad.
                ds.FrontFace.StencilFunc = ds.BackFace.StencilFunc = D3D11_COMPARISON_EQUAL;
            }
            if (pass.kind == PassKind::kBlended) {
                // Depth is still tested but not written: blended triangles hide behind opaque
                // ones, never behind each other, and mix in list order.
                ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
                // Alpha uses ONE rather than SRC_ALPHA as its source factor: 0.25 over an opaque
                // pixel gives 0.25 + 1 * 0.75 = 1, so the frame's alpha stays at 1.
                blend.RenderTarget[0] = {TRUE,
                                         D3D11_BLEND_SRC_ALPHA,
                                         D3D11_BLEND_INV_SRC_ALPHA,
                                         D3D11_BLEND_OP_ADD,
                                         D3D11_BLEND_ONE,
                                         D3D11_BLEND_INV_SRC_ALPHA,
                                         D3D11_BLEND_OP_ADD,
                                         0xF};
            }
            ID3D11DepthStencilState* depthState = nullptr;
            // EXPECT rather than ASSERT, because gtest's ASSERT macros return no value and this
            // method must return the bytes.
            EXPECT_EQ(device_->CreateDepthStencilState(&ds, &depthState), S_OK);
            context_->OMSetDepthStencilState(Own(depthState), 1);
            ID3D11BlendState* blendState = nullptr;
            EXPECT_EQ(device_->CreateBlendState(&blend, &blendState), S_OK);
            context_->OMSetBlendState(Own(blendState), nullptr, 0xFFFFFFFF);
            Draw(pass.vertices, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        }
        // Rows are copied one at a time to drop any padding in the texture, as ExpectAgreement
        // indexes the result with a pitch of exactly kSize * 4.
        std::vector<uint8_t> pixels(kSize * kSize * 4);
        for (UINT y = 0; y < kSize; ++y)
            std::memcpy(&pixels[y * kSize * 4], colour->ElementAt(0, 0, y, 0), kSize * 4);
        if (drawn != nullptr) *drawn = colour;
        return pixels;
    }
};

#if WYRM_HAS_OSMESA

} // namespace
} // namespace d3d11::testing

// OSMesa keeps a few allocations of its own for the process's life; the leak checker is told.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by its C name, so it must have external linkage;
    // that is why the unnamed namespace is closed before it and reopened after. The pattern
    // matches leaks whose stack passes through the library.
    return "leak:libOSMesa.so\n";
}

namespace d3d11::testing {
namespace {

// Null when OSMesa cannot make a core context with glClipControl.
bool DrawWithOsMesa(const std::vector<Pass>& passes, std::vector<uint8_t>* pixels) {
    // Name and value pairs ended by a single 0. Version 4.5 is the first whose core includes
    // glClipControl.
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_RGBA,
                              OSMESA_DEPTH_BITS,
                              24,
                              OSMESA_STENCIL_BITS,
                              8,
                              OSMESA_PROFILE,
                              OSMESA_CORE_PROFILE,
                              OSMESA_CONTEXT_MAJOR_VERSION,
                              4,
                              OSMESA_CONTEXT_MINOR_VERSION,
                              5,
                              0};
    OSMesaContext context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (context == nullptr) return false;
    // OSMesa renders into this memory for as long as the context is current, so it has to live
    // until the context is destroyed at the end.
    std::vector<uint8_t> buffer(kSize * kSize * 4);
    if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kSize, kSize)) {
        OSMesaDestroyContext(context);
        return false;
    }
    Gl gl;
    // A missing entry point is reported as false, like a missing context, and the caller turns
    // both into a skipped test rather than a failed one.
    if (gl.glClipControl == nullptr || gl.glCreateShader == nullptr) {
        OSMesaDestroyContext(context);
        return false;
    }
    // Matches Direct3D in two ways: depth after the divide covers 0 to 1 instead of -1 to 1, and y
    // = +1 maps to window row 0, so glReadPixels later returns the top row first and needs no
    // flip.
    gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    const char* vertexSource = "#version 330 core\n"
                               "layout(location = 0) in vec4 position;\n"
                               "layout(location = 1) in vec4 colour;\n"
                               "out vec4 varyingColour;\n"
                               "void main() { gl_Position = position; varyingColour = colour; }\n";
    // One program serves the passes, switched by mode. As mode is a uniform, neighbouring pixels
    // take the same branch and the implicit derivatives in texture() are defined.
    const char* pixelSource =
        "#version 330 core\n"
        "uniform int mode;\n"
        "uniform sampler2D albedo;\n"
        "uniform sampler2DShadow shadow;\n"
        "in vec4 varyingColour;\n"
        "out vec4 result;\n"
        "void main() {\n"
        "    if (mode == 1) {\n"
        "        result = texture(albedo, varyingColour.xy);\n"
        "    } else if (mode == 2) {\n"
        "        float lit = texture(shadow, varyingColour.xyz);\n"
        "        result = vec4(0.2 + 0.7 * lit, 0.3 + 0.5 * lit, 0.6 - 0.3 * lit, 1.0);\n"
        "    } else {\n"
        "        result = varyingColour;\n"
        "    }\n"
        "}\n";
    const GLuint program = gl.glCreateProgram();
    for (auto [kind, source] :
         {std::pair{GL_VERTEX_SHADER, vertexSource}, std::pair{GL_FRAGMENT_SHADER, pixelSource}}) {
        const GLuint shader = gl.glCreateShader(kind);
        gl.glShaderSource(shader, 1, &source, nullptr);
        gl.glCompileShader(shader);
        gl.glAttachShader(program, shader);
    }
    gl.glLinkProgram(program);
    GLint linked = 0;
    // Only the link is checked: a shader that failed to compile makes the link fail too.
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    gl.glUseProgram(program);
    // glUniform1i acts on the program in use, so these come after glUseProgram. Units 0 and 1
    // correspond to the layer's slots 0 and 1.
    gl.glUniform1i(gl.glGetUniformLocation(program, "albedo"), 0);
    gl.glUniform1i(gl.glGetUniformLocation(program, "shadow"), 1);
    const GLint mode = gl.glGetUniformLocation(program, "mode");
    GLuint textures[2] = {};
    gl.glGenTextures(2, textures);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
    const std::vector<std::vector<uint8_t>> mips = AlbedoMips();
    for (UINT mip = 0; mip < kAlbedoMips; ++mip) {
        const GLsizei size = static_cast<GLsizei>(kAlbedoSize >> mip);
        gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(mip), GL_RGBA8, size, size, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, mips[mip].data());
    }
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(kAlbedoMips - 1));
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, textures[1]);
    const std::vector<float> depths = ShadowDepths();
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT,
                    GL_FLOAT, depths.data());
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Without the compare mode, reading a depth texture through sampler2DShadow is undefined.
    // GL_LEQUAL compares reference <= stored depth, the same direction as the layer's LESS_EQUAL.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    GLuint array = 0, vertexBuffer = 0;
    gl.glGenVertexArrays(1, &array);
    // A core profile has no default vertex array, so one must be bound before attributes are set
    // or anything is drawn.
    gl.glBindVertexArray(array);
    gl.glGenBuffers(1, &vertexBuffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    // The colour starts 16 bytes in, after the four position floats. The attributes remember the
    // buffer bound now, so the loop can refill that buffer for each pass without setting them
    // again.
    gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glViewport(0, 0, kSize, kSize);
    gl.glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    gl.glClearDepth(1.0);
    gl.glClearStencil(0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (const Pass& pass : passes) {
        // Resets what any kind may change, the counterpart of the fresh descriptions in
        // DrawWithLayer; otherwise the mask pass would leave colour writes off for the quad.
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_LESS);
        gl.glDepthMask(GL_TRUE);
        gl.glDisable(GL_STENCIL_TEST);
        gl.glDisable(GL_BLEND);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glUniform1i(mode, pass.kind == PassKind::kTextured ? 1 : pass.kind == PassKind::kShadowed ? 2 : 0);
        if (pass.kind == PassKind::kStencilMask || pass.kind == PassKind::kStencilTest) {
            gl.glDisable(GL_DEPTH_TEST);
            gl.glEnable(GL_STENCIL_TEST);
            const bool masking = pass.kind == PassKind::kStencilMask;
            gl.glStencilFunc(masking ? GL_ALWAYS : GL_EQUAL, 1, 0xFF);
            // The third operation applies when the stencil test passes and depth testing is off,
            // as it is here, so the mask writes 1 and the quad writes nothing.
            gl.glStencilOp(GL_KEEP, GL_KEEP, masking ? GL_REPLACE : GL_KEEP);
            if (masking) gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        }
        if (pass.kind == PassKind::kBlended) {
            gl.glDepthMask(GL_FALSE);
            gl.glEnable(GL_BLEND);
            gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(pass.vertices.size() * sizeof(Vertex)),
                        pass.vertices.data(), GL_STATIC_DRAW);
        gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(pass.vertices.size()));
    }
    pixels->assign(kSize * kSize * 4, 0);
    gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    gl.glFinish();
    // OpenGL holds an error until it is read, so this one check also covers the setup and draw
    // calls above.
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    OSMesaDestroyContext(context);
    return true;
}

// Draws the passes both ways and counts pixels whose channels differ by more than one unit. With
// a `png` name the layer's frame is written as a PNG under the test's temporary directory (the
// OSMesa frame beside it, for a look at failures) and the PNG's pixels are what is compared.
void ExpectAgreement(ReferenceTest& test, const std::vector<Pass>& passes, const char* png = nullptr) {
    // ASSERT_ and GTEST_SKIP return from this function only, not from the test that called it, so
    // it should be the last thing a test does.
    ID3D11Texture2D* colour = nullptr;
    std::vector<uint8_t> ours = test.DrawWithLayer(passes, &colour);
    std::vector<uint8_t> reference;
    if (!DrawWithOsMesa(passes, &reference))
        GTEST_SKIP() << "OSMesa gives no core context with glClipControl";
    if (png != nullptr) {
        const std::string path = ::testing::TempDir() + png + ".png";
        ASSERT_TRUE(WriteTexturePng(colour, path.c_str())) << path;
        const std::string osMesaPath = ::testing::TempDir() + png + "_osmesa.png";
        EXPECT_NE(stbi_write_png(osMesaPath.c_str(), kSize, kSize, 4, reference.data(), kSize * 4), 0);
        int width = 0, height = 0, channels = 0;
        // Asks for four channels whatever the file stores, so the byte count matches the layer's
        // frame.
        unsigned char* loaded = stbi_load(path.c_str(), &width, &height, &channels, 4);
        ASSERT_NE(loaded, nullptr) << path;
        ASSERT_EQ(width, static_cast<int>(kSize));
        ASSERT_EQ(height, static_cast<int>(kSize));
        const std::vector<uint8_t> written(loaded, loaded + kSize * kSize * 4);
        stbi_image_free(loaded);
        EXPECT_EQ(written, ours) << "the PNG holds other bytes than the target";
        ours = written;
    }
    size_t differing = 0;
    int worst = 0;
    for (size_t pixel = 0; pixel < kSize * kSize; ++pixel) {
        int largest = 0;
        // Alpha counts as well. A pixel is judged by its worst channel and counted at most once,
        // however many channels are off.
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(ours[pixel * 4 + c] - reference[pixel * 4 + c]));
        worst = std::max(worst, largest);
        if (largest > 1) ++differing;
    }
    // The textured scene's few two-unit pixels come from llvmpipe's 8-bit fixed-point filter
    // weights for 8-bit textures (they vanish with GALLIVM_PERF=no_aos_sampling).
    EXPECT_LE(differing, kSize * kSize / 1000) << "worst difference " << worst;
    // Prints the figures on request even when the test passes, which shows how much of the
    // 65-pixel budget is in use.
    if (std::getenv("WYRM_REFERENCE_FIGURES") != nullptr)
        std::printf("%zu pixels differ by more than one unit, worst %d\n", differing, worst);
}

TEST_F(ReferenceTest, TheSceneMatchesOpenGlThroughOsMesa) {
    ExpectAgreement(*this, Scene());
}

TEST_F(ReferenceTest, TexturedSceneMatchesOpenGlThroughOsMesa) {
    // The name makes this test compare the pixels read back from the PNG, so it covers writing the
    // file as well as drawing.
    ExpectAgreement(*this, TexturedScene(), "wyrm_reference_textured");
}

#else

// The same test names as in the OSMesa build, so that a build without the library reports them as
// skipped instead of not listing them.
TEST_F(ReferenceTest, TheSceneMatchesOpenGlThroughOsMesa) {
    GTEST_SKIP() << "built without OSMesa (libosmesa6-dev)";
}

TEST_F(ReferenceTest, TexturedSceneMatchesOpenGlThroughOsMesa) {
    GTEST_SKIP() << "built without OSMesa (libosmesa6-dev)";
}

#endif

} // namespace
} // namespace d3d11::testing
