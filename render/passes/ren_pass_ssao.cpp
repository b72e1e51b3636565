/*
 * Computes ambient occlusion and screen-space reflections in chunked compute dispatches. Prepare
 * picks the quality levels; Execute then fills one large constant block, clears the targets when
 * the render size or the switches changed, and runs the lookup table, occlusion, reflections and
 * blur in that order, since the later steps read what the earlier ones wrote. The switches of the
 * last finished frame stay in the pass and decide whether its history may be reprojected. Pairs of
 * history targets swap roles with the frame parity. Settings come from a shared global, and the
 * directional and indirect switches are published through another.
 */
#include "render/passes/ren_pass_ssao.h"

#include "core/math/sample_sequences.h"
#include "core/memory/heap_zone.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace renssao {

// Target numbers as renPassTarget takes them. kSsgi0 and kSsrResolved0 each begin a pair of
// consecutive targets, from which the frame parity picks one.
enum : int32_t {
    kNormalHalf = 11,
    kVelocityDilated = 25,
    kVelocityHalf = 26,
    kSsgi0 = 38,
    kSsrColour = 40,
    kSsrRay = 41,
    kSsrResolved0 = 42,
    kDirectional0 = 36,
    kCoc1 = 55,
    kIndirectPair = 81,
};
// Slots in the shader array: occlusion variants from 0, blur from 38, reflections from 44, the
// lookup table at 50. The blur and reflection slots used, 43 and 46, are the last of their groups.
enum : int32_t { kAoShader = 0, kBlurShader = 38 + 5, kSsrShader = 44 + 2, kLutShader = 50 };

// Entry i is loaded into slot i, so the order matters: reordering the list changes which variant
// kAoShader selects.
constexpr uint32_t kAoVariants[38] = {
    0x24e15ccf, 0x436a2650, 0xbddefe10, 0xe24a428a, 0xce1803cb, 0x5970a051, 0x356c7397, 0x06187b4e,
    0x0cb682f3, 0x4b34bb4e, 0x144933e0, 0x04ff6752, 0xcb7aa24f, 0x9cfc60a8, 0x579d8bc3, 0xff9bfe33,
    0x74d5d9d3, 0x0174df72, 0xa1eb6868, 0x27224729, 0x3ebaf780, 0x1112a562, 0x9952481a, 0xad187615,
    0xde9233bf, 0x49a800de, 0x15832cb4, 0xd54932ac, 0x9fe4602b, 0x29dc23c0, 0x8021151c, 0x02ff9c28,
    0xe879209c, 0x548675b4, 0x562bb03c, 0x850afbf4, 0xa769213c, 0xdf31048b};
// The sixth entry lands in slot 43, the one Blur dispatches.
constexpr uint32_t kBlurVariants[6] = {0x874c642c, 0xa0016456, 0x5e2ce10f,
                                       0x19681c5c, 0xdf31048b, 0x084b3a3b};
constexpr uint32_t kSsrVariants[3] = {0x8b66f369, 0x8fcce50f, 0x82039468};
constexpr uint32_t kLutVariant = 0x17d4d754;

// Both targets of the history pairs 38/39 and 42/43 are listed, so either parity reads a cleared
// history after a reset. The flag picks ones or zeros as the clear colour.
constexpr renSsaoClear kClears[kRenSsaoClearCount] = {
    {44, true},  {34, true},  {35, true},  {45, true},  {36, true},  {37, true},  {38, false},
    {39, false}, {42, false}, {43, false}, {40, false}, {41, false}, {54, false}, {55, false}};

// Degrees, one a frame in a cycle of six. With the cycle of four offsets below, the combined
// pattern repeats every 12 frames.
constexpr float kRotations[6] = {60.0f, 300.0f, 180.0f, 240.0f, 120.0f, 0.0f};
constexpr float kOffsets[4] = {0.0f, 0.5f, 0.25f, 0.75f};

renSsaoSettings g_settings;
renSsaoPublished g_published;

// A zero divisor gives 0, which keeps infinities and NaN out of the constant block when a target
// has no size or a projection term is zero.
float Ratio(float a, float b) {
    return b != 0.0f ? a / b : 0.0f;
}
// Writes as many bytes as T has, so the argument's type is part of the layout: a bool would fill
// one byte of a 32-bit field and a double would run into the next one.
template <typename T> void Put(uint8_t* block, uint32_t offset, T value) {
    std::memcpy(block + offset, &value, sizeof value);
}
void PutHandle(uint8_t* block, uint32_t offset, const void* handle) {
    std::memcpy(block + offset, &handle, sizeof handle);
}
const void* Srv(int32_t id) {
    return renPassSrv(renPassTarget(id));
}
const void* Uav(int32_t id) {
    return renPassUav(renPassTarget(id));
}
const void* BufferSrv(int32_t which) {
    const DxBuffer& b = renForwardPlusBuffer(which);
    // A buffer of size 0 counts as not created and yields a null view.
    const DxBuffer* o = b.size > 0 ? DxBuffer::GetObjects(&b) : nullptr;
    return o != nullptr ? static_cast<const void*>(o->srv) : nullptr;
}
// Rounds up: 1080 gives 135 tiles, 1081 gives 136.
uint32_t Ceil8(uint32_t v) {
    return (v + 7) / 8;
}

// Runs `dispatch(groups, first)` over `tiles` in chunks the hardware takes.
template <typename Dispatch> void Chunks(uint32_t tiles, Dispatch dispatch) {
    // Zero tiles run no dispatch. The subtraction cannot wrap, because first stays below tiles
    // inside the loop. With a limit of 65535, 70000 tiles would become (65535, 0) and (4465,
    // 65535) as groups and first tile.
    for (uint32_t first = 0; first < tiles;) {
        const uint32_t n = std::min(tiles - first, kRenSsaoMaxGroups);
        dispatch(n, first);
        first += n;
    }
}

void Transposed(uint8_t* block, uint32_t offset, const Mat44& m) {
    const Mat44 t = Mat44_Transpose(m);
    std::memcpy(block + offset, &t, sizeof t);
}

} // namespace renssao

renSsaoQualities renSsaoQualitiesFor(int32_t preset, int32_t customAo, int32_t customReflections) {
    // Preset 4 takes the two custom levels; other presets serve as both levels, each clamped to
    // its own range. Preset 3 gives occlusion 2 and reflections 3; a negative preset gives 0 for
    // both.
    const bool custom = preset == 4;
    return {std::clamp(custom ? customAo : preset, 0, 2),
            std::clamp(custom ? customReflections : preset, 0, 4)};
}

uint32_t renSsaoTiles(uint32_t w, uint32_t h) {
    // Partly covered tiles at the right and bottom edges count as whole ones: 960 x 540 gives 120
    // x 68 = 8160.
    return renssao::Ceil8(w) * renssao::Ceil8(h);
}

// Chunks past the capacity are left out, and the result is the number written, not the number
// needed.
int32_t renSsaoChunks(uint32_t tiles, uint32_t* groups, uint32_t* firsts, int32_t capacity) {
    int32_t count = 0;
    renssao::Chunks(tiles, [&](uint32_t n, uint32_t first) {
        if (count >= capacity) return;
        groups[count] = n;
        firsts[count] = first;
        ++count;
    });
    return count;
}

const renSsaoClear* renSsaoClearOrder() {
    return renssao::kClears;
}

void renSsaoKernel(float out[kRenSsaoKernelSize][4]) {
    float sorted[kRenSsaoKernelSize], sequence[kRenSsaoKernelSize];
    GoldenRatioSequence(sorted, sequence, kRenSsaoKernelSize);
    constexpr double kTwoPi = 6.283185307179586;
    for (int32_t k = 0; k < kRenSsaoKernelSize; ++k) {
        // The first sequence is a fraction of a full turn: 0.25 gives a quarter turn, hence about
        // (1, 0) in the first two components.
        const double angle = kTwoPi * sorted[k];
        out[k][0] = static_cast<float>(std::sin(angle));
        out[k][1] = static_cast<float>(std::cos(angle));
        out[k][2] = sequence[k];
        out[k][3] = 0.0f;
    }
}

renSsaoSettings& renSsaoSettingsRef() {
    return renssao::g_settings;
}
const renSsaoPublished& renSsaoPublishedSwitches() {
    return renssao::g_published;
}

PassSSAOAndReflections::PassSSAOAndReflections() {
    // Without a device nothing is created, which is why the destructor tests each resource before
    // letting it go.
    if (!DxIsInitialized()) return;
    renSsaoKernel(mKernelData);
    // The source is a member array and not a local one, so it stays in place if the asynchronous
    // creation reads it after the constructor returns.
    mKernel.source = mKernelData;
    mKernel.size = sizeof mKernelData;
    mKernel.stride = 16;
    mKernel.usage = kDxBufUsageGpu;
    mKernel.kind = kDxBufKindReadOnlyCopy;
    DxBuffer::CreateAsync(&mKernel, nullptr, 0);
    mLut.dimension = 1;
    mLut.format = kPixelR8;
    mLut.width = 256;
    mLut.height = 128;
    mLut.depth = 1;
    mLut.arraySize = 1;
    mLut.mipCount = 1;
    mLut.flags = kDxTexUnorderedAccess;
    // The pass owns this memory. It has to exist before the texture is created in it.
    const renTargetMemory memory = renAllocRenderTargetMemory(mLut, &mLutMemory);
    mMade = DxTexture::Create2D(&mLut, nullptr, 0, mLutMemory, memory.size);
}

PassSSAOAndReflections::~PassSSAOAndReflections() {
    if (mKernel.size > 0 && DxIsInitialized()) DxBuffer::Release(&mKernel);
    // The texture goes before the memory it lies in.
    if (mMade) DxTexture::Release(&mLut);
    if (mLutMemory != nullptr) Mem_Free(mLutMemory);
}

void PassSSAOAndReflections::LoadShaders() {
    using namespace renssao;
    // A variant that is not found leaves a null slot, and the step that uses the slot then skips
    // its dispatch.
    for (int32_t i = 0; i < 38; ++i)
        shaders[i] = static_cast<const DxShader*>(renFindShader("ssao_ao.hlsl", 0, kAoVariants[i]));
    for (int32_t i = 0; i < 6; ++i)
        shaders[38 + i] = static_cast<const DxShader*>(renFindShader("ssao_blur.hlsl", 0, kBlurVariants[i]));
    for (int32_t i = 0; i < 3; ++i)
        shaders[44 + i] =
            static_cast<const DxShader*>(renFindShader("ssreflections.hlsl", 0, kSsrVariants[i]));
    shaders[kLutShader] = static_cast<const DxShader*>(renFindShader("lut.hlsl", 0, kLutVariant));
}

// Fixes just the quality levels and the reflection switch for the frame. The recording steps read
// the other settings directly, so a change between Prepare and Execute would mix old levels with
// new values.
void PassSSAOAndReflections::Prepare(const renFrameView&) {
    const renSsaoSettings& s = renssao::g_settings;
    const renSsaoQualities q = renSsaoQualitiesFor(s.preset, s.customAo, s.customReflections);
    aoQuality = q.ao;
    ssrQuality = q.ssr;
    // The first frames after a reset have no history to trace against.
    reflectionsEnabled = s.reflectionIntensity > 0.0f && s.framesSinceReset > 1;
}

void PassSSAOAndReflections::FillOcclusionBlock(uint8_t block[kRenSsaoBlockBytes], const renView* view,
                                                uint32_t wt, uint32_t ht) {
    using namespace renssao;
    const renSsaoSettings& s = g_settings;
    // Offsets that nothing below writes must reach the shader as zero.
    std::memset(block, 0, kRenSsaoBlockBytes);
    // Level 2 turns occlusion on regardless of the feature switch, level 1 needs the feature and a
    // positive intensity, and level 0 has none. Directional and indirect terms need level 2.
    const bool occlusion = aoQuality == 2 || (aoQuality == 1 && s.occlusion[0] > 0.0f && s.occlusionFeature);
    const bool directional = aoQuality == 2;
    const bool indirect = aoQuality == 2;
    // Kept apart from the switches of the last finished frame, which are still needed for the
    // comparisons here and in Execute.
    mFrameSwitches[0] = occlusion;
    mFrameSwitches[1] = directional;
    mFrameSwitches[2] = indirect;
    g_published.directional = directional;
    g_published.indirect = indirect;

    const renView fallback{};
    const renView& v = view != nullptr ? *view : fallback;
    const float r0x = Vec4_GetX(v.projection.r[0]), r0z = Vec4_GetZ(v.projection.r[0]);
    const float r1y = Vec4_GetY(v.projection.r[1]), r1z = Vec4_GetZ(v.projection.r[1]);
    // Scale and offset from texture coordinates to view-space x and y at unit depth. With r0x = 1,
    // r1y = 2 and no off-centre terms they are {2, -1, -1, 0.5}: u from 0 to 1 spans -1 to 1, and
    // v from 0 to 1 spans 0.5 down to -0.5.
    const float factors[4] = {Ratio(2.0f, r0x), Ratio(-2.0f, r1y), Ratio(r0z - 1.0f, r0x),
                              Ratio(r1z + 1.0f, r1y)};
    std::memcpy(block, factors, 16);
    const float fw = static_cast<float>(wt), fh = static_cast<float>(ht);
    // The same mapping for whole pixel coordinates; the added half step moves each to its pixel's
    // centre. For a width of 960 and a scale of 2, a pixel is 2 / 960 wide and the offset moves by
    // 1 / 960.
    const float sx = factors[0] * Ratio(1.0f, fw), sy = factors[1] * Ratio(1.0f, fh);
    const float scaled[4] = {sx, sy, factors[2] + 0.5f * sx, factors[3] + 0.5f * sy};
    std::memcpy(block + 16, scaled, 16);
    // Reprojection only against a history made with the same terms.
    const bool reproject = historyValid && switches[1] == directional && switches[2] == indirect;
    // Last frame's view space into this frame's (row vectors): its depth column.
    Mat44 previousToCurrent;
    Mat44::Mul(v.previousCamera, previousToCurrent, v.view);
    const float reprojection[4] = {Vec4_GetZ(previousToCurrent.r[0]), Vec4_GetZ(previousToCurrent.r[1]),
                                   Vec4_GetZ(previousToCurrent.r[2]), Vec4_GetZ(previousToCurrent.r[3])};
    // The dot product of this column with a point (x, y, z, 1) is 1000 for each point, a constant
    // depth in place of the reprojected one.
    const float none[4] = {0.0f, 0.0f, 0.0f, 1000.0f};
    std::memcpy(block + 32, reproject ? reprojection : none, 16);
    const float target[4] = {fw, fh, Ratio(1.0f, fw), Ratio(1.0f, fh)};
    std::memcpy(block + 48, target, 16);
    Transposed(block, 64, v.projection);
    Transposed(block, 128, v.view);
    Transposed(block, 192, v.viewProjection);
    Transposed(block, 256, v.viewProjectionInverse);
    const int32_t ao = std::clamp(aoQuality, 0, 2);
    Put(block, 320, s.aoQualityValues[ao][0]);
    Put(block, 324, s.aoQualityValues[ao][1]);
    Put(block, 328, s.frameNumber);
    Put(block, 332, occlusion ? s.occlusion[0] : 0.0f);
    // Level 0 writes the neutral 1 in place of the setting.
    Put(block, 336, aoQuality == 0 ? 1.0f : s.occlusion[4]);
    const float indirectIntensity = indirect && s.indirectFeature ? s.occlusion[6] : 0.0f;
    Put(block, 340, indirectIntensity);
    // Widened from bool to 32-bit integers, the size each flag has in the block. The fourth is set
    // just when the indirect intensity is positive, so it can be 0 while the third is 1.
    const int32_t flags[4] = {occlusion, directional, indirect,
                              indirectIntensity > 0.0f && s.indirectFeature};
    std::memcpy(block + 360, flags, sizeof flags);
    Put(block, 380, Ceil8(wt));
    const int32_t ssr = std::clamp(ssrQuality, 0, 4);
    Put(block, 384, ssrQuality > 0 ? 1 : 0);
    Put(block, 388, s.ssrQualityValues[ssr][0]);
    Put(block, 412, kRenSsaoKernelSize);
    Put(block, 416, kRenSsaoKernelSize - 1);

    const renLightSet& set = renGetLightSet(v.lightingIndex);
    int32_t projectors = 0;
    // Projector lights are packed in light order until the limit is reached; later ones are left
    // out. Their entries start at 432 and the boxes at 512, which leaves room for five entries of
    // 16 bytes, so the limit must not exceed that.
    for (int32_t i = 0; i < set.lightCount && set.lights != nullptr && projectors < kRenSsaoMaxProjectors;
         ++i) {
        if ((set.lights[i].flags & kRenLightProjector) == 0) continue;
        // Position words come from parameters 4 to 6 of the light and stay zero without a
        // parameter table; the range fills the fourth component.
        float entry[4] = {0.0f, 0.0f, 0.0f, set.lights[i].cull.range};
        if (set.parameters != nullptr)
            for (int32_t k = 0; k < 3; ++k) entry[k] = set.parameters[i][4 + k];
        std::memcpy(block + 432 + 16 * projectors, entry, 16);
        ++projectors;
    }
    Put(block, 420, projectors);
    // The boxes share the 2048 bytes between 512 and the count at 2560. A negative count is
    // neither copied, where it would turn into a huge size, nor written out.
    const int32_t boxes = set.volumeBoxes != nullptr ? std::min(set.volumeBoxCount, kRenSsaoMaxBoxes) : 0;
    if (boxes > 0)
        std::memcpy(block + 512, set.volumeBoxes, sizeof(renLightSetVolumeBox) * static_cast<size_t>(boxes));
    Put(block, 2560, std::max(boxes, 0));
    const bool rotate = s.rotationSwitch;
    // Frame 7 takes rotation entry 1, 300 / 360 = 0.833, and offset entry 3, 0.75. With the switch
    // off both are 0 and the pattern stands still.
    Put(block, 2616, rotate ? kRotations[s.frameNumber % 6] / 360.0f : 0.0f);
    Put(block, 2620, rotate ? kOffsets[s.frameNumber % 4] : 0.0f);
    Put(block, 2624, 0.5f * r1y);
    Put(block, 2628, Ratio(r0x, r1y));

    const int32_t parity = renFrameParity() & 1;
    PutHandle(block, 2656, Srv(kNormalHalf));
    // Temporal target 0 is read here and target 1 is written through the view at 2752; Blur then
    // reads target 1.
    PutHandle(block, 2664, Srv(renGetTemporalAOTarget(0)));
    // Without the indirect term the slot receives target 55, the one also bound at 2688, and the
    // matching output at 2760 is null.
    PutHandle(block, 2672, indirect ? Srv(kSsgi0 + parity) : Srv(kCoc1));
    PutHandle(block, 2680, Srv(kVelocityHalf));
    PutHandle(block, 2688, Srv(kCoc1));
    PutHandle(block, 2704, BufferSrv(kFpCoarseDispatchArgs));
    PutHandle(block, 2712, BufferSrv(kFpCoarseTileData));
    PutHandle(block, 2720, BufferSrv(kFpCoarseTileList));
    const DxBuffer* kernel = mKernel.size > 0 ? DxBuffer::GetObjects(&mKernel) : nullptr;
    PutHandle(block, 2728, kernel != nullptr ? static_cast<const void*>(kernel->srv) : nullptr);
    PutHandle(block, 2736, mMade ? static_cast<const void*>(mLut.srv) : nullptr);
    PutHandle(block, 2744, s.blueNoise != nullptr ? static_cast<const void*>(s.blueNoise->srv) : nullptr);
    PutHandle(block, 2752, Uav(renGetTemporalAOTarget(1)));
    PutHandle(block, 2760, indirect ? Uav(renGetPingPongTarget(kIndirectPair, 1)) : nullptr);
    PutHandle(block, 2768, Uav(kSsrColour));
    PutHandle(block, 2776, Uav(kSsrRay));
    PutHandle(block, 2792, s.samplers[0]);
    PutHandle(block, 2800, s.samplers[1]);
}

void PassSSAOAndReflections::ClearTargets(DxGfxContext* gfx) {
    gfx->SetViewport(0.0f, 0.0f, 16256.0f, 16256.0f, 0.0f, 1.0f);
    static const float kOnes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const float kZeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const renSsaoClear& c : renssao::kClears)
        gfx->Clear(renPassTarget(c.target), c.ones ? kOnes : kZeros, 1.0f, 0);
}

void PassSSAOAndReflections::UpdateLookUp(DxGfxContext* gfx) {
    using namespace renssao;
    const renSsaoSettings& s = g_settings;
    const float layers = s.sphereAo != nullptr ? static_cast<float>(s.sphereAo->arraySize) : 0.0f;
    const float scaled = layers * s.lutScale;
    // The range test also rejects NaN, so the cast is defined: 16 layers at a scale of 2.5 give
    // key 40, and an unusable product gives 0.
    const int32_t key = scaled > -2147483520.0f && scaled < 2147483520.0f ? static_cast<int32_t>(scaled) : 0;
    // The table depends on this key, so it is rebuilt on a change and not each frame.
    if (key == mLutKey) return;
    mLutKey = key;
    const renSrtDesc* desc = renFindSrt("LUTsrt");
    const DxShader* shader = shaders[kLutShader];
    if (desc == nullptr || shader == nullptr || s.sphereAo == nullptr) return;
    auto* first = static_cast<uint8_t*>(gfx->AllocFrameMemory(56, 64));
    auto* second = static_cast<uint8_t*>(gfx->AllocFrameMemory(56, 64));
    if (first == nullptr || second == nullptr) return;
    std::memset(first, 0, 56);
    std::memset(second, 0, 56);
    Put(first, 0, key);
    PutHandle(first, 32, s.sphereAo->srv);
    PutHandle(first, 48, mMade ? static_cast<const void*>(mLut.uav) : nullptr);
    alignas(8) uint8_t inlineBlock[24] = {};
    // The layout takes three blocks in this order. The first holds the key and both texture views;
    // the other two are passed as zeros.
    const void* args[3] = {inlineBlock, first, second};
    gfx->SetComputeShader(shader, 0);
    renSrtBindCompute(gfx, *desc, args, 0);
    gfx->Dispatch(Ceil8(s.sphereAo->width), Ceil8(s.sphereAo->height), 1, 0);
}

void PassSSAOAndReflections::Reflections(DxGfxContext* gfx, const renFrameView& view) {
    using namespace renssao;
    const renSsaoSettings& s = g_settings;
    const int32_t parity = renFrameParity() & 1;
    // The target opposite to the one read as history: parity 0 writes 43 and reads 42, parity 1
    // the reverse. The write at 112 and the read at 80 must keep opposite halves.
    const DxRenderTarget* written = renPassTarget(kSsrResolved0 + 1 - parity);
    // With reflections at level 0 the output is cleared to zero, so its readers do not see the
    // picture of an earlier frame.
    if (ssrQuality <= 0) {
        uint32_t w = 0, h = 0;
        renPassTargetSize(written, &w, &h);
        static const float kZeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        gfx->SetViewport(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f);
        gfx->Clear(written, kZeros, 1.0f, 0);
        return;
    }
    const renSrtDesc* desc = renFindSrt("SSReflectionsSRT");
    const DxShader* shader = shaders[kSsrShader];
    if (desc == nullptr || shader == nullptr) return;
    auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenSsrBlockBytes, 64));
    auto* gbuffer = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenGBufferBlockBytes, 64));
    if (block == nullptr || gbuffer == nullptr) return;
    std::memset(block, 0, kRenSsrBlockBytes);
    const int32_t ssr = std::clamp(ssrQuality, 0, 4);
    Put(block, 0, 1);
    Put(block, 4, s.ssrQualityValues[ssr][0]);
    Put(block, 8, s.ssrQualityValues[ssr][1]);
    PutHandle(block, 56, Srv(kSsrColour));
    PutHandle(block, 64, Srv(kSsrRay));
    PutHandle(block, 72, Srv(kVelocityDilated));
    PutHandle(block, 80, Srv(kSsrResolved0 + parity));
    PutHandle(block, 88, BufferSrv(kFpCoarseDispatchArgs));
    PutHandle(block, 96, BufferSrv(kFpCoarseTileData));
    PutHandle(block, 104, BufferSrv(kFpCoarseTileList));
    PutHandle(block, 112, renPassUav(written));
    PutHandle(block, 120, s.samplers[0]);
    const renView* record = renFrameViewRecord(view);
    // Without a view record the G-buffer block is filled for lighting index 0.
    renFillGBufferSRT(gbuffer, record != nullptr ? record->lightingIndex : 0, false, renGBufferInputs{});
    uint32_t w = 0, h = 0, dw = 0, dh = 0;
    renPassTargetSize(renPassTarget(kSsrResolved0), &w, &h);
    renPassTargetSize(renPassTarget(kDirectional0), &dw, &dh);
    gfx->SetComputeShader(shader, 0);
    Chunks(renSsaoTiles(w, h), [&](uint32_t n, uint32_t first) {
        // Each chunk needs its own block because its first tile differs, while the two larger
        // blocks are shared by all chunks. A failed allocation leaves the lambda, so it skips this
        // chunk and the next one is still tried.
        auto* tiles = static_cast<int32_t*>(gfx->AllocFrameMemory(16, 16));
        if (tiles == nullptr) return;
        // The tile dimensions come from the directional target, whereas the number of tiles
        // dispatched comes from the resolved reflection target.
        tiles[0] = static_cast<int32_t>(Ceil8(dw));
        tiles[1] = static_cast<int32_t>(Ceil8(dh));
        tiles[2] = 0;
        tiles[3] = static_cast<int32_t>(first);
        const void* args[3] = {block, tiles, gbuffer};
        renSrtBindCompute(gfx, *desc, args, 0);
        gfx->Dispatch(n, 1, 1, 0);
    });
}

void PassSSAOAndReflections::Blur(DxGfxContext* gfx, uint32_t wt, uint32_t ht) {
    using namespace renssao;
    const renSrtDesc* desc = renFindSrt("SSAOBlurSRT");
    const DxShader* shader = shaders[kBlurShader];
    if (desc == nullptr || shader == nullptr) return;
    gfx->SetComputeShader(shader, 0);
    Chunks(renSsaoTiles(wt, ht), [&](uint32_t n, uint32_t first) {
        auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenSsaoBlurBytes, 64));
        if (block == nullptr) return;
        std::memset(block, 0, kRenSsaoBlurBytes);
        // Row width in tiles, first tile of the chunk, zero, then the directional and indirect
        // switches. These 20 bytes end before the first handle at 24, which is aligned to 8.
        const int32_t words[5] = {static_cast<int32_t>(Ceil8(wt)), static_cast<int32_t>(first), 0,
                                  mFrameSwitches[1], mFrameSwitches[2]};
        std::memcpy(block, words, sizeof words);
        PutHandle(block, 24, BufferSrv(kFpCoarseDispatchArgs));
        PutHandle(block, 32, BufferSrv(kFpCoarseTileData));
        PutHandle(block, 40, BufferSrv(kFpCoarseTileList));
        // Reads the occlusion dispatch's output and writes the final target, so the blur has to be
        // recorded after it.
        PutHandle(block, 48, Srv(renGetTemporalAOTarget(1)));
        PutHandle(block, 56, Srv(kCoc1));
        PutHandle(block, 64, Uav(renGetFinalAOTarget()));
        const void* args[1] = {block};
        renSrtBindCompute(gfx, *desc, args, 0);
        gfx->Dispatch(n, 1, 1, 0);
    });
}

void PassSSAOAndReflections::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    using namespace renssao;
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    uint32_t wt = 0, ht = 0;
    renPassTargetSize(renPassTarget(renGetFinalAOTarget()), &wt, &ht);
    auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenSsaoBlockBytes, 64));
    if (block == nullptr) return;
    // Comes before the comparison below because it sets this frame's switches. It also runs when
    // the pass is disabled, so the published switches stay current.
    FillOcclusionBlock(block, renFrameViewRecord(view), wt, ht);

    const uint32_t w = renRenderWidth(), h = renRenderHeight();
    // A new render size or a different set of terms makes the old contents meaningless as history,
    // so the targets start from their clear values again.
    if (w != mSeenWidth || h != mSeenHeight || !std::equal(switches, switches + 3, mFrameSwitches)) {
        ClearTargets(gfx);
        mSeenWidth = w;
        mSeenHeight = h;
    }
    if (!g_settings.enabled) {
        reflectionsEnabled = false;
        // Nothing is computed this frame, so the next one must not reproject. With the stored
        // switches all false, a frame that has one on fails the comparison above and clears the
        // targets again, both while disabled and on the first enabled frame.
        historyValid = false;
        std::fill(switches, switches + 3, false);
        return;
    }
    // The occlusion block binds the lookup table for reading, so the table is brought up to date
    // first.
    UpdateLookUp(gfx);
    if (view.targets != nullptr) view.targets->Begin(context);

    const renSrtDesc* desc = renFindSrt("SSAOSRT");
    if (desc != nullptr && shaders[kAoShader] != nullptr) {
        gfx->SetComputeShader(shaders[kAoShader], 0);
        // The chunks share the large block and differ in the 16-byte one, which carries the first
        // tile.
        Chunks(renSsaoTiles(wt, ht), [&](uint32_t n, uint32_t first) {
            auto* tiles = static_cast<int32_t*>(gfx->AllocFrameMemory(16, 16));
            if (tiles == nullptr) return;
            tiles[0] = static_cast<int32_t>(first);
            tiles[1] = tiles[2] = tiles[3] = 0;
            const void* args[2] = {block, tiles};
            renSrtBindCompute(gfx, *desc, args, 0);
            gfx->Dispatch(n, 1, 1, 0);
        });
    }
    // Uses the colour and ray targets that the occlusion block binds for writing, hence its place
    // after that dispatch.
    if (reflectionsEnabled) Reflections(gfx, view);
    Blur(gfx, wt, ht);
    // Set after the steps are recorded: from here on the next frame may reproject, provided its
    // directional and indirect switches equal the ones stored below.
    historyValid = true;
    std::copy(mFrameSwitches, mFrameSwitches + 3, switches);
}
