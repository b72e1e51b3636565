// Per-lighting-index scene blocks, the lighting environments the views read, the ambient-volume
// table the lighting passes bind, and the post-effect textures loaded once at start-up.
//
//   renSceneBlock_Build(0, inputs, frame);  // per lighting index in use
//   renSceneBlock_Publish();                // indices without a new block keep the previous
//   const renLightingEnvironment& env = renLightingEnvironment_Get(index);
//   renFillAmbientVolumesSRT(block, volumes, count, env, placeholder, nullptr);
#pragma once

#include "core/math/mat44.h"
#include "render/ren/views/ren_view.h"

#include <cstdint>

class AtomicFrameAllocator;

constexpr int32_t kRenSceneBlockCount = 33;
constexpr uint32_t kRenSceneBlockBytes = 320;

/// The renderer's values a scene block is built from.
struct renSceneInputs {
    int32_t integers[3] = {}; // floats 4-6
    float switch8 = 0.0f;
    float values[2] = {};      // floats 12 and 15
    float environment[4] = {}; // floats 13, 14, 16, 17: the lighting index's environment values
    bool capture = false;
    bool bits[2] = {}; // bits 0 and 1 of word 24
    float value25 = 0.0f;
    float fog[52] = {}; // the frame's 208-byte fog block (floats 28-79)
};
/// Builds index 0..32's block in frame memory (null when it does not fit or the index is out of range).
const void* renSceneBlock_Build(int32_t lightingIndex, const renSceneInputs& inputs,
                                AtomicFrameAllocator* frame);
/// The published table takes each index's block built since the last publish; the others keep
/// theirs.
void renSceneBlock_Publish();
const void* renSceneBlock(int32_t lightingIndex);
/// Forgets every block (the frame memory behind them is going away).
void renSceneBlock_Reset();

/// The default environment (every spherical-harmonics coefficient 1.1804544, white background
/// at exposure 0), built once on first use.
const renLightingEnvironment& renDefaultLightingEnvironment();
/// The environment of lighting index 0 or 1 as its view's lighting-environment blender gave it
/// at the last renLightingEnvironment_Publish, else the default.
const renLightingEnvironment& renLightingEnvironment_Get(int32_t lightingIndex);
/// Takes both views' blended lighting environments (after the per-view processing, before the
/// frame's jobs read them): coefficients, tint, intensity, rotation, the no-GI occlusion pair
/// and the map's GPU view.
void renLightingEnvironment_Publish();
/// The published environments back to the default (tests, shutdown).
void renLightingEnvironment_Reset();

/// An ambient volume of the light set as the table reads it.
struct renAmbientVolume {
    Mat44 transform = Mat44_Identity();
    Mat44 second = Mat44_Identity();
    bool hasMain = false;
    float mainSize[3] = {1.0f, 1.0f, 1.0f}; // width, height, depth of the main 3D texture
    bool hasSecond = false;
    float secondSize[3] = {1.0f, 1.0f, 1.0f};
    bool hasRange[3] = {};
    float ranges[3][8] = {}; // first four, last four
    float scale = 1.0f;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    bool flag = false;
    const void* textures[5] = {}; // the main 3D texture and four further ones
    // What the per-draw choice weighs: half extents in volume space, then priority, then the
    // smaller tie value.
    float halfExtents[3] = {0.5f, 0.5f, 0.5f};
    float priority = 0.0f;
    float tieValue = 0.0f;
};
constexpr uint32_t kRenAmbientVolumesConstantBytes = 2180;
constexpr uint32_t kRenAmbientVolumesBlockBytes = 2184 + 22 * 8;
constexpr int32_t kRenMaxAmbientVolumes = 4;

float renAmbientVolumes_BlendMargin(const renAmbientVolume& volume);
/// One volume's 320-byte record (the fields end at 308).
void renAmbientVolume_WriteRecord(uint8_t* out, const renAmbientVolume& volume);
/// The volume's five textures as the tables bind them, the placeholder where one is missing.
void renAmbientVolume_Textures(const renAmbientVolume& volume, const void* placeholder, const void* out[5]);
/// Orders pointers to at most four volumes, smaller boxes first (stable).
void renAmbientVolumes_Order(const renAmbientVolume** volumes, int32_t count);
/// What the order compares: the product of the box's three axis lengths.
float renAmbientVolume_OrderKey(const renAmbientVolume& volume);
/// The same order on keys worked out beforehand, the keys moved with their volumes.
void renAmbientVolumes_OrderByKeys(const renAmbientVolume** volumes, float* keys, int32_t count);

/// What the per-draw lighting reads of a volume that is the same for every draw: its record,
/// its world-to-volume transform (as inverted, unguarded) and its order key.
struct alignas(16) renAmbientVolumeBaked {
    Mat44 toVolume;
    uint8_t record[320];
    float orderKey;
};
/// out[i] for volumes[i], i < count; once a frame, when the volumes are final.
void renAmbientVolumes_Bake(renAmbientVolumeBaked* out, const renAmbientVolume* volumes, int32_t count);
/// Fills the table: at most 4 volumes in order, the ambient constants of `environment`, five
/// textures a volume (the placeholder where one is missing), the count; the 20 texture
/// pointers also go to `copy` when given. The samplers are the caller's.
void renFillAmbientVolumesSRT(void* block, const renAmbientVolume* volumes, int32_t count,
                              const renLightingEnvironment& environment, const void* placeholder,
                              const void** copy);
/// The neutral form: no volume, the default environment, placeholders throughout.
void renFillAmbientVolumesDefault(void* block, const void* placeholder);

/// Start-up, once: the renderer's random generator from 8252 and 17061, the 256 x 256
/// rotation-noise texture (made when a device exists; baked later), the four system textures
/// and the two look-up-table shader variants.
void renLoadPostEffectTextures();
/// Shutdown, before the device goes: the rotation-noise texture released, loadable again.
void renReleasePostEffectTextures();
struct renPostEffectTextures {
    const void* filmGrain;
    const void* sphereOcclusion;
    const void* blueNoise;
    const void* blueNoiseRgba;
    const void* lutBake;  // lut.hlsl 0x08D330A3
    const void* lutApply; // lut.hlsl 0xFBFD6568
    bool loaded;
};
const renPostEffectTextures& renGetPostEffectTextures();
/// The system textures the load did not find (names in load order; the start-up reports them).
uint32_t renMissingPostEffectTextures(const char* const** names);
/// The rotation-noise texture record (256 x 256, two 16-bit float channels).
const struct DxTexture* renRotationNoiseTexture();
/// The renderer's random generator.
struct RanmarState* renRandom();

/// What the G-buffer table takes besides the main view and the targets.
struct renGBufferInputs {
    const void* buffer = nullptr;      // the renderer's buffer (texture slot 8)
    const void* placeholder = nullptr; // until the rotation noise is baked
    const void* samplers[3] = {};      // the shared samplers; the first and the third are bound
    bool offsetOn = false;
    float offset[2] = {};
    uint64_t rendererValue = 0;
};
/// Fills the whole G-buffer table (188 bytes of constants from the main view and target 4, 11
/// textures: targets 4, 8, 9, 23, 27, 16, 24, 46, the buffer, the lighting index's environment
/// map or target 33 in the plain form, the rotation noise once baked; 2 samplers).
void renFillGBufferSRT(void* block, int32_t lightingIndex, bool plain, const renGBufferInputs& inputs);
/// The same table (not plain) with the engine's two shared samplers bound, as the compute passes
/// that read or lend its samplers fill it; `placeholder` stands in for the unbaked rotation noise.
void renFillGBufferSRTSharedSamplers(void* block, int32_t lightingIndex, const void* placeholder);
/// The same 11 inputs, for a pass's Prepare; returns the count.
int32_t renListGBufferInputs(const void* out[11], int32_t lightingIndex, bool plain,
                             const renGBufferInputs& inputs);
/// Set once the clear pass has baked the rotation noise.
void renSetRotationNoiseBaked(bool baked);
