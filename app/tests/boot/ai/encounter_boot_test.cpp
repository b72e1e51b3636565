// Encounters in the running sample (the shared run "level", app/tests/sample_run.h): once its
// turn comes the part builds two "CRT_Prop" soldiers on the level's free pooled props (as the
// death check does) and has the level script start "ENC_Sample" through the "Encounters" library
// (its `encounterSample` global) and spawn both into it (`encounterMembers`); the manager's
// executor and update run in the game's frames. A member reported in combat on the last wave
// shows in banter's read of the encounters. Scripted MeterAdjust hits of 40 kill both through
// the game's death path, whose dying step reports each to the encounter; the part posts nothing
// itself. The script ends the encounter, and the part reads what the manager made of it: the
// finished encounter blocks its repopulation, and the 3,072-byte block taken and given back keeps
// it blocked. Then the script has the sentinel ("CRT_Prop") ask the theater of operations and the
// follow point cloud "FPC_Sample" around the hero through "AIUtil"; the AI job pass serves both,
// and the script reads the results back.
//
// The autosave of the run "save-load" (app/tests/save_run_test.cpp drives it): as the level comes
// up an encounter "ENC_Saved" of the level (repopulating) is started and ended by posted reports.
// Its finished record goes into the save's 3,072-byte block, and once the block is written the
// records are emptied, so that only the load can bring it back: after the reload the encounter is
// blocked again with the timer it was saved with.
//
// With the members in, the part also asks the installed encounter world what the game answers:
// the hero's place, a member's place, whose controller and object the player's are, a leash zone
// the level lacks, and the hidden and animation-stopped levels of detail switched on and off on a
// member (its client types and its creature's low-detail state), and its distance fade.
#include "app/flow/game_flow.h"
#include "app/services/world/encounter_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "cinematics/banter/banter_neighbours.h"
#include "core/math/vec4.h"
#include "core/reflection/half_float.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "save/save_game.h"
#include "save/save_sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace encounter_boot {
namespace {

constexpr int kTurn = 51;
constexpr uint32_t kFramesAllowed = 240;

struct EncounterRun {
    bool found;   // the level, the sentinel and the level's VM
    bool members; // two soldiers on two props, each with its death record, active
    int32_t stateAfterStart;
    int32_t creaturesAfterSpawn;
    bool memberNamed;        // a slot took its object's name
    int32_t killsBeforeHits; // no death reported before the hits
    bool banterCombatBefore; // banter's read of the encounters while none is in combat
    bool banterCombat;       // ... once a member is in combat on the last wave
    bool banterLastWave;
    bool dyingAfterHits; // both records left alive at the lethal hit
    int32_t releases;    // the sweep's releases of the two bodies
    int32_t creaturesAfterDeaths;
    int32_t killsAfterDeaths;
    int32_t stateAfterEnd;
    bool blockedAfterEnd;
    bool freeWithoutBlock; // an empty block restored lets it spawn
    bool restored;
    bool blockedAfterRestore;
    bool theaterRead; // the script read a result back
    bool theaterPosition;
    bool theaterPath;
    int32_t pathPoints;
    int32_t followIndex; // the follow point the sentinel's cloud selected (-1: none)
    float followRing;    // its distance from the hero
    // The encounter world's answers with the members in.
    bool heroPlace;       // the player's position is the hero's
    bool memberPlace;     // a member resolves at its object's place
    bool heroIsPlayer;    // the hero's id: the player's controller and object
    bool memberNotPlayer; // a member's id: neither
    bool missingZone;     // a zone the level lacks: none
    bool hiddenOff;       // hidden: camera, model, light, effect, particle, decal, material off
    bool hiddenStill;     // the teleport onto its own place kept it there
    bool hiddenStateBits; // its creature takes no decisions and its animation stands while hidden
    bool shownStateBits;  // both cleared once shown
    bool shownAgain;      // and back on once shown
    bool animationOff;    // animation stopped: its clients off, then on again
    bool animationOn;
    bool fadedToAQuarter; // the distance fade reaches the object
    bool fadedBack;
    int32_t stage;
    bool done;
};
EncounterRun g_run{};
apptest::PropSoldier g_bodies[2];
bool g_registered[2] = {};
CreatureDeathHooks g_installed{};
int g_settle = 0;

// The sweep's release of a member's prop is counted, not carried out (the props are the level's
// pooled ones); any other body goes as the game has it.
bool ReleaseObserved(goGameObject* object) {
    for (const apptest::PropSoldier& body : g_bodies)
        if (object != nullptr && object == body.prop) {
            ++g_run.releases;
            return true;
        }
    return g_installed.releaseSpawnedObject != nullptr && g_installed.releaseSpawnedObject(object);
}

bool BuildMembers() {
    if (!g_bodies[0].Build(false) || !g_bodies[1].Build(false, /*oldestProp=*/true) ||
        g_bodies[0].prop == g_bodies[1].prop)
        return false;
    g_installed = CreatureDeathHooks_Installed();
    CreatureDeathHooks hooks = g_installed;
    hooks.releaseSpawnedObject = &ReleaseObserved;
    CreatureDeathHooks_Install(&hooks);
    for (int i = 0; i < 2; ++i) {
        apptest::PropSoldier& body = g_bodies[i];
        // Encounters name their creatures by object id: a free prop takes one while it serves.
        if (GameObjectId_Of(body.prop) == 0)
            g_registered[i] = GameObjectPool_RegisterInPackagePool(body.prop, nullptr);
        body.ReadyAtSpawn();
        if (GameObjectId_Of(body.prop) == 0 || CreatureDeath_Of(body.soldier) == nullptr || !body.Activate())
            return false;
    }
    return true;
}

void DestroyMembers() {
    for (int i = 0; i < 2; ++i) {
        apptest::PropSoldier& body = g_bodies[i];
        if (g_registered[i]) GameObjectPool_Unregister(body.prop);
        g_registered[i] = false;
        // A death turns the prop's clients off: on again before it goes back.
        if (body.soldier != nullptr) body.soldier->EnableClientsAfterDeath(true);
        body.Destroy();
    }
    if (g_installed.releaseSpawnedObject != nullptr) CreatureDeathHooks_Install(&g_installed);
    g_installed = CreatureDeathHooks{};
}

// Lethal hits through the game's hit path: health to 0 starts the death.
void Kill(goSoldier* soldier) {
    static const HitDefinition kHit = [] {
        HitDefinition d{};
        d.damage = HalfFromFloat(40.0f);
        d.hitTypeMask = kHitDefault;
        d.effectKind = 3;
        return d;
    }();
    for (int hits = 0; hits < 5 && soldier->GetHealth() > 0.0f; ++hits) {
        MeterAdjust request;
        request.definition = &kHit;
        request.target = soldier;
        HitResult result{};
        if (!request.ApplySimple(&result)) request.ApplyGeneral(&result);
    }
}

bool DeathStateAtLeast(const goSoldier* soldier, int32_t state) {
    const CreatureDeath* record = soldier != nullptr ? CreatureDeath_Of(soldier) : nullptr;
    return record != nullptr && record->state >= state;
}

void SetGlobal(const char* name) {
    if (lua_State* L = apptest::SampleLevelLuaState()) {
        lua_pushboolean(L, 1);
        lua_setglobal(L, name);
    }
}

void SetMembers() {
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return;
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; ++i) {
        LuaPushGameObjectOrNil(L, g_bodies[i].prop);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "encounterMembers");
}

// The script's `theaterFound` table, once it has one.
bool ReadTheater() {
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return false;
    lua_getglobal(L, "theaterFound");
    const bool found = lua_istable(L, -1);
    if (found) {
        lua_getfield(L, -1, "position");
        g_run.theaterPosition = lua_toboolean(L, -1) != 0;
        lua_getfield(L, -2, "path");
        g_run.theaterPath = lua_toboolean(L, -1) != 0;
        lua_getfield(L, -3, "points");
        g_run.pathPoints = static_cast<int32_t>(lua_tonumber(L, -1));
        lua_getfield(L, -4, "followIndex");
        g_run.followIndex = lua_isnumber(L, -1) ? static_cast<int32_t>(lua_tonumber(L, -1)) : -1;
        lua_getfield(L, -5, "followRing");
        g_run.followRing = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 5);
    }
    lua_pop(L, 1);
    return found;
}

float Distance(const float a[3], Vec4 b) {
    const float dx = a[0] - Vec4_GetX(b), dy = a[1] - Vec4_GetY(b), dz = a[2] - Vec4_GetZ(b);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void AskTheWorld() {
    const EncounterWorld& world = EncounterServices_World();
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    if (hero == nullptr || hero->gameObject == nullptr) return;
    Vec4 at;
    float place[3];
    hero->GetWorldPosition(&at);
    g_run.heroPlace = world.playerPosition(place, nullptr) && Distance(place, at) < 1e-3f;
    goGameObject* prop = g_bodies[0].prop;
    const uint64_t member = GameObjectId_Of(prop);
    const uint64_t heroId = GameObjectId_Of(hero->gameObject);
    EncounterCreatureInfo info;
    g_bodies[0].soldier->GetWorldPosition(&at);
    g_run.memberPlace = world.resolveCreature(member, &info, nullptr) && Distance(info.position, at) < 1e-3f;
    g_run.heroIsPlayer = world.isPlayerController(heroId, nullptr) && world.isPlayerObject(heroId, nullptr);
    g_run.memberNotPlayer =
        !world.isPlayerController(member, nullptr) && !world.isPlayerObject(member, nullptr);
    g_run.missingZone = world.findLeashZone("LZ_NotInTheSample", nullptr) == nullptr;
    const uint32_t before = goGameObject_EnabledMask(prop);
    constexpr uint32_t kHidden =
        (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 13) | (1u << 14);
    world.applyLod(member, kEncounterLodHidden, 0, nullptr);
    g_run.hiddenOff = (goGameObject_EnabledMask(prop) & kHidden) == 0;
    constexpr uint32_t kLowDetailBits = kCreatureStateNoDecisions | kCreatureStateAnimationStopped;
    g_run.hiddenStateBits = (g_bodies[0].soldier->stateWord & kLowDetailBits) == kLowDetailBits;
    Vec4 after;
    g_bodies[0].soldier->GetWorldPosition(&after);
    g_run.hiddenStill = Distance(info.position, after) < 1e-3f;
    world.applyLod(member, 0, kEncounterLodHidden, nullptr);
    g_run.shownAgain = (goGameObject_EnabledMask(prop) & kHidden) == kHidden;
    g_run.shownStateBits = (g_bodies[0].soldier->stateWord & kLowDetailBits) == 0;
    world.applyLod(member, kEncounterLodAnimation, 0, nullptr);
    g_run.animationOff = (goGameObject_EnabledMask(prop) & (1u << 2)) == 0;
    world.applyLod(member, 0, kEncounterLodAnimation, nullptr);
    g_run.animationOn = (goGameObject_EnabledMask(prop) & (1u << 2)) != 0;
    world.setFade(member, 0.25f, nullptr);
    g_run.fadedToAQuarter = std::fabs(HalfToFloat(prop->factors[0]) - 0.25f) < 1e-3f;
    world.setFade(member, 1.0f, nullptr);
    g_run.fadedBack = HalfToFloat(prop->factors[0]) == 1.0f;
    // Whatever the prop had on before is on again.
    g_run.shownAgain = g_run.shownAgain && (goGameObject_EnabledMask(prop) & before) == before;
}

BanterEncounterState BanterEncounters() {
    BanterEncounterState state;
    if (BanterNeighbours().encounters != nullptr) BanterNeighbours().encounters(&state);
    return state;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = apptest::SampleLevel();
    const int32_t levelId = level != nullptr ? level->wadId : -1;
    const EncounterRecord* record = FindEncounter("ENC_Sample");
    // Records posted in one frame run at the next one's start: each stage waits for what it needs.
    switch (g_run.stage) {
    case 0: {
        g_run.found = level != nullptr && apptest::LevelSentinel() != nullptr &&
                      apptest::SampleLevelLuaState() != nullptr;
        g_run.members = g_run.found && BuildMembers();
        if (!g_run.members) {
            DestroyMembers();
            g_run.done = true;
            return;
        }
        SetMembers();
        SetGlobal("encounterSample");
        g_run.stage = 1;
        break;
    }
    case 1:
        if (record == nullptr) return;
        g_run.stateAfterStart = static_cast<int32_t>(record->state);
        g_run.stage = 2;
        break;
    case 2:
        if (record == nullptr || record->memberCount < 2) return;
        g_run.creaturesAfterSpawn = record->memberCount;
        g_run.memberNamed =
            std::strcmp(GetCreatureName(GameObjectId_Of(g_bodies[0].prop)), "No Creature Found") != 0;
        g_run.killsBeforeHits = record->enemiesKilled;
        g_run.banterCombatBefore = BanterEncounters().combat;
        AskTheWorld();
        // A member in combat on the encounter's one wave: banter's encounter facts follow.
        (void)EncounterPost_CombatStatus(GameObjectId_Of(g_bodies[0].prop), true);
        (void)EncounterPost_Wave(kEncounterWaveStart, "ENC_Sample", 1, -1);
        g_settle = 10;
        g_run.stage = 20;
        break;
    case 20: {
        if (g_settle-- > 0 && (record == nullptr || record->state != EncounterState::Active_InCombat ||
                               record->currentWave != 1))
            return;
        const BanterEncounterState banter = BanterEncounters();
        g_run.banterCombat = banter.combat;
        g_run.banterLastWave = banter.lastWave;
        for (apptest::PropSoldier& body : g_bodies) Kill(body.soldier);
        g_run.dyingAfterHits = DeathStateAtLeast(g_bodies[0].soldier, kDeathDying) &&
                               DeathStateAtLeast(g_bodies[1].soldier, kDeathDying);
        g_settle = 40;
        g_run.stage = 3;
        break;
    }
    case 3:
        // The reports run at the next frame's start, the dead slots go at the update after; the
        // bodies wait for the sweep.
        if (g_settle-- > 0 && (g_run.releases < 2 || record == nullptr || record->memberCount > 0)) return;
        g_run.creaturesAfterDeaths = record != nullptr ? record->memberCount : -1;
        g_run.killsAfterDeaths = record != nullptr ? record->enemiesKilled : -1;
        DestroyMembers();
        SetGlobal("encounterSampleEnd");
        g_run.stage = 4;
        break;
    case 4: {
        if (record != nullptr && (record->state == EncounterState::Active_OutOfCombat ||
                                  record->state == EncounterState::Active_InCombat))
            return;
        g_run.stateAfterEnd = record != nullptr ? static_cast<int32_t>(record->state) : -1;
        g_run.blockedAfterEnd = !CanSpawnRepopulationEncounter(levelId, "ENC_Sample");
        uint8_t block[kRepopulationBlockBytes];
        SaveRepopulation(block);
        uint8_t empty[kRepopulationBlockBytes] = {};
        for (int32_t r = 0; r < kRepopulationRecordCount; ++r)
            std::memset(empty + r * kRepopulationRecordBytes + 80, 0xFF, 4); // level -1: free
        g_run.freeWithoutBlock =
            RestoreRepopulation(empty, sizeof empty) && CanSpawnRepopulationEncounter(levelId, "ENC_Sample");
        g_run.restored = RestoreRepopulation(block, sizeof block);
        g_run.blockedAfterRestore = !CanSpawnRepopulationEncounter(levelId, "ENC_Sample");
        SetGlobal("askTheater");
        g_run.stage = 5;
        break;
    }
    case 5:
        if (!ReadTheater()) return;
        g_run.theaterRead = true;
        g_run.done = true;
        break;
    default:
        g_run.done = true;
        break;
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "encounters", kTurn,
                            [] {
                                g_run = EncounterRun{};
                                g_settle = 0;
                            },
                            &Observe,
                            [] {
                                if (g_run.done) return true;
                                if (apptest::FramesOfTurn(kTurn) < kFramesAllowed) return false;
                                DestroyMembers(); // out of time: the props go back all the same
                                return true;
                            },
                            [](apptest::SampleRecord& record) { record.Put("encounter.run", g_run); }});

TEST(EncounterBoot, AnEncounterStartsCountsItsCreaturesEndsAndBlocksItsRepopulation) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.found) << "the level, its sentinel and its VM";
    ASSERT_TRUE(run.members) << "two soldiers on two free props";
    ASSERT_TRUE(run.done) << "stopped at stage " << run.stage;
    EXPECT_EQ(run.stateAfterStart, 1) << "active, out of combat";
    EXPECT_EQ(run.creaturesAfterSpawn, 2);
    EXPECT_TRUE(run.memberNamed);
    EXPECT_EQ(run.killsBeforeHits, 0);
    EXPECT_FALSE(run.banterCombatBefore) << "banter sees no encounter in combat";
    EXPECT_TRUE(run.banterCombat) << "banter sees the encounter in combat";
    EXPECT_TRUE(run.banterLastWave) << "on its last wave (1 of 1)";
    EXPECT_TRUE(run.dyingAfterHits);
    EXPECT_EQ(run.killsAfterDeaths, 2) << "each death reported by the death path";
    EXPECT_EQ(run.creaturesAfterDeaths, 0) << "dead slots go at the update that follows";
    EXPECT_EQ(run.releases, 2) << "both bodies reached the sweep";
    EXPECT_EQ(run.stateAfterEnd, 8) << "finished and reported";
    EXPECT_TRUE(run.blockedAfterEnd);
    EXPECT_TRUE(run.freeWithoutBlock);
    EXPECT_TRUE(run.restored);
    EXPECT_TRUE(run.blockedAfterRestore) << "the block keeps the finished encounter";
}

TEST(EncounterBoot, TheEncounterWorldAnswersWithTheGamesHeroMembersZonesAndLevelsOfDetail) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.members) << "two soldiers on two free props";
    EXPECT_TRUE(run.heroPlace) << "the player's position is the hero's";
    EXPECT_TRUE(run.memberPlace) << "a member resolves at its object's place";
    EXPECT_TRUE(run.heroIsPlayer);
    EXPECT_TRUE(run.memberNotPlayer);
    EXPECT_TRUE(run.missingZone);
    EXPECT_TRUE(run.hiddenOff) << "hiding switches the shown client types off";
    EXPECT_TRUE(run.hiddenStateBits) << "a hidden creature takes no decisions and its animation stands";
    EXPECT_TRUE(run.shownStateBits);
    EXPECT_TRUE(run.hiddenStill) << "the teleport keeps it where it stood";
    EXPECT_TRUE(run.shownAgain) << "showing turns them on again";
    EXPECT_TRUE(run.animationOff);
    EXPECT_TRUE(run.animationOn);
    EXPECT_TRUE(run.fadedToAQuarter) << "the distance fade on the member's object";
    EXPECT_TRUE(run.fadedBack);
}

TEST(EncounterBoot, TheSentinelAsksTheTheaterAroundTheHeroThroughTheScript) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.theaterRead) << "the script read a result back (stage " << run.stage << ")";
    EXPECT_TRUE(run.theaterPosition) << "a grid on the level's mesh: the AI's own cell";
    EXPECT_TRUE(run.theaterPath) << "a path to one of the top cells";
    EXPECT_GT(run.pathPoints, 0);
}

TEST(EncounterBoot, TheSentinelsFollowPointComesFromItsPackageCloudThroughTheJobPass) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.theaterRead) << "the script read a result back (stage " << run.stage << ")";
    EXPECT_GE(run.followIndex, 0) << "\"FPC_Sample\"'s ring gave a point";
    EXPECT_LT(run.followIndex, 8);
    EXPECT_NEAR(run.followRing, 3.0f, 0.01f) << "on the ring of 3 around the hero";
}

// The autosave leg, watched through the installed section services.
struct RepopulationSaveRun {
    bool done;
    bool posted;
    int32_t levelId;    // the level's id when the reports were posted
    int32_t written;    // the block's length as written
    bool blockedAtSave; // the reports were applied before the block was written
    float timerAtSave;  // the record's timer then
    bool freeAfterSave; // emptied once written
    int32_t read;       // the length the load handed back
    bool blockedAtRead; // right after the block's read
    int32_t levelIdUp;  // the level's id once it was up again
    bool blockedWhenUp; // and the encounter still blocked
    float timerWhenUp;
};
RepopulationSaveRun g_save{};
SaveSectionServices g_gameServices{}; // what the game installed
bool g_watching = false;
constexpr const char* kSavedEncounter = "ENC_Saved";

// The timer of the record of the level that holds a name (-1 when none does).
float RecordTimer(int32_t levelId) {
    const EncounterManager* manager = EncounterManager_Get();
    if (manager == nullptr) return -1.0f;
    for (const RepopulationRecord& r : manager->repopulation)
        if (r.levelId == levelId && r.encounterHashes[0] != 0) return r.timer;
    return -1.0f;
}

void WatchRepopulationBlock() {
    g_gameServices = SaveSections_Services();
    SaveSectionServices watched = g_gameServices;
    watched.progression[3].write = [](uint8_t* out, uint32_t capacity) -> uint32_t {
        const uint32_t written = g_gameServices.progression[3].write(out, capacity);
        if (written > capacity) return written;
        g_save.written = static_cast<int32_t>(written);
        g_save.blockedAtSave = !CanSpawnRepopulationEncounter(g_save.levelId, kSavedEncounter);
        g_save.timerAtSave = RecordTimer(g_save.levelId);
        uint8_t empty[kRepopulationBlockBytes] = {};
        for (int32_t r = 0; r < kRepopulationRecordCount; ++r)
            std::memset(empty + r * kRepopulationRecordBytes + 80, 0xFF, 4); // level -1: free
        g_save.freeAfterSave = RestoreRepopulation(empty, sizeof empty) &&
                               CanSpawnRepopulationEncounter(g_save.levelId, kSavedEncounter);
        return written;
    };
    watched.progression[3].read = [](const uint8_t* bytes, uint32_t length) {
        g_save.read = static_cast<int32_t>(length);
        g_gameServices.progression[3].read(bytes, length);
        g_save.blockedAtRead = !CanSpawnRepopulationEncounter(g_save.levelId, kSavedEncounter);
    };
    SaveSections_SetServices(&watched);
}

void ObserveSave(const char* list, const char* step) {
    if (g_save.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0) return;
    wadContext* level = apptest::SampleLevel();
    if (!g_watching) {
        const SaveSectionServices& installed = SaveSections_Services();
        if (installed.progression[3].write == nullptr || installed.progression[3].read == nullptr ||
            level == nullptr)
            return;
        WatchRepopulationBlock();
        g_watching = true;
        g_save.levelId = level->wadId;
        g_save.posted = EncounterPost_Started(kSavedEncounter, "", level, 1, 1, true) &&
                        EncounterPost_Name(kEncounterEnd, kSavedEncounter);
    }
    const GameFlowState& flow = GameFlow_State();
    if (g_save.read == 0 || level == nullptr || flow.levelStarted == 0 || flow.restartInProgress != 0 ||
        flow.saveLoadInProgress != 0 || SaveGame_LoadPhase() != 0)
        return;
    g_save.levelIdUp = level->wadId;
    g_save.blockedWhenUp = !CanSpawnRepopulationEncounter(level->wadId, kSavedEncounter);
    g_save.timerWhenUp = RecordTimer(level->wadId);
    g_save.done = true;
}

const bool kSaveJoined = apptest::JoinSampleRun({"save-load", "encounter repopulation", 0,
                                                 [] {
                                                     g_save = RepopulationSaveRun{};
                                                     g_watching = false;
                                                 },
                                                 &ObserveSave, [] { return g_save.done; },
                                                 [](apptest::SampleRecord& record) {
                                                     if (g_watching)
                                                         SaveSections_SetServices(&g_gameServices);
                                                     record.Put("encountersave.run", g_save);
                                                 }});

TEST(SaveRun, TheAutosaveKeepsAFinishedEncountersRepopulationBlockAndTheLoadRestoresIt) {
    WYRM_SAMPLE_RUN(record, "save-load");
    const RepopulationSaveRun run = record.Get<RepopulationSaveRun>("encountersave.run");
    ASSERT_TRUE(run.posted) << "the start and end reports";
    ASSERT_TRUE(run.done) << "the save was loaded back and the level is up again";
    EXPECT_EQ(run.written, kRepopulationBlockBytes);
    EXPECT_TRUE(run.blockedAtSave) << "the queued reports applied before the block";
    EXPECT_GT(run.timerAtSave, 0.0f);
    EXPECT_TRUE(run.freeAfterSave) << "emptied after the write: only the load brings it back";
    EXPECT_EQ(run.read, kRepopulationBlockBytes);
    EXPECT_TRUE(run.blockedAtRead);
    EXPECT_EQ(run.levelIdUp, run.levelId) << "the record is keyed by the level's id";
    EXPECT_TRUE(run.blockedWhenUp) << "the finished encounter is blocked after the reload";
    EXPECT_FLOAT_EQ(run.timerWhenUp, run.timerAtSave) << "the timer held while the level is loaded";
}

} // namespace
} // namespace encounter_boot
