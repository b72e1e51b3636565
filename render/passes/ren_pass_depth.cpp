/*
 * Reduces the frame's depth, normals and properties to smaller targets and a depth pyramid with
 * three compute steps, then draws the float depth back into the view's targets. OnResize makes the
 * textures the pass owns, and Prepare writes the constants that Execute binds, so both come before
 * Execute. The steps are chained: the flags read the half normals, the bilateral step reads the
 * reduced depth and the pyramid, and the final draw reads mDepth, all filled by the first step.
 * The settings object is shared by Prepare and Execute.
 */
#include "render/passes/ren_pass_depth.h"

#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rendepth {

// Indices handed to renPassTarget. They must agree with the order of the target table, since
// nothing here checks what an index refers to.
enum : int32_t {
    kDepthStencil = 2,
    kDepth = 4,
    kDepthBy8 = 6,
    kFlagsBy8 = 7,
    kNormal = 9,
    kNormalHalf = 11,
    kProperties = 23,
    kVelocity = 24,
    kVelocityDilated = 25,
    kVelocityHalfRes = 26,
    kBilateralVectors = 46,
};

// Read at two moments: renFillDownsampleConstants copies part of it when Prepare runs, while
// Execute reads the flag scale and bilateral values directly. A change between the two reaches
// only the latter.
renDownsampleDepthSettings g_settings;

// Zero maps to zero instead of infinity, so a target without a size still gives finite constants.
float Reciprocal(float v) {
    return v != 0.0f ? 1.0f / v : 0.0f;
}

// The type of the value decides how many bytes are written, so callers cast to the exact type the
// shader block expects, as with depthMode below.
template <typename T> void Put(uint8_t* block, uint32_t offset, T value) {
    std::memcpy(block + offset, &value, sizeof value);
}
// Stores the pointer itself, not what it points to; null marks an empty slot.
void PutHandle(uint8_t* block, uint32_t offset, const void* handle) {
    std::memcpy(block + offset, &handle, sizeof handle);
}

// The memory is zeroed, so slots and constants that a step leaves out read as null or zero.
uint8_t* Alloc(DxGfxContext* gfx, uint32_t bytes) {
    auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(bytes, 64));
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

// Gives 0 when the table is unknown or has no such member.
uint32_t BlockBytes(const char* table, int32_t member) {
    const renSrtDesc* desc = renFindSrt(table);
    return desc != nullptr && member < desc->memberCount ? renSrtBlockBytes(desc->members[member]) : 0;
}

// The first block is required and the second optional: a null a binds nothing, while a null b is
// passed on as it is.
void Bind(DxGfxContext* gfx, uint8_t stage, const char* table, const void* a, const void* b = nullptr) {
    const renSrtDesc* desc = renFindSrt(table);
    const void* args[2] = {a, b};
    if (desc != nullptr && a != nullptr) renSrtBind(gfx, stage, *desc, args);
}
// Compute tables bind to the block their dispatch runs on.
void BindCompute(DxGfxContext* gfx, uint32_t block, const char* table, const void* a,
                 const void* b = nullptr) {
    const renSrtDesc* desc = renFindSrt(table);
    const void* args[2] = {a, b};
    if (desc != nullptr && a != nullptr) renSrtBindCompute(gfx, *desc, args, block);
}

/// A 2D texture description with unordered access (not made yet).
DxTexture WritableTexture(uint8_t format, uint32_t w, uint32_t h, uint32_t mips) {
    DxTexture t{};
    t.dimension = 1;
    t.format = format;
    // The fields take 16 bits, so w and h must stay below 65536.
    t.width = static_cast<uint16_t>(w);
    t.height = static_cast<uint16_t>(h);
    t.depth = 1;
    t.arraySize = 1;
    t.mipCount = static_cast<uint8_t>(mips);
    t.flags = kDxTexUnorderedAccess;
    return t;
}

void Dispatch(DxGfxContext* gfx, renDispatchShape shape, uint32_t block) {
    gfx->Dispatch(shape.x, shape.y, shape.z, block);
}

} // namespace rendepth

// Halves the size rounding up, then counts groups of 8 rounding up, so odd sizes keep their last
// row and column. 1920 x 1080 gives 960 x 540 and then 120 x 68 groups.
renDispatchShape renDownsampleDepthGroups(uint32_t w, uint32_t h) {
    return {(((w + 1) >> 1) + 7) >> 3, (((h + 1) >> 1) + 7) >> 3, 1};
}
// The same rounding without the halving: 960 x 540 gives 120 x 68 groups, the last row only partly
// covered.
renDispatchShape renDownsampleTileGroups(uint32_t w, uint32_t h) {
    return {(w + 7) >> 3, (h + 7) >> 3, 1};
}

renDownsampleDepthSettings& renDownsampleDepthSettingsRef() {
    return rendepth::g_settings;
}

void renFillDownsampleConstants(uint8_t out[kRenDownsampleConstantBytes], uint32_t width, uint32_t height,
                                float nearClip, float farClip) {
    using namespace rendepth;
    const renDownsampleDepthSettings& s = g_settings;
    // Offsets 24 to 35, 40 to 43 and 52 to 63 are not written below and stay zero.
    std::memset(out, 0, kRenDownsampleConstantBytes);
    const float product = nearClip * farClip;
    Put(out, 0, Reciprocal(static_cast<float>(width)));
    Put(out, 4, Reciprocal(static_cast<float>(height)));
    // With the next value this turns depth into inverse distance: the first equals 1/near - 1/far,
    // the second 1/far. For near 0.5 and far 100 they are 1.99 and 0.01, so depth 1 gives 2
    // (1/0.5) and depth 0 gives 0.01 (1/100). A zero product would divide by zero, hence the
    // guard.
    Put(out, 8, product != 0.0f ? (farClip - nearClip) / product : 0.0f);
    Put(out, 12, product != 0.0f ? nearClip / product : 0.0f);
    Put(out, 16, (width + 7) >> 3);
    Put(out, 20, (height + 7) >> 3);
    Put(out, 36, s.frameCounter);
    Put(out, 44, static_cast<uint32_t>(s.depthMode));
    Put(out, 48, 1024.0f);
    std::memcpy(out + 64, s.tuning, sizeof s.tuning);
    std::memcpy(out + 96, s.tuningPair, sizeof s.tuningPair);
    Put(out, 104, s.tuningScalar);
}

// Without a device nothing is made and mMade stays false, which keeps the destructor from
// releasing mLast.
PassDownsampleDepth::PassDownsampleDepth() {
    if (!DxIsInitialized()) return;
    mLast.size = 16;
    mLast.stride = 16;
    mLast.kind = kDxBufKindReadWrite;
    DxBuffer::CreateAsync(&mLast, nullptr, 0);
    mMade = true;
    OnResize();
}

PassDownsampleDepth::~PassDownsampleDepth() {
    ReleasePyramid();
    if (mDepth.resource != nullptr) DxTexture::Release(&mDepth);
    if (mMade) DxBuffer::Release(&mLast);
}

void PassDownsampleDepth::OnResize() {
    const uint32_t w = renRenderWidth(), h = renRenderHeight();
    // The description in mDepth doubles as the record of the last size, so a call with an
    // unchanged size leaves the textures alone.
    if (w == mDepth.width && h == mDepth.height) return;
    if (mDepth.resource != nullptr) DxTexture::Release(&mDepth);
    // Overwrites the resource pointer too, so the release above has to come first.
    mDepth = rendepth::WritableTexture(kPixelR32f, w, h, 1);
    // Each creation takes a block of its own size: a kept block would not cover a larger one.
    if (DxIsInitialized() && w > 0 && h > 0 && DxTexture::Create2D(&mDepth, nullptr, 0, nullptr, 0))
        ++mCreations;
    MakePyramid(w, h);
}

// The mip views go before the texture they look into. Resetting every description afterwards makes
// a second call harmless and leaves null handles for Execute to bind.
void PassDownsampleDepth::ReleasePyramid() {
    for (DxTexture& v : mPyramidMips)
        if (v.srv != nullptr || v.uav != nullptr) DxTexture::Release(&v);
    if (mPyramid.resource != nullptr) DxTexture::Release(&mPyramid);
    for (DxTexture& v : mPyramidMips) v = DxTexture{};
    mPyramid = DxTexture{};
}

void PassDownsampleDepth::MakePyramid(uint32_t w, uint32_t h) {
    ReleasePyramid();
    if (!DxIsInitialized() || w == 0 || h == 0) return;
    // A small size has fewer mips than four: as many as halving its longer side gives.
    uint32_t mips = 1;
    while (mips < kRenDepthPyramidMips && (std::max(w, h) >> mips) > 0) ++mips;
    // For 5 x 3 the loop accepts 5 >> 1 = 2 and 5 >> 2 = 1 but stops at 5 >> 3 = 0, giving three
    // mips.
    mPyramid = rendepth::WritableTexture(kPixelR16f, w, h, mips);
    if (!DxTexture::Create2D(&mPyramid, nullptr, 0, nullptr, 0)) {
        mPyramid = DxTexture{};
        return;
    }
    // Views past the mip count stay null and reach the downsample as empty slots.
    for (uint32_t m = 0; m < mips; ++m) renCreateSliceMipViews(&mPyramidMips[m], &mPyramid, m);
}

void PassDownsampleDepth::LoadShaders() {
    const auto find = [](const char* file, int32_t stage, uint32_t variant) {
        return static_cast<const DxShader*>(renFindShader(file, stage, variant));
    };
    // Execute relies on this order: 0 to 2 are the compute steps, 3 and 4 the vertex and pixel
    // shader of the final draw. A null entry skips its own step only.
    shaders[0] = find("downsampleDepth.hlsl", 0, 0xeddafd96u);
    shaders[1] = find("downsampleFlags.hlsl", 0, 0x31dde1ffu);
    shaders[2] = find("bilateralVectors.hlsl", 0, 0);
    shaders[3] = find("depthFromTex.hlsl", 2, 0);
    shaders[4] = find("depthFromTex.hlsl", 1, 0);
}

void PassDownsampleDepth::Prepare(const renFrameView& view) {
    // Cleared first because the block lives in frame memory: if an allocation below fails, Execute
    // must see null and skip the downsample, not follow last frame's pointer.
    mConstants = nullptr;
    AtomicFrameAllocator* frame = renPassFrameMemory();
    if (frame == nullptr) return;
    auto* block = static_cast<uint8_t*>(frame->Allocate(kRenDownsampleConstantBytes, 64));
    if (block == nullptr) return;
    const renView* record = renFrameViewRecord(view);
    const renView fallback{};
    // A view without a record falls back to a default renView, so the clip planes are always
    // defined.
    if (record == nullptr) record = &fallback;
    renFillDownsampleConstants(block, renRenderWidth(), renRenderHeight(), record->nearClip, record->farClip);
    mConstants = block;
}

void PassDownsampleDepth::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    using namespace rendepth;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    const renDownsampleDepthSettings& s = g_settings;
    const renView fallback{};
    const renView* record = renFrameViewRecord(view);
    if (record == nullptr) record = &fallback;

    gfx->ClearState();
    gfx->ResetState();
    const DxRenderTarget* none[8] = {};
    // The depth target is about to be read as a texture, and D3D11 does not allow a resource to be
    // bound for output and for reading at once.
    gfx->SetRenderTargets(nullptr, none, false);

    uint32_t w2 = 0, h2 = 0, w4 = 0, h4 = 0;
    // w2 and h2 size the groups of steps 1 and 3, w4 and h4 those of step 2. They start at zero in
    // case a size is not filled in.
    renPassTargetSize(renPassTarget(kDepthStencil), &w2, &h2);
    renPassTargetSize(renPassTarget(kDepth), &w4, &h4);

    // The G-buffer block lends the steps its samplers.
    const renSrtMember* gbufferMember = renFindSharedSrtMember("GBufferSRT");
    uint8_t* gbuffer = gbufferMember != nullptr ? Alloc(gfx, renSrtBlockBytes(*gbufferMember)) : nullptr;
    const void* samplers[2] = {};
    if (gbuffer != nullptr) {
        renFillGBufferSRTSharedSamplers(gbuffer, record->lightingIndex, nullptr);
        // Sampler handles follow the texture handles, 8 bytes each, so a member with 10 textures
        // has its samplers 80 bytes past the first handle. Without the G-buffer block both
        // samplers stay null.
        const uint32_t base = renSrtHandleOffset(gbufferMember->constants) + 8u * gbufferMember->textures;
        std::memcpy(samplers, gbuffer + base, sizeof samplers);
    }

    // 1: the downsample, every one of its 16 writable slots bound (empty ones as none).
    uint8_t* resources = Alloc(gfx, BlockBytes("DownsampleDepthSRT", 1));
    if (resources != nullptr && mConstants != nullptr && shaders[0] != nullptr) {
        // The buffer was created asynchronously, so its objects are fetched at use; when there are
        // none, slot 11 is bound empty.
        const DxBuffer* last = mMade ? DxBuffer::GetObjects(&mLast) : nullptr;
        const void* srvs[4] = {renPassSrv(renPassTarget(kDepthStencil)), renPassSrv(renPassTarget(kNormal)),
                               renPassSrv(renPassTarget(kProperties)), nullptr};
        const void* uavs[kRenDownsampleUavSlots] = {renPassUav(renPassTarget(kDepth)),
                                                    mPyramid.uav,
                                                    mPyramidMips[0].uav,
                                                    mPyramidMips[1].uav,
                                                    mPyramidMips[2].uav,
                                                    mPyramidMips[3].uav,
                                                    renPassUav(renPassTarget(kNormalHalf)),
                                                    mDepth.uav,
                                                    renPassUav(renPassTarget(kDepthBy8)),
                                                    nullptr,
                                                    nullptr,
                                                    last != nullptr ? last->uav : nullptr};
        for (int32_t i = 0; i < 4; ++i) PutHandle(resources, 8 * i, srvs[i]);
        // Handles are packed by position: four readable ones fill bytes 0 to 31, then 16 writable
        // ones run up to 160, where the samplers start. Slot 11 lands at 32 + 88 = 120.
        for (int32_t i = 0; i < kRenDownsampleUavSlots; ++i) PutHandle(resources, 32 + 8 * i, uavs[i]);
        // The two samplers go in swapped, the second G-buffer sampler before the first.
        PutHandle(resources, 160, samplers[1]);
        PutHandle(resources, 168, samplers[0]);
        gfx->SetComputeShader(shaders[0], 0);
        BindCompute(gfx, 0, "DownsampleDepthSRT", mConstants, resources);
        Dispatch(gfx, renDownsampleDepthGroups(w2, h2), 0);
    }

    // 2: the eighth-resolution tile flags.
    uint8_t* flags = Alloc(gfx, BlockBytes("DownsampleFlagsSRT", 0));
    if (flags != nullptr && shaders[1] != nullptr) {
        std::memcpy(flags, &record->viewProjection, 64);
        std::memcpy(flags + 64, &record->viewProjectionInverse, 64);
        std::memcpy(flags + 128, &record->previousViewProjection, 64);
        std::memcpy(flags + 192, &record->camera.r[3], 16);
        // The setting counts only while its switch is above zero; otherwise the scale is 1.1.
        Put(flags, 208, s.flagsScaleSwitch > 0 ? s.flagsScale : 1.1f);
        const float rw = static_cast<float>(renRenderWidth()), rh = static_cast<float>(renRenderHeight());
        // Each axis holds the reciprocal first and then the size: 1/1920, 1920, 1/1080, 1080 for a
        // 1920 x 1080 frame.
        const float size[4] = {Reciprocal(rw), rw, Reciprocal(rh), rh};
        std::memcpy(flags + 224, size, 16);
        // A record without constants leaves these 320 bytes zero from Alloc.
        if (record->constants != nullptr) std::memcpy(flags + 240, record->constants, 320);
        PutHandle(flags, kRenDownsampleFlagsBytes, renPassSrv(renPassTarget(kNormalHalf)));
        PutHandle(flags, kRenDownsampleFlagsBytes + 8, renPassUav(renPassTarget(kFlagsBy8)));
        PutHandle(flags, kRenDownsampleFlagsBytes + 32, samplers[0]);
        gfx->SetComputeShader(shaders[1], 0);
        BindCompute(gfx, 0, "DownsampleFlagsSRT", flags, gbuffer);
        Dispatch(gfx, renDownsampleTileGroups(w4, h4), 0);
    }

    // 3: the bilateral vectors and the velocity products, on compute block 1.
    uint8_t* bilateral = Alloc(gfx, BlockBytes("BilateralVectorsSRT", 0));
    if (bilateral != nullptr && shaders[2] != nullptr) {
        Put(bilateral, 0, Reciprocal(static_cast<float>(w2)));
        Put(bilateral, 4, Reciprocal(static_cast<float>(h2)));
        Put(bilateral, 8, s.bilateralValues[0]);
        Put(bilateral, 12, s.bilateralValues[1]);
        // The absolute value makes the sign of the far clip irrelevant: 1000 and -1000 both give
        // 998.
        Put(bilateral, 16, std::fabs(record->farClip) - 2.0f);
        const void* handles[7] = {renPassSrv(renPassTarget(kDepth)),
                                  mPyramid.srv,
                                  renPassSrv(renPassTarget(kVelocity)),
                                  renPassUav(renPassTarget(kBilateralVectors)),
                                  renPassUav(renPassTarget(kVelocityDilated)),
                                  renPassUav(renPassTarget(kVelocityHalfRes)),
                                  samplers[1]};
        // The order is part of the layout: three textures to read, three to write, then the
        // sampler, each 8 bytes after the constants.
        for (int32_t i = 0; i < 7; ++i) PutHandle(bilateral, kRenBilateralBytes + 8 * i, handles[i]);
        gfx->SetComputeShader(shaders[2], 1);
        BindCompute(gfx, 1, "BilateralVectorsSRT", bilateral);
        Dispatch(gfx, renDownsampleTileGroups(w2, h2), 1);
    }

    // 4: depth back from the float depth texture, through the view's own targets.
    gfx->ClearState();
    gfx->ResetState();
    if (view.targets != nullptr) {
        view.targets->ApplyState(gfx);
        view.targets->SetTargets(context);
    }
    // The view's targets are already bound here, so a missing shader drops only the draw.
    if (shaders[3] == nullptr || shaders[4] == nullptr) return;
    uint8_t* fromTex = Alloc(gfx, 8);
    if (fromTex == nullptr) return;
    PutHandle(fromTex, 0, mDepth.srv);
    gfx->SetVertexShader(shaders[3]);
    gfx->SetPixelShader(shaders[4]);
    Bind(gfx, kDxStagePixel, "DepthFromTexSRT", fromTex);
    gfx->Draw(3);
}
