/*
 * Brings the shared navigation state up and down and keeps its small lists: dirty tiles, moving
 * graphs, off-mesh connections. The methods here work on one global object, so a second start
 * first tears down the running one. In a frame UpdateObstacles publishes the off-mesh list, turns
 * the dirty coordinates into tile builds and then lets the dynamic graphs rebuild theirs; the
 * results enter the meshes at FlushTileJobs. Set-up and tear-down keep a fixed order, because
 * memory has to go back through the hooks and pools it came from. The neighbour hooks carry report
 * lines out.
 */
#include "nav/wyp_nav_world.h"

#include "core/system/debug_output.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_seams.h"
#include "nav/wyp_server.h"

#include <cstdarg>
#include <cstdio>

namespace {

wypNavWorld g_world;
// Starts with null hooks, so a report made before wypNeighbours_Set is dropped.
wypNeighbourHooks g_hooks{};

// The shared tile caches' values.
dtTileCacheParams SharedCacheParams(int32_t maxTiles) {
    dtTileCacheParams params{};
    params.cs = 0.2f;
    params.ch = 0.2f;
    params.width = int(kWypTileWorldSize);
    params.height = int(kWypTileWorldSize);
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.85f;
    params.walkableClimb = 0.5f;
    params.maxSimplificationError = 1.0f;
    params.maxTiles = maxTiles;
    // No room for Detour's own obstacles: the areas are marked into the layers by
    // MarkObstaclesInLayer during the tile build.
    params.maxObstacles = 0;
    return params;
}
constexpr float kDetailSampleDistance = 2.0f;
constexpr float kDetailSampleMaxError = 0.5f;

} // namespace

wypNavWorld& wypNavWorld::Get() {
    return g_world;
}

void wypNavWorld::Init() {
    wypNavWorld& w = g_world;
    if (w.initialised != 0) Shutdown();
    w.navigationChanged = 0;
    w.movingGraphCount = 0;
    w.dirtyCount = 0;
    w.jobCount = 0;
    w.jobGroup = nullptr;
    w.mergedEntriesBuilt = 0;
    w.jobsRun = 0;
    w.reportedTiles = 0;
    w.reportedPolygons = 0;
    w.meshProcess.connections = {};
    w.offMeshNext.count = 0;
    w.offMeshBuild.count = 0;
    // 1. The pools, from the current heap.
    if (!wypNav_CreatePools(&w.allocator))
        tb::DebugPrintf("navigation: without its pools, tile data takes the current heap\n");
    // 2. The static mesh, made with the creation hooks.
    wypNav_InstallInitHooks(&w.allocator);
    w.staticMesh.Init(kWypStaticMeshTiles, kWypStaticMeshPolys, kWypStaticMeshLinks);
    // 3. The hooks for good (the obstacle hook is the tile build's: MarkObstaclesInLayer).
    wypNav_InstallHooks(&w.allocator);
    // 4. The tile table.
    AllocTileTable();
    // 5. Both shared tile caches.
    w.mergedLayers.Init(SharedCacheParams(kWypMergedLayerTiles), kDetailSampleDistance, kDetailSampleMaxError,
                        &w.allocator, &w.compressor, &w.meshProcess);
    w.scratch.Init(SharedCacheParams(kWypScratchTiles), kDetailSampleDistance, kDetailSampleMaxError,
                   &w.allocator, &w.compressor, &w.meshProcess);
    w.initialised = 1;
}

void wypNavWorld::Shutdown() {
    wypNavWorld& w = g_world;
    if (w.initialised == 0) return;
    // Queued builds finish first, because they still refer to the caches and the mesh destroyed
    // below.
    FlushTileJobs();
    ClearTileTable();
    w.mergedLayers.Destroy();
    w.scratch.Destroy();
    wypNav_ReleaseQueryObjects(); // made with the hooks that are about to go
    w.staticMesh.Destroy();
    w.movingGraphCount = 0;
    w.dirtyCount = 0;
    // Comes after the table, the caches and the mesh, whose data may still sit in pool blocks.
    wypNav_DestroyPools(&w.allocator);
    wypNav_RestoreHooks();
    w.initialised = 0;
    w.navigationChanged = 0;
    // Counted after the teardown, so a number above zero means a block that was not given back.
    wypReport(
        "navigation: shut down; blocks still held: heap %lld, small pool %lld, large pool %lld, system %lld",
        static_cast<long long>(wypNav_LiveBlocks(kWypNavAllocHeap)),
        static_cast<long long>(wypNav_LiveBlocks(kWypNavAllocSmallPool)),
        static_cast<long long>(wypNav_LiveBlocks(kWypNavAllocLargePool)),
        static_cast<long long>(wypNav_LiveBlocks(kWypNavAllocSystem)));
}

void wypNavWorld::UpdateObstacles() {
    wypNavWorld& w = g_world;
    bool changed = false;
    PublishOffMeshConnections();
    wypServer* server = wypServer_Get();
    // A set navigationChanged enters here even without a dirty tile; the loop then does nothing,
    // but goAI_RefreshNavigationAnchors is still called.
    if (w.dirtyCount != 0 || w.navigationChanged != 0) {
        changed = true;
        wypNavFrameScope scratch;
        for (int32_t i = 0; i < w.dirtyCount; ++i) {
            const wypTileCoord tile = w.dirtyTiles[i];
            wypGraphClient* graphs[kWypMaxEntryGraphs];
            // The count picks the build: 2 or more graphs share the coordinate and need a merged
            // tile, 1 rebuilds its own, 0 leaves nothing to build.
            const int32_t count = CountGraphsAtTile(nullptr, tile.x, tile.y, graphs, false);
            if (count >= 2)
                RebuildMergedTileAt(tile.x, tile.y);
            else if (count == 1)
                graphs[0]->BuildTile(tile.x, tile.y, nullptr, true);
        }
        goAI_RefreshNavigationAnchors();
    }
    if (server != nullptr) {
        for (int32_t c = 0; c < server->activeContexts.count; ++c) {
            auto* context = static_cast<wypServerContext*>(server->activeContexts.entries[c]);
            const uint32_t count = context->ActiveCount(kWypKindGraph);
            for (uint32_t i = 0; i < count; ++i)
                static_cast<wypGraphClient*>(context->ActiveAt(kWypKindGraph, i))
                    ->RebuildDirtyTiles(&changed);
        }
    }
    // The flag is only raised here, not lowered, so a frame without changes leaves an earlier
    // change standing until its reader clears it.
    if (changed) w.navigationChanged = 1;
    w.dirtyCount = 0;
}

wypNavMesh* wypNavWorld::GetStaticNavMesh() {
    return &g_world.staticMesh;
}

wypGraphClient* const* wypNavWorld::GetMovingGraphs(int32_t* count) {
    *count = g_world.movingGraphCount;
    return g_world.movingGraphs;
}

void wypNavWorld::AddMovingGraph(wypGraphClient* graph) {
    wypNavWorld& w = g_world;
    for (int32_t i = 0; i < w.movingGraphCount; ++i)
        if (w.movingGraphs[i] == graph) return;
    // The duplicate search comes first, so adding a listed graph to a full table stays silent.
    if (w.movingGraphCount >= kWypMaxMovingGraphs) {
        tb::DebugPrintf("navigation: %d moving graphs already; '%s' is not moved with its owner\n",
                        kWypMaxMovingGraphs, graph->name);
        return;
    }
    w.movingGraphs[w.movingGraphCount++] = graph;
}

void wypNavWorld::RemoveMovingGraph(wypGraphClient* graph) {
    wypNavWorld& w = g_world;
    for (int32_t i = 0; i < w.movingGraphCount; ++i) {
        if (w.movingGraphs[i] != graph) continue;
        // The last entry fills the gap, so the order is not kept: removing A from A, B, C leaves
        // C, B and clears the third slot.
        w.movingGraphs[i] = w.movingGraphs[--w.movingGraphCount];
        w.movingGraphs[w.movingGraphCount] = nullptr;
        return;
    }
}

WypAllocator* wypNavWorld::GetAllocator() {
    return &g_world.allocator;
}

void wypNavWorld::PublishOffMeshConnections() {
    wypNavWorld& w = g_world;
    // SameAs spares the regrouping copy when the list has not changed.
    if (w.jobCount != 0 || w.offMeshBuild.SameAs(w.offMeshNext)) return;
    w.offMeshBuild.CopyGrouped(w.offMeshNext);
}

WypMeshProcess* wypNavWorld::GetMeshProcess() {
    return &g_world.meshProcess;
}

void wypNavWorld::AddDirtyTile(int32_t tileX, int32_t tileY) {
    wypNavWorld& w = g_world;
    for (int32_t i = 0; i < w.dirtyCount; ++i)
        if (w.dirtyTiles[i].x == tileX && w.dirtyTiles[i].y == tileY) return;
    if (w.dirtyCount >= kWypChangedTiles) {
        tb::DebugPrintf("navigation: 128 dirty tiles already; (%d, %d) is not rebuilt\n", tileX, tileY);
        return;
    }
    w.dirtyTiles[w.dirtyCount++] = {tileX, tileY};
}

void wypNavWorld::ReportStaticMesh() {
    const int32_t tiles = g_world.staticMesh.TileCount();
    const int32_t polygons = g_world.staticMesh.PolygonCount();
    if (tiles == g_world.reportedTiles && polygons == g_world.reportedPolygons) return;
    g_world.reportedTiles = tiles;
    g_world.reportedPolygons = polygons;
    wypReport("navigation: %d tiles, %d polygons", tiles, polygons);
}

void wypNeighbours_Set(const wypNeighbourHooks* hooks) {
    // The table is copied, so the caller need not keep its own; null puts back the empty hooks.
    g_hooks = hooks != nullptr ? *hooks : wypNeighbourHooks{};
}

const wypNeighbourHooks& wypNeighbours() {
    return g_hooks;
}

void wypReport(const char* format, ...) {
    if (g_hooks.report == nullptr) return;
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 255 characters and a terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_hooks.report(text);
}
