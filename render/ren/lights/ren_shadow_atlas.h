// The shadow atlas: a guillotine packer over one W x H texture whose tiles are the shadow maps
// of the main view. Cached tiles survive in a snapshot until the static shadow set changes; the
// other tiles are packed anew each frame on top of it. The placer puts the main view's shadow
// views into it and writes the 208-byte shadow records the lighting shaders read. Render job
// (the main view's compaction only; not locked).
//
//   renShadowAtlas atlas;
//   atlas.Reset(4096, 4096);
//   int32_t x, y;
//   if (atlas.Allocate(renShadowTileSize(100), renShadowTileSize(70), &x, &y)) ...
//
//   placer.AllocateShadowMaps(compacted, requests, changed, &renShadowViews(), settings, frame,
//                             records, &nearRecord, constants);
#pragma once

#include "render/ren/lights/ren_shadow_views.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kRenShadowAtlasNodeCapacity = 64;

/// A shadow tile's side: rounded up to a multiple of 64 texels.
constexpr int32_t renShadowTileSize(int32_t texels) {
    return texels <= 0 ? 64 : (texels + 63) / 64 * 64;
}

/// How often a cached tile is redrawn: every `period` frames, when frame % period == phase.
struct renShadowCacheSchedule {
    int16_t period;
    int16_t phase;
};
/// Cascade 1..3 of a directional light with `numCascades` (cascade 0 is never cached).
renShadowCacheSchedule renShadowCascadeSchedule(int32_t cascade, int32_t numCascades);
/// The n-th cached spot or point light.
renShadowCacheSchedule renShadowLocalSchedule(int32_t order);
/// Whether a cached tile is drawn this frame: everything after a change of the static set, a
/// local light nearer than its `CacheShadowDistance`, else its period and phase.
bool renShadowTileRedraws(renShadowCacheSchedule schedule, uint32_t frame, bool redrawAll, bool directional,
                          float cacheShadowDistance, float cameraDistance);

class renShadowAtlas {
public:
    struct Node {
        int64_t x, y, width, height;
        int16_t children[2];
        uint8_t flags; // bit 1 recyclable, bit 2 allocated
    };
    enum : uint8_t { kRecyclable = 0x2, kAllocated = 0x4 };

    /// One free W x H rectangle.
    void Reset(int32_t width, int32_t height);
    /// A w x h tile: of the free rectangles that fit, the smallest shorter side, then the
    /// smallest area, split down to the size. False when none fits or the node pool is spent.
    bool Allocate(int32_t w, int32_t h, int32_t* x, int32_t* y);
    void SaveSnapshot();
    void RestoreSnapshot();

    int32_t FreeCount() const { return freeCount_; }
    const Node& FreeRect(int32_t i) const { return nodes_[free_[i]]; }
    uint32_t failures = 0; // tiles that did not fit

private:
    struct State {
        Node nodes[kRenShadowAtlasNodeCapacity];
        int16_t free[kRenShadowAtlasNodeCapacity];
        int32_t nodeCount, freeCount, recyclable;
    };
    int16_t NewNode(int64_t x, int64_t y, int64_t w, int64_t h);

    Node nodes_[kRenShadowAtlasNodeCapacity] = {};
    int16_t free_[kRenShadowAtlasNodeCapacity] = {};
    int32_t nodeCount_ = 0;
    int32_t freeCount_ = 0;
    int32_t recyclable_ = 0;
    State snapshot_ = {};
};

/// What the lighting shaders read per shadowed light.
struct renShadowRecord {
    float viewProjection[16]; // the first view's, transposed
    float relative[3][4];     // views 2-4: scale and three offsets from the first view's clip position
    float atlas[4][4];        // per view: x scale, y scale, x offset, y offset
    int32_t characterIndex;
    float depthRange;  // far - near
    float depthScale;  // (far - near) k
    float depthOffset; // near k, k = -1 / (near far)
    float filterSize;
    float fadeOut;
    float depthBias;
    uint32_t pad;
};
static_assert(sizeof(renShadowRecord) == 208);
static_assert(offsetof(renShadowRecord, relative) == 64 && offsetof(renShadowRecord, atlas) == 112);
static_assert(offsetof(renShadowRecord, characterIndex) == 176 &&
              offsetof(renShadowRecord, depthRange) == 180);
static_assert(offsetof(renShadowRecord, depthScale) == 184 && offsetof(renShadowRecord, depthOffset) == 188);
static_assert(offsetof(renShadowRecord, filterSize) == 192 && offsetof(renShadowRecord, fadeOut) == 196);
static_assert(offsetof(renShadowRecord, depthBias) == 200);

/// A record before placement: no view (rows of the largest float), no character shadow.
void renShadowRecord_Reset(renShadowRecord* record, float filterSize);
/// The atlas transform of a w x h tile at (x, y) in a W x H atlas.
void renShadowAtlasTransform(float out[4], int32_t x, int32_t y, int32_t w, int32_t h, int32_t atlasW,
                             int32_t atlasH);

/// A tile that keeps a light's view across frames.
struct renShadowCacheTile {
    Mat44 viewProjection; // last drawn into it
    const void* client;
    uint8_t viewIndex;
    uint8_t kind;
    int16_t period;
    int16_t phase;
    int16_t x, y;
    int16_t width, height;
};

/// Where a view's tile went this frame.
struct renShadowTilePlacement {
    int32_t rect[4]; // x, y, width, height
    int32_t slot;
    int16_t x, y;
    int16_t previousX, previousY; // -1: no tile last frame
    const void* client;
    uint8_t viewIndex;
    uint8_t kind;
};

/// The sum of HashBytes8 of the client addresses of the lights that are directional or cache
/// their shadows: it changes when the static shadow set does.
uint32_t renShadowStaticSignature(const renLightRecord* records, int32_t count);

struct renLightList;
struct renLightConstants;

class renShadowPlacer {
public:
    static constexpr int32_t kCachedTileCapacity = 32;
    static constexpr int32_t kPlacementCapacity = 16;
    static constexpr int32_t kFirstFreeSlot = 4;
    static constexpr int32_t kSlotCount = 16;

    /// A changed static set empties the atlas, the cached tiles and last frame's placements and
    /// redraws everything; else last frame's placements are kept and the snapshot restored.
    void BeginFrame(bool staticSetChanged, int32_t atlasWidth, int32_t atlasHeight);
    bool AllocateCachedTile(const void* client, uint8_t viewIndex, uint8_t kind, int32_t w, int32_t h,
                            renShadowCacheSchedule schedule);
    renShadowCacheTile* FindCachedTile(const void* client, uint8_t viewIndex, uint8_t kind);
    const renShadowTilePlacement* FindPreviousPlacement(const void* client, uint8_t viewIndex,
                                                        uint8_t kind) const;

    /// Places the views of `set` (of `kind`) and writes `record`; the views get their tiles and
    /// slots, or are marked skipped (a cached tile not due, or no room: fade-out 1).
    void PlaceShadowView(uint8_t kind, const renLightRecord& light, const renShadowViewSet& set,
                         renShadowViewTable* views, uint32_t frame, renShadowRecord* record);

    /// Every kept shadowed light of the main view's compacted list: its near view into
    /// `nearRecord`, its views into records[i], both copied into `constants` when given.
    void AllocateShadowMaps(const renLightList& list, const renShadowRequest* requests, bool staticSetChanged,
                            renShadowViewTable* views, const renShadowSettings& settings, uint32_t frame,
                            renShadowRecord* records, renShadowRecord* nearRecord,
                            renLightConstants* constants);

    renShadowAtlas atlas;
    renShadowCacheTile cached[kCachedTileCapacity] = {};
    int32_t cachedCount = 0;
    renShadowTilePlacement current[kPlacementCapacity] = {};
    renShadowTilePlacement previous[kPlacementCapacity] = {};
    int32_t currentCount = 0, previousCount = 0;
    uint32_t currentSlots = 0, previousSlots = 0;
    bool redrawAll = false;
    int32_t atlasWidth = 0, atlasHeight = 0;
    // The static set's signature at the last placement.
    uint32_t signature = 0;
    bool hasSignature = false;
    uint32_t dropped = 0; // cached tiles or placements past their lists
};
/// The main view's placer.
renShadowPlacer& renShadowPlacer_Get();
