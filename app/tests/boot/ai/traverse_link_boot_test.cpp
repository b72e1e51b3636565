// The sample level's vault (the shared run "level"): "GO_Vault" carries a traverse link of the
// global record's type "Vault" from the floor's north edge across the gap onto the bridge deck,
// short of the rock.
// Once the level runs, its forward ends lie on the navigation mesh, its three forward connections
// are registered and built into the floor's tile with both ends linked, and a path from the link's
// start on the floor to the bridge's far end runs through the link's two ends (shorter than round
// the floor's corner).
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_traverse_link.h"

#include <recastnavigation/DetourNavMesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int kTurn = 65;
constexpr uint32_t kFramesToSettle = 4; // registration, the obstacle task's rebuild, its flush
constexpr uint32_t kFramesOfTheTurn = 30;
constexpr int kCorners = 100;

struct VaultRun {
    bool found, done;
    uint8_t traverseType;
    bool endsOnMesh[2];
    float endToMesh[2]; // the ends' distance to their located points
    int32_t connections;
    int32_t tileConnections; // in the tiles under the forward start
    int32_t corners;
    float lastToGoal;
    bool throughStart, throughEnd;
    float cornerPoints[8][3]; // the first corners, for the failure message
    int32_t conLinks[3], conSide[3];
};
VaultRun g_run{};

float Distance(Vec4 a, Vec4 b) {
    return std::sqrt(Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(a, b))));
}

void Check(wypTraverseLinkClient* link) {
    g_run.found = true;
    g_run.traverseType = link->LinkType() != nullptr ? link->LinkType()->TraverseType : 0xFF;
    for (int end = 0; end < 2; ++end) {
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
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (GameFlow_State().levelStarted == 0 || apptest::FramesOfTurn(kTurn) < kFramesToSettle) return;
    if (WypTraverseLinks_Count() == 0) return;
    Check(WypTraverseLinks_At(0));
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "traverse link", kTurn, [] { g_run = VaultRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("traverselink.run", g_run); }});

TEST(TraverseLinkBoot, TheVaultsConnectionsAreInTheTileAndAPathOntoTheBridgeCrossesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const VaultRun run = record.Get<VaultRun>("traverselink.run");
    ASSERT_TRUE(run.found) << "the level's traverse link";
    EXPECT_EQ(run.traverseType, kVault) << "\"Vault\" in the global record's map";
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

} // namespace
