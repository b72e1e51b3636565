// The light server's per-frame records: a light component (schema type 55, tTbLight) becomes a
// CPU light record and the 80-byte GPU light the lighting shaders read; GI volumes, fog density
// maps and mirror shadow regions become their records. The builders also publish the bounds in
// the GPU slot table, marking a slot dirty only when its content changed. Main thread, during
// the light server's update.
//
//   renLightSource source;
//   source.data = &data;
//   source.world = world;
//   renLightRecordView view{cameraPosition};
//   renBuildLightRecord(&record, &source, &view, exposureFactor);
//   renBuildGpuLight(&gpu, &record);   // publishes the sphere and the box
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

struct DxTexture;
struct DxBuffer;

enum eRenLightType : uint8_t { kSpot = 0, kPoint = 1, kDirectional = 2, kFill = 3 };
enum eRenLightBake : uint8_t { kBoth = 0, kBakeOnly = 1, kGameOnly = 2 };
constexpr int32_t kRenLightCategoryCount = 21;

/// Record flags.
enum : uint32_t {
    kRenLightCastsShadow = 0x1,
    kRenLightAffectOnlyFog = 0x2,
    kRenLightDontAffectFog = 0x8,
    kRenLightCapsuleOnly = 0x10,
    kRenLightDontAffectParticles = 0x20,
    kRenLightAffectOnlyParticles = 0x40,
    kRenLightHasProjector = 0x80,
    kRenLightCacheShadows = 0x100,
    kRenLightMirror = 0x200,
    kRenLightDontAffectOpaqueRefraction = 0x400,
    kRenLightAffectOnlyOpaqueRefraction = 0x800,
};

/// ev clamped to [-10, 20]; -10 is off (0), else 2^ev.
float Exp2Clamped(float ev);
/// sRGB component to linear.
float SrgbToLinear(float c);
/// The range a light of `intensity` (linear, exposure factor 1) and source `size` reaches:
/// size x 2 pi / sqrt(max(4 pi r0 - r0^2, 0.0001)) with r0 = 0.1 / intensity; a NaN counts as
/// below the bound.
float LightRangeFromIntensity(float intensity, float size);
/// 1/range for directional and fill lights, (1/range)^4 for point and spot lights.
float LightInverseRange(uint8_t type, float range);
/// 1 for kWorld, 4 for kWorld_UI, 255 for anything else.
uint32_t LightLayerViewMask(uint8_t layer);
/// The category's offset in `categories` (the static zero block when null); 0 outside 0..20.
float LightCategoryOffset(const dc::tLightCategories* categories, uint8_t category);

struct renLightRecord {
    float world[16]; // x axis, y axis, z axis, position
    float colour[4];
    int32_t index;
    float angularRadius;
    float sourceRadius;
    int32_t one;
    float cosInner;
    float cosOuter;
    float range;
    float shadowBias;
    float zero;
    float shadowFadeOut;
    float switchFactor;
    float distance;
    float filterSize;
    float shadowNearOffset;
    float shadowFarOffset;
    float cascadeDistance;
    float cacheShadowDistance;
    float fadeStart;
    float fadeDist;
    float fadeRate;
    uint32_t viewMask;
    uint32_t flags;
    int32_t shadowResolution;
    const void* client;
    uint32_t type; // 0 point, 1 spot, 2 directional, 3 fill
    uint8_t numCascades;
    uint16_t secondarySlot;
    float sphere[4]; // centre, radius
    uint16_t primarySlot;
    float box[12]; // three half axes, then the centre
    // The shadow pass samples the sources, or renders into the targets on a capture frame.
    const DxTexture* capturedTexture;
    const DxTexture* captureTarget;
    const DxBuffer* capturedTiles;
    const DxBuffer* captureTileTarget;
    uint8_t dynamicCharacters;
    uint8_t noHeroShadows;
    const char* name; // the client's, for the passes' light names
};

struct renGpuLight {
    float colour[3];
    uint32_t packed; // bits 0-27 index, 28 projector, 30-31 type (fill 0, point 1, dir 2, spot 3)
    float position[3];
    float sourceRadiusSq;
    float inverseRange;
    float coneScale;
    float cosOuter;
    float angularRadius;
    float direction[3];
    float solidAngle;
    int32_t projector;
    float fadeStartRatio;
    float fadeInverse;
    float fadeRate;
};
static_assert(sizeof(renGpuLight) == 80);
static_assert(offsetof(renGpuLight, packed) == 12 && offsetof(renGpuLight, position) == 16);
static_assert(offsetof(renGpuLight, sourceRadiusSq) == 28 && offsetof(renGpuLight, inverseRange) == 32);
static_assert(offsetof(renGpuLight, coneScale) == 36 && offsetof(renGpuLight, cosOuter) == 40);
static_assert(offsetof(renGpuLight, angularRadius) == 44 && offsetof(renGpuLight, direction) == 48);
static_assert(offsetof(renGpuLight, solidAngle) == 60 && offsetof(renGpuLight, projector) == 64);
static_assert(offsetof(renGpuLight, fadeStartRatio) == 68 && offsetof(renGpuLight, fadeInverse) == 72);
static_assert(offsetof(renGpuLight, fadeRate) == 76);

struct renLightExtra {
    float projector[16];
    const DxTexture* projectorTexture;
    float projectorScale;
};

/// The transcendental parts of a record, kept while their inputs stay bit for bit the same:
/// most lights change nothing from frame to frame. The colour and cone inputs are the source's
/// kept data; which parts hold is the source's `derivedValid`. The last whole build also
/// leaves what a build that only follows a moved light needs (renBuildLight). Beside the
/// source, not in it: the change test of a quiet light never reads it.
struct alignas(64) renLightDerived {
    float linear[3];
    float cosInner, cosOuter;
    uint32_t evKey[1];
    float intensity;
    uint32_t rangeKey[2];
    float range;
    // Of the last whole build: the linear colour times intensity and scale, the flags but the
    // two shadow ones, the sine of the outer cone.
    float scaled[3];
    uint32_t flags;
    float sinOuter;
};

/// What a record build reads of a light client. Line-aligned: the change test of an unchanged
/// light reads all six lines, the input line, the line after it and the four kept lines.
struct alignas(64) renLightSource {
    // The inputs beside the data and the world, one padding-free line that renBuildLight
    // compares whole (client .. spare).
    const void* client = nullptr;
    const DxTexture* projectorTexture = nullptr;
    // Static shadow state; the build consumes a capture request.
    const DxTexture* staticTexture = nullptr;
    const DxTexture* staticTextureWritable = nullptr;
    const DxBuffer* staticTiles = nullptr;
    const DxBuffer* staticTilesWritable = nullptr;
    float intensityScale = 1.0f;
    float emissiveScale = 1.0f;
    uint16_t secondarySlot = 0xFFFF;
    uint16_t primarySlot = 0xFFFF;
    bool hasEmissiveScale = false; // the owner has a render instance
    uint8_t captureRequested = 0;
    uint8_t capturedOnce = 0;
    uint8_t spare = 0;

    const dc::tTbLight* data = nullptr;
    const float* world = nullptr; // 16 floats: the transform node's world matrix
    const char* name = "";
    // The inputs of the last whole build (renBuildLight); `built` 0 forces the next one, and so
    // does a record built by renBuildLightRecord alone.
    uint64_t lastCall = 0;
    float lastCategoryOffset = 0.0f;
    uint8_t built = 0;
    uint8_t derivedValid = 0; // of `derived`: bit 0 colour, 1 cone, 2 intensity, 3 range
    // The derived parts' storage, the same for the source's life (the owner's, beside its
    // sources); null builds every part afresh and follows a move with a whole build.
    renLightDerived* derived = nullptr;
    // The data's read fields past its first 128 bytes (the fades, the static shadow and capture
    // bytes, the character shadow bytes), kept in the line already read for the pointers.
    alignas(16) uint8_t lastTail[16] = {};
    alignas(64) uint8_t lastInputs[64] = {};
    float lastWorld[16] = {};
    // The data's first 128 bytes as the last record build read them; the rest it reads is in
    // lastTail.
    uint8_t lastData[128] = {};
};

/// The view a record is built for; null builds without distance fades.
struct renLightRecordView {
    float cameraPosition[3] = {};
    const dc::tLightCategories* categories = nullptr;
    float exposureBias = 0.0f;
};

/// The renderer's shadow switch and the per-type settings (point, spot, directional; 0, 1 or 2).
struct renLightSwitch {
    bool on = false;
    uint8_t setting[3] = {1, 1, 1};
};
renLightSwitch& renLightSwitchSettings();

/// Fills `record` from the light; `source`'s capture request is consumed (logged once).
void renBuildLightRecord(renLightRecord* record, renLightSource* source, const renLightRecordView* view,
                         float exposureFactor, uint32_t frameNumber = 0);
/// Fills `gpu` and the record's bounds; publishes the sphere at the secondary slot and the box
/// at the primary slot when they changed.
void renBuildGpuLight(renGpuLight* gpu, renLightRecord* record);
/// Both builds, skipped while every input is bit for bit what the last build read: most lights
/// change nothing from frame to frame. A light whose world matrix alone changed (and whose
/// source has its derived parts' storage) rebuilds what follows it (fades, colour, shadow flags, direction,
/// bounds) and keeps the rest; the record and GPU light end as a whole build would leave them. A capture
/// request always builds, and so does the call after it, which ends the capture's target swap. The record and
/// GPU light must hold what the last build of this source left.
void renBuildLight(renLightRecord* record, renGpuLight* gpu, renLightSource* source,
                   const renLightRecordView* view, float exposureFactor, uint32_t frameNumber = 0);
/// renBuildLight over the `count` lights of an update, records, GPU lights and sources side by
/// side: what the lights share (view, exposure, shadow switch) is compared once.
void renBuildLights(renLightRecord* records, renGpuLight* gpus, renLightSource* sources, int32_t count,
                    const renLightRecordView* view, float exposureFactor, uint32_t frameNumber = 0);

struct renGIVolumeRecord {
    float world[16];
    float attachment[16];
    float worldToVolume[16];
    float halfLengths[3];
    float cellDiagonal;
    uint8_t viewMask;
    uint16_t compressed;
    uint16_t primarySlot;
    float priority, scale, tint[3], directionalMultiplier;
    const DxTexture* index;
    const DxTexture* sh[4];
    const DxTexture* shAlternate[3];
};

struct renGIVolumeSource {
    const dc::tGIVolume* data = nullptr;
    const float* world = nullptr;
    const float* attachment = nullptr; // null: identity
    uint16_t primarySlot = 0xFFFF;
    uint16_t compressed = 1;
    const DxTexture* index = nullptr;
    const DxTexture* sh[4] = {};
    const DxTexture* shAlternate[3] = {};
    // SH0's dimensions (the volume's y axis runs along the depth).
    uint32_t shWidth = 0, shHeight = 0, shDepth = 0;
};
void renBuildGIVolumeRecord(renGIVolumeRecord* record, const renGIVolumeSource* source);
/// The volume's box (half axes of the world matrix and its position) at its primary slot.
void renPublishGIVolumeBox(uint16_t slot, const float* world);

struct renFogDensityMapRecord {
    float worldToMap[16];
    float fogStartDistance;
    float cornerHeight;
    float height;
    float localDensity, localVerticalFalloff, globalDensityMultiplier, flowMapPeriod, flowAmount;
    uint8_t viewMask;
    float phase;
    const DxTexture* density;
    const DxTexture* flowMap;
};
/// phase = fmod(dt / period + phase, 1); a period that gives no finite step keeps the phase.
float renAdvanceFlowPhase(float phase, float dt, float period);
void renBuildFogDensityMapRecord(renFogDensityMapRecord* record, const dc::tVolumetricFogDensityMap* data,
                                 const float* world, float phase, const DxTexture* density,
                                 const DxTexture* flowMap);

struct renMirrorShadowRegionRecord {
    float world[16];
    float worldToBox[16];
    float fadeFactor;
    float priority;
    const DxTexture* shadow;
};
/// The world-to-box matrix fixed at the region's creation: the inverse of the unit cube's
/// frame (x, -y, z normalised, scaled by the axes' lengths, at the position).
void renMirrorRegionWorldToBox(float out[16], const float* world);
void renBuildMirrorShadowRegionRecord(renMirrorShadowRegionRecord* record,
                                      const dc::tMirrorShadowRegion* data, const float* world,
                                      const float* worldToBox, const DxTexture* shadow);
