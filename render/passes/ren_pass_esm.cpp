/*
 * Resolves a shadow view's depth target into a quarter-size exponential target with one compute
 * dispatch. BeginFrame decides per frame-view value whether there is work and records that as a
 * GPU label in a file-wide table; Prepare and Execute only read the table, so BeginFrame has to
 * come first in a frame. Execute fills a 64-byte constant block in frame memory and binds it for
 * the shader.
 */
#include "render/passes/ren_pass_esm.h"

#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_voxels.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_gpu_labels.h"
#include "render/ren/views/ren_pass_targets.h"

#include <cstring>

namespace renesm {

renEsmSettings g_settings;
uint32_t g_labels[kRenEsmLabelEntries];

bool InTable(int32_t value) {
    return value >= 0 && value < kRenEsmLabelEntries;
}

// Sizes come from view records: non-finite or negative values give no texels.
int32_t Texels(float v) {
    // NaN fails the comparison and returns 0 here, and the cap below holds the cast in range:
    // infinity gives 65536.
    if (!(v >= 0.0f)) return 0;
    return v < 65536.0f ? static_cast<int32_t>(v) : 65536;
}
float Ratio(float a, float b) {
    // A zero divisor gives 0, so an unset size or equal near and far values put no infinity in the
    // block.
    return b != 0.0f ? a / b : 0.0f;
}

void Put(uint8_t* block, uint32_t offset, const void* value, size_t size) {
    std::memcpy(block + offset, value, size);
}

} // namespace renesm

renEsmSettings& renEsmSettingsRef() {
    return renesm::g_settings;
}

renDispatchShape renEsmGroups(const renShadowPassView& view) {
    // The fraction is dropped: a size of 1000 gives 31 groups from 31.25, and a size below 32
    // gives none.
    return {static_cast<uint32_t>(renesm::Texels(view.sizes[1][0] * 0.03125f)),
            static_cast<uint32_t>(renesm::Texels(view.sizes[1][1] * 0.03125f)), 1};
}

void renFillEsmBlock(uint8_t block[kRenEsmBlockBytes], const renShadowPassView& view, const void* shadowSrv,
                     const void* esmUav, const void* voxelUav) {
    using namespace renesm;
    std::memset(block, 0, kRenEsmBlockBytes);
    const int32_t size[2] = {Texels(view.sizes[0][0] * 0.25f), Texels(view.sizes[0][1] * 0.25f)};
    const float range = view.nearValue - view.farValue;
    // Six floats fill bytes 8 to 31, between the size pair and the handles at 32, so their order
    // is part of the block's layout. Without factors both scaled ranges are 0.
    const float values[6] = {
        Ratio(4.0f, g_settings.shadowSizes[0]),
        Ratio(4.0f, g_settings.shadowSizes[1]),
        view.factors != nullptr ? range * view.factors[0] : 0.0f,
        view.factors != nullptr ? range * view.factors[1] : 0.0f,
        view.testedValue != 0.0f ? 1.0f : 0.0f,
        Ratio(view.thirdDepth, range),
    };
    Put(block, 0, size, sizeof size);
    Put(block, 8, values, sizeof values);
    const void* handles[4] = {shadowSrv, esmUav, voxelUav, g_settings.sampler};
    Put(block, 32, handles, sizeof handles);
}

PassResolveESM::PassResolveESM() {
    for (int64_t& s : mStates) s = -1;
    for (uint32_t& l : renesm::g_labels) l = kRenEsmNoLabel;
}

uint32_t PassResolveESM::Label(int32_t value) const {
    return renesm::InTable(value) ? renesm::g_labels[value] : kRenEsmNoLabel;
}

void PassResolveESM::BeginFrame(const renFrameView& view) {
    if (!renesm::InTable(view.value)) return;
    const renShadowPassView* record = renShadowPassViewOf(view.view);
    // Written on both outcomes, so a view that stops resolving loses last frame's label.
    renesm::g_labels[view.value] =
        record != nullptr && record->skipEsm == 0 ? renAllocGpuLabel() : kRenEsmNoLabel;
}

void PassResolveESM::Prepare(const renFrameView& view) {
    if (view.instance >= static_cast<uint32_t>(kRenEsmInstances)) return;
    // 0 marks an instance with work, -1 one without.
    mStates[view.instance] = Label(view.value) != kRenEsmNoLabel ? 0 : -1;
}

void PassResolveESM::LoadShaders() {
    shader = static_cast<const DxShader*>(renFindShader("esm_downsample.hlsl", 0, 0));
}

void PassResolveESM::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || Label(view.value) == kRenEsmNoLabel) return;
    const DxRenderTarget* none[8] = {};
    // Targets come off before the dispatch, since Direct3D 11 does not let a texture be read as
    // shader input while it is bound for output.
    gfx->SetRenderTargets(nullptr, none, false);
    const renShadowPassView* record = renShadowPassViewOf(view.view);
    if (record == nullptr || record->esmSwitch == 0) return;
    const renSrtDesc* desc = renFindSrt("EsmDownsampleCS");
    if (shader == nullptr || desc == nullptr) return;
    auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenEsmBlockBytes, 64));
    if (block == nullptr) return;
    // The voxel pass writes its other volume this frame; the resolve writes the same one.
    const DxTexture* voxels = renVoxels_Other();
    renFillEsmBlock(block, *record, renPassSrv(renPassTarget(12)), renPassUav(renPassTarget(13)),
                    voxels != nullptr ? static_cast<const void*>(voxels->uav) : nullptr);
    const renDispatchShape groups = renEsmGroups(*record);
    const void* args[1] = {block};
    gfx->SetComputeShader(shader, 0);
    renSrtBindCompute(gfx, *desc, args, 0);
    gfx->Dispatch(groups.x, groups.y, groups.z, 0);
}

void PassWaitForResolveESM::Execute(renPassContext&, renFrameView&, renPassSlot&) {}

void PassWaitForResolveESM::LoadShaders() {}
