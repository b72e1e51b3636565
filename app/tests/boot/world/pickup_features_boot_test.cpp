// The running sample (the shared run "level", app/tests/sample_run.h): a controller made in the
// level's package for the hero's creature (its own slot table; the hero's controller is left
// alone) takes the sample's "RuneOfHaste" at stage 1. That stage's features come on with the
// instance: the hero gets a "Resolve" meter (50), which loses 20 at once and then climbs 4 every
// half second of game time as the instance is updated, and "Strength" gains 50. Removing the
// pickup takes the 50 off again and the meter away.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/ai/ai_helpers.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pickup_features_boot {
namespace {

// Its own turn: it changes the hero's attributes and meters for a little over half a second.
constexpr int kTurn = 98;
constexpr uint32_t kFramesOfTheTurn = 600;
/// Updates after which the part ends whatever the game time (a paused game steps none).
constexpr int32_t kMostFrames = 120;
/// Game time the ticks are watched for.
constexpr float kWatchSeconds = 0.6f;
constexpr uint64_t kResolve = StringHash64NoCase("Resolve");

struct FeatureRun {
    bool done;
    bool hero, tableMade, instanceMade;
    bool meterBefore, meterMade, meterAfter;
    float strengthBefore, strengthHeld, strengthAfter;
    float resolveActivated, resolveWatched;
    float watched; // game seconds from the activation to the last reading
    int32_t stageHeld;
    int32_t frames; // frames the instance was updated
};
FeatureRun g_run{};

goSoldier* g_hero = nullptr;
goCreatureController* g_controller = nullptr;
int32_t g_haste = -1;
int32_t g_strength = -1;

float Strength() {
    return g_strength >= 0 ? g_hero->attributeBase[g_strength] + g_hero->attributeBonus[g_strength] : 0.0f;
}
float Resolve() {
    const ms::CreatureMeter* meter = CreatureMeterList_FindByKey(g_hero, kResolve);
    return meter != nullptr ? meter->value : -1.0f;
}

void Start() {
    FeatureRun& r = g_run;
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    r.hero = g_hero != nullptr && g_hero->gameObject != nullptr;
    wadContext* level = apptest::SampleLevel();
    if (!r.hero || level == nullptr) {
        g_hero = nullptr;
        r.done = true;
        return;
    }
    g_strength = PickupDb_FindAttributeIndex(StringHash64NoCase("Strength"));
    g_haste = PickupDb_FindIndexByName("RuneOfHaste");
    wadServer* wads = wadServer_Get();
    wads->PushContext(level);
    g_controller = new goCreatureController;
    wads->PopContext();
    g_controller->creature = g_hero;
    Inventory* table = g_controller->inventory;
    r.tableMade = table != nullptr;
    if (table == nullptr) return;
    r.strengthBefore = Strength();
    r.meterBefore = CreatureMeterList_FindByKey(g_hero, kResolve) != nullptr;
    PickupSlots_AssignPickup(table, g_haste, 1, nullptr, kPickupReasonGame);
    PickupSlots_Refresh(table); // the slot object makes, acquires and activates the instance
    r.instanceMade = PickupSlots_FindInstanceSlot(table, g_haste, 1) >= 0;
    r.strengthHeld = Strength();
    r.meterMade = CreatureMeterList_FindByKey(g_hero, kResolve) != nullptr;
    r.resolveActivated = Resolve();
}

void End() {
    FeatureRun& r = g_run;
    if (g_controller != nullptr) {
        if (Inventory* table = g_controller->inventory) {
            PickupSlots_RemovePickup(table, g_haste, 1);
            PickupSlots_Refresh(table); // deactivated, relinquished and destroyed
        }
        // The controller's teardown destroys its creature: the hero is only lent to it.
        g_controller->creature = nullptr;
        delete g_controller;
        g_controller = nullptr;
    }
    if (g_hero != nullptr) {
        r.strengthAfter = Strength();
        r.meterAfter = CreatureMeterList_FindByKey(g_hero, kResolve) != nullptr;
    }
    g_hero = nullptr;
    r.done = true;
}

void Observe(const char* list, const char* step) {
    FeatureRun& r = g_run;
    if (r.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_controller == nullptr) {
        Start();
        if (!r.done && !r.instanceMade) End();
        return;
    }
    Inventory* table = g_controller->inventory;
    pickup::PickupSlots_UpdateInstances(table);
    PickupSlots_Refresh(table);
    ++r.frames;
    r.watched += pickup::Instance_Host().frameStep != nullptr ? pickup::Instance_Host().frameStep() : 0.0f;
    r.resolveWatched = Resolve();
    r.stageHeld = PickupSlots_GetPickupStage(table, g_haste);
    if (r.watched >= kWatchSeconds || r.frames >= kMostFrames ||
        apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn)
        End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "pickup-features", kTurn,
     [] {
         g_run = FeatureRun{};
         g_controller = nullptr;
         g_hero = nullptr;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         // The level is gone by now: what the part made went with it.
         g_controller = nullptr;
         g_hero = nullptr;
         record.Put("pickup-features.run", g_run);
     }});

TEST(PickupFeaturesBoot, TheRunesSecondStageGivesAMeterThatTicksAndRaisesStrength) {
    WYRM_SAMPLE_RUN(record, "level");
    const FeatureRun r = record.Get<FeatureRun>("pickup-features.run");
    ASSERT_TRUE(r.done) << "the start level never came up";
    ASSERT_TRUE(r.hero);
    ASSERT_TRUE(r.tableMade) << "the level's Inventory pool gives the controller its table";
    ASSERT_TRUE(r.instanceMade) << "the slot object makes the stage's instance";
    EXPECT_EQ(r.stageHeld, 1);
    EXPECT_FALSE(r.meterBefore);
    EXPECT_TRUE(r.meterMade) << "the meter creator installs it with the instance";
    EXPECT_FALSE(r.meterAfter) << "and takes it away with it";
    EXPECT_FLOAT_EQ(r.strengthHeld - r.strengthBefore, 50.0f) << "the attribute modifier while on";
    EXPECT_FLOAT_EQ(r.strengthAfter, r.strengthBefore) << "taken off with the pickup";
    // The absent attacker and defender attributes scale each amount by 1.001 x 0.999.
    const float scale = 1.001f * 0.999f;
    EXPECT_NEAR(r.resolveActivated, 50.0f - 20.0f * scale, 1e-3f) << "InitialAmount at activation";
    ASSERT_GE(r.watched, kWatchSeconds - 0.05f) << r.frames << " updates";
    const float ticks = (r.resolveWatched - r.resolveActivated) / (4.0f * scale);
    EXPECT_NEAR(ticks, std::floor(r.watched / 0.5f), 0.01f) << r.watched << " s watched";
    EXPECT_GE(ticks, 0.99f) << "a half second at least";
}

} // namespace
} // namespace pickup_features_boot
