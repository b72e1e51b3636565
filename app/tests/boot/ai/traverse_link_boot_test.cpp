// The sample level's vault (the shared run "level"): "GO_Vault" carries a traverse link of the
// global record's type "Vault" from the floor's north edge across the gap onto the bridge deck,
// short of the rock.
// Once the level runs, its forward ends stand on the ground the link's vertical cast found (the
// floor's box at the start, the bridge's deck box at the end; the backward ends, of a direction
// without pathing, stay on the link's object), and the end rides the deck wherever an earlier part
// left the bridge. The part puts the bridge back at its placement for its turn and gives it back
// after. There the forward ends lie on the navigation mesh, its three forward connections
// are registered and built into the floor's tile with both ends linked, and a path from the link's
// start on the floor to the bridge's far end runs through the link's two ends (shorter than round
// the floor's corner).
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_view.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_traverse_link.h"
#include "nav/wyp_traverse_path.h"

#include <recastnavigation/DetourNavMesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace traverse_link_boot {
namespace {

constexpr int kTurn = 65;
constexpr uint32_t kFramesToSettle = 6; // relocation, registration, the obstacle task's rebuild, its flush
constexpr uint32_t kFramesOfTheTurn = 30;
constexpr int kCorners = 100;

struct VaultRun {
    bool found, done;
    uint8_t traverseType;
    char ground[4][16]; // the objects the ends hang on
    bool bridgeFound;
    float endOnDeck[3]; // the forward end in the bridge's frame as the turn came
    float endHeight[2]; // the forward ends' heights (placed at 0, the top of both boxes)
    bool endsOnMesh[2];
    float endToMesh[2]; // the ends' distance to their located points
    int32_t connections;
    int32_t tileConnections; // in the tiles under the forward start
    int32_t corners;
    float lastToGoal;
    bool throughStart, throughEnd;
    float cornerPoints[8][3]; // the first corners, for the failure message
    int32_t conLinks[3], conSide[3];
    bool viewChecked, viewOpen, viewBlocked; // a path choice's ray from the main camera
};
VaultRun g_run{};
// "GO_Bridge" as the level places it (its deck's top 1 above it).
const Mat44 kPlaced = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                     Vec4_Set(0.0f, -1.0f, 12.0f, 1));
goGameObject* g_bridge = nullptr;
Mat44 g_bridgeWas;
bool g_bridgeMoved = false;
uint32_t g_movedAtFrame = 0;

void GiveTheBridgeBack() {
    if (g_bridgeMoved && g_bridge != nullptr) g_bridge->SetWorldMatrix(g_bridgeWas);
    g_bridgeMoved = false;
    g_bridge = nullptr;
}

float Distance(Vec4 a, Vec4 b) {
    return std::sqrt(Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(a, b))));
}

void Check(wypTraverseLinkClient* link) {
    g_run.found = true;
    g_run.traverseType = link->LinkType() != nullptr ? link->LinkType()->TraverseType : 0xFF;
    for (int end = 0; end < 4; ++end) {
        const goGameObject* parent = link->nodes[end].node.parent;
        std::snprintf(g_run.ground[end], sizeof g_run.ground[end], "%s",
                      parent == nullptr       ? "(none)"
                      : parent == link->owner ? "(owner)"
                                              : parent->GetName());
    }
    for (int end = 0; end < 2; ++end) {
        g_run.endHeight[end] = Vec4_GetY(link->NodePosition(end));
        g_run.endsOnMesh[end] = link->locations[end].polygon != 0;
        g_run.endToMesh[end] = Distance(link->NodePosition(end), link->locations[end].Position());
    }
    g_run.connections = 0;
    for (const wypTraverseConnection* c : link->connections) g_run.connections += c != nullptr ? 1 : 0;
    const dtNavMesh* mesh = wypNavWorld::Get().staticMesh.mesh;
    float start[3] = {Vec4_GetX(link->NodePosition(0)), Vec4_GetY(link->NodePosition(0)),
                      Vec4_GetLane(link->NodePosition(0), 2)};
    int tx = 0, ty = 0;
    mesh->calcTileLoc(start, &tx, &ty);
    const dtMeshTile* tiles[kWypMaxTilesAt];
    const int n = mesh->getTilesAt(tx, ty, tiles, kWypMaxTilesAt);
    g_run.tileConnections = 0;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < tiles[i]->header->offMeshConCount && g_run.tileConnections + c < 3; ++c) {
            const dtOffMeshConnection& con = tiles[i]->offMeshCons[c];
            int links = 0;
            for (unsigned int l = tiles[i]->polys[con.poly].firstLink; l != DT_NULL_LINK;
                 l = tiles[i]->links[l].next)
                ++links;
            g_run.conLinks[g_run.tileConnections + c] = links;
            g_run.conSide[g_run.tileConnections + c] = con.side;
        }
        g_run.tileConnections += tiles[i]->header->offMeshConCount;
    }

    wypNavQueryFilter filter;
    wypNavQuery query;
    const NavMeshLocation from = query.FindNearestPointDefault(Vec4_Set(-9, 0, 6.7f, 1), filter);
    const NavMeshLocation goal = query.FindNearestPointDefault(Vec4_Set(1, 0, 19.5f, 1), filter);
    NavMeshLocation corners[kCorners];
    const int32_t count = wypNav_FindPath(from, goal, filter, corners, kCorners, nullptr);
    g_run.corners = count;
    g_run.lastToGoal = count > 0 ? Distance(corners[count - 1].Position(), goal.Position()) : -1;
    for (int32_t i = 0; i < count; ++i) {
        if (i < 8) {
            g_run.cornerPoints[i][0] = corners[i].x;
            g_run.cornerPoints[i][1] = corners[i].y;
            g_run.cornerPoints[i][2] = corners[i].z;
        }
        g_run.throughStart |= Distance(corners[i].Position(), link->NodePosition(0)) < 0.3f;
        g_run.throughEnd |= Distance(corners[i].Position(), link->NodePosition(1)) < 0.3f;
    }
    // The ray a traverse-path choice casts from the main camera: clear up in the air above it,
    // blocked by the floor's box when aimed at its middle.
    if (const camera::View* main = camera::GetView(1)) {
        const Vec4 eye = Vec4_WithW(main->CameraMatrix.r[3], 1.0f);
        g_run.viewOpen = wypTraversePath_ViewClear(Vec4_Add(eye, Vec4_Set(0, 2, 0, 0)));
        if (goGameObject* floor = apptest::SampleLevelObject("GO_PhysFloor")) {
            Mat44 world;
            floor->transform.GetWorldMatrix(&world);
            g_run.viewBlocked = !wypTraversePath_ViewClear(Vec4_WithW(world.r[3], 1.0f));
            g_run.viewChecked = true;
        }
    }
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (GameFlow_State().levelStarted == 0 || WypTraverseLinks_Count() == 0) return;
    wypTraverseLinkClient* link = WypTraverseLinks_At(0);
    if (!g_bridgeMoved) {
        g_bridge = apptest::SampleLevelObject("GO_Bridge");
        g_run.bridgeFound = g_bridge != nullptr;
        if (g_bridge == nullptr) return Check(link);
        g_bridge->transform.GetWorldMatrix(&g_bridgeWas);
        Mat44 toBridge;
        Mat44_InverseAffine(&toBridge, g_bridgeWas);
        const Vec4 onDeck = Mat44_Transform(link->NodePosition(kLinkForwardEnd), toBridge);
        for (int i = 0; i < 3; ++i) g_run.endOnDeck[i] = Vec4_GetLane(onDeck, i);
        g_bridge->SetWorldMatrix(kPlaced);
        g_bridgeMoved = true;
        g_movedAtFrame = apptest::FramesOfTurn(kTurn);
        return;
    }
    if (apptest::FramesOfTurn(kTurn) < g_movedAtFrame + kFramesToSettle) return;
    Check(link);
    GiveTheBridgeBack();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "traverse link", kTurn, [] { g_run = VaultRun{}; }, &Observe,
                            [] {
                                if (!g_run.done && apptest::FramesOfTurn(kTurn) < kFramesOfTheTurn)
                                    return false;
                                GiveTheBridgeBack();
                                return true;
                            },
                            [](apptest::SampleRecord& record) { record.Put("traverselink.run", g_run); }});

TEST(TraverseLinkBoot, TheVaultsConnectionsAreInTheTileAndAPathOntoTheBridgeCrossesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const VaultRun run = record.Get<VaultRun>("traverselink.run");
    ASSERT_TRUE(run.found) << "the level's traverse link";
    EXPECT_EQ(run.traverseType, kVault) << "\"Vault\" in the global record's map";
    EXPECT_STREQ(run.ground[kLinkForwardStart], "GO_PhysFloor") << "the start grounded on the floor";
    EXPECT_STREQ(run.ground[kLinkForwardEnd], "GO_Bridge") << "the end grounded on the deck";
    ASSERT_TRUE(run.bridgeFound);
    // The deck's top, 4 wide and 10 long, wherever the bridge stood.
    EXPECT_NEAR(run.endOnDeck[1], 1.0f, 1e-3f) << "on the deck's top";
    EXPECT_TRUE(run.endOnDeck[0] >= -1 && run.endOnDeck[0] <= 3 && run.endOnDeck[2] >= -8 &&
                run.endOnDeck[2] <= 2)
        << run.endOnDeck[0] << ", " << run.endOnDeck[2];
    EXPECT_STREQ(run.ground[kLinkBackwardStart], "(owner)") << "no backward pathing: not cast";
    EXPECT_STREQ(run.ground[kLinkBackwardEnd], "(owner)");
    for (int end = 0; end < 2; ++end)
        EXPECT_NEAR(run.endHeight[end], 0.0f, 1e-3f) << "on the boxes' tops: " << end;
    for (int end = 0; end < 2; ++end) {
        EXPECT_TRUE(run.endsOnMesh[end]) << end;
        EXPECT_LT(run.endToMesh[end], 0.3f) << end;
    }
    EXPECT_EQ(run.connections, 3) << "forward only: the end and both sides";
    EXPECT_EQ(run.tileConnections, 3) << "built into the floor's tile";
    EXPECT_GE(run.corners, 3) << "the link's start, its end, the far end";
    EXPECT_GE(run.lastToGoal, 0.0f);
    EXPECT_LT(run.lastToGoal, 0.1f);
    std::string corners;
    for (int i = 0; i < run.corners && i < 8; ++i)
        corners += " (" + std::to_string(run.cornerPoints[i][0]) + ", " +
                   std::to_string(run.cornerPoints[i][1]) + ", " + std::to_string(run.cornerPoints[i][2]) +
                   ")";
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(run.conLinks[c], 2) << "linked at both ends: " << c;
        EXPECT_EQ(run.conSide[c], 0) << "its end in the tile on +x: " << c;
    }
    EXPECT_TRUE(run.throughStart && run.throughEnd) << "through the link's two ends; corners" << corners;
}

TEST(TraverseLinkBoot, APathChoicesViewRayFromTheMainCameraMeetsTheFloorsBox) {
    WYRM_SAMPLE_RUN(record, "level");
    const VaultRun run = record.Get<VaultRun>("traverselink.run");
    ASSERT_TRUE(run.viewChecked) << "the main view and \"GO_PhysFloor\"";
    EXPECT_TRUE(run.viewOpen) << "nothing above the camera";
    EXPECT_TRUE(run.viewBlocked) << "the floor's box hides its own middle";
}

} // namespace
} // namespace traverse_link_boot
