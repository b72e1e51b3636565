// The player and the level's entities in the running game (the shared run "level",
// app/tests/sample_run.h). The level's start warps the player to spawn point 0: the level's
// entity 0 is the `PlayerLocator` "ENT_HeroStart" on "GO_HeroStart", whose start pad (a static
// box, top at y 0) lies past the physics floor's edge, so the hero starts there and stands. In
// a late turn the level's `LevelData` "ENT_ShrineVisits" ("visitsToShrine") and the
// `EventSensor` "ENT_ShrineVisit" (event 500, "ResponseDelay" 0.5) are checked against the
// level-script clock: event 500 posted while the game is paused (a UI pause reason) leaves the
// count at 0; half a second of level-script time after the resume it is 1. The turn puts the
// shrine's models back as it found them (event 500 hides them too). The hero's object is the
// "Player" level entity, whose marker (the player's, id 3) lies in the player package.
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/pause_manager.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_spawn.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <cstring>

namespace entity_player_boot {
namespace {

constexpr uint32_t kFramesStanding = 90;

struct StandRun {
    bool done;
    bool startEntityFound; // the level's entity 0
    char startEntityName[32];
    uint16_t startEntityKind;
    float startAt[3]; // the locator's owner
    bool hero;
    float firstAt[3]; // the hero on the level's first frame
    float laterAt[3]; // and some frames on
    uint32_t frames;
    bool playerMarker; // the "Player" entity's
    bool markerOnPlayer;
    bool playerIsEntity;
    uint64_t markerId;
    uint32_t markerFlags;
    char markerPackage[32];
};
StandRun g_stand{};

void HeroPosition(float out[3]) {
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    if (creature == nullptr || creature->gameObject == nullptr) return;
    Mat44 world = Mat44_Identity();
    creature->gameObject->transform.GetWorldMatrix(&world);
    out[0] = Vec4_GetX(world.r[3]), out[1] = Vec4_GetY(world.r[3]), out[2] = Vec4_GetZ(world.r[3]);
}

void ObserveStand(const char* list, const char* step) {
    if (g_stand.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const uint32_t frame = ++g_stand.frames;
    if (frame == 1) {
        const EntityClient* start = Entity_FindById(0, "Zez100_Uzazi");
        g_stand.startEntityFound = start != nullptr;
        if (start != nullptr) {
            std::strncpy(g_stand.startEntityName, start->name != nullptr ? start->name : "",
                         sizeof g_stand.startEntityName - 1);
            g_stand.startEntityKind = start->EntityKind();
            if (start->owner != nullptr) {
                Mat44 world = Mat44_Identity();
                start->owner->transform.GetWorldMatrix(&world);
                g_stand.startAt[0] = Vec4_GetX(world.r[3]);
                g_stand.startAt[1] = Vec4_GetY(world.r[3]);
                g_stand.startAt[2] = Vec4_GetZ(world.r[3]);
            }
        }
        g_stand.hero = g_player != nullptr && g_player->creature != nullptr;
        HeroPosition(g_stand.firstAt);
        const auto* marker = static_cast<const UIMarkerElement*>(PlayerObject_GetMarker());
        g_stand.playerMarker = marker != nullptr;
        g_stand.playerIsEntity = Go_IsLevelEntity(PlayerObject_Get());
        if (marker != nullptr) {
            g_stand.markerOnPlayer = marker->object == PlayerObject_Get() && marker->object != nullptr;
            g_stand.markerId = marker->markerId;
            g_stand.markerFlags = marker->flags;
            const char* package = Entity_PackageName(goGameObject_GetPackageContext(marker->object));
            std::strncpy(g_stand.markerPackage, package != nullptr ? package : "",
                         sizeof g_stand.markerPackage - 1);
        }
        return;
    }
    if (frame < kFramesStanding) return;
    HeroPosition(g_stand.laterAt);
    g_stand.done = true;
}

const bool kJoinedStand = apptest::JoinSampleRun(
    {"level", "hero on the start locator", 0, [] { g_stand = StandRun{}; }, &ObserveStand,
     [] { return g_stand.done; },
     [](apptest::SampleRecord& record) { record.Put("entityPlayer.stand", g_stand); }});

TEST(EntityPlayerBoot, TheLevelsStartWarpsTheHeroToEntityZeroOnItsPadWhereHeStands) {
    WYRM_SAMPLE_RUN(record, "level");
    const StandRun run = record.Get<StandRun>("entityPlayer.stand");
    ASSERT_TRUE(run.done) << "the level came up";
    ASSERT_TRUE(run.startEntityFound) << "the level has an entity 0";
    EXPECT_STREQ(run.startEntityName, "HeroStart");
    EXPECT_EQ(run.startEntityKind, kEntity_PlayerLocator);
    EXPECT_FLOAT_EQ(run.startAt[0], 0.0f);
    EXPECT_FLOAT_EQ(run.startAt[2], 1.5f);
    ASSERT_TRUE(run.hero);
    EXPECT_TRUE(run.playerIsEntity) << "the hero's object is the \"Player\" level entity";
    ASSERT_TRUE(run.playerMarker);
    EXPECT_TRUE(run.markerOnPlayer);
    EXPECT_EQ(run.markerId, kPlayerMarkerId);
    EXPECT_EQ(run.markerFlags & (kMarker_Player | kMarker_Primary), kMarker_Player | kMarker_Primary);
    EXPECT_NE(std::strstr(run.markerPackage, "R_Hero"), nullptr)
        << run.markerPackage << ": not the hero's package";
    EXPECT_NEAR(run.firstAt[0], run.startAt[0], 0.05f) << "warped to the locator";
    EXPECT_NEAR(run.firstAt[2], run.startAt[2], 0.05f);
    // Standing: still at the pad's height (y 0) frames later, not fallen past the floor's edge.
    EXPECT_NEAR(run.laterAt[1], 0.0f, 0.1f) << "x " << run.laterAt[0] << " z " << run.laterAt[2];
    EXPECT_NEAR(run.laterAt[0], run.startAt[0], 0.5f);
    EXPECT_NEAR(run.laterAt[2], run.startAt[2], 0.5f);
}

// The shrine's visit counter over the level-script clock.
constexpr int kVisitTurn = 50;
constexpr uint32_t kFramesOfTheVisitTurn = 90;
constexpr uint32_t kPausedFrames = 6;
constexpr int32_t kModelType = 12;
// A UI pause reason no screen of the sample holds: the pause manager pauses the servers for it.
constexpr int32_t kPauseReason = kUiPauseReasonCount - 1;

struct VisitRun {
    bool done;
    bool levelDataFound; // "ENT_ShrineVisits" and "ENT_ShrineVisit"
    bool sensorFound;
    bool sensorRegistered;
    int32_t typeAtStart;    // LevelData_GetVariable's type (8: none answers)
    uint64_t earlier;       // what the turn found (earlier turns post event 500 too)
    uint64_t atStart;       // set back to 0 for the turn
    bool paused;            // the servers stood paused when event 500 was posted
    float clockPaused;      // the level-script clock as it was posted
    float clockStillPaused; // and some paused frames on
    uint64_t whilePaused;
    float clockResumed;  // on the first frame the servers ran again
    uint64_t halfBefore; // the count on the last frame less than 0.5 s of clock after the resume
    float clockWhenOne;  // the clock on the first frame the count was 1
    uint64_t after;
    bool modelsRestored;
    uint32_t frames;
    float heroAt[3]; // the hero as the turn came, enabled and shown long since
};
VisitRun g_visit{};
bool g_shrineModelsOn = false;
uint32_t g_pausedFrames = 0;

uint64_t Visits(int32_t* type = nullptr) {
    uint64_t value = ~0ull;
    const int32_t t = LevelData_GetVariable("visitsToShrine", &value, 0);
    if (type != nullptr) *type = t;
    return value;
}

bool ModelsOn(const goGameObject* object) {
    return object != nullptr && (object->state & (1u << (kGoStateEnabledShift + kModelType))) != 0;
}

void FinishVisit() {
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    if (shrine != nullptr && ModelsOn(shrine) != g_shrineModelsOn)
        (void)Go_SetClientsActive(shrine, g_shrineModelsOn ? kGoClientsEnable : kGoClientsDisable, kModelType,
                                  true, kGoClientsEveryKind);
    g_visit.modelsRestored = shrine != nullptr && ModelsOn(shrine) == g_shrineModelsOn;
    UiPause_SetReason(kPauseReason, false);
    g_visit.done = true;
}

void ObserveVisit(const char* list, const char* step) {
    if (g_visit.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const uint32_t frame = ++g_visit.frames;
    EntityServer* server = EntityServer_Get();
    if (frame == 1) {
        g_visit.levelDataFound = Entity_FindByPlainName("ShrineVisits", "Zez100_Uzazi") != nullptr;
        const EntityClient* sensor = Entity_FindByPlainName("ShrineVisit", "Zez100_Uzazi");
        g_visit.sensorFound = sensor != nullptr;
        g_visit.sensorRegistered = sensor != nullptr && sensor->registrySlot != nullptr;
        HeroPosition(g_visit.heroAt);
        g_visit.earlier = Visits(&g_visit.typeAtStart);
        LevelData_SetVariable("visitsToShrine", 0);
        g_visit.atStart = Visits();
        g_shrineModelsOn = ModelsOn(apptest::SampleLevelObject("GO_Shrine"));
        if (server == nullptr || !g_visit.sensorRegistered) {
            FinishVisit();
            return;
        }
        UiPause_SetReason(kPauseReason, true);
        return;
    }
    if (g_visit.clockResumed == 0.0f && svrPaused != 0) {
        if (g_pausedFrames == 0) {
            g_visit.paused = true;
            g_visit.clockPaused = server->clock32;
            Event_Post(500, 0, 0, 0, nullptr, -1, nullptr);
        }
        if (++g_pausedFrames < kPausedFrames) return;
        g_visit.clockStillPaused = server->clock32;
        g_visit.whilePaused = Visits();
        UiPause_SetReason(kPauseReason, false);
        return;
    }
    if (g_pausedFrames == 0) { // the pause never came
        if (frame >= kFramesOfTheVisitTurn - 2) FinishVisit();
        return;
    }
    if (g_visit.clockResumed == 0.0f) g_visit.clockResumed = server->clock32;
    const uint64_t visits = Visits();
    if (visits == 1 && g_visit.clockWhenOne == 0.0f) g_visit.clockWhenOne = server->clock32;
    if (visits != 1 && server->clock32 < g_visit.clockResumed + 0.5f) g_visit.halfBefore = visits;
    if (g_visit.clockWhenOne != 0.0f || frame >= kFramesOfTheVisitTurn - 2) {
        g_visit.after = visits;
        FinishVisit();
    }
}

const bool kJoinedVisit = apptest::JoinSampleRun(
    {"level", "shrine visits over the level-script clock", kVisitTurn,
     [] {
         g_visit = VisitRun{};
         g_pausedFrames = 0;
     },
     &ObserveVisit,
     [] {
         // Never left paused: out of frames, the turn resumes and puts the shrine back itself.
         if (!g_visit.done && apptest::FramesOfTurn(kVisitTurn) >= kFramesOfTheVisitTurn) FinishVisit();
         return g_visit.done;
     },
     [](apptest::SampleRecord& record) { record.Put("entityPlayer.visits", g_visit); }});

TEST(EntityPlayerBoot, Event500CountsAShrineVisitHalfASecondOfLevelScriptClockAfterThePauseEnds) {
    WYRM_SAMPLE_RUN(record, "level");
    const VisitRun run = record.Get<VisitRun>("entityPlayer.visits");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.levelDataFound) << "\"ENT_ShrineVisits\"";
    ASSERT_TRUE(run.sensorFound) << "\"ENT_ShrineVisit\"";
    EXPECT_TRUE(run.sensorRegistered) << "under its \"EventID\"";
    EXPECT_EQ(run.typeAtStart, 1) << "\"Var0\" declares an integer (" << run.earlier << " visits earlier)";
    EXPECT_EQ(run.atStart, 0u);
    ASSERT_TRUE(run.paused);
    EXPECT_EQ(run.clockStillPaused, run.clockPaused) << "the clock stands while paused";
    EXPECT_EQ(run.whilePaused, 0u);
    EXPECT_EQ(run.halfBefore, 0u) << "not before its response delay";
    EXPECT_EQ(run.after, 1u);
    // Delivered on the first running frame, due 0.5 after: one frame step of slack.
    EXPECT_GE(run.clockWhenOne - run.clockResumed, 0.5f - 1e-4f);
    EXPECT_LE(run.clockWhenOne - run.clockResumed, 0.5f + 0.07f);
    EXPECT_TRUE(run.modelsRestored);
    // Turns later, enabled and moved about by other checks, the hero still stands at y 0.
    EXPECT_NEAR(run.heroAt[1], 0.0f, 0.1f) << "x " << run.heroAt[0] << " z " << run.heroAt[2];
}

} // namespace
} // namespace entity_player_boot
