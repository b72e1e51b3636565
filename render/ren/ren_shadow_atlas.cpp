// The shadow atlas packer and the cached tiles' redraw schedule.
#include "render/ren/ren_shadow_atlas.h"

#include <algorithm>
#include <cstring>

// With four cascades, cascade 1 gets {2, 0}, cascade 2 {4, 1} and cascade 3 {4, 3}: cascade 1
// takes the even frames, cascade 2 frames 1, 5, 9 and cascade 3 frames 3, 7, 11.
renShadowCacheSchedule renShadowCascadeSchedule(int32_t cascade, int32_t numCascades) {
    // Far cascades move least on screen: cascade 1 every second frame, 2 and 3 every fourth,
    // on phases that keep them off the same frame.
    static constexpr int16_t kPhase[4] = {0, 0, 1, 3};
    // With three cascades, cascade 2 also runs at period 2; its phase 1 puts it on the odd frames,
    // opposite cascade 1.
    const int16_t period = cascade == 1 || numCascades == 3 ? 2 : 4;
    return {period, kPhase[std::clamp(cascade, 0, 3)]};
}

renShadowCacheSchedule renShadowLocalSchedule(int32_t order) {
    // The second modulo keeps the phase in 0..2 for a negative order (-1 gives 2); a negative
    // phase would never equal frame % 3. Orders 0, 1 and 2 take successive frames, and order 3
    // shares its frame with order 0.
    return {3, static_cast<int16_t>(((order % 3) + 3) % 3)};
}

bool renShadowTileRedraws(renShadowCacheSchedule schedule, uint32_t frame, bool redrawAll, bool directional,
                          float cacheShadowDistance, float cameraDistance) {
    if (redrawAll) return true;
    if (!directional && cacheShadowDistance >= cameraDistance) return true;
    // Besides redrawing every frame, this keeps a zero period out of the modulo below.
    if (schedule.period <= 0) return true;
    return static_cast<int32_t>(frame % static_cast<uint32_t>(schedule.period)) == schedule.phase;
}

// Leaves the failure count and the snapshot alone. A negative side becomes an empty rectangle,
// which no tile fits.
void renShadowAtlas::Reset(int32_t width, int32_t height) {
    nodeCount_ = 0;
    freeCount_ = 0;
    recyclable_ = 0;
    const int16_t root = NewNode(0, 0, std::max(width, 0), std::max(height, 0));
    free_[freeCount_++] = root;
}

int16_t renShadowAtlas::NewNode(int64_t x, int64_t y, int64_t w, int64_t h) {
    int16_t index = -1;
    if (recyclable_ > 0) {
        for (int32_t i = 0; i < nodeCount_; ++i)
            if (nodes_[i].flags & kRecyclable) {
                index = static_cast<int16_t>(i);
                --recyclable_;
                break;
            }
    }
    if (index < 0) {
        if (nodeCount_ == kRenShadowAtlasNodeCapacity) return -1;
        index = static_cast<int16_t>(nodeCount_++);
    }
    // Overwriting the whole node also clears the flags and child links of a reused one.
    nodes_[index] = Node{x, y, w, h, {-1, -1}, 0};
    return index;
}

// On a fresh 256 x 256 atlas, a 128 x 64 request first cuts the width, freeing 128 x 256 at (128,
// 0), then the height, freeing 128 x 192 at (0, 64), and returns (0, 0). On failure x and y stay
// unwritten.
bool renShadowAtlas::Allocate(int32_t w, int32_t h, int32_t* x, int32_t* y) {
    int32_t best = -1;
    for (int32_t i = 0; i < freeCount_; ++i) {
        const Node& n = nodes_[free_[i]];
        if (n.width < w || n.height < h) continue;
        if (best >= 0) {
            const Node& b = nodes_[free_[best]];
            const int64_t ns = std::min(n.width, n.height), bs = std::min(b.width, b.height);
            // Equal candidates keep the one earlier in the free list. The sides are 64-bit, so the
            // areas do not overflow.
            if (ns > bs || (ns == bs && n.width * n.height >= b.width * b.height)) continue;
        }
        best = i;
    }
    if (best < 0 || w <= 0 || h <= 0) {
        ++failures;
        return false;
    }
    const int16_t index = free_[best];
    // The last entry fills the hole, so the free list is unordered.
    free_[best] = free_[--freeCount_];
    // At most two cuts: each one brings one side to its final size, and the longer side is cut
    // first when neither matches.
    while (nodes_[index].width != w || nodes_[index].height != h) {
        Node& n = nodes_[index];
        Node piece = n, rest = n;
        if (n.height == h) {
            piece.width = w;
            rest.x += w, rest.width -= w;
        } else if (n.width == w || n.height > n.width) {
            piece.height = h;
            rest.y += h, rest.height -= h;
        } else {
            piece.width = w;
            rest.x += w, rest.width -= w;
        }
        // The remainder's node is taken before this one shrinks, so a spent pool leaves the
        // rectangle at its current size.
        const int16_t r = NewNode(rest.x, rest.y, rest.width, rest.height);
        if (r < 0) {
            // No node for the remainder: the piece goes back to the free list, so no area is lost.
            free_[freeCount_++] = index;
            // A first cut that succeeded is not undone: its remainder stays a separate free
            // rectangle.
            ++failures;
            return false;
        }
        free_[freeCount_++] = r;
        Node& again = nodes_[index];
        again.width = piece.width, again.height = piece.height;
        again.children[0] = r;
    }
    // The caller gets only the position, not the node, so a tile is given back only by Reset or
    // RestoreSnapshot.
    nodes_[index].flags |= kAllocated;
    *x = static_cast<int32_t>(nodes_[index].x);
    *y = static_cast<int32_t>(nodes_[index].y);
    return true;
}

// The free list holds indices into the node array, so both must be saved and restored together.
void renShadowAtlas::SaveSnapshot() {
    std::memcpy(snapshot_.nodes, nodes_, sizeof nodes_);
    std::memcpy(snapshot_.free, free_, sizeof free_);
    snapshot_.nodeCount = nodeCount_;
    snapshot_.freeCount = freeCount_;
    snapshot_.recyclable = recyclable_;
}

// Tiles allocated since the save become free space again. Before any save the snapshot is empty,
// and Allocate then fails until Reset.
void renShadowAtlas::RestoreSnapshot() {
    std::memcpy(nodes_, snapshot_.nodes, sizeof nodes_);
    std::memcpy(free_, snapshot_.free, sizeof free_);
    nodeCount_ = snapshot_.nodeCount;
    freeCount_ = snapshot_.freeCount;
    recyclable_ = snapshot_.recyclable;
}
