// Volumetric fog: PassVolumetricFog (67) lights a camera-aligned froxel grid in blocks, each
// dispatched with the cheapest lighting variant for the lights that reach it, resamples density
// when the volume scale moves and integrates the grid front to back;
// PassVolumetricFogDensityTransmittance (112) builds the fog common block, the transmittance map
// and the reduction at the fog lights. Main thread in BeginFrame, recording jobs in Execute.
//
//   renFogSettingsRef().preset = 2;   // the app's graphics preset
//   const renFogGrid g = renFogGridForQuality(renFogQualityLevel(2, 0, false)); // 300 x 150 x 128
#pragma once

#include "core/math/mat44.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/lights/ren_light_culling.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct renLightSet;
struct renView;

constexpr uint32_t kRenFogLightingBytes = 1656;
constexpr uint32_t kRenFogBlockBytes = 24;
constexpr uint32_t kRenFogIntegrateBytes = 1272;
constexpr uint32_t kRenFogCommonBytes = 448;
constexpr uint32_t kRenFogTransmittanceBytes = 10040;
constexpr int32_t kRenFogMaxBlocks = 1024;
constexpr int32_t kRenFogParameterCount = 32;

struct renFogGrid {
    int32_t w, h, d;
    bool operator==(const renFogGrid&) const = default;
};
struct renFogSplit {
    int32_t nx, ny, nz;
    bool operator==(const renFogSplit&) const = default;
};
/// The froxel grid of a quality level (held to 0..3).
renFogGrid renFogGridForQuality(int32_t quality);
/// The graphics preset, the fog's own setting under the custom preset 4, 0 when the store's
/// device query answers yes.
int32_t renFogQualityLevel(int32_t preset, int32_t fogQuality, bool deviceAnswer);
/// 6 x 4 x 16 blocks, 1 x 1 x 6 when the device query answers yes.
renFogSplit renFogBlockSplit(bool deviceAnswer);
/// What the store's utilities answer to the device query (false without a store).
bool renFogDeviceQuery();

/// Lighting variant of a block: 0..15 light and evaluate density at a stable scale, 16..23 only light.
inline int32_t renFogLightingVariant(bool directional, bool firstGroup, bool shadowed, bool density,
                                     bool stable) {
    const int32_t b0 = directional ? 1 : 0, b1 = firstGroup ? 1 : 0;
    if (stable) return b0 + 2 * (b1 + (shadowed ? 4 : 0) + (density ? 2 : 0));
    return b0 + 2 * (b1 + (shadowed ? 10 : 8));
}

/// One lighting block as the shader reads it (20 bytes bound).
struct VolumetricFogBlock {
    int32_t first[3]; // in 4-froxel groups
    uint32_t secondGroupMask;
    uint32_t firstGroupAndBoxes; // first-group mask low, ambient-volume mask high
    uint32_t pad;
};
static_assert(sizeof(VolumetricFogBlock) == kRenFogBlockBytes);

struct renFogDispatch {
    int32_t groups[3];
    int32_t pad;
    const VolumetricFogBlock* block;
    int32_t variant;
    int32_t pad2;
};
static_assert(sizeof(renFogDispatch) == 32);

/// What the block split reads: lights as the fog packs them (directional ones only counted).
struct renFogBlockInputs {
    renFogGrid grid{240, 135, 128};
    renFogSplit split{6, 4, 16};
    float nearValue = 0.1f;
    float c0 = 5.0f, c1 = 1.0f;           // depth exponent and scale
    Mat44 clipToWorld = Mat44_Identity(); // (x z, y z, z, 1) to world
    const renLightCullData* firstGroup[16] = {};
    bool firstShadowed[16] = {};
    int32_t firstCount = 0;
    const renLightCullData* secondGroup[32] = {};
    bool secondShadowed[32] = {};
    int32_t secondCount = 0;
    const Mat44* boxes = nullptr; // ambient volumes: full-edge axes, centre
    int32_t boxCount = 0;         // at most 16 count
    bool directional = false;
    bool density = false;
    bool stableScale = true;
};
/// The blocks in k, j, i order with their dispatch entries; the count. The body for the running
/// processor (AVX2 or the x86-64 baseline).
int32_t renFogBuildBlocks(const renFogBlockInputs& in, VolumetricFogBlock* blocks, renFogDispatch* out);
/// The same with the baseline body on any processor, so checks can hold the two side by side.
int32_t renFogBuildBlocksBaseline(const renFogBlockInputs& in, VolumetricFogBlock* blocks,
                                  renFogDispatch* out);
/// The set's lights as the fog takes them, in set order (first group, then the second).
void renFogGatherLights(const renLightSet& set, renFogBlockInputs* in);

/// History weights a, b of the lighting block (0 until three frames after a reset or a resize).
void renFogHistoryWeights(const Mat44& current, const Mat44& last, float weightBase, uint64_t frameCount,
                          bool resized, float out[2]);
/// Integrate jitter scale from both cameras' rows (z axis, position); 0 once the camera moved 0.2.
float renFogStillness(const Mat44& current, const Mat44& last);
/// Integrate groups ceil(ceil(W s) / 8) x ceil(ceil(H s) / 8).
void renFogIntegrateGroups(const renFogGrid& grid, float scale, uint32_t out[2]);

/// The fog passes' inputs from the renderer core and its neighbours.
struct renFogSettings {
    int32_t preset = 1;
    int32_t fogQuality = 1;
    float constants[13][4] = {}; // the 208-byte fog constant block; row 11 (c0, c1), row 12 x the scale
    float parameters[2][kRenFogParameterCount] = {}; // views 0 and 1
    bool hasParameters[2] = {};
    uint8_t viewSelector = 0;
    bool photoMode = false;
    uint32_t frameNumber = 0;
    float frameTime = 0.0f;
    int32_t transmittanceSize = 512;
    int32_t shadowSizes[3] = {2048, 8192, 4096};
    const DxTexture* densityMap = nullptr; // the view's light-set density volume, null: none
};
renFogSettings& renFogSettingsRef();
/// The static defaults: q8..q10 at 1, the rest 0.
const float* renFogDefaultParameters();
/// The view's parameter block: views other than 0 and 1, or without one, take the defaults.
const float* renFogParameters(int32_t viewIndex);

/// The timers of the density fade-in and of the fog-lights correction, clamped to 0.1..20 s.
void renFogFadeInDensityMap(float seconds);
void renFogCorrectDensityAtFogLights(float seconds);
struct renFogTimer {
    float remaining, duration;
};
renFogTimer renFogFadeInTimer();
renFogTimer renFogLightsTimer();

/// Builds and publishes the frame's 448-byte fog common block for a view (the passes' frame
/// memory); the block, or null without memory.
const void* renBuildVolumetricFogGlobals(const renView* view);
const void* renFogCommonBlock();
/// The published volumes: integrated I, current A, current C.
const DxTexture* renFogIntegratedVolume();
const DxTexture* renFogCurrentVolumeA();
const DxTexture* renFogCurrentVolumeC();
const DxBuffer* renFogTransmittanceResult(int32_t which); // 1 or 2

class PassVolumetricFog final : public tb::Pass {
public:
    PassVolumetricFog();
    ~PassVolumetricFog() override;
    void BeginFrame(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassVolumetricFog"; }

    const void* lighting[26] = {};
    const void* integrate[4] = {};
    const void* density[2] = {};
    renFogGrid grid{240, 135, 128};
    renFogSplit split{6, 4, 16};
    DxTexture volumes[7] = {}; // A0, A1, B0, B1, I, C0, C1
    DxTexture empty = {};
    float scale[2] = {1.0f, 1.0f};
    bool stableScale = true;
    uint8_t parity = 0;
    bool resized = false;
    bool volumesPresent = false;
    uint64_t frameCount = 0;
    uint8_t lastSelector = 0;
    Mat44 history[2][2] = {}; // per parity: world-to-clip, camera rows
    // What the last Execute recorded, for the frame's trace.
    int32_t lastBlockCount = 0;
    float lastWeights[2] = {};
    float lastStillness = 0.0f;

private:
    void CreateVolumes();
};

class PassVolumetricFogDensityTransmittance final : public tb::Pass {
public:
    void BeginFrame(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassVolumetricFogDensityTransmittance"; }

    const void* shaders[4] = {};
};
