// The voxel distance field around the camera: three 128-texel clipmap levels of 24, 72 and 216
// metres stacked along y in two ping-pong volumes (128 x 384 x 128). Each Prepare works out how
// far each level scrolls as the camera moves, flips the ping-pong index and publishes the
// clipmap constants; Execute advances every level from the current volume into the other.
//
//   float scroll[4];
//   renVoxelScroll(current, previous, 0, scroll);   // texels, or the rebuild vector
#pragma once

#include "render/ren/views/ren_passes.h"

#include <cstdint>

struct DxTexture;

constexpr int32_t kRenVoxelLevels = 3;
constexpr int32_t kRenVoxelTexels = 128;
constexpr uint32_t kRenVoxelClipmapBytes = 96;
constexpr uint32_t kRenVoxelAdvanceBytes = 40;
// A level that moves further than this many texels on an axis is rebuilt, not scrolled.
constexpr float kRenVoxelMaxScroll = 32.0f;
constexpr float kRenVoxelRebuild = 128.0f;

/// The side of level 0..2 in metres: 24 * 3^level.
float renVoxelLevelSize(int32_t level);
/// The position snapped down to the level's texel grid, per axis.
void renVoxelSnap(const float position[3], int32_t level, float out[3]);
/// The level's scroll from `current` to `previous` in texels, halves rounded up; (128, 128, 128, 0)
/// when any axis moves by more than 32 texels.
void renVoxelScroll(const float current[3], const float previous[3], int32_t level, float out[4]);
/// The 96-byte clipmap block for `position` (eight floats a level at 32 * level).
void renVoxelClipmap_Fill(uint8_t block[kRenVoxelClipmapBytes], const float position[3]);

/// The two volumes the renderer keeps (null until it makes them) and the ping-pong index.
void renVoxels_SetVolumes(const DxTexture* first, const DxTexture* second);
const DxTexture* renVoxels_Current();
const DxTexture* renVoxels_Other();
int32_t renVoxels_PingPong();
/// The clipmap constants published by the last Prepare (null before the first).
const void* renVoxels_Constants();
/// The renderer's voxel switch: off, only the first-frame fill runs.
void renVoxels_SetEnabled(bool enabled);
/// Tests: index 0, no constants, switch off.
void renVoxels_Reset();

class VoxelsPass final : public tb::Pass {
public:
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "VoxelsPass"; }

    const void* advance = nullptr;
    float scroll[kRenVoxelLevels][4] = {};
    bool filled = false;
};
