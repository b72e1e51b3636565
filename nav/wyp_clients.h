// The waypoint clients made from parameter records: `wypClient` (a goClient with the name its
// parm owns), the navigation graph `wypGraphClient` and the curve `wypCurveClient`. A graph
// holds the tile cache of its compressed layers, its prebuilt tiles and source meshes, and (a
// dynamic graph) its own navigation mesh in its own frame; its tiles enter and leave the meshes
// as it activates and deactivates. The curve's queries come with their own part. Main thread.
//
//   auto* graph = new (memory) wypGraphClient(parm, owner);
//   graph->Activate();             // its tiles, or the merged ones, in the static mesh
//   graph->UpdateWorldToLocal();   // sets the navigation-changed flag when it moved
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/go_client.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_mesh.h"

class wadContext;

class wypClient : public goClient {
public:
    /// The name is the parm's (it owns it).
    wypClient(const wypClientParm* parm, goGameObject* owner);

    const char* name;
};

class wypGraphClient final : public wypClient {
public:
    /// Builds the graph: pending tile jobs flushed, its source meshes and merged tiles found by
    /// their keys in the current package, a dynamic graph's copy of its tile blob, the tile cache
    /// of its "DTLR" version 1 layers (the rest skipped), and a dynamic graph's own mesh of
    /// (layers + 32) tiles, 256 polygons a tile and 32 links.
    wypGraphClient(const wypGraphClientParm* parm, goGameObject* owner);
    /// Its copy and its place in the moving-graph list go, the merged entries it supplied or is
    /// part of, its obstacles' and traverse links' hold on it, then its mesh and tile cache. Its
    /// tiles never outlive their data: any left in the static mesh go first.
    ~wypGraphClient() override;

    const wypGraphClientParm* Parm() const { return static_cast<const wypGraphClientParm*>(parameters); }
    /// The reference matrix times the owner's root-joint world matrix (the owner's world matrix
    /// when it has no skeleton root; the reference alone without an owner).
    void GetLocalToWorld(Mat44* out) const;
    /// The affine inverse of GetLocalToWorld.
    void GetWorldToLocal(Mat44* out) const;
    Vec4 LocalToWorld(Vec4 point) const;
    Vec4 WorldToLocal(Vec4 point) const;
    /// Recomputes and stores the world-to-local matrix; when an element moved by more than 0.01
    /// the navigation-changed flag is set.
    void UpdateWorldToLocal();

    // Tile streaming (wyp_tile_streaming.cpp).
    /// The graph's tiles enter its mesh: a dynamic graph prepares its frame and bounds the first
    /// time and joins the moving graphs; a static graph's coordinates get its own tiles when it
    /// is alone there, else the merged entry of the graphs present (built when missing).
    void Activate();
    /// They leave it: the graphs that stay get their own tiles or their merged entry back.
    void Deactivate();
    /// Builds the merged entries its coordinates need before it activates.
    void PrepareMergedTiles();
    /// The same for one coordinate.
    void EnsureMergedTile(int32_t tileX, int32_t tileY);
    /// Puts its own tiles at (x, y) into its mesh: prebuilt ones in place when no obstacle touches
    /// them (and not forced), else build jobs; `previous` (one per compressed tile) keeps the
    /// tiles' references on a rebuild.
    void BuildTile(int32_t tileX, int32_t tileY, const dtTileRef* previous, bool force);
    /// A dynamic graph's dirty coordinates are rebuilt, forced, keeping their tiles' references;
    /// `changed` is set when there were any.
    void RebuildDirtyTiles(bool* changed);
    /// The mesh its tiles go into: its own for a dynamic graph, else the static one.
    wypNavMesh* Mesh();
    /// The source column of its first compressed tile at (x, y), or -1.
    int32_t SourceColumnAt(int32_t tileX, int32_t tileY) const;
    /// The meshes of a source column (0 without source data or for a column it lacks).
    uint32_t SourceMeshCount(int32_t column) const;
    /// The graph id: the upper-case name hash of its package's name without the first four
    /// characters; computed on first use.
    uint64_t EnsureGraphId();

    wypTileCache tileCache;
    WypAllocator allocator;
    uint8_t dynamic;
    uint64_t graphId = 0;
    wypNavMesh privateMesh;
    wypTileCoord dirtyTiles[kWypChangedTiles];
    int32_t dirtyCount = 0;
    uint8_t prepared = 0;
    float localMin[4] = {0, 0, 0, 0};
    float localMax[4] = {0, 0, 0, 0};
    Mat44 reference = Mat44_Identity();
    Mat44 worldToLocal = Mat44_Identity();
    const uint8_t* sourceData = nullptr;
    uint32_t sourceBytes = 0;
    uint8_t* tileData = nullptr; // the prebuilt tile blob (a dynamic graph's own copy)
    uint32_t tileBytes = 0;
    int32_t layersSeen = 0; // layers of the blob, valid or not
    wadContext* package = nullptr;

private:
    void* tileCopy_ = nullptr; // what a dynamic graph frees
};

class wypCurveClient final : public wypClient {
public:
    wypCurveClient(const wypCurveClientParm* parm, goGameObject* owner);

    const wypCurveHeader* curve;
};

/// The moved-by test of the graphs' update: any element differing by more than `limit`.
bool wypMatrixMoved(const Mat44& a, const Mat44& b, float limit);
