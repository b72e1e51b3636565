// The navigation world: the tile-coordinate set's probing, the pools' choice at their block
// boundaries and an empty pool, a graph alone linked in place with no build job, a dynamic
// graph's private mesh of its layers + 32 tiles, the 101st build job flushing the first 100, two
// overlapping graphs on their merged tile (prebuilt or built with Recast) and the one that stays
// back on its own tiles, a merged entry for every subset of four graphs sharing a tile, and every
// kind's live blocks back at zero once the world shuts down.
#include "nav/wyp_server.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "framework/server/svr_client_block.h"
#include "nav/tests/wyp_nav_world_fixture.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_tile_coords.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_chunk.h"
#include "testsupport/nav_fixture.h"
#include "tools/wad_writer.h"

#include <recastnavigation/DetourNavMesh.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using navtest::NavWorldTest;
using navtest::ThreadFrameMemory;
using tools::ByteVector;

TEST(WaypointTileCoords, LinearProbingFromTheKeysLowBitsPastDeletedSlots) {
    EXPECT_EQ(wypTileCoordSet::CapacityFor(0), 2u);
    EXPECT_EQ(wypTileCoordSet::CapacityFor(3), 4u);
    EXPECT_EQ(wypTileCoordSet::CapacityFor(4), 4u);
    EXPECT_EQ(wypTileCoordSet::CapacityFor(5), 8u);
    wypTileCoordSet::Slot slots[4];
    wypTileCoordSet set(slots, 4);
    // (1, 0), (5, 0) and (1, 7) all start at slot 1 (key & 3): they take 1, 2, 3.
    ASSERT_TRUE(set.Insert(1, 0));
    ASSERT_TRUE(set.Insert(5, 0));
    ASSERT_TRUE(set.Insert(1, 7));
    EXPECT_EQ(set.SlotAt(1).key, wypTileCoordSet::Key(1, 0));
    EXPECT_EQ(set.SlotAt(2).key, wypTileCoordSet::Key(5, 0));
    EXPECT_EQ(set.SlotAt(3).key, wypTileCoordSet::Key(1, 7));
    EXPECT_TRUE(set.Insert(5, 0)) << "already there";
    EXPECT_EQ(set.Count(), 3u);
    // A removed slot is marked deleted: the probe goes on past it.
    ASSERT_TRUE(set.Remove(1, 0));
    EXPECT_EQ(set.SlotAt(1).key, wypTileCoordSet::kDeleted);
    EXPECT_TRUE(set.Contains(5, 0));
    EXPECT_TRUE(set.Contains(1, 7));
    EXPECT_FALSE(set.Contains(1, 0));
    // The probe wraps round from slot 3 to 0; the next insert of that start reuses slot 1.
    ASSERT_TRUE(set.Insert(-1, 0)); // key & 3 = 3: slot 3 is taken, 0 is free
    EXPECT_EQ(set.SlotAt(0).key, wypTileCoordSet::Key(-1, 0));
    ASSERT_TRUE(set.Insert(9, 0));
    EXPECT_EQ(set.SlotAt(1).key, wypTileCoordSet::Key(9, 0));
    EXPECT_FALSE(set.Insert(13, 0)) << "full";
    EXPECT_FALSE(set.Insert(0x7fffffff, 0x7fffffff)) << "the empty marker is no key";
    EXPECT_FALSE(set.Insert(0x7ffffffe, 0x7ffffffe)) << "nor the deleted one";
    std::vector<uint64_t> seen;
    set.ForEach([&](int32_t x, int32_t y) { seen.push_back(wypTileCoordSet::Key(x, y)); });
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(NavWorldTest, PoolsTakeRequestsUpToTheirBlocksWithTheHeaderAndTheHeapBeyond) {
    struct Case {
        size_t bytes;
        int32_t hint;
        uint32_t kind;
    };
    const Case cases[] = {
        {1, kWypNavHintPool, kWypNavAllocSmallPool},
        {kWypNavSmallBlockBytes - 16, kWypNavHintPool, kWypNavAllocSmallPool},
        {kWypNavSmallBlockBytes - 15, kWypNavHintPool, kWypNavAllocLargePool}, // rounded to 8, then + 16
        {kWypNavLargeBlockBytes - 16, kWypNavHintPool + 1, kWypNavAllocLargePool},
        {kWypNavLargeBlockBytes - 15, kWypNavHintPool, kWypNavAllocHeap},
        {100, 0, kWypNavAllocHeap},
        {100, kWypNavHintSystem, kWypNavAllocSystem},
    };
    int64_t live[kWypNavAllocKinds]; // the world's own blocks (its mesh and tables on the heap)
    for (uint32_t kind = 0; kind < kWypNavAllocKinds; ++kind) live[kind] = wypNav_LiveBlocks(kind);
    for (const Case& c : cases) {
        void* block = wypNav_Alloc(c.bytes, c.hint);
        ASSERT_NE(block, nullptr) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) & 7u, 0u);
        EXPECT_EQ(wypNav_KindOf(block), c.kind) << c.bytes << " bytes with hint " << c.hint;
        EXPECT_EQ(wypNav_LiveBlocks(c.kind), live[c.kind] + 1);
        std::memset(block, 0xA5, c.bytes); // the whole request is the caller's
        wypNav_Free(block);
        EXPECT_EQ(wypNav_LiveBlocks(c.kind), live[c.kind]);
    }
    // Recast's temporaries (and its outputs while the switch is on) live in frame memory; a thread
    // without any gets heap blocks, never null.
    for (const rcAllocHint hint : {RC_ALLOC_TEMP, RC_ALLOC_PERM}) {
        const bool system = hint == RC_ALLOC_PERM;
        wypNav_SetSystemAllocation(system);
        void* block = wypNav_RecastAlloc(64, hint);
        ASSERT_NE(block, nullptr) << "no frame memory, hint " << int(hint);
        EXPECT_EQ(wypNav_KindOf(block), kWypNavAllocHeap);
        wypNav_Free(block);
        {
            ThreadFrameMemory frame;
            block = wypNav_RecastAlloc(64, hint);
            EXPECT_EQ(wypNav_KindOf(block), kWypNavAllocFrame) << "hint " << int(hint);
            wypNav_Free(block);
        }
        wypNav_SetSystemAllocation(false);
    }
    EXPECT_EQ(wypNav_LiveBlocks(kWypNavAllocHeap), live[kWypNavAllocHeap]);
    // An empty pool answers null: its callers handle that.
    std::vector<void*> large;
    for (uint32_t i = 0; i < kWypNavLargeBlocks; ++i) large.push_back(wypNav_Alloc(100000, kWypNavHintPool));
    for (void* block : large) EXPECT_EQ(wypNav_KindOf(block), kWypNavAllocLargePool);
    EXPECT_EQ(wypNav_Alloc(100000, kWypNavHintPool), nullptr);
    for (void* block : large) wypNav_Free(block);
    EXPECT_EQ(wypNav_LiveBlocks(kWypNavAllocLargePool), live[kWypNavAllocLargePool]);
}

TEST_F(NavWorldTest, AGraphAloneIsLinkedInPlaceWithoutABuildJob) {
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    wypGraphClient* graph = Graph("NAV_Ground", nav.ground.record);
    ASSERT_NE(graph, nullptr);
    wypNavWorld& world = wypNavWorld::Get();
    svrImmediateScope immediate;
    graph->Activate();
    EXPECT_EQ(world.staticMesh.TileCount(), nav.ground.tiles);
    EXPECT_EQ(world.staticMesh.PolygonCount(), nav.ground.polygons);
    EXPECT_EQ(world.jobCount, 0);
    EXPECT_EQ(world.jobsRun, 0);
    EXPECT_EQ(world.mergedEntriesBuilt, 0) << "no other graph shares its coordinates";
    // In place: every tile's data lies in the graph's tile blob.
    const dtNavMesh* mesh = world.staticMesh.mesh;
    for (int32_t i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (tile == nullptr || tile->header == nullptr) continue;
        EXPECT_GE(tile->data, graph->tileData);
        EXPECT_LT(tile->data, graph->tileData + graph->tileBytes);
    }
    graph->Deactivate();
    EXPECT_EQ(world.staticMesh.TileCount(), 0);
}

TEST_F(NavWorldTest, ADynamicGraphGetsAPrivateMeshOfItsLayersAndThirtyTwoTiles) {
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    wypGraphClient* deck = Graph("NAV_Deck", nav.deck.record);
    ASSERT_NE(deck, nullptr);
    ASSERT_EQ(deck->dynamic, 1);
    ASSERT_TRUE(deck->privateMesh.Valid());
    EXPECT_EQ(deck->layersSeen, nav.deck.layers);
    EXPECT_EQ(deck->privateMesh.mesh->getMaxTiles(), nav.deck.layers + 32);
    EXPECT_EQ(deck->privateMesh.maxPolys, 256);
    EXPECT_EQ(deck->privateMesh.linkCapacity, 32);
    EXPECT_NE(deck->tileData, deck->Parm()->tiles) << "a dynamic graph writes links into its own copy";
    EXPECT_EQ(std::memcmp(deck->tileData, deck->Parm()->tiles, deck->tileBytes), 0);
    EXPECT_EQ(deck->Mesh(), &deck->privateMesh);
}

TEST_F(NavWorldTest, TheHundredAndFirstJobFlushesTheFirstHundred) {
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    wypGraphClient* graph = Graph("NAV_Ground", nav.ground.record);
    ASSERT_NE(graph, nullptr);
    const dtTileCache* cache = graph->tileCache.cache;
    ASSERT_NE(cache, nullptr);
    dtCompressedTileRef ref = 0;
    for (int32_t i = 0; i < cache->getTileCount() && ref == 0; ++i)
        if (cache->getTile(i)->header != nullptr) ref = cache->getTileRef(cache->getTile(i));
    ASSERT_NE(ref, 0u);
    ThreadFrameMemory frame;
    wypNavWorld& world = wypNavWorld::Get();
    wypTileJob job{};
    job.ref = ref;
    job.linkParameter = kWypLinkGraph;
    job.cache = &graph->tileCache;
    job.mesh = &world.staticMesh;
    job.owner = graph;
    for (int32_t i = 0; i < kWypMaxTileJobs; ++i) wypNavWorld::QueueTileJob(job);
    EXPECT_EQ(world.jobCount, kWypMaxTileJobs);
    EXPECT_EQ(world.jobsRun, 0);
    EXPECT_EQ(world.staticMesh.TileCount(), 0) << "built tiles wait for the flush";
    wypNavWorld::QueueTileJob(job);
    EXPECT_EQ(world.jobsRun, kWypMaxTileJobs);
    EXPECT_EQ(world.jobCount, 1);
    EXPECT_EQ(world.staticMesh.TileCount(), 1) << "each job rebuilt the same tile in its place";
    wypNavWorld::FlushTileJobs();
    EXPECT_EQ(world.jobsRun, kWypMaxTileJobs + 1);
    EXPECT_EQ(world.jobCount, 0);
    EXPECT_EQ(world.staticMesh.TileCount(), 1);
    const dtTileCacheLayerHeader* header = graph->tileCache.TileOf(ref)->header;
    EXPECT_EQ(world.staticMesh.RemoveTilesAt(header->tx, header->ty), 1);
    EXPECT_EQ(world.staticMesh.TileCount(), 0);
}

// The fixture's ground and building graphs in packages of their own, their merged tile at
// (1, 1) either prebuilt (a raw blob in the ground's package) or built with Recast when the
// building comes: with both active, (1, 1) holds the merged tiles and the merged-layer cache
// their layers; when the building goes, the ground's own tiles come back there.
class NavOverlapTest : public NavWorldTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NavOverlapTest, TwoGraphsShareTheirMergedTileAndTheOneThatStaysGetsItsOwnBack) {
    const bool prebuilt = GetParam();
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    ThreadFrameMemory frame; // the game thread's, where Recast builds
    std::vector<tools::WaypointMergedTileDesc> merged;
    if (prebuilt) merged.push_back(nav.merged);
    const PackagedGraph ground = LoadGraphPackage("Ground", nav.ground, 0, merged);
    const PackagedGraph building = LoadGraphPackage("Building", nav.building, 1);
    ASSERT_NE(ground.graph, nullptr);
    ASSERT_NE(building.graph, nullptr);
    wypNavWorld& world = wypNavWorld::Get();
    EXPECT_EQ(world.tileCount, prebuilt ? 1 : 0) << "the ground's package brings its merged entry";
    ActivatePackaged(ground);
    ActivatePackaged(building);
    EXPECT_EQ(world.mergedEntriesBuilt, prebuilt ? 0 : 1);
    EXPECT_EQ(world.tileCount, 1);
    EXPECT_EQ(world.jobsRun, 0) << "no obstacle: every tile is linked in place";
    wypGraphClient* both[2] = {building.graph, ground.graph};
    const wypTileEntry* entry = wypNavWorld::FindMergedTile(1, 1, both, 2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->flags & 1, prebuilt ? 1 : 0) << "package-resident only when prebuilt";
    EXPECT_GT(entry->layerCount, 0);
    if (prebuilt) EXPECT_EQ(entry->layerCount, int32_t(nav.merged.tiles.size()));
    int total = 0;
    EXPECT_EQ(OwnTilesAt(1, 1, ground.graph, &total) + OwnTilesAt(1, 1, building.graph, &total), 0)
        << "(1, 1) holds the merged tiles";
    EXPECT_EQ(total, entry->layerCount);
    dtCompressedTileRef refs[kWypMaxTilesAt];
    EXPECT_EQ(world.mergedLayers.TilesAt(1, 1, refs, kWypMaxTilesAt), entry->layerCount);
    EXPECT_EQ(OwnTilesAt(0, 0, ground.graph, &total), total) << "the ground alone keeps its own tiles";
    EXPECT_GT(total, 0);
    {
        svrImmediateScope immediate;
        EXPECT_TRUE(server->Deactivate(building.context));
    }
    EXPECT_EQ(OwnTilesAt(1, 1, ground.graph, &total), total) << "the ground's own tiles are back at (1, 1)";
    EXPECT_GT(total, 0);
    EXPECT_EQ(world.mergedLayers.TilesAt(1, 1, refs, kWypMaxTilesAt), 0) << "the merged layers left";
    EXPECT_EQ(world.mergedEntriesBuilt, prebuilt ? 0 : 1) << "nothing new built";
    EXPECT_EQ(world.tileCount, 1) << "the entry stays until one of its graphs is destroyed";
    {
        svrImmediateScope immediate;
        EXPECT_TRUE(server->Deactivate(ground.context));
    }
    EXPECT_EQ(world.staticMesh.TileCount(), 0);
    Destroy(building.package);
    Destroy(ground.package);
    EXPECT_EQ(world.tileCount, 0) << "the entry went with its graphs";
}

INSTANTIATE_TEST_SUITE_P(MergedTile, NavOverlapTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Prebuilt" : "BuiltWithRecast";
                         });

// Four graphs share (1, 1), all with source meshes there. The shed joins with the ground and
// the building active (the tower's package loaded, not active): its merged tiles are built for
// every subset of the 3 others with it, 2^3 - 1 entries, each listing the shed and one subset.
TEST_F(NavWorldTest, AGraphWithThreeOthersAtATileBuildsAMergedEntryForEverySubset) {
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    const PackagedGraph ground = LoadGraphPackage("Ground", nav.ground, 0);
    const PackagedGraph building = LoadGraphPackage("Building", nav.building, 1);
    const PackagedGraph shed = LoadGraphPackage("Shed", nav.shed, 2);
    const PackagedGraph tower = LoadGraphPackage("Tower", nav.tower, 3);
    for (const PackagedGraph* p : {&ground, &building, &shed, &tower}) ASSERT_NE(p->graph, nullptr);
    ThreadFrameMemory frame; // the game thread's, where Recast builds
    // The contexts first: each client's activation then looks the coordinate up (EnsureMergedTile)
    // with the graphs already active.
    ActivatePackaged(ground, true);
    ActivatePackaged(building, true);
    wypNavWorld& world = wypNavWorld::Get();
    EXPECT_EQ(world.mergedEntriesBuilt, 0) << "the building's activation saw the ground alone";
    ActivatePackaged(shed, true);
    EXPECT_EQ(world.mergedEntriesBuilt, 7);
    ASSERT_EQ(world.tileCount, 7);
    const uint64_t others[3] = {ground.graph->graphId, building.graph->graphId, tower.graph->graphId};
    uint32_t masks = 0; // the subsets seen, one bit each
    for (int32_t e = 0; e < world.tileCount; ++e) {
        const wypTileEntry& entry = world.tileTable[e];
        EXPECT_EQ(entry.tileX, 1);
        EXPECT_EQ(entry.tileY, 1);
        EXPECT_EQ(entry.flags & 1, 0) << "built at run time";
        EXPECT_GT(entry.layerCount, 0);
        uint32_t mask = 0;
        bool withShed = false;
        for (int32_t g = 0; g < entry.graphCount; ++g) {
            withShed |= entry.graphIds[g] == shed.graph->graphId;
            for (uint32_t i = 0; i < 3; ++i)
                if (entry.graphIds[g] == others[i]) mask |= 1u << i;
        }
        EXPECT_TRUE(withShed) << "entry " << e;
        EXPECT_EQ(entry.graphCount, std::popcount(mask) + 1) << "entry " << e;
        masks |= 1u << mask;
    }
    EXPECT_EQ(masks, 0xFEu) << "subsets 1 to 7, each once";
    wypGraphClient* list[4] = {ground.graph, tower.graph, shed.graph, building.graph};
    EXPECT_NE(wypNavWorld::FindMergedTile(1, 1, list, 4), nullptr) << "all four, in any order";
    // Looking the coordinate up again builds nothing more.
    shed.graph->EnsureMergedTile(1, 1);
    EXPECT_EQ(world.mergedEntriesBuilt, 7);
    {
        svrImmediateScope immediate;
        for (const PackagedGraph* p : {&shed, &building, &ground})
            EXPECT_TRUE(server->Deactivate(p->context));
    }
    for (const PackagedGraph* p : {&tower, &shed, &building, &ground}) Destroy(p->package);
    EXPECT_EQ(world.tileCount, 0);
}

} // namespace

// A graph header's tile size is a float of the package: one no layer can have (past 255 cells,
// not a number, below one cell) makes a graph of no tiles, never an out-of-range conversion.
TEST_F(NavWorldTest, AGraphWhoseTileSizeNoLayerCanHaveGetsNoTiles) {
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    constexpr uint32_t kTileSizeAt = kWypGraphHeaderOffset + 60;
    for (const float size : {6.25e22f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 256.0f, -3.0f}) {
        SCOPED_TRACE(size);
        ByteVector bytes = nav.ground.record;
        ASSERT_GE(bytes.size(), kTileSizeAt + 4);
        std::memcpy(bytes.data() + kTileSizeAt, &size, 4);
        wypGraphClient* graph = Graph("NAV_BadTileSize", bytes);
        if (graph == nullptr) continue; // refused by the record check: as good
        svrImmediateScope immediate;
        graph->Activate();
        EXPECT_EQ(wypNavWorld::Get().staticMesh.TileCount(), 0);
        graph->Deactivate();
    }
}
