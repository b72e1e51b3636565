// Per-draw forward lighting: for a draw the tiled lighting does not light, up to eight lights of
// each group that touch its bounding sphere, the reflection probe volume around it, its ambient
// volumes and, on request, the nearest flagged light and a box volume, in one constant block the
// draw binds. Recording jobs, in parallel: it reads the frame's light set and probe list and
// allocates from the lock-free frame allocator.
//
//   const renChunkTableHeader* block = renBuildForwardLighting(frame, sphere, mask, set, probes,
//                                                              value, a, b, c);
#pragma once

#include "core/math/vec4.h"
#include "render/ren/draw/ren_chunks.h"
#include "render/ren/lights/ren_light_set.h"

#include <cstdint>

class AtomicFrameAllocator;

constexpr uint32_t kRenDrawLightingBytes = 1552; // the 24-byte header included
constexpr uint32_t kRenDrawLightingConstants = 1392;
constexpr int32_t kRenDrawLightsPerGroup = 8;

/// A reflection probe volume as the per-draw choice reads it: the record's bytes (its first 48 a
/// 3 x 4 world-to-unit-space transform, one row per unit axis) and its texture.
struct alignas(16) renProbeVolumeRecord {
    uint8_t bytes[336];
    const DxTexture* texture; // null: the default texture object
    uint8_t textureFlag;
};
/// The frame's probe volumes (at most 12) and the global one that holds everywhere else.
struct renProbeVolumeList {
    const renProbeVolumeRecord* volumes = nullptr;
    int32_t count = 0;
    const renProbeVolumeRecord* global = nullptr;
};

/// The renderer's values the forward-plus packing and lighting passes and the per-draw lighting
/// read.
struct renForwardPlusSettings {
    float volumeOffset[4] = {};
    float volumeRadiusScale = 1.0f;
    int32_t shadowSizes[3] = {2048, 8192, 4096};
    float lightingValue = 1.0f;
    bool directionalOcclusion = false; // the feature on and target 45 exists
    bool globalIllumination = false;   // the feature on and target 38 exists
    bool mirrorActive = false;
    bool extraInput = false;
    bool boxVolumeSwitch = false;
    uint32_t frameCounter = 0;
    // The frame's reflection probe volumes (world-to-volume matrices); none until they are built.
    const Mat44* probeVolumes = nullptr;
    int32_t probeVolumeCount = 0;
    // The same volumes as records, with the global one, for the per-draw forward lighting.
    renProbeVolumeList probeRecords;
};
renForwardPlusSettings& renForwardPlusSettingsRef();

/// The block allocator: 1,552 zeroed bytes of frame memory with the header (null when the frame
/// memory runs short).
renChunkTableHeader* renDrawLightingBlock_Allocate(AtomicFrameAllocator* frame);

/// Among the lights flagged 0x200 whose bounds touch the sphere, the nearest one's parameters
/// (the earlier on a tie); null: none.
const float* renLightSet_NearestFlaggedLight(const renLightSet& set, Vec4 sphere);
/// The box volume the sphere meets with a priority not below the current choice's and a centre
/// strictly nearer; null: none.
const renLightSetBoxVolume* renLightSet_ChooseBox(const renLightSet& set, Vec4 sphere);
/// The probe whose unit space holds the centre most deeply (largest absolute coordinate below 1,
/// the earlier on a tie), else the global one (null when the list has none).
const renProbeVolumeRecord* renProbeVolumes_Choose(const renProbeVolumeList& probes, Vec4 centre);

/// The draw's block; null when the frame memory runs short.
renChunkTableHeader* renBuildForwardLighting(AtomicFrameAllocator* frame, Vec4 sphere, uint32_t lightMask,
                                             const renLightSet& set, const renProbeVolumeList& probes,
                                             int32_t value, bool switchA, bool switchB, bool switchC);
