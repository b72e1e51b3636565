/*
 * Builds the shading tables of a frame as raw bytes at fixed offsets: scene blocks, ambient
 * volumes and G-buffer inputs. Scene blocks and lighting environments go through a publish step,
 * and readers get what was last published, or null and a default environment respectively before
 * that. Ambient volumes are sorted by size first, so that their records and texture handles share
 * one order. The post-effect state is loaded once and also holds the rotation noise, which enters
 * the G-buffer table only after it is marked as baked. All this state sits in unlocked file-level
 * objects.
 */
#include "render/ren/views/ren_scene.h"

#include "core/math/ranmar.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_texture.h"
#include "render/fx/kinds/fx_lighting_environment.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/lights/ren_light_clients.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Two sets of borrowed pointers: Build fills the first, readers see the second. The blocks belong
// to the frame allocator given to Build, so nothing here frees them.
struct SceneBlocks {
    const void* built[kRenSceneBlockCount] = {};
    const void* published[kRenSceneBlockCount] = {};
};
SceneBlocks g_scene;

// Offsets here are in bytes, not floats. Copying bytes keeps the write valid whatever the
// alignment of the target.
void PutFloat(uint8_t* out, uint32_t offset, float v) {
    std::memcpy(out + offset, &v, sizeof v);
}
void PutFloats3(uint8_t* out, uint32_t offset, float a, float b, float c) {
    const float v[3] = {a, b, c};
    std::memcpy(out + offset, v, sizeof v);
}
void PutInt(uint8_t* out, uint32_t offset, int32_t v) {
    std::memcpy(out + offset, &v, sizeof v);
}
// Ignores the fourth lane, so a matrix row's w does not affect the length.
float Length3(Vec4 v) {
    const float x = Vec4_GetLane(v, 0), y = Vec4_GetLane(v, 1), z = Vec4_GetLane(v, 2);
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

// A bad index or a failed allocation returns null and leaves the built slot as it was. Building
// one index twice before a publish keeps the later block. Float f[n] lies at byte 4 * n, and the
// floats not set here stay zero from the allocation.
const void* renSceneBlock_Build(int32_t index, const renSceneInputs& in, AtomicFrameAllocator* frame) {
    if (index < 0 || index >= kRenSceneBlockCount) return nullptr;
    auto* out = static_cast<uint8_t*>(renFrameAllocZeroed(frame, kRenSceneBlockBytes, 64));
    if (out == nullptr) return nullptr;
    float* f = reinterpret_cast<float*>(out);
    f[0] = f[1] = f[2] = f[3] = 1.0f;
    for (int i = 0; i < 3; ++i) f[4 + i] = static_cast<float>(in.integers[i]);
    f[7] = 1.0f;
    f[8] = in.switch8;
    f[9] = 1.0f;
    f[10] = 0.4f;
    f[11] = 0.2f;
    f[12] = in.values[0];
    f[13] = in.environment[0];
    f[14] = in.environment[1];
    f[15] = in.values[1];
    f[16] = in.environment[2];
    f[17] = in.environment[3];
    f[18] = 0.2f;
    f[19] = 0.15f;
    f[20] = in.capture ? 1.0f : 0.0f;
    f[21] = 1.3f;
    f[22] = 3.0f;
    // Bit 31 is set in every case and the two switches fill bits 0 and 1: both on gives
    // 0x80000003. The word is copied as bits, because assigning it to a float would convert its
    // value.
    const uint32_t word = 0x80000000u | (in.bits[0] ? 1u : 0u) | (in.bits[1] ? 2u : 0u);
    std::memcpy(out + 24 * 4, &word, 4);
    f[25] = in.value25;
    // Starts at byte 112, so the fog values must fit in the block size less 112.
    std::memcpy(out + 28 * 4, in.fog, sizeof in.fog);
    g_scene.built[index] = out;
    return out;
}

// An index with no new block keeps its earlier published pointer, so that block's memory must
// still be alive for readers. Clearing the built slot stops the next publish from taking the same
// block as new.
void renSceneBlock_Publish() {
    for (int32_t i = 0; i < kRenSceneBlockCount; ++i) {
        if (g_scene.built[i] != nullptr) g_scene.published[i] = g_scene.built[i];
        g_scene.built[i] = nullptr;
    }
}

// Null for an index out of range and for one that has had no publish yet.
const void* renSceneBlock(int32_t index) {
    return index >= 0 && index < kRenSceneBlockCount ? g_scene.published[index] : nullptr;
}

void renSceneBlock_Reset() {
    g_scene = SceneBlocks{};
}

// Made once, on the first call; later calls return the same object.
const renLightingEnvironment& renDefaultLightingEnvironment() {
    static const renLightingEnvironment environment = [] {
        renLightingEnvironment e;
        e.background[0] = e.background[1] = e.background[2] = 1.0f;
        for (auto& set : e.sh)
            for (auto& row : set)
                for (float& v : row) v = 1.1804544f;
        return e;
    }();
    return environment;
}

namespace {
// The flags tell an environment that was never published from one whose values happen to be zero.
struct PublishedEnvironments {
    bool published[2] = {};
    renLightingEnvironment environments[2];
};
PublishedEnvironments& Published() {
    static PublishedEnvironments published;
    return published;
}
} // namespace

// An index other than 0 or 1 falls back to the default, as does one not yet published. The
// reference points into the shared storage, so the next publish changes what a holder sees.
const renLightingEnvironment& renLightingEnvironment_Get(int32_t lightingIndex) {
    const PublishedEnvironments& p = Published();
    if (lightingIndex >= 0 && lightingIndex <= 1 && p.published[lightingIndex])
        return p.environments[lightingIndex];
    return renDefaultLightingEnvironment();
}

void renLightingEnvironment_Publish() {
    PublishedEnvironments& p = Published();
    for (int32_t view = 0; view < 2; ++view) {
        const fxLightingEnvironmentOutput& in = fxLightingEnvironment_GetParams(view);
        renLightingEnvironment& out = p.environments[view];
        out.background[0] = in.params.Tint.R;
        out.background[1] = in.params.Tint.G;
        out.background[2] = in.params.Tint.B;
        out.exposure = in.params.EVIntensity;
        out.rotation = in.params.Rotation;
        out.blend[0] = in.params.NoGiOcclusionIsHemisphere;
        out.blend[1] = in.params.NoGiOcclusionAmount;
        const DxTexture* map = renLightServer_TextureView(in.EnvironmentMapTexture);
        out.environmentMap = map != nullptr ? map->srv : nullptr;
        // The size comes from the destination, so the source coefficients must have the same
        // layout and at least as many bytes.
        std::memcpy(out.sh, in.LightingCoefficients, sizeof out.sh);
        p.published[view] = true;
    }
}

void renLightingEnvironment_Reset() {
    Published() = PublishedEnvironments{};
}

// A tenth of the diagonal of one texel, in the transform's units; the main texture wins over the
// second and its result is divided by 8. Axis lengths 32, 64, 64 with a 32 x 32 x 32 main texture
// give texel sides 1, 2, 2, a diagonal of 3 and a margin of 0.3 / 8 = 0.0375. With neither texture
// the margin is 0.
float renAmbientVolumes_BlendMargin(const renAmbientVolume& v) {
    const float x = Length3(v.transform.r[0]);
    const float y = Length3(v.transform.r[1]);
    const float z = Length3(v.transform.r[2]);
    // The texture's depth goes with the Y axis and its height with Z.
    const auto margin = [&](const float size[3]) {
        const float a = renGuardedDivide(x, size[0], "the volume width");
        const float b = renGuardedDivide(y, size[2], "the volume depth");
        const float c = renGuardedDivide(z, size[1], "the volume height");
        return 0.1f * std::sqrt(a * a + b * b + c * c);
    };
    if (v.hasMain) return margin(v.mainSize) / 8.0f;
    if (v.hasSecond) return margin(v.secondSize);
    return 0.0f;
}

// The product of the axis lengths, so smaller volumes sort first: axes of 2, 3 and 4 give 24.
float renAmbientVolume_OrderKey(const renAmbientVolume& v) {
    return Length3(v.transform.r[0]) * Length3(v.transform.r[1]) * Length3(v.transform.r[2]);
}

// Sorts ascending and moves each key with its pointer. Keys 24, 6, 12 become 6, 12, 24 in the
// first pass, and a second pass finds nothing to swap. The comparison must stay strict: with <=
// two equal keys would swap in every pass and the loop would not end.
void renAmbientVolumes_OrderByKeys(const renAmbientVolume** volumes, float* keys, int32_t count) {
    // Adjacent swaps until a pass swaps nothing: at most four volumes, and equal keys stay put.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t i = 0; i + 1 < count; ++i)
            if (keys[i + 1] < keys[i]) {
                std::swap(volumes[i], volumes[i + 1]);
                std::swap(keys[i], keys[i + 1]);
                swapped = true;
            }
    }
}

// Reorders the pointers, not the volumes. Entries past the maximum are neither read nor moved, and
// a negative count acts as 0.
void renAmbientVolumes_Order(const renAmbientVolume** volumes, int32_t count) {
    float keys[kRenMaxAmbientVolumes];
    const int32_t n = std::clamp(count, 0, kRenMaxAmbientVolumes);
    for (int32_t i = 0; i < n; ++i) keys[i] = renAmbientVolume_OrderKey(*volumes[i]);
    renAmbientVolumes_OrderByKeys(volumes, keys, n);
}

namespace {

// One volume's record; the fields end at 308, so the fourth record stops at the table's end.
void WriteVolume(uint8_t* out, const renAmbientVolume& v) {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, v.transform);
    // A transform with a zero-length axis has no finite inverse; the identity takes its place so
    // that no infinity or NaN from it reaches the record.
    if (!Mat44_IsFinite(inverse)) {
        renGuardedDivide(1.0f, 0.0f, "the volume transform");
        inverse = Mat44_Identity();
    }
    // Each row takes 16 bytes but only 12 are written. The fourth word keeps what the caller's
    // buffer held, which is why callers clear it first.
    for (int row = 0; row < 4; ++row)
        PutFloats3(out, static_cast<uint32_t>(row * 16), Vec4_GetLane(inverse.r[row], 0),
                   Vec4_GetLane(inverse.r[row], 1), Vec4_GetLane(inverse.r[row], 2));
    Mat44 local;
    // The middle argument receives the product.
    Mat44::Mul(inverse, local, v.second);
    for (int row = 0; row < 3; ++row) {
        const float length = Length3(local.r[row]);
        // Only the directions are kept. A zero-length row is written as zeros instead of being
        // divided by zero.
        const float k = length > 0.0f ? 1.0f / length : 0.0f;
        PutFloats3(out, static_cast<uint32_t>(64 + row * 16), Vec4_GetLane(local.r[row], 0) * k,
                   Vec4_GetLane(local.r[row], 1) * k, Vec4_GetLane(local.r[row], 2) * k);
    }
    const float* main = v.hasMain ? v.mainSize : nullptr;
    const float* second = v.hasSecond ? v.secondSize : nullptr;
    // Sizes go to 112 and 144, their reciprocals to 128 and 160. A missing texture counts as size
    // 1, so its reciprocal is also 1.
    for (int i = 0; i < 3; ++i) {
        const float m = main != nullptr ? main[i] : 1.0f;
        const float s = second != nullptr ? second[i] : 1.0f;
        PutFloat(out, static_cast<uint32_t>(112 + i * 4), m);
        PutFloat(out, static_cast<uint32_t>(128 + i * 4), renGuardedDivide(1.0f, m, "the volume size"));
        PutFloat(out, static_cast<uint32_t>(144 + i * 4), s);
        PutFloat(out, static_cast<uint32_t>(160 + i * 4), renGuardedDivide(1.0f, s, "the volume size"));
    }
    // The first four floats of a range are its low ends and the next four its high ends; the
    // record stores low end and span. Low -2, high 6 and scale 0.5 give -1 and 4. A missing range
    // stores 0 and 1, which leaves a value unchanged under low + span * value. The last span ends
    // at byte 272, where the margin follows.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i) {
            const float first = v.hasRange[r] ? v.ranges[r][i] * v.scale : 0.0f;
            const float span = v.hasRange[r] ? (v.ranges[r][4 + i] - v.ranges[r][i]) * v.scale : 1.0f;
            PutFloat(out, static_cast<uint32_t>(176 + r * 32 + i * 4), first);
            PutFloat(out, static_cast<uint32_t>(192 + r * 32 + i * 4), span);
        }
    PutFloat(out, 272, renAmbientVolumes_BlendMargin(v));
    // The colour is stored already multiplied by the intensity, which also follows on its own at
    // byte 300.
    for (int i = 0; i < 3; ++i) PutFloat(out, static_cast<uint32_t>(288 + i * 4), v.colour[i] * v.intensity);
    PutFloat(out, 300, v.intensity);
    // Bit 0 marks the main texture and bit 2 the flag, so both give 5. The second texture has no
    // bit here.
    PutInt(out, 304, (v.hasMain ? 1 : 0) | (v.flag ? 4 : 0));
}

// Handles are grouped by texture, then by volume: texture 1 of volume 2 lands in entry 1 * 4 + 2 =
// 6. Places without a volume get the placeholder in all five textures. A non-null copy must have
// room for 20 handles.
void WriteTextures(uint8_t* block, const renAmbientVolume* const* ordered, int32_t n, const void* placeholder,
                   const void** copy) {
    const void* handles[20];
    for (int i = 0; i < 4; ++i) {
        const void* five[5] = {placeholder, placeholder, placeholder, placeholder, placeholder};
        if (i < n) renAmbientVolume_Textures(*ordered[i], placeholder, five);
        for (int k = 0; k < 5; ++k) handles[k * 4 + i] = five[k];
    }
    std::memcpy(block + 2184, handles, sizeof handles);
    if (copy != nullptr) std::memcpy(static_cast<void*>(copy), handles, sizeof handles);
}

} // namespace

// Leaves the gaps between fields untouched, so a caller that needs them zero must clear the buffer
// beforehand.
void renAmbientVolume_WriteRecord(uint8_t* out, const renAmbientVolume& volume) {
    WriteVolume(out, volume);
}

// Results stay in input order, each with its order key, so sorting can follow without the key
// being worked out again. The output needs room for count entries.
void renAmbientVolumes_Bake(renAmbientVolumeBaked* out, const renAmbientVolume* volumes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        renAmbientVolumeBaked& b = out[i];
        Mat44_InverseAffine(&b.toVolume, volumes[i].transform);
        // The record's unwritten words read zero, as in the zeroed block it is copied into.
        std::memset(b.record, 0, sizeof b.record);
        WriteVolume(b.record, volumes[i]);
        b.orderKey = renAmbientVolume_OrderKey(volumes[i]);
    }
}

// Entry 0 belongs to the main texture and entries 1 to 4 to the second set. A null pointer and a
// cleared flag both lead to the placeholder.
void renAmbientVolume_Textures(const renAmbientVolume& v, const void* placeholder, const void* out[5]) {
    out[0] = v.textures[0] != nullptr && v.hasMain ? v.textures[0] : placeholder;
    for (int k = 1; k < 5; ++k)
        out[k] = v.hasSecond && v.textures[k] != nullptr ? v.textures[k] : placeholder;
}

// Needs 2,344 writable bytes: the count at 0, the environment's coefficients from 16, records from
// 912 and 20 handles from 2184. Volumes beyond the maximum are dropped before the sort, so input
// order decides which ones remain. The volumes may be null when the count is 0.
void renFillAmbientVolumesSRT(void* block, const renAmbientVolume* volumes, int32_t count,
                              const renLightingEnvironment& environment, const void* placeholder,
                              const void** copy) {
    auto* out = static_cast<uint8_t*>(block);
    std::memset(out, 0, 2184 + 20 * 8);
    const int32_t n = std::clamp(count, 0, kRenMaxAmbientVolumes);
    const renAmbientVolume* ordered[kRenMaxAmbientVolumes];
    for (int32_t i = 0; i < n; ++i) ordered[i] = &volumes[i];
    // Must come before both writes below, since record i and the handles of volume i have to
    // describe the same volume.
    renAmbientVolumes_Order(ordered, n);
    PutInt(out, 0, n);
    renAmbientSH_FromEnvironment(out + 16, environment);
    // The fourth record starts at 912 + 3 * 320 = 1872 and its last field ends at 2180, just short
    // of the handles at 2184.
    for (int32_t i = 0; i < n; ++i) WriteVolume(out + 912 + i * 320, *ordered[i]);
    WriteTextures(out, ordered, n, placeholder, copy);
}

// Keeps the layout valid with no volumes: a count of 0, the default coefficients and the
// placeholder in all 20 handles.
void renFillAmbientVolumesDefault(void* block, const void* placeholder) {
    renFillAmbientVolumesSRT(block, nullptr, 0, renDefaultLightingEnvironment(), placeholder, nullptr);
}

namespace {
struct PostEffect {
    renPostEffectTextures textures{};
    DxTexture rotationNoise{};
    RanmarState random{};
    bool baked = false;
    // Holds the name pointers themselves, so the names passed to the lookup must outlive this
    // state; string literals do.
    const char* missing[4] = {}; // the system textures not found, for the run report
    uint32_t missingCount = 0;
};
PostEffect g_post;

// A missing server, a missing context and a missing texture all return null and are recorded
// alike. Names past the fourth are not recorded.
const void* FindSystemTexture(const char* name) {
    wadServer* server = wadServer_Get();
    wadContext* wad = server != nullptr ? server->FindContextByName("WAD_R_System") : nullptr;
    const void* found = wad != nullptr ? wadContext::LookupByName(wad, name) : nullptr;
    if (found == nullptr && g_post.missingCount < 4) g_post.missing[g_post.missingCount++] = name;
    return found;
}
} // namespace

void renLoadPostEffectTextures() {
    // The flag is set at the end even when lookups failed, so those are not tried again until a
    // release clears it.
    if (g_post.textures.loaded) return;
    // Fixed seeds give the same random sequence after every load.
    Ranmar_Init(&g_post.random, 8252, 17061);
    DxTexture& noise = g_post.rotationNoise;
    std::memset(&noise, 0, sizeof noise);
    noise.dimension = 1;
    noise.format = kPixelR16G16f;
    noise.width = 256;
    noise.height = 256;
    noise.depth = 1;
    noise.arraySize = 1;
    noise.mipCount = 1;
    noise.flags = kDxTexUnorderedAccess;
    // Without a device the record is described but gets no resource, and a null resource later
    // keeps the noise out of the G-buffer table.
    if (DxIsInitialized()) DxTexture::Create2D(&noise, nullptr, 0, nullptr, 0);
    renPostEffectTextures& t = g_post.textures;
    t.filmGrain = FindSystemTexture("filmgrain.dds");
    t.sphereOcclusion = FindSystemTexture("sphere_ao.dds");
    t.blueNoise = FindSystemTexture("BlueNoiseR.dds");
    t.blueNoiseRgba = FindSystemTexture("BlueNoiseRGBA.dds");
    t.lutBake = renFindShader("lut.hlsl", 0, 0x08D330A3u);
    t.lutApply = renFindShader("lut.hlsl", 0, 0xFBFD6568u);
    t.loaded = true;
}

// The texture has to be released before the state is overwritten, or its pointer would be lost.
// The reset also clears the loaded and baked flags, the missing names and the random state, so a
// later load starts afresh.
void renReleasePostEffectTextures() {
    if (g_post.rotationNoise.resource != nullptr) DxTexture::Release(&g_post.rotationNoise);
    g_post = PostEffect{};
}

// Hands out the internal array, not a copy; only the returned number of entries holds names.
uint32_t renMissingPostEffectTextures(const char* const** names) {
    *names = g_post.missing;
    return g_post.missingCount;
}

const renPostEffectTextures& renGetPostEffectTextures() {
    return g_post.textures;
}

// Not null even before loading, so a caller has to look at the record's resource to know whether
// the texture exists.
const DxTexture* renRotationNoiseTexture() {
    return &g_post.rotationNoise;
}

// One generator for all callers: each draw shifts what the others get next. The load seeds it, so
// draws belong after the load.
RanmarState* renRandom() {
    return &g_post.random;
}

void renSetRotationNoiseBaked(bool baked) {
    g_post.baked = baked;
}

int32_t renListGBufferInputs(const void* out[11], int32_t lightingIndex, bool plain,
                             const renGBufferInputs& in) {
    // The table binds shader-resource views: a texture record stands for its view.
    const auto view = [](const DxTexture* t) -> const void* { return t != nullptr ? t->srv : nullptr; };
    // The position in this list is the table slot: target 23, at index 3, goes to slot 3.
    // Reordering the ids would change what each slot binds.
    static constexpr int32_t kTargets[8] = {4, 8, 9, 23, 27, 16, 24, 46};
    for (int32_t i = 0; i < 8; ++i) out[i] = view(renGetRenderTarget(kTargets[i]));
    out[8] = in.buffer;
    // The plain form binds target 33 instead of the environment map, so the lighting index has no
    // effect there.
    out[9] = plain ? view(renGetRenderTarget(33)) : renLightingEnvironment_Get(lightingIndex).environmentMap;
    // Both tests are needed: the flag says the noise was filled, the resource that there is a
    // texture to bind.
    out[10] = g_post.baked && g_post.rotationNoise.resource != nullptr ? view(&g_post.rotationNoise)
                                                                       : in.placeholder;
    return 11;
}

void renFillGBufferSRT(void* block, int32_t lightingIndex, bool plain, const renGBufferInputs& in) {
    auto* out = static_cast<uint8_t*>(block);
    std::memset(out, 0, kRenGBufferBlockBytes);
    const renView* main = renGetFixedView(0);
    const DxTexture* depth = renGetRenderTarget(4);
    const float width = depth != nullptr ? static_cast<float>(depth->width) : 0.0f;
    const float height = depth != nullptr ? static_cast<float>(depth->height) : 0.0f;
    // Without a main view a default-made one supplies the constants, and without the depth target
    // the size is 0 x 0. The offset is passed as null when switched off.
    renFillGBufferConstants(out, renView_ConstantsInput(main != nullptr ? *main : renView{}), width, height,
                            in.offsetOn ? in.offset : nullptr, in.rendererValue);
    const void* textures[11];
    renListGBufferInputs(textures, lightingIndex, plain, in);
    // Eleven 8-byte handles fill bytes 192 to 279, so the samplers start right after them at 280
    // and end at 296.
    std::memcpy(out + 192, textures, sizeof textures);
    // Samplers 0 and 2 are bound; entry 1 of the inputs is not used by this table.
    const void* samplers[2] = {in.samplers[0], in.samplers[2]};
    std::memcpy(out + 280, samplers, sizeof samplers);
}

// The two shared samplers go into input entries 0 and 2 because those are the ones the fill reads.
// Placing the second in entry 1 would leave it out of the table.
void renFillGBufferSRTSharedSamplers(void* block, int32_t lightingIndex, const void* placeholder) {
    const renPassSettings& settings = renPassSettingsRef();
    renGBufferInputs inputs;
    inputs.placeholder = placeholder;
    inputs.samplers[0] = settings.sharedSamplers[0];
    inputs.samplers[2] = settings.sharedSamplers[1];
    renFillGBufferSRT(block, lightingIndex, false, inputs);
}
