// Waypoint records the navigation tests build: a graph of two columns (two layers with a tile
// and one without, then one layer with a tile), curves, source meshes and merged tiles.
#pragma once

#include "core/system/byte_order.h"
#include "tools/waypoint_records.h"

#include <vector>

namespace wyptest {

inline tools::WaypointLayerDesc Layer(int32_t x, int32_t y, int32_t index, uint32_t grids) {
    tools::WaypointLayerDesc layer;
    layer.tx = x, layer.ty = y, layer.layer = index;
    for (uint32_t i = 0; i < grids; ++i) layer.compressed.push_back(static_cast<uint8_t>(0x40 + i));
    return layer;
}

inline tools::WaypointGraphDesc TwoColumnGraph(int32_t dynamic = 0) {
    tools::WaypointGraphDesc graph;
    graph.dynamic = dynamic;
    graph.columns.push_back({{Layer(0, 0, 0, 37), Layer(0, 0, 1, 21)}, {tools::WaypointTileBytes(40), {}}});
    graph.columns.push_back({{Layer(1, 0, 0, 9)}, {tools::WaypointTileBytes(28)}});
    return graph;
}

inline tools::WaypointCurveDesc Curve(size_t radius, size_t second) {
    tools::WaypointCurveDesc curve;
    curve.nameHash = tools::NameHash64("CRV_Path");
    for (size_t i = 0; i < radius; ++i) curve.radius.push_back({float(i), 1.0f + float(i)});
    for (size_t i = 0; i < second; ++i) curve.second.push_back({float(i) * 2, -float(i)});
    return curve;
}

/// `columns` columns of one or two quads (four vertices, two triangles).
inline std::vector<std::vector<tools::WaypointMeshDesc>> SourceMeshes(size_t columns) {
    tools::WaypointMeshDesc quad;
    quad.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    quad.indices = {0, 1, 2, 2, 1, 3};
    std::vector<std::vector<tools::WaypointMeshDesc>> out;
    for (size_t c = 0; c < columns; ++c)
        out.push_back(c % 2 == 0 ? std::vector{quad} : std::vector{quad, quad});
    return out;
}

inline tools::WaypointMergedTileDesc Merged(size_t graphs, size_t layers) {
    tools::WaypointMergedTileDesc entry;
    for (size_t g = 0; g < graphs; ++g) entry.graphs.push_back(0x1000 + g);
    for (size_t l = 0; l < layers; ++l) {
        entry.layers.push_back(Layer(2, 3, int32_t(l), 11));
        entry.tiles.push_back(l % 2 == 0 ? tools::WaypointTileBytes(16) : tools::ByteVector{});
    }
    return entry;
}

} // namespace wyptest
