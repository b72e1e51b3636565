/*
 * Records small full-screen draws, state resets and span markers into the current job's context.
 * The drawing passes share one pattern, with small differences in order: set up the view's
 * targets, leave when a shader is missing, fill a constant block, bind it to a named table and
 * draw three vertices. ClearDraw serves both background clears, which differ in whether they hand
 * Fill four mirror floats. The mirror selector is shared state read in Prepare, so a change counts
 * from the next Prepare on.
 */
#include "render/passes/ren_pass_screen.h"

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace renscreen {

constinit renMirrorSelector g_mirrorSelector = nullptr;

// Copies bytes, so the offset need not suit T's alignment. Nothing checks the block's size: the
// caller keeps offset plus size inside it.
template <typename T> void Put(void* block, uint32_t offset, const T& value) {
    std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof value);
}
// Packs the values 4 bytes apart from the offset on, without padding, so a list may run across a
// 16-byte row.
void PutFloats(void* block, uint32_t offset, std::initializer_list<float> values) {
    for (float v : values) {
        Put(block, offset, v);
        offset += 4;
    }
}
void PutMatrix(void* block, uint32_t offset, const Mat44& m) {
    std::memcpy(static_cast<uint8_t*>(block) + offset, &m, sizeof m);
}

// The table takes a single argument, the block's address, wrapped in a one-element array. An
// unknown table name binds nothing, and the caller's draw still follows.
void Bind(DxGfxContext* gfx, uint8_t stage, const char* table, const void* argument) {
    const renSrtDesc* desc = renFindSrt(table);
    const void* args[1] = {argument};
    if (desc != nullptr) renSrtBind(gfx, stage, *desc, args);
}

// A full-screen pass without its shaders draws nothing: the lookup has reported the name.
bool CanDraw(const renPassTargets* block) {
    return block != nullptr && block->vertexShader != nullptr && block->pixelShader != nullptr;
}

void BeginTargets(renPassContext& context, renFrameView& view) {
    if (view.targets != nullptr) view.targets->Begin(context);
}

// The zero fill is part of the contract: Fill writes no fog bytes and no padding, and frame memory
// must not show through there. Callers treat null as "skip the draw".
void* FrameBlock(DxGfxContext* gfx, uint32_t bytes) {
    void* block = gfx->AllocFrameMemory(bytes, 64);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void ClearDraw(renPassContext& context, renFrameView& view, const float* mirror) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    // The targets are begun before the shader check, so this step happens even for a view that
    // then draws nothing.
    BeginTargets(context, view);
    if (!CanDraw(view.targets)) return;
    void* block = FrameBlock(gfx, ClearBackgroundConstants::kBlockBytes);
    if (block == nullptr) return;
    PassClearBackground::Fill(block, view, mirror);
    Bind(gfx, 1, "ClearColorPS", block);
    gfx->Draw(3);
}

} // namespace renscreen

void ClearBackgroundConstants::SetSecondMatrix(void* block, const Mat44& m) {
    renscreen::PutMatrix(block, 64, Mat44_Transpose(m));
}

void renSetMirrorSelector(renMirrorSelector selector) {
    renscreen::g_mirrorSelector = selector;
}

// Expects a zeroed block of kBlockBytes. The values common to both forms are written first, then
// the plain or the mirror form overwrites some of them, so the order of the writes matters.
void PassClearBackground::Fill(void* block, const renFrameView& frameView, const float* mirror) {
    using renscreen::Put;
    using renscreen::PutFloats;
    const renView fallback{};
    const renView* view = renFrameViewRecord(frameView);
    // A view without a record is filled from a default-constructed one, which keeps every read
    // below valid.
    if (view == nullptr) view = &fallback;
    const renLightingEnvironment& env = renLightingEnvironment_Get(view->lightingIndex);
    // Both matrices are stored transposed: this one in bytes 0 to 63, the previous frame's in 64
    // to 127.
    renscreen::PutMatrix(block, 0, Mat44_Transpose(view->viewProjectionInverse));
    ClearBackgroundConstants::SetSecondMatrix(block, view->previousViewProjection);
    PutFloats(block, 128, {0.010022824f, 0.033104762f, 0.073238954f});
    Put(block, 140, int32_t{1});
    Put(block, 144, int32_t{1});
    const Vec4 position = view->camera.r[3];
    PutFloats(block, 148, {Vec4_GetLane(position, 0), Vec4_GetLane(position, 1), Vec4_GetLane(position, 2)});
    // Four floats cover bytes 164 to 179. The plain form replaces them all, three with the
    // background colour and the one at 176 with the exposure scale; the mirror form keeps the
    // ones.
    PutFloats(block, 164, {1.0f, 1.0f, 1.0f, 1.0f});
    // The rotation is in degrees and the factor is pi / 180. At 90 degrees the angle is about
    // 1.5708, so the pair at 192 is about (0, 1) and the pair at 208 about (-1, 0): the two rows
    // of a plane rotation.
    const float angle = env.rotation * 0.017453292f;
    PutFloats(block, 192, {std::cos(angle), std::sin(angle)});
    // The last four floats, bytes 216 to 231, are a neutral scale of 1 and offset of 0; the mirror
    // form replaces them.
    PutFloats(block, 208, {-std::sin(angle), std::cos(angle), 1.0f, 1.0f, 0.0f, 0.0f});
    PutFloats(block, 240, {0.0f, 1.0f, 0.0f, 0.0f});
    // 256: the frame's fog block, zero until the fog passes publish one.
    const void* placeholder = renDefaultTexture(kRenDefault2D);
    const DxTexture* envMap = static_cast<const DxTexture*>(env.environmentMap);
    if (envMap == nullptr) envMap = renDefaultTexture(kRenDefaultSixSlice);
    // Takes the shader view out of a texture record and passes a null record on as a null handle.
    const auto view2 = [](const void* texture) -> const void* {
        return texture != nullptr ? static_cast<const DxTexture*>(texture)->srv : nullptr;
    };
    Put(block, 480, view2(placeholder));
    Put(block, 488, view2(envMap));
    Put(block, 496, static_cast<const void*>(renPassSettingsRef().sharedSamplers[0]));
    Put(block, 504, static_cast<const void*>(renPassSettingsRef().sharedSamplers[1]));
    // The plain form ends here. It also puts the flag at 140 back to 0, which the common part had
    // set to 1 and the mirror form leaves at 1.
    if (mirror == nullptr) {
        PutFloats(block, 164, {env.background[0], env.background[1], env.background[2]});
        Put(block, 176, renBackgroundExposureScale(env.exposure));
        Put(block, 464, int32_t{12});
        Put(block, 140, int32_t{0});
        return;
    }
    const float i0 = static_cast<float>(view->params.integers[0]);
    const float i1 = static_cast<float>(view->params.integers[1]);
    const float w = view->viewport[2], h = view->viewport[3];
    // Scale and offset between the viewport and the view's two integers. For a 1920 x 1080
    // viewport and integers 960 and 540 the four floats are 2, 2, 0.5 and -0.5; the height offset
    // is negated.
    PutFloats(block, 216,
              {renGuardedDivide(w, i0, "the mirror clear's width scale"),
               renGuardedDivide(h, i1, "the mirror clear's height scale"),
               renGuardedDivide(i0, w, "the mirror clear's width offset"),
               -renGuardedDivide(i1, h, "the mirror clear's height offset")});
    Put(block, 464, int32_t{16});
    Put(block, 160, int32_t{1});
    PutFloats(block, 240, {mirror[0], mirror[1], mirror[2], mirror[3]});
}

void PassClearBackground::Prepare(const renFrameView& view) {
    renPassTargetList list;
    renListPassTargets(view, &list);
    mark = 0;
}

void PassClearBackground::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    // The run for the velocity alone binds no light target (slot 0).
    if (view.value == kRenBackgroundVelocityOnly && view.targets != nullptr && context.context != nullptr) {
        void* memory = context.context->AllocFrameMemory(sizeof(renPassTargets), alignof(renPassTargets));
        if (memory != nullptr) {
            // The change is made on a copy in frame memory, so the original target block keeps its
            // light target for whoever else points at it. The view is switched to the copy before
            // ClearDraw reads its targets.
            auto* block = new (memory) renPassTargets(*view.targets);
            block->colour[0] = nullptr;
            // Clears the four lowest write-mask bits, those of slot 0, and leaves the other slots'
            // bits as they were.
            block->writeMask &= ~0xFu;
            view.targets = block;
        }
    }
    renscreen::ClearDraw(context, view, nullptr);
}

void PassClearBackgroundWithEnvMap::Prepare(const renFrameView& view) {
    float environment[2] = {0.0f, 1.0f};
    // A selector that answers false may already have written to the array, so the defaults 0 and 1
    // are put back instead of being relied on.
    if (renscreen::g_mirrorSelector == nullptr || !renscreen::g_mirrorSelector(view.view, environment)) {
        environment[0] = 0.0f;
        environment[1] = 1.0f;
    }
    mirror[0] = environment[0];
    mirror[1] = environment[1];
    mirror[2] = 0.0f; // nothing sets the last two; they stay defined
    mirror[3] = 0.0f;
    renPassTargetList list;
    renListPassTargets(view, &list);
    secondMark = 0;
}

void PassClearBackgroundWithEnvMap::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    renscreen::ClearDraw(context, view, mirror);
}

void PassFade::Prepare(const renFrameView& view) {
    renPassTargetList list;
    renListPassTargets(view, &list);
    // The index is held inside the two marks: instances 0 and 1 have their own, and a later one,
    // such as 5, shares the second.
    marks[view.instance < 2 ? view.instance : 1] = 0;
}

void PassFade::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    renscreen::BeginTargets(context, view);
    if (!renscreen::CanDraw(view.targets)) return;
    const renView* record = renFrameViewRecord(view);
    alignas(16) float colour[4];
    // A view without a record takes the fade colour of lighting index 0.
    renFadeColour(record != nullptr ? record->lightingIndex : 0, colour);
    renscreen::Bind(gfx, 1, "FadePS", colour);
    gfx->Draw(3);
}

// Interpolates between three exponents, at brightness 0, 50 and 100. With the default values
// brightness 25 gives t = 0.5 and 1.5, and 75 gives t = 0.5 and 0.875. At 50 the lower branch
// reaches t = 1 and returns exponentAt50, so the two halves meet. Clamping t keeps brightness
// outside 0 to 100 at the end values, and an override skips all of this.
float PassGammaAdjust::Exponent(const renPassSettings& settings) const {
    if (overrideOn != 0) return overrideExponent;
    const int32_t v = settings.hdrOutput ? 50 : settings.brightness;
    const float c = static_cast<float>(v) * 0.01f;
    if (v > 50) {
        const float t = std::min(std::max(2.0f * c - 1.0f, 0.0f), 1.0f);
        return (1.0f - t) * exponentAt50 + t * exponentAt100;
    }
    const float t = std::min(std::max(2.0f * c, 0.0f), 1.0f);
    return (1.0f - t) * exponentAt0 + t * exponentAt50;
}

// Reads target 0 and writes target 1. The output does not come from the view's target block, which
// supplies only state and shaders here, so the render target and the viewport are set by hand.
void PassGammaAdjust::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    auto* block = static_cast<uint8_t*>(renscreen::FrameBlock(gfx, 16));
    if (block == nullptr) return;
    renscreen::Put(block, 0, Exponent(renPassSettingsRef()));
    const DxRenderTarget* frame = renGetTargetDescriptor(0, false);
    // The handle sits at byte 8, since the exponent takes bytes 0 to 3 and an 8-byte pointer
    // follows at its own alignment. A missing frame target is passed as null.
    renscreen::Put(block, 8, static_cast<const void*>(frame != nullptr ? frame->srv : nullptr));
    gfx->ClearState();
    gfx->ResetState();
    if (view.targets != nullptr) view.targets->ApplyState(gfx);
    if (!renscreen::CanDraw(view.targets)) return;
    renscreen::Bind(gfx, 1, "GammaAdjustSRT", block);
    const DxRenderTarget* output = renGetTargetDescriptor(1, false);
    // The other seven slots are null through the initialiser, so the draw has one colour output.
    const DxRenderTarget* colour[8] = {output};
    gfx->SetRenderTargets(nullptr, colour, false);
    const float w = output != nullptr ? static_cast<float>(output->width) : 0.0f;
    const float h = output != nullptr ? static_cast<float>(output->height) : 0.0f;
    gfx->SetViewport(0.0f, 0.0f, w, h, 0.0f, 1.0f);
    gfx->SetPrimitiveType(4);
    gfx->Draw(3);
}

void PassCopy::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || view.targets == nullptr) return;
    // State is cleared before the view's own state and targets are applied; the reverse order
    // would wipe them.
    gfx->ClearState();
    gfx->ResetState();
    view.targets->ApplyState(gfx);
    view.targets->SetTargets(context);
    if (!renscreen::CanDraw(view.targets)) return;
    // The input index is checked before the lookup, and an index out of range gives a null handle
    // instead of a read outside the table.
    const DxRenderTarget* input = view.inputs[0] >= 0 && view.inputs[0] < kRenTargetCount
                                      ? renGetTargetDescriptor(view.inputs[0], false)
                                      : nullptr;
    alignas(8) const void* handle = input != nullptr ? input->srv : nullptr;
    renscreen::Bind(gfx, 1, "CopyPS", &handle);
    gfx->Draw(3);
}

void PassResolve::Prepare(const renFrameView& view) {
    if (view.instance < 16) marks[view.instance] = 0; // instances past the marks keep none
}

// Draws nothing. It resets the state and leaves a viewport for what is recorded next, sized by the
// depth target if the view has one, else by colour slot 0, else 1920 x 1080.
void PassResolve::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    gfx->ClearState();
    gfx->ResetState();
    float w = 1920.0f, h = 1080.0f;
    const renPassTargets* block = view.targets;
    const DxRenderTarget* source = block == nullptr          ? nullptr
                                   : block->depth != nullptr ? block->depth
                                                             : block->colour[0];
    if (source != nullptr) {
        w = static_cast<float>(source->width);
        h = static_cast<float>(source->height);
    }
    gfx->SetViewport(0.0f, 0.0f, w, h, 0.0f, 1.0f);
}

// Opens a span that PassEndUAVOverlap closes, so the two have to be recorded in this order and on
// the same context.
void PassBeginUAVOverlap::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    if (context.context != nullptr) context.context->BeginUavOverlap();
}

void PassEndUAVOverlap::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    if (context.context != nullptr) context.context->EndUavOverlap();
}

void PassResolveMSAA::LoadShaders() {
    // The second argument picks the stage: 1 pixel, 2 vertex, 0 compute. A lookup that finds
    // nothing leaves null, which Execute tests before it uses the shader.
    resolvePixel = static_cast<const DxShader*>(renFindShader("resolveMSAA.hlsl", 1, 0));
    resolveVertex = static_cast<const DxShader*>(renFindShader("resolveMSAA.hlsl", 2, 0));
    htileExpand = static_cast<const DxShader*>(renFindShader("setHtileExpanded.hlsl", 0, 0));
}

// Takes one of two routes by setting. With multisampling a full-screen draw reads target 3 into
// the view's targets; without it a compute shader writes the HTile depth buffer and the view's
// targets are not touched.
void PassResolveMSAA::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    const renPassSettings& settings = renPassSettingsRef();
    if (settings.multisampling) {
        if (view.targets != nullptr) {
            view.targets->SetTargets(context);
            view.targets->ApplyState(gfx);
        }
        if (resolvePixel == nullptr || resolveVertex == nullptr) return;
        auto* block = static_cast<uint8_t*>(renscreen::FrameBlock(gfx, 8));
        if (block == nullptr) return;
        const DxRenderTarget* msaa = renGetTargetDescriptor(3, false);
        renscreen::Put(block, 0, static_cast<const void*>(msaa != nullptr ? msaa->srv : nullptr));
        renscreen::Bind(gfx, 1, "ResolveMSAAPS", block);
        gfx->SetVertexShader(resolveVertex);
        gfx->SetPixelShader(resolvePixel);
        gfx->Draw(3);
        return;
    }
    const DxBuffer* depth =
        settings.htileDepth != nullptr ? DxBuffer::WaitReady(settings.htileDepth) : nullptr;
    // The depth buffer is what the shader writes, so without it there is no work. The source may
    // be missing and is then bound as null.
    if (htileExpand == nullptr || depth == nullptr) return;
    const DxBuffer* source =
        settings.htileSource != nullptr ? DxBuffer::WaitReady(settings.htileSource) : nullptr;
    auto* block = static_cast<uint8_t*>(renscreen::FrameBlock(gfx, 16));
    if (block == nullptr) return;
    renscreen::Put(block, 0, static_cast<const void*>(source != nullptr ? source->srv : nullptr));
    renscreen::Put(block, 8, static_cast<const void*>(depth->uav));
    gfx->SetComputeShader(htileExpand, 0);
    if (const renSrtDesc* desc = renFindSrt("HTileExpandedSRT")) {
        const void* args[1] = {block};
        renSrtBindCompute(gfx, *desc, args, 0);
    }
    // One thread group per 256 bytes of the depth buffer, rounded down: 65536 bytes give 256
    // groups.
    gfx->Dispatch(static_cast<uint32_t>(settings.htileDepth->size) >> 8, 1, 1, 0);
}
