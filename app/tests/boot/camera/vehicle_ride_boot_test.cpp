// The vehicle camera's ride in the running sample (the shared run "level", app/tests/sample_run.h):
// the game's answer to what the hero rides. Not a passenger, or a passenger with no mount, or the
// passenger of a creature whose controller is no vehicle's (the level's sentinel), the hero rides
// nothing; in a synchronised move with the sentinel the sentinel is its mount, which has no vehicle
// (so the camera's rotation spaces have no ridden vehicle's velocity either); with a boat on the
// sentinel's object, moving, the sample is the boat's and so is the rotation spaces' velocity.
// The part changes the hero's riding state and its bound record within one frame and puts both
// back in it.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "engine/physics/custom_client.h"
#include "engine/physics/rigid_body_client.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_client.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/authored/camera_vehicle_state.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/vehicles/vehicle.h"

#include <gtest/gtest.h>

namespace vehicle_ride_boot {
namespace {

constexpr int kTurn = 96; // its own turn: it makes the hero a passenger for a frame
enum { kNotRiding, kNoMount, kNotAVehicle, kMountWithoutVehicle, kBoat, kCases };
const char* const kCaseNames[kCases] = {
    "not a passenger", "a passenger without a mount", "the sentinel's passenger",
    "in a synchronised move with the sentinel", "the sentinel carrying a boat"};
constexpr float kBoatSpeed = 10.0f; // metres per second, along -z

struct RideRun {
    bool done;
    bool found;     // the hero and the sentinel
    bool ownRecord; // the hero was in no synchronised move of its own
    bool bound;
    bool restored; // the hero's riding state as before
    int32_t answers[kCases];
    bool velocities[kCases]; // the rotation spaces' ridden-vehicle velocity answered
    bool boatMade;
    float boatSpeed;     // the sample's, miles per hour
    float boatDirection; // the sample's direction of travel, z
    float boatY;         // the sample's world position, y
    float velocityZ;     // the rotation spaces' velocity, z
};
RideRun g_run{};

camera::VehicleSample g_sample;
Vec4 g_velocity = Vec4_Zero();

void Ask(int at) {
    g_run.answers[at] = camera::Host().riddenVehicle(&g_sample, 1.0f / 60.0f);
    const auto answer = camera::Control_PlayerAnswers().ridingVehicleVelocity;
    g_run.velocities[at] = answer != nullptr && answer(&g_velocity);
}

// A boat on the mount's object, moving, for one answer.
void AskWithABoat(goGameObject* object) {
    const physics::CustomClientType* kind = physics::CustomClientTypes_Find(StringHash64NoCase("Boat"));
    if (kind == nullptr) return;
    dc::tPhysicsCustomClient custom{};
    custom.Type = StringHash64NoCase("Boat");
    dc::ClientBase::ClientParmBase parm{};
    constexpr uint32_t kCustomIdentity =
        physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift);
    auto* boat = dc::InitTypeParm(&parm, kCustomIdentity, "boat", &custom, 82)
                     ? static_cast<tb::Vehicle*>(kind->create(&parm, object))
                     : nullptr;
    g_run.boatMade = boat != nullptr;
    if (boat == nullptr) return;
    boat->transform = Mat44_Identity();
    boat->transform.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    boat->linearVelocity = tb::V3{0.0f, 0.0f, -kBoatSpeed};
    Ask(kBoat);
    g_run.boatSpeed = g_sample.Speed;
    g_run.boatDirection = Vec4_GetZ(g_sample.Direction);
    g_run.boatY = Vec4_GetY(g_sample.World.r[3]);
    g_run.velocityZ = Vec4_GetZ(g_velocity);
    kind->destroy(boat);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    g_run.found = hero != nullptr && hero->gameObject != nullptr && sentinel != nullptr &&
                  sentinel->gameObject != nullptr;
    if (!g_run.found) return;
    g_run.ownRecord = ms::SyncMove_RecordFor(hero) == nullptr && ms::SyncMove_RecordFor(sentinel) == nullptr;
    if (!g_run.ownRecord) return;
    const uint32_t stateWord = hero->stateWord;
    goCreature* carrier = hero->GetCarrier();

    hero->stateWord &= ~kCreatureStatePassenger;
    Ask(kNotRiding);
    hero->stateWord |= kCreatureStatePassenger;
    hero->SetCarrier(nullptr);
    Ask(kNoMount);
    hero->SetCarrier(sentinel);
    Ask(kNotAVehicle);
    // The sentinel leads the hero, whose record names it: not through the carrier.
    hero->SetCarrier(nullptr);
    const uint64_t heroId = GameObjectId_Of(hero->gameObject),
                   sentinelId = GameObjectId_Of(sentinel->gameObject);
    ms::SyncMove leads(sentinelId);
    leads.flags = ms::kSyncStarted;
    leads.entries[0].handle = heroId;
    leads.count = 1;
    ms::SyncMove rides(heroId);
    rides.entries[0].handle = sentinelId;
    rides.count = 1;
    g_run.bound = ms::SyncMove_Bind(sentinel, &leads) && ms::SyncMove_Bind(hero, &rides);
    Ask(kMountWithoutVehicle);
    AskWithABoat(sentinel->gameObject);

    (void)ms::SyncMove_Bind(hero, nullptr);
    (void)ms::SyncMove_Bind(sentinel, nullptr);
    hero->SetCarrier(carrier);
    hero->stateWord = stateWord;
    g_run.restored = ms::SyncMove_RecordFor(hero) == nullptr && ms::SyncMove_RecordFor(sentinel) == nullptr &&
                     hero->GetCarrier() == carrier;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "vehicle ride", kTurn, [] { g_run = RideRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("ride.run", g_run); }});

TEST(VehicleRideBoot, TheHeroRidesOnlyAMountThatIsItsPartnerOrAVehicleCarrier) {
    WYRM_SAMPLE_RUN(record, "level");
    const RideRun run = record.Get<RideRun>("ride.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero and the level's sentinel";
    ASSERT_TRUE(run.ownRecord) << "the hero and the sentinel are in no synchronised move of their own";
    EXPECT_TRUE(run.bound);
    EXPECT_TRUE(run.restored);
    ASSERT_TRUE(run.boatMade) << "a boat of the registered \"Boat\" kind";
    const int32_t expected[kCases] = {0, 0, 0, 1, 2};
    for (int i = 0; i < kCases; ++i) {
        EXPECT_EQ(run.answers[i], expected[i]) << kCaseNames[i];
        EXPECT_EQ(run.velocities[i], i == kBoat) << kCaseNames[i];
    }
    // The boat keeps no speed of its own: its velocity in miles per hour, no airborne time.
    EXPECT_NEAR(run.boatSpeed, kBoatSpeed * 2.236936f, 1e-3f);
    EXPECT_FLOAT_EQ(run.boatDirection, -1.0f);
    EXPECT_FLOAT_EQ(run.boatY, 2.0f);
    EXPECT_FLOAT_EQ(run.velocityZ, -kBoatSpeed);
}

} // namespace
} // namespace vehicle_ride_boot
