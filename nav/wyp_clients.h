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

struct CubicCurve;

/// The evaluated curve of a curve object found by name (the effect module's NURBS curve, its
/// world-space segments brought up to date); null when it has none. The effect module installs
/// it; without one no curve is found.
using wypCurveObjectResolver = const CubicCurve* (*)(void* curveObject);
void wypCurveClient_SetResolver(wypCurveObjectResolver resolver);

/// A route along a curve object with a radius and a second profile, in normalised length (0 at
/// the start, 1 at the end; every parameter is clamped to [0, 1]). Every query is safe without a
/// curve (neutral answers: the origin, 0, false, 1 for EndFade); callers still ask HasCurve
/// first. wyp_curve_client.cpp.
class wypCurveClient final : public wypClient {
public:
    wypCurveClient(const wypCurveClientParm* parm, goGameObject* owner);
    /// Scripts see it as a "NavCurve".
    const LuaClassDesc* GetType() override;

    /// The curve object named by the header's hash, in the owner's package (the current name
    /// scope when the owner has none), resolved to its evaluated curve; null when none is loaded.
    const CubicCurve* GetCurve() const;
    bool HasCurve() const { return GetCurve() != nullptr; }
    float Length() const;
    Vec4 PositionAt(float t) const;
    Vec4 TangentAt(float t) const;
    /// The normalised parameter nearest to point; `closest` (optional) gets the curve's point there.
    float ClosestParam(Vec4 point, Vec4* closest = nullptr) const;
    /// Walks `distance` along the curve from t (negative: backwards) in 100 subdivisions.
    float StepByLength(float t, float distance) const;
    /// The chord length from t to the end (10 chords below 2 m, else 10 a metre).
    float LengthToEnd(float t) const;
    /// Position, tangent and second-profile value at t; returns the radius.
    float Sample(float t, Vec4* position, Vec4* tangent, float* profile) const;
    float RadiusAt(float t) const;
    float ProfileAt(float t) const;
    /// Within the radius of its nearest point, and not behind the start or past the end.
    bool IsInside(Vec4 point) const;
    /// 1 before the last `distance` metres, then smoothstep of the remaining length down to 0.
    float EndFade(float t, float distance) const;
    /// Point i of a profile (x or y); 0 for an index out of range.
    float RadiusPointX(int32_t i) const;
    float RadiusPointY(int32_t i) const;
    float ProfilePointX(int32_t i) const;
    float ProfilePointY(int32_t i) const;

    // The traverse paths' names for the same queries.
    float Taper(float t, float distance) const { return EndFade(t, distance); }
    float AdvanceParam(float t, float distance) const { return StepByLength(t, distance); }

    const wypCurveHeader* curve;
};

/// A profile of `count` (x, y) points sorted by x, scaled: 0 without points, s·y0 before the
/// first, s·y(n-1) from the last on, else the lerp of the interval t lies in (an interval of
/// repeated x is skipped).
float wypCurveProfile_Evaluate(const float* points, int32_t count, float scale, float t);

/// The moved-by test of the graphs' update: any element differing by more than `limit`.
bool wypMatrixMoved(const Mat44& a, const Mat44& b, float limit);
