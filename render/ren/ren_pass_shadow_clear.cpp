/*
 * Clears the atlas regions of redrawn shadow views in two ways, with a triangle drawn per viewport
 * and with a compute dispatch per rectangle. Each pass's Prepare copies the regions from the view
 * table into its own array through Collect, and Execute then works from that copy and its count,
 * so Prepare has to come first. The compute pass also records nothing until LoadShaders has found
 * its shader. Both passes read the one global settings block.
 */
#include "render/ren/ren_pass_shadow_clear.h"

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_shadow_views.h"
#include "render/ren/ren_srt.h"

#include <cstring>

namespace renshadowclear {

renShadowClearSettings g_settings;

const renShadowViewTable& Views() {
    return g_settings.views != nullptr ? *g_settings.views : renShadowViews();
}

// Calls `take` with each redrawn view's region in table order; the count taken (at most 16).
template <typename Take> int32_t Collect(uint32_t* dropped, Take take) {
    const renShadowViewTable& table = Views();
    int32_t count = 0;
    for (const renShadowView& v : table.views) {
        if (!v.active || v.skipped) continue;
        if (count == kRenShadowClearRegions) {
            // The loop goes on past the limit so that each surplus view is counted: 19 redrawn
            // views give a count of 16 and add 3 to dropped. The count starts again at zero on
            // each call, while dropped accumulates.
            ++*dropped;
            continue;
        }
        take(count++, v);
    }
    return count;
}

} // namespace renshadowclear

void renHtileClearTile(int32_t x, int32_t y, int32_t pitch, int32_t out[4]) {
    out[0] = x / 8;
    out[1] = y / 8;
    out[2] = pitch / 8;
    out[3] = 0;
}

renDispatchShape renHtileClearGroups(int32_t w, int32_t h) {
    const auto groups = [](int32_t side) {
        // Rounds up twice, from pixels to 8-pixel tiles and from tiles to groups of 8. A side of
        // 64 gives 8 tiles and 1 group; a side of 65 gives 9 tiles and 2 groups.
        return side > 0 ? static_cast<uint32_t>(((side + 7) / 8 + 7) / 8) : 0u;
    };
    return {groups(w), groups(h), 1};
}

renShadowClearSettings& renShadowClearSettingsRef() {
    return renshadowclear::g_settings;
}

PassClearShadowPC::PassClearShadowPC() {
    for (float* v : viewports) {
        // Left, top, width, height, then the depth range. Prepare overwrites only the first count
        // entries.
        const float start[6] = {0.0f, 0.0f, 1920.0f, 1080.0f, 0.0f, 1.0f};
        std::memcpy(v, start, sizeof start);
    }
}

void PassClearShadowPC::Prepare(const renFrameView&) {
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
    view.targets->ApplyState(gfx);
    // The targets are bound before the shader test below, so a missing shader skips the draws but
    // not the state changes.
    view.targets->SetTargets(context);
    // The block's default pair comes from "clearDepth.hlsl"; without it nothing is cleared.
    if (view.targets->vertexShader == nullptr || view.targets->pixelShader == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        const float* v = viewports[i];
        gfx->SetViewport(v[0], v[1], v[2], v[3], v[4], v[5]);
        // The three vertices are the same for each region; the viewport set just before is what
        // places the triangle.
        gfx->Draw(3);
    }
}

void PassClearShadowVanto::Prepare(const renFrameView&) {
    count = renshadowclear::Collect(&dropped, [this](int32_t i, const renShadowView& v) {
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
        auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenHtileClearBlockBytes, 64));
        // A failed allocation ends the pass: this region and the later ones get no dispatch.
        if (block == nullptr) return;
        int32_t tile[4];
        // A region at (1024, 512) with a pitch of 4096 becomes {128, 64, 512, 0}.
        renHtileClearTile(rects[i][0], rects[i][1], s.htilePitch, tile);
        std::memcpy(block, tile, sizeof tile);
        // The four tile constants fill bytes 0 to 15, so the view pointer goes at 16 and ends the
        // 24-byte block.
        std::memcpy(block + 16, &uav, sizeof uav);
        const void* args[1] = {block};
        // The table binds to the selected compute block, which must be the dispatch's; the
        // context's own choice is put back.
        const uint32_t selected = gfx->computeBlock;
        gfx->computeBlock = 0;
        renSrtBind(gfx, kDxStageCompute, *desc, args);
        gfx->computeBlock = selected;
        const renDispatchShape groups = renHtileClearGroups(rects[i][2], rects[i][3]);
        gfx->Dispatch(groups.x, groups.y, groups.z, 0);
    }
}
