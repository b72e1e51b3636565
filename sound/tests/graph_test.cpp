/*
 * Tests how sound spreads from the listener's room through portals, what emitters make of it, and
 * how graph and portal clients come from package records. A test first lays out rooms and portals,
 * then builds the graph, places the listener and runs frames; each frame walks the graph again and
 * the results are read from the zones and the shared propagation state. The cost of a path is the
 * sum of its squared legs, held against a budget of 55 squared, which is 3025. Emitters use the
 * path to choose their position, room sends and occlusion. The later tests go through the server's
 * own create, activate and update calls instead.
 */
#include "resources/wad_chunk.h"
#include "sound/contexts.h"
#include "sound/spatial_clients.h"
#include "sound/tests/level_fixture.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sound::wwise::testing {
namespace {

// Most tests here call Chain() first and then change single rooms or portals, so their costs
// follow from the 30 m spacing.
class PropagationTest : public LevelTest {
protected:
    // Four rooms in a row, 30 m apart: A [-15, 15), B [15, 45), C [45, 75), D [75, 105).
    void Chain() {
        for (int i = 0; i < 4; ++i) {
            const char name[2] = {static_cast<char>('A' + i), 0};
            // The boxes stop 1 cm short of the next room, so that no point lies in two rooms and
            // the listener's zone is unambiguous.
            level_.AddRoom(name, {-15.0f + 30.0f * i, -5, -5}, {14.99f + 30.0f * i, 5, 5});
        }
        // The portals lie 30 m apart, the first 30 m from the listener. The costs in the tests
        // come from these positions and not from the walls of the boxes.
        level_.AddPortal("AB", "A", "B", {30, 0, 0});
        level_.AddPortal("BC", "B", "C", {60, 0, 0});
        level_.AddPortal("CD", "C", "D", {90, 0, 0});
        Graph();
        PlaceListener({0, 0, 0});
    }
};

TEST_F(PropagationTest, TwoPortalsDeepWithinTheBudgetAndNoFurther) {
    Chain();
    Frame();
    // The listener's own room is where the walk starts: no cost and the full gain of 100.
    EXPECT_EQ(Zone("A").cost, 0.0f);
    EXPECT_EQ(Zone("A").gain, 100.0f);
    EXPECT_EQ(Zone("B").cost, 900.0f) << "30 squared";
    EXPECT_EQ(Zone("C").cost, 1800.0f) << "900 + 30 squared, under 55 squared";
    EXPECT_EQ(Zone("C").unreached, 0);
    // Depth stops the walk here, not the budget: 1800 + 900 = 2700 would still be under 3025.
    EXPECT_EQ(Zone("D").unreached, 1) << "three portals away";
    EXPECT_EQ(Zone("D").cost, kUnreachedCost);
    const PropagationState& s = Propagation();
    ASSERT_EQ(s.pathCount, 2u);
    // A zone's previous is the index of its path in paths. This path counts its zones, A, B and C,
    // not its two portals.
    EXPECT_EQ(s.paths[Zone("C").previous].count, 3);
    EXPECT_EQ(s.FindPath(&Zone("A"), &Zone("C")), Zone("C").previous);
    EXPECT_EQ(s.listenerZoneCount, 1u);
    const PathRecord& p = s.paths[Zone("C").previous];
    // Zones are counted back from the far end: 0 would be C and 2 would be A, and both ends answer
    // null, which leaves B at 1.
    EXPECT_EQ(PathZoneFromEnd(p, 1), &Zone("B"));
    EXPECT_EQ(PathZoneFromEnd(p, 0), nullptr) << "the ends are not inside";
    EXPECT_EQ(PathZoneFromEnd(p, 2), nullptr);
    // Portals are counted from the far end too, but here 0 is valid: BC, then AB, then nothing.
    EXPECT_EQ(PathPortalFromEnd(p, 0), level_.FindPortal("BC"));
    EXPECT_EQ(PathPortalFromEnd(p, 1), level_.FindPortal("AB"));
    EXPECT_EQ(PathPortalFromEnd(p, 2), nullptr);
    EXPECT_EQ(PathFirstSide(p), 0);
    // This index counts from the listener's end instead: A is 0, B is 1, C is 2, and a zone off
    // the path gives -1.
    EXPECT_EQ(PathIndexOf(p, &Zone("C")), 2);
    EXPECT_EQ(PathIndexOf(p, &Zone("D")), -1);
    // With a link given, zone and link must both match, so the same room reached over another link
    // is not found.
    EXPECT_EQ(PathIndexOf(p, &Zone("B"), p.links[1]), 1);
    EXPECT_EQ(PathIndexOf(p, &Zone("B"), p.links[1] + 1), -1);
}

TEST_F(PropagationTest, ADisabledPortalIsNeverCrossedAndABudgetStopsTheWalk) {
    Chain();
    // The switch is read during the walk: the next frame sees it without the graph being built
    // again.
    level_.FindPortal("BC")->enabled = false;
    Frame();
    EXPECT_EQ(Zone("B").unreached, 0);
    EXPECT_EQ(Zone("C").unreached, 1);
    level_.FindPortal("BC")->enabled = true;
    level_.FindPortal("BC")->position = {70, 0, 0};
    Frame();
    // The first leg is still 30 squared = 900 and the second is now 40 squared = 1600, together
    // 2500 and within 3025.
    EXPECT_EQ(Zone("C").cost, 2500.0f);
    PlaceListener({-10, 0, 0}); // 1600 + 1600 is over 55 squared
    Frame();
    // The listener is now 40 m from AB. That leg alone fits the budget, so B stays reached
    // although C no longer is.
    EXPECT_EQ(Zone("B").cost, 1600.0f);
    EXPECT_EQ(Zone("C").unreached, 1);
}

TEST_F(PropagationTest, OnlyTheBestPriorityPropagatesWhateverTheHitOrder) {
    // The rooms are added in both orders, because the result must depend on the priority and not
    // on which containing room is found first.
    for (bool betterFirst : {true, false}) {
        level_.rooms_.clear();
        level_.portals_.clear();
        // Both rooms contain the listener at the origin; the portal is 10 m off.
        if (betterFirst) level_.AddRoom("Inner", {-5, -5, -5}, {5, 5, 5}, 1);
        level_.AddRoom("Outer", {-50, -5, -5}, {50, 5, 5}, 2);
        if (!betterFirst) level_.AddRoom("Inner", {-5, -5, -5}, {5, 5, 5}, 1);
        level_.AddPortal("IO", "Inner", "Outer", {10, 0, 0});
        Graph();
        PlaceListener({0, 0, 0});
        Frame();
        EXPECT_EQ(Zone("Inner").cost, 0.0f) << betterFirst;
        // The lower number is the better priority, so Outer (2) is no starting point although the
        // listener stands in it. Its cost is the 10 m to the portal, squared.
        EXPECT_EQ(Zone("Outer").cost, 100.0f) << "reached through the portal, not a listener zone";
        EXPECT_EQ(Propagation().listenerZoneCount, 1u);
        EXPECT_EQ(Propagation().bestPriority, 1);
        // The server's slot is given back before the graph is destroyed, and the next round then
        // starts with no active graph.
        RemoveActiveGraph(server_.get(), graph_.get());
        EXPECT_EQ(server_->activeGraphCount, 0);
        graph_.reset();
    }
}

TEST_F(PropagationTest, GainFallsByTheRegionsOutsideOcclusionOfEachRoomLeft) {
    Chain();
    level_.rooms_[0].region.RegionsOutsideOcclusion = 50.0f;
    level_.rooms_[1].region.RegionsOutsideOcclusion = 20.0f;
    Frame();
    // Leaving A takes 50 percent off 100, which gives 50; leaving B takes 20 percent off that,
    // which gives 40. The value of the room being entered plays no part.
    EXPECT_FLOAT_EQ(Zone("B").gain, 50.0f);
    EXPECT_FLOAT_EQ(Zone("C").gain, 40.0f);
}

TEST_F(PropagationTest, WithoutAPlayerNothingPropagates) {
    Chain();
    // Starts from the level's own hooks and replaces one, so that the missing player is the single
    // difference.
    SpatialNeighbours n = Level::Neighbours();
    n.playerExists = [] { return false; };
    SetSpatialNeighbours(n);
    Frame();
    EXPECT_EQ(Zone("A").lastVisit, kNeverVisited);
}

TEST_F(PropagationTest, CandidatesKeepTheFourNearestPerKeyAndThirtyTwoKeys) {
    PropagationState& s = Propagation();
    // The propagation state is shared, so keys and paths from earlier frames must go before the
    // limits are counted.
    s.Reset();
    for (float d : {5.0f, 9.0f, 1.0f, 9.0f, 3.0f}) s.AddCandidate(7, 0, nullptr, d, 0.0f);
    const auto* key = s.FindCandidates(7, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->count, 4u);
    // 5, 9, 1 and 9 fill the four places. 3 is nearer than the largest and takes the place of the
    // first 9, which leaves 5, 3, 1, 9: the entries are not sorted.
    EXPECT_EQ(key->entries[1].distance, 3.0f) << "the first of the equal largest went";
    EXPECT_EQ(key->entries[3].distance, 9.0f);
    for (uint64_t k = 100; k < 140; ++k) s.AddCandidate(k, 0, nullptr, 1.0f, 0.0f);
    // Key 7 already holds one place, so 100 to 130 take the other 31 and the keys from 131 on are
    // dropped.
    EXPECT_EQ(s.keyCount, 32u);
    EXPECT_EQ(s.FindCandidates(139, 0), nullptr);
    PathRecord p;
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(s.AppendPath(p), static_cast<int32_t>(i));
    // The 128 places are used up: the next path is refused with -1 and overwrites nothing.
    EXPECT_EQ(s.AppendPath(p), -1);
}

TEST_F(PropagationTest, ResetLevelSoundTablesLeavesOldHandlesResolvingToNothing) {
    Chain();
    const uint16_t graphHandle = graph_->handle;
    const uint16_t portalHandle = level_.FindPortal("AB")->handle;
    const uint16_t regionHandle = level_.rooms_[0].client->handle;
    WwiseEmitter* e = Make();
    Place(e, {40, 0, 0});
    // The emitter needs these frames to find its zone; the check below makes sure that it holds
    // the old graph handle before the reset.
    Frame();
    Frame();
    ASSERT_EQ(e->zoneState.zoneCount, 1);
    // Set just so that the reset can be seen to clear it.
    server_->stormFlag = 1;
    ResetLevelSoundTables(server_.get());
    EXPECT_EQ(GraphTable().Get(graphHandle), nullptr);
    EXPECT_EQ(PortalTable().Get(portalHandle), nullptr);
    EXPECT_EQ(RegionTable().Get(regionHandle), nullptr);
    EXPECT_EQ(server_->stormFlag, 0);
    // The level lives on: its clients answer under new handles and emitters search again.
    EXPECT_EQ(GraphTable().Get(graph_->handle), graph_.get());
    EXPECT_EQ(RegionTable().Get(level_.rooms_[0].client->handle), level_.rooms_[0].client.get());
    Frame(); // the emitter's old graph handle resolves to nothing: it searches again
    Frame();
    Frame();
    EXPECT_EQ(Zone("B").cost, 900.0f) << "propagation through the graph's new handle";
    // The emitter must have taken up the graph's new handle, not merely have kept its zone count.
    EXPECT_EQ(e->zoneState.zones[0].graph, graph_->handle);
}

TEST_F(PropagationTest, GraphRecordsThatDoNotHoldUpStayUnresolved) {
    Chain();
    dc::tSoundGraph good = level_.BuildGraph();
    EXPECT_TRUE(SoundGraphRecordValid(&good));
    // Each entry is the end of a zone's links. Three portals give six links, one for each
    // direction, so valid ends never fall and do not pass 6: here the second falls from 2 to 1.
    std::vector<int32_t> backwards = {2, 1, 4, 6};
    // Rising as it should, but the last end is 7 with only six links.
    std::vector<int32_t> pastLinks = {2, 4, 6, 7};
    struct Case {
        const char* what;
        // Gets the copied record and both spoiled arrays, and changes just what its case is about.
        void (*spoil)(dc::tSoundGraph&, std::vector<int32_t>&, std::vector<int32_t>&);
    } cases[] = {
        {"more zones than references", [](dc::tSoundGraph& g, auto&, auto&) { g.ZoneCount = 9; }},
        {"negative count", [](dc::tSoundGraph& g, auto&, auto&) { g.LinkCount = -1; }},
        {"more links than entries", [](dc::tSoundGraph& g, auto&, auto&) { g.LinkCount = 7; }},
        {"ends going back",
         [](dc::tSoundGraph& g, auto& b, auto&) { g.LinkIndexStartForZone.Set(b.data(), 4); }},
        {"an end past the links",
         [](dc::tSoundGraph& g, auto&, auto& p) { g.LinkIndexStartForZone.Set(p.data(), 4); }},
        {"fewer ends than zones",
         [](dc::tSoundGraph& g, auto& b, auto&) { g.LinkIndexStartForZone.Set(b.data(), 3); }},
        {"no zone array", [](dc::tSoundGraph& g, auto&, auto&) { g.Zones.Set(nullptr, 4); }},
        {"ends placed off their alignment",
         [](dc::tSoundGraph& g, auto&, auto& p) {
             g.LinkIndexStartForZone.Set(reinterpret_cast<int32_t*>(reinterpret_cast<char*>(p.data()) + 1),
                                         3);
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so faults do not add up. The copy shares the arrays of the
        // good record, which is why the cases point it at other arrays and never write into the
        // shared ones.
        dc::tSoundGraph bad = good;
        c.spoil(bad, backwards, pastLinks);
        WwiseGraph graph(&bad, &level_);
        graph.ResolveGraph(Level::Resolver());
        EXPECT_FALSE(graph.valid) << c.what;
        // A refused record leaves no zones at all, not the ones that could have been read.
        EXPECT_EQ(graph.ZoneCount(), 0) << c.what;
    }
}

// Two rooms, A x < 0 and B x >= 0, one portal at the origin facing B.
class TwoRoomTest : public LevelTest {
protected:
    // A ends 1 cm before x = 0, so the plane of the door belongs to B. The last argument names the
    // room's bus for the sends, and the lantern stands in B, 5 m behind the door's plane.
    void SetUp() override {
        LevelTest::SetUp();
        level_.AddRoom("A", {-20, -5, -20}, {-0.01f, 5, 20}, 1, "Cave");
        level_.AddRoom("B", {0, -5, -20}, {20, 5, 20}, 1, "Hall");
        level_.AddPortal("Door", "A", "B", {0, 0, 0});
        Graph();
        lantern_ = Make([](tSoundEmitter& r) { r.ObstructionRate = 2.0f; });
        Place(lantern_, {5, 0, 5});
    }
    Float3 Sent() {
        const SoundPosition p = test::Object(lantern_->objectId).positions.at(0);
        // The kit is sent positions with x mirrored. Turning it back here lets the tests compare
        // in level coordinates.
        return {-p.position.x, p.position.y, p.position.z};
    }
    WwiseEmitter* lantern_ = nullptr;
};

void ExpectNear(Float3 a, Float3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

TEST_F(TwoRoomTest, ThroughThePortalTheSoundComesFromTheDoorAndMovesHomeNearThePlane) {
    PlaceListener({5, 0, -5}); // in B with the lantern
    Frame();
    Frame();
    EXPECT_EQ(lantern_->zoneState.zoneCount, 1);
    EXPECT_FALSE(lantern_->virtualPosition);
    ExpectNear(Sent(), {5, 0, 5}, "same room: the true position");

    PlaceListener({-5, 0, 0}); // in A; the lantern is 11.18 m away
    Frame();
    EXPECT_TRUE(lantern_->virtualPosition);
    EXPECT_EQ(lantern_->zoneState.portal, level_.FindPortal("Door")->handle);
    // Side 0 is the portal's first room, A, where the listener is.
    EXPECT_EQ(lantern_->zoneState.side, 0);
    const float far = std::sqrt(125.0f);
    // The sound is put in the direction of the door but at the lantern's true distance, so its
    // loudness does not change: -5 + 11.18 gives x = 6.18.
    ExpectNear(Sent(), {-5 + far, 0, 0}, "far from the plane: the door's virtual position");

    PlaceListener({-1, 0, 0}); // 1 m from the plane, crossfade 4 m
    Frame();
    // The true distance is now the root of 6 squared + 5 squared, 7.81, which puts the door's
    // position at x = 6.81.
    const float near = std::sqrt(61.0f);
    const Float3 door = {-1 + near, 0, 0}, home = {5, 0, 5};
    // 1 m of the 4 m crossfade gives the weight 0.25: x = 5 + 1.81 x 0.25 = 5.45 and z = 5 - 5 x
    // 0.25 = 3.75.
    ExpectNear(Sent(), {home.x + (door.x - home.x) * 0.25f, 0, home.z + (door.z - home.z) * 0.25f},
               "a quarter of the way to the door");

    const auto sends = test::Object(lantern_->objectId).auxSends;
    ASSERT_FALSE(sends.empty());
    // The send goes to the bus of the lantern's room, not to that of the listener's room, "Cave".
    EXPECT_EQ(sends[0].auxBusId, GetIDFromString("Hall"));
}

TEST_F(TwoRoomTest, ContainingZonesOfALowerPriorityWinAndTheRestAreOutside) {
    // Surrounds the lantern, which then stands in two rooms. Priority 0 beats the 1 of B, as lower
    // numbers do.
    Room& inner = level_.AddRoom("Booth", {4, -1, 4}, {6, 1, 6}, 0, "Booth");
    // SetUp already built a graph without this room, so it is dropped and built again.
    graph_.reset();
    Graph();
    (void)inner;
    PlaceListener({5, 0, -5});
    Frame();
    ASSERT_EQ(lantern_->zoneState.zoneCount, 1);
    EXPECT_EQ(RegionTable().Get(lantern_->zoneState.zones[0].region), level_.rooms_[2].client.get());
    ASSERT_EQ(lantern_->zoneState.outsideCount, 1);
    EXPECT_EQ(RegionTable().Get(lantern_->zoneState.outside[0].region), level_.rooms_[1].client.get());
}

TEST_F(TwoRoomTest, OcclusionFollowsTheGainOfThePathForNonObstructableEmitters) {
    level_.rooms_[1].region.RegionsOutsideOcclusion = 60.0f; // B's openness seen from A
    level_.rooms_[0].region.RegionsOutsideOcclusion = 60.0f;
    PlaceListener({-5, 0, 0});
    // The occlusion moves over several frames; ten let it reach its target before it is compared.
    for (int i = 0; i < 10; ++i) Frame();
    // The listener's path leaves A, whose 60 takes the gain from 100 to 40.
    EXPECT_FLOAT_EQ(Zone("B").gain, 40.0f);
    EXPECT_NEAR(lantern_->occlusionTarget, 0.6f, 1e-5f) << "shrinks to 1 - 40 x 0.01 and stays there";
    EXPECT_NEAR(test::Object(lantern_->objectId).occlusion, 0.6f, 1e-5f);

    PlaceListener({5, 0, -5});
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_NEAR(test::Object(lantern_->objectId).occlusion, 0.0f, 1e-5f) << "same room: gain 100";
}

// Clients made from package records: a graph holds an active slot only while active and
// resolves its zones and portals at its first update; a portal resolves its sides then and
// follows its object afterwards.
TEST_F(LevelTest, GraphAndPortalClientsFromRecordsResolveAtTheirFirstUpdate) {
    level_.AddRoom("Hall", {-10, -5, -5}, {0, 5, 5});
    level_.AddRoom("Cave", {0, -5, -5}, {10, 5, 5});
    level_.AddPortal("door", "Hall", "Cave", {0, 0, 0});
    // Updates resolve records through this global resolver, so it has to be in place before the
    // first Update. The end of the test clears it again.
    SetGraphResolver(Level::Resolver());
    svrMultiClientParm contextParm;
    contextParm.typeWord = kSoundServerId | kSvrContextBit | kSvrDataComponentBit;
    auto* context = static_cast<Context*>(server_->Create(&contextParm, nullptr));
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(server_->Activate(context));

    dc::tSoundGraph graphRecord = level_.BuildGraph();
    dc::tSoundPortal portalRecord{};
    // Entries 1 and 2 name the two rooms: the checks below find the first as sideA and the second
    // as sideB. Entry 0 stays empty.
    portalRecord.Connections[1] = {"Hall", "Hall", 1, {}};
    portalRecord.Connections[2] = {"Cave", "Cave", 1, {}};
    dc::ClientBase::ClientParmBase graphParm, portalParm, positionParm;
    // The bits from 16 up hold the kind of client: 6 for the graph, 4 for the portal and 5 for the
    // position.
    ASSERT_TRUE(dc::InitTypeParm(&graphParm, kSoundServerId | (6u << 16), "Graph", &graphRecord,
                                 dc::TypeNumberOf<dc::tSoundGraph>::value));
    ASSERT_TRUE(dc::InitTypeParm(&portalParm, kSoundServerId | (4u << 16), "Door", &portalRecord,
                                 dc::TypeNumberOf<dc::tSoundPortal>::value));
    uint8_t position = 0;
    ASSERT_TRUE(dc::InitTypeParm(&positionParm, kSoundServerId | (5u << 16), "Spot", &position,
                                 dc::TypeNumberOf<dc::tSoundPosition>::value));
    // Create puts new clients into the pushed context, so all three belong to it and go when the
    // contexts are destroyed.
    server_->PushContext(context);
    svrClient* madeGraph = server_->Create(&graphParm, nullptr);
    svrClient* madePortal = server_->Create(&portalParm, nullptr);
    svrClient* madePosition = server_->Create(&positionParm, nullptr);
    server_->PopContext();
    ASSERT_NE(madeGraph, nullptr);
    ASSERT_NE(madePortal, nullptr);
    ASSERT_NE(madePosition, nullptr);
    auto* graph = static_cast<WwiseGraphClient*>(static_cast<svrClientList*>(madeGraph));
    auto* portal = static_cast<WwisePortalClient*>(static_cast<svrClientList*>(madePortal));

    EXPECT_EQ(server_->activeGraphCount, 0) << "inactive graphs hold no slot";
    ASSERT_TRUE(server_->Activate(graph));
    ASSERT_TRUE(server_->Activate(portal));
    ASSERT_TRUE(server_->Activate(madePosition));
    EXPECT_EQ(server_->activeGraphCount, 1);
    EXPECT_EQ(GraphTable().Get(server_->activeGraphs[0]), static_cast<WwiseGraph*>(graph));
    // Activation takes the slot and nothing more; rooms and portals are looked up in the Update
    // that follows.
    EXPECT_FALSE(graph->resolved);

    server_->Update(nullptr);
    ASSERT_TRUE(graph->resolved);
    // Zones keep the order in which the rooms were added: "Hall" is 0 and "Cave" is 1.
    EXPECT_EQ(graph->FindZone(StringHash64NoCase("Cave"), 0), 1);
    EXPECT_EQ(graph->zones[0].region, level_.FindRoom(StringHash64NoCase("Hall"))->client.get());
    EXPECT_EQ(graph->zones[0].portals[0], level_.FindPortal("door"));
    EXPECT_EQ(portal->sideA.object, StringHash64NoCase("Hall"));
    EXPECT_EQ(portal->sideB.object, StringHash64NoCase("Cave"));

    Mat44 moved = Mat44_Identity();
    moved.r[3] = Vec4_Set(3.0f, 0.0f, 0.0f, 1.0f);
    portal->SetWorldMatrix(moved);
    // Emptied so that a second lookup would show: if Update resolved the sides again, the name
    // would be back.
    portal->sideA = {};
    server_->Update(nullptr);
    EXPECT_FLOAT_EQ(portal->position.x, 3.0f) << "the portal follows its object";
    EXPECT_EQ(portal->sideA.object, 0u) << "the sides are resolved once";

    ASSERT_TRUE(server_->Deactivate(graph));
    EXPECT_EQ(server_->activeGraphCount, 0);
    // A free slot holds -1, so a loop over the slots does not take an old handle for a graph.
    EXPECT_EQ(server_->activeGraphs[0], -1);
    ASSERT_TRUE(server_->Activate(graph));
    EXPECT_EQ(server_->activeGraphCount, 1);
    // A graph destroyed while active gives its slot back.
    server_->DestroyAllContexts();
    EXPECT_EQ(server_->activeGraphCount, 0);
    SetGraphResolver({});
}

// Package records of portals and graphs: the record must hold its kind's schema type, and every
// text its references name must end inside the record's data.
TEST_F(LevelTest, PortalAndGraphRecordsOnlyBecomeParmsWhenTheyHoldUp) {
    struct Case {
        const char* what;
        // The kind of client, 4 for a portal and 6 for a graph, which goes into the identity from
        // bit 16 up. It must agree with the type below.
        uint32_t kind;
        int32_t type;
        bool terminated;
        bool made;
    };
    const Case cases[] = {
        {"a portal", 4, dc::TypeNumberOf<dc::tSoundPortal>::value, true, true},
        {"a portal whose text runs to the end", 4, dc::TypeNumberOf<dc::tSoundPortal>::value, false, false},
        {"a portal record of the graph type", 4, dc::TypeNumberOf<dc::tSoundGraph>::value, true, false},
        {"a graph of the portal type", 6, dc::TypeNumberOf<dc::tSoundPortal>::value, true, false},
    };
    Context context(nullptr);
    for (const Case& c : cases) {
        tools::ClientRecordFields fields;
        fields.identity = kSoundServerId | (c.kind << 16);
        fields.typeIndex = static_cast<uint32_t>(c.type);
        fields.dataSize = sizeof(dc::tSoundPortal);
        fields.dataAlign = 8;
        fields.defaults.assign(sizeof(dc::tSoundPortal), 0);
        // Connections[1].ObjectName names the text behind the record.
        const uint64_t textAt = sizeof(dc::tSoundPortal);
        // In a stored record a reference is an offset from the start of the data. Byte 24 is where
        // the ObjectName of Connections[1] lies, and the fixup names that byte as one to turn into
        // a pointer.
        std::memcpy(fields.defaults.data() + 24, &textAt, sizeof textAt);
        fields.fixups = {24};
        tools::PutText(&fields.defaults, textAt, "Hall");
        // Overwrites the closing zero of "Hall", so the text reaches the end of the data without
        // ending.
        if (!c.terminated) fields.defaults.back() = 'x';
        const tools::ByteVector bytes = tools::ClientRecordBytes(fields);
        WadChunkHeader header{};
        header.type = kWadChunkClientParm;
        header.length = static_cast<uint32_t>(bytes.size());
        std::strcpy(header.name, "SND_Door");
        svrClientParm* parm =
            context.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        // Refusal is a null parm; the same call accepts the first record, so each refusal comes
        // from the one thing its case changes.
        EXPECT_EQ(parm != nullptr, c.made) << c.what;
        if (parm != nullptr) context.ReleaseClientParm(&header, parm);
    }
}

} // namespace
} // namespace sound::wwise::testing
