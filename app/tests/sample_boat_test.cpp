// The running sample (the shared run "level", app/tests/sample_run.h): a boat made by the registered "Boat"
// kind with the level's "BOAT_Rowboat" record, its casts going to world 0, where the level's "GO_BoatWater"
// (a fixed 30 x 1 x 30 box, its top at y = -20) is the water's bed. A scripted pad rows it ahead, turns it,
// and the creature's part (not built: the test plays it, with a beach finder that knows the water's west
// edge) runs it up onto the beach. The trip is the test's own world over the level's, within one frame of the
// run.
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/vehicles/boat.h"
#include "gameplay/vehicles/boat_host.h"
#include "gameplay/vehicles/tests/boat_test_support.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace sample_boat {
namespace {

using boattest::World;
using tb::V3;
namespace bm = tb::boatmath;

constexpr int32_t kBoatVehicleType = 817; // tBoatVehicle's schema type
constexpr float kBedTop = -20.0f;
constexpr float kShoreX = -15.0f;         // the bed's west edge
constexpr float kBeachReach = 20.0f;      // the finder sees the shore from this far
const V3 kStart{5, -19.5f, -66};          // over the bed's east half, bow to -z
constexpr uint32_t kFramesAfterLevel = 4; // the level's bodies are in the world by then
constexpr float kDt = 1.0f / 30.0f;

struct BoatRun {
    bool done; // the scenario ran, with or without a boat
    bool ran;
    bool recordFound;
    bool recordInLevel; // the record lies in a loaded package's block
    uint32_t forwardCount, backwardCount;
    float maxSpeed;
    int groundHits, groundMisses; // afloat
    bool groundKeptBeached;
    char bedOwner[32]; // the object the ground probe met
    float bedHeight;   // the height it met it at
    float lowestHull;  // the boat's lowest height while rowing
    float speedAhead;  // signed, after the run ahead
    int directionAhead;
    float turnDot; // bow before and after the turn
    float bowAfterTurnX;
    bool beachSeen;          // the finder had a beach when the creature docked
    float dotAcrossBeaching; // bow as it was beached against a second later
    int teleports;
    float speedBeached;
    bool fixedBeached;
    int exits;
    bool exitOnBeach;
    float exitTime;
};
BoatRun g_run{};

bool WorldCast(V3 from, V3 to, float radius, tb::BoatHit* hit) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    const float a[4] = {from.x, from.y, from.z, 1};
    const float b[4] = {to.x, to.y, to.z, 1};
    const float r[4] = {radius, radius, radius, radius};
    collision::QueryHit result;
    result.Clear();
    if (collision::CastFilteredSimple(a, b, r, &filter, &result) == 0 || result.fraction > 1.0f) return false;
    hit->point = V3{result.position[0], result.position[1], result.position[2]};
    hit->normal = V3{result.normal[0], result.normal[1], result.normal[2]};
    hit->fraction = result.fraction;
    hit->body = result.client;
    return true;
}

bool FindBeach(void* creature, const tb::Boat&, tb::BoatBeachResult* out) {
    const V3 p = bm::Position(static_cast<World*>(creature)->body.pose);
    if (p.x - kShoreX > kBeachReach) return false;
    out->point = V3{kShoreX, kBedTop, p.z};
    out->direction = V3{-1, 0, 0};
    out->shoreLimitActive = true;
    out->shoreLimitPoint = out->point;
    out->shoreLimitNormal = V3{1, 0, 0};
    return true;
}

// The creature's ground-contact record, as the step left it.
bool g_hasGround = false;
tb::BoatHit g_ground;

void SetGroundContact(void*, const tb::BoatHit* hit) {
    g_hasGround = hit != nullptr;
    if (hit != nullptr) g_ground = *hit;
}

void NoteGround(const tb::Boat& boat) {
    if (boat.dockingState == tb::eBeached) {
        g_run.groundKeptBeached = g_hasGround; // frozen there: the record is cleared
        return;
    }
    if (!g_hasGround) {
        ++g_run.groundMisses;
        return;
    }
    ++g_run.groundHits;
    g_run.bedHeight = g_ground.point.y;
    const auto* client = static_cast<const CollisionClient*>(g_ground.body);
    if (client != nullptr && client->owner != nullptr)
        std::snprintf(g_run.bedOwner, sizeof g_run.bedOwner, "%s", client->owner->GetName());
}

void Row(World& world, tb::Boat* boat, float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / kDt)); ++i) {
        // The rowing move's thrust and torque, then the physics update's two phases around the
        // world step, which for the double is its own velocity.
        boat->UpdateThrust();
        boat->UpdateSteeringTorque();
        g_hasGround = false;
        boat->OnPhysicsStep(physics::StepInfo{0, kDt, 1});
        NoteGround(*boat);
        boattest::FakeBody& b = world.body;
        bm::SetRow(&b.pose, 3, bm::Add(bm::Position(b.pose), bm::Scale(b.linear, kDt)), 1);
        boat->OnPhysicsStep(physics::StepInfo{1, kDt, 1});
        g_run.lowestHull = std::fmin(g_run.lowestHull, bm::Position(b.pose).y);
    }
}

void RowTheSampleBoat() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    static const tb::tBoatVehicle* record = nullptr;
    record = level != nullptr ? static_cast<const tb::tBoatVehicle*>(
                                    Wad_FindAssetByName("BOAT_Rowboat", level, kBoatVehicleType))
                              : nullptr;
    g_run.recordFound = record != nullptr;
    if (record == nullptr) return;
    const WadDataView view = WadDataView_Holding(record);
    g_run.recordInLevel = view.Holds(record, sizeof *record);
    const physics::CustomClientType* kind = physics::CustomClientTypes_Find(StringHash64NoCase("Boat"));
    if (kind == nullptr) return;

    const tb::BoatHost gameHost = tb::Boat_Host();
    const tb::BoatGlobals gameGlobals = tb::Boat_Globals();
    {
        World world;
        World::Current() = &world;
        boattest::InstallHost();
        tb::Boat_Host().findParams = [](void*, WadDataView* out) {
            *out = WadDataView_Holding(record);
            return record;
        };
        tb::Boat_Host().findBeach = &FindBeach;
        tb::Boat_Host().setGroundContact = &SetGroundContact;
        tb::Boat_Globals() = tb::BoatGlobals{};
        world.body.cast = &WorldCast;
        world.body.pose = boattest::PoseAt(kStart);
        g_run.lowestHull = kStart.y;

        dc::tPhysicsCustomClient custom{};
        custom.Type = StringHash64NoCase("Boat");
        dc::ClientBase::ClientParmBase parm{};
        constexpr uint32_t kCustomIdentity =
            physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift);
        auto* boat = dc::InitTypeParm(&parm, kCustomIdentity, "boat", &custom, 82)
                         ? static_cast<tb::Boat*>(kind->create(&parm, nullptr))
                         : nullptr;
        if (boat != nullptr && boat->OnActivate()) {
            g_run.ran = true;
            g_run.forwardCount = boat->tables.forward.count;
            g_run.backwardCount = boat->tables.backward.count;
            g_run.maxSpeed = boat->currentMaxSpeed;
            boat->OnStateChanged(tb::eInBoat);

            boattest::SetStick(&world.pad, 0, 1);
            Row(world, boat, 4.0f);
            g_run.speedAhead = boat->GetSignedSpeed();
            g_run.directionAhead = boat->driveDirection;

            const V3 bowBefore = bm::Bow(world.body.pose);
            boattest::SetStick(&world.pad, -0.8f, 0.6f);
            Row(world, boat, 1.0f);
            const V3 bowAfter = bm::Bow(world.body.pose);
            g_run.turnDot = bm::Dot(bowBefore, bowAfter);
            g_run.bowAfterTurnX = bowAfter.x;

            // The creature runs it up the beach at speed, then stands it there.
            boattest::SetStick(&world.pad, 0, 0);
            g_run.beachSeen = boat->beachPointValid != 0;
            boat->OnStateChanged(tb::eDockingOnBeach);
            Row(world, boat, 0.2f);
            boat->OnStateChanged(tb::eBeached);
            const V3 bowBeached = bm::Bow(world.body.pose);
            Row(world, boat, 1.0f);
            g_run.dotAcrossBeaching = bm::Dot(bowBeached, bm::Bow(world.body.pose));
            g_run.teleports = world.teleports;
            g_run.speedBeached = bm::Length(world.body.linear);
            g_run.fixedBeached = world.body.fixed;
            g_run.exits = static_cast<int>(world.exits.size());
            if (!world.exits.empty()) {
                g_run.exitOnBeach = world.exits[0].first;
                g_run.exitTime = world.exits[0].second;
            }
            boat->OnDeactivate();
        }
        if (boat != nullptr) kind->destroy(boat);
        World::Current() = nullptr;
    }
    tb::Boat_Host() = gameHost;
    tb::Boat_Globals() = gameGlobals;
}

// Before the level capture moves objects of the level (the water's bed among them, maybe).
constexpr int kTurn = 6;
constexpr uint32_t kFramesOfTheTurn = 200;

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    const GameFlowState& flow = GameFlow_State();
    if (flow.levelStarted == 0 || apptest::FramesOfTurn(kTurn) < kFramesAfterLevel || g_run.done) return;
    g_run.done = true;
    RowTheSampleBoat();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "boat", kTurn, [] { g_run = BoatRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("boat.run", g_run); }});

TEST(SampleBoat, APadRowsTheSampleBoatOverTheLevelsWaterToItsSpeedTurnsItAndBeachesItWithOneHalfTurn) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    // The checks below read what the run recorded.
    g_run = record.Get<BoatRun>("boat.run");
    ASSERT_TRUE(g_run.done) << "the start level never came up";
    ASSERT_TRUE(g_run.recordFound) << "BOAT_Rowboat is in the level's data package";
    ASSERT_TRUE(g_run.ran) << "no boat: the kind or the activation was missing";
    EXPECT_TRUE(g_run.recordInLevel);
    EXPECT_EQ(g_run.forwardCount, 2u) << "the lists were read inside the level package";
    EXPECT_EQ(g_run.backwardCount, 1u);
    EXPECT_FLOAT_EQ(g_run.maxSpeed, 6.0f);

    EXPECT_EQ(g_run.groundMisses, 0) << "the bed lies under the whole trip";
    EXPECT_GT(g_run.groundHits, 0);
    EXPECT_STREQ(g_run.bedOwner, "GO_BoatWater");
    EXPECT_NEAR(g_run.bedHeight, kBedTop, 1e-3f);
    EXPECT_NEAR(g_run.lowestHull, kStart.y, 1e-4f) << "the hull floats above the bed, never lifted";

    EXPECT_GT(g_run.speedAhead, 0.8f * g_run.maxSpeed) << "the maximum-speed band";
    EXPECT_LE(g_run.speedAhead, g_run.maxSpeed + 0.5f);
    EXPECT_EQ(g_run.directionAhead, 1);
    EXPECT_LT(g_run.turnDot, 0.99f) << "it turned";
    EXPECT_LT(g_run.bowAfterTurnX, 0.0f) << "left stick: the bow swings to -x, toward the shore";

    EXPECT_TRUE(g_run.beachSeen);
    EXPECT_NEAR(g_run.dotAcrossBeaching, -1.0f, 1e-4f) << "one half turn, not two";
    EXPECT_FALSE(g_run.groundKeptBeached);
    EXPECT_EQ(g_run.teleports, 1);
    EXPECT_EQ(g_run.speedBeached, 0.0f);
    EXPECT_TRUE(g_run.fixedBeached);
    ASSERT_EQ(g_run.exits, 1);
    EXPECT_TRUE(g_run.exitOnBeach);
    EXPECT_NEAR(g_run.exitTime, 5.0f, 0.05f) << "the trip's time";
}

} // namespace
} // namespace sample_boat
