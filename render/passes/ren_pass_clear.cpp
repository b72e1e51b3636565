/*
 * Clears a view's targets, blackens the strips around a shrunken display area, and owns the GPU
 * debugger's buffers. The first depth clear of a frame also carries one-time work:
 * PassClear::BeginFrame builds the rotation buffer, then PassClear::Execute bakes the rotation
 * noise from it with a compute shader. Both steps share one heap-allocated State, whose flags stop
 * them from repeating until renReleaseClearPassState drops it. The same clear resets the
 * debugger's counter through a global pointer that PassGPUDebugger sets in its constructor.
 * Neither global is locked.
 */
#include "render/passes/ren_pass_clear.h"

#include "core/math/sample_sequences.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace renclear {

// rotationMade says the buffer exists and must be released; baked says the noise dispatch has been
// recorded. They are separate because a bake can be put off after the buffer is made.
struct State {
    DxBuffer rotation{};
    bool rotationMade = false;
    bool baked = false;
};
constinit State* g_state = nullptr;
// Creates the state on first use, so code that merely asks about it tests g_state instead of
// calling this.
State& Get() {
    if (g_state == nullptr) g_state = new State{};
    return *g_state;
}
constinit PassGPUDebugger* g_debugger = nullptr;

bool IsDepthFormat(const DxRenderTarget* target) {
    return target->format == kPixelDepthStencil || target->format == kPixelDepth32;
}

// Pass id 1 drawing no colour target 0 is the frame's first depth clear: the frame work rides on it.
bool DoesFrameWork(const renFrameView& view) {
    return view.passId == 1 && (view.targets == nullptr || view.targets->colour[0] == nullptr);
}

void Bake(DxGfxContext* gfx, const DxShader* shader) {
    State& s = Get();
    // Without the bake shader the noise stays unbaked and the G-buffer keeps its placeholder.
    if (shader == nullptr) shader = static_cast<const DxShader*>(renGetPostEffectTextures().lutBake);
    // baked stays false on this and the next early return, so a later frame's first depth clear
    // tries again.
    if (shader == nullptr) return;
    const DxTexture* noise = renRotationNoiseTexture();
    const DxBuffer* rotation = s.rotationMade ? DxBuffer::WaitReady(&s.rotation) : nullptr;
    auto* first = static_cast<uint8_t*>(gfx->AllocFrameMemory(56, 64));
    auto* second = static_cast<uint8_t*>(gfx->AllocFrameMemory(56, 64));
    if (first == nullptr || second == nullptr) return;
    std::memset(first, 0, 56);
    std::memset(second, 0, 56);
    // The entry count below overwrites bytes 16 to 19, the fifth float here, while the sixth at
    // byte 20 stays. The three 8-byte handles then start at byte 32 and end exactly at 56, the
    // size of the block.
    const float size[6] = {256.0f, 256.0f, 1.0f / 256.0f, 1.0f / 256.0f, 0.0f, 1.0f / 4096.0f};
    std::memcpy(first, size, sizeof size);
    const int32_t entries = kRenRotationEntries;
    std::memcpy(first + 16, &entries, 4);
    const void* handles[3] = {rotation != nullptr ? rotation->srv : nullptr, nullptr,
                              noise != nullptr ? noise->uav : nullptr};
    std::memcpy(first + 32, handles, sizeof handles);
    void* sampler = renPassSettingsRef().sharedSamplers[0];
    std::memcpy(second + 48, &sampler, 8);
    gfx->SetComputeShader(shader, 0);
    alignas(8) uint8_t inlineBlock[24] = {};
    const void* args[3] = {inlineBlock, first, second};
    if (const renSrtDesc* desc = renFindSrt("LUTsrt")) renSrtBindCompute(gfx, *desc, args, 0);
    gfx->Dispatch(32, 32, 1, 0); // 8 x 8 threads a group over 256 x 256 texels
    s.baked = true;
    renSetRotationNoiseBaked(true);
}

} // namespace renclear

// Each entry is the sine and cosine of a full turn scaled by the first sequence, then the matching
// value of the second, then zero. A first value of 0.25 gives a quarter turn: sine 1, cosine about
// 0.
void renBuildRotationEntries(float (*entries)[4]) {
    std::vector<float> sorted(kRenRotationEntries), sequence(kRenRotationEntries);
    GoldenRatioSequence(sorted.data(), sequence.data(), kRenRotationEntries);
    constexpr double kTwoPi = 6.283185307179586;
    for (int32_t i = 0; i < kRenRotationEntries; ++i) {
        const double angle = kTwoPi * sorted[static_cast<size_t>(i)];
        entries[i][0] = static_cast<float>(std::sin(angle));
        entries[i][1] = static_cast<float>(std::cos(angle));
        entries[i][2] = sequence[static_cast<size_t>(i)];
        entries[i][3] = 0.0f;
    }
}

const DxBuffer* renRotationBuffer() {
    return renclear::g_state != nullptr && renclear::g_state->rotationMade ? &renclear::g_state->rotation
                                                                           : nullptr;
}
bool renRotationNoiseBaked() {
    return renclear::g_state != nullptr && renclear::g_state->baked;
}

// The buffer is released before the State that holds it is deleted. Clearing the shared baked flag
// as well keeps it in step with the new State, which starts unbaked, so the next first depth clear
// builds and bakes again.
void renReleaseClearPassState() {
    if (renclear::g_state == nullptr) return;
    if (renclear::g_state->rotationMade) DxBuffer::Release(&renclear::g_state->rotation);
    delete renclear::g_state;
    renclear::g_state = nullptr;
    renSetRotationNoiseBaked(false);
}

PassClear::PassClear(const float (&source)[8][4]) : depth(1.0f) {
    std::memcpy(colours, source, sizeof colours);
}

// Writes row 0 alone; the other seven rows keep their member defaults.
PassClear::PassClear(const float (&colour)[4], float depthValue) : depth(depthValue) {
    std::memcpy(colours[0], colour, sizeof colours[0]);
}

void PassClear::BeginFrame(const renFrameView& view) {
    renclear::State& s = renclear::Get();
    // Built once and kept: a rebuild per frame would start a new buffer and drop the old one.
    if (!renclear::DoesFrameWork(view) || s.baked || s.rotationMade || !DxIsInitialized()) return;
    // Static storage keeps the table alive while the asynchronous creation may still read it
    // through source.
    static float entries[kRenRotationEntries][4];
    renBuildRotationEntries(entries);
    s.rotation.size = static_cast<int32_t>(kRenRotationBytes);
    s.rotation.stride = 16;
    s.rotation.kind = kDxBufKindReadWrite;
    s.rotation.format = kPixelNone;
    s.rotation.source = entries;
    s.rotationMade = DxBuffer::CreateAsync(&s.rotation, nullptr, 0);
    // The wait must come before source is cleared. If creation fails, rotationMade stays false and
    // a later BeginFrame tries again.
    if (s.rotationMade) DxBuffer::WaitReady(&s.rotation);
    s.rotation.source = nullptr;
}

void PassClear::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    renPassTargets* block = view.targets;
    if (gfx == nullptr || block == nullptr) return;
    block->SetTargets(context);
    block->ApplyState(gfx);
    if (renclear::DoesFrameWork(view)) {
        if (!renclear::Get().baked) renclear::Bake(gfx, bakeShader);
        if (PassGPUDebugger* debugger = renGpuDebugger()) debugger->ResetCounter(gfx);
    }
    const auto stencilValue = static_cast<uint8_t>(stencil);
    // A target in the depth slot may have a colour format; it is then cleared with colours[0], the
    // same value as colour target 0. Real depth formats get no colour.
    if (const DxRenderTarget* target = block->depth)
        gfx->Clear(target, renclear::IsDepthFormat(target) ? nullptr : colours[0], depth, stencilValue);
    for (int32_t i = 0; i < 8; ++i)
        if (const DxRenderTarget* target = block->colour[i])
            gfx->Clear(target, colours[i], depth, stencilValue);
}

// Fills out with up to four strips around the picture and returns how many. The scale is held to
// 90..100 percent, and x and y shift the picture, with 50 as the centre. For scale 90, centred, on
// 1920 x 1080, the edges are left 96, top 54, right 1824 and bottom 1026.
int32_t PassRescale::Borders(int32_t scale, int32_t x, int32_t y, int32_t width, int32_t height,
                             Rect out[4]) {
    const int32_t s = std::clamp(scale, 90, 100);
    if (s == 100 && x == 50 && y == 50) return 0;
    // Single precision, as the display-area rectangle has always been computed.
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // Positions 0 to 100 become shifts of -0.05 to +0.05 of the width, so at scale 90 position 0
    // puts the picture flush with the left edge.
    const float hx = 0.5f * (static_cast<float>(x) * 0.002f - 0.1f);
    const float hy = 0.5f * (static_cast<float>(y) * 0.002f - 0.1f);
    const float l = static_cast<float>(s) * 0.01f * 0.5f;
    const auto left = static_cast<int32_t>((hx - l + 0.5f) * w);
    const int32_t top = std::max(0, static_cast<int32_t>((hy - l + 0.5f) * h));
    const auto right = static_cast<int32_t>(std::min((l + hx + 0.5f) * w, w));
    const auto bottom = static_cast<int32_t>(std::min((l + hy + 0.5f) * h, h));
    int32_t n = 0;
    // The left strip reaches one column past the computed edge, 97 wide in the example above. A
    // negative left edge, possible when a large picture is shifted, adds no strip.
    if (left > 0) out[n++] = {0, 0, left + 1, height};
    if (top > 0) out[n++] = {0, 0, width, top};
    if (right < width) out[n++] = {right, 0, width - right, height};
    if (bottom < height) out[n++] = {0, bottom, width, height - bottom};
    return n;
}

void PassRescale::LoadShaders() {
    fillVertex = static_cast<const DxShader*>(renFindShader("setcolor.hlsl", 2, 0));
    fillPixel = static_cast<const DxShader*>(renFindShader("setcolor.hlsl", 1, 0));
}

void PassRescale::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    renPassTargets* block = view.targets;
    if (gfx == nullptr || block == nullptr) return;
    block->SetTargets(context);
    block->ApplyState(gfx);
    const DxRenderTarget* target = block->colour[0];
    if (target == nullptr) return;
    const renPassSettings& settings = renPassSettingsRef();
    Rect borders[4];
    const auto width = static_cast<int32_t>(target->width), height = static_cast<int32_t>(target->height);
    const int32_t count = Borders(settings.displayArea[0] + settings.displayArea[1], settings.displayX,
                                  settings.displayY, width, height, borders);
    if (count == 0) return;
    // Without both shaders the strips are skipped, but the viewport below is still set to the
    // whole target.
    if (fillVertex != nullptr && fillPixel != nullptr) {
        gfx->SetVertexShader(fillVertex);
        gfx->SetPixelShader(fillPixel);
        gfx->SetPrimitiveType(4);
        static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < count; ++i) {
            const Rect& r = borders[i];
            // The viewport selects the strip: the same three vertices are drawn for each one, so
            // no vertex data is needed.
            gfx->SetViewport(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
                             static_cast<float>(r.h), 0.0f, 1.0f);
            DxSrtCursor cursor = DxSrtCursor::Begin(1);
            gfx->BindConstants(&cursor, kBlack, 16, true);
            gfx->CommitBindings(&cursor);
            gfx->Draw(3);
        }
    }
    // Undoes the last strip's viewport so that later draws cover the whole target.
    gfx->SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
}

PassGPUDebugger::PassGPUDebugger() {
    // Registered before the device check, so renGpuDebugger can return an object that has no
    // buffers; mMade makes its other methods do nothing then. The newest instance replaces an
    // earlier one.
    renclear::g_debugger = this;
    if (!DxIsInitialized()) return;
    struct Layout {
        int32_t size, stride;
        uint8_t usage;
    };
    // Buffers 0 and 1 are a GPU and read-back pair of 0x100000 bytes, 32768 elements of 32 bytes.
    // Buffers 2 and 4 are the same kind of pair at 64 bytes, and 3 holds the zeros for resetting
    // 2.
    static constexpr Layout kLayout[5] = {{0x100000, 32, kDxBufUsageGpu},
                                          {0x100000, 32, kDxBufUsageReadBack},
                                          {64, 4, kDxBufUsageGpu},
                                          {64, 4, kDxBufUsageGpu},
                                          {64, 4, kDxBufUsageReadBack}};
    // Static because creation is asynchronous and is not waited for here.
    static const uint8_t kZero[64] = {};
    for (int32_t i = 0; i < 5; ++i) {
        DxBuffer& b = mBuffers[i];
        b.size = kLayout[i].size;
        b.stride = kLayout[i].stride;
        b.usage = kLayout[i].usage;
        b.kind = kLayout[i].usage == kDxBufUsageReadBack ? kDxBufKindStaging : kDxBufKindReadWrite;
        b.format = kPixelNone;
        if (i == 3) b.source = kZero;
        DxBuffer::CreateAsync(&b, nullptr, 0);
    }
    mMade = true;
}

PassGPUDebugger::~PassGPUDebugger() {
    // The pointer is cleared only if it still refers to this object, so destroying an older
    // instance leaves a newer one registered.
    if (renclear::g_debugger == this) renclear::g_debugger = nullptr;
    if (!mMade) return;
    for (DxBuffer& b : mBuffers) DxBuffer::Release(&b);
}

// Copies the zero-filled buffer 3 over the counter in buffer 2, on the GPU timeline with the rest
// of the context's commands.
void PassGPUDebugger::ResetCounter(DxGfxContext* context) const {
    if (mMade && context != nullptr) context->CopyBuffer(&mBuffers[2], &mBuffers[3]);
}

PassGPUDebugger* renGpuDebugger() {
    return renclear::g_debugger;
}
