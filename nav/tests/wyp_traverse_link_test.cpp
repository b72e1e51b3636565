// Traverse links on the fixture's ground: the type a name selects ("None" exactly), the nodes'
// places and segments, grounding within 1, locations recomputed only for ends that moved and
// shared where ends coincide, the transfer graph's shapes for both pathing flags and a path across
// meshes through a link, the connections' refresh and removal, the connections built into the
// tiles (paths cross them in the tile and into the next; the builds' list handed over only between
// batches; a tile that cannot hold one rebuilt once more only), the frame task, and a link of no
// type that is placed and goes no further.
#include "nav/tests/wyp_traverse_fixture.h"

#include "nav/link_route_search.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"

#include <cmath>
#include <string>

namespace {

using navtest::TraverseTest;

void ExpectNear(Vec4 a, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(a), x, 1e-4f) << what;
    EXPECT_NEAR(Vec4_GetY(a), y, 1e-4f) << what;
    EXPECT_NEAR(Vec4_GetLane(a, 2), z, 1e-4f) << what;
}

TEST(TraverseNames, HashesHalfFloatsAndBreadthFirstMaps) {
    EXPECT_EQ(StringHash64NoCase("None"), 0x4EF0AAF53521ull);
    EXPECT_EQ(StringHash64NoCase("DeadEnd"), 0xF2144EA06F7DC539ull);
    // Rebiased, with denormals kept and no special values.
    EXPECT_EQ(wypHalf(dc::Half{0x3C00}), 1.0f);
    EXPECT_EQ(wypHalf(dc::Half{0xC000}), -2.0f);
    EXPECT_EQ(wypHalf(dc::Half{0x0001}), 0x1p-24f) << "the smallest denormal";
    EXPECT_EQ(wypHalf(dc::Half{0x7C00}), 65536.0f) << "no infinity";
    int values[5];
    std::vector<std::pair<uint64_t, const void*>> items;
    for (int i = 0; i < 5; ++i) items.emplace_back(uint64_t(10 * (i + 1)), &values[i]);
    auto slots = navtest::BreadthFirstSlots(items);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wypNameMap_Find(slots.data(), 5, uint64_t(10 * (i + 1))), &values[i]);
    EXPECT_EQ(wypNameMap_Find(slots.data(), 5, 25), nullptr);
    slots[4].second = ~uint64_t(0); // an empty slot ends the search
    EXPECT_EQ(wypNameMap_Find(slots.data(), 5, slots[1].second), &values[1]);
    EXPECT_EQ(wypNameMap_Find(nullptr, 5, 10), nullptr);
}

TEST_F(TraverseTest, TheMoveTypeSelectsTheTypeAndOnlyNoneExactlyThePassableOne) {
    struct Case {
        const char* name;
        int type; // -1 none, 8 the passable one
    } cases[] = {{"None", 8},  {"vault", kVault}, {"ZIPLINE", kZipline},
                 {"NONE", -1}, {"Nothing", -1},   {"", -1}};
    for (const Case& c : cases) {
        wypTraverseLinkClient* link = Link(c.name[0] != 0 ? c.name : "Empty", c.name, 2, 0, At(5, 0, 5));
        ASSERT_NE(link, nullptr) << c.name;
        const dc::tTraverseLinkType* t = link->LinkType();
        if (c.type < 0) {
            EXPECT_EQ(t, nullptr) << c.name;
        } else if (c.type == 8) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->TraverseType, kUndefined);
            EXPECT_EQ(t->ForwardPathing, 1);
            EXPECT_EQ(t->BackwardPathing, 1);
            EXPECT_EQ(t->ForwardMoveName, nullptr) << "no move";
        } else {
            EXPECT_EQ(t, &types.linkTypes[c.type]) << c.name;
        }
    }
}

TEST_F(TraverseTest, NodesSitAtTheLinksEndsWithSegmentsAcrossIt) {
    types.linkTypes[kVault].ForwardStartOffset.Set(0.5f);
    types.linkTypes[kVault].ForwardEndOffset.Set(0.25f);
    types.linkTypes[kVault].BackwardStartOffset.Set(0.75f);
    types.linkTypes[kVault].BackwardEndOffset.Set(1.0f);
    wypTraverseLinkClient* link = Link("Wall", "Vault", 3, 1, At(5, 0, 20, 2.0f));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->halfWidth, 1.0f) << "half the x scale";
    ExpectNear(link->NodePosition(kLinkForwardStart), 5, 0, 20.5f, "forward start");
    ExpectNear(link->NodePosition(kLinkForwardEnd), 5, 1, 20 - 3.25f, "forward end");
    ExpectNear(link->NodePosition(kLinkBackwardStart), 5, 1, 20 - 3.75f, "backward start");
    ExpectNear(link->NodePosition(kLinkBackwardEnd), 5, 0, 21, "backward end");
    ExpectNear(link->nodes[kLinkForwardStart].segment[0], 4, 0, 20.5f, "forward segments run -x to +x");
    ExpectNear(link->nodes[kLinkBackwardStart].segment[0], 6, 1, 16.25f, "backward ones +x to -x");
    ExpectNear(link->FarEndVector(), 0, 1, -3, "the far point less the origin");
    EXPECT_NEAR(Vec4_GetLane(link->FarEndInLinkSpace(), 2), -3, 1e-4f);
    EXPECT_TRUE(link->NodeParented(kLinkForwardStart)) << "on its owner";
}

// The ground double: a box top at y = 0.5 under x in [0, 10], else the ground at 0.
goGameObject* g_box = nullptr;
goGameObject* g_floor = nullptr;
int g_casts = 0;
bool GroundCast(Vec4 from, Vec4 to, goGameObject** object, int16_t* joint, Vec4* hit) {
    ++g_casts;
    const float x = Vec4_GetX(from), top = x < 10 ? 0.5f : 0.0f;
    if (Vec4_GetY(from) < top || Vec4_GetY(to) > top) return false;
    *object = x < 10 ? g_box : g_floor;
    *joint = -1;
    *hit = Vec4_Set(x, top, Vec4_GetLane(from, 2), 1);
    return true;
}

TEST_F(TraverseTest, PathingEndsFindTheGroundWithinOneAndRideIt) {
    g_box = MakeObject("Box", Mat44_Identity());
    g_floor = groundObject;
    WypTraverseLinks_SetGroundCast(&GroundCast);
    // Forward only (a mantle): the forward ends are grounded, the backward ones left.
    wypTraverseLinkClient* link = Link("Ledge", "Mantle", 2, 0.3f, At(5, 0.2f, 20));
    ASSERT_NE(link, nullptr);
    link->AttachNodesToGround();
    EXPECT_EQ(link->nodes[kLinkForwardStart].node.parent, g_box);
    EXPECT_NEAR(Vec4_GetY(link->NodePosition(kLinkForwardStart)), 0.5f, 1e-5f);
    EXPECT_EQ(link->nodes[kLinkBackwardStart].node.parent, link->owner) << "backward has no pathing";
    // Grounded nodes ride their ground and are not cast again.
    const int casts = g_casts;
    Place(g_box, At(0, 1, 0));
    link->AttachNodesToGround();
    EXPECT_EQ(g_casts, casts);
    EXPECT_NEAR(Vec4_GetY(link->NodePosition(kLinkForwardStart)), 1.5f, 1e-5f);
    // More than 1 above the ground finds nothing.
    wypTraverseLinkClient* high = Link("High", "Mantle", 2, 0, At(20, 1.5f, 20));
    ASSERT_NE(high, nullptr);
    high->AttachNodesToGround();
    EXPECT_EQ(high->nodes[kLinkForwardStart].node.parent, high->owner);
    EXPECT_NEAR(Vec4_GetY(high->NodePosition(kLinkForwardStart)), 1.5f, 1e-5f);
}

TEST_F(TraverseTest, OnlyMovedEndsAreLocatedAgainAndCoincidingEndsShareTheirLocation) {
    wypTraverseLinkClient* link = Link("Step", "Vault", 2, 0, At(5, 0, 20));
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->locations[0].polygon, 0u) << "on the ground";
    EXPECT_EQ(std::memcmp(&link->locations[2], &link->locations[1], sizeof(NavMeshLocation)), 0)
        << "the backward start is the forward end";
    EXPECT_EQ(std::memcmp(&link->locations[3], &link->locations[0], sizeof(NavMeshLocation)), 0);
    // A marked location survives a frame in which nothing moved.
    for (NavMeshLocation& l : link->locations) l.polygon = 12345;
    link->UpdateNavLocations(false);
    for (const NavMeshLocation& l : link->locations) EXPECT_EQ(l.polygon, 12345u);
    Place(link->owner, At(5, 0, 20.001f));
    link->UpdateEdgeSegments();
    link->UpdateNavLocations(false);
    for (const NavMeshLocation& l : link->locations) EXPECT_NE(l.polygon, 12345u) << "any move counts";
    for (NavMeshLocation& l : link->locations) l.polygon = 12345;
    link->UpdateNavLocations(true);
    EXPECT_NE(link->locations[0].polygon, 12345u) << "forced";
}

TEST_F(TraverseTest, TheTransferGraphJoinsMeshesAndAPathCrossesThroughTheLinksEnds) {
    wypGraphClient* deck = Deck(5.0f);
    ASSERT_NE(deck, nullptr);
    // Onto the deck: forward only, both ways, passable; and one on the ground alone.
    wypTraverseLinkClient* up = Link("Up", "Mantle", 4, 5, At(3, 0, 8));
    wypTraverseLinkClient* both = Link("Both", "Vault", 4, 5, At(2, 0, 8));
    wypTraverseLinkClient* flat = Link("Flat", "None", 2, 0, At(20, 0, 20));
    ASSERT_TRUE(up != nullptr && both != nullptr && flat != nullptr);
    ASSERT_EQ(up->locations[1].graph, deck);
    ASSERT_EQ(up->locations[0].graph, nullptr);
    WypTraverseLinks_RebuildTransferGraph();
    EXPECT_EQ(wypNavWorld::Get().navigationChanged, 0) << "cleared by the rebuild";
    const wypTransferGraph& g = wypTransferGraph::Get();
    // up: node 0 (its ground end), node 1 (the deck); both: node 2 (ground), the deck's node 1.
    ASSERT_EQ(g.count, 3) << "the deck's node is shared, every ground end has its own";
    EXPECT_EQ(g.nodes[1].mesh, deck);
    EXPECT_EQ(g.nodes[0].edgeCount, 1);
    EXPECT_EQ(g.nodes[0].targets[0], 1);
    EXPECT_EQ(g.nodes[2].targets[0], 1);
    ASSERT_EQ(g.nodes[1].edgeCount, 1) << "the backward edge hangs on the forward end's node";
    EXPECT_EQ(g.nodes[1].targets[0], 2);
    EXPECT_EQ(g.FindEdgeTo(1, 2)->from.graph, deck);
    EXPECT_EQ(g.FindEdgeTo(0, 2), nullptr);

    // Without both flags the backward edge gets nodes of its own.
    types.linkTypes[kVault].ForwardPathing = 0;
    WypTraverseLinks_RebuildTransferGraph();
    ASSERT_EQ(g.count, 3);
    EXPECT_EQ(g.nodes[1].edgeCount, 1) << "deck -> ground";
    EXPECT_EQ(g.nodes[2].mesh, nullptr);
    types.linkTypes[kVault].ForwardPathing = 1;
    WypTraverseLinks_RebuildTransferGraph();

    // The route search reads the graph, and a path from the ground onto the deck runs through a
    // link's two ends.
    LinkRouteSearch search;
    int32_t route[kLinkRouteMaxNodes];
    EXPECT_EQ(search.Find(route, 0, 1), 2);
    wypNavQueryFilter filter;
    wypNavQuery query;
    const NavMeshLocation start = query.FindNearestPointDefault(Vec4_Set(3, 0, 12, 1), filter);
    const NavMeshLocation goal = query.FindNearestPointDefault(Vec4_Set(3, 5.2f, 2, 1), filter);
    ASSERT_EQ(goal.graph, deck);
    EXPECT_EQ(wypTransferGraph_FindNode(start), 0) << "the nearest walked ground node";
    NavMeshLocation corners[100];
    const int32_t n = wypNav_FindPath(start, goal, filter, corners, 100, nullptr);
    ASSERT_GE(n, 3);
    bool fromEnd = false, toEnd = false;
    for (int32_t i = 0; i < n; ++i) {
        fromEnd |= std::fabs(corners[i].z - up->locations[0].z) < 0.05f && corners[i].graph == nullptr;
        toEnd |= std::fabs(corners[i].z - up->locations[1].z) < 0.05f && corners[i].graph == deck;
    }
    EXPECT_TRUE(fromEnd && toEnd) << "through the link's start and end";
    EXPECT_EQ(corners[n - 1].graph, deck);
}

TEST_F(TraverseTest, TheTransferGraphSkipsWhatItCannotHold) {
    wypTransferGraph& g = wypTransferGraph::Get();
    NavMeshLocation at;
    for (int i = 0; i < kTransferMaxNodes; ++i) EXPECT_EQ(g.AddNode(at), i);
    EXPECT_EQ(g.AddNode(at), -1);
    for (int i = 0; i < kTransferMaxEdges; ++i) EXPECT_TRUE(g.AddEdge(0, 1, at, at));
    EXPECT_FALSE(g.AddEdge(0, 2, at, at));
    EXPECT_EQ(g.nodes[0].edgeCount, kTransferMaxEdges);
    EXPECT_FALSE(g.AddEdge(256, 1, at, at));
    g.Clear();
    EXPECT_EQ(g.loggedFull, 0) << "logged once per rebuild";
}

TEST_F(TraverseTest, ConnectionsAreRefreshedEachFrameAndRemovalSetsTheFlag) {
    wypTraverseLinkClient* link = Link("Vault", "Vault", 2, 0, At(5, 0, 20));
    ASSERT_NE(link, nullptr);
    link->slots[1].holder = 9;
    wypNavMesh& mesh = wypNavWorld::Get().staticMesh;
    for (int frame = 0; frame < 2; ++frame) WypTraverseLinks_RefreshNavConnections();
    EXPECT_EQ(mesh.dynamicLinks, 6) << "cleared before each registration";
    for (int i = 0; i < 6; ++i) ASSERT_NE(link->connections[i], nullptr) << i;
    EXPECT_EQ(link->connections[0]->flags, 1u << kVault) << "the type's bit only";
    EXPECT_EQ(link->connections[1]->userId, 9u) << "the slot's holder as the user id";
    ExpectNear(link->connections[1]->start, 5 - 0.9f * link->halfWidth, 0, 20, "90% towards the first end");
    // A full link tile leaves handles null.
    const int32_t capacity = mesh.linkCapacity;
    mesh.linkCapacity = 4;
    WypTraverseLinks_RefreshNavConnections();
    EXPECT_NE(link->connections[3], nullptr);
    EXPECT_EQ(link->connections[4], nullptr);
    mesh.linkCapacity = capacity;
    // Removal: every handle goes, and the flag is set even with nothing registered.
    wypNavWorld::Get().navigationChanged = 0;
    link->UnregisterNavConnections();
    for (auto* c : link->connections) EXPECT_EQ(c, nullptr);
    EXPECT_EQ(wypNavWorld::Get().navigationChanged, 1);
    wypNavWorld::Get().navigationChanged = 0;
    link->UnregisterNavConnections();
    EXPECT_EQ(wypNavWorld::Get().navigationChanged, 1);
}

// The ground's platform (top 2 m up over [20, 24] x [26, 30]) is reached by the ramp on its near
// side; a vault from behind it is a shortcut only once its connections are in the tile.
TEST_F(TraverseTest, ConnectionsAreBuiltIntoTheTilesAndPathsCrossThem) {
    wypTraverseLinkClient* link = Link("Back", "Vault", 6, 2, At(22, 0, 34));
    ASSERT_NE(link, nullptr);
    wypNavWorld& world = wypNavWorld::Get();
    wypNavQueryFilter filter;
    wypNavQuery query;
    auto crosses = [&] {
        // Located again each time: a rebuilt tile's polygons have new references.
        const NavMeshLocation start = query.FindNearestPointDefault(Vec4_Set(22, 0, 40, 1), filter);
        const NavMeshLocation goal = query.FindNearestPointDefault(Vec4_Set(22, 2, 28, 1), filter);
        NavMeshLocation corners[100];
        const int32_t n = wypNav_FindPath(start, goal, filter, corners, 100, nullptr);
        EXPECT_GE(n, 2);
        bool atStart = false, atEnd = false, viaRamp = false;
        for (int32_t i = 0; i < n; ++i) {
            atStart |= std::fabs(corners[i].z - 34) < 0.1f && std::fabs(corners[i].y) < 0.3f;
            atEnd |= std::fabs(corners[i].z - 28) < 0.1f && std::fabs(corners[i].y - 2) < 0.3f;
            viaRamp |= corners[i].z < 26;
        }
        EXPECT_NE(atStart, viaRamp);
        return atStart && atEnd && !viaRamp;
    };
    auto frame = [&] {
        WypTraverseLinks_RefreshNavConnections();
        wypNavWorld::UpdateObstacles();
        wypNavWorld::FlushTileJobs();
    };
    auto connectionsAt = [&](int x, int y) {
        const dtMeshTile* tiles[kWypMaxTilesAt];
        const int n = world.staticMesh.mesh->getTilesAt(x, y, tiles, kWypMaxTilesAt);
        int count = 0;
        for (int i = 0; i < n; ++i) count += tiles[i]->header->offMeshConCount;
        return count;
    };
    EXPECT_FALSE(crosses()) << "the ramp, with nothing in the tiles yet";

    WypTraverseLinks_RefreshNavConnections();
    ASSERT_EQ(world.dirtyCount, 1) << "every start lies in tile (0, 1)";
    EXPECT_EQ(world.dirtyTiles[0].x, 0);
    EXPECT_EQ(world.dirtyTiles[0].y, 1);
    EXPECT_EQ(world.offMeshBuild.count, 0) << "the builds' list waits for the obstacle task";
    wypNavWorld::UpdateObstacles();
    EXPECT_EQ(world.offMeshBuild.count, 6);
    // A change while the builds are queued goes to the next list only.
    Place(link->owner, At(22.5f, 0, 34));
    WypTraverseLinks_RefreshNavConnections();
    EXPECT_FLOAT_EQ(world.offMeshBuild.verts[0], 22) << "the queued builds' list is untouched";
    EXPECT_FLOAT_EQ(world.offMeshNext.verts[0], 22.5f);
    wypNavWorld::FlushTileJobs();
    EXPECT_FLOAT_EQ(world.offMeshBuild.verts[0], 22.5f) << "taken once the builds are in";
    frame();
    EXPECT_EQ(connectionsAt(0, 1), 6) << "three a direction, each stored in its start's tile";
    EXPECT_TRUE(crosses()) << "over the vault";

    // An unchanged list rebuilds nothing (else every frame would rebuild the tile).
    WypTraverseLinks_RefreshNavConnections();
    EXPECT_EQ(world.dirtyCount, 0);

    // The graph streamed out and in again: its prebuilt tiles come without them, and are rebuilt.
    {
        svrImmediateScope immediate;
        ground->Deactivate();
        ground->Activate();
    }
    wypNavWorld::FlushTileJobs();
    ASSERT_EQ(connectionsAt(0, 1), 0);
    frame();
    frame();
    EXPECT_EQ(connectionsAt(0, 1), 6);
    EXPECT_TRUE(crosses());

    // The link gone, the tile loses its connections again.
    {
        svrImmediateScope immediate;
        context->DeactivateClient(link);
    }
    frame();
    frame();
    EXPECT_EQ(connectionsAt(0, 1), 0);
    EXPECT_FALSE(crosses());
}

TEST_F(TraverseTest, AConnectionIntoTheNextTileIsCrossedToo) {
    // From tile (1, 1) west onto the platform in tile (0, 1).
    Mat44 west = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                Vec4_Set(27, 0, 28, 1));
    wypTraverseLinkClient* link = Link("West", "Vault", 5, 2, west);
    ASSERT_NE(link, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        WypTraverseLinks_RefreshNavConnections();
        wypNavWorld::UpdateObstacles();
        wypNavWorld::FlushTileJobs();
    }
    wypNavQueryFilter filter;
    wypNavQuery query;
    const NavMeshLocation start = query.FindNearestPointDefault(Vec4_Set(30, 0, 28, 1), filter);
    const NavMeshLocation goal = query.FindNearestPointDefault(Vec4_Set(22, 2, 28, 1), filter);
    NavMeshLocation corners[100];
    const int32_t n = wypNav_FindPath(start, goal, filter, corners, 100, nullptr);
    std::string text;
    bool atStart = false;
    for (int32_t i = 0; i < n; ++i) {
        text += " (" + std::to_string(corners[i].x) + ", " + std::to_string(corners[i].y) + ", " +
                std::to_string(corners[i].z) + ")";
        atStart |= std::fabs(corners[i].x - 27) < 0.1f;
    }
    EXPECT_TRUE(atStart) << text;
}

TEST_F(TraverseTest, AConnectionTheTileCannotHoldIsRebuiltForOnceMoreOnly) {
    // 10 m above the ground, far outside the tile's heights: Detour leaves it out.
    ASSERT_NE(Link("High", "Mantle", 2, 0, At(5, 10, 20)), nullptr);
    int marked = 0;
    for (int frame = 0; frame < 6; ++frame) {
        WypTraverseLinks_RefreshNavConnections();
        marked += wypNavWorld::Get().dirtyCount > 0 ? 1 : 0;
        wypNavWorld::UpdateObstacles();
        wypNavWorld::FlushTileJobs();
    }
    EXPECT_EQ(marked, 2) << "when the list changed, and once more for the rebuilt tile lacking it";
}

TEST_F(TraverseTest, TheFrameTaskLocatesTheLinksAndTheFinishRebuildsAndRefreshes) {
    wypTraverseLinkClient* a = Link("A", "Vault", 2, 0, At(5, 0, 20));
    wypTraverseLinkClient* b = Link("B", "Mantle", 2, 0, At(8, 0, 20));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(WypTraverseLinks_Count(), 2);
    for (auto* l : {a, b})
        for (NavMeshLocation& loc : l->locations) loc.polygon = 12345;
    WypTraverseLinks_MarkDirty(); // forces every location
    WypTraverseLinks_StartTask();
    WypTraverseLinks_FinishTask(1.0f / 30);
    for (auto* l : {a, b}) EXPECT_NE(l->locations[0].polygon, 12345u);
    EXPECT_EQ(wypNavWorld::Get().navigationChanged, 0);
    EXPECT_NE(a->connections[3], nullptr) << "registered in the finish";
    EXPECT_EQ(b->connections[3], nullptr) << "a mantle has no backward pathing";
}

TEST_F(TraverseTest, ALinkOfNoTypeIsPlacedAndGoesNoFurther) {
    WypTraverseLinks_SetGroundCast(&GroundCast);
    g_box = g_floor = groundObject;
    wypTraverseLinkClient* link = Link("Odd", "NoSuchType", 2, 0, At(20, 0, 20));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->placed, 1);
    EXPECT_EQ(wypNavWorld::Get().navigationChanged, 1);
    link->AttachNodesToGround();
    EXPECT_EQ(link->nodes[0].node.parent, link->owner) << "not grounded";
    link->UpdateNavLocations(true);
    EXPECT_EQ(link->locations[0].polygon, 0u);
    WypTraverseLinks_RebuildTransferGraph();
    WypTraverseLinks_RefreshNavConnections();
    EXPECT_EQ(wypTransferGraph::Get().count, 0);
    for (auto* c : link->connections) EXPECT_EQ(c, nullptr);
}

} // namespace
