/*
 * Runs subsurface scattering as two compute passes over the screen tiles, the second reading what
 * the first left in the temporary target. Execute fills one G-buffer table, builds the kernel from
 * the shared settings, then packs two direction blocks that carry the same kernel but different
 * sample offsets and input textures. Those fills also decide the path: if either lacks finite
 * offsets, or scattering is off, a copy replaces the first pass. Constants and handles are written
 * at fixed byte offsets, so the writes here must stay in step with the shader's layout.
 * LoadShaders has to supply the three shaders before Execute binds them.
 */
#include "render/passes/ren_pass_ssss.h"

#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/reflections/ren_reflection.h"
#include "render/ren/reflections/ren_refraction.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Target ids for renGetTargetDescriptor. kLight is both the first input and the final output, so
// the result replaces the lighting in place.
constexpr int32_t kLight = 14, kLightSpecular = 15, kTemp = 28, kRefraction = 31, kLuminanceDown0 = 60;

// Shared by the settings accessor, the block fill and Execute. A change made through the reference
// is picked up by the next Execute, with no locking here.
renSsssSettings g_ssss;

// A two-dimensional Gaussian of variance v at distance r; the constant is about 1 / (2 pi). v is a
// divisor, so it must not be zero.
float Gaussian(float v, float r) {
    return std::exp(-r * r / (2.0f * v)) * 0.15923566f / v;
}

void SsssFloat(uint8_t* b, uint32_t at, float v) {
    std::memcpy(b + at, &v, 4);
}
void SsssInt(uint8_t* b, uint32_t at, int32_t v) {
    std::memcpy(b + at, &v, 4);
}
// Writes the pointer value itself, not what it points to. The handle slots lie 8 bytes apart,
// which relies on 64-bit pointers.
void SsssHandle(uint8_t* b, uint32_t at, const void* h) {
    std::memcpy(b + at, &h, sizeof h);
}

const DxRenderTarget* SsssTarget(int32_t id) {
    return renGetTargetDescriptor(id, false);
}
const void* SsssSrv(int32_t id) {
    const DxRenderTarget* t = SsssTarget(id);
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const void* SsssUav(int32_t id) {
    const DxRenderTarget* t = SsssTarget(id);
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}

// An empty buffer yields a null handle without asking for its objects.
const void* SsssBufferSrv(int32_t which) {
    const DxBuffer& b = renForwardPlusBuffer(which);
    const DxBuffer* o = b.size > 0 ? DxBuffer::GetObjects(&b) : nullptr;
    return o != nullptr ? static_cast<const void*>(o->srv) : nullptr;
}

} // namespace

renSsssSettings& renSsssSettingsRef() {
    return g_ssss;
}

void renSsssKernel(const renSsssSettings& s, float out[kRenSsssSamples][4]) {
    float x[kRenSsssSamples];
    for (int i = 0; i < kRenSsssSamples; ++i) {
        // Spaces the samples evenly over -3 to 3, then squares them with the sign kept, so they
        // crowd towards the centre: sample 0 lands at -3, sample 1 at about -1.53, sample 2 at
        // -0.55 and sample 3 at -0.06.
        const float o = static_cast<float>(i) * 6.0f / 7.0f - 3.0f;
        x[i] = (o < 0.0f ? -1.0f : 1.0f) * o * o / 3.0f;
    }
    float samples[kRenSsssSamples][4];
    for (int i = 0; i < kRenSsssSamples; ++i) {
        const float before = i > 0 ? x[i - 1] : 0.0f;
        const float after = i + 1 < kRenSsssSamples ? x[i + 1] : 0.0f;
        // Half the distance to both neighbours is the width a sample stands for, which makes up
        // for the uneven spacing. Sample 1 gets (1.47 + 0.98) / 2, about 1.22.
        const float area = (std::fabs(x[i] - before) + std::fabs(x[i] - after)) / 2.0f;
        for (int c = 0; c < 3; ++c) {
            // A larger falloff shrinks the distance and so widens that channel's blur. The small
            // addend keeps a falloff of zero from dividing by zero.
            const float r = x[i] / (s.falloff[c] + 0.001f);
            float p = 0.0f;
            for (int row = 1; row < 6; ++row) p += s.profile[row][0] * Gaussian(s.profile[row][3], r);
            samples[i][c] = area * p;
        }
        samples[i][3] = x[i];
    }
    // The centre sample goes first; the others keep their order.
    const int order[kRenSsssSamples] = {4, 0, 1, 2, 3, 5, 6, 7};
    float sum[3] = {};
    for (int i = 0; i < kRenSsssSamples; ++i) {
        for (int k = 0; k < 4; ++k) out[i][k] = samples[order[i]][k];
        for (int c = 0; c < 3; ++c) sum[c] += out[i][c];
    }
    for (int c = 0; c < 3; ++c) {
        // A profile that sums to nothing leaves the channel unnormalised.
        const float scale = sum[c] > 0.0f && std::isfinite(sum[c]) ? 1.0f / sum[c] : 1.0f;
        for (int i = 0; i < kRenSsssSamples; ++i) out[i][c] *= scale;
    }
    // Blends the centre weight from 1 towards its normalised value by strength, while the loop
    // below scales the others by the same strength, so a normalised channel still sums to 1. With
    // a centre of 0.4 and strength 0.5, the centre becomes 0.7 and the others total 0.3.
    for (int c = 0; c < 3; ++c) out[0][c] = 1.0f + (out[0][c] - 1.0f) * s.strength[c];
    out[0][3] = 1.0f;
    for (int i = 1; i < kRenSsssSamples; ++i) {
        for (int c = 0; c < 3; ++c) out[i][c] *= s.strength[c];
        // Brings the outermost offsets from -3 and 3 to -1 and 1.
        out[i][3] *= 0.33333334f;
    }
}

// On failure `out` is left untouched, so the caller must have initialised it.
bool renSsssSampleOffsets(float scatterWidth, float verticalScale, float width, float height, bool vertical,
                          float out[16][2]) {
    if (verticalScale == 0.0f || !std::isfinite(verticalScale) || width <= 0.0f || height <= 0.0f)
        return false;
    const float b = scatterWidth * verticalScale; // scatter width / (1 / scale)
    for (int k = 0; k < 16; ++k) {
        const float f = static_cast<float>(k) * 1.618034f;
        // The fractional part of golden-ratio multiples spreads the angles over a quarter turn
        // without repeating: k = 0 gives 0, k = 1 gives 0.618 of it, k = 2 gives 0.236.
        const float theta = (f - std::floor(f)) * 1.5707964f;
        const float c = std::cos(theta), s = std::sin(theta);
        // The two directions are perpendicular before the division by the target size: at k = 0
        // the horizontal offset is (b / width, 0) and the vertical one (0, b / height).
        out[k][0] = (vertical ? s : c) * b / width;
        out[k][1] = (vertical ? c : -s) * b / height;
    }
    return true;
}

// Bytes 456-463, 476-479 and the upper half of each offset entry are not written, nor is the
// matrix without a view; they keep the caller's zeros.
bool renFillSsssDirection(uint8_t* b, const renView* view, float w, float h, bool vertical,
                          const float kernel[kRenSsssSamples][4], const uint8_t* gbuffer) {
    const renSsssSettings& s = g_ssss;
    float offsets[16][2] = {};
    const float scale = view != nullptr ? Mat44_Get(view->projection, 1, 1) : 0.0f;
    // This projection term is nonzero when the divide depends on depth, as in a perspective view;
    // an orthographic matrix has 0 here.
    const bool perspective = view != nullptr && Mat44_Get(view->projection, 2, 3) != 0.0f;
    const bool finite = perspective && renSsssSampleOffsets(s.scatterWidth, scale, w, h, vertical, offsets);
    std::memcpy(b, s.shading, sizeof s.shading);
    if (view != nullptr) {
        const Mat44 t = Mat44_Transpose(view->view);
        std::memcpy(b + 208, &t, sizeof t);
    }
    std::memcpy(b + 272, kernel, sizeof(float[kRenSsssSamples][4]));
    SsssFloat(b, 400, w);
    SsssFloat(b, 404, h);
    SsssFloat(b, 408, w > 0.0f ? 1.0f / w : 0.0f);
    SsssFloat(b, 412, h > 0.0f ? 1.0f / h : 0.0f);
    SsssFloat(b, 416, 0.03125f);
    SsssFloat(b, 420, s.secondWidth);
    SsssFloat(b, 424, 3000.0f);
    SsssFloat(b, 428, s.blenderValue);
    SsssInt(b, 432, 4);
    // Turns an exposure in stops into a linear factor: 0 gives 1, 2 gives 0.25.
    SsssFloat(b, 436, std::exp2(-s.exposure));
    for (int k = 0; k < 3; ++k) SsssFloat(b, 440 + 4 * k, s.exposureParameters[k]);
    SsssInt(b, 452, s.modeFlag ? 1 : 0);
    const renRefractionState& refraction = renOpaqueRefraction_Get();
    const float x = static_cast<float>(refraction.size[0]), y = static_cast<float>(refraction.size[1]);
    SsssFloat(b, 464, x / 1920.0f);
    SsssFloat(b, 468, y / 1080.0f);
    SsssInt(b, 472, 8);
    // The same ratio as above, taken half a texel short: a width of 960 gives 0.5 above and about
    // 0.4997 here.
    SsssFloat(b, 480, (x - 0.5f) / 1920.0f);
    SsssFloat(b, 484, (y - 0.5f) / 1080.0f);
    SsssInt(b, 488, 1920);
    SsssInt(b, 492, 1080);
    for (int k = 0; k < 16; ++k) {
        // Each offset takes a 16-byte entry, so sixteen of them end at byte 752, where the handles
        // start.
        SsssFloat(b, 496 + 16 * k, offsets[k][0]);
        SsssFloat(b, 500 + 16 * k, offsets[k][1]);
    }
    SsssHandle(b, 752, SsssSrv(vertical ? kTemp : kLight));
    SsssHandle(b, 760, SsssSrv(kLightSpecular));
    const DxTexture* placeholder = renDefaultTexture(kRenDefault2D);
    const void* fallback = placeholder != nullptr ? static_cast<const void*>(placeholder->srv) : nullptr;
    SsssHandle(b, 768, s.rendererTexture != nullptr ? s.rendererTexture : fallback);
    SsssHandle(b, 776, SsssSrv(kRefraction));
    SsssHandle(b, 784, SsssUav(kLuminanceDown0));
    // The G-buffer table's first sampler: its handles follow its 188 bytes of constants and 11 textures.
    if (gbuffer != nullptr) std::memcpy(b + 792, gbuffer + 192 + 11 * 8, sizeof(void*));
    return finite;
}

void PassSSSS::LoadShaders() {
    horizontal = renFindShader("SSSS.hlsl", 0, 0x86e5d0d8);
    vertical = renFindShader("SSSS.hlsl", 0, 0x3e1b7425);
    verticalPlain = renFindShader("SSSS.hlsl", 0, 0x64598985);
}

void PassSSSS::Execute(renPassContext& context, renFrameView& frameView, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    const renSrtDesc* desc = renFindSrt("SSSSSRT");
    const DxRenderTarget* temp = SsssTarget(kTemp);
    if (gfx == nullptr || desc == nullptr || temp == nullptr) return;
    const renView* view = renFrameViewRecord(frameView);
    const float w = static_cast<float>(temp->width), h = static_cast<float>(temp->height);
    auto* across = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenSsssDirectionBytes, 64));
    auto* down = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenSsssDirectionBytes, 64));
    // The fill writes the whole G-buffer table, whatever the description says.
    const uint32_t gbufferBytes = std::max(renSrtBlockBytes(desc->members[2]), kRenGBufferBlockBytes);
    auto* gbuffer = static_cast<uint8_t*>(gfx->AllocFrameMemory(gbufferBytes, 64));
    if (across == nullptr || down == nullptr || gbuffer == nullptr) return;
    // Frame memory is cleared first because the fills leave gaps and may skip fields.
    std::memset(across, 0, kRenSsssDirectionBytes);
    std::memset(down, 0, kRenSsssDirectionBytes);
    std::memset(gbuffer, 0, gbufferBytes);
    const DxTexture* placeholder = renDefaultTexture(kRenDefault2D);
    renFillGBufferSRTSharedSamplers(gbuffer, view != nullptr ? view->lightingIndex : 0,
                                    placeholder != nullptr ? placeholder->srv : nullptr);
    float kernel[kRenSsssSamples][4];
    renSsssKernel(g_ssss, kernel);
    // An orthographic view has no finite offsets: it takes the copy path.
    const bool acrossFinite = renFillSsssDirection(across, view, w, h, false, kernel, gbuffer);
    const bool downFinite = renFillSsssDirection(down, view, w, h, true, kernel, gbuffer);
    const bool scatter = g_ssss.enabled && acrossFinite && downFinite;

    // Every chunk shares the direction block and G-buffer table; only the small record differs, as
    // it holds the chunk's first tile.
    const uint32_t tiles = g_ssss.tiles[0] * g_ssss.tiles[1];
    const uint32_t recordBytes = renSrtBlockBytes(desc->members[0]);
    const auto run = [&](const void* shader, const uint8_t* direction, int32_t output) {
        renDispatchInChunks(tiles, [&](uint32_t first, uint32_t count) {
            auto* record = static_cast<uint8_t*>(gfx->AllocFrameMemory(recordBytes, 64));
            // Gives up on this chunk alone, before anything is bound for it.
            if (record == nullptr) return;
            std::memset(record, 0, recordBytes);
            SsssInt(record, 0, static_cast<int32_t>(g_ssss.tiles[0]));
            SsssInt(record, 8, static_cast<int32_t>(first));
            // The forward-plus culling's fine tiles, then the output.
            const uint32_t handles = renSrtHandleOffset(desc->members[0].constants);
            SsssHandle(record, handles, SsssBufferSrv(kFpFineTileData));
            SsssHandle(record, handles + 8, SsssBufferSrv(kFpFineTileList));
            SsssHandle(record, handles + 16, SsssUav(output));
            // The order matches the description's members: record, direction block, G-buffer
            // table.
            const void* args[3] = {record, direction, gbuffer};
            renSrtBindCompute(gfx, *desc, args, 0);
            gfx->SetComputeShader(static_cast<const DxShader*>(shader), 0);
            gfx->Dispatch(count, 1, 1, 0);
        });
    };
    if (scatter) {
        run(horizontal, across, kTemp);
    } else {
        const DxRenderTarget* light = SsssTarget(kLight);
        // The vertical pass reads the temporary target on both paths, so the lighting has to be
        // copied there when no horizontal pass fills it.
        if (light != nullptr) gfx->CopyRegion(temp->texture, light);
    }
    // Must come last, since it overwrites the lighting that the horizontal pass or the copy reads.
    run(scatter ? vertical : verticalPlain, down, kLight);
}
