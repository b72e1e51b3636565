// A creature's death in the running game (the shared run "level", app/tests/sample_run.h): a
// soldier made on a pooled "goProp" from "CRT_Prop" (activated, so that the creature update runs
// it and its script hears it) with its handle and death record, hit by scripted MeterAdjust
// requests of 40 until its health reaches 0, dies through its record: dying, then dead at its next
// update ("AutomaticDeath" without a death move), its script's "OnDeath" and the level's
// "OnAIDestroyed" heard once each, finished on that update (no despawn time), five counted
// updates, and the frame's release sweep hands its object over on the sixth. The object is the
// level's pooled prop, so the release is recorded, not carried out. The hits that leave health
// above 0 take the simple hit's path; the lethal one the whole pipeline.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/reflection/half_float.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "lua/lua_api.h"
#include "lua/lua_level_client.h"
#include "lua/lua_sub_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    int hits;            // MeterAdjust requests until health 0
    int simpleHits;      // of them, those the simple hit's path took
    float healthAfter[kMostHits];
    int stateAfterHits; // the record's state right after the lethal hit
    int states[8];      // each state the record took, in order, as the frames saw them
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

void HitUntilDead() {
    static const HitDefinition kHit = [] {
        HitDefinition d{};
        d.damage = HalfFromFloat(40.0f);
        d.hitTypeMask = kHitDefault;
        d.effectKind = 3;
        return d;
    }();
    goSoldier* soldier = g_body.soldier;
    while (g_run.hits < kMostHits && soldier->GetHealth() > 0.0f) {
        MeterAdjust request;
        request.definition = &kHit;
        request.target = soldier;
        HitResult result{};
        if (request.ApplySimple(&result))
            ++g_run.simpleHits;
        else
            request.ApplyGeneral(&result);
        g_run.healthAfter[g_run.hits++] = soldier->GetHealth();
    }
    const CreatureDeath* record = CreatureDeath_Of(soldier);
    g_run.stateAfterHits = record != nullptr ? record->state : -1;
}

void End() {
    if (g_body.soldier != nullptr) {
        // The death turned the prop's clients off: on again before it goes back.
        g_body.soldier->EnableClientsAfterDeath(true);
        TypedHandle key = 0;
        g_body.soldier->GetControllerHandle(&key);
        g_body.Destroy();
        g_run.recordGone = CreatureDeath_Find(key) == nullptr;
    }
    CreatureDeathHooks_Install(&g_installed);
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    ++g_frame;
    if (g_frame == 1) {
        g_run.built = g_body.Build(false);
        if (!g_run.built) {
            g_run.done = true;
            return;
        }
        goSoldier* soldier = g_body.soldier;
        soldier->SetSpawnTransform(g_body.start, false);
        soldier->ResetToSpawn();
        goCreature::ResetMeters(soldier->meters);
        // The creature set-up's first steps: its handle, then its death record under it.
        soldier->LoadBanterFacts(0);
        soldier->InitDeathRecord(nullptr);
        const CreatureDeath* record = CreatureDeath_Of(soldier);
        g_run.recordMade = record != nullptr;
        g_run.automaticDeath = record != nullptr && record->parameters.AutomaticDeath != 0;
        g_installed = CreatureDeathHooks_Installed();
        CreatureDeathHooks hooks = g_installed;
        hooks.releaseSpawnedObject = &ReleaseObserved;
        CreatureDeathHooks_Install(&hooks);
        g_run.activated = g_body.Activate();
        if (!g_run.recordMade || !g_run.activated) {
            End();
            return;
        }
        HitUntilDead();
        g_lethalFrame = g_frame;
        NoteState();
        return;
    }
    NoteState();
    if (g_run.releases > 0 || g_frame - g_lethalFrame > 30) {
        g_run.onDeath = ScriptCount(g_body.prop, "propDeaths");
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
         g_frame = g_lethalFrame = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) End();
         record.Put("death.run", g_run);
     }});

TEST(DeathBoot, AHitCreatureDiesThroughItsRecordAndTheSweepReleasesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const DeathRun run = record.Get<DeathRun>("death.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a free pooled \"goProp\" object";
    ASSERT_TRUE(run.activated);
    ASSERT_TRUE(run.recordMade) << "a death record under the creature's handle";
    EXPECT_TRUE(run.automaticDeath) << "the prop's soldier data dies without a death move";
    ASSERT_EQ(run.hits, 3) << "100 health, hits of 40";
    EXPECT_FLOAT_EQ(run.healthAfter[0], 60.0f);
    EXPECT_FLOAT_EQ(run.healthAfter[1], 20.0f);
    EXPECT_FLOAT_EQ(run.healthAfter[2], 0.0f);
    EXPECT_EQ(run.simpleHits, 2) << "the two that leave health above 0";
    EXPECT_EQ(run.stateAfterHits, kDeathDying) << "the lethal hit starts the dying";
    ASSERT_EQ(run.stateCount, 2);
    EXPECT_EQ(run.states[0], kDeathDying);
    // Dead and finished in one update: no despawn time.
    EXPECT_EQ(run.states[1], kDeathFinished);
    EXPECT_EQ(run.releases, 1) << "the sweep releases the body once";
    EXPECT_TRUE(run.flaggedAtRelease);
    EXPECT_EQ(run.finishedUpdates, kDeathFinishedUpdates);
    // One update a frame at most (a frame may take the reduced update, which runs no death).
    EXPECT_GE(run.framesToRelease, kDeathFinishedUpdates + 1)
        << "dead and finished, five counted updates, flagged on the sixth and released that frame";
    EXPECT_EQ(run.onDeath, 1) << "the prop's script heard \"OnDeath\" once";
    EXPECT_STREQ(run.onDeathSeen, "nil false false") << "no attacker, not silent, not forced";
    EXPECT_EQ(run.onAIDestroyed, 1) << "the level heard \"OnAIDestroyed\" once";
    EXPECT_TRUE(run.recordGone) << "the soldier's teardown removes its record";
}

} // namespace
