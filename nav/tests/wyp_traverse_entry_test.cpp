// Soldiers against traverse links: the entry box and facing, the entry geometry for the player
// and for others (a table), the gap jump's trimmed segment, the 45 degree limit that ziplines
// lift, approach slots (nearest free one, 3 s, aged only when a player is tested, none for the
// companion), busy requests kept, and a path follower's corners through a link.
#include "nav/tests/wyp_traverse_fixture.h"

#include "nav/wyp_nav_world.h"
#include "nav/wyp_traverse_entry.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cmath>

namespace {

using navtest::TraverseTest;

bool HasEveryMove(const wypTraverseCreature*, uint64_t) {
    return true;
}
bool HasNoMove(const wypTraverseCreature*, uint64_t) {
    return false;
}

class TraverseEntryTest : public TraverseTest {
protected:
    /// A soldier at (x, z) facing and moving along (fx, fz).
    wypTraverseCreature Soldier(float x, float z, float fx, float fz, bool player) {
        wypTraverseCreature c;
        c.position = Vec4_Set(x, 0, z, 1);
        c.facing = c.movement = Vec4_Set(fx, 0, fz, 0);
        c.id = 5;
        c.isPlayer = player ? 1 : 0;
        c.hasAI = player ? 0 : 1;
        c.hasMove = &HasEveryMove;
        c.request = &request;
        return c;
    }
    // A vault at z = 20 towards -z, 2 long, 4 wide (x in [3, 7]).
    wypTraverseLinkClient* Wall(const char* type = "Vault") {
        return Link(type, type, 2, 0, At(5, 0, 20, 4.0f));
    }

    wypTraverseRequest request;
};

TEST_F(TraverseEntryTest, TheEntryBoxLiesBeforeTheStartAndFacingMustCrossIt) {
    wypTraverseLinkClient* link = Wall();
    ASSERT_NE(link, nullptr);
    // Activation 2: the box spans z in [20 + 0.6 - 1.4, 20 + 0.6 + 1.4], x within 2.25 of 5.
    struct Case {
        float x, z;
        bool inside;
    } cases[] = {{5, 20.6f, true}, {5, 21.95f, true}, {5, 22.1f, false},
                 {7.2f, 21, true}, {7.3f, 21, false}, {5, 19.1f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(wypTraverse_InEntryBox(link, Soldier(c.x, c.z, 0, -1, true), true), c.inside)
            << c.x << " " << c.z;
    EXPECT_TRUE(wypTraverse_FacesAcross(link, Soldier(5, 21, 0, -1, true), kLinkForwardStart, 60));
    EXPECT_TRUE(wypTraverse_FacesAcross(link, Soldier(5, 21, 0.8f, -1, true), kLinkForwardStart, 60))
        << "39 degrees";
    EXPECT_FALSE(wypTraverse_FacesAcross(link, Soldier(5, 21, 1, -0.5f, true), kLinkForwardStart, 60))
        << "63 degrees";
    EXPECT_FALSE(wypTraverse_FacesAcross(link, Soldier(5, 21, 0, 1, true), kLinkForwardStart, 60));
}

TEST_F(TraverseEntryTest, EntryGeometryForThePlayerAndForOthers) {
    struct Case {
        const char* type;
        float x, z, fx, fz;
        bool player, accepted;
        float targetX, targetZ; // NAN: not checked
    } cases[] = {
        // Straight on: the target straight ahead on the far segment.
        {"Vault", 5, 21, 0, -1, true, true, 5, 18},
        {"Vault", 5, 21, 0, -1, false, true, 5, 18},
        // Off to the side: the usable part is the middle two thirds (x in [3.67, 6.33]).
        {"Vault", 7, 21, 0, -1, false, true, 6.3333f, 18},
        // A gap jump uses only the middle half (x in [4, 6]).
        {"GapJump", 7, 21, 0, -1, false, true, 6, 18},
        // Moving 60 degrees off the link is refused; a zipline takes any direction.
        {"Vault", 5, 21, 0.866f, -0.5f, true, false, NAN, NAN},
        {"Zipline", 5, 21, 0.866f, -0.5f, false, true, NAN, NAN},
    };
    for (const Case& c : cases) {
        wypTraverseLinkClient* link = Wall(c.type);
        ASSERT_NE(link, nullptr);
        const wypTraverseCreature s = Soldier(c.x, c.z, c.fx, c.fz, c.player);
        uint64_t hash = 99;
        wypTraverseEntry e{};
        wypTraverse_ComputeEntry(link, s, kLinkForwardStart, kLinkForwardEnd, &hash, &e);
        EXPECT_EQ(hash != 0, c.accepted) << c.type << " at " << c.x;
        if (!c.accepted || std::isnan(c.targetX)) continue;
        EXPECT_NEAR(Vec4_GetX(e.target), c.targetX, 0.02f) << c.type << " at " << c.x;
        EXPECT_NEAR(Vec4_GetLane(e.target, 2), c.targetZ, 0.02f) << c.type << " at " << c.x;
        EXPECT_NEAR(Vec4_GetLane(e.entryFacing, 2), -1, 1e-3f) << "a vault faces across";
        EXPECT_NEAR(Vec4_GetLane(e.takeOff, 2), 20, 0.02f) << "over the start segment";
    }
    // A soldier without the move is refused.
    wypTraverseLinkClient* link = Wall();
    wypTraverseCreature s = Soldier(5, 21, 0, -1, false);
    s.hasMove = &HasNoMove;
    uint64_t hash = 1;
    wypTraverseEntry e{};
    wypTraverse_ComputeEntry(link, s, kLinkForwardStart, kLinkForwardEnd, &hash, &e);
    EXPECT_EQ(hash, 0u);
}

TEST_F(TraverseEntryTest, ThePlayerGetsARequestInTheBoxAndABusyOneIsKept) {
    wypTraverseLinkClient* link = Wall();
    ASSERT_NE(link, nullptr);
    wypTraverseCreature player = Soldier(5, 21, 0, -1, true);
    WypTraverseLinks_CheckCreature(&player, 1.0f / 30);
    EXPECT_EQ(request.moveHash, StringHash64NoCase("VaultOver"));
    EXPECT_EQ(request.link, link);
    EXPECT_EQ(request.traverseType, kVault);
    EXPECT_STREQ(request.callback, "OnForward");
    EXPECT_NEAR(request.length, 2, 1e-4f);
    // Out of the box: cleared next frame.
    player.position = Vec4_Set(5, 0, 30, 1);
    WypTraverseLinks_CheckCreature(&player, 1.0f / 30);
    EXPECT_EQ(request.moveHash, 0u);
    // Busy: never overwritten or cleared.
    request.moveHash = 77;
    request.busy = 1;
    player.position = Vec4_Set(5, 0, 21, 1);
    WypTraverseLinks_CheckCreature(&player, 1.0f / 30);
    EXPECT_EQ(request.moveHash, 77u);
    EXPECT_EQ(request.busy, 1);
    // A drop has no forward move: never entered forwards.
    request = wypTraverseRequest{};
    wypTraverseLinkClient* drop = Link("Drop", "Drop", 2, 0, At(30, 0, 20, 4.0f));
    ASSERT_NE(drop, nullptr);
    wypTraverseCreature atDrop = Soldier(30, 21, 0, -1, true);
    WypTraverseLinks_CheckCreature(&atDrop, 1.0f / 30);
    EXPECT_NE(request.link, drop);
}

TEST_F(TraverseEntryTest, ApproachSlotsTakeTheNearestFreeOneAndAgeOnlyWithAPlayer) {
    wypTraverseLinkClient* link = Wall();
    ASSERT_NE(link, nullptr);
    WypTraverseLinks_RefreshNavConnections();
    ASSERT_NE(link->connections[2], nullptr);
    // Near the +x side: the third connection (towards the second segment end) is nearest.
    wypTraverseCreature ai = Soldier(6.8f, 21, 0, -1, false);
    wypTraverse_ClaimApproachSlot(link, ai, true);
    EXPECT_EQ(link->slots[2].holder, 5);
    EXPECT_EQ(link->slots[2].timer, 3.0f);
    wypTraverse_ClaimApproachSlot(link, ai, true);
    EXPECT_EQ(link->slots[2].holder, 5) << "its own slot is released first";
    wypTraverseCreature other = ai;
    other.id = 6;
    wypTraverse_ClaimApproachSlot(link, other, true);
    EXPECT_NE(link->slots[2].holder, 6) << "a held slot is skipped";
    wypTraverseCreature companion = ai;
    companion.id = 7;
    companion.isCompanion = 1;
    wypTraverse_ClaimApproachSlot(link, companion, true);
    for (const wypApproachSlot& s : link->slots) EXPECT_NE(s.holder, 7);

    // Ageing: an AI's check leaves the timers, a player's ages them; 3 s and they are free.
    wypTraverseCreature far = Soldier(40, 40, 0, 1, false);
    WypTraverseLinks_CheckCreature(&far, 1.0f);
    EXPECT_EQ(link->slots[2].timer, 3.0f);
    wypTraverseCreature player = Soldier(40, 40, 0, 1, true);
    player.id = 8;
    for (int i = 0; i < 3; ++i) WypTraverseLinks_CheckCreature(&player, 1.0f);
    EXPECT_EQ(link->slots[2].holder, 5) << "at 0 it is still held";
    WypTraverseLinks_CheckCreature(&player, 0.01f);
    EXPECT_EQ(link->slots[2].holder, 0);
}

TEST_F(TraverseEntryTest, TheNearestEntryPrefersForwardOnATie) {
    wypTraverseLinkClient* link = Wall();
    ASSERT_NE(link, nullptr);
    // The vault's forward start is at z 20, its backward start at z 18.
    wypTraverseNearestEntry e = wypTraverse_FindNearestEntry(link, Soldier(5, 19, 0, -1, false));
    EXPECT_STREQ(e.move, "VaultOver") << "a tie keeps forward";
    EXPECT_NEAR(Vec4_GetLane(e.exit.r[3], 2), 18, 1e-4f);
    e = wypTraverse_FindNearestEntry(link, Soldier(5, 18.9f, 0, 1, false));
    EXPECT_STREQ(e.move, "BackMove");
    EXPECT_NEAR(Vec4_GetLane(e.entry.r[3], 2), 18, 1e-4f);
    EXPECT_EQ(e.traverseType, kVault);
}

TEST_F(TraverseEntryTest, AnAIWhosePathRunsThroughTheLinkTakesIt) {
    wypTraverseLinkClient* link = Wall();
    ASSERT_NE(link, nullptr);
    NavMeshLocation corners[3];
    corners[0].SetPosition(Vec4_Set(5, 0, 24, 1));
    corners[1] = link->locations[0];
    corners[2] = link->locations[1];
    wypTraverseCreature ai = Soldier(5, 20.8f, 0, -1, false);
    ai.corners = corners;
    ai.cornerCount = 3;
    ai.currentCorner = 0;
    WypTraverseLinks_CheckCreature(&ai, 1.0f / 30);
    EXPECT_EQ(request.link, nullptr) << "not at the link's corners yet";
    ai.currentCorner = 1;
    WypTraverseLinks_CheckCreature(&ai, 1.0f / 30);
    EXPECT_EQ(request.link, link);
    EXPECT_EQ(request.moveHash, StringHash64NoCase("VaultOver"));
}

TEST_F(TraverseEntryTest, ACornerOnALinksConnectionPolygonTakesItWhereverItsPointLies) {
    wypTraverseLinkClient* link = Wall();
    wypTraverseLinkClient* other = Link("Other", "Vault", 2, 0, At(20, 0, 20, 4.0f));
    ASSERT_TRUE(link != nullptr && other != nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        WypTraverseLinks_RefreshNavConnections();
        wypNavWorld::UpdateObstacles();
        wypNavWorld::FlushTileJobs();
    }
    // The polygon of the link's second forward connection (a side one).
    const dtNavMesh* mesh = wypNavWorld::Get().staticMesh.mesh;
    NavMeshLocation on;
    for (int32_t t = 0; t < mesh->getMaxTiles() && on.polygon == 0; ++t) {
        const dtMeshTile* tile = mesh->getTile(t);
        if (tile == nullptr || tile->header == nullptr) continue;
        for (int c = 0; c < tile->header->offMeshConCount; ++c)
            if (tile->offMeshCons[c].pos[0] == Vec4_GetX(link->connections[1]->start) &&
                tile->offMeshCons[c].pos[2] == Vec4_GetZ(link->connections[1]->start))
                on.polygon = mesh->getPolyRefBase(tile) | dtPolyRef(tile->offMeshCons[c].poly);
    }
    ASSERT_NE(on.polygon, 0u) << "built into the tile";
    EXPECT_EQ(wypTraverse_ConnectionAt(link, on), 1);
    EXPECT_EQ(wypTraverse_ConnectionAt(other, on), -1) << "another link's polygon";
    EXPECT_EQ(wypTraverse_ConnectionAt(link, link->locations[0]), -1) << "a ground polygon";
    // Its point far from every end: only the polygon says it is the link's.
    on.SetPosition(Vec4_Set(5, 0, 30, 1));
    NavMeshLocation corners[2] = {on, on};
    wypTraverseCreature ai = Soldier(5, 20.8f, 0, -1, false);
    ai.corners = corners;
    ai.cornerCount = 2;
    ai.currentCorner = 0;
    WypTraverseLinks_CheckCreature(&ai, 1.0f / 30);
    EXPECT_EQ(request.link, link);
    EXPECT_EQ(request.moveHash, StringHash64NoCase("VaultOver")) << "forward";
}

} // namespace
