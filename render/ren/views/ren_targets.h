// The frame's render targets: the 77-row target table, their creation at start-up and re-making
// at a new render size, the ping-pong pairs that swap roles by frame parity, the per-frame
// refresh of the back-buffer target and the generated noise volumes. Main thread; passes of
// the same frame read the records afterwards without a lock (the frame order guards them).
//
//   renCreateTargets(1920, 1080, 1920, 1080);   // after the device
//   renBeginFrameTargets();                      // at the head of each frame
//   const DxTexture* bloom = renGetRenderTarget(84);
#pragma once

#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"

#include <cstdint>

constexpr int32_t kRenTargetCount = 77;
constexpr int32_t kRenTargetNone = 92;
constexpr int32_t kRenShadowAtlasTarget = 12; // "shadow": the atlas the shadow views are tiles of
constexpr int32_t kRenFirstPingPong = 79;
constexpr int32_t kRenLastPingPong = 85;

/// One row of the static target table. Rules: > 0 texels; 0 full, -1 half, -3 quarter, -7 eighth.
struct renTargetRow {
    int32_t id;
    const char* name;
    int32_t widthRule;
    int32_t heightRule;
    uint8_t format;
    bool writable;
    int16_t flags;
};
const renTargetRow& renTargetTableRow(int32_t id); // 0..76

/// ceil(size / d), d = 1 - rule (d >= 1024 becomes d / 1024); a positive rule is the size.
uint32_t renTargetRuleSize(int32_t rule, uint32_t size);
/// 2 DLSS, 3 FSR, 1 render scale 50..99, 0 native.
int32_t renUpscalingMode();

/// What decides the special sizes; the options hold them (tests set them directly).
struct renTargetSettings {
    int32_t qualityPreset = 1;       // 0..3, 4 custom
    int32_t customShadowQuality = 1; // read when the preset is 4
    bool dlss = false;
    bool fsr = false;
    int32_t renderScale = 100; // per cent
};
renTargetSettings& renTargetSettingsRef();
/// The shadow level the settings give, clamped to 0..3.
int32_t renShadowLevel();

struct renShadowLevelRow {
    uint32_t firstWord;
    uint32_t secondWord;
    uint32_t shadowWidth;
    uint32_t shadowHeight;
    uint32_t transmitSize;
    float values[5];
};
const renShadowLevelRow& renShadowLevelTable(int32_t level);
int32_t renAppliedShadowLevel();

/// Makes the GPU objects of a descriptor; by default DxRenderTarget::Create. Tests replace it.
using renTargetCreateFn = bool (*)(DxRenderTarget* target);
using renTargetReleaseFn = void (*)(DxRenderTarget* target);
void renSetTargetFactory(renTargetCreateFn create, renTargetReleaseFn release);
/// A target made (released) through the factory, for targets outside the table.
bool renCreateTargetObjects(DxRenderTarget* target);
void renReleaseTargetObjects(DxRenderTarget* target);
/// Behaviour events (10145 after a resize, 10146 when the window moved) go through this.
using renEventPoster = void (*)(int32_t event);
void renSetEventPoster(renEventPoster poster);
constexpr int32_t kRenEventResized = 10145;
constexpr int32_t kRenEventDisplayChanged = 10146;

DxTexture* renGetRenderTarget(int32_t id);
DxTexture* renGetTargetTexture(int32_t id);
DxRenderTarget* renGetTargetDescriptor(int32_t id, bool readOnlyDepth);
/// base + (parity XOR side) for 79..85; -1 for any other id.
int32_t renGetPingPongTarget(int32_t pairId, int32_t side);
/// Ping-pong ids with side 1; other ids unchanged.
int32_t renResolveTargetId(int32_t id);
bool renIsTargetCreated(int32_t id);
inline int32_t renGetTargetCount() { return kRenTargetCount; }
const char* renGetTargetName(int32_t id); // null outside 0..76
int32_t renGetTargetIndex(const DxRenderTarget* descriptor);
int32_t renGetFinalAOTarget();
int32_t renGetTemporalAOTarget(int32_t side);
uint32_t renGetTargetMemoryMB();
uint32_t renGetFixedTargetMemoryMB();
uint32_t renGetTargetMemoryBytes();
/// The bytes of the targets whose size follows the render size (remade by every resize).
uint32_t renGetResolutionTargetBytes();
uint8_t renFrameParity();
uint32_t renRenderWidth();
uint32_t renRenderHeight();
uint32_t renOutputWidth();
uint32_t renOutputHeight();
float renRenderAspect();
float renOutputAspect();
/// How many targets the last resize re-made (tests; a same-size resize makes none).
int32_t renTargetsMadeByLastResize();

void renCreateTargets(uint32_t renderWidth, uint32_t renderHeight, uint32_t outputWidth, uint32_t outputHeight);
void renResizeTargets(uint32_t renderWidth, uint32_t renderHeight, uint32_t outputWidth, uint32_t outputHeight,
                      bool releaseFirst);
void renBeginFrameTargets();
void renOnResize(uint32_t renderWidth, uint32_t renderHeight, uint32_t outputWidth, uint32_t outputHeight);
void renOnDisplayChange(uint32_t pumpFlags);
/// Releases every target made here and forgets the tables (shutdown, tests).
void renReleaseTargets();

/// The generated volumes' contents: 4,096 noise bytes; 131,072 packed unit-ball vectors.
void renMakeNoiseVolume(uint8_t bytes[4096]);
void renMakeVectorVolume(uint32_t words[131072]);
const DxTexture* renNoiseVolume();
const DxTexture* renVectorVolume();
