// Navigation tiles from stored layers, and the polygon flags of their areas. A tile is built the
// way the tile cache builds one, with our decoder and an obstacle hook: the layer is decoded
// (NavLayer_Decompress), connections that would leave its grid are dropped (Detour's builder
// follows them unchecked), the hook marks obstacles into its area grid, then Detour's public
// builder steps run (regions, contours, polygon mesh), the mesh process gives the polygons
// their flags (and may add off-mesh connections), and dtCreateNavMeshData writes the "DNAV"
// tile. Temporaries come from the tile-cache allocator; the tile's data from dtAlloc. Any
// thread.
//
//   uint8_t* data = nullptr; int32_t size = 0;
//   dtStatus s = NavTile_Build(&alloc, params, layer, layerSize, nullptr, nullptr, &process, &data, &size);
//   // success with no data: the layer makes no polygon
#pragma once

#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourStatus.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>

/// The walkable area a merged rebuild's slope test gives.
constexpr uint8_t kNavAreaWalkable = 13;
constexpr uint16_t kNavFlagWalkable = 0x8000;
/// The polygon flags of an area id (0 for areas the table does not list).
uint16_t NavArea_Flags(uint8_t area);

/// The mesh process of tiles without off-mesh connections: flags from the areas.
class DefaultMeshProcess : public dtTileCacheMeshProcess {
public:
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override;
};

/// What a tile build takes of its tile cache.
struct NavTileBuildParams {
    float cs, ch;
    float walkableHeight, walkableRadius, walkableClimb;
    float maxSimplificationError;
};
NavTileBuildParams NavTileBuildParams_Of(const dtTileCacheParams& cache);

/// Marks obstacles into a decoded layer's area grid before its regions are built.
using NavObstacleHook = void (*)(void* user, dtTileCacheLayer* layer, const dtTileCacheLayerHeader* header);

/// Builds the tile of a stored layer (moved form). Success with *data null: the layer holds no
/// polygon. The data is the caller's (dtFree). Temporaries are the allocator's (it may free
/// nothing and be rewound after).
dtStatus NavTile_Build(dtTileCacheAlloc* alloc, const NavTileBuildParams& params, const uint8_t* layer,
                       int32_t layerSize, NavObstacleHook hook, void* hookUser,
                       dtTileCacheMeshProcess* process, uint8_t** data, int32_t* size);
/// The same from a decoded layer (its header's coordinates and bounds).
dtStatus NavTile_BuildDecoded(dtTileCacheAlloc* alloc, const NavTileBuildParams& params,
                              dtTileCacheLayer* layer, NavObstacleHook hook, void* hookUser,
                              dtTileCacheMeshProcess* process, uint8_t** data, int32_t* size);
