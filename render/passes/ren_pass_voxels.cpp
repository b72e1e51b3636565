/*
 * Scrolls and advances a three-level voxel clipmap held in two volumes that swap roles. Prepare
 * derives each level's scroll from the view's two camera positions, publishes a constants block
 * through the shared state and flips the index; Execute then picks its source and target by that
 * index, so it relies on Prepare having run first. The free functions hold the snapping and scroll
 * arithmetic and give other code access to the shared state.
 */
#include "render/passes/ren_pass_voxels.h"

#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_screen.h"
#include "render/passes/ren_volume_clear.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_view.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Holds borrowed pointers: nothing here frees the volumes, and the constants point into frame
// memory.
struct VoxelState {
    const DxTexture* volumes[2] = {};
    std::atomic<int32_t> pingPong{0};
    std::atomic<const void*> constants{nullptr};
    bool enabled = false;
};
VoxelState g_voxels;

void VoxelPosition(const Mat44& camera, float out[3]) {
    for (int a = 0; a < 3; ++a) out[a] = Mat44_Get(camera, 3, a);
}

void VoxelFloat(uint8_t* b, uint32_t at, float v) {
    std::memcpy(b + at, &v, 4);
}

} // namespace

float renVoxelLevelSize(int32_t level) {
    float side = 24.0f;
    for (int32_t i = 0; i < level; ++i) side *= 3.0f;
    return side;
}

void renVoxelSnap(const float position[3], int32_t level, float out[3]) {
    const float side = renVoxelLevelSize(level);
    const float texel = side / static_cast<float>(kRenVoxelTexels);
    // Floor rather than truncation keeps the grid even across zero. At level 0 a texel is 24 / 128
    // = 0.1875, so 1.0 snaps to 0.9375 and -0.1 snaps to -0.1875.
    for (int a = 0; a < 3; ++a)
        out[a] = std::floor(position[a] / side * static_cast<float>(kRenVoxelTexels)) * texel;
}

void renVoxelScroll(const float current[3], const float previous[3], int32_t level, float out[4]) {
    float p[3], q[3];
    renVoxelSnap(current, level, p);
    renVoxelSnap(previous, level, q);
    const float side = renVoxelLevelSize(level);
    float d[3];
    bool rebuild = false;
    for (int a = 0; a < 3; ++a) {
        // Previous minus current, so a move along +x gives a negative scroll: at level 0, going
        // from 0 to 1.0 yields -5. The limit of 32 texels is 6 metres at level 0 but 54 at level
        // 2, so a fast move can rebuild the fine level while the coarse one still scrolls.
        d[a] = (q[a] - p[a]) / side * static_cast<float>(kRenVoxelTexels);
        // Every axis counts: a vertical jump past the shader's range is a rebuild too. A delta
        // that is not a number (a camera at infinity) rebuilds as well.
        if (!(std::fabs(d[a]) <= kRenVoxelMaxScroll)) rebuild = true;
    }
    // One axis out of range marks all three. The marker 128 lies outside the -32 to 32 that a
    // scroll can reach, so the two cannot be confused.
    if (rebuild) {
        out[0] = out[1] = out[2] = kRenVoxelRebuild;
        out[3] = 0.0f;
        return;
    }
    // Both positions lie on the texel grid, so d is whole apart from float error; adding a half
    // before the floor turns 4.9999 into 5 instead of 4.
    for (int a = 0; a < 3; ++a) out[a] = std::floor(d[a] + 0.5f);
    out[3] = 0.0f;
}

void renVoxelClipmap_Fill(uint8_t block[kRenVoxelClipmapBytes], const float position[3]) {
    std::memset(block, 0, kRenVoxelClipmapBytes);
    for (int32_t i = 0; i < kRenVoxelLevels; ++i) {
        const float side = renVoxelLevelSize(i);
        float snapped[3];
        renVoxelSnap(position, i, snapped);
        uint8_t* level = block + 32 * i;
        // The box is centred on the snapped position, so its low corner is half a side back: -12
        // on each axis for level 0 at the origin.
        for (int a = 0; a < 3; ++a) VoxelFloat(level, 4 * a, snapped[a] - side * 0.5f);
        VoxelFloat(level, 12, side);
        VoxelFloat(level, 16, 1.0f / side);
        VoxelFloat(level, 20, side * 0.009375f);
    }
}

void renVoxels_SetVolumes(const DxTexture* first, const DxTexture* second) {
    g_voxels.volumes[0] = first;
    g_voxels.volumes[1] = second;
}
const DxTexture* renVoxels_Current() {
    return g_voxels.volumes[g_voxels.pingPong.load(std::memory_order_acquire) & 1];
}
const DxTexture* renVoxels_Other() {
    return g_voxels.volumes[(g_voxels.pingPong.load(std::memory_order_acquire) & 1) ^ 1];
}
int32_t renVoxels_PingPong() {
    return g_voxels.pingPong.load(std::memory_order_acquire);
}
const void* renVoxels_Constants() {
    return g_voxels.constants.load(std::memory_order_acquire);
}
void renVoxels_SetEnabled(bool enabled) {
    g_voxels.enabled = enabled;
}
// The volume pointers survive a reset, and so does a pass's own filled flag.
void renVoxels_Reset() {
    g_voxels.pingPong.store(0, std::memory_order_release);
    g_voxels.constants.store(nullptr, std::memory_order_release);
    g_voxels.enabled = false;
}

void VoxelsPass::LoadShaders() {
    advance = renFindShader("voxel_distancefield_advance.hlsl", 0, 0);
}

void VoxelsPass::Prepare(const renFrameView& frameView) {
    const renView* view = renFrameViewRecord(frameView);
    float current[3] = {}, previous[3] = {};
    // Without a view both positions stay at the origin, which gives every level a scroll of zero.
    if (view != nullptr) {
        VoxelPosition(view->camera, current);
        VoxelPosition(view->previousCamera, previous);
    }
    for (int32_t i = 0; i < kRenVoxelLevels; ++i) renVoxelScroll(current, previous, i, scroll[i]);
    if (AtomicFrameAllocator* frame = renPassFrameMemory()) {
        // The current position's block only gave its snapped positions; the previous one's is
        // what the readers get.
        auto* block = static_cast<uint8_t*>(frame->Allocate(kRenVoxelClipmapBytes, 64));
        if (block != nullptr) {
            renVoxelClipmap_Fill(block, previous);
            // Stored with release only after the block is filled, so a reader that loads the
            // pointer with acquire sees complete constants.
            g_voxels.constants.store(block, std::memory_order_release);
        }
    }
    // Flips on each call, even with the switch off. Execute reads the volume selected here and
    // writes the other one, which the next flip turns into the source.
    g_voxels.pingPong.fetch_xor(1, std::memory_order_acq_rel);
}

void VoxelsPass::Execute(renPassContext& context, renFrameView&, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    // Runs once per pass object, ahead of the switch and shader tests, so the fill does not depend
    // on either. The 384 in y spans three levels of 128.
    if (!filled) {
        const float start[3] = {0.0f, 0.0f, 0.0f};
        const float end[3] = {128.0f, 384.0f, 128.0f};
        renVolumeClear_Fill1000(gfx, g_voxels.volumes[0], start, end);
        renVolumeClear_Fill1000(gfx, g_voxels.volumes[1], start, end);
        filled = true;
    }
    if (!g_voxels.enabled || advance == nullptr) return;
    const renSrtDesc* desc = renFindSrt("VoxelAdvanceCS");
    if (desc == nullptr) return;
    const DxTexture* from = renVoxels_Current();
    const DxTexture* to = renVoxels_Other();
    for (int32_t i = 0; i < kRenVoxelLevels; ++i) {
        auto* block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenVoxelAdvanceBytes, 64));
        if (block == nullptr) return;
        std::memset(block, 0, kRenVoxelAdvanceBytes);
        for (int a = 0; a < 3; ++a) {
            const int32_t texels = static_cast<int32_t>(scroll[i][a]); // whole texels, or the 128 marker
            std::memcpy(block + 4 * a, &texels, 4);
        }
        VoxelFloat(block, 12, renVoxelLevelSize(i) / static_cast<float>(kRenVoxelTexels));
        std::memcpy(block + 16, &i, 4);
        const void* srv = from != nullptr ? static_cast<const void*>(from->srv) : nullptr;
        const void* uav = to != nullptr ? static_cast<const void*>(to->uav) : nullptr;
        // Bytes 20 to 23 stay zero so that the two 8-byte handles start aligned at 24 and end at
        // 40, the full size of the block.
        std::memcpy(block + 24, &srv, sizeof srv);
        std::memcpy(block + 32, &uav, sizeof uav);
        gfx->SetComputeShader(static_cast<const DxShader*>(advance), 0);
        const void* args[1] = {block};
        renSrtBindCompute(gfx, *desc, args, 0);
        gfx->Dispatch(32, 32, 32, 0);
    }
}
