// Waypoint component records (server 6) as packages store them: navigation graphs (the 124-byte
// navigation header, the compressed tile-cache layer blob and the prebuilt tile blob), curves,
// source meshes of a graph and raw blobs of prebuilt merged tiles. Layer records are written in
// their stored form: the 56-byte layer header, the 48-byte block {column, compressed size, grid
// size}, the compressed grids straight after it and 15 bytes of slack (the load moves the grids
// up to a 16-byte boundary). Tests, fuzz seeds and the sample's package writer build theirs here.
//
//   tools::WaypointGraphDesc graph;
//   graph.columns.push_back({{{0, 0, 0, 4, 4, {1, 2, 3}}}, {tools::WaypointTileBytes(64)}});
//   tools::ByteVector record = tools::WaypointGraphRecordBytes(graph);
#pragma once

#include "tools/wad_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr uint32_t kWaypointServerId = 6;
constexpr uint32_t kWaypointLayerMagic = 0x44544c52; // "DTLR"
constexpr uint32_t kWaypointTileMagic = 0x444E4156;  // "DNAV"

/// One compressed tile-cache layer of a column.
struct WaypointLayerDesc {
    int32_t tx = 0, ty = 0, layer = 0;
    uint8_t width = 4, height = 4;
    ByteVector compressed; // the FastLZ grids, as they are
    uint32_t grid = 0;     // 0: 3 x width x height
    uint32_t magic = kWaypointLayerMagic;
    uint32_t version = 1;
    int32_t column = -1;     // the column index the block names; -1: the column it lies in
    int32_t storedSize = -1; // -1: 104 + compressed + slack
    int32_t slack = 15;      // zero bytes after the grids (at least 15: the load's move needs them)
    ByteVector header;       // a real 56-byte layer header (its magic and version as given); empty:
                             // tx, ty, layer, width and height above with unit bounds
};

/// A column: its layers and, by layer index, its prebuilt navigation tiles (empty: none).
struct WaypointColumnDesc {
    std::vector<WaypointLayerDesc> layers;
    std::vector<ByteVector> tiles;
};

struct WaypointGraphDesc {
    std::vector<WaypointColumnDesc> columns;
    int32_t dynamic = 0;
    int32_t tileCapacityByThree = 4;
    float tileSize = 25.0f;
    float origin[3] = {0, 0, 0};
    float lowest = -10.0f, highest = 10.0f;
    int32_t columnCountOverride = -1; // the header's N when it should not match the blob
    // The build settings the header records.
    float cellSize = 0.2f, cellHeight = 0.2f;
    float walkableHeight = 2.0f, walkableRadius = 0.85f, walkableClimb = 0.5f, slopeAngle = 45.0f;
    float maxError = 1.3f, detailDistance = 6.0f, detailError = 1.0f, maxEdge = 12.0f;
    int32_t border = 1, minRegion = 8, mergeRegion = 20, maxVertsPerPoly = 6;
};

/// A navigation tile of `bytes` bytes (at least 4) beginning with "DNAV".
ByteVector WaypointTileBytes(uint32_t bytes);
/// Header (from byte 96 of the record) of a graph record: offsets of its fields.
constexpr uint32_t kWaypointGraphHeader = 96;
constexpr uint32_t kWaypointHeaderBytes = 124;
/// The whole kind-0 record: id word, the header at 96, the layer blob at 220, the tile blob.
ByteVector WaypointGraphRecordBytes(const WaypointGraphDesc& graph);
/// The layer blob alone (what the record holds at 220).
ByteVector WaypointLayerBlobBytes(const WaypointGraphDesc& graph);

/// A curve: the name hash of its object, the two profiles' scales and their points.
struct WaypointCurveDesc {
    uint64_t nameHash = 0;
    float radiusScale = 1.0f, secondScale = 1.0f;
    std::vector<std::array<float, 2>> radius; // C1 points (the first array)
    std::vector<std::array<float, 2>> second; // C2 points
};
/// The kind-1 record: id word, zeros to 88, the 40-byte curve header, the points from 128.
ByteVector WaypointCurveRecordBytes(const WaypointCurveDesc& curve);

/// A source mesh: area id, x y z per vertex, three indices per triangle.
struct WaypointMeshDesc {
    int32_t area = 13;
    std::vector<float> vertices;
    std::vector<int32_t> indices;
};
/// The kind-6 record: presence and size at 88 and 92, the data from 96 (one offset per column,
/// each column's record {12 bytes, mesh count, mesh offsets}, the meshes). No columns: a record
/// that has no source data (presence 0).
ByteVector WaypointSourceMeshRecordBytes(const std::vector<std::vector<WaypointMeshDesc>>& columns);

/// One prebuilt merged tile: its coordinates, the graphs it merges and its layers with tiles.
struct WaypointMergedTileDesc {
    int32_t tx = 0, ty = 0;
    std::vector<uint64_t> graphs;
    std::vector<WaypointLayerDesc> layers;
    std::vector<ByteVector> tiles; // one per layer (empty: size 0)
};
/// The kind-7 record: 8 bytes, a word at 8, the data size at 12, the entries from 16.
ByteVector WaypointRawBlobRecordBytes(const std::vector<WaypointMergedTileDesc>& entries);

/// The record of a navigation obstacle (kind 2): a data-component record of tNavObstacle (type
/// 90: the shape byte and the zone flags), placed on the owner's model root.
ByteVector WaypointObstacleRecordBytes(uint8_t shape, uint8_t zoneFlags);

/// A traverse link (kind 4, tTraverseLink, type 91): its texts behind the 56-byte instance, each
/// named by a pointer fixup.
struct WaypointTraverseLinkDesc {
    std::string moveType;
    float distance = 0, height = 0, xOffset = 0;
    float forcedMaxSpeed = 0, forcedAcceleration = 0;
    int32_t ziplineNumber = 0;
    float hintDistance = 0;
    std::string forwardCallback, backwardCallback;
};
ByteVector WaypointTraverseLinkRecordBytes(const WaypointTraverseLinkDesc& link);

/// A traverse path (kind 3, tTraversePath, type 87): the node array (40 bytes a node) and the
/// texts behind the 16-byte instance.
struct WaypointTraverseNodeDesc {
    int32_t firstChild = -1, nextSibling = -1;
    std::string moveName, moveId, callback, flags;
};
ByteVector WaypointTraversePathRecordBytes(const std::vector<WaypointTraverseNodeDesc>& nodes);

} // namespace tools
