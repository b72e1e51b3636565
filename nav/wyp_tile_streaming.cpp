// Tile streaming and merging (parts of wyp_clients.h and wyp_nav_world.h): which tiles sit in
// the navigation meshes for each coordinate, the build jobs and their flush, and the merged
// entries built with Recast from the graphs' source meshes.
#include "core/memory/frame_allocator.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "gameobjects/go_game_object.h"
#include "nav/tiles/nav_layer_build.h"
#include "nav/tiles/nav_layer_record.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_seams.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_server.h"
#include "nav/wyp_tile_coords.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Byte offsets into the header of a graph's parameter record, read by MergedLayerConfig. The
// border is read as an integer and the others as floats, so they have to change together with the
// record layout.
constexpr uint32_t kHeaderLowest = 20;
constexpr uint32_t kHeaderHighest = 32;
constexpr uint32_t kHeaderTileSize = 60;
constexpr uint32_t kHeaderCellSize = 64;
constexpr uint32_t kHeaderCellHeight = 68;
constexpr uint32_t kHeaderWalkableHeight = 72;
constexpr uint32_t kHeaderWalkableRadius = 76;
constexpr uint32_t kHeaderWalkableClimb = 80;
constexpr uint32_t kHeaderSlope = 84;
constexpr uint32_t kHeaderBorder = 104;

// Reads a little-endian float from any byte address. Going through the integer and memcpy avoids
// both an unaligned float read and an aliasing violation.
float F32(const uint8_t* at) {
    const uint32_t bits = LoadLe32(at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

wypNavWorld& World() {
    return wypNavWorld::Get();
}

// A graph's tile coordinates for one operation, in frame memory (the heap when the thread has
// none).
class Coords {
public:
    // Collects each coordinate once, however many layers the cache holds there. The set has at
    // least as many slots as the cache's capacity: a capacity of 100 gives 128 slots of 16 bytes,
    // 2048 bytes in all. When neither the frame nor the heap has room, set_ stays null and ForEach
    // visits nothing.
    explicit Coords(const wypGraphClient* graph) {
        const uint32_t capacity = wypTileCoordSet::CapacityFor(graph->tileCache.Capacity());
        const size_t bytes = sizeof(wypTileCoordSet::Slot) * capacity;
        void* memory = wypNav_FrameAlloc(bytes);
        if (memory == nullptr) memory = heap_ = wypNav_Alloc(bytes, 0);
        if (memory == nullptr) return;
        set_ = new (&storage_) wypTileCoordSet(static_cast<wypTileCoordSet::Slot*>(memory), capacity);
        const dtTileCache* cache = graph->tileCache.cache;
        // The coordinates are copied out up front, so the callbacks work from the set and not from
        // the cache being walked. Slots without a header are free and are skipped.
        for (int32_t i = 0; cache != nullptr && i < cache->getTileCount(); ++i)
            if (const dtTileCacheLayerHeader* header = cache->getTile(i)->header)
                set_->Insert(header->tx, header->ty);
    }
    // heap_ is set only by the fallback; frame memory is given back by scope_.
    ~Coords() { wypNav_Free(heap_); }
    Coords(const Coords&) = delete;
    Coords& operator=(const Coords&) = delete;

    template <class Fn> void ForEach(Fn&& fn) const {
        if (set_ != nullptr) set_->ForEach(fn);
    }

private:
    // Declared first, so it opens before the constructor takes frame memory and closes after the
    // destructor body. A Coords must therefore be the innermost frame user when it goes out of
    // scope.
    wypNavFrameScope scope_;
    alignas(wypTileCoordSet) unsigned char storage_[sizeof(wypTileCoordSet)];
    wypTileCoordSet* set_ = nullptr;
    void* heap_ = nullptr;
};

// A source mesh of a graph's source data, or false when it does not read as one.
bool SourceMeshAt(const wypGraphClient* graph, uint32_t meshAt, NavSourceMesh* out) {
    // The vertices start at byte 36 and the index count follows them directly. With 9 floats
    // (three vertices) the index count is at 36 + 36 = 72 and the indices at 76. The product is
    // taken in 64 bits so that a large count cannot wrap. As the floats fill whole 4-byte units,
    // testing the alignment of the vertices covers the indices too.
    const uint8_t* mesh = graph->sourceData + meshAt;
    out->area = int32_t(LoadLe32(mesh + 28));
    out->floatCount = int32_t(LoadLe32(mesh + 32));
    out->vertices = reinterpret_cast<const float*>(mesh + 36);
    const uint8_t* indices = mesh + 36 + uint64_t(out->floatCount) * 4;
    out->indexCount = int32_t(LoadLe32(indices));
    out->indices = reinterpret_cast<const int32_t*>(indices + 4);
    // The record's check kept every count and index inside the data; Recast reads them as arrays.
    return (reinterpret_cast<uintptr_t>(out->vertices) & 3) == 0;
}

// Rasterises the meshes of one source column of a graph.
bool RasterizeColumn(const wypGraphClient* graph, int32_t column, NavLayerBuild* build) {
    // A graph without source data, or without a column here, adds nothing to the heightfield. That
    // counts as success, so the other graphs of the combination are still built.
    if (graph->sourceData == nullptr || column < 0 || uint32_t(column) >= graph->Parm()->columns) return true;
    const uint8_t* data = graph->sourceData;
    // The data opens with one offset per column. At that offset, the mesh count lies 12 bytes in
    // and the mesh offsets follow from byte 16, all measured from the start of the data.
    const uint32_t at = LoadLe32(data + uint64_t(column) * 4);
    const uint32_t meshes = LoadLe32(data + at + 12);
    for (uint32_t m = 0; m < meshes; ++m) {
        NavSourceMesh mesh;
        if (!SourceMeshAt(graph, LoadLe32(data + at + 16 + uint64_t(m) * 4), &mesh)) {
            tb::DebugPrintf("navigation: a source mesh of graph '%s' is not 4-byte aligned; skipped\n",
                            graph->name);
            continue;
        }
        // No rewind per mesh: the span pools Recast adds to the heightfield while the switch is on
        // come after the areas in the same frame memory; the build's scope frees both.
        auto* areas = static_cast<uint8_t*>(wypNav_FrameAlloc(size_t(mesh.indexCount / 3) + 1));
        if (areas == nullptr || !build->Rasterize(mesh, areas)) return false;
    }
    return true;
}

// The prebuilt tile of a layer of a graph's column, or null.
uint8_t* PrebuiltTile(wypGraphClient* graph, int32_t column, int32_t layer, int32_t* size) {
    // Looks up column, then layer, then tile. The column's block starts with its layer count and
    // one offset per layer, where 0 means no tile was stored. The tile begins with its size, and
    // the pointer returned is just past it, inside the graph's own data, so it must not be freed.
    // `size` is written only on success.
    const wypGraphClientParm* parm = graph->Parm();
    if (graph->tileData == nullptr || column < 0 || uint32_t(column) >= parm->columns || layer < 0)
        return nullptr;
    const uint8_t* blob = graph->tileData;
    const uint32_t at = LoadLe32(blob + uint64_t(column) * 4);
    if (uint32_t(layer) >= LoadLe32(blob + at)) return nullptr;
    const uint32_t tile = LoadLe32(blob + at + 4 + uint64_t(layer) * 4);
    if (tile == 0) return nullptr;
    *size = int32_t(LoadLe32(blob + tile));
    return graph->tileData + tile + 4;
}

// The entry's layers join the merged-layer cache and its tiles the static mesh.
void PlaceEntry(const wypTileEntry& entry, wypGraphClient* owner) {
    wypNavWorld& w = World();
    for (int32_t k = 0; k < entry.layerCount; ++k) {
        // A layer whose magic or version does not match stays out of the cache, but its tile is
        // still added.
        uint8_t* layer = entry.layers[k];
        if (layer != nullptr && LoadLe32(layer) == kNavLayerMagic &&
            int32_t(LoadLe32(layer + 4)) == kNavLayerVersion)
            w.mergedLayers.AddLayer(layer, entry.layerSizes[k], -1, nullptr); // a full cache skips it
        if (entry.tiles[k] == nullptr) continue;
        const int32_t expect[3] = {entry.tileX, entry.tileY, -1};
        // The tile memory belongs to the entry's block, so it is added with the ownership flag
        // false, unlike the job results in FlushTileJobs. The entry can then be placed again after
        // its tiles were removed.
        w.staticMesh.AddTile(entry.tiles[k], entry.tileSizes[k], owner, kWypTileKindMerged, false, 0,
                             kWypLinkMerged, nullptr, expect);
    }
    w.staticMesh.RecordChanged(entry.tileX, entry.tileY);
}

// Fits BuildTileJob to the scheduler's job signature; the index and the graph pointer travel as
// the two 64-bit arguments given to AddJobs.
void BuildTileJobEntry(tb::Scheduler::JobParams*, uint64_t index, uint64_t graph) {
    wypNavWorld::BuildTileJob(int32_t(index), reinterpret_cast<wypGraphClient*>(graph));
}

// The build's user is its job: the graph and the cell sizes of the job's tile cache.
void MarkHook(void* user, dtTileCacheLayer* layer, const dtTileCacheLayerHeader* header) {
    // Casts the build's user pointer back, so NavTile_Build must be given the wypTileJob whenever
    // this hook is passed along.
    const auto* job = static_cast<const wypTileJob*>(user);
    wypNavWorld::MarkObstaclesInLayer(job->graph, layer, header, job->cache->build.cs, job->cache->build.ch);
}

} // namespace

// wypNavWorld

int32_t wypNavWorld::CountGraphsAtTile(wypGraphClient* excluded, int32_t tileX, int32_t tileY,
                                       wypGraphClient** out, bool allContexts) {
    // Lists the static graphs that own a tile at the coordinate, in context and list order. `out`
    // needs room for kWypMaxEntryGraphs entries. The count stops there, so a full result means
    // that many or more. Moving graphs are left out because they build into a mesh of their own.
    wypServer* server = wypServer_Get();
    if (server == nullptr) return 0;
    int32_t count = 0;
    auto consider = [&](svrClientList* client) {
        if (count >= kWypMaxEntryGraphs || client->Kind() != kWypKindGraph) return;
        auto* graph = static_cast<wypGraphClient*>(client);
        if (graph->dynamic != 0 || graph == excluded) return;
        dtCompressedTileRef ref;
        // Room for one reference is enough, as only the presence of a tile matters.
        if (graph->tileCache.TilesAt(tileX, tileY, &ref, 1) > 0) out[count++] = graph;
    };
    auto visit = [&](svrContextBase* base) {
        auto* context = static_cast<wypServerContext*>(base);
        const uint32_t active = context->ActiveCount(kWypKindGraph);
        for (uint32_t i = 0; i < active; ++i) consider(context->ActiveAt(kWypKindGraph, i));
        // With allContexts set, inactive graphs count as well. BuildMergedTile uses this to
        // prepare combinations that become current only when such a graph activates.
        if (allContexts)
            for (svrClientList* c = context->inactive.head; c != nullptr; c = c->next) consider(c);
    };
    for (int32_t i = 0; i < server->activeContexts.count; ++i) visit(server->activeContexts.entries[i]);
    if (allContexts)
        for (int32_t i = 0; i < server->inactiveContexts.count; ++i)
            visit(server->inactiveContexts.entries[i]);
    return count;
}

// Empties a coordinate of the shared structures for every graph at once. Whoever calls it must put
// back what the remaining graphs need there.
void wypNavWorld::RemoveTilesAt(int32_t tileX, int32_t tileY, uint32_t flags) {
    wypNavWorld& w = World();
    if ((flags & kWypRemoveMeshTiles) != 0) w.staticMesh.RemoveTilesAt(tileX, tileY);
    if ((flags & kWypRemoveMergedLayers) != 0) w.mergedLayers.RemoveTilesAt(tileX, tileY);
}

// Rebuilds one coordinate of the static mesh in one of two ways. If the merged cache has layers,
// each becomes a job, which also marks the obstacles. If it has none but a stored entry fits the
// active graphs, that entry's tiles are placed directly. With neither, the mesh is left as it is.
void wypNavWorld::RebuildMergedTileAt(int32_t tileX, int32_t tileY) {
    wypNavWorld& w = World();
    dtCompressedTileRef refs[kWypMaxTilesAt];
    const int32_t layers = w.mergedLayers.TilesAt(tileX, tileY, refs, kWypMaxTilesAt);
    wypGraphClient* graphs[kWypMaxEntryGraphs];
    const int32_t count = CountGraphsAtTile(nullptr, tileX, tileY, graphs, false);
    const wypTileEntry* entry = FindMergedTile(tileX, tileY, graphs, count);
    if (entry != nullptr && layers == 0) {
        // The old tiles leave before the stored ones are added, because the locations must be
        // free.
        w.staticMesh.ClearDynamicLinks();
        RemoveTilesAt(tileX, tileY, kWypRemoveMeshTiles);
        for (int32_t k = 0; k < entry->layerCount; ++k) {
            if (entry->tiles[k] == nullptr) continue;
            const int32_t expect[3] = {tileX, tileY, -1};
            w.staticMesh.AddTile(entry->tiles[k], entry->tileSizes[k], nullptr, kWypTileKindMerged, false, 0,
                                 kWypLinkMerged, nullptr, expect);
        }
    }
    for (int32_t i = 0; i < layers; ++i) {
        // Neither owner nor graph is set, as the layer belongs to a combination of graphs;
        // MarkHook therefore passes a null graph on for these jobs.
        wypTileJob job{};
        job.ref = refs[i];
        job.cache = &w.mergedLayers;
        job.mesh = &w.staticMesh;
        job.linkParameter = kWypLinkMerged;
        QueueTileJob(job);
    }
    // The jobs are only started here. Their tiles reach the mesh at the next FlushTileJobs.
    KickTileJobs();
}

NavLayerBuildConfig wypNavWorld::MergedLayerConfig(wypGraphClient* graph, wypGraphClient* const* graphs,
                                                   int32_t count, const dtCompressedTile* tile) {
    // Cell sizes, agent measures and border come from the one graph. Only the height range is
    // widened to cover the others: 0 to 10 joined with -4 to 6 gives -4 to 10, so no participant's
    // geometry is cut off in height.
    const uint8_t* h = graph->Parm()->header;
    NavLayerBuildConfig config;
    config.tileX = tile->header->tx;
    config.tileY = tile->header->ty;
    config.cs = F32(h + kHeaderCellSize);
    config.ch = F32(h + kHeaderCellHeight);
    config.tileSize = F32(h + kHeaderTileSize);
    config.border = int32_t(LoadLe32(h + kHeaderBorder));
    config.walkableHeight = F32(h + kHeaderWalkableHeight);
    config.walkableRadius = F32(h + kHeaderWalkableRadius);
    config.walkableClimb = F32(h + kHeaderWalkableClimb);
    config.slopeAngle = F32(h + kHeaderSlope);
    config.lowest = F32(h + kHeaderLowest);
    config.highest = F32(h + kHeaderHighest);
    for (int32_t g = 0; g < count; ++g) {
        const uint8_t* other = graphs[g]->Parm()->header;
        config.lowest = std::min(config.lowest, F32(other + kHeaderLowest));
        config.highest = std::max(config.highest, F32(other + kHeaderHighest));
    }
    return config;
}

rcHeightfieldLayerSet* wypNavWorld::RebuildTileLayers(wypGraphClient* graph, wypGraphClient* const* graphs,
                                                      int32_t count, int32_t sourceColumn,
                                                      NavLayerBuild* build) {
    // Rasterises all participants into one heightfield and then splits it into layers. The graph's
    // column is given by the caller, while each other graph numbers its columns itself and looks
    // its own up by coordinate. Null means the build failed.
    if (build->Failed()) return nullptr;
    if (!RasterizeColumn(graph, sourceColumn, build)) return nullptr;
    for (int32_t g = 0; g < count; ++g)
        if (!RasterizeColumn(graphs[g], graphs[g]->SourceColumnAt(build->TileX(), build->TileY()), build))
            return nullptr;
    return build->Finish();
}

bool wypNavWorld::BuildMergedTile(wypGraphClient* graph, int32_t sourceColumn, const dtCompressedTile* tile) {
    // Makes a stored entry for each combination of this graph with the other static graphs at the
    // tile, so that activating or deactivating any of them later finds its entry ready. Nothing is
    // placed in the mesh here. The result is false for a missing tile or a failed build; a full
    // tile table only ends the work early.
    if (tile == nullptr || tile->header == nullptr) return false;
    wypNavWorld& w = World();
    wypNavSystemAllocationScope system;
    const int32_t tileX = tile->header->tx, tileY = tile->header->ty;
    wypGraphClient* found[kWypMaxEntryGraphs];
    const int32_t seen = CountGraphsAtTile(graph, tileX, tileY, found, true);
    // Only graphs whose source meshes reach the coordinate take part; the list with the graph
    // holds at most 8.
    wypGraphClient* others[kWypMaxEntryGraphs];
    // One place is kept free for the graph itself, which is appended to every list below.
    int32_t n = 0;
    for (int32_t i = 0; i < seen; ++i)
        if (found[i]->sourceData != nullptr &&
            found[i]->SourceMeshCount(found[i]->SourceColumnAt(tileX, tileY)) > 0 &&
            n < kWypMaxEntryGraphs - 1)
            others[n++] = found[i];
    bool ok = true;
    // Each bit of the mask selects one other graph, and starting at 1 leaves out the graph on its
    // own, which needs no merging. Three others give masks 1 to 7; mask 5 stands for the first,
    // the third and this graph. The work doubles with every further graph.
    for (uint32_t mask = 1; mask < (1u << n) && ok; ++mask) {
        wypGraphClient* list[kWypMaxEntryGraphs];
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i)
            if ((mask & (1u << i)) != 0) list[count++] = others[i];
        list[count++] = graph;
        // A combination stored earlier, perhaps while another graph was prepared, is not built
        // again.
        if (FindMergedTile(tileX, tileY, list, count) != nullptr) continue;
        // With three others and the table filling up before mask 5, the message says that the work
        // stopped at 4 of 7.
        if (w.tileCount >= w.tileCapacity) {
            tb::DebugPrintf(
                "navigation: the tile table is full; the merged tiles of (%d, %d) stop at %d of %u\n", tileX,
                tileY, int32_t(mask - 1), (1u << n) - 1);
            break;
        }
        // Opened per combination, so the frame memory of one build is returned before the next
        // begins.
        wypNavFrameScope frame;
        NavLayerBuild build(MergedLayerConfig(graph, list, count, tile));
        rcHeightfieldLayerSet* set = RebuildTileLayers(graph, list, count, sourceColumn, &build);
        if (set == nullptr) {
            ok = false;
            break;
        }
        struct Kept {
            uint8_t* layer;
            int32_t layerSize;
            uint8_t* tile;
            int32_t tileSize;
            dtCompressedTileRef ref;
        } kept[kWypMaxEntryLayers];
        int32_t keptCount = 0;
        const int32_t layers = std::min(set->nlayers, kWypMaxEntryLayers);
        for (int32_t k = 0; k < layers; ++k) {
            const rcHeightfieldLayer& source = set->layers[k];
            dtTileCacheLayerHeader header;
            // A layer for which no header can be made is skipped, and the others still count.
            if (!NavLayer_HeaderOf(source, tileX, tileY, k, &header)) continue;
            const size_t cells = size_t(source.width) * size_t(source.height);
            // Three bytes per cell: a layer of 48 by 48 cells takes 6912. The grids are temporary
            // frame memory, whereas the record comes from the heap and has to be freed on each way
            // out.
            auto* grids = static_cast<uint8_t*>(wypNav_FrameAlloc(cells * 3));
            const int32_t capacity = NavLayer_StoredCapacity(source.width, source.height);
            auto* record = static_cast<uint8_t*>(wypNav_Alloc(size_t(capacity), 0));
            if (grids == nullptr || record == nullptr) {
                wypNav_Free(record);
                ok = false;
                break;
            }
            NavLayer_PackGrids(source, grids);
            const int32_t written =
                NavLayer_Write(header, uint32_t(sourceColumn), grids, true, kNavLayerSlack, record, capacity);
            dtCompressedTileRef ref = 0;
            // The scratch cache lends its build parameters and gives the layer a reference, which
            // is stored with the entry. The layer is removed again right after the build, so that
            // the cache is free for the next one.
            if (written < 0 || dtStatusFailed(w.scratch.AddLayer(record, written, sourceColumn, &ref))) {
                wypNav_Free(record);
                continue;
            }
            uint8_t* data = nullptr;
            int32_t size = 0;
            // Stored entries are kept for later activations: no obstacle is marked into them (the
            // obstacle task rebuilds the coordinates obstacles touch).
            const dtStatus built = NavTile_Build(&w.allocator, w.scratch.build, record, written, nullptr,
                                                 nullptr, &w.meshProcess, &data, &size);
            w.scratch.RemoveTile(ref);
            ok = !dtStatusFailed(built);
            // A failed build ends the loop, while a build that succeeds without data only drops
            // this layer, since it has nothing to store.
            if (!ok || data == nullptr) {
                dtFree(data);
                wypNav_Free(record);
                if (!ok) break;
                continue;
            }
            kept[keptCount++] = {record, written, data, size, ref};
        }
        if (keptCount > 0) {
            // One block holds the entry's layers, each followed by its tile (16-aligned, so the
            // layers' grids keep their place).
            size_t bytes = 0;
            // Each size is rounded up to a multiple of 16: a layer of 100 bytes and its tile of
            // 200 take 112 + 208 = 320. The copy loop below has to round in the same way or it
            // would run past the block.
            for (int32_t k = 0; k < keptCount; ++k)
                bytes += ((size_t(kept[k].layerSize) + 15) & ~size_t{15}) +
                         ((size_t(kept[k].tileSize) + 15) & ~size_t{15});
            auto* block = static_cast<uint8_t*>(wypNav_Alloc(bytes, 0));
            // The entry is requested only once its memory exists, so the table never receives an
            // entry without a block. If the table gives none, the block is freed; otherwise it
            // stays with the entry.
            wypTileEntry* entry = block != nullptr ? AddTileEntry(tileX, tileY, list, count) : nullptr;
            if (entry == nullptr) {
                wypNav_Free(block);
            } else {
                uint8_t* at = block;
                for (int32_t k = 0; k < keptCount; ++k) {
                    uint8_t* layer = at;
                    std::memcpy(layer, kept[k].layer, size_t(kept[k].layerSize));
                    at += (size_t(kept[k].layerSize) + 15) & ~size_t{15};
                    uint8_t* data = at;
                    std::memcpy(data, kept[k].tile, size_t(kept[k].tileSize));
                    at += (size_t(kept[k].tileSize) + 15) & ~size_t{15};
                    AddTileEntryLayer(entry, layer, kept[k].layerSize, data, kept[k].tileSize, kept[k].ref);
                }
                ++w.mergedEntriesBuilt;
            }
        }
        // The block holds copies, so the separate layer and tile buffers go whether or not an
        // entry was made. The tile came from the Detour allocator and is returned to that one.
        for (int32_t k = 0; k < keptCount; ++k) {
            dtFree(kept[k].tile);
            wypNav_Free(kept[k].layer);
        }
    }
    return ok;
}

// Adds a tile build to the current batch. The job is copied, so the caller's may be temporary, but
// the cache, mesh and graph it points to must last until the flush. Nothing changes in the mesh
// yet.
void wypNavWorld::QueueTileJob(const wypTileJob& job) {
    wypNavWorld& w = World();
    // The flush resets the count and drops the job group, so the job that follows opens a new
    // batch with a fresh obstacle snapshot. This test has to come before the one for the first
    // job.
    if (w.jobCount >= kWypMaxTileJobs) FlushTileJobs();
    // The first job of a batch: no build runs, so the obstacles the builds mark are taken now.
    if (w.jobCount == 0) wypObstacles_TakeSnapshot();
    const int32_t index = w.jobCount++;
    w.jobs[index] = job;
    w.jobs[index].data = nullptr;
    w.jobs[index].size = 0;
    BumpRange* frame = JobGroup_FrameMemory();
    // The group is made on the first job that can have one: it needs frame memory and a running
    // scheduler. If it cannot be made, the next job tries again.
    if (w.jobGroup == nullptr && frame != nullptr && Scheduler_IsRunning()) {
        if (void* memory = AtomicFrame_Alloc(sizeof(tb::Scheduler::JobGroup)))
            w.jobGroup =
                JobGroup_Construct(memory, frame, kWypObstaclesJobKind, 0, 0, false, "kWypObstaclesTask");
    }
    if (w.jobGroup == nullptr) {
        // No workers (start-up, tests): the job runs here; its tile still waits for the flush.
        BuildTileJob(index, job.graph);
        return;
    }
    uint64_t entry;
    JobEntry_Make(&entry, &BuildTileJobEntry, kWypObstaclesJobKind);
    // The slot is filled before the job is added, since a worker reads it by index.
    w.jobGroup->AddJobs(&entry, uint64_t(index), reinterpret_cast<uint64_t>(job.graph), 1);
}

void wypNavWorld::KickTileJobs() {
    if (tb::Scheduler::JobGroup* group = World().jobGroup) group->Kick();
}

// Builds one tile, on a worker or directly in QueueTileJob. It writes only to its own slot and
// leaves the mesh alone. On every failure the data stays null, which tells FlushTileJobs to keep
// the tile that is already there.
void wypNavWorld::BuildTileJob(int32_t index, wypGraphClient* graph) {
    (void)graph; // the job's record holds it too, for the marking hook
    wypNavWorld& w = World();
    wypTileJob& job = w.jobs[index];
    job.data = nullptr;
    job.size = 0;
    const dtCompressedTile* tile = job.cache->TileOf(job.ref);
    if (tile == nullptr) return; // the reference no longer matches its cache
    wypNavFrameScope scratch;
    wypNavTileDataScope pools;
    uint8_t* data = nullptr;
    int32_t size = 0;
    // The mesh's connections of the list published before the batch (nothing writes it now).
    WypMeshProcess process;
    // Each job has its own process object, because the connections depend on the mesh it builds
    // for.
    process.connections = w.offMeshBuild.Of(job.mesh);
    const dtStatus status = NavTile_Build(&w.allocator, job.cache->build, tile->data, tile->dataSize,
                                          &MarkHook, &job, &process, &data, &size);
    if (dtStatusFailed(status) || data == nullptr) return;
    // A tile with more polygons than the mesh allows is given up here, before the old one has been
    // removed for it.
    if (reinterpret_cast<const dtMeshHeader*>(data)->polyCount > job.mesh->maxPolys) {
        dtFree(data);
        return;
    }
    job.data = data;
    job.size = size;
}

// Ends the batch: waits for the builds, then swaps the tiles into their meshes one by one on the
// calling thread. Code that changes tiles directly calls this first, so that no older result can
// land on top of its change.
void wypNavWorld::FlushTileJobs() {
    wypNavWorld& w = World();
    if (tb::Scheduler::JobGroup* group = w.jobGroup) {
        // Jobs added before a full queue was flushed were not kicked yet.
        if (group->IsKicked() == 0) group->Kick();
        group->Wait(false);
    }
    // The group was placed in frame memory, so the pointer is dropped and not freed. The next
    // batch makes a new one.
    w.jobGroup = nullptr;
    const int32_t count = w.jobCount;
    // Done for the meshes of all jobs before the first tile is exchanged; several jobs may name
    // the same mesh.
    for (int32_t i = 0; i < count; ++i) w.jobs[i].mesh->ClearDynamicLinks();
    for (int32_t i = 0; i < count; ++i) {
        wypTileJob& job = w.jobs[i];
        if (job.data == nullptr) continue;
        const auto* header = reinterpret_cast<const dtMeshHeader*>(job.data);
        // Detour does not accept a tile where one already exists, so the old tile at the same
        // place and layer goes first.
        job.mesh->RemoveTileAt(header->x, header->y, header->layer);
        const uint8_t kind = job.linkParameter == kWypLinkGraph ? kWypTileKindGraph : kWypTileKindMerged;
        const dtTileRef previous = job.previous;
        // Passing the previous reference asks Detour to put the tile back in its old slot, which
        // keeps polygon references held elsewhere valid.
        dtStatus status = job.mesh->AddTile(job.data, job.size, job.owner, kind, true, previous,
                                            uint8_t(job.linkParameter), nullptr);
        // The old slot may be taken. A tile under a new reference is better than a hole, so the
        // add is repeated with 0, which lets the mesh choose.
        if (dtStatusFailed(status) && previous != 0)
            status = job.mesh->AddTile(job.data, job.size, job.owner, kind, true, 0,
                                       uint8_t(job.linkParameter), nullptr);
        // The mesh owns the data only after a successful add; otherwise it is still ours to free.
        if (dtStatusFailed(status)) dtFree(job.data);
        job.data = nullptr;
    }
    w.jobsRun += count;
    w.jobCount = 0;
    // Runs for an empty batch as well, whereas the anchors are refreshed only when there were
    // jobs.
    PublishOffMeshConnections();
    if (count > 0) goAI_RefreshNavigationAnchors();
}

void wypNavWorld::MarkObstaclesInLayer(wypGraphClient* graph, dtTileCacheLayer* layer,
                                       const dtTileCacheLayerHeader* header, float cellSize,
                                       float cellHeight) {
    wypObstacles_MarkLayer(graph, layer, header, cellSize, cellHeight);
}

// wypGraphClient

void wypGraphClient::BuildTile(int32_t tileX, int32_t tileY, const dtTileRef* previous, bool force) {
    // Brings all layers of a coordinate into the graph's mesh. A layer uses its prebuilt tile
    // unless an obstacle overlaps it or `force` is set; prebuilt tiles go in at once, the rest as
    // jobs that need a flush. If given, `previous` runs parallel to the references TilesAt returns
    // and holds the tile reference each layer should keep, 0 for none.
    wypNavMesh* mesh = Mesh();
    dtCompressedTileRef refs[kWypMaxTilesAt];
    const int32_t count = tileCache.TilesAt(tileX, tileY, refs, kWypMaxTilesAt);
    for (int32_t i = 0; i < count; ++i) {
        const dtCompressedTile* tile = tileCache.TileOf(refs[i]);
        const bool touched = force || wypObstacles_OverlapLayer(this, tile->header);
        const int32_t layer = tile->header->tlayer;
        int32_t size = 0;
        uint8_t* prebuilt = touched ? nullptr : PrebuiltTile(this, tileCache.ColumnOf(refs[i]), layer, &size);
        const dtTileRef keep = previous != nullptr ? previous[i] : 0;
        if (prebuilt != nullptr) {
            // The same order as in FlushTileJobs: links cleared, old tile removed, new one added,
            // with a second try without the old reference.
            mesh->ClearDynamicLinks();
            mesh->RemoveTileAt(tileX, tileY, layer);
            const int32_t expect[3] = {tileX, tileY, layer};
            dtStatus status = mesh->AddTile(prebuilt, size, this, kWypTileKindGraph, false, keep,
                                            kWypLinkGraph, nullptr, expect);
            if (dtStatusFailed(status) && keep != 0)
                status = mesh->AddTile(prebuilt, size, this, kWypTileKindGraph, false, 0, kWypLinkGraph,
                                       nullptr, expect);
            if (!dtStatusFailed(status)) continue;
            // A prebuilt tile the mesh refused is built from its layer instead.
        }
        wypTileJob job{};
        job.ref = refs[i];
        job.cache = &tileCache;
        job.mesh = mesh;
        job.owner = this;
        // Only a moving graph names itself here, while `owner` is set for both sorts; the marking
        // hook receives this pointer.
        job.graph = dynamic != 0 ? this : nullptr;
        job.linkParameter = kWypLinkGraph;
        job.previous = keep;
        wypNavWorld::QueueTileJob(job);
    }
    wypNavWorld::KickTileJobs();
}

// Brings the graph's tiles into use. A moving graph builds its own mesh once and is then listed as
// moving. A static graph shares its coordinates with others, so each is emptied and filled anew
// for the set of graphs now on it.
void wypGraphClient::Activate() {
    wypNavWorld::FlushTileJobs();
    wypNavWorld& w = World();
    if (dynamic != 0) {
        if (prepared == 0) {
            Coords coords(this);
            Mat44 world = Mat44_Identity();
            if (owner != nullptr) owner->transform.GetWorldMatrix(&world);
            // Keeps the inverse of the owner's placement at the first activation. Without an
            // owner, the identity is used. `prepared` stops later activations from replacing it or
            // building the tiles again.
            Mat44_InverseAffine(&reference, world);
            // The first layer sets the bounds and later ones widen them: lower x values of 2 and
            // then -3 leave -3. The flag avoids relying on what localMin and localMax held before.
            bool first = true;
            coords.ForEach([&](int32_t x, int32_t y) {
                BuildTile(x, y, nullptr, false);
                wypNavWorld::FlushTileJobs();
                dtCompressedTileRef refs[kWypMaxTilesAt];
                const int32_t count = tileCache.TilesAt(x, y, refs, kWypMaxTilesAt);
                for (int32_t i = 0; i < count; ++i) {
                    const dtTileCacheLayerHeader* h = tileCache.TileOf(refs[i])->header;
                    for (int a = 0; a < 3; ++a) {
                        localMin[a] = first ? h->bmin[a] : std::min(localMin[a], h->bmin[a]);
                        localMax[a] = first ? h->bmax[a] : std::max(localMax[a], h->bmax[a]);
                    }
                    first = false;
                }
            });
            prepared = 1;
        }
        wypNavWorld::AddMovingGraph(this);
    } else {
        EnsureGraphId();
        w.staticMesh.ClearDynamicLinks();
        Coords coords(this);
        coords.ForEach([&](int32_t x, int32_t y) {
            wypNavWorld::RemoveTilesAt(x, y, kWypRemoveMeshTiles | kWypRemoveMergedLayers);
            wypGraphClient* list[kWypMaxEntryGraphs];
            // The graph is left out of the count and appended by hand, so it appears exactly once
            // whether or not the active list already has it.
            int32_t count = wypNavWorld::CountGraphsAtTile(this, x, y, list, false);
            // With the list full there is no place for this graph. The return leaves only this
            // coordinate, and the loop goes on with the next.
            if (count >= kWypMaxEntryGraphs) {
                tb::DebugPrintf("navigation: (%d, %d) holds %d graphs besides '%s'; it is left empty\n", x, y,
                                count, name);
                return;
            }
            list[count++] = this;
            // Alone on the coordinate, the graph uses its own tiles and needs no merged entry.
            if (count == 1) {
                BuildTile(x, y, nullptr, false);
                wypNavWorld::FlushTileJobs();
                return;
            }
            const wypTileEntry* entry = wypNavWorld::FindMergedTile(x, y, list, count);
            // The entry is normally there from PrepareMergedTiles. When it is not, it is built now
            // and looked up again, because BuildMergedTile reports success but does not return the
            // entry.
            if (entry == nullptr && sourceData != nullptr) {
                dtCompressedTileRef first;
                if (tileCache.TilesAt(x, y, &first, 1) > 0)
                    wypNavWorld::BuildMergedTile(this, SourceColumnAt(x, y), tileCache.TileOf(first));
                entry = wypNavWorld::FindMergedTile(x, y, list, count);
            }
            if (entry != nullptr) PlaceEntry(*entry, this); // none: the coordinate stays empty
        });
    }
    w.navigationChanged = 1;
}

// Takes the graph out of use. A moving graph leaves the moving list and the obstacles and traverse
// links that refer to it are told. For a static graph, each coordinate is emptied and then
// refilled for the graphs that stay.
void wypGraphClient::Deactivate() {
    wypNavWorld::FlushTileJobs();
    wypNavWorld& w = World();
    if (dynamic != 0) {
        wypNavWorld::RemoveMovingGraph(this);
        wypObstacleClient_ForgetGraph(this);
        WypTraverseLinks_RelocateOnMesh(this);
    } else {
        w.staticMesh.ClearDynamicLinks();
        Coords coords(this);
        coords.ForEach([&](int32_t x, int32_t y) {
            wypNavWorld::RemoveTilesAt(x, y, kWypRemoveMeshTiles | kWypRemoveMergedLayers);
            wypGraphClient* list[kWypMaxEntryGraphs];
            int32_t count = wypNavWorld::CountGraphsAtTile(this, x, y, list, false);
            if (count < 2) {
                if (count == 1) {
                    // A single remaining graph gets its own tiles back, built from its prebuilt
                    // data or its layers.
                    list[0]->BuildTile(x, y, nullptr, false);
                    wypNavWorld::FlushTileJobs();
                }
                return;
            }
            const wypTileEntry* entry = wypNavWorld::FindMergedTile(x, y, list, count);
            if (entry == nullptr) {
                // Graphs whose source meshes do not reach here stand on their own tiles.
                int32_t kept = 0;
                // Splits the remaining graphs: those with source data but no mesh here get their
                // own tiles, and the others move to the front of the list for a second lookup.
                // From A, B and C, with B lacking meshes, A and C remain and the count becomes 2.
                // Writing in place works because `kept` never passes `g`.
                for (int32_t g = 0; g < count; ++g) {
                    wypGraphClient* other = list[g];
                    if (other->sourceData != nullptr &&
                        other->SourceMeshCount(other->SourceColumnAt(x, y)) == 0) {
                        other->BuildTile(x, y, nullptr, false);
                        wypNavWorld::FlushTileJobs();
                        dtCompressedTileRef refs[kWypMaxTilesAt];
                        const int32_t n = other->tileCache.TilesAt(x, y, refs, kWypMaxTilesAt);
                        for (int32_t i = 0; i < n; ++i) {
                            const dtCompressedTile* tile = other->tileCache.TileOf(refs[i]);
                            // The graph's layers also join the merged cache, so a later
                            // RebuildMergedTileAt finds them and builds the coordinate from
                            // layers.
                            w.mergedLayers.AddLayer(tile->data, tile->dataSize,
                                                    other->tileCache.ColumnOf(refs[i]), nullptr);
                        }
                        continue;
                    }
                    list[kept++] = other;
                }
                count = kept;
                entry = wypNavWorld::FindMergedTile(x, y, list, count);
            }
            if (entry == nullptr) return; // the coordinate keeps what was built on its own
            PlaceEntry(*entry, this);
            // Stored entries carry no obstacles, so the coordinate is put up for rebuilding to
            // have the current ones marked.
            wypNavWorld::AddDirtyTile(x, y);
        });
        WypTraverseLinks_RefreshNavConnections();
    }
    w.navigationChanged = 1;
    wypNavWorld::ReportStaticMesh();
}

void wypGraphClient::PrepareMergedTiles() {
    if (dynamic != 0) {
        wypNavWorld::AddMovingGraph(this);
        return;
    }
    // Only makes sure that entries exist; the tiles are placed later by Activate. The traverse
    // links and anchors are refreshed after all coordinates are done. A moving graph never merges
    // and is just listed.
    wypNavWorld::Get().staticMesh.ClearDynamicLinks();
    graphId = 0;
    EnsureGraphId();
    Coords coords(this);
    coords.ForEach([&](int32_t x, int32_t y) { EnsureMergedTile(x, y); });
    WypTraverseLinks_RefreshNavConnections();
    WypTraverseLinks_RebuildTransferGraph();
    goAI_RefreshNavigationAnchors();
}

void wypGraphClient::EnsureMergedTile(int32_t tileX, int32_t tileY) {
    if (dynamic != 0) return;
    wypGraphClient* list[kWypMaxEntryGraphs];
    // Nobody is excluded, so this graph is in the list only when it is already in an active list.
    // Fewer than two graphs means there is nothing to merge.
    const int32_t count = wypNavWorld::CountGraphsAtTile(nullptr, tileX, tileY, list, false);
    if (count < 2 || wypNavWorld::FindMergedTile(tileX, tileY, list, count) != nullptr) return;
    const int32_t column = SourceColumnAt(tileX, tileY);
    // Without source meshes on this coordinate the graph has nothing to add to a merged build.
    if (sourceData == nullptr || SourceMeshCount(column) == 0) return;
    dtCompressedTileRef first;
    if (tileCache.TilesAt(tileX, tileY, &first, 1) == 0) return;
    wypNavFrameScope frame;
    wypNavWorld::BuildMergedTile(this, column, tileCache.TileOf(first));
}

void wypGraphClient::RebuildDirtyTiles(bool* changed) {
    // `changed` is only ever set to true, so one flag can be passed to several graphs in turn.
    // Static graphs return here, as their changes go through RebuildMergedTileAt.
    if (dynamic == 0 || dirtyCount == 0) return;
    *changed = true;
    wypNavFrameScope scratch;
    for (int32_t i = 0; i < dirtyCount; ++i) {
        const wypTileCoord tile = dirtyTiles[i];
        dtCompressedTileRef refs[kWypMaxTilesAt];
        const int32_t count = tileCache.TilesAt(tile.x, tile.y, refs, kWypMaxTilesAt);
        if (count == 0) continue;
        // The rebuilt tiles keep the references their layers' tiles have now.
        dtTileRef previous[kWypMaxTilesAt] = {};
        // Filled in the order of `refs`, which BuildTile obtains again with the same call, so the
        // indices match. Where the private mesh has no tile, the reference is 0 and the mesh picks
        // a slot.
        for (int32_t k = 0; k < count; ++k) {
            const dtCompressedTile* compressed = tileCache.TileOf(refs[k]);
            if (compressed != nullptr && privateMesh.Valid())
                previous[k] = privateMesh.mesh->getTileRefAt(tile.x, tile.y, compressed->header->tlayer);
        }
        // Forced, because a tile that an obstacle has just left no longer overlaps anything yet
        // must still be rebuilt. The results wait for the next flush.
        BuildTile(tile.x, tile.y, previous, true);
    }
    dirtyCount = 0;
}
