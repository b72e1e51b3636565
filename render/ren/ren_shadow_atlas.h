// The shadow atlas: a guillotine packer over one W x H texture whose tiles are the shadow maps
// of the main view. Cached tiles survive in a snapshot until the static shadow set changes; the
// other tiles are packed anew each frame on top of it. Render job (the main view's compaction).
//
//   renShadowAtlas atlas;
//   atlas.Reset(4096, 4096);
//   int32_t x, y;
//   if (atlas.Allocate(renShadowTileSize(100), renShadowTileSize(70), &x, &y)) ...
#pragma once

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
