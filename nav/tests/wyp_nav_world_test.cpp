// The navigation world: the tile-coordinate set's probing, the pools' choice at their block
// boundaries and an empty pool, a graph alone linked in place with no build job, a dynamic
// graph's private mesh of its layers + 32 tiles, the 101st build job flushing the first 100, two
// overlapping graphs on their prebuilt merged tile and the one that stays back on its own tiles,
// and every kind's live blocks back at zero once the world shuts down.
#include "nav/wyp_server.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "framework/server/svr_client_block.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_tile_coords.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_chunk.h"
#include "testsupport/nav_fixture.h"
#include "tools/wad_writer.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cstring>
#include <vector>

namespace {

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

/// Frame memory on the test's thread, as a worker has for its jobs (tile builds take their
/// temporaries there).
class ThreadFrameMemory {
public:
    ThreadFrameMemory() : block_(kBytes / 8) {
        AllocScope_Push(&scope_, nullptr, kAllocScopeKindThread);
        FrameStack_Init(&stack_, block_.data(), kBytes);
        scope_.frameStack = &stack_;
    }
    ~ThreadFrameMemory() { Mem_PopAllocScope(&scope_); }

private:
    static constexpr uint32_t kBytes = 4u << 20;
    std::vector<uint64_t> block_;
    AllocScope scope_{};
    FrameStackAllocator stack_{};
};

class NavWorldTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        (void)testsupport::NavFixtures(); // built before the navigation hooks are installed
        server = static_cast<wypServer*>(wypServer_Create());
        server->Register();
        contextParm.typeWord = kWypServerId | kSvrContextBit;
    }
    void TearDown() override {
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        delete server; // the world shuts down with it
        for (uint32_t kind = 0; kind < kWypNavAllocKinds; ++kind)
            if (kind != kWypNavAllocFrame) EXPECT_EQ(wypNav_LiveBlocks(kind), 0) << "blocks of kind " << kind;
        PackageTest::TearDown();
    }
    wypGraphClient* Graph(const char* name, const ByteVector& bytes) {
        if (context == nullptr)
            context = static_cast<wypServerContext*>(server->Create(&contextParm, nullptr));
        auto& kept = recordBytes.emplace_back(bytes);
        WadChunkHeader header{};
        header.length = uint32_t(kept.size());
        std::strncpy(header.name, name, sizeof header.name - 1);
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(kept.data()));
        if (parm == nullptr) return nullptr;
        return static_cast<wypGraphClient*>(context->AddClientToContext(parm, nullptr));
    }

    wypServer* server = nullptr;
    wypServerContext* context = nullptr;
    svrMultiClientParm contextParm{};
    std::vector<ByteVector> recordBytes;
};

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

// The fixture's ground and building graphs in packages of their own ("WAD_Ground" brings the
// merged tile of both at (1, 1)): with both active, (1, 1) holds the prebuilt merged tile (no
// Recast build); when the building goes, the ground's own tile comes back there.
TEST_F(NavWorldTest, TwoOverlappingGraphsTakeTheirPrebuiltMergedTileAndTheOneThatStaysGetsItsOwnBack) {
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    struct Package {
        const char* name;
        const char* graph;
        const ByteVector* record;
        const ByteVector* source;
        uint32_t guid;
        bool merged;
    };
    const Package packages[] = {
        {"Ground", "NAV_Ground", &nav.ground.record, &nav.ground.sourceRecord, 0x300, true},
        {"Building", "NAV_Building", &nav.building.record, &nav.building.sourceRecord, 0x700, false}};
    wadContext* loaded[2] = {};
    wypServerContext* contexts[2] = {};
    wypGraphClient* graphs[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Package& p = packages[i];
        const std::string wad = std::string("WAD_") + p.name;
        tools::WadWriter w;
        w.BeginScope(wad.c_str(), 4 << 20, 16)
            .BeginChildren()
            .WadParm(wad.c_str(), tools::MakeGuid(0x1000, 1, 2, 3 + uint32_t(i)), 0, 5,
                     {{kWypServerId, 0, 0, 1}, {kWypServerId, 6, 1, 1}, {kWypServerId, 7, 2, 1}})
            .ClientParm("", {}, restest::Record(kWypServerId, 0, 0, true))
            .EndChildren()
            .BeginContext(wad.c_str())
            .ClientParm(p.graph, tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, p.guid), *p.record)
            .ClientParm((std::string(p.graph) + "_Source").c_str(),
                        tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, p.guid + 0x100), *p.source);
        if (p.merged)
            w.ClientParm((std::string(p.graph) + "_Merged").c_str(),
                         tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, p.guid + 0x200),
                         tools::WaypointRawBlobRecordBytes({nav.merged}));
        w.EndScope();
        Write(p.name, w);
        loaded[i] = LoadSync(p.name);
        ASSERT_NE(loaded[i], nullptr) << p.name;
        wypServerContext* waypoints = contexts[i] = wypServer_PackageContext(loaded[i]);
        ASSERT_NE(waypoints, nullptr) << p.name;
        auto* parm = static_cast<svrClientParm*>(
            wadContext::FindByGuid(loaded[i], Guid{0x5D3A0007, 0x4000, 0x80000000, p.guid}, 0));
        ASSERT_NE(parm, nullptr) << p.name;
        wads->PushContext(loaded[i]);
        graphs[i] = static_cast<wypGraphClient*>(waypoints->AddClientToContext(parm, nullptr));
        wads->PopContext();
        ASSERT_NE(graphs[i], nullptr) << p.name;
        EXPECT_NE(graphs[i]->sourceData, nullptr) << p.name << ": its source meshes were found";
    }
    wypNavWorld& world = wypNavWorld::Get();
    EXPECT_EQ(world.tileCount, 1) << "the ground's package brings one merged entry";
    // How many of the tiles at (x, y) have their data in the graph's tile blob, and how many there are.
    auto ownTilesAt = [&](int32_t x, int32_t y, const wypGraphClient* g, int* total) {
        const dtMeshTile* tiles[8];
        *total = world.staticMesh.mesh->getTilesAt(x, y, tiles, 8);
        int own = 0;
        for (int i = 0; i < *total; ++i)
            own += tiles[i]->data >= g->tileData && tiles[i]->data < g->tileData + g->tileBytes ? 1 : 0;
        return own;
    };
    int total = 0;
    {
        // The clients' activation prepares the merged tiles, the contexts' puts the tiles in.
        svrImmediateScope immediate;
        for (int i = 0; i < 2; ++i) {
            wads->PushContext(loaded[i]);
            EXPECT_TRUE(contexts[i]->ActivateClient(graphs[i]));
            EXPECT_TRUE(server->Activate(contexts[i]));
            wads->PopContext();
        }
    }
    EXPECT_EQ(world.mergedEntriesBuilt, 0) << "the entry was prebuilt";
    EXPECT_EQ(world.jobsRun, 0);
    EXPECT_EQ(ownTilesAt(1, 1, graphs[0], &total) + ownTilesAt(1, 1, graphs[1], &total), 0)
        << "(1, 1) holds the merged tiles";
    EXPECT_EQ(total, int(nav.merged.tiles.size()));
    EXPECT_EQ(ownTilesAt(0, 0, graphs[0], &total), total) << "the ground alone keeps its own tiles";
    EXPECT_GT(total, 0);
    {
        svrImmediateScope immediate;
        EXPECT_TRUE(server->Deactivate(contexts[1]));
    }
    EXPECT_EQ(ownTilesAt(1, 1, graphs[0], &total), total) << "the ground's own tiles are back at (1, 1)";
    EXPECT_GT(total, 0);
    EXPECT_EQ(world.mergedEntriesBuilt, 0);
    {
        svrImmediateScope immediate;
        EXPECT_TRUE(server->Deactivate(contexts[0]));
    }
    EXPECT_EQ(world.staticMesh.TileCount(), 0);
    for (wadContext* package : loaded) Destroy(package);
    EXPECT_EQ(world.tileCount, 0) << "the entry went with the graph that brought it";
}

} // namespace
