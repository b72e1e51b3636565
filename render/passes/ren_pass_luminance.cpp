/*
 * Measures the scene's luminance on the GPU and brings the result back to the CPU some frames
 * later. Execute resamples the scene into a small target, blurs it horizontally and vertically,
 * and lets the horizontal step leave partial sums in a buffer. Reduction steps then shrink these
 * sums by up to 256 at a time, swapping between two buffers, until one value remains. Readback
 * copies the result through a ring of staging buffers into the shared results. OnResize must run
 * whenever the targets change size, because the reduction buffers are sized from them.
 */
#include "render/passes/ren_pass_luminance.h"

#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace renluminance {

// Indices passed to renPassTarget.
enum : int32_t {
    kDepthBuffer = 2,
    kLuminanceDown0 = 60,
    kLuminanceDown1 = 61,
    kLuminanceDownPre = 62,
    kLuminanceLocal = 63,
};
// Variant keys for the shader lookup in LoadShaders; each has to match its compiled variant
// exactly.
enum : uint32_t {
    kHorizontal = 0xd8b253e5,
    kVertical = 0x78137f6e,
    kReduce = 0x7f993bc7,
    kReduceExposure = 0x328ef30d
};

// Dispatch block: five constants, then two shader resources and four unordered-access views.
constexpr uint32_t kTextureBase = 24;
// Two 8-byte texture handles starting at 24 end here. The five constants take only 20 bytes, and
// the gap up to 24 keeps the handles aligned to 8.
constexpr uint32_t kUavBase = 40;

renLuminanceSettings g_settings;
renLuminanceResults g_results{};

// A size of 0 marks a buffer that was never made or has been released, and gives null views
// instead of a lookup.
const DxBuffer* Objects(const DxBuffer& b) {
    return b.size > 0 ? DxBuffer::GetObjects(&b) : nullptr;
}
const void* BufferSrv(const DxBuffer& b) {
    const DxBuffer* o = Objects(b);
    return o != nullptr ? static_cast<const void*>(o->srv) : nullptr;
}
const void* BufferUav(const DxBuffer& b) {
    const DxBuffer* o = Objects(b);
    return o != nullptr ? static_cast<const void*>(o->uav) : nullptr;
}

// A thin writer over frame memory that it does not own. The bytes may be null, so callers check
// before they write.
struct DispatchBlock {
    uint8_t* bytes;
    void Word(uint32_t index, uint32_t v) const { std::memcpy(bytes + 4 * index, &v, 4); }
    void Texture(uint32_t slot, const void* h) const { std::memcpy(bytes + kTextureBase + 8 * slot, &h, 8); }
    void Uav(uint32_t slot, const void* h) const { std::memcpy(bytes + kUavBase + 8 * slot, &h, 8); }
};

// Every dispatch gets a block of its own. Zeroing it makes slots that a step leaves unset read as
// zero constants and null handles.
DispatchBlock NewDispatch(DxGfxContext* gfx) {
    auto* bytes = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenLuminanceDispatchBytes, 64));
    if (bytes != nullptr) std::memset(bytes, 0, kRenLuminanceDispatchBytes);
    return {bytes};
}

// Layout: tuning from byte 0, 32 weights from 128, the camera position at 640. The tuning must fit
// in 128 bytes, or the weights written afterwards would overwrite its end.
void FillBlur(uint8_t* block, const renView* view) {
    std::memset(block, 0, kRenLuminanceBlurBytes);
    std::memcpy(block, g_settings.tuning, sizeof g_settings.tuning);
    for (int32_t i = 0; i < 32; ++i) {
        const float w = renLuminanceWeight(i);
        // Repeated across four components, so each weight fills a whole 16-byte row.
        const float row[4] = {w, w, w, w};
        std::memcpy(block + 128 + 16 * i, row, 16);
    }
    // Without a view the position stays zero from the memset.
    if (view != nullptr) std::memcpy(block + 640, &view->camera.r[3], 16);
}

void MakeBuffer(DxBuffer* b, uint32_t bytes, uint8_t usage, uint8_t kind) {
    b->size = static_cast<int32_t>(bytes);
    b->stride = 16;
    b->usage = usage;
    b->kind = kind;
    DxBuffer::CreateAsync(b, nullptr, 0);
}

} // namespace renluminance

// One group covers 64 pixels of a single row, rounded up: a width of 960 takes 15 groups, 961
// takes 16.
renDispatchShape renLuminanceHorizontalBlur(uint32_t w, uint32_t h) {
    return {(w + 63) >> 6, h, 1};
}
renDispatchShape renLuminanceVerticalBlur(uint32_t w, uint32_t h) {
    return {w, (h + 63) >> 6, 1};
}
// One sum for each group of the horizontal blur, so 960 x 540 yields 15 * 540 = 8100. This has to
// follow any change to that group size.
uint32_t renLuminancePartialSums(uint32_t w, uint32_t h) {
    return ((w + 63) >> 6) * h;
}

// Lists the group count of each step, rounding up so that a partly filled group still counts. It
// divides just as the loop in Execute does; zero or one element needs no step.
int32_t renLuminanceReductionSteps(uint32_t n, uint32_t groups[kRenLuminanceMaxSteps]) {
    int32_t steps = 0;
    while (n > 1 && steps < kRenLuminanceMaxSteps) {
        n = (n + 255) / 256;
        groups[steps++] = n;
    }
    return steps;
}

// Takes the larger of two estimates, 16 bytes per element. A 1920 x 1080 depth buffer gives 507
// elements or 8112 bytes, while a 960 x 540 luminance target gives 8100 sums or 129600 bytes, so
// the sums decide. The extra element keeps the size above zero even for missing targets.
uint32_t renLuminanceReductionBytes(uint32_t depthW, uint32_t depthH, uint32_t lumW, uint32_t lumH) {
    const uint64_t byDepth = (uint64_t{depthW} * depthH / 4096 + 1) * 16;
    const uint64_t bySums = uint64_t{renLuminancePartialSums(lumW, lumH)} * 16;
    const uint64_t bytes = byDepth > bySums ? byDepth : bySums;
    // The limit is the largest multiple of 16 that fits the signed size MakeBuffer stores.
    return bytes > 0x7FFFFFF0u ? 0x7FFFFFF0u : static_cast<uint32_t>(bytes);
}

// A Gaussian falloff that is not normalised: 1 at the centre, about 0.89 at distance 1 and 0.05 at
// distance 5.
float renLuminanceWeight(int32_t i) {
    return std::exp(-0.11973035f * static_cast<float>(i * i));
}

renLuminanceSettings& renLuminanceSettingsRef() {
    return renluminance::g_settings;
}
const renLuminanceResults& renGetLuminanceResults() {
    return renluminance::g_results;
}

// Uses the fourth component as the entry index and returns false, leaving the results alone, when
// it is neither 0 nor 1. The stored order differs from the input: the constant goes third and the
// input's third component moves to fourth.
bool renLuminanceStoreReadback(const float value[4], float constant, renLuminanceResults* results) {
    // Garbage or a slot never filled must not pick an entry: only the two exact values do.
    const int32_t entry = value[3] == 0.0f ? 0 : value[3] == 1.0f ? 1 : -1;
    if (entry < 0) return false;
    float* e = results->entries[entry];
    e[0] = value[0];
    e[1] = value[1];
    e[2] = constant;
    e[3] = value[2];
    return true;
}

PassLuminance::PassLuminance() {
    if (!DxIsInitialized()) return;
    renluminance::MakeBuffer(&mResult, 16, kDxBufUsageGpu, kDxBufKindReadWrite);
    for (DxBuffer& b : mRing) renluminance::MakeBuffer(&b, 16, kDxBufUsageReadBack, kDxBufKindStaging);
    DxPassLuminance_SetResultBuffer(&mResult);
    // Tells the destructor that there are buffers to release; without a device it stays false.
    mMade = true;
    // The pass list is made after the targets: the reduction buffers can be sized now.
    OnResize();
}

PassLuminance::~PassLuminance() {
    if (!mMade) return;
    // Withdraws the shared pointer before the buffer goes away, but only if it still refers to
    // this instance, so that one registered later by another pass survives.
    if (DxPassLuminance_ResultBuffer() == &mResult) DxPassLuminance_SetResultBuffer(nullptr);
    DxBuffer::Release(&mResult);
    for (DxBuffer& b : mRing) DxBuffer::Release(&b);
    for (DxBuffer& b : mReduction)
        if (b.size > 0) DxBuffer::Release(&b);
}

void PassLuminance::OnResize() {
    using namespace renluminance;
    // Runs before the device check, so old buffers are released either way. The size of 0 keeps
    // them from being released twice and makes their views null.
    for (DxBuffer& b : mReduction) {
        if (b.size > 0) DxBuffer::Release(&b);
        b.size = 0;
    }
    if (!DxIsInitialized()) return;
    uint32_t dw = 0, dh = 0, lw = 0, lh = 0;
    renPassTargetSize(renPassTarget(kDepthBuffer), &dw, &dh);
    renPassTargetSize(renPassTarget(kLuminanceDown1), &lw, &lh);
    const uint32_t bytes = renLuminanceReductionBytes(dw, dh, lw, lh);
    for (DxBuffer& b : mReduction) MakeBuffer(&b, bytes, kDxBufUsageGpu, kDxBufKindReadWriteViews);
}

void PassLuminance::LoadShaders() {
    using namespace renluminance;
    // The order fixes the indices Execute uses: 0 and 1 for the blurs, 2 or 3 for the reduction.
    const uint32_t variants[4] = {kHorizontal, kVertical, kReduce, kReduceExposure};
    for (int32_t i = 0; i < 4; ++i)
        shaders[i] = static_cast<const DxShader*>(renFindShader("luminancePartA.hlsl", 0, variants[i]));
    shaders[4] = static_cast<const DxShader*>(renFindShader("resample_texture.hlsl", 2, 0));
    shaders[5] = static_cast<const DxShader*>(renFindShader("resample_texture.hlsl", 1, 0));
}

// Draws the first downsampled target into kLuminanceDownPre, the horizontal blur's input. When
// something it needs is missing it returns without drawing, and Execute carries on with whatever
// that target holds.
void PassLuminance::Resample(DxGfxContext* gfx) {
    using namespace renluminance;
    const DxRenderTarget* target = renPassTarget(kLuminanceDownPre);
    if (shaders[4] == nullptr || shaders[5] == nullptr || target == nullptr) return;
    gfx->SetVertexShader(shaders[4]);
    gfx->SetPixelShader(shaders[5]);
    const renSrtDesc* desc = renFindSrt("ResamplePS");
    // Room for two pointers, the source texture and the sampler.
    auto* handles = static_cast<const void**>(gfx->AllocFrameMemory(16, 16));
    if (desc == nullptr || handles == nullptr) return;
    handles[0] = renPassSrv(renPassTarget(kLuminanceDown0));
    handles[1] = g_settings.sampler;
    const void* args[1] = {handles};
    renSrtBind(gfx, kDxStagePixel, *desc, args);
    renSrtBind(gfx, kDxStageVertex, *desc, args);
    const DxRenderTarget* colour[8] = {target};
    gfx->SetRenderTargets(nullptr, colour, false);
    gfx->SetViewport(0.0f, 0.0f, static_cast<float>(target->width), static_cast<float>(target->height), 0.0f,
                     1.0f);
    gfx->Draw(3);
}

void PassLuminance::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    using namespace renluminance;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    Resample(gfx);
    if (view.targets != nullptr) view.targets->Begin(context);

    const renView* record = renFrameViewRecord(view);
    const int32_t lighting = record != nullptr ? record->lightingIndex : 0;
    auto* blur = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenLuminanceBlurBytes, 64));
    auto* ambient = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenAmbientVolumesBlockBytes, 64));
    const renSrtDesc* desc = renFindSrt("LuminancePartAsrt");
    if (blur != nullptr && ambient != nullptr && desc != nullptr) {
        // The blur and ambient blocks are filled once and shared by all dispatches below; only the
        // dispatch block changes.
        FillBlur(blur, record);
        renFillAmbientVolumesSRT(ambient, nullptr, 0, renLightingEnvironment_Get(lighting), nullptr, nullptr);
        // Skips a step whose block or shader is missing, so one failure does not stop the later
        // steps.
        const auto run = [&](const DispatchBlock& block, const DxShader* shader, renDispatchShape shape) {
            if (block.bytes == nullptr || shader == nullptr) return;
            const void* args[3] = {block.bytes, blur, ambient};
            gfx->SetComputeShader(shader, 0);
            renSrtBindCompute(gfx, *desc, args, 0);
            gfx->Dispatch(shape.x, shape.y, shape.z, 0);
        };
        uint32_t w = 0, h = 0;
        renPassTargetSize(renPassTarget(kLuminanceDown1), &w, &h);
        if (w > 0 && h > 0) {
            const renDispatchShape across = renLuminanceHorizontalBlur(w, h);
            DispatchBlock block = NewDispatch(gfx);
            if (block.bytes != nullptr) {
                block.Word(0, across.x);
                block.Word(1, h);
                block.Texture(0, renPassSrv(renPassTarget(kLuminanceDownPre)));
                block.Uav(0, renPassUav(renPassTarget(kLuminanceDown1)));
                // The partial sums land in the first reduction buffer, which is why the reduction
                // below starts with input 0.
                block.Uav(2, BufferUav(mReduction[0]));
            }
            run(block, shaders[0], across);

            block = NewDispatch(gfx);
            if (block.bytes != nullptr) {
                // Reads what the horizontal blur wrote and overwrites that blur's own input, so
                // the two steps cannot trade places.
                block.Texture(0, renPassSrv(renPassTarget(kLuminanceDown1)));
                block.Uav(0, renPassUav(renPassTarget(kLuminanceDownPre)));
                block.Uav(1, renPassUav(renPassTarget(kLuminanceLocal)));
            }
            run(block, shaders[1], renLuminanceVerticalBlur(w, h));

            const bool exposure = g_settings.exposureModes[0] || g_settings.exposureModes[1];
            const DxShader* reduce = shaders[exposure ? 3 : 2];
            int32_t input = 0;
            uint32_t n = renLuminancePartialSums(w, h);
            // 8100 sums become 32, then 1. The first step reads buffer 0 and writes buffer 1, the
            // second goes the other way with the final-step flag in word 3 set. The count advances
            // even when a step is skipped, so the loop always ends.
            while (n > 1) {
                const uint32_t s = (n + 255) / 256;
                block = NewDispatch(gfx);
                if (block.bytes != nullptr) {
                    block.Word(2, n);
                    block.Word(3, s == 1 ? 1u : 0u);
                    block.Word(4, lighting == 1 ? 1u : 0u);
                    block.Texture(1, BufferSrv(mReduction[input]));
                    block.Uav(2, BufferUav(mReduction[1 - input]));
                    block.Uav(3, BufferUav(mResult));
                }
                run(block, reduce, {s, 1, 1});
                n = s;
                input = 1 - input;
            }
        }
    }
    // Outside the checks above, so the ring moves on even in a frame that dispatched nothing.
    Readback(gfx);
}

void PassLuminance::Readback(DxGfxContext* gfx) {
    // Masking picks the slot, which needs a ring size that is a power of two. In a ring of 4,
    // frame 5 would read slot 1 and copy into slot 0, which is next read in frame 8, giving the
    // GPU three frames to finish.
    const uint32_t c = mFrame++;
    // The slot's copy holds its previous refresh; the one asked for now lands before its next turn.
    const auto* copy =
        static_cast<const float*>(gfx->BeginBufferUpdate(&mRing[c & (kRenLuminanceRingSize - 1)], 1, 16));
    // Without a mapped copy the previous results stay in place.
    if (copy != nullptr)
        renLuminanceStoreReadback(copy, renluminance::g_settings.luminanceConstant, &renluminance::g_results);
    // In the very first frame c - 1 wraps around to the largest unsigned value, and the mask turns
    // that into the last slot.
    gfx->CopyLuminanceResult(&mRing[(c - 1) & (kRenLuminanceRingSize - 1)]);
}
