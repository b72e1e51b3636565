// Our layer over Detour's navigation mesh and tile cache (the stock library, wrapped): a mesh
// that also keeps, per tile, the graph it came for, its kind (2 a graph's own tile, 4 a merged
// one) and link parameter, the list of recently changed tile coordinates (128) and the count of
// its dynamic off-mesh links; and a tile cache of stored layers that keeps each compressed
// tile's column index and finds its grids where the stored record holds them. Both check what
// they are given: a tile Detour would trust blindly, a layer that is not "DTLR" version 1, a
// full cache. Main thread (the tile caches are read by build jobs while nothing changes them).
//
//   wypNavMesh mesh;
//   mesh.Init(2048, 2048, 1024);
//   mesh.AddTile(data, size, graph, kWypTileKindGraph, false, 0, 16, nullptr);
#pragma once

#include "nav/tiles/nav_tile_build.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourTileCache.h>

#include <cstdint>

class wypGraphClient;
class WypAllocator;
class wypNavMesh;
class FastLZCompressor;

constexpr float kWypTileWorldSize = 25.0f;
constexpr int32_t kWypMaxTilesAt = 16;
constexpr int32_t kWypChangedTiles = 128;
/// The kinds a mesh's tiles are added with.
constexpr uint8_t kWypTileKindGraph = 2;
constexpr uint8_t kWypTileKindMerged = 4;
/// The link parameters of a graph's own tiles and of merged ones.
constexpr uint8_t kWypLinkGraph = 16;
constexpr uint8_t kWypLinkMerged = 1;

/// The six off-mesh connection arrays of Detour's creation parameters and their count.
struct wypOffMeshConnections {
    const float* verts = nullptr;
    const float* radii = nullptr;
    const unsigned short* flags = nullptr;
    const unsigned char* areas = nullptr;
    const unsigned char* directions = nullptr;
    const unsigned int* userIds = nullptr;
    int32_t count = 0;
};

constexpr int32_t kWypMaxOffMeshConnections = 1536;

/// A list of off-mesh connections of several meshes in the arrays Detour's builder reads (each
/// in its mesh's coordinates). `Grouped` copies one with each mesh's connections side by side, so
/// that a tile build takes its mesh's range as it stands.
struct wypOffMeshSet {
    /// False when full.
    bool Add(const wypNavMesh* mesh, wypGraphClient* graph, const float start[3], const float end[3],
             float radius, uint16_t flags, uint32_t userId);
    /// The same connections in the same order per mesh.
    bool SameAs(const wypOffMeshSet& other) const;
    void CopyGrouped(const wypOffMeshSet& from);
    /// The contiguous range of the mesh's connections (after `CopyGrouped`).
    wypOffMeshConnections Of(const wypNavMesh* mesh) const;

    float verts[kWypMaxOffMeshConnections * 6];
    float radii[kWypMaxOffMeshConnections];
    uint32_t userIds[kWypMaxOffMeshConnections];
    uint16_t flags[kWypMaxOffMeshConnections];
    uint8_t areas[kWypMaxOffMeshConnections];
    uint8_t directions[kWypMaxOffMeshConnections];
    const wypNavMesh* meshes[kWypMaxOffMeshConnections];
    wypGraphClient* graphs[kWypMaxOffMeshConnections]; // null: the static mesh
    int32_t count = 0;
};

/// Flags from areas, then the off-mesh connections it is given.
class WypMeshProcess : public DefaultMeshProcess {
public:
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override;

    wypOffMeshConnections connections;
};

struct wypTileCoord {
    int32_t x, y;
};

class wypNavMesh {
public:
    /// Origin 0, 25 m tiles. False (nothing kept) when Detour refuses the sizes or memory runs out.
    bool Init(int32_t maxTiles, int32_t maxPolys, int32_t linkCapacity);
    /// Frees the tiles it owns, the tile array and lookup.
    void Destroy();
    bool Valid() const { return mesh != nullptr; }

    /// Adds a tile after its check (DNAV, polygons within the mesh's limit, coordinates as
    /// expected when `expect` {x, y, layer or -1} is given); `ownsData`: Detour frees it with the tile.
    /// Failure leaves the data to the caller.
    dtStatus AddTile(uint8_t* data, int32_t size, wypGraphClient* owner, uint8_t kind, bool ownsData,
                     dtTileRef previous, uint8_t linkParameter, dtTileRef* out,
                     const int32_t* expect = nullptr);
    /// Removes the tile at (x, y, layer) if any; its data is freed when the mesh owns it.
    dtTileRef RemoveTileAt(int32_t x, int32_t y, int32_t layer);
    /// Removes every tile at (x, y) (at most 16); how many.
    int32_t RemoveTilesAt(int32_t x, int32_t y);
    /// Removes every tile whose data lies in [begin, end) (data that is about to go).
    int32_t RemoveTilesIn(const uint8_t* begin, const uint8_t* end);
    /// The dynamic off-mesh links go (the traverse links register theirs again).
    void ClearDynamicLinks() { dynamicLinks = 0; }
    /// Records a changed coordinate (at most 128, no duplicates; the excess is logged once).
    void RecordChanged(int32_t x, int32_t y);
    int32_t TileCount() const;
    int32_t PolygonCount() const;
    /// The owner recorded for a tile.
    wypGraphClient* OwnerOf(dtTileRef ref) const;

    dtNavMesh* mesh = nullptr;
    int32_t maxPolys = 0;
    int32_t linkCapacity = 0;
    int32_t dynamicLinks = 0;
    wypTileCoord changed[kWypChangedTiles];
    int32_t changedCount = 0;

private:
    struct TileInfo {
        wypGraphClient* owner;
        uint8_t kind;
        uint8_t linkParameter;
    };
    TileInfo* info_ = nullptr;
    bool changedFull_ = false;
};

/// A tile cache of stored layers (the stock cache without obstacles) with each tile's column.
class wypTileCache {
public:
    /// False when Detour refuses the parameters (too many tiles for its bits) or memory runs out.
    bool Init(const dtTileCacheParams& params, float detailSampleDistance, float detailSampleMaxError,
              WypAllocator* allocator, FastLZCompressor* compressor, dtTileCacheMeshProcess* process);
    /// Removes every tile (their data is not the cache's) and frees the cache.
    void Destroy();
    bool Valid() const { return cache != nullptr; }

    /// Adds a stored layer (moved form: header first, `size` the stored size) of a column. Fails
    /// for a layer that is not "DTLR" version 1, a tile already there or a full cache.
    dtStatus AddLayer(uint8_t* layer, int32_t size, int32_t column, dtCompressedTileRef* out);
    void RemoveTile(dtCompressedTileRef ref);
    /// Removes the tiles at (x, y) (at most 16); how many.
    int32_t RemoveTilesAt(int32_t x, int32_t y);
    /// Removes every tile.
    void RemoveAll();
    /// Removes every tile whose layer lies in [begin, end) (data that is about to go).
    int32_t RemoveTilesIn(const uint8_t* begin, const uint8_t* end);
    int32_t TilesAt(int32_t x, int32_t y, dtCompressedTileRef* refs, int32_t capacity) const;
    /// The tile of a reference (its salt checked), or null.
    const dtCompressedTile* TileOf(dtCompressedTileRef ref) const;
    int32_t ColumnOf(dtCompressedTileRef ref) const;
    int32_t TileCount() const;
    int32_t Capacity() const { return cache != nullptr ? cache->getTileCount() : 0; }
    const dtTileCacheParams& Params() const { return *cache->getParams(); }

    dtTileCache* cache = nullptr;
    NavTileBuildParams build{};
    float detailSampleDistance = 0, detailSampleMaxError = 0;

private:
    int32_t* columns_ = nullptr;
};
