// Heightfield layers of one tile coordinate from triangle meshes, with Recast: the bounds of
// tile (x, y) grown by the border, the heightfield, each mesh rasterised with its area (area 0
// keeps 0 and merges with threshold -1; area 13 is decided per triangle by the slope test; any
// other area is given to every triangle), the span filters, the compact heightfield, the
// erosion by the walkable radius and the layers. The package writer builds a graph's layers
// this way and the navigation code rebuilds merged tiles so. Any thread; Recast's memory is
// whatever its allocation hooks give.
//
//   NavLayerBuild build(config);
//   for (const NavSourceMesh& mesh : meshes) build.Rasterize(mesh, areaScratch);
//   rcHeightfieldLayerSet* layers = build.Finish();   // null: Recast failed
#pragma once

#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/Recast.h>

#include <cstdint>

/// A source mesh as a graph's companion record holds it: an area id, x y z per vertex, three
/// vertex indices per triangle (each checked against the vertex count by the record's check).
struct NavSourceMesh {
    int32_t area = 0;
    const float* vertices = nullptr;
    int32_t floatCount = 0;
    const int32_t* indices = nullptr;
    int32_t indexCount = 0;
};

struct NavLayerBuildConfig {
    int32_t tileX = 0, tileY = 0;
    float cs = 0.2f, ch = 0.2f;
    float tileSize = 25.0f;
    int32_t border = 3; // cells
    float walkableHeight = 2.0f, walkableRadius = 0.85f, walkableClimb = 0.5f;
    float slopeAngle = 45.0f; // degrees
    float lowest = -10.0f, highest = 10.0f;
};

/// The cell values: ceil(height / ch), ceil(climb / ch), ceil(radius / cs).
struct NavCellValues {
    int32_t walkableHeight, walkableClimb, walkableRadius;
};
NavCellValues NavLayer_CellValues(const NavLayerBuildConfig& config);

/// The area of each triangle of a mesh (one byte per triangle in `areas`), as the rasterisation
/// gives them.
void NavLayer_TriangleAreas(const NavSourceMesh& mesh, float slopeAngle, uint8_t* areas);

class NavLayerBuild {
public:
    /// The heightfield of the coordinate (failed() when Recast could not make it).
    explicit NavLayerBuild(const NavLayerBuildConfig& config);
    ~NavLayerBuild();
    NavLayerBuild(const NavLayerBuild&) = delete;
    NavLayerBuild& operator=(const NavLayerBuild&) = delete;

    bool Failed() const { return failed_; }
    int32_t TileX() const { return config_.tileX; }
    int32_t TileY() const { return config_.tileY; }
    /// Rasterises a mesh; `areas` holds a byte per triangle (scratch). False when Recast fails.
    bool Rasterize(const NavSourceMesh& mesh, uint8_t* areas);
    /// Filters, compact heightfield, erosion and layers; the set is the build's until it ends.
    /// Null when Recast fails.
    rcHeightfieldLayerSet* Finish();

    float bmin[3], bmax[3];

private:
    NavLayerBuildConfig config_;
    NavCellValues cells_;
    rcContext context_{false};
    rcHeightfield* heightfield_ = nullptr;
    rcHeightfieldLayerSet* layers_ = nullptr;
    bool failed_ = false;
};

/// A Recast layer's header for tile (x, y) and layer index; false when the layer passes 255
/// cells a side or its height range 16 bits.
bool NavLayer_HeaderOf(const rcHeightfieldLayer& layer, int32_t tileX, int32_t tileY, int32_t index,
                       dtTileCacheLayerHeader* out);
/// Its three grids one after the other (3 x width x height bytes at `out`).
void NavLayer_PackGrids(const rcHeightfieldLayer& layer, uint8_t* out);
