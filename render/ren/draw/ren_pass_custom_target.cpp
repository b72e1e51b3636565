/*
 * Points a view at its custom target's colour targets and clears, fades or scrolls them by the
 * target's mode. Execute copies the view's target block into frame memory, runs the base chunk
 * pass, asks renCustomTargetPassMode for the mode, does that mode's work and binds the targets
 * last. The scroll modes fill one constant block for each colour target and dispatch a compute
 * shader, which LoadShaders has to look up beforehand. The two counters are shared by all pass
 * objects.
 */
#include "render/ren/draw/ren_pass_custom_target.h"

#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_state.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/draw/ren_command_builder.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_target_views.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_frame_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace rencustompass {

// The back end's blend codes: source and destination the blend constant's alpha and its
// complement, added.
constexpr uint8_t kBlendFactorAlpha = 0x13;
constexpr uint8_t kBlendInverseFactorAlpha = 0x14;
constexpr uint8_t kBlendAdd = 0;

// Drawn target i's clear colour and fourth value from the data.
void ClearColour(const customRT::ClientParm& target, int32_t i, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (target.data == nullptr || i < 0 || i >= customRT::kColourTargets) return;
    // The colour records repeat every 32 bytes: colour, fourth value, the next format.
    const auto* base = reinterpret_cast<const uint8_t*>(&target.data->TargetColor0) + 32 * i;
    // Target 2 reads its colour at byte 64 and its fourth value at byte 80, counted from
    // TargetColor0.
    std::memcpy(out, base, 3 * sizeof(float));
    std::memcpy(out + 3, base + 16, sizeof(float));
}

std::atomic<uint64_t> g_views{0};
std::atomic<uint64_t> g_clears{0};

void ClearTargets(DxGfxContext* gfx, const customRT::ClientParm& target, int32_t n) {
    if (n > 0) g_clears.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    for (int32_t i = n - 1; i >= 0; --i) {
        float colour[4];
        ClearColour(target, i, colour);
        gfx->Clear(&target.descriptions[i], colour, 1.0f, 0);
    }
}

// The blend is source * alpha + target * (1 - alpha): alpha 0.25 moves a pixel a quarter of the
// way to the drawn colour.
void SetFadeBlend(DxGfxContext* gfx, float alpha) {
    if (gfx->renderState == nullptr) return;
    DxBlendControl control;
    control.Init();
    control.Enable();
    control.SetColorEquation(kBlendFactorAlpha, kBlendAdd, kBlendInverseFactorAlpha);
    for (uint32_t i = 0; i < 8; ++i) gfx->renderState->SetBlendControl(i, control);
    const float factor[4] = {0.0f, 0.0f, 0.0f, alpha};
    gfx->renderState->SetBlendFactor(factor);
}

void ResetBlendFactor(DxGfxContext* gfx) {
    if (gfx->renderState == nullptr) return;
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gfx->renderState->SetBlendFactor(none);
}

} // namespace rencustompass

// The pending flag is taken before the k test, so any call with a target uses it up. With k at 9
// or more, a target with clear mode 4 gets 1 on its first call and 4 on the next.
uint8_t renCustomTargetPassMode(customRT::ClientParm* target, uint32_t k) {
    if (target == nullptr) return 0;
    const bool first = target->firstClear != 0;
    target->firstClear = 0;
    if (k < 9) return 0;
    return first ? 1 : target->clearMode;
}

void renScrollCopyBlock(const customRT::ClientParm& target, int32_t i, float timeStep, uint8_t mode,
                        uint8_t out[kRenScrollCopyBlockBytes]) {
    std::memset(out, 0, kRenScrollCopyBlockBytes);
    float colour[4];
    rencustompass::ClearColour(target, i, colour);
    std::memcpy(out, colour, sizeof colour);
    int32_t shift[2];
    float vertical = 0.0f;
    target.GetScroll(&shift[0], &shift[1], &vertical);
    std::memcpy(out + 16, shift, sizeof shift);
    // The companion lies kAnchoredTargets places after the drawn target and is the one read while
    // the drawn one is written. Execute skips the copy for larger target counts, which keeps i
    // below kAnchoredTargets.
    const DxRenderTarget& companion = target.descriptions[i + customRT::kAnchoredTargets];
    const int32_t size[2] = {companion.width, static_cast<int32_t>(companion.height)};
    std::memcpy(out + 24, size, sizeof size);
    std::memcpy(out + 32, &vertical, sizeof vertical);
    const float f = target.data != nullptr ? target.data->ClearFade : 0.0f;
    const float side =
        target.data != nullptr ? static_cast<float>(std::max(target.data->Width, target.data->Height)) : 0.0f;
    // The floor keeps the division finite when the data is missing or ClearFade is 0, giving about
    // 1,000,000. A 512 x 256 target with ClearFade 2 gives 1 / 1024.
    const float inverse = 1.0f / std::max(side * f, 0.000001f);
    std::memcpy(out + 36, &inverse, sizeof inverse);
    std::memcpy(out + 40, &timeStep, sizeof timeStep);
    const uint32_t windAdjust = mode == 4 ? 1u : 0u;
    std::memcpy(out + 44, &windAdjust, sizeof windAdjust);
    const void* srv = companion.srv;
    const void* uav = target.descriptions[i].uav;
    std::memcpy(out + 48, &srv, sizeof srv);
    std::memcpy(out + 56, &uav, sizeof uav);
}

renDispatchShape renScrollCopyGroups(uint32_t width, uint32_t height) {
    // Rounds up so that a partial block of texels still gets a group: 1920 x 1080 gives 240 x 135
    // groups, and a width of 1921 gives 241.
    return {(width + 7) >> 3, (height + 7) >> 3, 1};
}

void DrawCustomRenderTarget::LoadShaders() {
    formA =
        static_cast<const DxShader*>(renFindShader("customRT_clearScrollCopy.hlsl", 0, kRenScrollCopyFormA));
    formB =
        static_cast<const DxShader*>(renFindShader("customRT_clearScrollCopy.hlsl", 0, kRenScrollCopyFormB));
}

renCustomTargetPassTotals renCustomTargetPass_Totals() {
    return {rencustompass::g_views.load(std::memory_order_relaxed),
            rencustompass::g_clears.load(std::memory_order_relaxed)};
}

void DrawCustomRenderTarget::Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) {
    DxGfxContext* gfx = context.context;
    customRT::ClientParm* target = renCustomTargetView_Target(view.value);
    // Without a context, target or target block the view runs as a plain chunk pass and is not
    // counted.
    if (gfx == nullptr || target == nullptr || view.targets == nullptr) {
        DrawChunks::Execute(context, view, slot);
        return;
    }
    const int32_t n = std::clamp<int32_t>(target->colourCount, 0, customRT::kColourTargets);
    rencustompass::g_views.fetch_add(1, std::memory_order_relaxed);
    // The view's own block: the custom target's colour targets, every channel written.
    void* memory = gfx->AllocFrameMemory(sizeof(renPassTargets), alignof(renPassTargets));
    // If the allocation fails, the view keeps the block it came with.
    if (memory != nullptr) {
        auto* block = new (memory) renPassTargets(*view.targets);
        block->writeMask = 0;
        for (int32_t i = 0; i < 8; ++i) {
            block->colour[i] = i < n ? &target->descriptions[i] : nullptr;
            // Four mask bits belong to each target, so two targets give 0xFF.
            if (i < n) block->writeMask |= 0xFu << (4 * i);
        }
        view.targets = block;
    }
    // The subtraction is unsigned: passes 92 to 100 give 0 to 8, while pass 83 wraps to
    // 4294967287, so the tests k > 8 and k < 9 tell the two groups apart.
    const uint32_t k = view.passId - 92u;
    if (target->hasDepth != 0 && k > 8) gfx->Clear(&target->depthDescription, nullptr, 0.0f, 0);
    DrawChunks::Execute(context, view, slot);
    const uint8_t mode = renCustomTargetPassMode(target, k);
    const float step = renFrameTimeStep();
    switch (mode) {
    case 1:
        rencustompass::ClearTargets(gfx, *target, n);
        break;
    case 2: {
        const float f = target->data != nullptr ? target->data->ClearFade : 0.0f;
        // A step of 0.02 with ClearFade 5 gives a blend alpha of 0.1; the clamp holds long steps
        // at 1.
        rencustompass::SetFadeBlend(gfx, std::clamp(step * f, 0.0f, 1.0f));
        rencustompass::ClearTargets(gfx, *target, n);
        break;
    }
    case 3:
    case 4:
    case 5: {
        if (n < 1 || n > customRT::kAnchoredTargets) break;
        const DxShader* shader = mode == 3 ? formB : formA;
        const renSrtDesc* desc = renFindSrt("PassDataCustomRT_ClearScrollCopySRT");
        if (shader == nullptr || desc == nullptr) break;
        for (int32_t i = n - 1; i >= 0; --i) {
            auto* data = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenScrollCopyBlockBytes, 64));
            // This leaves only the loop; the targets and the blend constant are still set below.
            if (data == nullptr) break;
            renScrollCopyBlock(*target, i, step, mode, data);
            gfx->SetComputeShader(shader, 0);
            const void* args[1] = {data};
            renSrtBindCompute(gfx, *desc, args, 0);
            const DxRenderTarget& drawn = target->descriptions[i];
            // The width is signed, so a negative one becomes 0 instead of a huge group count.
            const renDispatchShape groups =
                renScrollCopyGroups(drawn.width > 0 ? static_cast<uint32_t>(drawn.width) : 0u, drawn.height);
            gfx->Dispatch(groups.x, groups.y, groups.z, 0);
        }
        break;
    }
    default:
        break;
    }
    // Bound after the dispatches, because Direct3D 11 does not keep a texture bound as a compute
    // output and a render target at once.
    view.targets->SetTargets(context);
    // The fade's constant is what this frame's draws blend by: it stays until the next pass.
    if (mode != 2) rencustompass::ResetBlendFactor(gfx);
}
