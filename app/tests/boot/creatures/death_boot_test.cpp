// A creature's death in the running game (the shared run "level", app/tests/sample_run.h): a
// soldier made on a pooled "goProp" from "CRT_Prop" (activated, so that the creature update runs
// it and its script hears it) with its handle, death record and a move system. The level's
// script hurts it: the prop script's HurtProp calls its TriggerMoveEvent("EVT_PropHurt"), whose
// request plays the root branch of that event, the hurt move, whose script node SCR_MeterAdjust
// takes 40 health through the damage pipeline; called again after each loss until health is 0.
// It dies through its record: dying, then dead at its next update ("AutomaticDeath" without a
// death move), its script's "OnDeath" and the level's "OnAIDestroyed" heard once each, finished
// on that update (no despawn time), five counted updates, and the frame's release sweep hands its
// object over on the sixth. The object is the level's pooled prop, so the release is recorded,
// not carried out.
//
// The player's death refused by its script: the hero (CRT_Hero) runs its own script, the player
// package's main chunk in the heap the package names after the hero's record, whose
// "IsDeathAllowed" answers as its heroMayDie says (true, then false here); MeterAdjust hits of 40
// take it to 1 and no lower, its death record stays alive, the script is asked once that update
// and hears "DeathDisallowedByLua".
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace death_boot {
namespace {

// After the locomotion part; the prop is the newest free one.
constexpr int kTurn = 20;
constexpr uint32_t kFramesOfTheTurn = 120;
constexpr int kMostHits = 5;

struct DeathRun {
    bool done;
    bool built, activated;
    bool recordMade;     // the death record under the creature's handle
    bool automaticDeath; // the record's parameters from the soldier data
    bool moveSystem;     // the soldier's, bound to "CRT_Prop"'s move data
    int hits;            // health losses the script's hurts made until health 0
    int calls;           // HurtProp calls that posted a move event
    int scriptHurts;     // as the prop script counted them
    bool hurtMovePlayed; // the first call's request played "MOV_PropHurt"
    int nodesAfterCall;  // script nodes in the creature's active list after it
    float healthAfter[kMostHits];
    int lastCallTrue; // what HurtProp answered after health 0 (1 true, 0 false, -1 an error)
    char callError[96];
    int states[8]; // each state the record took, in order, as the frames saw them
    int stateCount;
    int framesToRelease; // frames from the lethal hit to the sweep's release
    int finishedUpdates; // the record's count when the sweep took it
    bool flaggedAtRelease;
    int releases;         // sweep calls for the prop's object
    int onDeath;          // the prop script's "OnDeath" calls
    char onDeathSeen[48]; // attacker, silent, forced as it heard them
    int onAIDestroyed;    // the level script's count
    bool recordGone;      // the record left the registry with the soldier
};
DeathRun g_run{};
apptest::PropSoldier g_body;
CreatureDeathHooks g_installed{};
int g_frame = 0;
int g_lethalFrame = 0;
int g_callFrame = 0;
float g_healthAtCall = 0.0f;
bool g_propRegistered = false;
// A plain controller: a script node starts and runs only for a creature that has one.
goCreatureController* g_brain = nullptr;

// A value the level's VM holds: a global of the level script, or (with the prop) one of the
// prop's sub-object environment; "" when there is none.
std::string ScriptValue(goGameObject* prop, const char* name) {
    LuaSubObjectClient* sub = prop != nullptr ? LuaSubObjectClientOf(prop) : nullptr;
    wadContext* package = apptest::SampleLevel();
    LuaLevelClient* level = sub != nullptr       ? sub->Level()
                            : package != nullptr ? LuaLevelClientOf(package)
                                                 : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr || (prop != nullptr && sub == nullptr)) return "";
    const int top = lua_gettop(L);
    std::string out;
    if (sub == nullptr) {
        lua_getglobal(L, name);
    } else {
        lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, sub);
            lua_rawget(L, -2);
            if (lua_istable(L, -1)) lua_getfield(L, -1, name);
        }
    }
    if (lua_isstring(L, -1)) out = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
}
int ScriptCount(goGameObject* prop, const char* name) {
    const std::string value = ScriptValue(prop, name);
    return value.empty() ? 0 : std::atoi(value.c_str());
}

// The sweep's release of the prop is recorded; any other body goes as the game has it.
bool ReleaseObserved(goGameObject* object) {
    if (object != nullptr && object == g_body.prop) {
        if (g_run.releases++ == 0) {
            g_run.framesToRelease = g_frame - g_lethalFrame;
            const CreatureDeath* record = CreatureDeath_Of(g_body.soldier);
            g_run.finishedUpdates = record != nullptr ? record->finishedUpdates : -1;
            g_run.flaggedAtRelease = record != nullptr && (record->flags & kDeathFlagReadyForRelease) != 0;
        }
        return true;
    }
    return g_installed.releaseSpawnedObject != nullptr && g_installed.releaseSpawnedObject(object);
}

void NoteState() {
    const CreatureDeath* record = CreatureDeath_Of(g_body.soldier);
    if (record == nullptr) return;
    if ((g_run.stateCount == 0 || g_run.states[g_run.stateCount - 1] != record->state) &&
        g_run.stateCount < int(std::size(g_run.states)))
        g_run.states[g_run.stateCount++] = record->state;
}

// The prop script's HurtProp(prop) in a request scope of the level: the move event's request
// runs when the scope ends. Its answer (1 true, 0 false), or -1 with the error kept.
int HurtFromTheScript() {
    LuaSubObjectClient* sub = LuaSubObjectClientOf(g_body.prop);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) {
        std::snprintf(g_run.callError, sizeof g_run.callError, "no level VM for the prop");
        return -1;
    }
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) lua_getfield(L, -1, "HurtProp");
    }
    int answer = -1;
    if (!lua_isfunction(L, -1)) {
        std::snprintf(g_run.callError, sizeof g_run.callError, "no HurtProp");
    } else {
        ScopedLuaRequestQueueImmediate scope(level);
        LuaPushGameObjectHandle(L, g_body.prop);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK)
            std::snprintf(g_run.callError, sizeof g_run.callError, "%s", lua_tostring(L, -1));
        else
            answer = lua_toboolean(L, -1) ? 1 : 0;
    }
    lua_settop(L, top);
    return answer;
}

// One hurt: the health it starts from is kept, so that the frames see the loss it makes.
bool Hurt() {
    g_healthAtCall = g_body.soldier->GetHealth();
    g_callFrame = g_frame;
    const int answer = HurtFromTheScript();
    if (answer == 1) ++g_run.calls;
    return answer == 1;
}

void End() {
    if (g_body.soldier != nullptr) {
        // The death turned the prop's clients off: on again before it goes back.
        g_body.soldier->EnableClientsAfterDeath(true);
        TypedHandle key = 0;
        g_body.soldier->GetControllerHandle(&key);
        goGameObject* prop = g_body.prop;
        g_body.soldier->SetController(nullptr);
        g_body.Destroy();
        g_run.recordGone = CreatureDeath_Find(key) == nullptr;
        if (g_propRegistered) GameObjectPool_Unregister(prop);
    }
    g_propRegistered = false;
    if (g_brain != nullptr) g_brain->creature = nullptr;
    g_brain = nullptr;
    CreatureDeathHooks_Install(&g_installed);
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    ++g_frame;
    if (g_frame == 1) {
        g_run.built = g_body.Build(false);
        if (!g_run.built) {
            g_run.done = true;
            return;
        }
        goSoldier* soldier = g_body.soldier;
        // Scripts, requests and script nodes name their creature by object id: the free prop
        // takes one for the part.
        if (GameObjectId_Of(g_body.prop) == 0)
            g_propRegistered = GameObjectPool_RegisterInPackagePool(g_body.prop, nullptr);
        static goCreatureController brain;
        g_brain = &brain;
        brain.creature = soldier;
        soldier->SetController(&brain);
        g_body.ReadyAtSpawn();
        g_run.moveSystem = g_body.GiveMoveSystem();
        const CreatureDeath* record = CreatureDeath_Of(soldier);
        g_run.recordMade = record != nullptr;
        g_run.automaticDeath = record != nullptr && record->parameters.AutomaticDeath != 0;
        g_installed = CreatureDeathHooks_Installed();
        CreatureDeathHooks hooks = g_installed;
        hooks.releaseSpawnedObject = &ReleaseObserved;
        CreatureDeathHooks_Install(&hooks);
        g_run.activated = g_body.Activate();
        if (!g_run.recordMade || !g_run.activated || !g_run.moveSystem || !Hurt()) {
            End();
            return;
        }
        g_run.hurtMovePlayed = soldier->moveSystem->IsPlayingMove(StringHash64NoCase("MOV_PropHurt"));
        g_run.nodesAfterCall = PtrList_Count(&soldier->moveSystem->activeScriptNodes);
        return;
    }
    NoteState();
    goSoldier* soldier = g_body.soldier;
    const float health = soldier->GetHealth();
    if (g_lethalFrame == 0) {
        if (health < g_healthAtCall && g_run.hits < kMostHits) {
            g_run.healthAfter[g_run.hits++] = health;
            if (health <= 0.0f) {
                g_lethalFrame = g_frame;
                g_run.lastCallTrue = HurtFromTheScript();
            } else if (!Hurt()) {
                End();
            }
        } else if (g_frame - g_callFrame > 30) {
            End(); // a hurt that took nothing
        }
        return;
    }
    if (g_run.releases > 0 || g_frame - g_lethalFrame > 30) {
        g_run.onDeath = ScriptCount(g_body.prop, "propDeaths");
        g_run.scriptHurts = ScriptCount(g_body.prop, "propHurts");
        const std::string seen = ScriptValue(g_body.prop, "propDeathSeen");
        std::strncpy(g_run.onDeathSeen, seen.c_str(), sizeof g_run.onDeathSeen - 1);
        g_run.onAIDestroyed = ScriptCount(nullptr, "aiDestroyed");
        End();
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "death", kTurn,
     [] {
         g_run = DeathRun{};
         g_frame = g_lethalFrame = g_callFrame = 0;
         g_healthAtCall = 0.0f;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) End();
         record.Put("death.run", g_run);
     }});

TEST(DeathBoot, TheLevelScriptHurtsACreatureToDeathThroughItsRecordAndTheSweepReleasesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const DeathRun run = record.Get<DeathRun>("death.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a free pooled \"goProp\" object";
    ASSERT_TRUE(run.activated);
    ASSERT_TRUE(run.recordMade) << "a death record under the creature's handle";
    ASSERT_TRUE(run.moveSystem);
    EXPECT_TRUE(run.automaticDeath) << "the prop's soldier data dies without a death move";
    EXPECT_STREQ(run.callError, "");
    EXPECT_TRUE(run.hurtMovePlayed) << "the move event's request played the root branch of \"EVT_PropHurt\"";
    EXPECT_EQ(run.nodesAfterCall, 1) << "the hurt move's meter node";
    ASSERT_EQ(run.hits, 3) << "100 health, hurts of 40";
    EXPECT_EQ(run.calls, 3) << "one script call a loss";
    EXPECT_FLOAT_EQ(run.healthAfter[0], 60.0f);
    // The prop regenerates 20 a second below its maximum: a frame's worth comes between the
    // call at 60 and the node's hit.
    EXPECT_NEAR(run.healthAfter[1], 20.0f, 1.0f);
    EXPECT_FLOAT_EQ(run.healthAfter[2], 0.0f);
    EXPECT_EQ(run.lastCallTrue, 0) << "the script hurts no dead creature";
    EXPECT_EQ(run.scriptHurts, 3);
    ASSERT_GE(run.stateCount, 1);
    EXPECT_EQ(run.states[run.stateCount - 1], kDeathFinished);
    if (run.stateCount == 2) EXPECT_EQ(run.states[0], kDeathDying);
    EXPECT_EQ(run.releases, 1) << "the sweep releases the body once";
    EXPECT_TRUE(run.flaggedAtRelease);
    EXPECT_EQ(run.finishedUpdates, kDeathFinishedUpdates);
    // One update a frame at most (a frame may take the reduced update, which runs no death).
    EXPECT_GE(run.framesToRelease, kDeathFinishedUpdates)
        << "dead and finished, five counted updates, flagged on the sixth and released that frame";
    EXPECT_EQ(run.onDeath, 1) << "the prop's script heard \"OnDeath\" once";
    EXPECT_STREQ(run.onDeathSeen, "nil false false") << "no attacker, not silent, not forced";
    EXPECT_EQ(run.onAIDestroyed, 1) << "the level heard \"OnAIDestroyed\" once";
    EXPECT_TRUE(run.recordGone) << "the soldier's teardown removes its record";
}

// The player's refused death, after the held weapon's part.
constexpr int kPlayerTurn = 28;
constexpr int kPlayerHits = 4;
constexpr int kFramesWatched = 3;

struct PlayerDeathRun {
    bool done;
    bool hero;            // the live player's creature
    bool recordMade;      // its death record
    bool scriptMade;      // the hero's own script client, from the player package
    bool attachedHere;    // the spawn had not given it one: this part asked the server for it
    bool ownHeap;         // it runs in the heap the package names after the hero's record
    bool scriptRuns;      // its "IsDeathAllowed" is a function of its own VM
    bool allowedWhenFree; // the script's answer with heroMayDie true
    bool refusedWhenHeld; // and with heroMayDie false
    float healthBefore;   // from "CRT_Hero"'s meter
    float healthAfter[kPlayerHits];
    int stateAfterHits; // the record's state right after the hits
    int asked;          // "IsDeathAllowed" calls in the update of the hits
    int refused;        // "DeathDisallowedByLua" calls heard
    float healthLater;  // frames later
    int stateLater;
    bool deadOrDying;
};
PlayerDeathRun g_playerRun{};
int g_playerFrame = 0;
goSoldier* g_hero = nullptr;

// The hero's own VM: its script client's state, null when it has none.
lua_State* HeroState() {
    LuaClientBase* client = g_hero != nullptr ? LuaFindObjectScriptClient(g_hero->gameObject) : nullptr;
    return client != nullptr ? client->state : nullptr;
}
bool HeroHasFunction(const char* name) {
    lua_State* L = HeroState();
    if (L == nullptr) return false;
    lua_getglobal(L, name);
    const bool found = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return found;
}
int HeroCount(const char* name) {
    lua_State* L = HeroState();
    if (L == nullptr) return -1;
    lua_getglobal(L, name);
    const int value = lua_isnumber(L, -1) ? int(lua_tonumber(L, -1)) : -1;
    lua_pop(L, 1);
    return value;
}
void HeroMayDie(bool may) {
    if (lua_State* L = HeroState()) {
        lua_pushboolean(L, may ? 1 : 0);
        lua_setglobal(L, "heroMayDie");
    }
}

void HitThePlayer() {
    static const HitDefinition kHit = [] {
        HitDefinition d{};
        d.damage = HalfFromFloat(40.0f);
        d.hitTypeMask = kHitDefault;
        d.effectKind = 3;
        return d;
    }();
    const int askedBefore = HeroCount("heroDeathAsked");
    for (int i = 0; i < kPlayerHits; ++i) {
        MeterAdjust request;
        request.definition = &kHit;
        request.target = g_hero;
        (void)request.Apply();
        g_playerRun.healthAfter[i] = g_hero->GetHealth();
    }
    const CreatureDeath* record = CreatureDeath_Of(g_hero);
    g_playerRun.stateAfterHits = record != nullptr ? record->state : -1;
    g_playerRun.asked = HeroCount("heroDeathAsked") - askedBefore;
}

void EndPlayer() {
    if (g_hero != nullptr) {
        g_playerRun.refused = HeroCount("heroDeathRefused");
        // Back as the level had it for the parts after this one.
        HeroMayDie(true);
        g_hero->SetHealth(g_playerRun.healthBefore, false);
        // The later parts hear the hero through the level's "level.hero" as a sub-object, which
        // an object script of its own would shadow: they find the hero as it was before the
        // player package had a script.
        if (LuaServer* lua = LuaServer_Get()) lua->DestroyObjectClients(g_hero->gameObject);
    }
    g_hero = nullptr;
    g_playerRun.done = true;
}

void ObservePlayer(const char* list, const char* step) {
    if (g_playerRun.done || !apptest::AtTheLevelsFrame(list, step)) return;
    ++g_playerFrame;
    if (g_playerFrame == 1) {
        g_hero = g_player != nullptr ? g_player->creature : nullptr;
        g_playerRun.hero = g_hero != nullptr && g_hero->gameObject != nullptr;
        if (!g_playerRun.hero) {
            g_hero = nullptr;
            g_playerRun.done = true;
            return;
        }
        g_playerRun.recordMade = CreatureDeath_Of(g_hero) != nullptr;
        // The soldier's set-up asks the server for it; should the spawn have come before the
        // package's Lua memory, the same route gives it now.
        LuaClientBase* client = LuaFindObjectScriptClient(g_hero->gameObject);
        if (client == nullptr) {
            svrImmediateScope immediate;
            if (LuaServer* lua = LuaServer_Get())
                g_playerRun.attachedHere = lua->AttachScriptClient(g_hero->gameObject) != nullptr;
            client = LuaFindObjectScriptClient(g_hero->gameObject);
        }
        g_playerRun.scriptMade = client != nullptr;
        g_playerRun.ownHeap = client != nullptr && client->heap != nullptr;
        g_playerRun.scriptRuns = HeroHasFunction("IsDeathAllowed");
        g_playerRun.healthBefore = g_hero->GetHealth();
        if (!g_playerRun.recordMade || !g_playerRun.scriptRuns) {
            EndPlayer();
            return;
        }
        g_playerRun.allowedWhenFree = AskCreatureHook(g_hero->gameObject, "IsDeathAllowed");
        HeroMayDie(false);
        g_playerRun.refusedWhenHeld = !AskCreatureHook(g_hero->gameObject, "IsDeathAllowed");
        HitThePlayer();
        return;
    }
    if (g_playerFrame > kFramesWatched) {
        const CreatureDeath* record = CreatureDeath_Of(g_hero);
        g_playerRun.healthLater = g_hero->GetHealth();
        g_playerRun.stateLater = record != nullptr ? record->state : -1;
        g_playerRun.deadOrDying = g_hero->IsDeadOrDying();
        EndPlayer();
    }
}

const bool kPlayerJoined = apptest::JoinSampleRun(
    {"level", "player-death", kPlayerTurn,
     [] {
         g_playerRun = PlayerDeathRun{};
         g_playerFrame = 0;
     },
     &ObservePlayer,
     [] { return g_playerRun.done || apptest::FramesOfTurn(kPlayerTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         // Past its frames the package may be gone with the script: nothing of it is touched.
         g_playerRun.done = true;
         record.Put("death.player", g_playerRun);
     }});

TEST(DeathBoot, ALethalHitOnThePlayerWhoseScriptRefusesItsDeathLeavesItAt1) {
    WYRM_SAMPLE_RUN(record, "level");
    const PlayerDeathRun run = record.Get<PlayerDeathRun>("death.player");
    ASSERT_TRUE(run.hero) << "the live player's creature, spawned from \"CRT_Hero\"";
    ASSERT_TRUE(run.recordMade) << "the player's spawn makes its death record";
    ASSERT_TRUE(run.scriptMade) << "the player package's main chunk, through the Lua server";
    EXPECT_FALSE(run.attachedHere) << "the hero's set-up gave it its script";
    EXPECT_TRUE(run.ownHeap) << "\"goHero\"'s heap of the package's Lua memory";
    ASSERT_TRUE(run.scriptRuns) << "\"IsDeathAllowed\" in the hero's own VM";
    // The refusal below is the script's: it answers as heroMayDie says.
    EXPECT_TRUE(run.allowedWhenFree);
    EXPECT_TRUE(run.refusedWhenHeld);
    ASSERT_FLOAT_EQ(run.healthBefore, 100.0f) << "\"CRT_Hero\"'s health meter";
    EXPECT_FLOAT_EQ(run.healthAfter[0], 60.0f);
    EXPECT_FLOAT_EQ(run.healthAfter[1], 20.0f);
    EXPECT_FLOAT_EQ(run.healthAfter[2], 1.0f) << "the refused death leaves it at 1";
    EXPECT_FLOAT_EQ(run.healthAfter[3], 1.0f) << "and a hit at 1 too";
    EXPECT_EQ(run.stateAfterHits, kDeathAlive);
    EXPECT_EQ(run.asked, 1) << "asked once in the update of the hits";
    EXPECT_GE(run.refused, 1) << "its script heard \"DeathDisallowedByLua\"";
    EXPECT_FLOAT_EQ(run.healthLater, 1.0f);
    EXPECT_EQ(run.stateLater, kDeathAlive);
    EXPECT_FALSE(run.deadOrDying);
}

} // namespace
} // namespace death_boot
