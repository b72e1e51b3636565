// Forward-plus lighting: the culling pass (69) packs the frame's light set into one light list and
// the cull constants, then one cull dispatch over the 8 x 8-pixel tiles and two compaction
// dispatches sort the fine and coarse tiles into classes with one indirect argument entry each;
// the lighting pass (70) resolves shadows and lights the G-buffer with one indirect dispatch per
// fine class, with the shader variant of the frame's features; the visualisation (71) draws the
// tile results. Prepare on the render job, Execute on a recording job, resize and shader loads
// on the main thread.
//
//   PassForwardPlus_BuildLightList(&list, block, set, maps, &slots, nullptr, nullptr, 0, &view);
#pragma once

#include "core/math/frustum.h"
#include "core/math/mat44.h"
#include "render/dx11/dx_buffer.h"
#include "render/ren/lights/ren_forward_lighting.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/views/ren_passes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct DxShader;

constexpr int32_t kFpMaxDirectional = 2;
constexpr int32_t kFpMaxFirstGroup = 16;
constexpr int32_t kFpMaxSecondGroup = 32;
constexpr int32_t kFpMaxPoint = 32;
constexpr int32_t kFpMaxSpot = 32;
constexpr int32_t kFpMaxFill = 16;
constexpr int32_t kFpMaxVolumeBoxes = 64;
constexpr int32_t kFpMaxAmbientVolumes = 4;
constexpr int32_t kFpMaxProbeVolumes = 12;
constexpr int32_t kFpShadowSlots = 4;
constexpr int32_t kFpAdditionalExtras = 2;

/// The light list the lighting reads (GPU-visible, copied whole into the lighting constants).
struct alignas(64) ForwardPlusLightList {
    uint32_t width, height;
    float inverseWidth, inverseHeight;
    int32_t fineAcross, fineDown, coarseAcross, coarseDown;
    int32_t firstGroupCount, secondGroupCount, fillCount, directionalCount, directionalFromFirst;
    uint32_t zero52[3];
    float shadowMatrices[kFpShadowSlots][16];
    uint32_t directional[kFpMaxDirectional][12];
    uint32_t directionalExtras[kFpMaxDirectional][52];
    uint32_t secondGroup[kFpMaxSecondGroup][24];
    uint32_t firstGroup[kFpMaxFirstGroup][24];
    uint32_t firstGroupExtras[kFpMaxFirstGroup][52];
    uint32_t globalExtra[52];
    uint32_t additionalExtras[kFpAdditionalExtras][52];
    uint32_t fill[kFpMaxFill][8];
};
static_assert(offsetof(ForwardPlusLightList, fill) + sizeof(ForwardPlusLightList::fill) == 9904);
static_assert(offsetof(ForwardPlusLightList, firstGroupCount) == 32);
static_assert(offsetof(ForwardPlusLightList, shadowMatrices) == 64);
static_assert(offsetof(ForwardPlusLightList, directional) == 320);
static_assert(offsetof(ForwardPlusLightList, directionalExtras) == 416);
static_assert(offsetof(ForwardPlusLightList, secondGroup) == 832);
static_assert(offsetof(ForwardPlusLightList, firstGroup) == 3904);
static_assert(offsetof(ForwardPlusLightList, firstGroupExtras) == 5440);
static_assert(offsetof(ForwardPlusLightList, globalExtra) == 8768);
static_assert(offsetof(ForwardPlusLightList, additionalExtras) == 8976);
static_assert(offsetof(ForwardPlusLightList, fill) == 9392);
constexpr uint32_t kFpLightListBytes = 9904; // the bytes written and copied

/// The cull shader's constants (7,312 bytes) and its six handles.
struct alignas(64) CullPassBlock {
    float inverseProjection[16]; // transposed
    uint32_t width, height;
    int32_t one;
    int32_t fineAcross, fineDown, coarseAcross, coarseDown;
    uint32_t pointCount, spotCount;
    int32_t volumeBoxCount;
    uint32_t fillCount;
    float inverseWidth, inverseHeight, minusNear, minusFar;
    uint32_t zero124;
    uint32_t points[kFpMaxPoint][8];
    uint32_t spots[kFpMaxSpot][20];
    uint32_t fills[kFpMaxFill][8];
    uint32_t volumeBoxes[kFpMaxVolumeBoxes][8];
    int32_t ambientVolumeCount, probeVolumeCount;
    uint32_t zero6280[2];
    float probeVolumes[kFpMaxProbeVolumes][16];
    float ambientVolumes[kFpMaxAmbientVolumes][16];
    const void* depthBy8;
    const void* flagsBy8;
    const void* fineTileData;
    const void* fineTileCounts;
    const void* coarseTileData;
    const void* coarseTileCounts;
};
static_assert(sizeof(CullPassBlock) == 7360);
static_assert(offsetof(CullPassBlock, width) == 64 && offsetof(CullPassBlock, pointCount) == 92);
static_assert(offsetof(CullPassBlock, inverseWidth) == 108 && offsetof(CullPassBlock, zero124) == 124);
static_assert(offsetof(CullPassBlock, points) == 128 && offsetof(CullPassBlock, spots) == 1152);
static_assert(offsetof(CullPassBlock, fills) == 3712 && offsetof(CullPassBlock, volumeBoxes) == 4224);
static_assert(offsetof(CullPassBlock, ambientVolumeCount) == 6272);
static_assert(offsetof(CullPassBlock, probeVolumes) == 6288 &&
              offsetof(CullPassBlock, ambientVolumes) == 7056);
static_assert(offsetof(CullPassBlock, depthBy8) == 7312 && offsetof(CullPassBlock, coarseTileCounts) == 7352);

/// The packed lights' names: 0-1 directional, 2-33 second group, 34-49 first group; then the
/// counts of directional, second-group and first-group lights.
struct ForwardPlusLightNames {
    const char* names[50];
    int32_t directionalCount, secondGroupCount, firstGroupCount;
};
static_assert(sizeof(ForwardPlusLightNames) == 416);

enum : int32_t { kFpModeLighting = 0, kFpModeFog = 1 };

/// Packs the set's lights in set order, first group first, into `list` (and `block`'s cull
/// records when given; view space by `worldToView`, null: world space). `*shadowSlots` holds the
/// capacity on entry and the slots used on return; a shadowed light takes its slot before the
/// type and count checks. Lights past a limit are dropped. Every byte of the list is written,
/// and of the block its counts and light and volume-box records (from `points` to
/// `ambientVolumeCount`); the rest of the block is the caller's (PassForwardPlus_ClearBlockFrame).
void PassForwardPlus_BuildLightList(ForwardPlusLightList* list, CullPassBlock* block, const renLightSet& set,
                                    const DxTexture* shadowMaps[kFpShadowSlots], int32_t* shadowSlots,
                                    ForwardPlusLightNames* names, const Frustum* cullingVolume, int32_t mode,
                                    const Mat44* worldToView);

/// Zeroes the block outside what the packing writes: the view values before the records, the
/// volumes and handles after them.
void PassForwardPlus_ClearBlockFrame(CullPassBlock* block);

/// Tile counts of a render size: 8 x 8 fine tiles, 16 x 16 coarse ones.
struct renForwardPlusTiles {
    uint32_t fineAcross, fineDown, coarseAcross, coarseDown;
};
renForwardPlusTiles renForwardPlusTileCounts(uint32_t width, uint32_t height);

enum eFpBuffer : int32_t {
    kFpFineTileData,
    kFpFineTileList,
    kFpFineTileCounts,
    kFpFineListCounts,
    kFpFineDispatchArgs,
    kFpCoarseTileData,
    kFpCoarseTileList,
    kFpCoarseTileCounts,
    kFpCoarseListCounts,
    kFpCoarseDispatchArgs,
    kFpBufferCount,
};
/// The module's tile buffers, read by the later passes.
const DxBuffer& renForwardPlusBuffer(int32_t which);
/// Entries 0-3: the shadow maps of the frame's shadowed lights in slot order; entry 4: the
/// frame's light list. The count of slots used.
const void* const* renForwardPlusShadowMaps(int32_t* count);

class PassForwardPlus final : public tb::Pass {
public:
    PassForwardPlus() = default;
    ~PassForwardPlus() override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void OnResize() override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassForwardPlus"; }

    /// Re-makes the four size-dependent buffers when a tile buffer's size changes; true when it did.
    bool CreateTileBuffers(uint32_t width, uint32_t height);
    /// How many times the size-dependent buffers were made.
    int32_t TileBufferBuilds() const { return mTileBuilds; }
    const CullPassBlock* Block() const { return mBlock; }

    const DxShader* cullShader = nullptr;
    const DxShader* fineCompaction = nullptr;
    const DxShader* coarseCompaction = nullptr;
    int32_t frameWord = -1;

private:
    void CreateFixedBuffers();
    std::unique_ptr<uint8_t[]> mInitial[kFpBufferCount];
    CullPassBlock* mBlock = nullptr;
    int32_t mTileBuilds = 0;
    bool mFixedMade = false;
};

/// The lighting constants (10,520 bytes of constants, 16 textures, 6 samplers).
constexpr uint32_t kFpLightingConstantBytes = 10520;
constexpr uint32_t kFpLightingBlockBytes = 10696;
constexpr int32_t kFpDeferredVariants = 65;
constexpr int32_t kFpResolveVariants = 9;

/// The deferred compute variant of a fine class: 1 + a + 2b + 4c + 8 x class.
inline int32_t renForwardPlusDeferredVariant(bool occlusion, bool shadowed, bool mirror, int32_t tileClass) {
    return 1 + (occlusion ? 1 : 0) + (shadowed ? 2 : 0) + (mirror ? 4 : 0) + 8 * tileClass;
}

/// Fills the lighting constants for the view (null when frame memory runs short).
uint8_t* PassForwardPlusLighting_BuildConstants(const renFrameView& view, renPassContext& context);

class PassForwardPlusLighting final : public tb::Pass {
public:
    void Prepare(const renFrameView&) override { frameWord = 0; }
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassForwardPlusLighting"; }

    const DxShader* deferred[kFpDeferredVariants] = {};
    const DxShader* resolve[kFpResolveVariants] = {};
    const DxShader* vertexShader = nullptr;
    const DxShader* pixelShader = nullptr;
    int32_t frameWord = -1;
};

constexpr uint32_t kFpVisualizeBlockBytes = 320;

class PassForwardPlusVisualize final : public tb::Pass {
public:
    void Prepare(const renFrameView&) override { frameWord = 0; }
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassForwardPlusVisualize"; }

    const DxShader* vertexShader = nullptr;
    const DxShader* pixelShader = nullptr;
    int32_t frameWord = -1;
};
