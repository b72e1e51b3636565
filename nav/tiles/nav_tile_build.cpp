#include "nav/tiles/nav_tile_build.h"

#include "core/system/debug_output.h"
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

// Detour's region pass keeps a fixed 16 neighbours a monotone region and stores more without a
// test, over the next region's record and, for the last region, past its array.
constexpr int kRegionNeighbourRoom = 16;

bool RegionCellsJoin(const dtTileCacheLayer& layer, int a, int b, int climb) {
    if (layer.areas[a] != layer.areas[b]) return false;
    const int rise = int(layer.heights[a]) - int(layer.heights[b]);
    return rise <= climb && -rise <= climb;
}

struct OverfullRegion {
    int region = -1;
    int neighbours = 0;
};

// The monotone partition of the region pass, made the same way: each row is swept along x; a
// sweep takes its region from the row below when that region is its only neighbour there and
// no other sweep touches it, else it opens a region. Neighbours are counted as the pass records
// them: each change of the connected region below a cell, for the cell's region and that one.
// Uses the layer's region grid as scratch (the pass clears it first). A layer past 255 regions
// is left to the pass, which refuses it.
OverfullRegion FirstOverfullRegion(dtTileCacheLayer& layer, int climb) {
    const int w = layer.header->width, h = layer.header->height;
    uint8_t* regs = layer.regs;
    std::memset(regs, 0xff, size_t(w) * size_t(h));
    struct Sweep {
        int ns;
        uint8_t nei, id;
    };
    Sweep sweeps[256];
    int below[256];
    int regions = 0;
    for (int y = 0; y < h; ++y) {
        std::memset(below, 0, sizeof below);
        int count = 0;
        for (int x = 0; x < w; ++x) {
            const int i = x + y * w;
            if (layer.areas[i] == DT_TILECACHE_NULL_AREA) continue;
            int sid = 0xff;
            if (x > 0 && RegionCellsJoin(layer, i, i - 1, climb) && regs[i - 1] != 0xff) sid = regs[i - 1];
            if (sid == 0xff) {
                sid = count++;
                sweeps[sid] = {0, 0xff, 0};
            }
            if (y > 0 && RegionCellsJoin(layer, i, i - w, climb) && regs[i - w] != 0xff) {
                const uint8_t nr = regs[i - w];
                Sweep& s = sweeps[sid];
                if (s.ns == 0) s.nei = nr;
                if (s.nei == nr) {
                    ++s.ns;
                    ++below[nr];
                } else {
                    s.nei = 0xff;
                }
            }
            regs[i] = uint8_t(sid);
        }
        for (int s = 0; s < count; ++s) {
            if (sweeps[s].nei != 0xff && below[sweeps[s].nei] == sweeps[s].ns) {
                sweeps[s].id = sweeps[s].nei;
            } else {
                if (regions == 255) return {};
                sweeps[s].id = uint8_t(regions++);
            }
        }
        for (int x = 0; x < w; ++x) {
            uint8_t& r = regs[x + y * w];
            if (r != 0xff) r = sweeps[r].id;
        }
    }
    int neighbours[255] = {};
    int last[255];
    std::memset(last, 0xff, sizeof last);
    const auto add = [&](int region, int other) {
        if (neighbours[region] > 0 && last[region] == other) return;
        last[region] = other;
        ++neighbours[region];
    };
    for (int y = 1; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = x + y * w;
            const int r = regs[i], under = regs[i - w];
            if (r == 0xff || under == 0xff || under == r || !RegionCellsJoin(layer, i, i - w, climb))
                continue;
            add(r, under);
            add(under, r);
        }
    OverfullRegion worst;
    for (int r = 0; r < regions; ++r)
        if (neighbours[r] > kRegionNeighbourRoom && worst.region < 0) worst = {r, neighbours[r]};
    return worst;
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
    if (const OverfullRegion over = FirstOverfullRegion(*layer, climb); over.region >= 0) {
        tb::DebugPrintf(
            "navigation: the layer of tile (%d, %d, %d) makes a region of %d neighbours, past the "
            "%d Detour's builder holds; the tile is not built\n",
            header->tx, header->ty, header->tlayer, over.neighbours, kRegionNeighbourRoom);
        return DT_FAILURE | DT_INVALID_PARAM;
    }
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
