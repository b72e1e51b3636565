#include "nav/tiles/nav_tile_build.h"

#include "nav/tiles/nav_layer_record.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>

#include <cstring>
#include <iterator>

namespace {

constexpr uint16_t kAreaFlags[] = {0,      0x1,    0x2,    0x4,    0x10,   0x20,   0x40,
                                   0x8080, 0x8100, 0x8200, 0x8300, 0x8280, 0x8180, 0x8000};

// Frees what a build made through the allocator, on every way out.
struct BuildScratch {
    dtTileCacheAlloc* alloc;
    dtTileCacheContourSet* contours = nullptr;
    dtTileCachePolyMesh* mesh = nullptr;
    ~BuildScratch() {
        dtFreeTileCachePolyMesh(alloc, mesh);
        dtFreeTileCacheContourSet(alloc, contours);
    }
};

// A package's layer may claim connections that leave the grid; Detour's builder follows them
// without a bounds test. Directions 0-3 step x by -1, 0, 1, 0 and y by 0, 1, 0, -1.
void ClipConnections(dtTileCacheLayer* layer) {
    const int w = layer->header->width, h = layer->header->height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x != 0 && y != 0 && x != w - 1 && y != h - 1) {
                x = w - 2; // inner cells keep theirs
                continue;
            }
            uint8_t& con = layer->cons[x + y * w];
            if (x == 0) con &= uint8_t(~0x01);
            if (y == h - 1) con &= uint8_t(~0x02);
            if (x == w - 1) con &= uint8_t(~0x04);
            if (y == 0) con &= uint8_t(~0x08);
        }
}

} // namespace

uint16_t NavArea_Flags(uint8_t area) {
    return area < std::size(kAreaFlags) ? kAreaFlags[area] : 0;
}

void DefaultMeshProcess::process(dtNavMeshCreateParams* params, unsigned char* polyAreas,
                                 unsigned short* polyFlags) {
    for (int i = 0; i < params->polyCount; ++i) polyFlags[i] = NavArea_Flags(polyAreas[i]);
}

NavTileBuildParams NavTileBuildParams_Of(const dtTileCacheParams& cache) {
    return {cache.cs,
            cache.ch,
            cache.walkableHeight,
            cache.walkableRadius,
            cache.walkableClimb,
            cache.maxSimplificationError};
}

dtStatus NavTile_BuildDecoded(dtTileCacheAlloc* alloc, const NavTileBuildParams& params,
                              dtTileCacheLayer* layer, NavObstacleHook hook, void* hookUser,
                              dtTileCacheMeshProcess* process, uint8_t** data, int32_t* size) {
    *data = nullptr;
    *size = 0;
    const dtTileCacheLayerHeader* header = layer->header;
    ClipConnections(layer);
    if (hook != nullptr) hook(hookUser, layer, header);
    const int climb = int(params.walkableClimb / params.ch);
    dtStatus status = dtBuildTileCacheRegions(alloc, *layer, climb);
    if (dtStatusFailed(status)) return status;
    BuildScratch scratch{alloc};
    scratch.contours = dtAllocTileCacheContourSet(alloc);
    if (scratch.contours == nullptr) return DT_FAILURE | DT_OUT_OF_MEMORY;
    status = dtBuildTileCacheContours(alloc, *layer, climb, params.maxSimplificationError, *scratch.contours);
    if (dtStatusFailed(status)) return status;
    scratch.mesh = dtAllocTileCachePolyMesh(alloc);
    if (scratch.mesh == nullptr) return DT_FAILURE | DT_OUT_OF_MEMORY;
    status = dtBuildTileCachePolyMesh(alloc, *scratch.contours, *scratch.mesh);
    if (dtStatusFailed(status)) return status;
    if (scratch.mesh->npolys == 0) return DT_SUCCESS;

    dtNavMeshCreateParams create;
    std::memset(&create, 0, sizeof create);
    create.verts = scratch.mesh->verts;
    create.vertCount = scratch.mesh->nverts;
    create.polys = scratch.mesh->polys;
    create.polyAreas = scratch.mesh->areas;
    create.polyFlags = scratch.mesh->flags;
    create.polyCount = scratch.mesh->npolys;
    create.nvp = DT_VERTS_PER_POLYGON;
    create.walkableHeight = params.walkableHeight;
    create.walkableRadius = params.walkableRadius;
    create.walkableClimb = params.walkableClimb;
    create.tileX = header->tx;
    create.tileY = header->ty;
    create.tileLayer = header->tlayer;
    create.cs = params.cs;
    create.ch = params.ch;
    create.buildBvTree = false;
    dtVcopy(create.bmin, header->bmin);
    dtVcopy(create.bmax, header->bmax);
    if (process != nullptr) process->process(&create, scratch.mesh->areas, scratch.mesh->flags);
    unsigned char* tile = nullptr;
    int tileSize = 0;
    if (!dtCreateNavMeshData(&create, &tile, &tileSize)) return DT_FAILURE;
    *data = tile;
    *size = tileSize;
    return DT_SUCCESS;
}

dtStatus NavTile_Build(dtTileCacheAlloc* alloc, const NavTileBuildParams& params, const uint8_t* layer,
                       int32_t layerSize, NavObstacleHook hook, void* hookUser,
                       dtTileCacheMeshProcess* process, uint8_t** data, int32_t* size) {
    *data = nullptr;
    *size = 0;
    dtTileCacheLayer* decoded = nullptr;
    const dtStatus status = NavLayer_Decompress(alloc, layer, layerSize, &decoded);
    if (dtStatusFailed(status)) return status;
    const dtStatus built = NavTile_BuildDecoded(alloc, params, decoded, hook, hookUser, process, data, size);
    dtFreeTileCacheLayer(alloc, decoded);
    return built;
}
