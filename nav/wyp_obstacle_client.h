// Navigation obstacles (waypoint client kind 2, `tNavObstacle`: a type byte and zone flags; the
// size is the owner's world matrix). A no-go zone reports, each frame it changed, the tiles it
// touched (old and new) to the dirty lists of the static mesh and of the moving graphs it moved
// against; the obstacle task rebuilds them and the rebuild marks the zone's area code into the
// layers (from a snapshot taken on the game thread before the frame's first build job). A leash
// zone (flag 8) is never marked: the AI and the path queries test points against it. Game thread,
// except the marking, which reads only the snapshot.
//
//   obstacle->Update();                            // from the context's client update
//   const wypObstacleClient* zone = wypClient_FindByName("Arena");
//   if (zone != nullptr && !zone->ContainsPoint(p)) p = zone->ClampPoint(p);
#pragma once

#include "framework/schema/schema_types.h"
#include "nav/wyp_nav_mesh.h"
#include "nav/wyp_obstacle_volume.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

class wypGraphClient;
struct dtTileCacheLayer;
struct dtTileCacheLayerHeader;

constexpr uint8_t kNavNoEnemyZone = 1, kNavNoSonZone = 2, kNavNoVarekZone = 4, kNavLeashZone = 8;
constexpr int32_t kWypObstacleMeshes = 8;
constexpr int32_t kWypLeashZonesAt = 64;
/// The key of a free touched-tile slot.
inline wypGraphClient* const kWypFreeSlot = reinterpret_cast<wypGraphClient*>(~uintptr_t(0));

/// The area code a no-go zone writes (0: no walkable area).
uint8_t wypObstacle_AreaCode(uint8_t zoneFlags);

class wypObstacleClient final : public dc::Client<dc::tNavObstacle> {
public:
    wypObstacleClient(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner);
    /// A leash zone leaves the AI records that keep to it.
    ~wypObstacleClient() override;
    /// Scripts hold obstacles as "NavObstacle" boxes.
    const LuaClassDesc* GetType() override;

    /// The per-frame change detection: a changed (or dirty) obstacle dirties its old and new
    /// tiles of the static mesh, and of every moving graph it moved against.
    void Update();
    /// Writes the area code into the layer's cells inside the volume (margin of a cell), when the
    /// layer's tile is one it touched on that mesh.
    void RasterizeIntoLayer(dtTileCacheLayer* layer, const dtTileCacheLayerHeader* header, float cellSize,
                            float cellHeight, wypGraphClient* graph) const;
    /// The world bounds overlap the layer's (touching counts).
    bool OverlapsLayer(const dtTileCacheLayerHeader* header) const;

    wypObstacleVolume Volume() const;
    void GetWorldBounds(Vec4* min, Vec4* max) const { Volume().GetWorldBounds(min, max); }
    bool ContainsPoint(Vec4 p) const { return Volume().ContainsPoint(p); }
    Vec4 ClampPoint(Vec4 p) const { return Volume().ClampPoint(p); }
    /// Attachment chain visible and enabled.
    bool IsActive() const;
    bool IsLeashZone() const { return (Record().ZoneFlags & kNavLeashZone) != 0; }
    /// Its record, or one of no volume when the data is shorter than the record (never read past).
    const dc::tNavObstacle& Record() const;

    void SetTouchedTiles(const wypTileCoord* tiles, int32_t count, wypGraphClient* key);
    /// Count 0 when the key has no slot.
    int32_t GetTouchedTiles(wypGraphClient* key, wypTileCoord* out) const;
    /// The bounds grown by 1 overlap the static mesh's tile column (tx, tz).
    bool OverlapsTileColumn(int32_t tileX, int32_t tileZ) const;
    bool HasChanged() const;
    void CacheState();
    bool HasMovedFrom(const Mat44& a, const Mat44& b) const;
    void ForgetGraph(wypGraphClient* graph);

    /// Leash zones containing the point over the active contexts (at most 64).
    static int32_t CollectLeashZonesAt(Vec4 p, wypObstacleClient** out);
    static wypObstacleClient* FindLeashZoneAt(Vec4 p);
    /// The first no-go zone of that client name.
    static wypObstacleClient* FindByName(const char* name);

    wypTileCoord touched[kWypObstacleMeshes][kWypChangedTiles];
    int32_t touchedCount[kWypObstacleMeshes] = {};
    wypGraphClient* touchedKey[kWypObstacleMeshes];
    uint8_t dirty = 0;
    Mat44 cachedWorld;
    float cachedRadius = 0, cachedHeight = 0;
    uint8_t cachedType = 0;
    uint8_t cachedActive = 0;
    uint8_t enabled = 1;
    uint8_t noSlotLogged = 0;
    mutable uint8_t unknownTypeLogged = 0;

private:
    Mat44 CurrentWorld() const;
    int32_t SlotOf(wypGraphClient* key) const;
};

/// The first leash zone of that client name.
wypObstacleClient* wypClient_FindByName(const char* name);
/// The leash zones in search order (active contexts in list order, their obstacles in storage
/// order), at most capacity; how many were written.
int32_t wypClient_CollectLeashZones(wypObstacleClient** out, int32_t capacity);
/// Every obstacle of the active and inactive contexts frees its slot of the graph's mesh.
void wypObstacleClient_ForgetGraph(wypGraphClient* graph);
/// Whether an active no-go zone overlaps the layer (the graph's frame for a moving graph).
bool wypObstacles_OverlapLayer(wypGraphClient* graph, const dtTileCacheLayerHeader* header);
/// The snapshot the tile builds mark from (game thread, while no build job runs).
void wypObstacles_TakeSnapshot();
/// Marks the snapshot's obstacles into the layer of a tile being built (any thread).
void wypObstacles_MarkLayer(wypGraphClient* graph, dtTileCacheLayer* layer,
                            const dtTileCacheLayerHeader* header, float cellSize, float cellHeight);
/// The tiles of a mesh whose bounds overlap the box (at most `capacity`, no duplicates).
int32_t wypNavMesh_QueryTiles(const dtNavMesh* mesh, Vec4 min, Vec4 max, wypTileCoord* out, int32_t capacity);
