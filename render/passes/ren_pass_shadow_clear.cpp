/*
 * Clears the atlas regions and HTILE tiles of redrawn shadow views, and copies between a view's
 * own textures and the atlas. Both clears filter the view table through Collect in Prepare and
 * keep the regions in the pass, so Execute works on the list of the last Prepare and clears
 * nothing before one. The compute passes write constants and view handles into frame memory, bind
 * them by a named SRT layout and dispatch. The settings and the prime's records are shared globals
 * that must be filled before the passes read them.
 */
#include "render/passes/ren_pass_shadow_clear.h"

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/lights/ren_shadow_views.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"

#include <cstring>

namespace renshadowclear {

renShadowClearSettings g_settings;
renShadowPassView g_views[kRenShadowPassViews];

// Float to int for values read from view records: non-finite values count as 0.
int32_t Truncate(float v) {
    // The test is negated so that NaN, which fails both comparisons, also returns 0. 2147483520 is
    // the largest float below 2^31; casting a value outside the int32 range would be undefined
    // behaviour. -12.7 gives -12.
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
    return static_cast<int32_t>(v);
}

const renShadowViewTable& Views() {
    return g_settings.views != nullptr ? *g_settings.views : renShadowViews();
}

// Calls `take` with each redrawn view's region in table order; the count taken (at most 16).
template <typename Take> int32_t Collect(uint32_t* dropped, Take take) {
    const renShadowViewTable& table = Views();
    int32_t count = 0;
    for (const renShadowView& v : table.views) {
        if (!v.active || v.skipped) continue;
        // The loop goes on past the limit instead of breaking, so that each further redrawn view
        // is counted: 18 of them give 16 regions and raise the counter by 2.
        if (count == kRenShadowClearRegions) {
            ++*dropped;
            continue;
        }
        // The index passed is the one before the increment, 0 to 15, which keeps the callers'
        // writes inside their 16-entry arrays.
        take(count++, v);
    }
    return count;
}

} // namespace renshadowclear

void renHtileClearTile(int32_t x, int32_t y, int32_t pitch, int32_t out[4]) {
    // A region at (1024, 512) in a buffer of pitch 4096 gives {128, 64, 512, 0}.
    out[0] = x / 8;
    out[1] = y / 8;
    out[2] = pitch / 8;
    out[3] = 0;
}

renDispatchShape renHtileClearGroups(int32_t w, int32_t h) {
    const auto groups = [](int32_t side) {
        // Rounds up twice, from pixels to tiles and from tiles to groups: 1024 gives 128 tiles and
        // 16 groups, 1032 gives 129 tiles and 17 groups. The sign test comes before the cast,
        // which would turn a negative size into a huge group count.
        return side > 0 ? static_cast<uint32_t>(((side + 7) / 8 + 7) / 8) : 0u;
    };
    return {groups(w), groups(h), 1};
}

renShadowClearSettings& renShadowClearSettingsRef() {
    return renshadowclear::g_settings;
}

PassClearShadowPC::PassClearShadowPC() {
    for (float* v : viewports) {
        const float start[6] = {0.0f, 0.0f, 1920.0f, 1080.0f, 0.0f, 1.0f};
        std::memcpy(v, start, sizeof start);
    }
}

void PassClearShadowPC::Prepare(const renFrameView&) {
    // The count starts afresh each frame, while the dropped counter is passed by address and keeps
    // adding up.
    count = renshadowclear::Collect(&dropped, [this](int32_t i, const renShadowView& v) {
        const float region[6] = {static_cast<float>(v.tile[0]),
                                 static_cast<float>(v.tile[1]),
                                 static_cast<float>(v.tile[2]),
                                 static_cast<float>(v.tile[3]),
                                 0.0f,
                                 1.0f};
        std::memcpy(viewports[i], region, sizeof region);
    });
}

void PassClearShadowPC::LoadShaders() {}

void PassClearShadowPC::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || view.targets == nullptr) return;
    gfx->ClearState();
    gfx->ResetState();
    // State and targets are applied after the two resets, which would otherwise undo them.
    view.targets->ApplyState(gfx);
    view.targets->SetTargets(context);
    // The block's default pair comes from "clearDepth.hlsl"; without it nothing is cleared.
    if (view.targets->vertexShader == nullptr || view.targets->pixelShader == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        const float* v = viewports[i];
        // The viewport confines the triangle to one region, so the depth of neighbouring views in
        // the atlas stays as it is.
        gfx->SetViewport(v[0], v[1], v[2], v[3], v[4], v[5]);
        gfx->Draw(3);
    }
}

void PassClearShadowVanto::Prepare(const renFrameView&) {
    count = renshadowclear::Collect(&dropped, [this](int32_t i, const renShadowView& v) {
        // A raw copy, unlike the float conversion of the other clear: the tile must hold four
        // 32-bit integers in the order x, y, width, height.
        std::memcpy(rects[i], v.tile, sizeof rects[i]);
    });
}

void PassClearShadowVanto::LoadShaders() {
    shader = static_cast<const DxShader*>(renFindShader("htileClear.hlsl", 0, 0));
}

void PassClearShadowVanto::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    const renSrtDesc* desc = renFindSrt("HTileClearSRT");
    if (gfx == nullptr || shader == nullptr || desc == nullptr) return;
    const renShadowClearSettings& s = renshadowclear::g_settings;
    const DxBuffer* htile = s.htile != nullptr ? DxBuffer::GetObjects(s.htile) : nullptr;
    const void* uav = htile != nullptr ? static_cast<const void*>(htile->uav) : nullptr;
    gfx->SetComputeShader(shader, 0);
    for (int32_t i = 0; i < count; ++i) {
        // Each region takes its own block, so that writing the next region's constants cannot
        // change those of a dispatch already recorded.
        auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenHtileClearBlockBytes, 64));
        if (block == nullptr) return;
        int32_t tile[4];
        renHtileClearTile(rects[i][0], rects[i][1], s.htilePitch, tile);
        std::memcpy(block, tile, sizeof tile);
        // The 24 bytes are four integers at 0 and the buffer's view at 16; the shader's layout
        // must agree.
        std::memcpy(block + 16, &uav, sizeof uav);
        const void* args[1] = {block};
        renSrtBindCompute(gfx, *desc, args, 0);
        const renDispatchShape groups = renHtileClearGroups(rects[i][2], rects[i][3]);
        gfx->Dispatch(groups.x, groups.y, groups.z, 0);
    }
}

renShadowPassView* renShadowPassViews() {
    return renshadowclear::g_views;
}

// Compares addresses, so a copy of a record is not recognised and the prime skips such a view.
const renShadowPassView* renShadowPassViewOf(const void* view) {
    // Frame views of these passes may carry the main view's record instead: only addresses of
    // the records themselves count.
    for (const renShadowPassView& v : renshadowclear::g_views)
        if (view == &v) return &v;
    return nullptr;
}

bool renShadowPrimeShape(const renShadowPassView& view, int32_t value, int32_t constants[4],
                         renDispatchShape* groups) {
    const DxTexture* sized = view.depth != nullptr ? view.depth : view.prime;
    if (sized == nullptr) return false;
    const int32_t ox = renshadowclear::Truncate(view.origin[0]);
    const int32_t oy = renshadowclear::Truncate(view.origin[1]);
    const int32_t fromAtlas[4] = {ox, oy, 0, 0};
    const int32_t intoAtlas[4] = {0, 0, ox, oy};
    // With an origin of (1024, 512), a non-zero value gives {1024, 512, 0, 0} and zero gives {0,
    // 0, 1024, 512}: the first pair offsets the read, the second the write.
    std::memcpy(constants, value != 0 ? fromAtlas : intoAtlas, sizeof fromAtlas);
    *groups = {static_cast<uint32_t>(sized->width) >> 3, static_cast<uint32_t>(sized->height) >> 3, 1};
    return true;
}

void PassShadowPrime::LoadShaders() {
    shader = static_cast<const DxShader*>(renFindShader("shadowPrime.hlsl", 0, 0));
    htileShader = static_cast<const DxShader*>(renFindShader("htilePrime.hlsl", 0, 0));
}

void PassShadowPrime::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    const renShadowPassView* record = renShadowPassViewOf(view.view);
    const renSrtDesc* desc = renFindSrt("ShadowPrimeSRT");
    if (gfx == nullptr || record == nullptr || shader == nullptr || desc == nullptr) return;
    int32_t constants[4];
    renDispatchShape groups;
    if (!renShadowPrimeShape(*record, view.value, constants, &groups)) return;
    const DxRenderTarget* atlas = renPassTarget(12);
    const auto srv = [](const DxTexture* t) {
        return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
    };
    const auto uav = [](const DxTexture* t) {
        return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
    };
    // Source and destination must switch on the same value as the constants, or the atlas offset
    // would be applied to the view's own texture.
    const void* source = view.value != 0 ? renPassSrv(atlas) : srv(record->depth);
    const void* destination = view.value != 0 ? uav(record->prime) : renPassUav(atlas);
    auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenShadowPrimeBlockBytes, 64));
    if (block == nullptr) return;
    std::memcpy(block, constants, 16);
    std::memcpy(block + 16, &source, sizeof source);
    std::memcpy(block + 24, &destination, sizeof destination);
    gfx->SetComputeShader(shader, 0);
    const void* args[1] = {block};
    renSrtBindCompute(gfx, *desc, args, 0);
    gfx->Dispatch(groups.x, groups.y, groups.z, 0);
}
