/*
 * Records the frame's post effects in two passes: one spreads the circle-of-confusion targets
 * across and then down, the other runs the half-resolution steps, bloom, the full-resolution draw,
 * the temporal resolve and an optional upscale, and ends with a draw into the frame buffer. Steps
 * take their inputs from constant blocks in frame memory, filled by word or handle number and
 * bound by table name. Shaders sit in numbered slots set by LoadShaders, which has to run before
 * Execute; a step whose shader is null is left out. Tuning values come from the single shared
 * settings object behind renCombinedPostSettingsRef, and targets are looked up by id as each step
 * needs them.
 */
#include "render/passes/ren_pass_post.h"

#include "core/math/ranmar.h"
#include "platform/time/date_time.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/ren_fsr.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/scene/ren_shared_helpers.h"
#include "render/ren/views/ren_frame_constants.h"
#include "render/ren/views/ren_targets.h"

#include <cmath>
#include <cstring>

namespace renpost {

// Target ids of the frame's table.
enum : int32_t {
    kFrameBuffer = 0,
    kDepthBuffer = 4,
    kBloomSml0 = 19,
    kBloomSml1 = 20,
    kBloom8th0 = 21,
    kBloom8th1 = 22,
    kHalfRes = 17,
    kProperties = 23,
    kVelocity = 24,
    kVelocityDilated = 25,
    kVelocityHalfRes = 26,
    kBilateralVectors = 46,
    kTemporalRejection = 47,
    kTemporalCurrent = 48,
    kTemporalResolvedCurrent = 50,
    kCoc0 = 54,
    kCoc1 = 55,
    kRefractive = 56,
    kTransparent = 57,
    kTransparentBy2 = 58,
    kLuminanceDownPre = 63,
    kDlssRender = 72,
    kDlssOutput = 73,
    kFsrOutput0 = 75,
    kFsrOutput1 = 76,
    // This id and the two after it name pairs. They go through renGetPingPongTarget with a side
    // before they yield a target, so they must not be handed to Target directly.
    kTemporalResolvedPair = 82,
    kTemporalPair = 83,
    kBloomMedPair = 84,
};

// Interleaved x, y sample positions, all inside the unit circle, so rotating them by any angle
// keeps them inside it.
const float kDofTable[2 * kRenDofSamples] = {
    -0.2602f, 0.6237f,  0.1934f,  -0.9144f, 0.7376f,  0.4719f,  -0.6962f, -0.3223f, 0.0612f,  -0.0664f,
    -0.2346f, -0.5672f, 0.1280f,  0.9374f,  -0.6096f, 0.4966f,  0.7036f,  -0.6018f, 0.7966f,  0.0058f,
    -0.8918f, 0.0206f,  -0.2947f, -0.9069f, -0.7500f, -0.6348f, -0.4835f, 0.0680f,  -0.4835f, 0.8358f,
    0.3435f,  0.2441f,  -0.1025f, 0.2437f,  0.3940f,  -0.3780f, -0.4432f, -0.2211f, 0.4040f,  -0.7690f,
    -0.0984f, 0.8332f,  0.0489f,  -0.6779f, 0.0713f,  -0.3608f, -0.0895f, 0.4913f,  0.4707f,  0.6762f,
    0.7716f,  0.2525f,  0.1304f,  0.6733f,  0.2386f,  0.5153f,  -0.2026f, -0.0661f, -0.8094f, 0.3799f,
    0.2188f,  -0.2718f, 0.3233f,  0.8371f,
};

// Order matters in all the variant tables: LoadShaders puts entry i in the table's first slot plus
// i, and Execute picks steps by slot number. Here entry 0 becomes slot 3 and entry 9 slot 12.
const uint32_t kHalfResVariants[10] = {0xffa8b0b9, 0xab3f2258, 0x25a277c0, 0xe61d2d2e, 0x1c5a2b8d,
                                       0xf1cb8def, 0x36771378, 0x307ef2fb, 0xcb0cd42c, 0x6d18e5d6};
// The first sixteen entries serve FullResDraw as four effect levels, times HDR off or on, times
// DLSS off or on. The last four serve FinalDraw, with HDR changing fastest.
const uint32_t kFullResVariants[20] = {0xa2494669, 0x0f3e2048, 0x1cc6f47a, 0x50356dc3, 0xabba25a8,
                                       0xcd561219, 0x0e6af2c5, 0x751eb01a, 0xf7a3fb5b, 0xc8b6c36e,
                                       0xddc1d534, 0xd7311b26, 0xfe4ef778, 0x0bb530ad, 0x0ee5d85d,
                                       0x836ddb0b, 0x56e5a4a9, 0x6d293585, 0x62e45913, 0xde2ca9d9};
// Four groups of three: the position in a group is the index passed to TemporalCompute, the next
// group up is HDR, and the upper six entries belong to the temporal switch.
const uint32_t kTemporalVariants[12] = {0x35af9b4e, 0x7b5642ed, 0xb458c543, 0x636b03f9,
                                        0x8be1d255, 0x85577ce5, 0x18da6d56, 0xc048da4d,
                                        0xc64dd30b, 0xe7c49c0e, 0xf3a94f61, 0x6810da72};
const uint32_t kBloomVariants[6] = {0x403cfadd, 0x017f7bf8, 0x3e51a675, 0xca55bf0c, 0x4b6a9b21, 0x605efb43};
const uint32_t kExtendCoCVariants[4] = {0xa024bba1, 0xe49862b9, 0xb032aebe, 0xf567e19a};

// A failed lookup is kept as null, so whoever dispatches or draws with the result tests it first.
const DxShader* Find(const char* file, int32_t stage, uint32_t variant) {
    return static_cast<const DxShader*>(renFindShader(file, stage, variant));
}

// One frame-allocated constant block of a table: constants first, then 8-byte handles.
struct Block {
    // Null when the table is unknown or frame memory ran out; callers must test it before writing.
    // The memory belongs to the frame, and copying a Block copies only this pointer, so both
    // copies then write the same bytes.
    uint8_t* bytes = nullptr;
    uint32_t handleBase = 0;
    uint32_t size = 0;

    // The index counts 4-byte words from the start of the block, so index 4 is byte 16. Nothing
    // checks it against size.
    void Float(uint32_t index, float v) const { std::memcpy(bytes + 4 * index, &v, 4); }
    void Int(uint32_t index, int32_t v) const { std::memcpy(bytes + 4 * index, &v, 4); }
    void Floats(uint32_t index, const float* v, uint32_t count) const {
        std::memcpy(bytes + 4 * index, v, 4 * count);
    }
    // The index counts 8-byte handles from handleBase, past the constants, whereas Element counts
    // from the very start of the block.
    void Handle(uint32_t index, const void* handle) const {
        std::memcpy(bytes + handleBase + 8 * index, &handle, sizeof handle);
    }
    // The element-numbered handle of the full-resolution block (8-byte words from the start).
    void Element(uint32_t element, const void* handle) const { std::memcpy(bytes + 8 * element, &handle, 8); }
};

// Takes the size and the start of the handles from the table's first member, so the layout follows
// the table description and isn't repeated here.
Block NewBlock(DxGfxContext* gfx, const char* table) {
    const renSrtDesc* desc = renFindSrt(table);
    Block block;
    if (desc == nullptr) return block;
    block.size = renSrtBlockBytes(desc->members[0]);
    block.handleBase = renSrtHandleOffset(desc->members[0].constants);
    block.bytes = static_cast<uint8_t*>(gfx->AllocFrameMemory(block.size, 64));
    // Frame memory has to be cleared because callers fill only what they use. The extend-CoC
    // block, for example, sets no handles 3 and 4, and they must read as null.
    if (block.bytes != nullptr) std::memset(block.bytes, 0, block.size);
    return block;
}

// Gives a final draw its own constants, so that changing them leaves alone the block already bound
// for the earlier steps. The source must have valid bytes.
Block CopyBlock(DxGfxContext* gfx, const Block& from) {
    Block block = from;
    block.bytes = static_cast<uint8_t*>(gfx->AllocFrameMemory(from.size, 64));
    if (block.bytes != nullptr) std::memcpy(block.bytes, from.bytes, from.size);
    return block;
}

// Does nothing for an unknown table or null bytes, and the draw or dispatch that follows is still
// recorded. The argument array has one entry because the tables used here are filled as a single
// block.
void Bind(DxGfxContext* gfx, uint8_t stage, const char* table, const void* bytes) {
    const renSrtDesc* desc = renFindSrt(table);
    const void* args[1] = {bytes};
    if (desc == nullptr || bytes == nullptr) return;
    // Every compute step here dispatches on compute block 0.
    if (stage == kDxStageCompute)
        renSrtBindCompute(gfx, *desc, args, 0);
    else
        renSrtBind(gfx, stage, *desc, args);
}
void Bind(DxGfxContext* gfx, uint8_t stage, const char* table, const Block& block) {
    Bind(gfx, stage, table, static_cast<const void*>(block.bytes));
}
// Compute tables bind to the block their dispatch runs on.
void BindCompute(DxGfxContext* gfx, uint32_t computeBlock, const char* table, const void* bytes) {
    const renSrtDesc* desc = renFindSrt(table);
    const void* args[1] = {bytes};
    if (desc != nullptr && bytes != nullptr) renSrtBindCompute(gfx, *desc, args, computeBlock);
}
void BindCompute(DxGfxContext* gfx, uint32_t computeBlock, const char* table, const Block& block) {
    BindCompute(gfx, computeBlock, table, static_cast<const void*>(block.bytes));
}

// The id is first mapped by renResolveTargetId, so the target returned may have another number.
// The result can be null, which Srv, Uav and SizeOf accept.
const DxRenderTarget* Target(int32_t id) {
    return renGetTargetDescriptor(renResolveTargetId(id), false);
}
// Side 0 is the side this frame writes: the full-resolution draw renders into it for
// kTemporalPair, and the temporal step has it as writable output for kTemporalResolvedPair.
const DxRenderTarget* PairMember(int32_t pair, int32_t side) {
    return renGetTargetDescriptor(renGetPingPongTarget(pair, side), false);
}
const void* Srv(const DxRenderTarget* t) {
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const void* Uav(const DxRenderTarget* t) {
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}
// A missing target reports 0 by 0, which callers treat as a reason to skip the step. The signed
// width is clamped first, since a negative value would turn into a huge unsigned one.
void SizeOf(const DxRenderTarget* t, uint32_t* w, uint32_t* h) {
    *w = t != nullptr && t->width > 0 ? static_cast<uint32_t>(t->width) : 0;
    *h = t != nullptr ? t->height : 0;
}

// There are two shared samplers, so a larger count is cut to two; the FSR block asks for just the
// first.
void Samplers(const Block& block, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count && i < 2; ++i)
        block.Handle(first + i, renPassSettingsRef().sharedSamplers[i]);
}

// The frame constants every block carries: two vectors of depth of field and lens, two scalars.
void FrameConstants(const Block& block, uint32_t index) {
    // The order of these ten values is the layout the shaders read, and the integer tone mode
    // travels as a float. They take ten words from the given index: 8 in the extend-CoC block, 344
    // in the half-resolution one, 104 in the full-resolution one.
    const renFrameConstants& c = renMainViewConstants();
    const float values[10] = {c.dof.focalLength,  c.dof.hyperfocal,  c.dof.nearLimit,
                              c.dof.farLimit,     c.dof.blurScale,   c.dof.pixelsPerMillimetre,
                              c.distortion,       float(c.toneMode), c.motion.feedback,
                              c.motion.sharpening};
    block.Floats(index, values, 10);
}

// Output and colour are required, and without either the record stays untouched and the result is
// false. Motion vectors and depth may be missing and are then passed as null. The render size
// comes from the colour target that the full-resolution draw has just filled.
bool DlssEvaluationFor(DxDlssEvaluation* e) {
    const DxRenderTarget* output = Target(kDlssOutput);
    const DxRenderTarget* colour = Target(kDlssRender);
    if (output == nullptr || colour == nullptr) return false;
    const DxRenderTarget* depth = Target(kDepthBuffer);
    const DxRenderTarget* motion = Target(kVelocityDilated);
    e->output = output->texture;
    e->colour = colour->texture;
    e->motionVectors = motion != nullptr ? motion->texture : nullptr;
    e->depth = depth != nullptr ? depth->texture : nullptr;
    e->biasMask = nullptr;
    e->renderWidth = colour->width > 0 ? static_cast<uint32_t>(colour->width) : 0;
    e->renderHeight = colour->height;
    e->jitterX = renCombinedPostSettingsRef().jitter[0];
    e->jitterY = renCombinedPostSettingsRef().jitter[1];
    e->reset = 0;
    return true;
}

// Render thread: the evaluation the pass recorded for this frame.
void EvaluateDlss(void* argument) {
    // The argument is the record Execute placed in frame memory. A local variable would not do, as
    // the callback is queued and may run after Execute has returned.
    DxDlss_Evaluate(*static_cast<const DxDlssEvaluation*>(argument));
}

// Set through renSetDecompressCopyShader when the combined pass loads its shaders; until then
// every decompress copy returns without recording anything.
constinit const DxShader* g_decompressCopy = nullptr;

// The last two rectangle entries are its width and height and set the number of 8 by 8 groups,
// rounded up: 100 by 50 gives 13 by 7. They must be positive, because a negative size cast to
// unsigned would ask for an enormous dispatch.
void DecompressCopy(DxGfxContext* gfx, const void* sourceView, const DxRenderTarget* destination,
                    const int32_t offset[2], const int32_t rect[4]) {
    if (gfx == nullptr || g_decompressCopy == nullptr || sourceView == nullptr || destination == nullptr ||
        destination->uav == nullptr || rect[2] <= 0 || rect[3] <= 0)
        return;
    const Block block = NewBlock(gfx, "DecompressCopySubregionSRT");
    if (block.bytes == nullptr) return;
    block.Int(0, offset[0]);
    block.Int(1, offset[1]);
    // The rectangle starts at word 4, byte 16. Words 2 and 3 after the offset stay zero.
    for (uint32_t i = 0; i < 4; ++i) block.Int(4 + i, rect[i]);
    block.Handle(0, sourceView);
    block.Handle(1, destination->uav);
    gfx->SetComputeShader(g_decompressCopy, 0);
    BindCompute(gfx, 0, "DecompressCopySubregionSRT", block);
    gfx->Dispatch((uint32_t(rect[2]) + 7) / 8, (uint32_t(rect[3]) + 7) / 8, 1, 0);
}

} // namespace renpost

// A null source turns into a null view, which the shared copy routine rejects, so callers need not
// test for it. The overload for plain textures does the same.
void renDecompressCopy(DxGfxContext* gfx, const DxRenderTarget* source, const DxRenderTarget* destination,
                       const int32_t offset[2], const int32_t rect[4]) {
    renpost::DecompressCopy(gfx, source != nullptr ? source->srv : nullptr, destination, offset, rect);
}

void renDecompressCopy(DxGfxContext* gfx, const DxTexture* source, const DxRenderTarget* destination,
                       const int32_t offset[2], const int32_t rect[4]) {
    renpost::DecompressCopy(gfx, source != nullptr ? source->srv : nullptr, destination, offset, rect);
}

void renSetDecompressCopyShader(const DxShader* shader) {
    renpost::g_decompressCopy = shader;
}

// One instance for the whole program, created on first use. Execute reads it live, so a setting
// has to be written before the pass runs to count for that frame.
renCombinedPostSettings& renCombinedPostSettingsRef() {
    static renCombinedPostSettings settings;
    return settings;
}

// Rotates each table pair and divides by the target size, giving offsets in texture coordinates
// within one texel of the centre. At angle 0 and 960 by 540, the first pair (-0.2602, 0.6237)
// becomes about (-0.00027, 0.00116).
void renDofSampleOffsets(float out[2 * kRenDofSamples], float angle, float w, float h) {
    const float c = std::cos(angle), s = std::sin(angle);
    // A size of zero gives a factor of zero, so a missing target yields zero offsets and not
    // infinities.
    const float iw = w > 0.0f ? 1.0f / w : 0.0f, ih = h > 0.0f ? 1.0f / h : 0.0f;
    for (int32_t i = 0; i < kRenDofSamples; ++i) {
        const float x = renpost::kDofTable[2 * i], y = renpost::kDofTable[2 * i + 1];
        out[2 * i] = (y * s + x * c) * iw;
        out[2 * i + 1] = (y * c - x * s) * ih;
    }
}

// Outside photo mode the angle is fixed, so the sample pattern is the same every frame. Photo mode
// draws a new angle on each call, which varies the pattern from frame to frame.
float renDofRotation(bool photoMode) {
    if (!photoMode) return 0.0f;
    static RanmarState generator;
    static bool seeded = false;
    // Seeded from the clock once, on the first photo-mode call. Seeding on every call would
    // restart the sequence and repeat the angle whenever the clock value had not changed.
    if (!seeded) {
        Ranmar_Seed(&generator, static_cast<uint32_t>(Time_Now()));
        seeded = true;
    }
    // The factor is a full turn in radians: a generator value of 0.25 gives about 1.571, a quarter
    // turn.
    return 6.2831855f * Ranmar::Next(&generator);
}

// --- the extend-CoC pass ------------------------------------------------------------------------

void PassCombinedPostEffectsExtendCoC::LoadShaders() {
    // Execute dispatches slot 0 for the horizontal step and slot 2 for the vertical one.
    for (int32_t i = 0; i < 4; ++i)
        shaders[i] = renpost::Find("posteffectscombined_extendcoc.hlsl", 0, renpost::kExtendCoCVariants[i]);
}

// The horizontal step reads kCoc1 and writes kCoc0, then the vertical step reads kCoc0 and writes
// back to kCoc1. The result therefore ends up where the input was, and the combined pass picks it
// up from there. Swapping the steps would break that chain.
void PassCombinedPostEffectsExtendCoC::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    using namespace renpost;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    gfx->Reset();
    uint32_t w = 0, h = 0, fw = 0, fh = 0;
    SizeOf(Target(kHalfRes), &w, &h);
    SizeOf(Target(kProperties), &fw, &fh);
    // Only the half-resolution size is tested, because it is the one used as a divisor and for the
    // group counts; the size of kProperties is merely passed on.
    if (w == 0 || h == 0) return;
    const renCombinedPostSettings& settings = renCombinedPostSettingsRef();
    // Both steps use the same constants and differ only in their input and output target. At 960
    // by 540 with a jitter scale of 1, the two jitter words are -480 and 270; note the opposite
    // signs.
    const auto fill = [&](int32_t input, int32_t output) {
        Block block = NewBlock(gfx, "PostEffectsExtendCoCSRT");
        if (block.bytes == nullptr) return block;
        const float values[8] = {float(w),
                                 float(h),
                                 1.0f / float(w),
                                 1.0f / float(h),
                                 float(w) * settings.jitterScale * -0.5f,
                                 float(h) * settings.jitterScale * 0.5f,
                                 float(fw),
                                 float(fh)};
        block.Floats(0, values, 8);
        FrameConstants(block, 8);
        block.Handle(0, Srv(Target(kProperties)));
        block.Handle(1, Srv(Target(input)));
        block.Handle(2, Srv(Target(kVelocity)));
        block.Handle(5, Uav(Target(output)));
        Samplers(block, 6, 2);
        return block;
    };
    if (shaders[0] != nullptr) {
        const Block horizontal = fill(kCoc1, kCoc0);
        gfx->SetComputeShader(shaders[0], 0);
        BindCompute(gfx, 0, "PostEffectsExtendCoCSRT", horizontal);
        // One group covers 64 texels of a row, and each row gets its own groups: 960 by 540 makes
        // 15 by 540. The vertical step turns this round and makes 960 by 9.
        gfx->Dispatch((w + 63) / 64, h, 1, 0);
    }
    if (shaders[2] != nullptr) {
        const Block vertical = fill(kCoc0, kCoc1);
        gfx->SetComputeShader(shaders[2], 0);
        BindCompute(gfx, 0, "PostEffectsExtendCoCSRT", vertical);
        gfx->Dispatch(w, (h + 63) / 64, 1, 0);
    }
    ++frameCounter;
}

// --- the combined pass --------------------------------------------------------------------------

void PassCombinedPostEffects::LoadShaders() {
    using namespace renpost;
    // Slots 1 and 2 are FSR, 3 to 12 half resolution, 13 the shared vertex shader, 14 to 33
    // full-resolution pixel shaders, 34 to 45 temporal and 46 to 51 bloom. Execute and its helpers
    // compute these numbers directly, so moving a range means changing them too.
    shaders[1] = Find("AmdFsr.hlsl", 0, 0x7986bf90);
    shaders[2] = Find("AmdFsr.hlsl", 0, 0xaf07e2a4);
    for (int32_t i = 0; i < 10; ++i)
        shaders[3 + i] = Find("posteffectscombined_halfres.hlsl", 0, kHalfResVariants[i]);
    shaders[13] = Find("posteffectscombined_fullres.hlsl", 2, 0);
    for (int32_t i = 0; i < 20; ++i)
        shaders[14 + i] = Find("posteffectscombined_fullres.hlsl", 1, kFullResVariants[i]);
    for (int32_t i = 0; i < 12; ++i)
        shaders[34 + i] = Find("posteffectscombined_temporal.hlsl", 0, kTemporalVariants[i]);
    for (int32_t i = 0; i < 6; ++i) shaders[46 + i] = Find("bloom.hlsl", 0, kBloomVariants[i]);
    decompressCopy = Find("posteffectscombined_decompresscopy.hlsl", 0, 0xd90443d7);
    // Published for the free renDecompressCopy functions, which have no access to this pass. A
    // failed lookup publishes null and turns those copies off.
    renSetDecompressCopyShader(decompressCopy);
}

// Since the counter restarts here, it tells how often Execute has reached its end since the last
// Prepare.
void PassCombinedPostEffects::Prepare(const renFrameView&) {
    frameCounter = 0;
    frameWords[0] = frameWords[1] = 0;
    // The last two words are cleared only while bloom is on; otherwise they keep their earlier
    // values.
    if (renCombinedPostSettingsRef().bloomStrength != 0.0f) frameWords[2] = frameWords[3] = 0;
}

// One full-screen triangle into the destination over its whole size.
void PassCombinedPostEffects::Triangle(DxGfxContext* gfx, const void* block,
                                       const DxRenderTarget* destination, int32_t pixelSlot) {
    // The slot limit is tested before the array is read, because the slot is computed from
    // settings. The lower end is not tested, so callers must pass a slot that isn't negative.
    if (destination == nullptr || shaders[13] == nullptr || pixelSlot >= kSlots ||
        shaders[pixelSlot] == nullptr)
        return;
    // The other seven entries are null, so this is the only colour target bound, and no depth
    // target goes with it.
    const DxRenderTarget* colour[8] = {destination};
    gfx->SetViewport(0.0f, 0.0f, float(destination->width), float(destination->height), 0.0f, 1.0f);
    gfx->SetRenderTargets(nullptr, colour, false);
    renpost::Bind(gfx, kDxStagePixel, "PostEffectsFullResSRT", block);
    gfx->SetVertexShader(shaders[13]);
    gfx->SetPixelShader(shaders[pixelSlot]);
    gfx->SetPrimitiveType(4);
    gfx->Draw(3);
}

// The slot is built from the settings: with HDR on, DLSS on and effects 1 it is 14 + 4 + 8 + 1 =
// 27. Effects must stay within 0 to 3, or the sum runs into the next group.
void PassCombinedPostEffects::FullResDraw(DxGfxContext* gfx, const void* block, int32_t target, bool dlss) {
    const int32_t hdr = renPassSettingsRef().hdrOutput ? 1 : 0;
    Triangle(gfx, block, renpost::Target(target),
             14 + 4 * hdr + 8 * (dlss ? 1 : 0) + renCombinedPostSettingsRef().effects);
}

// Dispatches over side 0 of the resolved pair, which the block must already hold as writable
// output. Index is 0 to 2 and chooses the shader within its group; only 0 and 2 are passed here.
void PassCombinedPostEffects::TemporalCompute(DxGfxContext* gfx, const void* block, int32_t index) {
    uint32_t w = 0, h = 0;
    renpost::SizeOf(renpost::PairMember(renpost::kTemporalResolvedPair, 0), &w, &h);
    const int32_t hdr = renPassSettingsRef().hdrOutput ? 1 : 0;
    // The value is 2 and not 1 because it is multiplied by 3 below and has to step over both HDR
    // groups. Index 2 with HDR and the switch on gives 34 + 2 + 3 + 6 = 45, the last temporal
    // slot.
    const int32_t t = renCombinedPostSettingsRef().temporalSwitch ? 2 : 0;
    const int32_t slot = 34 + index + 3 * hdr + 3 * t;
    if (w == 0 || h == 0 || shaders[slot] == nullptr) return;
    gfx->SetComputeShader(shaders[slot], 0);
    renpost::BindCompute(gfx, 0, "PostEffectsFullResSRT", block);
    gfx->Dispatch((w + 7) / 8, (h + 7) / 8, 1, 0);
}

// Slots 30 to 33: DLSS adds 2 and HDR adds 1. The frame buffer is looked up by its plain id,
// without the renResolveTargetId step that Target makes.
void PassCombinedPostEffects::FinalDraw(DxGfxContext* gfx, const void* block, bool dlss) {
    Triangle(gfx, block, renGetTargetDescriptor(renpost::kFrameBuffer, false),
             30 + 2 * (dlss ? 1 : 0) + (renPassSettingsRef().hdrOutput ? 1 : 0));
}

// The half-resolution steps come first because they write kBloomSml0 and kCoc1, which the
// full-resolution block then reads. Once the marker is open, every way out has to close it.
void PassCombinedPostEffects::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    using namespace renpost;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    gfx->Reset();
    gfx->BeginMarker("CombinedPost"); // the context records post effects from here
    const renCombinedPostSettings& settings = renCombinedPostSettingsRef();
    uint32_t w = 0, h = 0;
    SizeOf(Target(kHalfRes), &w, &h);
    const DxRenderTarget* viewDepth = view.targets != nullptr && view.targets->depth != nullptr
                                          ? view.targets->depth
                                          : Target(kDepthBuffer);

    // The half-resolution block: inputs, writable bloom and CoC, the published blocks (zeros
    // until the blender kinds publish), frame constants, the rotated depth-of-field offsets.
    const Block half = NewBlock(gfx, "PostEffectsHalfResSRT");
    if (half.bytes == nullptr) {
        gfx->EndMarker();
        return;
    }
    {
        // The position in this list is the handle number. Negative entries are markers: -1 is the
        // view's depth, -2 and -3 are the two sides of the medium bloom pair, and -4 leaves the
        // handle null.
        const int32_t inputs[11] = {
            -1,          -2, -3, kCoc0, kCoc1, kBloomSml1, kVelocityHalfRes, kTransparent, kTransparentBy2,
            kRefractive, -4};
        for (int32_t i = 0; i < 11; ++i) {
            const DxRenderTarget* t = inputs[i] == -1   ? viewDepth
                                      : inputs[i] == -2 ? PairMember(kBloomMedPair, 0)
                                      : inputs[i] == -3 ? PairMember(kBloomMedPair, 1)
                                      : inputs[i] >= 0  ? Target(inputs[i])
                                                        : nullptr;
            half.Handle(uint32_t(i), Srv(t));
        }
        half.Handle(11, Uav(Target(kBloomSml0)));
        half.Handle(12, Uav(Target(kBloom8th0)));
        half.Handle(13, Uav(Target(kCoc1)));
        Samplers(half, 16, 2);
        FrameConstants(half, 344);
        float offsets[2 * kRenDofSamples];
        renDofSampleOffsets(offsets, renDofRotation(settings.photoMode), float(w), float(h));
        // The offsets start at word 362, clear of the frame constants that end at word 353; the
        // words in between stay zero.
        half.Floats(362, offsets, 2 * kRenDofSamples);
    }
    // Groups of 8 by 8 texels, rounded up so that a partial group at the edge still runs: 960 by
    // 540 gives 120 by 68.
    const uint32_t groupsX = (w + 7) / 8, groupsY = (h + 7) / 8;
    const bool dof = settings.depthOfField != 0.0f;
    // All half-resolution steps share one block, bound again for each; only the shader changes
    // between them.
    const auto halfRes = [&](int32_t slot) {
        if (shaders[slot] == nullptr || w == 0 || h == 0) return;
        gfx->SetComputeShader(shaders[slot], 0);
        BindCompute(gfx, 0, "PostEffectsHalfResSRT", half);
        gfx->Dispatch(groupsX, groupsY, 1, 0);
    };
    halfRes(dof ? 3 : 5);

    // With a strength of zero none of the bloom steps is recorded, but the full-resolution block
    // binds kBloomSml0 all the same.
    if (settings.bloomStrength != 0.0f) {
        halfRes(dof ? 7 : 9);
        const Block bloom = NewBlock(gfx, "BloomSRT");
        if (bloom.bytes != nullptr) {
            const int32_t targets[4] = {kBloomSml0, kBloomSml1, kBloom8th0, kBloom8th1};
            for (uint32_t i = 0; i < 4; ++i) {
                bloom.Handle(i, Srv(Target(targets[i])));
                bloom.Handle(4 + i, Uav(Target(targets[i])));
            }
            Samplers(bloom, 8, 2);
            // Rows first, then columns, each in strips of 64 texels. A 240 by 135 target takes 4
            // by 135 groups and then 240 by 3.
            const auto blur = [&](int32_t rows, int32_t columns, int32_t sizeTarget) {
                uint32_t bw = 0, bh = 0;
                SizeOf(Target(sizeTarget), &bw, &bh);
                if (bw == 0 || bh == 0) return;
                if (shaders[rows] != nullptr) {
                    gfx->SetComputeShader(shaders[rows], 0);
                    BindCompute(gfx, 0, "BloomSRT", bloom);
                    gfx->Dispatch((bw + 63) / 64, bh, 1, 0);
                }
                if (shaders[columns] != nullptr) {
                    gfx->SetComputeShader(shaders[columns], 0);
                    BindCompute(gfx, 0, "BloomSRT", bloom);
                    gfx->Dispatch(bw, (bh + 63) / 64, 1, 0);
                }
            };
            // The eighth-size blur goes before the small one, and both bind the same block with
            // all four targets, so the small steps can already see the finished eighth-size
            // result.
            blur(49, 50, kBloom8th0);
            blur(46, 47, kBloomSml0);
        }
    }
    halfRes(settings.photoMode ? 12 : 11);

    // The full-resolution block.
    const Block full = NewBlock(gfx, "PostEffectsFullResSRT");
    if (full.bytes == nullptr) {
        gfx->EndMarker();
        return;
    }
    const int32_t hdr = renPassSettingsRef().hdrOutput ? 1 : 0;
    full.Int(0, settings.effects);
    full.Int(1, hdr);
    full.Floats(2, settings.jitter, 2);
    // Scale 1 and temporal flag 1 are the starting values for the draw and the resolve. The final
    // copies in modes 1 and 3 set the flag to 0, while mode 2 and the default leave it at 1.
    full.Float(kRenFullResScale, 1.0f);
    full.Float(kRenFullResScale + 1, 1.0f);
    full.Float(kRenFullResTemporalFlag, 1.0f);
    FrameConstants(full, 104);
    {
        // The exposure is in stops: 1 doubles the scale, -1 halves it and 0 leaves it at 1.
        full.Float(kRenFullResExposureScale, std::exp2(fxAdaptiveExposure_GetExposure(0)));
        // A missing or inactive blender only sets the leading flag to 0; the parameters behind it
        // are still copied.
        const fxBlender* blender = fxBlender_Find(kFxVignette, 0);
        const fxVignetteParm& v = fxVignette_GetParams(0);
        const float vignette[kRenFullResVignetteFloats] = {blender != nullptr && blender->active != 0 ? 1.0f
                                                                                                      : 0.0f,
                                                           v.Brightness,
                                                           v.Falloff,
                                                           v.Scale,
                                                           v.VignetteColor.R,
                                                           v.VignetteColor.G,
                                                           v.VignetteColor.B};
        full.Floats(kRenFullResVignette, vignette, kRenFullResVignetteFloats);
    }
    {
        const DxRenderTarget* textures[18] = {viewDepth,
                                              Target(kDepthBuffer),
                                              Target(kBloomSml0),
                                              Target(kCoc1),
                                              Target(kVelocityDilated),
                                              PairMember(kTemporalPair, 0),
                                              PairMember(kTemporalPair, 1),
                                              Target(kTemporalRejection),
                                              Target(kTemporalCurrent),
                                              Target(kTemporalResolvedCurrent),
                                              PairMember(kTemporalResolvedPair, 1),
                                              PairMember(kTemporalResolvedPair, 0),
                                              Target(kTransparent),
                                              Target(kTransparentBy2),
                                              Target(kRefractive),
                                              Target(kLuminanceDownPre),
                                              Target(kBilateralVectors),
                                              Target(kProperties)};
        // The position in the list is the handle number, so reordering it would feed the shaders
        // wrong textures. Missing targets become null handles.
        for (uint32_t i = 0; i < 18; ++i) full.Handle(i, Srv(textures[i]));
        // The lit scene is the view's current-colour input; the block's listed slots leave it out.
        const int32_t scene = view.inputs[0];
        full.Handle(kRenFullResSceneTexture, scene >= 0 && scene < kRenTargetCount
                                                 ? Srv(renGetTargetDescriptor(scene, false))
                                                 : nullptr);
        // The outputs of the temporal step, which shares this block with the full-resolution draw.
        full.Handle(22, Uav(PairMember(kTemporalResolvedPair, 0)));
        full.Handle(23, Uav(Target(kTemporalRejection)));
        Samplers(full, 24, 2);
    }
    const uint32_t outputW = renOutputWidth(), outputH = renOutputHeight();
    // The third and fourth viewport entries are width and height; zero or less falls back to the
    // whole output.
    const float viewportW =
        float(settings.outputViewport[2] > 0 ? uint32_t(settings.outputViewport[2]) : outputW);
    const float viewportH =
        float(settings.outputViewport[3] > 0 ? uint32_t(settings.outputViewport[3]) : outputH);
    const int32_t temporal = renGetPingPongTarget(kTemporalPair, 0);

    // Every mode begins with the full-resolution draw and ends in FinalDraw. Between them, 1
    // resolves and leaves the scaling to the final draw, 2 hands over to DLSS, 3 resolves and
    // upscales with FSR, and anything else just resolves.
    switch (settings.upscalingMode) {
    case 1: {
        FullResDraw(gfx, full.bytes, temporal, false);
        TemporalCompute(gfx, full.bytes, 2);
        const Block finalBlock = CopyBlock(gfx, full);
        if (finalBlock.bytes == nullptr) break;
        uint32_t rw = 0, rh = 0;
        SizeOf(PairMember(kTemporalResolvedPair, 0), &rw, &rh);
        finalBlock.Float(kRenFullResTemporalFlag, 0.0f);
        // The share of the viewport the resolved image covers: 1280 texels for a 1920-wide
        // viewport give 0.667. A zero viewport falls back to 1, which avoids the division.
        finalBlock.Float(kRenFullResScale, viewportW > 0.0f ? float(rw) / viewportW : 1.0f);
        finalBlock.Float(kRenFullResScale + 1, viewportH > 0.0f ? float(rh) / viewportH : 1.0f);
        FinalDraw(gfx, finalBlock.bytes, false);
        break;
    }
    case 2: {
        FullResDraw(gfx, full.bytes, kDlssRender, true);
        auto* evaluation =
            static_cast<DxDlssEvaluation*>(gfx->AllocFrameMemory(sizeof(DxDlssEvaluation), 16));
        // Without the record or its two required targets the evaluation is left out, and the final
        // draw is still made.
        if (evaluation != nullptr && DlssEvaluationFor(evaluation)) {
            // The order has to hold: the draw above fills kDlssRender, the evaluation reads it,
            // and the final draw reads kDlssOutput.
            gfx->QueueCallback(&EvaluateDlss, evaluation);
            gfx->Flush();
        }
        const Block finalBlock = CopyBlock(gfx, full);
        if (finalBlock.bytes == nullptr) break;
        uint32_t dw = 0, dh = 0;
        SizeOf(Target(kDlssOutput), &dw, &dh);
        // Measured against the whole output, not the viewport as in mode 1, and doubled: a DLSS
        // output as wide as the screen gives 2, one half as wide gives 1.
        finalBlock.Float(kRenFullResScale, outputW > 0 ? 2.0f * float(dw) / float(outputW) : 1.0f);
        finalBlock.Float(kRenFullResScale + 1, outputH > 0 ? 2.0f * float(dh) / float(outputH) : 1.0f);
        finalBlock.Float(kRenFullResViewportSize, viewportW);
        finalBlock.Float(kRenFullResViewportSize + 1, viewportH);
        finalBlock.Element(kRenFullResOutputHandle, Srv(Target(kDlssOutput)));
        FinalDraw(gfx, finalBlock.bytes, true);
        break;
    }
    case 3: {
        FullResDraw(gfx, full.bytes, temporal, false);
        TemporalCompute(gfx, full.bytes, 0);
        const DxRenderTarget* resolved = PairMember(kTemporalResolvedPair, 0);
        uint32_t iw = 0, ih = 0;
        SizeOf(resolved, &iw, &ih);
        // Serves both FSR steps: without sharpening it upscales from the resolved size to the
        // viewport, with it the image keeps its size. The constants are cleared first, so words
        // the chosen setup does not write go over as zero.
        const auto fsr = [&](int32_t slot, const DxRenderTarget* input, int32_t output, bool sharpen) {
            if (shaders[slot] == nullptr) return;
            const Block block = NewBlock(gfx, "AmdFsrSRT");
            if (block.bytes == nullptr) return;
            uint32_t con[16] = {};
            if (sharpen)
                FsrRcasCon(con, 0.4f);
            else
                FsrEasuCon(con, float(iw), float(ih), float(iw), float(ih), viewportW, viewportH);
            std::memcpy(block.bytes, con, sizeof con);
            for (uint32_t i = 0; i < 4; ++i) block.Int(16 + i, settings.outputViewport[i]);
            block.Handle(0, Srv(input));
            block.Handle(1, Uav(Target(output)));
            Samplers(block, 2, 1);
            const uint32_t ow = uint32_t(viewportW), oh = uint32_t(viewportH);
            gfx->SetComputeShader(shaders[slot], 0);
            BindCompute(gfx, 0, "AmdFsrSRT", block);
            // FSR groups cover 16 by 16 texels, so 1920 by 1080 takes 120 by 68.
            gfx->Dispatch((ow + 15) / 16, (oh + 15) / 16, 1, 0);
        };
        // Upscaling must come first, since the sharpening step reads the kFsrOutput0 it writes.
        fsr(1, resolved, kFsrOutput0, false);
        fsr(2, Target(kFsrOutput0), kFsrOutput1, true);
        const Block finalBlock = NewBlock(gfx, "PostEffectsFullResSRT");
        if (finalBlock.bytes == nullptr) break;
        std::memcpy(finalBlock.bytes, full.bytes, full.size);
        // FSR has already brought the image to viewport size, so the final draw must not scale it
        // again.
        finalBlock.Float(kRenFullResScale, 1.0f);
        finalBlock.Float(kRenFullResScale + 1, 1.0f);
        finalBlock.Float(kRenFullResScale + 2, 0.0f);
        finalBlock.Float(kRenFullResScale + 3, 0.0f);
        finalBlock.Float(kRenFullResTemporalFlag, 0.0f);
        finalBlock.Float(kRenFullResViewportSize, viewportW);
        finalBlock.Float(kRenFullResViewportSize + 1, viewportH);
        finalBlock.Element(kRenFullResOutputHandle, Srv(Target(kFsrOutput1)));
        FinalDraw(gfx, finalBlock.bytes, false);
        break;
    }
    default:
        // No step here needs different constants, so all three share the one block and no copy is
        // made.
        FullResDraw(gfx, full.bytes, temporal, false);
        TemporalCompute(gfx, full.bytes, 0);
        FinalDraw(gfx, full.bytes, false);
        break;
    }
    gfx->EndMarker();
    ++frameCounter;
}
