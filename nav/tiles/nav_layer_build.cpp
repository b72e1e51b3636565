/*
 * Turns the triangle meshes of one tile into Recast heightfield layers, and a finished layer into
 * the header and grids that a stored record takes. The calls have an order: the constructor fixes
 * the bounds and makes the heightfield, Rasterize adds meshes to it, and Finish filters that same
 * heightfield in place before splitting it into layers. A failure in one step is kept in failed_,
 * so later steps refuse to work on a partial heightfield.
 */
#include "nav/tiles/nav_layer_build.h"

#include "nav/tiles/nav_layer_record.h"
#include "nav/tiles/nav_tile_build.h"

#include <cmath>
#include <cstring>

NavCellValues NavLayer_CellValues(const NavLayerBuildConfig& c) {
    return {int32_t(std::ceil(c.walkableHeight / c.ch)), int32_t(std::ceil(c.walkableClimb / c.ch)),
            int32_t(std::ceil(c.walkableRadius / c.cs))};
}

void NavLayer_TriangleAreas(const NavSourceMesh& mesh, float slopeAngle, uint8_t* areas) {
    const int32_t triangles = mesh.indexCount / 3;
    // Triangles that fail the slope test below are not written again, so they keep this 0.
    std::memset(areas, 0, size_t(triangles));
    if (mesh.area == 0) return;
    if (mesh.area != kNavAreaWalkable) {
        std::memset(areas, mesh.area, size_t(triangles));
        return;
    }
    const float walkable = std::cos(slopeAngle * 0.017453292f);
    for (int32_t t = 0; t < triangles; ++t) {
        const float* p = mesh.vertices + size_t(mesh.indices[t * 3]) * 3;
        const float* q = mesh.vertices + size_t(mesh.indices[t * 3 + 1]) * 3;
        const float* r = mesh.vertices + size_t(mesh.indices[t * 3 + 2]) * 3;
        const float e0[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const float e1[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const float n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                            e0[0] * e1[1] - e0[1] * e1[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The absolute value makes the winding irrelevant: a floor facing down passes like one
        // facing up. At 45 degrees the ratio must exceed about 0.707; a triangle without surface
        // has length 0 and stays 0.
        if (length > 0.0f && std::fabs(n[1] / length) > walkable) areas[t] = kNavAreaWalkable;
    }
}

NavLayerBuild::NavLayerBuild(const NavLayerBuildConfig& config) : config_(config) {
    cells_ = NavLayer_CellValues(config);
    // With the defaults, tile 2 spans 50 to 75 and grows by 3 * 0.2 = 0.6 to 49.4 to 75.6.
    const float grow = float(config.border) * config.cs;
    const float T = config.tileSize;
    bmin[0] = float(config.tileX) * T - grow;
    bmin[1] = config.lowest - float(config.border) * config.ch;
    bmin[2] = float(config.tileY) * T - grow;
    bmax[0] = float(config.tileX + 1) * T + grow;
    bmax[1] = config.highest + float(config.border) * config.ch;
    bmax[2] = float(config.tileY + 1) * T + grow;
    // Adding 0.5 rounds to the nearest cell, since a quotient just under a whole number would
    // otherwise lose a column. Here 26.2 / 0.2 gives 131: 125 cells and 3 of border on each side.
    const int width = int((bmax[0] - bmin[0]) / config.cs + 0.5f);
    const int height = int((bmax[2] - bmin[2]) / config.cs + 0.5f);
    heightfield_ = rcAllocHeightfield();
    failed_ = heightfield_ == nullptr ||
              !rcCreateHeightfield(&context_, *heightfield_, width, height, bmin, bmax, config.cs, config.ch);
}

NavLayerBuild::~NavLayerBuild() {
    rcFreeHeightfieldLayerSet(layers_);
    rcFreeHeightField(heightfield_);
}

bool NavLayerBuild::Rasterize(const NavSourceMesh& mesh, uint8_t* areas) {
    if (failed_) return false;
    const int32_t triangles = mesh.indexCount / 3;
    if (triangles == 0) return true;
    NavLayer_TriangleAreas(mesh, config_.slopeAngle, areas);
    // Recast keeps the larger area id when two merging spans have tops within this threshold. No
    // distance is within -1, so a mesh of area 0 turns the spans it merges with to 0, which makes
    // the order of the meshes matter.
    const int merge = mesh.area == 0 ? -1 : 1;
    if (!rcRasterizeTriangles(&context_, mesh.vertices, mesh.floatCount / 3, mesh.indices, areas, triangles,
                              *heightfield_, merge))
        failed_ = true;
    return !failed_;
}

rcHeightfieldLayerSet* NavLayerBuild::Finish() {
    if (failed_) return nullptr;
    // This filter can make spans walkable and the next two only take that away, so it runs first
    // and its results are still tested for ledges and headroom.
    rcFilterLowHangingWalkableObstacles(&context_, cells_.walkableClimb, *heightfield_);
    rcFilterLedgeSpans(&context_, cells_.walkableHeight, cells_.walkableClimb, *heightfield_);
    rcFilterWalkableLowHeightSpans(&context_, cells_.walkableHeight, *heightfield_);
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    bool ok = compact != nullptr && rcBuildCompactHeightfield(&context_, cells_.walkableHeight,
                                                              cells_.walkableClimb, *heightfield_, *compact);
    ok = ok && rcErodeWalkableArea(&context_, cells_.walkableRadius, *compact);
    if (ok) {
        layers_ = rcAllocHeightfieldLayerSet();
        // Recast cuts the border off again here, so a 131-cell heightfield yields layers 125 cells
        // wide.
        ok = layers_ != nullptr &&
             rcBuildHeightfieldLayers(&context_, *compact, config_.border, cells_.walkableHeight, *layers_);
    }
    // Reached on success and failure alike; a partly built layer set stays in layers_ for the
    // destructor.
    rcFreeCompactHeightfield(compact);
    failed_ = !ok;
    return ok ? layers_ : nullptr;
}

bool NavLayer_HeaderOf(const rcHeightfieldLayer& layer, int32_t tileX, int32_t tileY, int32_t index,
                       dtTileCacheLayerHeader* out) {
    // The header keeps the sides in one byte and the heights in two, so larger values would be cut
    // short by the casts below. A tile of 60 units at 0.2 a cell has 300 cells and is refused.
    if (layer.width <= 0 || layer.width > 255 || layer.height <= 0 || layer.height > 255 || layer.hmin < 0 ||
        layer.hmax > 0xFFFF)
        return false;
    std::memset(out, 0, sizeof *out);
    out->magic = int(kNavLayerMagic);
    out->version = kNavLayerVersion;
    out->tx = tileX;
    out->ty = tileY;
    out->tlayer = index;
    std::memcpy(out->bmin, layer.bmin, sizeof out->bmin);
    std::memcpy(out->bmax, layer.bmax, sizeof out->bmax);
    out->hmin = uint16_t(layer.hmin);
    out->hmax = uint16_t(layer.hmax);
    out->width = uint8_t(layer.width);
    out->height = uint8_t(layer.height);
    out->minx = uint8_t(layer.minx);
    out->maxx = uint8_t(layer.maxx);
    out->miny = uint8_t(layer.miny);
    out->maxy = uint8_t(layer.maxy);
    return true;
}

// Detour splits the decoded grids in this same order. For 125 x 125 cells the areas start at byte
// 15625 and the connections at 31250.
void NavLayer_PackGrids(const rcHeightfieldLayer& layer, uint8_t* out) {
    const size_t cells = size_t(layer.width) * size_t(layer.height);
    std::memcpy(out, layer.heights, cells);
    std::memcpy(out + cells, layer.areas, cells);
    std::memcpy(out + 2 * cells, layer.cons, cells);
}
