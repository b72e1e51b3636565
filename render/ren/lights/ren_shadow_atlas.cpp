// The shadow atlas packer, the cached tiles' redraw schedule and the placement of the main
// view's shadow views with their shadow records.
#include "render/ren/lights/ren_shadow_atlas.h"

#include "core/text/string_hash.h"
#include "render/ren/lights/ren_light_lists.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Gives the period in frames and the phase within it at which a cached cascade tile is drawn
// again.
renShadowCacheSchedule renShadowCascadeSchedule(int32_t cascade, int32_t numCascades) {
    // Far cascades move least on screen: cascade 1 every second frame, 2 and 3 every fourth,
    // on phases that keep them off the same frame.
    static constexpr int16_t kPhase[4] = {0, 0, 1, 3};
    // With four cascades, cascade 1 redraws on even frames, cascade 2 on frames 1, 5, 9 and
    // cascade 3 on frames 3, 7, 11. With three, cascades 1 and 2 alternate between even and odd
    // frames. Changing a period without its phase can put two redraws on one frame.
    const int16_t period = cascade == 1 || numCascades == 3 ? 2 : 4;
    return {period, kPhase[std::clamp(cascade, 0, 3)]};
}

// Spreads cached local lights over three frames by their order: 0, 1, 2, 3 get phases 0, 1, 2, 0.
// The second modulo keeps a negative order in range, so -1 gives phase 2.
renShadowCacheSchedule renShadowLocalSchedule(int32_t order) {
    return {3, static_cast<int16_t>(((order % 3) + 3) % 3)};
}

// Decides whether a cached tile is drawn this frame. A full redraw comes first, because new tiles
// hold no depth yet; then a local light no farther from the camera than its cache distance redraws
// each frame; the rest follow the schedule. With period 4 and phase 3, frame 7 redraws and frame 8
// does not.
bool renShadowTileRedraws(renShadowCacheSchedule schedule, uint32_t frame, bool redrawAll, bool directional,
                          float cacheShadowDistance, float cameraDistance) {
    if (redrawAll) return true;
    if (!directional && cacheShadowDistance >= cameraDistance) return true;
    // Also keeps the modulo below from dividing by zero.
    if (schedule.period <= 0) return true;
    return static_cast<int32_t>(frame % static_cast<uint32_t>(schedule.period)) == schedule.phase;
}

// Starts over with one free node covering the whole atlas. Negative sizes become 0, which leaves a
// root no request fits. The failure count is not cleared, so it keeps running across resets.
void renShadowAtlas::Reset(int32_t width, int32_t height) {
    nodeCount_ = 0;
    freeCount_ = 0;
    recyclable_ = 0;
    const int16_t root = NewNode(0, 0, std::max(width, 0), std::max(height, 0));
    free_[freeCount_++] = root;
}

// Takes a recyclable node if there is one, else the next unused entry, and returns -1 when the
// node array is full. Callers must handle the -1 before using it as an index.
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
    nodes_[index] = Node{x, y, w, h, {-1, -1}, 0};
    return index;
}

// Picks a free node by best fit, then cuts it down until it matches the request exactly, each
// remainder going back to the free list. On failure x and y are left unwritten and the failure
// count goes up.
bool renShadowAtlas::Allocate(int32_t w, int32_t h, int32_t* x, int32_t* y) {
    int32_t best = -1;
    for (int32_t i = 0; i < freeCount_; ++i) {
        const Node& n = nodes_[free_[i]];
        if (n.width < w || n.height < h) continue;
        if (best >= 0) {
            const Node& b = nodes_[free_[best]];
            const int64_t ns = std::min(n.width, n.height), bs = std::min(b.width, b.height);
            // The smallest short side wins, then the smallest area, and the earlier entry wins a
            // full tie. This uses up narrow leftovers first and keeps large squares for large
            // tiles.
            if (ns > bs || (ns == bs && n.width * n.height >= b.width * b.height)) continue;
        }
        best = i;
    }
    if (best < 0 || w <= 0 || h <= 0) {
        ++failures;
        return false;
    }
    const int16_t index = free_[best];
    // The last entry fills the gap, so the free list stays dense but its order changes.
    free_[best] = free_[--freeCount_];
    // Each pass makes one side match, so two cuts are enough. A 256x256 request in a 1024x1024
    // node first cuts the width, leaving 768x1024 at x 256, then the height, leaving 256x768 at y
    // 256. A node taller than wide is cut in height first.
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
        const int16_t r = NewNode(rest.x, rest.y, rest.width, rest.height);
        // The node has not been shrunk by this pass yet, so putting it back returns all the area
        // it still covers; a remainder from an earlier pass is already on the free list.
        if (r < 0) {
            // No node for the remainder: the piece goes back to the free list, so no area is lost.
            free_[freeCount_++] = index;
            ++failures;
            return false;
        }
        free_[freeCount_++] = r;
        Node& again = nodes_[index];
        again.width = piece.width, again.height = piece.height;
        again.children[0] = r;
    }
    nodes_[index].flags |= kAllocated;
    *x = static_cast<int32_t>(nodes_[index].x);
    *y = static_cast<int32_t>(nodes_[index].y);
    return true;
}

// Copies the node and free lists with their counts, so a later restore undoes every allocation
// made after this point. The failure count is left out and survives a restore.
void renShadowAtlas::SaveSnapshot() {
    std::memcpy(snapshot_.nodes, nodes_, sizeof nodes_);
    std::memcpy(snapshot_.free, free_, sizeof free_);
    snapshot_.nodeCount = nodeCount_;
    snapshot_.freeCount = freeCount_;
    snapshot_.recyclable = recyclable_;
}

void renShadowAtlas::RestoreSnapshot() {
    std::memcpy(nodes_, snapshot_.nodes, sizeof nodes_);
    std::memcpy(free_, snapshot_.free, sizeof free_);
    nodeCount_ = snapshot_.nodeCount;
    freeCount_ = snapshot_.freeCount;
    recyclable_ = snapshot_.recyclable;
}

// Puts a record into its no-shadow state. The matrix is zero but for huge x, y and z offsets and a
// w of 1, so any position transforms far outside the shadow map; the relative terms likewise have
// scale 0 and huge x and y offsets. Views that are never placed keep these values.
void renShadowRecord_Reset(renShadowRecord* record, float filterSize) {
    std::memset(record, 0, sizeof *record);
    constexpr float kFar = std::numeric_limits<float>::max();
    for (int r = 0; r < 3; ++r) record->viewProjection[r * 4 + 3] = kFar;
    record->viewProjection[15] = 1.0f;
    for (auto& rel : record->relative) rel[1] = rel[2] = kFar;
    record->characterIndex = -1;
    record->filterSize = filterSize;
}

// Scale and offset from clip x and y to atlas coordinates, y flipped because clip y points up. A
// 512x512 tile at (1024, 0) in a 4096x4096 atlas gives 0.0625, -0.0625, 0.3125, 0.0625: clip x -1
// lands on 0.25 and 1 on 0.375, clip y 1 on 0. An atlas size of 0 counts as 1, which avoids a
// division by zero.
void renShadowAtlasTransform(float out[4], int32_t x, int32_t y, int32_t w, int32_t h, int32_t atlasW,
                             int32_t atlasH) {
    const float W = static_cast<float>(std::max(atlasW, 1)), H = static_cast<float>(std::max(atlasH, 1));
    out[0] = static_cast<float>(w) / (2.0f * W);
    out[1] = -static_cast<float>(h) / (2.0f * H);
    out[2] = static_cast<float>(x) / W + out[0];
    out[3] = static_cast<float>(y) / H - out[1];
}

// Sums a hash of each client pointer of the directional and shadow-caching lights. Since addition
// ignores order, the same lights listed in another order give the same value and need no rebuild
// of the cached tiles.
uint32_t renShadowStaticSignature(const renLightRecord* records, int32_t count) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        if (records[i].type == kRenLightTypeDirectional || (records[i].flags & kRenLightCacheShadows))
            sum += HashBytes8(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(records[i].client)));
    return sum;
}

// Opens a frame in one of two ways. A changed static set or atlas size drops all tiles and forces
// a full redraw; otherwise last frame's placements become the previous ones and the snapshot comes
// back, which frees the per-frame tiles but keeps the cached ones. The second way relies on a
// snapshot saved after the last reset, as AllocateShadowMaps does.
void renShadowPlacer::BeginFrame(bool staticSetChanged, int32_t width, int32_t height) {
    if (staticSetChanged || width != atlasWidth || height != atlasHeight) {
        atlasWidth = width;
        atlasHeight = height;
        atlas.Reset(width, height);
        cachedCount = 0;
        // Old placements refer to the layout just dropped, so no view may find one this frame.
        previousCount = 0;
        previousSlots = currentSlots = 0;
        redrawAll = true;
    } else {
        std::memcpy(previous, current, sizeof current);
        previousCount = currentCount;
        previousSlots = currentSlots;
        atlas.RestoreSnapshot();
        redrawAll = false;
    }
    currentCount = 0;
    currentSlots = 0;
}

// Reserves a tile that keeps its place until the next rebuild. It returns false when the tile list
// is full, counted in dropped, or when the atlas has no room, counted by the atlas; the view then
// gets a per-frame tile, if one fits.
bool renShadowPlacer::AllocateCachedTile(const void* client, uint8_t viewIndex, uint8_t kind, int32_t w,
                                         int32_t h, renShadowCacheSchedule schedule) {
    if (cachedCount == kCachedTileCapacity) {
        ++dropped;
        return false;
    }
    int32_t x, y;
    const int32_t tw = renShadowTileSize(w), th = renShadowTileSize(h);
    if (!atlas.Allocate(tw, th, &x, &y)) return false;
    renShadowCacheTile& t = cached[cachedCount++];
    // Only a placeholder: tiles are made on frames with redrawAll set, so PlaceShadowView stores
    // the real matrix before anything is drawn from it.
    t.viewProjection = Mat44_Identity();
    t.client = client;
    t.viewIndex = viewIndex;
    t.kind = kind;
    t.period = schedule.period;
    t.phase = schedule.phase;
    // Positions and sizes are stored in 16 bits, so they must not exceed 32,767.
    t.x = static_cast<int16_t>(x);
    t.y = static_cast<int16_t>(y);
    t.width = static_cast<int16_t>(tw);
    t.height = static_cast<int16_t>(th);
    return true;
}

// Client, view index and kind together identify a tile. Null is a normal result, for example for
// cascade 0, which is never given a cached tile.
renShadowCacheTile* renShadowPlacer::FindCachedTile(const void* client, uint8_t viewIndex, uint8_t kind) {
    for (int32_t i = 0; i < cachedCount; ++i)
        if (cached[i].client == client && cached[i].viewIndex == viewIndex && cached[i].kind == kind)
            return &cached[i];
    return nullptr;
}

// Looks among last frame's per-frame tiles only; cached tiles are not listed there, and after a
// rebuild the list is empty.
const renShadowTilePlacement* renShadowPlacer::FindPreviousPlacement(const void* client, uint8_t viewIndex,
                                                                     uint8_t kind) const {
    for (int32_t i = 0; i < previousCount; ++i)
        if (previous[i].client == client && previous[i].viewIndex == viewIndex && previous[i].kind == kind)
            return &previous[i];
    return nullptr;
}

namespace renshadowatlas {

void StoreTransposed(float out[16], const Mat44& m) {
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) out[r * 4 + k] = Mat44_Get(m, k, r);
}

// Clip position of view i from the first view's: both views share the light's orientation and
// depth range, so inverse(first) x view is a scale and an offset.
void RelativeTerms(float out[4], const Mat44& first, const Mat44& view) {
    // With the first view 10 units to each side and this one 40 around the same centre, the scale
    // is 0.25 and the offsets are 0. Only the x scale is kept, so x and y must scale alike.
    Mat44 m;
    Mat44::Mul(Mat44_Inverse(first), m, view);
    out[0] = Mat44_Get(m, 0, 0);
    out[1] = Mat44_Get(m, 3, 0);
    out[2] = Mat44_Get(m, 3, 1);
    out[3] = Mat44_Get(m, 3, 2);
}

} // namespace renshadowatlas

// Gives each view of one light a place (its cached tile, its own near map or a fresh atlas tile)
// and fills the light's shadow record from them. View 0 supplies the record's matrix and depth
// terms, and later views are stored relative to it, so the views must be handled in order.
void renShadowPlacer::PlaceShadowView(uint8_t kind, const renLightRecord& light, const renShadowViewSet& set,
                                      renShadowViewTable* views, uint32_t frame, renShadowRecord* record) {
    using namespace renshadowatlas;
    renShadowRecord_Reset(record, light.filterSize);
    const bool caches = (light.flags & kRenLightCacheShadows) != 0;
    const bool directional = light.type == kRenLightTypeDirectional;
    const int32_t n = std::min<int32_t>(set.count, kRenShadowSetViews);
    Mat44 first = Mat44_Identity();
    int32_t written = 0;
    renShadowHistory::Entry* history = nullptr;
    renShadowHistory& h = views->history;
    // When this parity's history is full the light is still placed, only without a history entry.
    if (h.counts[views->parity] < renShadowHistory::kCapacity) {
        history = &h.entries[views->parity][h.counts[views->parity]++];
        *history = renShadowHistory::Entry{light.client, kind, 0, {}};
    }
    for (int32_t i = 0; i < n; ++i) {
        renShadowView* v = renShadowView_Get(views, set.viewIds[i]);
        if (!v) continue;
        Mat44 used = v->viewProjection;
        int32_t tx = 0, ty = 0;
        const int32_t w = set.widths[i], ht = set.heights[i];
        int32_t atlasW = atlasWidth, atlasH = atlasHeight;
        renShadowCacheTile* tile =
            caches ? FindCachedTile(light.client, static_cast<uint8_t>(i), kind) : nullptr;
        if (tile) {
            const bool redraw = renShadowTileRedraws({tile->period, tile->phase}, frame, redrawAll,
                                                     directional, light.cacheShadowDistance, light.distance);
            // Matrix and depth must belong together: a tile that is not redrawn still holds depth
            // from an older view, so the matrix stored with it is used in place of this frame's.
            if (redraw)
                tile->viewProjection = v->viewProjection;
            else
                v->skipped = true, used = tile->viewProjection;
            tx = tile->x, ty = tile->y;
        } else if (kind == kRenShadowKindNear) {
            // Its own map: the whole of it.
            atlasW = w, atlasH = ht;
        } else {
            // Failing at a later view also overwrites the fade-out that view 0 set, so the whole
            // light loses its shadow and not just its last views.
            if (!atlas.Allocate(renShadowTileSize(w), renShadowTileSize(ht), &tx, &ty)) {
                // No room: the light goes without its shadow this frame.
                record->fadeOut = 1.0f;
                for (int32_t k = i; k < n; ++k)
                    if (renShadowView* s = renShadowView_Get(views, set.viewIds[k])) s->skipped = true;
                break;
            }
            const renShadowTilePlacement* last =
                FindPreviousPlacement(light.client, static_cast<uint8_t>(i), kind);
            int32_t slot = -1;
            // A view placed last frame keeps its slot, even if its tile has moved.
            if (last) {
                slot = last->slot;
            } else if (directional) {
                slot = i;
            } else {
                // Last frame's slots are avoided as well, because a light handled later this frame
                // may still claim its old one. With no slot free the value stays -1.
                for (int32_t s = kFirstFreeSlot; s < kSlotCount && slot < 0; ++s)
                    if (!((currentSlots | previousSlots) >> s & 1)) slot = s;
            }
            if (slot >= 0) currentSlots |= 1u << slot;
            // Beyond this capacity the view still gets its tile and is drawn; it just finds no
            // previous placement next frame.
            if (currentCount < kPlacementCapacity) {
                renShadowTilePlacement& p = current[currentCount++];
                p = renShadowTilePlacement{{tx, ty, w, ht},
                                           slot,
                                           static_cast<int16_t>(tx),
                                           static_cast<int16_t>(ty),
                                           static_cast<int16_t>(last ? last->x : -1),
                                           static_cast<int16_t>(last ? last->y : -1),
                                           light.client,
                                           static_cast<uint8_t>(i),
                                           kind};
            } else {
                ++dropped;
            }
            v->slots[0] = slot >= 0 ? slot + 8 : -1;
            // Hands the view its tile from last frame, which can differ in both position and size
            // from the new one.
            if (last) {
                v->hasPrevious = true;
                v->previousTile[0] = last->x, v->previousTile[1] = last->y;
                v->previousTile[2] = last->rect[2], v->previousTile[3] = last->rect[3];
            }
        }
        // The size asked for, not the size reserved in the atlas, which went through
        // renShadowTileSize.
        v->tile[0] = tx, v->tile[1] = ty, v->tile[2] = w, v->tile[3] = ht;
        // A near map is its own atlas, so its transform is always 0.5, -0.5, 0.5, 0.5.
        renShadowAtlasTransform(record->atlas[i], tx, ty, w, ht, atlasW, atlasH);
        if (history) {
            // One bit per placed view: views 0 and 1 give 3. The matrix kept is the one the tile's
            // depth was drawn with, which can be older than this frame's.
            history->placed |= static_cast<uint8_t>(1u << i);
            history->viewProjection[i] = used;
        }
        if (i == 0) {
            first = used;
            StoreTransposed(record->viewProjection, used);
            // The view stores both distances negated. A near of 1 and a far of 100 give k = -0.01,
            // depthScale -0.99 (1/far - 1/near) and depthOffset -0.01 (-1/far).
            const float nearDistance = -v->nearNegated, farDistance = -v->farNegated;
            const float nf = nearDistance * farDistance;
            // An orthographic view starts at 0: its depth is linear and needs no k.
            const float k = nf != 0.0f ? -1.0f / nf : 0.0f;
            record->depthRange = farDistance - nearDistance;
            record->depthScale = (farDistance - nearDistance) * k;
            record->depthOffset = nearDistance * k;
            record->fadeOut = light.shadowFadeOut;
            record->depthBias = v->depthBias;
        } else {
            // Both matrices are the ones in use, so a cascade kept from an older frame is still
            // related correctly to a first cascade drawn now.
            RelativeTerms(record->relative[i - 1], first, used);
        }
        written = i + 1;
    }
    // Entries past the last placed view repeat its transform: with two views, entry 2 and those
    // after it copy entry 1. Their relative terms keep the reset values.
    for (int32_t i = std::max(written, 1); i < kRenShadowSetViews; ++i)
        std::memcpy(record->atlas[i], record->atlas[std::max(written, 1) - 1], sizeof record->atlas[i]);
}

// Places the shadows of the list's first shadowedCount lights, whose requests and records run
// parallel to it. Cached tiles are reserved first, and only on a rebuild; after that each light's
// views are placed and the finished records copied into the constants. The near record and the
// constants may be null, and a light's near set is then left out or the copy is skipped.
void renShadowPlacer::AllocateShadowMaps(const renLightList& list, const renShadowRequest* requests,
                                         bool staticSetChanged, renShadowViewTable* views,
                                         const renShadowSettings& settings, uint32_t frame,
                                         renShadowRecord* records, renShadowRecord* nearRecord,
                                         renLightConstants* constants) {
    BeginFrame(staticSetChanged, settings.atlasWidth, settings.atlasHeight);
    // Cached tiles survive from frame to frame, so reserving them again on an ordinary frame would
    // take their area twice.
    const bool rebuilt = redrawAll;
    if (rebuilt) {
        int32_t order = 0;
        for (uint32_t i = 0; i < list.shadowedCount; ++i) {
            const renLightRecord& r = list.records[i];
            if (!(r.flags & kRenLightCacheShadows)) continue;
            if (r.type == kRenLightTypeDirectional) {
                const int32_t n = std::min<int32_t>(r.numCascades, 4);
                // Starts at 1 because cascade 0 is drawn anew each frame into a per-frame tile.
                for (int32_t c = 1; c < n; ++c)
                    AllocateCachedTile(r.client, static_cast<uint8_t>(c), kRenShadowKindMain,
                                       settings.cascadeResolution, settings.cascadeResolution,
                                       renShadowCascadeSchedule(c, r.numCascades));
            } else {
                // A resolution of 512 at scale 0.5 gives 256. The lower bound of 1 matters because
                // the atlas refuses a size of 0.
                const int32_t size = std::max(static_cast<int32_t>(static_cast<float>(r.shadowResolution) *
                                                                   settings.localResolutionScale),
                                              1);
                AllocateCachedTile(r.client, 0, kRenShadowKindMain, size, size,
                                   renShadowLocalSchedule(order++));
            }
        }
        // Must come after the cached tiles and before any per-frame tile. A per-frame tile inside
        // the snapshot would be restored each frame and hold its area until the next rebuild.
        atlas.SaveSnapshot();
    }
    // Reset up front, so that with no near set this frame the record reads as no shadow.
    if (nearRecord) renShadowRecord_Reset(nearRecord, 0.0f);
    for (uint32_t i = 0; i < list.shadowedCount; ++i) {
        const renLightRecord& r = list.records[i];
        const renShadowRequest& q = requests[i];
        // There is one near record for the whole list, so if several lights ask for a near set,
        // the last one's stays.
        if (q.sets[1].count && nearRecord)
            PlaceShadowView(kRenShadowKindNear, r, q.sets[1], views, frame, nearRecord);
        PlaceShadowView(kRenShadowKindMain, r, q.sets[0], views, frame, &records[i]);
        // The constants hold only the first kRenConstantShadowCapacity records; later lights are
        // found in the records array alone.
        if (constants && i < static_cast<uint32_t>(kRenConstantShadowCapacity))
            std::memcpy(constants->shadows[i], &records[i], sizeof(renShadowRecord));
    }
    // Written even without a directional light, so last frame's never lingers.
    if (constants && nearRecord) std::memcpy(constants->nearDirectional, nearRecord, sizeof(renShadowRecord));
}

namespace renshadowatlas {
// Tiles, previous placements and the atlas snapshot carry over between frames, so the placer has
// to persist.
renShadowPlacer g_placer;
} // namespace renshadowatlas

renShadowPlacer& renShadowPlacer_Get() {
    return renshadowatlas::g_placer;
}
