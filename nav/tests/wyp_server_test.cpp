// The waypoint server and its contexts: graphs that follow their owners and flag moves above
// 0.01, the graphs' tile steps on client and context (de)activation, the whole-package unload
// that skips them, clients by kind, points of interest detached rather than deleted, the Lua
// clean-up of a package's context, and a package whose waypoint records are loaded, checked,
// kept in place or copied, and released with it.
#include "nav/wyp_server.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/typed_handle.h"
#include "nav/tests/wyp_test_records.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_poi_client.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_chunk.h"
#include "testsupport/nav_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tools::ByteVector;

// The list is static because the report hook is a lambda that captures nothing and so cannot reach
// the fixture. It outlives each test, which is why SetUp empties it.
std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
}

// Holds one server and whatever the tests hand to it: the objects, the records they are made from
// and the bytes of the waypoint records. Tests make contexts through the helpers; TearDown
// releases everything in a fixed order.
class WaypointServerTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        dc::InstallSchema();
        Reports().clear();
        (void)testsupport::NavFixtures(); // built before the navigation hooks are installed
        wypNeighbourHooks hooks{};
        hooks.report = [](const char* text) { Reports().push_back(text); };
        wypNeighbours_Set(&hooks);
        server = static_cast<wypServer*>(wypServer_Create());
        server->Register();
        contextParm.typeWord = kWypServerId | kSvrContextBit;
    }
    // The order matters: contexts go while the server and the owners of their clients still exist,
    // then the objects, then the server. The report hook is taken out after the server is deleted,
    // and the live counts are read last, so a parameter record still alive after the base class's
    // tear-down fails the test under its kind.
    void TearDown() override {
        {
            // The inner braces end the immediate scope before the objects are released.
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        objects.clear();
        delete server;
        wypNeighbours_Set(nullptr);
        PackageTest::TearDown();
        for (uint8_t kind = 0; kind < kWypClientKinds; ++kind)
            EXPECT_EQ(wypClientParm_LiveCount(kind), 0) << "kind " << int(kind);
    }

    // The context belongs to the package on top of the wad context stack at the time of the call,
    // so a test that wants one pushes it first. With none pushed, the reports name the package
    // '(none)'.
    wypServerContext* MakeWaypointContext() {
        return static_cast<wypServerContext*>(server->Create(&contextParm, nullptr));
    }
    // The object is made from a record held by unique_ptr, so the parm's address stays put when
    // the list grows. The returned pointer is borrowed; the fixture releases the object in
    // TearDown.
    goGameObject* MakeObject(const char* name) {
        records.push_back(std::make_unique<gotest::Record>(name));
        objects.emplace_back(new goGameObject(records.back()->Parm(), nullptr, nullptr));
        return objects.back().get();
    }
    /// A parm of the context from a record (copied: no in-place bit).
    svrClientParm* Parm(wypServerContext* context, const char* name, const ByteVector& bytes) {
        // The fixture keeps its own copy of the bytes until the test ends, so the caller may pass
        // a temporary and the payload pointer below does not dangle.
        auto& kept = recordBytes.emplace_back(bytes);
        WadChunkHeader header{};
        header.length = uint32_t(kept.size());
        // The header starts zeroed and at most its size less one is copied, so the name stays
        // terminated; a longer one is cut.
        std::strncpy(header.name, name, sizeof header.name - 1);
        return context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(kept.data()));
    }
    // Adds the client and activates it at once, whether or not the context itself is active.
    // Returns null when the context adds none; the result of the activation is not reported, so
    // tests check its effects.
    svrClientList* Client(wypServerContext* context, svrClientParm* parm, goGameObject* owner) {
        svrClientList* client = context->AddClientToContext(parm, owner);
        if (client != nullptr) {
            svrImmediateScope immediate;
            context->ActivateClient(client);
        }
        return client;
    }
    // Only x varies between calls; y and z stay at 2 and -3. The generation is advanced and the
    // node marked after the matrix is written, so that the next server update sees the new place.
    static void Place(goGameObject* object, float x) {
        object->transform.local = gotest::Translation(x, 2.0f, -3.0f);
        TransformGeneration_Advance();
        object->transform.node.MarkChanged();
    }

    wypServer* server = nullptr;
    svrMultiClientParm contextParm{};
    std::vector<std::unique_ptr<gotest::Record>> records;
    // Declared after the records the objects are made from, so that even without TearDown the
    // objects would be destroyed first.
    gotest::ObjectList objects;
    std::vector<ByteVector> recordBytes;
};

TEST_F(WaypointServerTest, AGraphFollowsItsOwnerAndAMoveAboveAHundredthFlagsNavigation) {
    wypServerContext* context = MakeWaypointContext();
    ASSERT_NE(context, nullptr);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Activate(context));
    }
    goGameObject* boat = MakeObject("GO_Boat");
    svrClientParm* parm =
        Parm(context, "NAV_Boat", tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph(1)));
    ASSERT_NE(parm, nullptr);
    auto* graph = static_cast<wypGraphClient*>(Client(context, parm, boat));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->dynamic, 1);
    // The client's name is the record's name without its "NAV_" prefix; other kinds drop theirs
    // the same way, as "CRV_Camp" gives "Camp".
    EXPECT_STREQ(graph->name, "Boat");

    struct Move {
        float x;
        bool flags;
    };
    // Each move is measured from the position at the previous update, not from the last one that
    // raised the flag. From 0.011 to 0.02 is 0.009, so no flag; from 0.02 to 0.009 is 0.011, so a
    // flag, although 0.009 is only 0.002 from the last flagged place. The last row also shows that
    // the direction does not matter.
    const Move moves[] = {{0.0f, true}, {0.0f, false}, {0.011f, true}, {0.02f, false}, {0.009f, true}};
    for (const Move& m : moves) {
        // Each row's x is where the owner goes (the first from the origin to (0, 2, -3)).
        Place(boat, m.x);
        // Cleared before each update so that the row reads its own flag and not one left by the
        // row before.
        wypNavWorld::Get().navigationChanged = 0;
        server->Update(nullptr);
        Mat44 expected;
        // The matrix is expected to follow on every row, including those too small to raise the
        // flag.
        Mat44_InverseAffine(&expected, gotest::Translation(m.x, 2.0f, -3.0f));
        gotest::ExpectNear(graph->worldToLocal, expected);
        EXPECT_EQ(wypNavWorld::Get().navigationChanged != 0, m.flags) << "to x " << m.x;
    }
}

// The sample-like ground graph of the navigation fixtures: its prebuilt tiles enter the static
// mesh when its context activates (the client's own activation only prepares merged tiles) and
// leave it when the context deactivates; a framework call that changes nothing moves nothing.
TEST_F(WaypointServerTest, AGraphsTilesFollowItsContextsActivationOnlyWhenItChanges) {
    const testsupport::NavFixture& nav = testsupport::NavFixtures();
    wypServerContext* context = MakeWaypointContext();
    svrClientParm* parm = Parm(context, "NAV_Field", nav.ground.record);
    ASSERT_TRUE(context != nullptr && parm != nullptr);
    // A graph may have no owner; this one is added and activated before its context is.
    svrClientList* graph = Client(context, parm, nullptr);
    ASSERT_NE(graph, nullptr);
    wypNavMesh& mesh = wypNavWorld::Get().staticMesh;
    EXPECT_EQ(mesh.TileCount(), 0) << "the client's activation prepares merged tiles only";
    svrImmediateScope immediate;
    EXPECT_TRUE(server->Activate(context));
    EXPECT_EQ(mesh.TileCount(), nav.ground.tiles);
    EXPECT_EQ(mesh.PolygonCount(), nav.ground.polygons);
    // Activations are counted. The server's Activate made the first and this call makes a second,
    // so OnContextDeactivate below only takes the second away and returns false; the server's
    // Deactivate then takes the last one and the tiles leave.
    EXPECT_FALSE(server->OnContextActivate(context)) << "already active: the framework changes nothing";
    EXPECT_EQ(mesh.TileCount(), nav.ground.tiles);
    EXPECT_FALSE(server->OnContextDeactivate(context)) << "one activation is left";
    EXPECT_EQ(mesh.TileCount(), nav.ground.tiles);
    EXPECT_TRUE(server->Deactivate(context));
    EXPECT_EQ(mesh.TileCount(), 0);
    const std::string tiles = "navigation: " + std::to_string(nav.ground.tiles) + " tiles, " +
                              std::to_string(nav.ground.polygons) + " polygons";
    // The whole list is compared, so this also proves that the two calls that changed nothing
    // reported nothing: one line for the context, one for the tiles entering and one for them
    // leaving.
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "waypoints: the context of '(none)' is active: parameter records graph 1; clients graph 1",
                  tiles, "navigation: 0 tiles, 0 polygons"}));
}

TEST_F(WaypointServerTest, AClientsDeactivationDoesNothingWhileItsPackageGoesAsAWhole) {
    struct Case {
        uint32_t wadFlags;
        bool leaves;
    };
    // The tiles stay only when an unload is requested without the in-place flag. The in-place
    // flag, alone or together with the request, lets the deactivation take them out as usual.
    const Case cases[] = {{0, true},
                          {kWadFlagUnloadRequested, false},
                          {kWadFlagUnloadRequested | kWadFlagUnloadingInPlace, true},
                          {kWadFlagUnloadingInPlace, true}};
    wadContext* package = MakeContext("WAD_Field");
    ASSERT_NE(package, nullptr);
    // The package needs to be on the stack only while the context is created, so it is popped
    // right after.
    wads->PushContext(package); // the package the waypoint context is made in
    wypServerContext* context = MakeWaypointContext();
    wads->PopContext();
    ASSERT_EQ(context->Package(), package);
    svrClientParm* parm = Parm(context, "NAV_Field", testsupport::NavFixtures().ground.record);
    auto* graph = static_cast<wypGraphClient*>(Client(context, parm, nullptr));
    ASSERT_NE(graph, nullptr);
    wypNavMesh& mesh = wypNavWorld::Get().staticMesh;
    svrImmediateScope immediate;
    // Each row puts the tiles in by calling the client's Activate directly, since the context
    // itself is never activated here. The second row leaves its tiles in the mesh, so the third
    // starts with them present and must still end with none.
    for (const Case& c : cases) {
        graph->Activate();
        ASSERT_GT(mesh.TileCount(), 0);
        package->wadFlags = c.wadFlags;
        ASSERT_TRUE(context->DeactivateClient(graph));
        EXPECT_EQ(mesh.TileCount() == 0, c.leaves) << "flags " << c.wadFlags;
        // The client goes back to the active ones so that the next row's DeactivateClient has
        // something to deactivate.
        ASSERT_TRUE(context->ActivateClient(graph));
    }
    package->wadFlags = 0;
    // The static mesh belongs to the one navigation world all tests share, so the graph is taken
    // out again with the package's flags cleared.
    graph->Deactivate();
}

TEST_F(WaypointServerTest, ClientsByKindAndPointsOfInterestThatAreDetachedNeverDeleted) {
    wadContext* package = MakeContext("WAD_Camp");
    ASSERT_NE(package, nullptr);
    wads->PushContext(package);
    wypServerContext* context = MakeWaypointContext();
    wads->PopContext();
    // Loading a package would link it and its context; here both directions are set by hand, the
    // context among the package's components and the package as the context's owner.
    // wypServer_PackageContext finds the context only through its package.
    ASSERT_TRUE(svrAddComponent(&package->componentBlocks, context));
    context->componentOwner = package;
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Activate(context));
    }
    EXPECT_EQ(wypServer_PackageContext(package), context);

    // One object owns all the clients below, so its client list must be empty once the clean-up is
    // over.
    goGameObject* owner = MakeObject("GO_Camp");
    svrClientParm* graph =
        Parm(context, "NAV_Camp", tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph()));
    svrClientParm* curve = Parm(context, "CRV_Camp", tools::WaypointCurveRecordBytes(wyptest::Curve(2, 2)));
    svrClientParm* obstacle = Parm(context, "OBS_Camp", tools::WaypointObstacleRecordBytes(1, 8));
    ASSERT_TRUE(graph && curve && obstacle);
    // The dynamic cast checks which class the context really made for the record. A null client
    // stays null through both casts, so a failed creation fails here too.
    EXPECT_NE(dynamic_cast<wypGraphClient*>(static_cast<goClient*>(Client(context, graph, owner))), nullptr);
    auto* curveClient = dynamic_cast<wypCurveClient*>(static_cast<goClient*>(Client(context, curve, owner)));
    ASSERT_NE(curveClient, nullptr);
    EXPECT_EQ(curveClient->curve, static_cast<wypCurveClientParm*>(curve)->curve);
    EXPECT_STREQ(curveClient->name, "Camp");
    // The obstacle, a cone leash zone, is found by its name as a leash zone only.
    auto* zone = dynamic_cast<wypObstacleClient*>(static_cast<goClient*>(Client(context, obstacle, owner)));
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->IsLeashZone());
    // The graph and the curve are also named "Camp", yet the search by name returns the zone, and
    // the search for plain obstacles returns nothing.
    EXPECT_EQ(wypClient_FindByName("Camp"), zone);
    EXPECT_EQ(wypObstacleClient::FindByName("Camp"), nullptr);
    EXPECT_EQ(owner->FirstClient(kWypServerId) != nullptr, true);

    // A point of interest, held by nobody's creature (holder 0), found for a null soldier.
    auto point = std::make_unique<wypLuaPOIClient>(owner);
    // The point has no parameter record: the test makes and owns it, and the context only links
    // it. It must therefore survive the clean-up below, where its fields are still read.
    context->AttachPointOfInterest(point.get());
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(point.get()));
    }
    EXPECT_EQ(wypLuaPOIClient::FindHeldBy(nullptr), nullptr) << "not held";
    point->held = 1;
    EXPECT_EQ(wypLuaPOIClient::FindHeldBy(nullptr), point.get());
    EXPECT_FALSE(wypLuaPOIClient::IsHolderLinkedToPlayer(nullptr)) << "there is no player";

    // The Lua machine of the package shuts down: every active client goes, the point only
    // leaves its owner and its context.
    EXPECT_EQ(context->ClientCount(kWypKindGraph) + context->ClientCount(kWypKindCurve) +
                  context->ClientCount(kWypKindObstacle),
              3u);
    wypServer_CleanUpPackage(package);
    EXPECT_EQ(context->ActiveCount(kWypKindGraph) + context->ActiveCount(kWypKindCurve) +
                  context->ActiveCount(kWypKindObstacle),
              0u);
    EXPECT_EQ(context->ClientCount(kWypKindPointOfInterest), 0u);
    // An empty inactive list shows that the clients were released and not merely parked there
    // after their deactivation.
    EXPECT_EQ(context->inactive.head, nullptr);
    EXPECT_EQ(point->detached, 1);
    EXPECT_EQ(point->owner, nullptr);
    EXPECT_EQ(owner->FirstClient(kWypServerId), nullptr);
    EXPECT_EQ(wypLuaPOIClient::FindHeldBy(nullptr), nullptr);
    EXPECT_EQ(Puppeteer_MaxSlaves(), 16);
}

// The player's point names a partner point in a feature of kind 20: the soldier holding that
// partner is linked to the player, any other is not.
TEST_F(WaypointServerTest, ASoldierHoldingAPartnerOfThePlayersPointIsLinkedToThePlayer) {
    // Starts from an empty handle table, so that no handle left by an earlier test can resolve
    // here.
    TypedHandle_ResetTable();
    wypServerContext* context = MakeWaypointContext();
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Activate(context));
    }
    constexpr int32_t kPool = 21;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    goGameObject* hero = MakeObject("GO_Hero");
    goGameObject* guard = MakeObject("GO_Guard");
    goGameObject* other = MakeObject("GO_Other");
    goGameObject* post = MakeObject("GO_Post");
    goGameObject* gate = MakeObject("GO_Gate");
    // The objects are registered before any id is taken from them, because the holders and the
    // partner handle below are built from those ids.
    for (goGameObject* o : {hero, guard, other, post, gate})
        ASSERT_TRUE(GameObjectPool_Register(o, kPool, nullptr));
    // Raw aligned storage for a soldier built by placement new. Freeing a Body does not run the
    // soldier's destructor, so each soldier is destroyed in place at the end of the test before
    // its bytes go. The unique_ptr keeps its address fixed while the list grows.
    struct Body {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Body>> bodies;
    auto soldierOf = [&](goGameObject* object) {
        bodies.push_back(std::make_unique<Body>());
        auto* soldier = new (bodies.back()->bytes) goSoldier(object, nullptr);
        // The size is read after the push, so the soldiers get 1, 2 and 3.
        soldier->InitForPlay(uint16_t(bodies.size()));
        return soldier;
    };
    goSoldier* heroSoldier = soldierOf(hero);
    goSoldier* guardSoldier = soldierOf(guard);
    goSoldier* otherSoldier = soldierOf(other);
    // Static so that the hook below, a lambda without captures, can read it. It stays null until
    // the test sets it, which gives the case with no player.
    static goPlayer* s_player = nullptr;
    goPlayer player;
    player.creature = heroSoldier;
    goCreatureSeamHooks seams{};
    seams.currentPlayer = [] { return s_player; };
    goCreatureSeams_Install(&seams);

    // The partner point at the gate, held by the guard; the player's point at the post.
    wypLuaPOIClient partner(gate);
    // This point is never attached to a context, so its index is set by hand. The handle packed
    // below from the gate's id, the server's id and index 0 must lead back to it.
    partner.clientIndex = 0;
    partner.held = 1;
    partner.holder = GameObjectId_Of(guard);
    wypPOIFeature partners;
    partners.kind = wypPOIFeature::kPartners;
    // The partner is put in the fourth slot, so the search has to go past the three before it.
    partners.partners[3] = GameObjectId_PackSub(GameObjectId_Of(gate), kWypServerId, 0);
    ASSERT_EQ(GameObjectId_ResolveClient(partners.partners[3]), &partner);
    wypLuaPOIClient own(post);
    // The point only borrows the feature, which is declared earlier and so outlives it.
    own.features[0] = &partners;
    own.featureCount = 1;
    own.held = 1;
    own.holder = GameObjectId_Of(hero);
    context->AttachPointOfInterest(&own);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(&own));
    }
    EXPECT_FALSE(wypLuaPOIClient::IsHolderLinkedToPlayer(guardSoldier)) << "no player yet";
    s_player = &player;
    EXPECT_EQ(wypLuaPOIClient::FindHeldBy(heroSoldier), &own);
    // The link runs from the player's soldier to the point he holds, through its partner feature
    // to the gate's point, and from there to that point's holder, the guard. The other soldier
    // holds no point, so he is not linked.
    EXPECT_TRUE(wypLuaPOIClient::IsHolderLinkedToPlayer(guardSoldier));
    EXPECT_FALSE(wypLuaPOIClient::IsHolderLinkedToPlayer(otherSoldier));
    partner.held = 0;
    EXPECT_FALSE(wypLuaPOIClient::IsHolderLinkedToPlayer(guardSoldier)) << "the partner is not held";
    // Restored so that the next check can fail only because of the feature's kind.
    partner.held = 1;
    partners.kind = 19;
    EXPECT_FALSE(wypLuaPOIClient::IsHolderLinkedToPlayer(guardSoldier)) << "not a partner feature";

    {
        // The point lives on this function's stack, so it must leave the context here; TearDown
        // destroys the contexts only after it is gone.
        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(&own));
        ASSERT_TRUE(context->RemoveClient(&own));
    }
    // The static would otherwise go on pointing at a local player after the test returns.
    s_player = nullptr;
    goCreatureSeams_Install(nullptr);
    // The player lets go of its soldier before the soldiers are destroyed on the next line.
    player.creature = nullptr;
    // The soldiers go first, then their objects leave the pool, and only then is the pool
    // released.
    for (auto& body : bodies) goBody_Destroy(reinterpret_cast<goSoldier*>(body->bytes), kGoDestroyInPlace);
    for (goGameObject* o : {hero, guard, other, post, gate}) GameObjectPool_Unregister(o);
    GameObjectPool_ReleaseId(kPool, false);
}

// A package with a waypoint context and records of every kind that makes one: the records the
// loader hands over in its read ring are copied; a graph's source meshes are checked against its
// columns whichever comes first; everything goes with the package.
TEST_F(WaypointServerTest, APackagesRecordsAreCheckedKeptAndReleasedWithIt) {
    testsupport::LogCapture log;
    // A graph and its source meshes are paired by GUID: the last word of the meshes' is the
    // graph's plus 0x100, here 0x300 with 0x400 and, below, 0x500 with 0x600.
    const tools::WadGuid graphGuid = tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, 0x300);
    const tools::WadGuid meshGuid = tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, 0x400);
    tools::WaypointGraphDesc big = wyptest::TwoColumnGraph();
    big.columns[0].layers[0] = wyptest::Layer(0, 0, 0, 9000); // larger than the loader's reused buffer
    const ByteVector graph = tools::WaypointGraphRecordBytes(big);
    const ByteVector small = tools::WaypointGraphRecordBytes(wyptest::TwoColumnGraph());
    const tools::WadGuid smallGuid = tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, 0x500);
    const tools::WadGuid smallMeshGuid = tools::MakeGuid(0x5D3A0007, 0x4000, 0x80000000, 0x600);
    tools::WadWriter w;
    // Each row of the parameter table gives the server, the kind, the index of the kind's first
    // record and their number. The first indices are running sums: 2 graphs from 0, 1 curve from
    // 2, 1 obstacle from 3, 2 source meshes from 4 and 1 raw blob from 6, seven in all. A record
    // added below needs its row changed and the later first indices moved.
    w.BeginScope("WAD_Nav", 2 << 20, 16)
        .BeginChildren()
        .WadParm("WAD_Nav", tools::MakeGuid(0x1000, 1, 2, 3), 0, 8,
                 {{kWypServerId, 0, 0, 2},
                  {kWypServerId, 1, 2, 1},
                  {kWypServerId, 2, 3, 1},
                  {kWypServerId, 6, 4, 2},
                  {kWypServerId, 7, 6, 1}})
        .ClientParm("", {}, restest::Record(kWypServerId, 0, 0, true))
        .EndChildren()
        .BeginContext("WAD_Nav")
        // The big graph, then its source meshes of the right column count.
        .ClientParm("NAV_Big", graphGuid, graph)
        .ClientParm("NAV_Big_Source", meshGuid,
                    tools::WaypointSourceMeshRecordBytes(wyptest::SourceMeshes(2)))
        // Source meshes of three columns before their graph of two: dropped when the graph comes.
        .ClientParm("NAV_Small_Source", smallMeshGuid,
                    tools::WaypointSourceMeshRecordBytes(wyptest::SourceMeshes(3)))
        .ClientParm("NAV_Small", smallGuid, small)
        .ClientParm("CRV_Path", {}, tools::WaypointCurveRecordBytes(wyptest::Curve(4, 1)))
        .ClientParm("OBS_Rock", {}, tools::WaypointObstacleRecordBytes(2, 1))
        .ClientParm("NAV_Big_Merged", {}, tools::WaypointRawBlobRecordBytes({wyptest::Merged(2, 2)}))
        .EndScope();
    Write("Nav", w);
    wadContext* package = LoadSync("Nav");
    ASSERT_NE(package, nullptr) << log.All();
    wypServerContext* context = wypServer_PackageContext(package);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Package(), package);
    // These counts match the package's table. Both source-mesh records count as made, even the one
    // whose data is dropped.
    EXPECT_EQ(context->parmsMade[kWypKindGraph], 2);
    EXPECT_EQ(context->parmsMade[kWypKindCurve], 1);
    EXPECT_EQ(context->parmsMade[kWypKindObstacle], 1);
    EXPECT_EQ(context->parmsMade[kWypKindSourceMesh], 2);
    EXPECT_EQ(context->parmsMade[kWypKindRawBlob], 1);

    const Guid bigKey{0x5D3A0007, 0x4000, 0x80000000, 0x300};
    auto* bigGraph = static_cast<wypGraphClientParm*>(wadContext::FindByGuid(package, bigKey, 0));
    ASSERT_NE(bigGraph, nullptr);
    EXPECT_EQ(bigGraph->inPlace, 0) << "a payload in the loader's read ring is copied";
    auto* bigMesh =
        static_cast<wypSourceMeshClientParm*>(wadContext::FindByGuid(package, bigGraph->sourceMeshKey, 0));
    ASSERT_NE(bigMesh, nullptr) << "GUID + 0x100 names the source meshes";
    // The graph was loaded first, so its two columns were known for the check of the meshes.
    EXPECT_EQ(bigMesh->checkedColumns, 2u);
    EXPECT_NE(bigMesh->data, nullptr);
    auto* smallGraph = static_cast<wypGraphClientParm*>(
        wadContext::FindByGuid(package, Guid{0x5D3A0007, 0x4000, 0x80000000, 0x500}, 0));
    ASSERT_NE(smallGraph, nullptr);
    auto* smallMesh =
        static_cast<wypSourceMeshClientParm*>(wadContext::FindByGuid(package, smallGraph->sourceMeshKey, 0));
    ASSERT_NE(smallMesh, nullptr);
    // Only the data is dropped: the record can still be found by its GUID, and the graph stays
    // loaded without source meshes.
    EXPECT_EQ(smallMesh->data, nullptr) << "three columns for a graph of two";
    // Exactly one such line, naming the graph without its prefix.
    EXPECT_EQ(
        log.Count("waypoints: package 'WAD_Nav': the source meshes of graph 'Small' are dropped: the source "
                  "meshes' column table is not of the graph's column count"),
        1)
        << log.All();

    // Drops the reports of the load, so that only those of the release are compared.
    Reports().clear();
    Destroy(package);
    // No client was ever made from these records, so 0 are released. The 7 records are 2 + 1 + 1 +
    // 2 + 1, with the source meshes that lost their data among them.
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"waypoints: the context of 'WAD_Nav' goes; 0 clients released",
                                        "waypoints: 'WAD_Nav' released 7 parameter records"}))
        << "the context goes with its package, the records after it";
}

} // namespace
