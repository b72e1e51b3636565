// Navigation obstacles on the fixture's ground: an unmoved obstacle dirties nothing and a moved
// one its old and new tiles; one riding a moving graph leaves that graph's tiles alone; the
// obstacle task rebuilds only the dirty coordinates (nothing when clean) and the zone flags
// decide what is left of the ground under the volume; a leash zone cuts nothing, is found by
// name and by position, is listed in search order and, going, leaves the AIs keeping it; the ninth mesh keeps
// no list; and queries on the workers through frames in which the obstacle task's builds run beside them, an
// obstacle moves and a graph joins, while a traverse link's location jobs run beside them (the case the
// ThreadSanitizer tree runs).
#include "nav/wyp_obstacle_client.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/tests/job_test_support.h"
#include "framework/schema/schema.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/tests/go_test_support.h"
#include "nav/tests/wyp_nav_world_fixture.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_traverse_link.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/waypoint_records.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using navtest::NavWorldTest;
using navtest::ThreadFrameMemory;
using tools::ByteVector;

// Each test starts with the ground graph active in the world's static mesh. The tests place
// obstacles on objects of their own, run the updates by hand, then look at the dirty list, the job
// counter or what a query finds. A built tile enters its mesh at FlushTileJobs, so a test that
// queries after an update has to flush first.
class ObstacleTest : public NavWorldTest {
protected:
    void SetUp() override {
        NavWorldTest::SetUp();
        dc::InstallSchema();
        ground = Graph("NAV_Ground", testsupport::NavFixtures().ground.record);
        ASSERT_NE(ground, nullptr);
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(ground)); // its context's activation puts its tiles in
        ASSERT_TRUE(server->Activate(context));
        // Without tiles GroundAt would find nothing anywhere, and the checks that an obstacle cut
        // the ground would pass for the wrong reason.
        ASSERT_GT(wypNavWorld::Get().staticMesh.TileCount(), 0);
    }
    void TearDown() override {
        {
            svrImmediateScope immediate;
            // The clients were added with pointers to their owner objects, so the contexts go
            // before the objects are cleared. Two tests have already destroyed the contexts in
            // their own bodies; for them this runs again with none left.
            server->DestroyAllContexts();
        }
        objects.clear();
        NavWorldTest::TearDown();
    }
    /// An active obstacle "OBS_<name>" on an object of its own.
    wypObstacleClient* Obstacle(const char* name, uint8_t type, uint8_t flags, const Mat44& placement) {
        goGameObject* owner = MakeObject(name, placement);
        // The record goes into the fixture's recordBytes, not a local, so the pointer given to
        // CreateClientParm stays good after this function returns.
        auto& kept = recordBytes.emplace_back(tools::WaypointObstacleRecordBytes(type, flags));
        WadChunkHeader header{};
        header.length = uint32_t(kept.size());
        // The prefix belongs to the chunk name alone: an obstacle made here as "Arena" is found
        // again as "Arena", not "OBS_Arena".
        std::snprintf(header.name, sizeof header.name, "OBS_%s", name);
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(kept.data()));
        // A refused record or client comes back as null, which the callers assert on before using
        // the obstacle.
        if (parm == nullptr) return nullptr;
        auto* obstacle = static_cast<wypObstacleClient*>(context->AddClientToContext(parm, owner));
        if (obstacle == nullptr) return nullptr;
        svrImmediateScope immediate;
        context->ActivateClient(obstacle);
        return obstacle;
    }
    // The rows carry the scale and the last one the position: size along x and z, 2 along y, with
    // the origin at y = -0.5. The tests use the same placement for boxes and cylinders.
    static Mat44 Box(float x, float z, float size) {
        return Mat44_FromRows(Vec4_Set(size, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, size, 0),
                              Vec4_Set(x, -0.5f, z, 1));
    }
    // The coordinates keep the order in which the world listed them, so comparing with a vector
    // checks the order and the absence of duplicates as well as the set.
    static std::vector<std::pair<int, int>> Dirty() {
        const wypNavWorld& w = wypNavWorld::Get();
        std::vector<std::pair<int, int>> out;
        for (int32_t i = 0; i < w.dirtyCount; ++i) out.emplace_back(w.dirtyTiles[i].x, w.dirtyTiles[i].y);
        return out;
    }
    /// The ground polygon under (x, z) that the filter lets through, or 0.
    uint64_t GroundAt(float x, float z, const wypNavQueryFilter& filter) {
        wypNavQuery query;
        const NavMeshLocation l =
            query.FindNearestPoint(Vec4_Set(x, 0.2f, z, 1), Vec4_Set(0.1f, 1, 0.1f, 0), filter);
        // The search box reaches a little sideways, so beside a hole it can return a point on the
        // hole's edge. A point 0.05 or more away from the place asked for counts as no ground
        // there.
        return std::fabs(l.x - x) < 0.05f && std::fabs(l.z - z) < 0.05f ? l.polygon : 0;
    }

    // As a member it is there before SetUp runs and until TearDown has ended, so activation, tile
    // builds and queries on the test's thread all have frame memory.
    ThreadFrameMemory frame;
    wypGraphClient* ground = nullptr;
};

TEST_F(ObstacleTest, AnUnmovedObstacleDirtiesNothingAndAMovedOneItsOldAndNewTiles) {
    wypObstacleClient* rock = Obstacle("Rock", kObstacleBox, 0, Box(5, 5, 2));
    ASSERT_NE(rock, nullptr);
    wypNavWorld& w = wypNavWorld::Get();
    w.dirtyCount = 0;
    rock->Update(); // its activation set it dirty
    // The box at (5, 5) lies within one tile, (0, 0). The first update reports it although nothing
    // moved, because no update had yet done so since the activation.
    EXPECT_EQ(Dirty(), (std::vector<std::pair<int, int>>{{0, 0}}));
    w.dirtyCount = 0;
    rock->Update();
    EXPECT_TRUE(Dirty().empty()) << "nothing changed";
    // From x = 5 to x = 30 the box leaves tile (0, 0) for tile (1, 0). Both need a rebuild: the
    // new one to be cut, the old one to get its ground back.
    Place(rock->owner, Box(30, 5, 2));
    rock->Update();
    EXPECT_EQ(Dirty(), (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}})) << "the new tile, then the old";
    w.dirtyCount = 0;
    // A move of 0.001 along z stays in tile (1, 0), which is now both the old and the new tile and
    // is still listed once.
    Place(rock->owner, Box(30, 5.001f, 2));
    rock->Update();
    EXPECT_EQ(Dirty(), (std::vector<std::pair<int, int>>{{1, 0}})) << "any move counts";
    // Disabled: its tiles are dirtied once more, then nothing.
    w.dirtyCount = 0;
    rock->enabled = 0;
    rock->Update();
    EXPECT_EQ(Dirty().size(), 1u);
    wypTileCoord tiles[kWypChangedTiles];
    // The null key stands for the world's static mesh. The ground's tiles live in that mesh, so
    // the ground graph has no list under its own pointer; a graph with a private mesh, such as the
    // deck, is the kind that serves as a key.
    EXPECT_EQ(rock->GetTouchedTiles(nullptr, tiles), 1);
    EXPECT_EQ(rock->GetTouchedTiles(ground, tiles), 0) << "no slot for that key";
}

TEST_F(ObstacleTest, TheTaskRebuildsOnlyTheDirtyCoordinatesAndTheZoneFlagsDecideTheArea) {
    // The filters differ in their second argument alone: with kNavNoEnemy there, noEnemies passes
    // over ground that carries this flag, while all still finds it.
    wypNavQueryFilter all(0xFFFF, 0, 0xFFFF, 0), noEnemies(0xFFFF, kNavNoEnemy, 0xFFFF, 0);
    ASSERT_NE(GroundAt(5, 30, all), 0u);
    wypNavWorld& w = wypNavWorld::Get();
    struct Case {
        uint8_t flags;
        bool ground, forEnemies;
    } cases[] = {{0, false, false}, {7, false, false}, {1, true, false}, {2, true, true}};
    for (const Case& c : cases) {
        const dtMeshTile* before[kWypMaxTilesAt];
        w.staticMesh.mesh->getTilesAt(1, 1, before, kWypMaxTilesAt);
        // jobsRun keeps counting over the whole test, so each case compares it with the value from
        // just before its own zone.
        const int32_t jobs = w.jobsRun;
        wypObstacleClient* zone = Obstacle("Zone", kObstacleBox, c.flags, Box(5, 30, 4));
        ASSERT_NE(zone, nullptr);
        // The update runs the obstacle task, which queues the builds; the flush after it puts the
        // new tiles into the mesh. Before the flush the queries below would still see the old
        // ground.
        server->Update(nullptr);
        wypNavWorld::FlushTileJobs();
        dtCompressedTileRef refs[kWypMaxTilesAt];
        // One job is run for each layer the ground's tile cache holds at the coordinate, so the
        // expected number is read from the cache instead of being written down.
        EXPECT_EQ(w.jobsRun - jobs, ground->tileCache.TilesAt(0, 1, refs, kWypMaxTilesAt))
            << "only tile (0, 1) was built";
        const dtMeshTile* after[kWypMaxTilesAt];
        w.staticMesh.mesh->getTilesAt(1, 1, after, kWypMaxTilesAt);
        EXPECT_EQ(before[0], after[0]) << "an untouched tile keeps its data";
        EXPECT_EQ(GroundAt(5, 30, all) != 0, c.ground) << "flags " << int(c.flags);
        EXPECT_EQ(GroundAt(5, 30, noEnemies) != 0, c.forEnemies) << "flags " << int(c.flags);
        EXPECT_NE(GroundAt(5, 37, all), 0u) << "beyond the box";
        // Gone again: its tiles come back whole.
        {
            svrImmediateScope immediate;
            // Going inactive dirties the zone's tiles again, so the next update rebuilds them
            // without it. Each case needs this, since all four zones stand at the same place.
            context->DeactivateClient(zone);
            context->RemoveClient(zone);
        }
        server->Update(nullptr);
        wypNavWorld::FlushTileJobs();
        // noEnemies is the stricter filter, so ground found with it shows that neither a hole nor
        // the mark of flag 1 was left behind.
        EXPECT_NE(GroundAt(5, 30, noEnemies), 0u);
    }
    // Clean: no dirty tile, the flag clear, nothing built.
    w.navigationChanged = 0;
    // The flag was cleared by hand just above, after the loop's rebuilds, so finding it still 0
    // below shows that an update with no dirty tile does not set it.
    const int32_t jobs = w.jobsRun;
    server->Update(nullptr);
    wypNavWorld::FlushTileJobs();
    EXPECT_EQ(w.jobsRun, jobs);
    EXPECT_EQ(w.navigationChanged, 0);
}

// The deck is a dynamic graph with a mesh and a dirty list of its own, while the ground under it
// uses the world's. One obstacle is tracked against both, and each list is checked separately:
// what counts as a move for the ground may be none for the deck.
TEST_F(ObstacleTest, AnObstacleRidingAMovingGraphLeavesItsTilesAlone) {
    goGameObject* boat = MakeObject("GO_Boat", gotest::Translation(0, 0, 0));
    const ByteVector& record = recordBytes.emplace_back(testsupport::NavFixtures().deck.record);
    WadChunkHeader header{};
    header.length = uint32_t(record.size());
    std::strncpy(header.name, "NAV_Deck", sizeof header.name - 1);
    svrClientParm* parm =
        context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record.data()));
    ASSERT_NE(parm, nullptr);
    auto* deck =
        static_cast<wypGraphClient*>(context->AddClientToContext(parm, boat)); // it moves with the boat
    ASSERT_NE(deck, nullptr);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(deck));
        deck->Activate(); // what its context's activation does
    }
    wypNavWorld::FlushTileJobs();
    deck->UpdateWorldToLocal();
    wypObstacleClient* crate = Obstacle("Crate", kObstacleCylinder, 0, Box(3, 3, 0.5f));
    ASSERT_NE(crate, nullptr);
    crate->Update();
    EXPECT_GT(deck->dirtyCount, 0) << "its activation dirties the deck's tiles too";
    // Both lists are emptied, so what they hold after the next update comes from the moves below
    // and not from the activation.
    deck->dirtyCount = 0;
    wypNavWorld::Get().dirtyCount = 0;

    // Boat and crate both move by 3 along x, so on the deck the crate stays at 6 - 3 = 3. The
    // crate is updated before the deck refreshes its matrix; measured with the old one it would
    // seem to be at 6 and would dirty the deck.
    Place(boat, gotest::Translation(3, 0, 0));
    Place(crate->owner, Box(6, 3, 0.5f));
    crate->Update();
    deck->UpdateWorldToLocal();
    EXPECT_EQ(deck->dirtyCount, 0) << "the same place on the deck";
    EXPECT_GT(wypNavWorld::Get().dirtyCount, 0) << "the ground's tiles change under it";

    // The boat stays at 3, so the crate goes from 3 to 7 - 3 = 4 on the deck, which is a real move
    // there.
    Place(crate->owner, Box(7, 3, 0.5f));
    crate->Update();
    EXPECT_GT(deck->dirtyCount, 0) << "moved along the deck";
    // The deck's rebuilt tiles keep their references.
    const dtTileRef kept = deck->privateMesh.mesh->getTileRefAt(0, 0, 0);
    bool changed = false;
    // This empties the deck's dirty list and reports through changed that there was something to
    // build. The tiles enter the private mesh at the flush, so the reference is compared after it.
    // Polygon references include their tile's, so a new tile reference would invalidate every
    // location held on that tile.
    deck->RebuildDirtyTiles(&changed);
    wypNavWorld::FlushTileJobs();
    EXPECT_TRUE(changed);
    EXPECT_EQ(deck->dirtyCount, 0);
    EXPECT_EQ(deck->privateMesh.mesh->getTileRefAt(0, 0, 0), kept);
}

TEST_F(ObstacleTest, ALeashZoneCutsNothingAndIsFoundByNameAndPosition) {
    wypNavQueryFilter all(0xFFFF, 0, 0xFFFF, 0);
    const Mat44 arena = Mat44_FromRows(Vec4_Set(4, 0, 0, 0), Vec4_Set(0, 3, 0, 0), Vec4_Set(0, 0, 4, 0),
                                       Vec4_Set(30, -1, 30, 1));
    // Both obstacles get the same name on purpose: wypClient_FindByName must return the leash zone
    // and wypObstacleClient::FindByName the plain obstacle.
    wypObstacleClient* leash = Obstacle("Arena", kObstacleCylinder, kNavLeashZone, arena);
    wypObstacleClient* plain = Obstacle("Arena", kObstacleBox, 0, Box(40, 6, 4));
    ASSERT_TRUE(leash && plain);
    server->Update(nullptr);
    wypNavWorld::FlushTileJobs();
    EXPECT_NE(GroundAt(30, 30, all), 0u) << "a leash zone is never marked";
    EXPECT_EQ(GroundAt(40, 6, all), 0u) << "the plain obstacle is";
    EXPECT_EQ(wypClient_FindByName("Arena"), leash);
    EXPECT_EQ(wypObstacleClient::FindByName("Arena"), plain);
    EXPECT_EQ(wypClient_FindByName("arena"), nullptr) << "names compare exactly";
    // (31, 31) is about 1.41 from the centre (30, 30), well within the radius of 4. The next point
    // lies in the plain obstacle's box, which must not answer as a leash zone.
    EXPECT_EQ(wypObstacleClient::FindLeashZoneAt(Vec4_Set(31, 0, 31, 1)), leash);
    EXPECT_EQ(wypObstacleClient::FindLeashZoneAt(Vec4_Set(40, 0, 6, 1)), nullptr);
    wypObstacleClient* found[kWypLeashZonesAt];
    // 3.5 from the centre is still inside the radius of 4.
    EXPECT_EQ(wypObstacleClient::CollectLeashZonesAt(Vec4_Set(33.5f, 1, 30, 1), found), 1);
    EXPECT_EQ(found[0], leash);
}

TEST_F(ObstacleTest, LeashZonesAreListedInSearchOrderAndOneThatGoesLeavesTheAIsKeepingIt) {
    wypObstacleClient* pen = Obstacle("Pen", kObstacleBox, kNavLeashZone, Box(10, 10, 2));
    // The plain obstacle is made between the two zones, so the list has to skip it and still keep
    // the zones in order.
    wypObstacleClient* rock = Obstacle("Rock", kObstacleBox, 0, Box(20, 20, 2));
    wypObstacleClient* ring = Obstacle("Ring", kObstacleCylinder, kNavLeashZone, Box(30, 30, 2));
    ASSERT_TRUE(pen && rock && ring);
    wypObstacleClient* zones[4] = {};
    ASSERT_EQ(wypClient_CollectLeashZones(zones, 4), 2) << "only leash zones";
    EXPECT_EQ(zones[0], pen);
    EXPECT_EQ(zones[1], ring);
    EXPECT_EQ(wypClient_CollectLeashZones(zones, 1), 1) << "never past the capacity";
    EXPECT_EQ(wypClient_CollectLeashZones(zones, 0), 0);

    goAI keeper, other;
    keeper.Register();
    other.Register();
    ASSERT_TRUE(keeper.SetLeashZone(pen));
    ASSERT_TRUE(other.SetLeashZone(ring));
    {
        svrImmediateScope immediate;
        // The zones go while both AIs still keep them. A leashZone left as it was would point at a
        // destroyed client.
        server->DestroyAllContexts();
    }
    EXPECT_EQ(keeper.leashZone, nullptr) << "its zone's client is gone";
    EXPECT_EQ(other.leashZone, nullptr);
    EXPECT_EQ(wypClient_CollectLeashZones(zones, 4), 0);
    keeper.Unregister();
    other.Unregister();
}

TEST_F(ObstacleTest, ALeashZoneEndsAPathOnItsRimOrInsideItsBox) {
    struct Case {
        uint8_t type;
        // The three shapes get the same rows, but the path may go 4 from the centre in a cylinder
        // or cone and 2 in a box: 30 + 4 = 34 and 30 + 2 = 32.
        float endX; // where the path from (30, 30) towards (45, 30) ends
    } cases[] = {{kObstacleCylinder, 34.0f}, {kObstacleCone, 34.0f}, {kObstacleBox, 32.0f}};
    wypNavQueryFilter all(0xFFFF, 0, 0xFFFF, 0);
    wypNavQuery query;
    // Both ends are located once for all cases. That holds because a leash zone cuts nothing: no
    // tile is rebuilt and the polygon references stay valid.
    const NavMeshLocation from = query.FindNearestPointDefault(Vec4_Set(30, 0, 30, 1), all);
    const NavMeshLocation to = query.FindNearestPointDefault(Vec4_Set(45, 0, 30, 1), all);
    for (const Case& c : cases) {
        const Mat44 zone = Mat44_FromRows(Vec4_Set(4, 0, 0, 0), Vec4_Set(0, 3, 0, 0), Vec4_Set(0, 0, 4, 0),
                                          Vec4_Set(30, -1, 30, 1));
        wypObstacleClient* leash = Obstacle("Pen", c.type, kNavLeashZone, zone);
        ASSERT_NE(leash, nullptr);
        wypNavQueryFilter leashed;
        leashed.SetLeashZone(leash);
        NavMeshLocation corners[100];
        const int32_t n = wypNav_FindPathOnMesh(from, to, leashed, corners, 100);
        // A path that was cut short still has its start and its end, so the last corner is where
        // the leash stopped it.
        ASSERT_GE(n, 2);
        EXPECT_NEAR(corners[n - 1].x, c.endX, 0.05f) << int(c.type);
        EXPECT_NEAR(corners[n - 1].z, 30.0f, 0.05f) << int(c.type);
        svrImmediateScope immediate;
        // The zone is taken out of play before the next shape is placed at the same spot.
        context->DeactivateClient(leash);
    }
}

TEST_F(ObstacleTest, TouchedTileSlotsTakeTheLastFreeOneAndTheNinthMeshKeepsNone) {
    wypObstacleClient* rock = Obstacle("Rock", kObstacleBox, 0, Box(5, 5, 2));
    ASSERT_NE(rock, nullptr);
    const wypTileCoord tile{3, 4};
    // Distinct keys, only compared.
    auto key = [](int i) { return reinterpret_cast<wypGraphClient*>(uintptr_t(0x10000 + 0x100 * i)); };
    rock->SetTouchedTiles(&tile, 1, key(0));
    EXPECT_EQ(rock->touchedKey[kWypObstacleMeshes - 1], key(0)) << "the last free slot";
    // Together with key(0) these calls offer one key more than there are slots. The last finds
    // none free and its tiles are dropped without disturbing the others.
    for (int i = 1; i < kWypObstacleMeshes + 1; ++i) rock->SetTouchedTiles(&tile, 1, key(i));
    wypTileCoord out[kWypChangedTiles];
    EXPECT_EQ(rock->GetTouchedTiles(key(kWypObstacleMeshes), out), 0) << "no ninth slot";
    EXPECT_EQ(rock->GetTouchedTiles(key(1), out), 1);
    // A count of 0 gives the slot back, so a mesh the obstacle no longer touches does not keep one
    // occupied.
    rock->SetTouchedTiles(&tile, 0, key(1));
    EXPECT_EQ(rock->GetTouchedTiles(key(1), out), 0) << "freed";
    // This call is given the graph alone and finds the obstacles that have a slot for it by
    // itself.
    wypObstacleClient_ForgetGraph(key(2));
    EXPECT_EQ(rock->GetTouchedTiles(key(2), out), 0);
    // 3, 5 and 6 are the values with two of the three low bits set; each pair has an area code of
    // its own.
    EXPECT_EQ(wypObstacle_AreaCode(3), 12);
    EXPECT_EQ(wypObstacle_AreaCode(5), 11);
    EXPECT_EQ(wypObstacle_AreaCode(6), 10);
}

// The counters are shared by jobs that run at the same time on several workers, hence the atomics.
// The jobs count their successes and the test thread checks the totals once the groups are done.
struct QueryJobs {
    std::atomic<int32_t> paths{0};
    std::atomic<int32_t> near{0};
};

// A creature's questions on a worker: where it stands, and the way round the hole.
void QueryJob(tb::Scheduler::JobParams*, uint64_t shared, uint64_t) {
    auto* jobs = reinterpret_cast<QueryJobs*>(shared);
    // Each job brings its own 64 KB frame stack, since the fixture's frame memory belongs to the
    // test's thread and not to the workers.
    testsupport::ThreadFrameStack stack(64u << 10);
    wypNavQueryFilter filter;
    wypNavQuery query;
    const NavMeshLocation from = query.FindNearestPointDefault(Vec4_Set(5, 0, 12, 1), filter);
    const NavMeshLocation to = query.FindNearestPointDefault(Vec4_Set(20, 0, 12, 1), filter);
    if (from.polygon != 0) jobs->near.fetch_add(1);
    NavMeshLocation corners[100];
    // A straight path has two corners, its start and its end. Three or more mean that it turned at
    // least once to get round the hole.
    if (wypNav_FindPathOnMesh(from, to, filter, corners, 100) >= 3) jobs->paths.fetch_add(1);
}

// Each frame keeps one order: change placements and graphs, start the tile builds, run the link
// and query jobs, wait for them, then flush. Everything that alters a mesh the queries read
// happens on the test's thread before they are kicked or after they have ended; only the builds,
// whose results wait for the flush, overlap them.
TEST_F(ObstacleTest, QueriesOnWorkersSeeMeshesThatChangeOnlyBetweenTheirJobs) {
    jobtest::ScopedScheduler scheduler(4);
    ASSERT_TRUE(scheduler.started());
    ASSERT_TRUE(FrameRegion_Init(16u << 20));
    goGameObject* boat = MakeObject("GO_Boat", gotest::Translation(0, 0, 0));
    const ByteVector& record = recordBytes.emplace_back(testsupport::NavFixtures().deck.record);
    WadChunkHeader header{};
    header.length = uint32_t(record.size());
    std::strncpy(header.name, "NAV_Deck", sizeof header.name - 1);
    // The deck is added here but stays inactive until frame 2, so the first two frames run without
    // it.
    auto* deck = static_cast<wypGraphClient*>(context->AddClientToContext(
        context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record.data())), boat));
    ASSERT_NE(deck, nullptr);
    wypObstacleClient* rock = Obstacle("Rock", kObstacleBox, 0, Box(30, 5, 2));
    ASSERT_NE(rock, nullptr);
    // A passable traverse link on the boat: its location jobs run beside the queries.
    tools::WaypointTraverseLinkDesc plank;
    plank.moveType = "None";
    plank.distance = 3;
    const ByteVector& linkRecord = recordBytes.emplace_back(tools::WaypointTraverseLinkRecordBytes(plank));
    WadChunkHeader linkHeader{};
    linkHeader.length = uint32_t(linkRecord.size());
    std::strncpy(linkHeader.name, "TL_Plank", sizeof linkHeader.name - 1);
    goGameObject* plankOwner = MakeObject("GO_Plank", gotest::Translation(3, 0, 20));
    auto* link = static_cast<wypTraverseLinkClient*>(context->AddClientToContext(
        context->CreateClientParm(&linkHeader, reinterpret_cast<const svrClientType*>(linkRecord.data())),
        plankOwner));
    ASSERT_NE(link, nullptr);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(link));
    }
    QueryJobs jobs;
    constexpr int kFrames = 6, kJobs = 16;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The rock goes from x = 30 to 45 at z = 5, so every frame has tiles to rebuild, while the
        // queries' line from x = 5 to 20 at z = 12 stays clear of it.
        Place(rock->owner, Box(30.0f + 3.0f * float(frame), 5, 2));
        Place(boat, gotest::Translation(float(frame), 0, 0));
        if (frame == 2) {
            // Packages change navigation on the game thread while no query job runs.
            svrImmediateScope immediate;
            ASSERT_TRUE(context->ActivateClient(deck));
            deck->Activate();
        }
        server->Update(nullptr); // the obstacle task: its builds start on the workers
        // The plank is moved before its link jobs start, so they read a placement that no longer
        // changes during the frame.
        Place(plankOwner, gotest::Translation(3.0f + 0.5f * float(frame), 0, 20));
        WypTraverseLinks_StartTask(); // the link jobs, as the frame starts them before the pad read
        uint64_t entry;
        JobEntry_Make(&entry, &QueryJob, 0);
        tb::Scheduler::JobGroup group;
        group.Init(JobGroup_FrameMemory(), 0, 0, 0, false, "NavQueries");
        group.AddJobs(&entry, reinterpret_cast<uint64_t>(&jobs), 0, kJobs);
        group.Kick();
        // The queries must have ended before the flush below, which replaces tiles in the mesh
        // they read.
        group.Wait(false);
        WypTraverseLinks_FinishTask(1.0f / 30);
        wypNavWorld::FlushTileJobs(); // the built tiles enter their meshes
    }
    EXPECT_NE(link->locations[0].polygon, 0u) << "the link's jobs located its ends";
    // The plank's last position is 3 + 0.5 * 5 = 5.5, so this also shows that the link was located
    // anew in the last frame and not just once.
    EXPECT_NEAR(link->locations[0].x, 3.0f + 0.5f * float(kFrames - 1), 0.05f);
    // 6 frames of 16 jobs make 96, and every job must find its start and a path round the hole,
    // including in the frame where the deck joins.
    EXPECT_EQ(jobs.near.load(), kFrames * kJobs);
    EXPECT_EQ(jobs.paths.load(), kFrames * kJobs);
    EXPECT_GT(wypNavWorld::Get().jobsRun, 0) << "the builds ran beside the queries";
    {
        svrImmediateScope immediate;
        // Contexts and objects are torn down here, not left to TearDown, so that they go while the
        // scheduler and the frame region still exist. The scheduler then stops before the region
        // is released, because job groups take their memory from it.
        server->DestroyAllContexts();
    }
    objects.clear();
    scheduler.Stop();
    FrameRegion_Release();
}

} // namespace
