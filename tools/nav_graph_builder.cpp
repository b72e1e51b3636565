/*
 * Turns triangle meshes into navigation columns, one per tile coordinate, each with its stored
 * layers and the Detour tiles made from them. NavGraph_Build walks the coordinates the meshes span
 * and hands the meshes that reach each one to BuildCoordinate, which rasterises, packs, compresses
 * and builds. NavGraph_BuildMerged sends the meshes of several graphs through the same function
 * for a single coordinate. Heights are measured over all meshes beforehand, so each coordinate
 * gets the same vertical range.
 */
#include "tools/nav_graph_builder.h"

#include "nav/tiles/fastlz.h"
#include "nav/tiles/nav_layer_build.h"
#include "nav/tiles/nav_layer_record.h"
#include "nav/tiles/nav_tile_build.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tools {
namespace {

// Starts inverted, so the first vertex sets both ends, and a box that took no vertex still has min
// above max, which is how Empty tells.
struct Bounds {
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
    void Add(const WaypointMeshDesc& mesh) {
        for (size_t v = 0; v + 2 < mesh.vertices.size(); v += 3)
            for (int a = 0; a < 3; ++a) {
                min[a] = std::min(min[a], mesh.vertices[v + size_t(a)]);
                max[a] = std::max(max[a], mesh.vertices[v + size_t(a)]);
            }
    }
    bool Empty() const { return min[0] > max[0]; }
};

NavLayerBuildConfig ConfigOf(const NavGraphDesc& d, int32_t tx, int32_t ty, float lowest, float highest) {
    NavLayerBuildConfig c;
    c.tileX = tx;
    c.tileY = ty;
    c.cs = d.cellSize;
    c.ch = d.cellHeight;
    c.tileSize = d.tileSize;
    c.border = d.border;
    c.walkableHeight = d.walkableHeight;
    c.walkableRadius = d.walkableRadius;
    c.walkableClimb = d.walkableClimb;
    c.slopeAngle = d.slopeAngle;
    c.lowest = lowest;
    c.highest = highest;
    return c;
}

// Whether a mesh's bounds reach the tile (with its border).
bool Touches(const WaypointMeshDesc& mesh, const NavGraphDesc& d, int32_t tx, int32_t ty) {
    Bounds b;
    b.Add(mesh);
    // Tile ty runs along world z, as y is up. With the defaults the margin is 8 * 0.2 = 1.6, so
    // tile 0 takes meshes from -1.6 to 26.6, and a mesh near an edge goes to both neighbours.
    const float grow = float(d.border) * d.cellSize;
    return !b.Empty() && b.max[0] >= float(tx) * d.tileSize - grow &&
           b.min[0] <= float(tx + 1) * d.tileSize + grow && b.max[2] >= float(ty) * d.tileSize - grow &&
           b.min[2] <= float(ty + 1) * d.tileSize + grow;
}

// The layers and tiles of one coordinate from the meshes, with the settings.
bool BuildCoordinate(const NavGraphDesc& d, const std::vector<const WaypointMeshDesc*>& meshes, int32_t tx,
                     int32_t ty, float lowest, float highest, uint32_t column,
                     std::vector<WaypointLayerDesc>* layers, std::vector<ByteVector>* tiles,
                     int32_t* polygons, std::string* error) {
    NavLayerBuild build(ConfigOf(d, tx, ty, lowest, highest));
    std::vector<uint8_t> areas;
    for (const WaypointMeshDesc* mesh : meshes) {
        NavSourceMesh source;
        source.area = mesh->area;
        source.vertices = mesh->vertices.data();
        source.floatCount = int32_t(mesh->vertices.size());
        source.indices = mesh->indices.data();
        source.indexCount = int32_t(mesh->indices.size());
        // One area byte a triangle, cleared for each mesh. The extra byte keeps the buffer
        // non-empty when a mesh has no triangles.
        areas.assign(mesh->indices.size() / 3 + 1, 0);
        if (!build.Rasterize(source, areas.data())) {
            *error = "Recast could not rasterise a mesh of tile (" + std::to_string(tx) + ", " +
                     std::to_string(ty) + ")";
            return false;
        }
    }
    const rcHeightfieldLayerSet* set = build.Finish();
    if (set == nullptr) {
        *error = "Recast could not build the layers of tile (" + std::to_string(tx) + ", " +
                 std::to_string(ty) + ")";
        return false;
    }
    const NavTileBuildParams params{d.cellSize,       d.cellHeight,    d.walkableHeight,
                                    d.walkableRadius, d.walkableClimb, d.maxError};
    DefaultMeshProcess process;
    dtTileCacheAlloc alloc;
    // At most 16 layers of a coordinate are stored; k is both the index in the set and the stored
    // layer number.
    const int32_t count = std::min(set->nlayers, 16);
    for (int32_t k = 0; k < count; ++k) {
        const rcHeightfieldLayer& source = set->layers[k];
        dtTileCacheLayerHeader header;
        if (!NavLayer_HeaderOf(source, tx, ty, k, &header)) {
            *error =
                "a layer of tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ") passes 255 cells";
            return false;
        }
        const size_t cells = size_t(source.width) * size_t(source.height);
        std::vector<uint8_t> grids(cells * 3);
        NavLayer_PackGrids(source, grids.data());
        WaypointLayerDesc layer;
        layer.tx = tx;
        layer.ty = ty;
        layer.layer = k;
        layer.width = header.width;
        layer.height = header.height;
        layer.header.resize(sizeof header);
        std::memcpy(layer.header.data(), &header, sizeof header);
        layer.compressed.resize(size_t(FastLZ_MaxCompressedSize(int32_t(grids.size()))));
        const int32_t packed =
            FastLZ_Compress(FastLZ_LevelFor(int32_t(grids.size())), grids.data(), int32_t(grids.size()),
                            layer.compressed.data(), int32_t(layer.compressed.size()));
        if (packed < 0) {
            *error = "FastLZ could not compress a layer";
            return false;
        }
        // The slack below is worked out from this packed length: a total with remainder 3 gets one
        // more byte, and the outer % 4 turns the 4 of an exact multiple into 0.
        layer.compressed.resize(size_t(packed));
        // The stored size a multiple of 4, so the records and tiles after it stay aligned.
        layer.slack = kNavLayerSlack + int32_t((4 - (kNavLayerFixedBytes + packed + kNavLayerSlack) % 4) % 4);
        layer.column = int32_t(column);
        // The tile, built from the layer as the game reads it (grids moved to their boundary).
        const int32_t capacity = NavLayer_StoredCapacity(source.width, source.height);
        // Allocated as 64-bit words so that the record starts on an 8-byte boundary. The two extra
        // words cover the division's remainder: a capacity of 100 gives 12 + 2 words, 112 bytes.
        std::unique_ptr<uint64_t[]> moved(new uint64_t[size_t(capacity) / 8 + 2]);
        auto* record = reinterpret_cast<uint8_t*>(moved.get());
        const int32_t written =
            NavLayer_Write(header, column, grids.data(), true, kNavLayerSlack, record, capacity);
        uint8_t* data = nullptr;
        int32_t size = 0;
        if (written < 0 || dtStatusFailed(NavTile_Build(&alloc, params, record, written, nullptr, nullptr,
                                                        &process, &data, &size))) {
            *error = "Detour could not build the tile of a layer";
            return false;
        }
        // A build that succeeds without data leaves an empty tile, which is still pushed so that
        // each tile keeps the index of its layer.
        ByteVector tile;
        if (data != nullptr) {
            // The bytes are copied and the polygon count read before the block goes back to
            // Detour's allocator with dtFree.
            tile.assign(data, data + size);
            *polygons += reinterpret_cast<const dtMeshHeader*>(data)->polyCount;
            dtFree(data);
        }
        layers->push_back(std::move(layer));
        tiles->push_back(std::move(tile));
    }
    return true;
}

} // namespace

// Corner i takes its high x, y and z from bits 0, 1 and 2, so corner 6 (binary 110) is low x, high
// y, high z. The face table depends on this numbering.
WaypointMeshDesc NavBoxMesh(const std::array<float, 3>& lo, const std::array<float, 3>& hi, int32_t area) {
    WaypointMeshDesc mesh;
    mesh.area = area;
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back((i & 1) != 0 ? hi[0] : lo[0]);
        mesh.vertices.push_back((i & 2) != 0 ? hi[1] : lo[1]);
        mesh.vertices.push_back((i & 4) != 0 ? hi[2] : lo[2]);
    }
    // Two triangles a face, wound so that the normals point out (y up: the top is 2, 6, 7, 3).
    const int32_t faces[6][4] = {{2, 6, 7, 3}, {0, 1, 5, 4}, {0, 4, 6, 2},
                                 {1, 3, 7, 5}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : faces)
        for (int32_t i : {f[0], f[1], f[2], f[0], f[2], f[3]}) mesh.indices.push_back(i);
    return mesh;
}

// Both triangles share the a-c edge and keep the corners' order, so that order decides which side
// the normals face: (0,0,0), (0,0,1), (1,0,1), (1,0,0) faces up.
WaypointMeshDesc NavQuadMesh(const std::array<float, 3>& a, const std::array<float, 3>& b,
                             const std::array<float, 3>& c, const std::array<float, 3>& d, int32_t area) {
    WaypointMeshDesc mesh;
    mesh.area = area;
    for (const auto* p : {&a, &b, &c, &d}) mesh.vertices.insert(mesh.vertices.end(), p->begin(), p->end());
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// Clears *out first; a failed build can leave part of a graph there. When no coordinate gives a
// layer, the result is true with no columns.
bool NavGraph_Build(const NavGraphDesc& d, NavGraphBuilt* out, std::string* error) {
    *out = NavGraphBuilt{};
    Bounds all;
    for (const WaypointMeshDesc& mesh : d.meshes) all.Add(mesh);
    if (all.Empty()) {
        *error = "a navigation graph needs at least one mesh";
        return false;
    }
    WaypointGraphDesc& g = out->graph;
    g.dynamic = d.dynamic;
    g.tileSize = d.tileSize;
    g.lowest = all.min[1];
    g.highest = all.max[1];
    g.cellSize = d.cellSize;
    g.cellHeight = d.cellHeight;
    g.walkableHeight = d.walkableHeight;
    g.walkableRadius = d.walkableRadius;
    g.walkableClimb = d.walkableClimb;
    g.slopeAngle = d.slopeAngle;
    g.maxError = d.maxError;
    g.border = d.border;
    // floor is needed because a cast alone rounds towards zero and would put x = -13 in tile 0.
    // With 25-unit tiles, x from -13 to -1 gives only tile -1, and z from -4 to 8 gives tiles -1
    // and 0.
    const int32_t x0 = int32_t(std::floor(all.min[0] / d.tileSize)),
                  x1 = int32_t(std::floor(all.max[0] / d.tileSize));
    const int32_t y0 = int32_t(std::floor(all.min[2] / d.tileSize)),
                  y1 = int32_t(std::floor(all.max[2] / d.tileSize));
    for (int32_t ty = y0; ty <= y1; ++ty)
        for (int32_t tx = x0; tx <= x1; ++tx) {
            std::vector<const WaypointMeshDesc*> meshes;
            for (const WaypointMeshDesc& mesh : d.meshes)
                if (Touches(mesh, d, tx, ty)) meshes.push_back(&mesh);
            if (meshes.empty()) continue;
            WaypointColumnDesc column;
            // The index the column will have once pushed, handed on for its layers to store. A
            // column dropped for having no layer leaves the index to the next one.
            const uint32_t index = uint32_t(g.columns.size());
            if (!BuildCoordinate(d, meshes, tx, ty, g.lowest, g.highest, index, &column.layers, &column.tiles,
                                 &out->polygons, error))
                return false;
            if (column.layers.empty()) continue;
            out->layers += int32_t(column.layers.size());
            for (const ByteVector& tile : column.tiles) out->tiles += tile.empty() ? 0 : 1;
            // columns, coordinates and sources grow together and share one index.
            g.columns.push_back(std::move(column));
            out->coordinates.push_back({tx, ty});
            std::vector<WaypointMeshDesc> sources;
            for (const WaypointMeshDesc* mesh : meshes) sources.push_back(*mesh);
            out->sources.push_back(std::move(sources));
        }
    // A third of the layer count, rounded up and at least 1: 7 layers give 3, none gives 1. Set
    // before the record is made from g.
    g.tileCapacityByThree = std::max(1, (out->layers + 2) / 3);
    out->record = WaypointGraphRecordBytes(g);
    out->sourceRecord = WaypointSourceMeshRecordBytes(out->sources);
    return true;
}

// graphs[0] supplies the build settings, while each mesh is tested for reach with its own graph's
// tile size and border. The polygon count is not passed back.
bool NavGraph_BuildMerged(const std::vector<const NavGraphDesc*>& graphs,
                          const std::vector<uint64_t>& graphIds, int32_t tileX, int32_t tileY,
                          WaypointMergedTileDesc* out, std::string* error) {
    *out = WaypointMergedTileDesc{};
    if (graphs.empty()) {
        *error = "a merged tile needs graphs";
        return false;
    }
    Bounds all;
    std::vector<const WaypointMeshDesc*> meshes;
    for (const NavGraphDesc* graph : graphs)
        for (const WaypointMeshDesc& mesh : graph->meshes) {
            // Added before the reach test, so the height range covers meshes outside this tile
            // too.
            all.Add(mesh);
            if (Touches(mesh, *graph, tileX, tileY)) meshes.push_back(&mesh);
        }
    out->tx = tileX;
    out->ty = tileY;
    out->graphs = graphIds;
    int32_t polygons = 0;
    if (!BuildCoordinate(*graphs[0], meshes, tileX, tileY, all.min[1], all.max[1], 0, &out->layers,
                         &out->tiles, &polygons, error))
        return false;
    if (out->layers.empty()) {
        *error = "the merged tile has no layer";
        return false;
    }
    return true;
}

// "WAD_Harbor" hashes "Harbor"; a name of four characters or fewer gives 0. The prefix is cut by
// length, not compared.
uint64_t NavGraph_IdOfPackage(const std::string& packageName) {
    return packageName.size() > 4 ? NameHash64(packageName.substr(4)) : 0;
}

} // namespace tools
