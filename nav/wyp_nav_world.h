// The process-wide navigation state the waypoint server owns (`wypNavWorld`, made by its
// constructor and released by its destructor): the static navigation mesh (origin 0, 25 m
// tiles, 2048 tiles of 2048 polygons, room for 1024 dynamic links), the merged-layer (512) and
// scratch (16) tile caches, the tile table of merged entries (2048), the moving graphs (64), the
// dirty-tile list (128), the tile build jobs (100) of the frame's job group, the
// navigation-changed flag, the shared allocator, compressor and mesh process, and the two block
// pools of tile data (300 x 64 KiB, 8 x 128 KiB). Every fixed table is checked before it is
// appended to: the excess is refused with a log line. Main thread; build jobs run on workers and
// write only their own job record.
//
//   wypNavWorld::Init();                                  // with the waypoint server
//   wypNavWorld& world = wypNavWorld::Get();
//   world.staticMesh.TileCount();
//   wypNavWorld::FlushTileJobs();                         // built tiles enter their meshes
#pragma once

#include "nav/tiles/fastlz.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_mesh.h"

#include <cstdint>

class goGameObject;
class wypGraphClient;
struct Mat44;
struct wypRawBlobParm;
struct NavLayerBuildConfig;
class NavLayerBuild;
struct rcHeightfieldLayerSet;
namespace tb::Scheduler {
class JobGroup;
}

constexpr int32_t kWypTileTableCapacity = 2048;
constexpr int32_t kWypMaxEntryLayers = 16;
constexpr int32_t kWypMaxEntryGraphs = 8;
constexpr int32_t kWypMaxMovingGraphs = 64;
constexpr int32_t kWypMaxTileJobs = 100;
constexpr int32_t kWypStaticMeshTiles = 2048;
constexpr int32_t kWypStaticMeshPolys = 2048;
constexpr int32_t kWypStaticMeshLinks = 1024;
constexpr int32_t kWypMergedLayerTiles = 512;
constexpr int32_t kWypScratchTiles = 16;
constexpr uint16_t kWypObstaclesJobKind = 47;
/// RemoveTilesAt's flags: the static mesh's tiles, the merged-layer cache's.
constexpr uint32_t kWypRemoveMeshTiles = 1;
constexpr uint32_t kWypRemoveMergedLayers = 2;

/// One tile coordinate's merged data.
struct wypTileEntry {
    int32_t tileX, tileY;
    int32_t layerCount;
    uint8_t* layers[kWypMaxEntryLayers]; // stored layers, header first (moved form)
    int32_t layerSizes[kWypMaxEntryLayers];
    uint8_t* tiles[kWypMaxEntryLayers];
    int32_t tileSizes[kWypMaxEntryLayers];
    uint64_t refs[kWypMaxEntryLayers];
    int32_t graphCount;
    int32_t flags; // bit 0: the data is a package's
    uint64_t graphIds[kWypMaxEntryGraphs];
    wypGraphClient* owner;
};
constexpr int32_t kWypEntryPackageResident = 1;
static_assert(sizeof(wypTileEntry) == 608);

/// One tile build.
struct wypTileJob {
    dtCompressedTileRef ref;
    uint8_t* data; // built by the job
    int32_t size;
    int32_t linkParameter;
    wypTileCache* cache;
    wypNavMesh* mesh;
    wypGraphClient* owner; // the graph whose tile it is (null for merged tiles)
    wypGraphClient* graph; // the job's argument: a dynamic graph, else null
    dtTileRef previous;    // kept on a rebuild
};

struct wypNavWorld {
    /// Set whenever navigation changes; cleared when the traverse links re-registered their
    /// connections.
    uint8_t navigationChanged = 0;
    uint8_t initialised = 0;

    wypNavMesh staticMesh;
    wypTileCache mergedLayers;
    wypTileCache scratch;
    wypTileEntry* tileTable = nullptr;
    int32_t tileCount = 0;
    int32_t tileCapacity = 0;
    wypGraphClient* movingGraphs[kWypMaxMovingGraphs] = {};
    int32_t movingGraphCount = 0;
    wypTileCoord dirtyTiles[kWypChangedTiles] = {};
    int32_t dirtyCount = 0;
    wypTileJob jobs[kWypMaxTileJobs] = {};
    int32_t jobCount = 0;
    tb::Scheduler::JobGroup* jobGroup = nullptr;
    WypAllocator allocator;
    FastLZCompressor compressor;
    /// The mesh process of builds without connections (entries stored for later activations).
    WypMeshProcess meshProcess;
    /// The off-mesh connections of the tiles: the traverse links write the next list on the game
    /// thread at any time; builds read the current one, which takes the next only while no build
    /// runs (the obstacle task's start, the flush), so a worker never reads a list being written.
    wypOffMeshSet offMeshNext;
    wypOffMeshSet offMeshBuild;
    /// Merged entries built, tile jobs run (for reports and tests).
    int32_t mergedEntriesBuilt = 0;
    int32_t jobsRun = 0;
    /// The counts of the last report line.
    int32_t reportedTiles = 0;
    int32_t reportedPolygons = 0;

    static wypNavWorld& Get();
    /// Pools, the static mesh (hooks for its creation, then for good), the tile table and both
    /// shared tile caches. Main thread, once with the waypoint server.
    static void Init();
    /// The tile table, both shared caches and the static mesh go, the pools are destroyed and
    /// the libraries' own allocators come back.
    static void Shutdown();
    /// The frame's obstacle task, after the contexts' update: every dirty coordinate rebuilt (a
    /// merged rebuild where two static graphs meet, else the graph's own tiles, forced), then the
    /// dynamic graphs' dirty tiles; the navigation-changed flag when anything was; the dirty list
    /// cleared. Its builds (with the off-mesh list published at its start) are flushed later in
    /// the frame.
    static void UpdateObstacles();

    static wypNavMesh* GetStaticNavMesh();
    static wypGraphClient* const* GetMovingGraphs(int32_t* count);
    /// Appends it unless present (refused with a log line when 64 are listed).
    static void AddMovingGraph(wypGraphClient* graph);
    /// The last takes its place.
    static void RemoveMovingGraph(wypGraphClient* graph);
    static WypAllocator* GetAllocator();
    static WypMeshProcess* GetMeshProcess();
    /// The next off-mesh list becomes the builds' one, unless builds are queued (then at the flush).
    static void PublishOffMeshConnections();
    /// Adds a coordinate to the dirty list (at most 128, no duplicates).
    static void AddDirtyTile(int32_t tileX, int32_t tileY);

    // The tile table (wyp_tile_table.cpp).
    static bool AllocTileTable();
    /// Frees every entry's data that is not a package's, then the table.
    static void ClearTileTable();
    /// A new entry of these graphs' ids; null (logged) when the table is full.
    static wypTileEntry* AddTileEntry(int32_t tileX, int32_t tileY, wypGraphClient* const* graphs,
                                      int32_t count);
    /// False (logged) when the entry holds 16 layers.
    static bool AddTileEntryLayer(wypTileEntry* entry, uint8_t* layer, int32_t layerSize, uint8_t* tile,
                                  int32_t tileSize, uint64_t ref);
    /// The entries of a package's merged-tile blob, package-resident and owned by the graph.
    static void RegisterTileEntries(wypGraphClient* owner, wypRawBlobParm* blob);
    /// The first entry of (x, y) whose graph ids are exactly these graphs' (in any order).
    static wypTileEntry* FindMergedTile(int32_t tileX, int32_t tileY, wypGraphClient* const* graphs,
                                        int32_t count);
    /// Removes the entries the graph supplied and the run-time entries that list its id; their
    /// tiles leave the static mesh first.
    static void RemoveTileEntriesOf(wypGraphClient* graph);

    // Tile streaming (wyp_tile_streaming.cpp).
    /// The active static graphs with tiles at (x, y), the excluded one aside (all contexts, and
    /// inactive clients, with the switch); the first 8 go to `out`.
    static int32_t CountGraphsAtTile(wypGraphClient* excluded, int32_t tileX, int32_t tileY,
                                     wypGraphClient** out, bool allContexts);
    static void RemoveTilesAt(int32_t tileX, int32_t tileY, uint32_t flags);
    /// The obstacle task's rebuild of a merged coordinate.
    static void RebuildMergedTileAt(int32_t tileX, int32_t tileY);
    /// The merged entries of every subset of the graphs at the tile's coordinate with the graph.
    static bool BuildMergedTile(wypGraphClient* graph, int32_t sourceColumn, const dtCompressedTile* tile);
    /// The Recast settings of a merged rebuild at the tile's coordinate: the graph's header
    /// values, the heights of the graph and the list.
    static NavLayerBuildConfig MergedLayerConfig(wypGraphClient* graph, wypGraphClient* const* graphs,
                                                 int32_t count, const dtCompressedTile* tile);
    /// The Recast build of one coordinate's layers into `build` (made with MergedLayerConfig):
    /// the graph's source column, then each listed graph's column there. Null when Recast fails.
    static rcHeightfieldLayerSet* RebuildTileLayers(wypGraphClient* graph, wypGraphClient* const* graphs,
                                                    int32_t count, int32_t sourceColumn,
                                                    NavLayerBuild* build);
    /// Queues a build job (flushing first when 100 are pending).
    static void QueueTileJob(const wypTileJob& job);
    /// Submits the queued jobs.
    static void KickTileJobs();
    /// A job's work, on a worker.
    static void BuildTileJob(int32_t index, wypGraphClient* graph);
    /// Waits for the jobs and puts their tiles into their meshes (game thread).
    static void FlushTileJobs();
    /// Marks the obstacles into a layer while its tile is built (the snapshot of the obstacles
    /// taken before the batch's first job; any thread).
    static void MarkObstaclesInLayer(wypGraphClient* graph, dtTileCacheLayer* layer,
                                     const dtTileCacheLayerHeader* header, float cellSize, float cellHeight);
    /// The run report's line of the static mesh ("navigation: N tiles, M polygons") when its
    /// counts differ from the last line's (0 and 0 at the start).
    static void ReportStaticMesh();
};

/// What the waypoint code asks of other subsystems; null answers the neutral value beside it.
/// The application installs the real ones with the waypoint server; tests install doubles.
struct wypNeighbourHooks {
    /// The world matrix of the owner's skeleton root joint, its skeleton's world matrices
    /// brought up to date first; false (null): the owner's world matrix is used.
    bool (*rootJointWorldMatrix)(goGameObject* owner, Mat44* out);
    /// A line of the run report ("waypoints: ..."); null: none.
    void (*report)(const char* text);
};
void wypNeighbours_Set(const wypNeighbourHooks* hooks);
const wypNeighbourHooks& wypNeighbours();
/// The run report's line, formatted (nothing without a report hook).
void wypReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
