/*
 * Wraps Detour's navigation mesh and tile cache and keeps a side array beside each, indexed by
 * Detour's own tile slot: owner, kind and link parameter for a mesh tile, the column for a cached
 * layer. Adding checks the data first and writes the side entry only once Detour has accepted the
 * tile; removing resets the entry along with the tile. Off-mesh connections take another path:
 * gathered with Add, regrouped by CopyGrouped, cut to one mesh's range by Of and handed to the
 * tile builder by WypMeshProcess::process.
 */
#include "nav/wyp_nav_mesh.h"

#include "core/system/debug_output.h"
#include "nav/tiles/fastlz.h"
#include "nav/tiles/nav_layer_record.h"
#include "nav/tiles/nav_tile_check.h"
#include "nav/wyp_nav_memory.h"

#include <recastnavigation/DetourAlloc.h>

#include <cstring>

namespace {

// The public, const side of Detour's tile access.
const dtNavMesh* Tiles(const dtNavMesh* mesh) {
    // On a non-const mesh, getTile(int) resolves to Detour's private overload and does not
    // compile; the const pointer selects the public one.
    return mesh;
}

} // namespace

// WypMeshProcess

void WypMeshProcess::process(dtNavMeshCreateParams* params, unsigned char* polyAreas,
                             unsigned short* polyFlags) {
    DefaultMeshProcess::process(params, polyAreas, polyFlags);
    // Set after the base class has run, so these values win over any it leaves there. Only
    // pointers are passed: the arrays behind connections must stay unchanged until the tile data
    // has been built.
    params->offMeshConVerts = connections.verts;
    params->offMeshConRad = connections.radii;
    params->offMeshConFlags = connections.flags;
    params->offMeshConAreas = connections.areas;
    params->offMeshConDir = connections.directions;
    params->offMeshConUserID = connections.userIds;
    params->offMeshConCount = connections.count;
}

// wypOffMeshSet

bool wypOffMeshSet::Add(const wypNavMesh* mesh, wypGraphClient* graph, const float start[3],
                        const float end[3], float radius, uint16_t flag, uint32_t userId) {
    if (count >= kWypMaxOffMeshConnections) return false;
    const int32_t i = count++;
    // Six floats per connection, start then end: connection 2 fills verts[12] to verts[17].
    std::memcpy(&verts[i * 6], start, sizeof(float) * 3);
    std::memcpy(&verts[i * 6 + 3], end, sizeof(float) * 3);
    radii[i] = radius;
    userIds[i] = userId;
    flags[i] = flag;
    areas[i] = 0;
    directions[i] = 0; // one way
    meshes[i] = mesh;
    graphs[i] = graph;
    return true;
}

bool wypOffMeshSet::SameAs(const wypOffMeshSet& other) const {
    if (count != other.count) return false;
    const size_t n = size_t(count);
    // Compares bytes in list order, so the same connections in another order count as different,
    // as do 0.0 and -0.0. Areas and graphs take no part. Entries from count on may be unset and
    // are not looked at.
    return std::memcmp(verts, other.verts, sizeof(float) * 6 * n) == 0 &&
           std::memcmp(radii, other.radii, sizeof(float) * n) == 0 &&
           std::memcmp(userIds, other.userIds, sizeof(uint32_t) * n) == 0 &&
           std::memcmp(flags, other.flags, sizeof(uint16_t) * n) == 0 &&
           std::memcmp(directions, other.directions, n) == 0 &&
           std::memcmp(meshes, other.meshes, sizeof(void*) * n) == 0;
}

void wypOffMeshSet::CopyGrouped(const wypOffMeshSet& from) {
    // This set is emptied first, so from must be a different one. Meshes A, B, A come out as A, A,
    // B, with each mesh's connections keeping their order.
    count = 0;
    // The meshes in order of first appearance (the static one and at most 64 moving ones).
    constexpr int32_t kMeshes = 80;
    const wypNavMesh* meshList[kMeshes];
    int32_t meshCount = 0;
    for (int32_t i = 0; i < from.count; ++i) {
        bool seen = false;
        for (int32_t k = 0; k < meshCount && !seen; ++k) seen = meshList[k] == from.meshes[i];
        if (!seen && meshCount < kMeshes) meshList[meshCount++] = from.meshes[i];
    }
    for (int32_t k = 0; k < meshCount; ++k)
        for (int32_t j = 0; j < from.count; ++j) {
            if (from.meshes[j] != meshList[k]) continue;
            Add(from.meshes[j], from.graphs[j], &from.verts[j * 6], &from.verts[j * 6 + 3], from.radii[j],
                from.flags[j], from.userIds[j]);
            // Add has just written zeros to both fields of entry count - 1; the source's values
            // replace them.
            areas[count - 1] = from.areas[j];
            directions[count - 1] = from.directions[j];
        }
}

wypOffMeshConnections wypOffMeshSet::Of(const wypNavMesh* mesh) const {
    wypOffMeshConnections out;
    // Takes the first unbroken run, which is the mesh's whole share once grouped. With meshes A,
    // A, B, B, B, asking for B gives first 2 and last 5: verts from index 12, count 3. The result
    // points into this set and goes stale when the set changes; an unknown mesh gives null arrays
    // and count 0.
    int32_t first = 0;
    while (first < count && meshes[first] != mesh) ++first;
    int32_t last = first;
    while (last < count && meshes[last] == mesh) ++last;
    if (last == first) return out;
    out.verts = &verts[first * 6];
    out.radii = &radii[first];
    out.flags = &flags[first];
    out.areas = &areas[first];
    out.directions = &directions[first];
    out.userIds = &userIds[first];
    out.count = last - first;
    return out;
}

// wypNavMesh

bool wypNavMesh::Init(int32_t maxTiles, int32_t maxPolysPerTile, int32_t links) {
    Destroy();
    dtNavMeshParams params{};
    params.tileWidth = kWypTileWorldSize;
    params.tileHeight = kWypTileWorldSize;
    params.maxTiles = maxTiles;
    params.maxPolys = maxPolysPerTile;
    mesh = dtAllocNavMesh();
    info_ = static_cast<TileInfo*>(
        dtAlloc(sizeof(TileInfo) * size_t(maxTiles > 0 ? maxTiles : 1), DT_ALLOC_PERM));
    // Detour packs salt, tile and polygon bits into one reference and refuses sizes that leave the
    // salt fewer than 10 bits. With 32-bit references, 2048 tiles and 2048 polygons take 11 bits
    // each and leave exactly 10, so doubling either one fails.
    if (mesh == nullptr || info_ == nullptr || dtStatusFailed(mesh->init(&params))) {
        tb::DebugPrintf("navigation: a mesh of %d tiles of %d polygons cannot be made\n", maxTiles,
                        maxPolysPerTile);
        Destroy();
        return false;
    }
    std::memset(info_, 0, sizeof(TileInfo) * size_t(maxTiles));
    maxPolys = maxPolysPerTile;
    linkCapacity = links;
    dynamicLinks = 0;
    changedCount = 0;
    changedFull_ = false;
    return true;
}

void wypNavMesh::Destroy() {
    // Both frees accept null, so this also clears up after a half-made Init. Data of tiles added
    // with ownsData goes with the mesh; other data stays with whoever supplied it.
    dtFreeNavMesh(mesh);
    dtFree(info_);
    mesh = nullptr;
    info_ = nullptr;
    maxPolys = 0;
    changedCount = 0;
}

dtStatus wypNavMesh::AddTile(uint8_t* data, int32_t size, wypGraphClient* owner, uint8_t kind, bool ownsData,
                             dtTileRef previous, uint8_t linkParameter, dtTileRef* out,
                             const int32_t* expect) {
    if (out != nullptr) *out = 0;
    if (mesh == nullptr) return DT_FAILURE;
    if (const char* why = NavTile_Check(data, size, maxPolys)) {
        tb::DebugPrintf("navigation: a tile is refused: %s\n", why);
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    const auto* header = reinterpret_cast<const dtMeshHeader*>(data);
    // A negative expected layer matches any: {3, 4, -1} accepts a tile for (3, 4) whatever layer
    // it names.
    if (expect != nullptr && (header->x != expect[0] || header->y != expect[1] ||
                              (expect[2] >= 0 && header->layer != expect[2]))) {
        tb::DebugPrintf("navigation: a tile for (%d, %d, %d) says (%d, %d, %d); refused\n", expect[0],
                        expect[1], expect[2], header->x, header->y, header->layer);
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    dtTileRef ref = 0;
    // A non-zero previous asks Detour for the same slot and salt, so that references to the
    // replaced tile resolve again. Detour turns down a second tile at the same x, y and layer, so
    // the old one goes first; RemoveTileAt returns the reference to pass here.
    const dtStatus status = mesh->addTile(data, size, ownsData ? DT_TILE_FREE_DATA : 0, previous, &ref);
    if (dtStatusFailed(status)) return status;
    const uint32_t index = mesh->decodePolyIdTile(ref);
    info_[index] = TileInfo{owner, kind, linkParameter};
    if (out != nullptr) *out = ref;
    return status;
}

dtTileRef wypNavMesh::RemoveTileAt(int32_t x, int32_t y, int32_t layer) {
    if (mesh == nullptr) return 0;
    const dtTileRef ref = mesh->getTileRefAt(x, y, layer);
    if (ref == 0) return 0;
    info_[mesh->decodePolyIdTile(ref)] = TileInfo{};
    mesh->removeTile(ref, nullptr, nullptr);
    return ref;
}

int32_t wypNavMesh::RemoveTilesAt(int32_t x, int32_t y) {
    if (mesh == nullptr) return 0;
    const dtMeshTile* tiles[kWypMaxTilesAt];
    const int32_t count = mesh->getTilesAt(x, y, tiles, kWypMaxTilesAt);
    dtTileRef refs[kWypMaxTilesAt];
    for (int32_t i = 0; i < count; ++i) refs[i] = mesh->getTileRef(tiles[i]);
    for (int32_t i = 0; i < count; ++i) {
        info_[mesh->decodePolyIdTile(refs[i])] = TileInfo{};
        mesh->removeTile(refs[i], nullptr, nullptr);
    }
    return count;
}

int32_t wypNavMesh::RemoveTilesIn(const uint8_t* begin, const uint8_t* end) {
    if (mesh == nullptr || begin == nullptr) return 0;
    int32_t removed = 0;
    for (int32_t i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = Tiles(mesh)->getTile(i);
        // Only the start of the tile's data is tested, and end itself is outside. The memory must
        // still be intact, because removeTile reads the tile's header and links from it.
        if (tile->header == nullptr || tile->data < begin || tile->data >= end) continue;
        info_[i] = TileInfo{};
        mesh->removeTile(mesh->getTileRef(tile), nullptr, nullptr);
        ++removed;
    }
    return removed;
}

void wypNavMesh::RecordChanged(int32_t x, int32_t y) {
    for (int32_t i = 0; i < changedCount; ++i)
        if (changed[i].x == x && changed[i].y == y) return;
    // Reached only by a coordinate not yet listed. Once 128 are held it is dropped, and
    // changedFull_ keeps the message to one until the next Init.
    if (changedCount >= kWypChangedTiles) {
        if (!changedFull_)
            tb::DebugPrintf("navigation: more than 128 changed tiles; (%d, %d) not listed\n", x, y);
        changedFull_ = true;
        return;
    }
    changed[changedCount++] = {x, y};
}

int32_t wypNavMesh::TileCount() const {
    if (mesh == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < mesh->getMaxTiles(); ++i)
        count += Tiles(mesh)->getTile(i)->header != nullptr ? 1 : 0;
    return count;
}

int32_t wypNavMesh::PolygonCount() const {
    if (mesh == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < mesh->getMaxTiles(); ++i)
        if (const dtMeshHeader* header = Tiles(mesh)->getTile(i)->header) count += header->polyCount;
    return count;
}

wypGraphClient* wypNavMesh::OwnerOf(dtTileRef ref) const {
    // getTileByRef checks the salt, so a stale reference gives null instead of the owner of
    // whatever tile has taken the slot since.
    if (mesh == nullptr || mesh->getTileByRef(ref) == nullptr) return nullptr;
    return info_[mesh->decodePolyIdTile(ref)].owner;
}

// wypTileCache

bool wypTileCache::Init(const dtTileCacheParams& params, float detailDistance, float detailError,
                        WypAllocator* allocator, FastLZCompressor* compressor,
                        dtTileCacheMeshProcess* process) {
    Destroy();
    cache = dtAllocTileCache();
    const int32_t tiles = params.maxTiles > 0 ? params.maxTiles : 1;
    columns_ = static_cast<int32_t*>(dtAlloc(sizeof(int32_t) * size_t(tiles), DT_ALLOC_PERM));
    // The cache keeps the pointers to allocator, compressor and process without owning them; all
    // three must outlive it.
    if (cache == nullptr || columns_ == nullptr ||
        dtStatusFailed(cache->init(&params, allocator, compressor, process))) {
        tb::DebugPrintf("navigation: a tile cache of %d tiles cannot be made\n", params.maxTiles);
        Destroy();
        return false;
    }
    // Bytes of 0xFF make each int32 -1, the value for no column.
    std::memset(columns_, 0xFF, sizeof(int32_t) * size_t(tiles));
    build = NavTileBuildParams_Of(params);
    detailSampleDistance = detailDistance;
    detailSampleMaxError = detailError;
    return true;
}

void wypTileCache::Destroy() {
    // Comes before the frees, since RemoveTile uses the cache and writes to columns_.
    if (cache != nullptr) RemoveAll();
    dtFreeTileCache(cache);
    dtFree(columns_);
    cache = nullptr;
    columns_ = nullptr;
}

dtStatus wypTileCache::AddLayer(uint8_t* layer, int32_t size, int32_t column, dtCompressedTileRef* out) {
    if (out != nullptr) *out = 0;
    if (cache == nullptr || layer == nullptr || size < kNavLayerMinBytes)
        return DT_FAILURE | DT_INVALID_PARAM;
    if ((reinterpret_cast<uintptr_t>(layer) & 3) != 0)
        return DT_FAILURE | DT_INVALID_PARAM; // Detour reads it as a record
    dtTileCacheLayerHeader header;
    std::memcpy(&header, layer, sizeof header);
    if (uint32_t(header.magic) != kNavLayerMagic || header.version != kNavLayerVersion)
        return DT_FAILURE | DT_WRONG_MAGIC;
    dtCompressedTileRef ref = 0;
    // With flags 0 the cache does not free the layer, so the caller has to keep it alive until the
    // tile is removed.
    const dtStatus status = cache->addTile(layer, size, 0, &ref);
    if (dtStatusFailed(status)) return status;
    // The grids lie where the stored record keeps them, not straight after the header.
    auto* tile = const_cast<dtCompressedTile*>(cache->getTileByRef(ref));
    const NavLayerBlock block = NavLayer_Block(layer);
    tile->compressed = const_cast<uint8_t*>(NavLayer_Payload(layer));
    tile->compressedSize = int32_t(block.compressedSize);
    columns_[cache->decodeTileIdTile(ref)] = column;
    if (out != nullptr) *out = ref;
    return status;
}

void wypTileCache::RemoveTile(dtCompressedTileRef ref) {
    // A zero or stale reference stops here, so the column of a tile that has since taken the slot
    // is not touched.
    if (cache == nullptr || cache->getTileByRef(ref) == nullptr) return;
    columns_[cache->decodeTileIdTile(ref)] = -1;
    cache->removeTile(ref, nullptr, nullptr);
}

int32_t wypTileCache::RemoveTilesAt(int32_t x, int32_t y) {
    dtCompressedTileRef refs[kWypMaxTilesAt];
    const int32_t count = TilesAt(x, y, refs, kWypMaxTilesAt);
    for (int32_t i = 0; i < count; ++i) RemoveTile(refs[i]);
    return count;
}

void wypTileCache::RemoveAll() {
    // Does not test cache itself: the caller must hold a live one, as Destroy makes sure. Slots do
    // not move on removal, so walking by index misses none.
    for (int32_t i = 0; i < cache->getTileCount(); ++i) {
        const dtCompressedTile* tile = cache->getTile(i);
        if (tile->header != nullptr) RemoveTile(cache->getTileRef(tile));
    }
}

int32_t wypTileCache::RemoveTilesIn(const uint8_t* begin, const uint8_t* end) {
    if (cache == nullptr || begin == nullptr) return 0;
    int32_t removed = 0;
    for (int32_t i = 0; i < cache->getTileCount(); ++i) {
        const dtCompressedTile* tile = cache->getTile(i);
        // Call this while the layers are still in memory: Detour reads the tile's header, which
        // lies in that data, to unlink the tile.
        if (tile->header == nullptr || tile->data < begin || tile->data >= end) continue;
        RemoveTile(cache->getTileRef(tile));
        ++removed;
    }
    return removed;
}

int32_t wypTileCache::TilesAt(int32_t x, int32_t y, dtCompressedTileRef* refs, int32_t capacity) const {
    return cache != nullptr ? cache->getTilesAt(x, y, refs, capacity) : 0;
}

const dtCompressedTile* wypTileCache::TileOf(dtCompressedTileRef ref) const {
    return cache != nullptr ? cache->getTileByRef(ref) : nullptr;
}

int32_t wypTileCache::ColumnOf(dtCompressedTileRef ref) const {
    return TileOf(ref) != nullptr ? columns_[cache->decodeTileIdTile(ref)] : -1;
}

int32_t wypTileCache::TileCount() const {
    if (cache == nullptr) return 0;
    int32_t count = 0;
    // A null header marks a free slot; Capacity counts those too.
    for (int32_t i = 0; i < cache->getTileCount(); ++i) count += cache->getTile(i)->header != nullptr ? 1 : 0;
    return count;
}
