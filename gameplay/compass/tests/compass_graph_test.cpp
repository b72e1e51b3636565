// The guidance graph on the 6-node strip: build rules, locating the player, paths, gateways
// and the open list's tie rules.
#include "gameplay/compass/tests/compass_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

using compasstest::CompassFixture;
using questtest::Id;

std::vector<uint64_t> Neighbours(const char* name) {
    std::vector<uint64_t> out;
    const CompassNode* node = CompassGraph_Node(Id(name));
    for (uint32_t i = 0; node != nullptr && i < node->neighbourCount; ++i)
        out.push_back(CompassGraph_NeighbourAt(Id(name), i));
    return out;
}

std::vector<uint64_t> Ids(std::initializer_list<const char*> names) {
    std::vector<uint64_t> out;
    for (const char* name : names) out.push_back(Id(name));
    return out;
}

std::vector<uint64_t> PathOf(const char* marker) {
    const CompassMarker* m = CompassSystem::Instance().FindMarker(Id(marker));
    if (m == nullptr) return {};
    return std::vector<uint64_t>(m->path, m->path + m->pathLength);
}

const uint64_t* Edge() {
    return CompassSystem::Instance().edge;
}

std::vector<uint64_t> Pair(const char* a, const char* b) {
    return {std::min(Id(a), Id(b)), std::max(Id(a), Id(b))};
}

std::vector<uint64_t> EdgeVector() {
    return {Edge()[0], Edge()[1]};
}

TEST(CompassGraphTest, BuildListsEveryEdgeAtBothEndsKeepsDuplicatesAndDropsEndsThatAreNoNodes) {
    CompassFixture f;
    f.Edge("G2", "G1");      // listed again, the other way round
    f.Edge("G3", "Nowhere"); // no such node
    f.Edge("G3", "G3");      // a loop is no neighbour
    f.Install();
    EXPECT_EQ(Neighbours("G1"), Ids({"G2", "Marker_R", "G2"}));
    EXPECT_EQ(Neighbours("G2"), Ids({"G1", "Gate", "G1"}));
    EXPECT_EQ(Neighbours("G3"), Ids({"W1", "Goal"}));
    const CompassNode* gate = CompassGraph_Node(Id("Gate"));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->kind, kCompassNodeGateway);
    EXPECT_EQ(CompassGraph_Node(Id("W1"))->kind, kCompassNodeWater);
    EXPECT_EQ(CompassGraph_Node(Id("Goal"))->kind, kCompassNodeMarker);
    // The wad name without its prefix, and the realm of the region that lists it.
    EXPECT_EQ(gate->wadHash, Id("level_a"));
    EXPECT_EQ(gate->realmId, Id("Realm_A"));
    EXPECT_EQ(*CompassSystem::Instance().radii.dictionary.Find(Id("Marker_R")), 25.0f);
    EXPECT_EQ(*CompassSystem::Instance().radii.dictionary.Find(Id("Goal")), -1.0f)
        << "a negative radius is kept as is";
    // Only a radius above 0 counts as one; an id without an entry answers 0.
    EXPECT_TRUE(MapFloatTable_IsPositive(Id("Marker_R")));
    EXPECT_FALSE(MapFloatTable_IsPositive(Id("Goal")));
    EXPECT_FALSE(MapFloatTable_IsPositive(Id("Nowhere")));
    EXPECT_EQ(MapFloatTable_Get(Id("Marker_R")), 25.0f);
    EXPECT_EQ(MapFloatTable_Get(Id("Nowhere")), 0.0f);
}

TEST(CompassGraphTest, AHelperReplacesAnEarlierCoordinateAndShortWadNamesHashAsZero) {
    CompassFixture f;
    f.Coord("Bridge", 5, 0, 0);
    f.Helper("Bridge", 7, kCompassNodeOther);
    f.nodes.push_back({"Short", "WAD", 3, 0, 0, kCompassNodeGround});
    f.Install();
    const CompassNode* bridge = CompassGraph_Node(Id("Bridge"));
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->kind, kCompassNodeOther);
    EXPECT_EQ(bridge->position[0], 7.0f);
    EXPECT_EQ(bridge->proximityRadiusSq, 0.0f);
    EXPECT_EQ(CompassGraph_Node(Id("Short"))->wadHash, 0u);
    EXPECT_FALSE(CompassGraph_IsNodeActive(Id("Short"))) << "no package with an empty name is streamed";
}

TEST(CompassGraphTest, ResolveVariantIdTakesTheCurrentRealmsSlotAndKeepsTheIdOutsideZeroToNine) {
    CompassFixture f;
    // MultiRealmMarkers: one map slot {helper, key "Goal"} with ids for realms 0..9 (slot 3 empty).
    struct Slot {
        const dc::tCompassGlobals_tCompassMultiRealmHelper* helper;
        uint64_t key;
    };
    auto* helper = f.arena.New<dc::tCompassGlobals_tCompassMultiRealmHelper>();
    auto* ids = f.arena.New<uint64_t>(11);
    for (int i = 0; i < 11; ++i) ids[i] = i == 3 ? 0 : 1000 + uint64_t(i);
    helper->MarkerNames.Set(ids, 11);
    auto* slots = f.arena.New<Slot>(2);
    slots[0] = {helper, Id("Goal")};
    slots[1] = {nullptr, ~uint64_t(0)};
    f.globals->MultiRealmMarkers.Set(slots, 2);
    f.Install();
    struct Case {
        int8_t realmIndex;
        uint64_t expected;
    } cases[] = {{0, 1000}, {9, 1009}, {3, Id("Goal")}, {10, Id("Goal")}, {12, Id("Goal")}, {-1, Id("Goal")}};
    for (const Case& c : cases) {
        CompassSystem::Instance().realmIndex = c.realmIndex;
        EXPECT_EQ(MapData_ResolveVariantId(Id("Goal")), c.expected) << int(c.realmIndex);
    }
    EXPECT_EQ(MapData_ResolveVariantId(Id("G1")), Id("G1"));
}

TEST(CompassGraphTest, LocatesWithoutAnEdgeOnTheStrictlyNearestSegmentAndWithOneByDirection) {
    CompassFixture f;
    f.Install(); // player at (12, 0, 1)
    EXPECT_EQ(EdgeVector(), Pair("G2", "Gate"));
    // With an edge: from the nearer node G2, the neighbour lying most toward the player.
    f.MovePlayer(9, 0, 0);
    CompassGraph_LocatePlayer();
    EXPECT_EQ(EdgeVector(), Pair("G1", "G2"));
    // Standing on G1 toward Marker_R (z = 10): that edge wins over the one to G2.
    f.MovePlayer(0.5f, 0, 3);
    CompassGraph_LocatePlayer();
    EXPECT_EQ(EdgeVector(), Pair("G1", "Marker_R"));
    // A node of the edge leaves the streamed packages: the edge is cleared and found again.
    f.activeWads.clear();
    CompassGraph_UpdateActiveRegions();
    EXPECT_EQ(EdgeVector(), (std::vector<uint64_t>{0, 0}));
    EXPECT_NE(CompassSystem::Instance().flags & kCompassRelocate, 0);
    CompassGraph_LocatePlayer();
    EXPECT_EQ(EdgeVector(), (std::vector<uint64_t>{0, 0})) << "no active node, no edge";
}

TEST(CompassGraphTest, MarkerPathsLeadAlongTheStripAndStopAtClosedNodes) {
    CompassFixture f;
    f.player.position[0] = 9; // on G1-G2, nearer G2
    f.player.position[2] = 0;
    f.Install();
    ASSERT_EQ(EdgeVector(), Pair("G1", "G2"));
    CompassSystem& compass = CompassSystem::Instance();
    compass.ShowMarker(Id("Goal"), Id("Script"));
    EXPECT_EQ(PathOf("Goal"), Ids({"G1", "G2", "Gate", "W1", "G3", "Goal"}))
        << "the path's first segment is the player's edge";

    // The gateway on the only way closes: no path; it reopens: the next edge change finds it.
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(Id("Gate"), false));
    CompassGraph_RecomputeAllPaths();
    EXPECT_TRUE(PathOf("Goal").empty());
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(Id("Gate"), true));
    EXPECT_TRUE(PathOf("Goal").empty()) << "opening recomputes nothing";
    CompassGraph_RecomputeAllPaths();
    EXPECT_EQ(PathOf("Goal").size(), 6u);

    // A closed goal is never entered.
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(Id("Goal"), false));
    CompassGraph_RecomputeAllPaths();
    EXPECT_TRUE(PathOf("Goal").empty());
}

TEST(CompassGraphTest, TheEdgeNodeLeadsWhenThePathLeavesThroughIt) {
    CompassFixture f;
    f.player.position[0] = 11; // on G2-Gate, nearer G2, heading for G1's side marker
    f.player.position[2] = 0;
    f.Install();
    ASSERT_EQ(EdgeVector(), Pair("G2", "Gate"));
    CompassSystem::Instance().ShowMarker(Id("Marker_R"), Id("Script"));
    EXPECT_EQ(PathOf("Marker_R"), Ids({"Gate", "G2", "G1", "Marker_R"}));
    EXPECT_EQ(CompassSystem::Instance().FindMarker(Id("Marker_R"))->flags & kCompassMarkerSkipFirst, 0)
        << "Gate does not reach G1";
}

TEST(CompassGraphTest, ClosingAnEdgeNodeMovesTheEdgeOnlyWhenTheOtherIsUnusable) {
    CompassFixture f;
    f.Coord("Door", 25, 0, 2); // a map coordinate closes like a gateway
    f.Edge("Gate", "Door");
    f.Edge("Door", "W1");
    f.player.position[0] = 22;
    f.player.position[2] = 0.8f; // on Gate-Door
    f.Install();
    ASSERT_EQ(EdgeVector(), Pair("Gate", "Door"));
    // One node closes, the other stays usable: nothing moves.
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(Id("Door"), false));
    EXPECT_EQ(EdgeVector(), Pair("Gate", "Door"));
    // Both close: the edge becomes (Gate, its first usable neighbour).
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(Id("Gate"), false));
    EXPECT_EQ(EdgeVector(), Pair("Gate", "G2"));
    // Closing G2's way out entirely: with no usable neighbour the edge clears and relocates.
    CompassFixture g;
    g.nodes.clear();
    g.edges.clear();
    g.Coord("A", 0, 0, 0);
    g.Coord("B", 10, 0, 0);
    g.Edge("A", "B");
    g.player.position[0] = 4;
    g.player.position[2] = 0;
    g.Install();
    ASSERT_EQ(EdgeVector(), Pair("A", "B"));
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(Id("A"), false));
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(Id("B"), false));
    EXPECT_EQ(EdgeVector(), (std::vector<uint64_t>{0, 0}));
    EXPECT_NE(CompassSystem::Instance().flags & kCompassRelocate, 0);
}

TEST(CompassGraphTest, ClosingMoreThan255NodesIsRefused) {
    CompassFixture f;
    f.Install();
    for (uint64_t id = 1; id <= kCompassClosedMax; ++id) ASSERT_TRUE(CompassGraph_SetGatewayOpen(id, false));
    EXPECT_FALSE(CompassGraph_SetGatewayOpen(Id("Gate"), false));
    EXPECT_TRUE(CompassGraph_IsNodeUsable(Id("Gate")));
    EXPECT_TRUE(CompassGraph_SetGatewayOpen(1, false)) << "closing a closed node again is no new id";
}

TEST(CompassGraphTest, NodesAndNeighboursPastTheTablesAreDroppedWithALog) {
    CompassFixture f;
    f.nodes.clear();
    f.edges.clear();
    for (uint32_t i = 0; i < kCompassNodeSlots + 4; ++i)
        f.Helper("N" + std::to_string(i), float(i % 100), kCompassNodeGround);
    for (uint32_t i = 0; i < kCompassNeighbourCapacity / 2 + 8; ++i) f.Edge("N0", "N1"); // 16,400 ends
    f.Install();
    const CompassGraphStats stats = CompassGraph_Build();
    EXPECT_EQ(stats.nodes, kCompassNodeSlots);
    EXPECT_EQ(stats.droppedNodes, 4u);
    EXPECT_EQ(stats.neighbours, kCompassNeighbourCapacity);
    EXPECT_EQ(stats.droppedNeighbours, 16u);
    // The first node in slot order keeps its whole run; the array ends inside the second's.
    const CompassNode* n0 = CompassGraph_Node(Id("N0"));
    const CompassNode* n1 = CompassGraph_Node(Id("N1"));
    ASSERT_TRUE(n0 != nullptr && n1 != nullptr);
    EXPECT_EQ(n0->neighbourCount + n1->neighbourCount, kCompassNeighbourCapacity);
    EXPECT_EQ(uint32_t(std::max(n0->neighbourCount, n1->neighbourCount)), kCompassNeighbourCapacity / 2 + 8);
}

// The open list's ties decide between equal paths: a pushed entry rises past equal parents,
// a sinking entry prefers the left child unless the right one is strictly smaller.
TEST(CompassPathSearchTest, OpenListTieRules) {
    struct Case {
        std::vector<float> pushes;
        std::vector<uint64_t> popOrder; // node ids are push positions + 1
    } cases[] = {
        {{1, 1}, {2, 1}},             // the second equal entry rises above the first
        {{1, 1, 1}, {3, 1, 2}},       // ...each time; a sinking equal entry goes below its child
        {{0, 2, 2, 5}, {1, 2, 3, 4}}, // equal children: the left one comes up
        {{0, 2, 1, 5}, {1, 3, 2, 4}}, // a strictly smaller right child comes up
        {{3, 2, 1, 0}, {4, 3, 2, 1}}, // strictly ordered input comes out in order
    };
    for (const Case& c : cases) {
        CompassPathSearch& search = CompassSystem::Instance().search;
        search.heapCount = 0;
        for (size_t i = 0; i < c.pushes.size(); ++i) ASSERT_TRUE(search.Push(i + 1, c.pushes[i]));
        std::vector<uint64_t> order;
        CompassHeapEntry top;
        while (search.Pop(&top)) order.push_back(top.node);
        EXPECT_EQ(order, c.popOrder) << c.pushes.size();
    }
}

TEST(CompassPathSearchTest, FullOpenListEndsAsNoPathAndAShortCapacityAsTooLong) {
    CompassFixture f;
    f.Install();
    CompassPathSearch& search = CompassSystem::Instance().search;
    uint64_t out[kCompassPathCapacity];
    EXPECT_EQ(search.Run(out, 256, Id("G1"), Id("Goal")), 6);
    EXPECT_EQ(out[0], Id("G1"));
    EXPECT_EQ(out[5], Id("Goal"));
    EXPECT_EQ(search.Run(out, 5, Id("G1"), Id("Goal")), -2);
    EXPECT_EQ(search.Run(out, 256, Id("G1"), Id("Marker_1")), -1) << "unconnected";
    EXPECT_EQ(search.Run(out, 256, Id("G1"), Id("G1")), 1);
    search.heapCount = 0;
    for (uint32_t i = 1; i < kCompassHeapSlots; ++i) ASSERT_TRUE(search.Push(i, 0));
    EXPECT_FALSE(search.Push(99, 0)) << "slot 0 stays empty: 2,047 entries";
}

TEST(CompassPathSearchTest, ANegativeOrUndefinedCostIsNotTakenSoTheSearchEnds) {
    // Found by the graph fuzz target: a negative bias made a cycle the search improved for ever.
    CompassFixture f;
    f.Install();
    CompassPathSearch& search = CompassSystem::Instance().search;
    uint64_t out[kCompassPathCapacity];
    for (const float multiplier : {-1.0f, std::nanf("")}) {
        search.bias.dictionary.Clear();
        search.bias.dictionary.Insert(Id("G2"), multiplier);
        search.bias.dictionary.Insert(Id("G1"), multiplier);
        EXPECT_EQ(search.Run(out, 256, Id("G1"), Id("Goal")), -1) << "the only way leads through G2";
    }
    search.bias.dictionary.Clear();
    EXPECT_EQ(search.Run(out, 256, Id("G1"), Id("Goal")), 6);
}

} // namespace
