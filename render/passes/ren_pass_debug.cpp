/*
 * Records the video draw and two debug views. The hooks set through renSetVideoHooks are shared by
 * PassVideo::BeginFrame, which asks for the codec flags, and by DrawVideo, which runs later from a
 * queued packet. BeginFrame leaves its findings in the pass for Execute, so it has to run first in
 * a frame. The splits view fills a block in frame memory and draws by itself, while the cube view
 * stops once shaders and primitive type are set.
 */
#include "render/passes/ren_pass_debug.h"

#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/draw/ren_chunks.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <cstring>

namespace rendebug {

// The position here is the index in PassVideo::pixelShaders. Execute takes 1 by default and 3 for
// a ready target with alpha, so reordering the entries changes the shader in use.
constexpr uint32_t kVideoVariants[4] = {0xa4541bc1, 0xe0d57898, 0xdbdf942d, 0x92e7c6a1};

constinit renVideoHooks g_videoHooks{};

// The hook is read when the packet runs, not when it is queued, so hooks removed in between turn
// the packet into a no-op.
void DrawVideo(void*) {
    if (g_videoHooks.draw != nullptr) g_videoHooks.draw(DxGetImmediateContext());
}

// A table name that is not found binds nothing and reports nothing to the caller. Only one block
// pointer is passed, so this suits tables with a single member.
void BindPixelTable(DxGfxContext* gfx, const char* table, const void* block) {
    const renSrtDesc* desc = renFindSrt(table);
    const void* args[1] = {block};
    if (desc != nullptr) renSrtBind(gfx, 1, *desc, args);
}

} // namespace rendebug

// The struct is copied whole, so the caller's may be a local, but the functions it points to must
// outlive their use here.
void renSetVideoHooks(const renVideoHooks* hooks) {
    rendebug::g_videoHooks = hooks != nullptr ? *hooks : renVideoHooks{};
}

void PassVideo::LoadShaders() {
    vertexShader = static_cast<const DxShader*>(renFindShader("video.hlsl", 2, 0));
    for (int i = 0; i < 4; ++i)
        pixelShaders[i] =
            static_cast<const DxShader*>(renFindShader("video.hlsl", 1, rendebug::kVideoVariants[i]));
}

void PassVideo::BeginFrame(const renFrameView&) {
    // The codec is asked here on the main thread, where the playback opens and closes videos.
    videoFlags = 0;
    const auto codecFlags = rendebug::g_videoHooks.codecFlags;
    // The flags are tested only after the hook has returned true. A word of 0x100002 gives alpha,
    // 0x000002 does not.
    alphaVideo = codecFlags != nullptr && codecFlags(&videoFlags) && (videoFlags & kRenVideoAlphaFlag) != 0;
    // Cleared before the search so that a target that has gone or is not ready cannot leave last
    // frame's pointer behind.
    video = nullptr;
    for (const renCustomTargetEntry& entry : CustomTargetRegistry_Get().entries) {
        if (!(entry.guid == kRenVideoTargetId)) continue;
        // Ready once its first colour target exists.
        if (entry.target != nullptr && (entry.target->madeMask & 1u) != 0) video = entry.target;
        // The first entry with the id ends the search even when it is not ready, and video then
        // stays null.
        return;
    }
}

void PassVideo::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (view.value != 0 || gfx == nullptr) return;
    // Works on a copy, so the shader and colour overrides below do not leak into the view's own
    // target block.
    renPassTargets block = view.targets != nullptr ? *view.targets : renPassTargets{};
    block.vertexShader = vertexShader;
    block.pixelShader = pixelShaders[1];
    if (video != nullptr) {
        const renPassSettings& settings = renPassSettingsRef();
        block.colour[0] = settings.alternateScene || settings.videoToTarget
                              ? &video->descriptions[0]
                              : renGetTargetDescriptor(0, false);
        if (alphaVideo) block.pixelShader = pixelShaders[3];
    }
    gfx->ClearState();
    gfx->ResetState();
    block.ApplyState(gfx);
    block.SetTargets(context);
    // The playback draws with its own shaders on the render thread, after the state above.
    gfx->QueueCallback(&rendebug::DrawVideo, nullptr);
}

// The block must hold 304 bytes: the matrix at 0, 13 rows of 16 bytes at 64, six floats at 272 and
// the handle at 296 (64 + 208 + 24).
void PassShadowShowSplits::Fill(uint8_t* block, const renFrameView& view) {
    std::memset(block, 0, kRenShowSplitsBlockBytes);
    const renView fallback{};
    const renView* record = renFrameViewRecord(view);
    if (record == nullptr) record = &fallback;
    const Mat44 inverse = Mat44_Transpose(record->viewProjectionInverse);
    std::memcpy(block, &inverse, sizeof inverse);
    // 64..271: the light set's cascade rows; no light set carries cascades yet, so they stay zero.
    float sizes[6];
    renShadowSizeRow(renPassSettingsRef().qualityLevel, sizes);
    std::memcpy(block + 272, sizes, sizeof sizes);
    const int32_t input = view.inputs[0];
    // An input index outside the target table gives a null handle instead of a lookup.
    const DxRenderTarget* texture =
        input >= 0 && input < kRenTargetCount ? renGetTargetDescriptor(input, false) : nullptr;
    const void* handle = texture != nullptr ? texture->srv : nullptr;
    std::memcpy(block + kRenShowSplitsConstantBytes, &handle, sizeof handle);
}

void PassShadowShowSplits::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || !renPassSettingsRef().showShadowSplits || view.targets == nullptr) return;
    gfx->ClearState();
    gfx->ResetState();
    view.targets->ApplyState(gfx);
    view.targets->SetTargets(context);
    // Checked after the targets are bound, so a missing shader drops the draw but not the target
    // setup.
    if (view.targets->vertexShader == nullptr || view.targets->pixelShader == nullptr) return;
    auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenShowSplitsBlockBytes, 64));
    if (block == nullptr) return;
    Fill(block, view);
    rendebug::BindPixelTable(gfx, "ShowSplitsPS", block);
    gfx->Draw(3);
}

void PassDebugHDR::LoadShaders() {
    vertexShader = static_cast<const DxShader*>(renFindShader("debugCube.hlsl", 2, 0));
    pixelShader = static_cast<const DxShader*>(renFindShader("debugCube.hlsl", 1, 0));
}

void PassDebugHDR::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || !renPassSettingsRef().debugCubes) return;
    if (view.targets != nullptr) view.targets->Begin(context);
    // A missing shader is reported by the lookup; binding none leaves the cube draws undrawn.
    if (vertexShader == nullptr || pixelShader == nullptr) return;
    gfx->SetVertexShader(vertexShader);
    gfx->SetPixelShader(pixelShader);
    gfx->SetPrimitiveType(4);
}
