// Navigation graphs built at package-writing time: Recast (librecast-dev) runs over the triangle
// meshes it is given (boxes, planes), one tile coordinate at a time with the graph's settings,
// into heightfield layers; each layer is compressed with our FastLZ into a stored layer record
// (56-byte header, 48-byte block, grids, slack padded to 4 bytes so the tiles that follow stay
// aligned), and its "DNAV" tile is built from that record with Detour's builder and
// dtCreateNavMeshData. The result is the graph record (header at 96, the layer and tile blobs),
// optionally its source-mesh record, and merged tiles of several graphs for a raw blob. The
// sample's package writer and the navigation tests build their graphs here.
//
//   tools::NavGraphDesc desc;
//   desc.meshes.push_back(tools::NavBoxMesh({-13, -1, -4}, {-1, 0, 8}));
//   tools::NavGraphBuilt built;
//   if (!tools::NavGraph_Build(desc, &built, &error)) fail(error);
#pragma once

#include "tools/waypoint_records.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

/// The box's surface as 12 triangles (outward), with the area id.
WaypointMeshDesc NavBoxMesh(const std::array<float, 3>& min, const std::array<float, 3>& max,
                            int32_t area = 13);
/// A quad (a, b, c, d in order round it) as two triangles.
WaypointMeshDesc NavQuadMesh(const std::array<float, 3>& a, const std::array<float, 3>& b,
                             const std::array<float, 3>& c, const std::array<float, 3>& d, int32_t area = 13);

struct NavGraphDesc {
    std::vector<WaypointMeshDesc> meshes; // world coordinates
    float cellSize = 0.2f, cellHeight = 0.2f, tileSize = 25.0f;
    int32_t border = 8; // the walkable radius in cells (5) + 3, so that tiles meet at their edges
    float walkableHeight = 2.0f, walkableRadius = 0.85f, walkableClimb = 0.5f, slopeAngle = 45.0f;
    float maxError = 1.3f;
    int32_t dynamic = 0;
};

struct NavGraphBuilt {
    WaypointGraphDesc graph;                            // the columns: layers and tiles
    std::vector<std::array<int32_t, 2>> coordinates;    // per column
    std::vector<std::vector<WaypointMeshDesc>> sources; // the meshes each column's tile touches
    ByteVector record;                                  // kind 0
    ByteVector sourceRecord;                            // kind 6
    int32_t layers = 0, tiles = 0, polygons = 0;
};

/// Every coordinate the meshes' bounds touch becomes a column (in y, then x order); one with no
/// layer is left out. False, with the reason, when Recast, the coder or Detour fails.
bool NavGraph_Build(const NavGraphDesc& desc, NavGraphBuilt* out, std::string* error);

/// The merged tile at (x, y) of the graphs' meshes together, with the first graph's settings,
/// listing `graphIds`. False when the coordinate gives no layer.
bool NavGraph_BuildMerged(const std::vector<const NavGraphDesc*>& graphs,
                          const std::vector<uint64_t>& graphIds, int32_t tileX, int32_t tileY,
                          WaypointMergedTileDesc* out, std::string* error);

/// The graph id the navigation code gives a package's graphs: the upper-case name hash of the
/// package name without its first four characters ("WAD_").
uint64_t NavGraph_IdOfPackage(const std::string& packageName);

} // namespace tools
