// The particle data block every particle compute table binds first (constant buffer 0, shader
// resources 0-10, unordered-access views 0-22, sampler 0), the frame constant block that fills
// it, and the pass's dispatch of a frame: emission over the spawn batches, one simulation group
// per dispatch record of each render bucket, the sort stages over its sort lists. The particle
// programs read the fields at the positions below; nothing else does.
//
//   particle::PassDispatch d;
//   particle::FillPassDispatch(particle::CurrentFrameData(), &d);   // render side, after the wait
#pragma once

#include "core/math/mat44.h"
#include "render/ren/scene/ren_particle_frame.h"

#include <cstdint>

struct DxBuffer;
struct renView;
struct renPassContext;

namespace particle {

constexpr uint32_t kDataConstantsBytes = 2848;
constexpr uint32_t kDataSrvs = 11;
constexpr uint32_t kDataUavs = 23;
constexpr uint32_t kDataSamplers = 1;
constexpr uint32_t kDataBlockBytes =
    kDataConstantsBytes + 8 * (kDataSrvs + kDataUavs + kDataSamplers); // 3,128
constexpr uint32_t kViewMatrixBytes = 128; // the view-projection's rows, then the camera's
constexpr uint32_t kFurtherViews = 9;      // the renderer's array of nine (the custom-target views)
// A further view: its matrices as CopyViewMatrices writes them, then its viewport width and
// height, its far distance and its view kind (i32).
constexpr uint32_t kFurtherViewBytes = kViewMatrixBytes + 16;
constexpr uint32_t kGlobalTableBytes = 208;

/// Byte positions in the constants.
enum : uint32_t {
    kDataFrameNumber = 0, // u32
    kDataSlot = 4,        // u32
    kDataFlags = 8,       // u32: bit 0 a wind field is present
    kDataBatchCount = 12, // u32: the spawn batches uploaded this frame
    kDataWindScale = 16,  // 3 floats: 1 / the wind grid's dimensions
    kDataWindOffset = 32, // 3 floats: -origin x the scale
    kDataAmbientWind = 48,
    kDataMainViews = 64,                                       // 2 x kViewMatrixBytes
    kDataFurtherViews = kDataMainViews + 2 * kViewMatrixBytes, // 9 x kFurtherViewBytes
    kDataInverse =
        kDataFurtherViews + kFurtherViews * kFurtherViewBytes, // the main view-projection's inverse
    kDataGlobals = kDataInverse + 64, // the 208-byte global table (zeros: the renderer keeps none yet)
    kDataConstantsUsed = kDataGlobals + kGlobalTableBytes,
};
static_assert(kDataConstantsUsed <= kDataConstantsBytes);

/// Shader-resource handles (slot = index).
enum : uint32_t {
    kSrvSpawnBatches = 0,
    kSrvSpawnRecords = 1,
    kSrvSystemRecords = 2,
    kSrvScalarRows = 3,
    kSrvColourRows = 4,
    kSrvScalarAtlas = 5,
    kSrvColourAtlas = 6,
    kSrvBlockTable = 7,
    kSrvDepth = 8, // render target 11
    kSrvWind = 9,  // the wind volume, or the default texture
    kSrvDefault = 10,
};
/// Unordered-access handles (the back end's slot 8 + index).
enum : uint32_t {
    kUavState = 0,    // the seven per-particle state buffers, 0-6
    kUavSprites = 7,  // sprite vertices (two)
    kUavSortKeys = 9, // (two)
    kUavBlockResults = 11,
    kUavCollisionResults = 12,
    kUavBlockCounters = 13,
    kUavDrawArgsA = 14,
    kUavDrawArgsB = 15,
    kUavDecals = 16,
    kUavMiniModels = 17,
    // 18-22 stay empty: the dispatch records and sort lists are the groups' inputs, and a buffer
    // bound for writing cannot be read through a view at once.
};

/// Fields of the 1,100-byte system record the plain programs read.
enum : uint32_t {
    kSysTimeStep = 296,
    kSysLifespan = 304,
    kSysSize = 488, // the size group's start
    kSysDrag = 552,
    kSysGravity = 572,
    kSysColourRow = 1036, // a colour ramp row, or kRampConstant
    kSysColour = 1084,    // the constant colour (rgb)
};

/// The view's matrices as the programs read them: the view-projection transposed (row r dotted
/// with a world position gives clip component r), then the camera's four rows.
void CopyViewMatrices(const renView& view, uint8_t* destination);
/// The frame constant block: the constants (the main views from the frame's lists, the further
/// views from the renderer's array of nine) and every handle of the slot's buffers. False (the
/// block zeroed) without GPU buffers or for a failed frame.
bool BuildFrameConstants(const FrameData* frame, uint8_t* block);

/// A view's constant block: {data pointer, size, release callback}, then its payload.
constexpr uint32_t kViewBlockBytes = 13848;
constexpr uint32_t kViewBlockHeader = 24;
constexpr uint32_t kViewBlockPayload = kViewBlockBytes - kViewBlockHeader; // 13,824
constexpr uint32_t kViewGlobalBytes = 12240;
constexpr int32_t kViewShadowSlots = 4;
/// Byte positions in the payload.
enum : uint32_t {
    kViewRows =
        0, // the view-projection, view, previous view-projection and projection (transposed), the camera
    kViewProduct = 320,   // view x projection as four columns
    kViewSizes = 384,     // viewport width, height, far distance, then their reciprocals
    kViewAmbient = 416,   // ambient lighting (none yet)
    kViewGlobals = 992,   // the renderer's global constant block (kViewGlobalBytes)
    kViewHandles = 13552, // 32 view handles
    kViewFlags = 13808,   // the view's flags (u32)
};
/// View handle slots.
enum : uint32_t {
    kViewState = 0, // the seven state buffers, 0-6
    kViewSystemRecords = 7,
    kViewScalarRows = 8,
    kViewColourRows = 9,
    kViewScalarAtlas = 10,
    kViewColourAtlas = 11,
    kViewDecals = 12,
    kViewSortKeys = 13,
    kViewSprites = 14,
    kViewBlockResults = 15,
    kViewGroupRecords = 16,
    kViewTargets = 17, // render targets 46, 52 and 53
    kViewFog = 20,     // the two fog volumes (none yet)
    kViewDefault = 22,
    kViewShadows = 28, // the four shadow maps, 28-31
};
/// The block of view `index` of list `list` (zeroed, then filled; its header names it). False
/// without GPU buffers, for a failed frame or a view out of the lists.
bool BuildViewConstants(const FrameData* frame, int32_t list, uint32_t index, uint8_t* block);
/// Every view block of the frame takes the global block (null: left as it is) at kViewGlobals and
/// the first `count` (at most four) shadow handles, the rest `fallback`.
void FillViewShadowHandles(const FrameData* frame, const void* globals, const void* const* shadows,
                           int32_t count, const void* fallback);

/// What tb::PassParticles dispatches for a frame.
struct PassDispatch {
    const void* data; // the frame constant block (kDataBlockBytes)
    const void* emissionInput;
    uint32_t emissionGroups;
    const void* simulationInputs[kRenderBuckets];
    uint32_t simulationGroups[kRenderBuckets];
    const void* sortInputs[kRenderBuckets][kSortClasses];
    uint32_t sortGroups[kRenderBuckets][kSortClasses];
};
/// Emission: a group per uploaded spawn batch; bucket b: a group per dispatch record, and a sort
/// stage per non-empty sort list. All zero for a frame that was not built.
void FillPassDispatch(const FrameData* frame, PassDispatch* out);

/// The sprite draws' vertex block: the view-projection rows, the camera's right axis (its w the
/// first sprite record, as u32 bits) and up axis.
constexpr uint32_t kSpriteViewFloats = 24;
void BuildSpriteView(const renView& view, uint32_t firstSprite, float out[kSpriteViewFloats]);

/// The draw-list routine of the particle draws (entries' user word: the ParticleDraw): each is
/// drawn as its group's quads, blended over the view's current colour with the depth tested.
void DrawParticleEntries(renPassContext& context, const void* first, uint32_t count);
/// The shared quad index buffer the sprite draws use (the particle pass's; null: none).
void SetQuadIndices(const DxBuffer* quads);
/// The sprite draws' vertex and pixel shaders (looked up on the main thread; null: no draws).
void SetSpriteShaders(const void* vertex, const void* pixel);
/// Appends a draw to the frame's draw list in its view (false: no view or the list is full).
bool AppendDrawEntry(const ParticleDraw* draw, void* frameView);

} // namespace particle
