// Concussions striking the level's "goSentinelBody" in the running game (the shared run "level",
// app/tests/sample_run.h): a pooled body with a box collision record and the prop's script
// ("level.prop"), placed away from the others, and the sample's sphere "CON_SampleSphere" (no
// owner, two hit windows, a collision record without damage) spawned on it twice. First the body
// alone: an object without a controller, so each window's hit calls "OnHitByConcussion" on its
// script, which counts them and keeps what it was given. Then the body as an animal already
// shown: its hits mark it killed and due to despawn, with no hit event. Then a "CRT_Sentinel"
// made on it, held still: the combat pass's query finds the body's box, the concussion queues one hit event
// for the creature per window, and the same pass hands each through the hit pipeline to the creature's
// hits-taken listeners, leaving the queue empty. The record deals no damage.
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/pickups/concussion.h"
#include "lua/api/ai/lua_ai.h"
#include "save/enemy_save_ai.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace concussion_creature_boot {
namespace {

constexpr int kTurn = 28;
constexpr uint32_t kFramesOfTheTurn = 150;

struct ConcussionCreatureRun {
    bool done;
    bool bodyFound;      // the description and the pooled body
    bool bodySpawned;    // the first concussion, on the body alone
    bool bodyEnded;      //
    int bodyWindows;     // its hit windows
    int scriptHits;      // "OnHitByConcussion" calls the body's script counted
    char scriptSeen[96]; // what the last call was given
    bool found;          // the description and the enemy on the body
    bool spawned;        // an instance joined the list
    bool ended;          // and left it
    int queued;          // hit events queued for the enemy
    int queuedOthers;    // for any other creature
    int taken;           // hits the enemy's listeners heard
    int takenOurs;       // of them, with the description's collision record and no attacker
    int leftInQueue;     // hits still queued after a pass (the most seen)
    int windows;         // distinct hit windows while live
    float healthDrop;    // the enemy's health before less after
    int candidates;      // the query's candidates that were the body
    bool animalSpawned;  // the concussion on the body as an animal
    bool animalEnded;    //
    uint8_t animalFlags; // its state flags when the concussion ended
    int animalQueued;    // hit events queued while it was the target
};
ConcussionCreatureRun g_run{};

goSoldier* g_enemy = nullptr; // the creature on the body
goGameObject* g_body = nullptr;
bhvrClient* g_client = nullptr;
Mat44 g_bodyLocal = Mat44_Identity();
const dc::tConcussionBase* g_description = nullptr;
ConcussionInstanceData* g_instance = nullptr;
ConcussionHost g_host{};
float g_healthBefore = 0.0f;
int32_t g_window = -1;
bool g_started = false;
// The animal lives in place on the body for its phase only.
alignas(goWildlife) unsigned char g_animalBlock[sizeof(goWildlife)];
goWildlife* g_animal = nullptr;

void CountingQueue(const ConcussionHitEvent& event) {
    if (g_animal != nullptr)
        ++g_run.animalQueued;
    else if (event.victim != nullptr && event.victim == g_enemy)
        ++g_run.queued;
    else if (event.victim != nullptr)
        ++g_run.queuedOthers;
    if (g_host.queueHitEvent != nullptr) g_host.queueHitEvent(event);
}

struct Visit {
    int32_t (*visit)(const ConcussionCandidate& candidate, void* user);
    void* user;
};
int32_t CountingVisit(const ConcussionCandidate& candidate, void* user) {
    const auto* v = static_cast<const Visit*>(user);
    if (g_body != nullptr && candidate.object == g_body) ++g_run.candidates;
    return v->visit(candidate, v->user);
}
void CountingQuery(const Vec4& centre, float radius, goGameObject* ignored,
                   int32_t (*visit)(const ConcussionCandidate& candidate, void* user), void* user) {
    Visit v{visit, user};
    if (g_host.queryClients != nullptr) g_host.queryClients(centre, radius, ignored, &CountingVisit, &v);
}

void OnTaken(const CombatHit* hit, const HitResult*, void*) {
    ++g_run.taken;
    if (g_description != nullptr && hit->contact.collision == g_description->Collision &&
        hit->attacker.creature == nullptr)
        ++g_run.takenOurs;
}
const auto kTaken = reinterpret_cast<CombatHitCallbacks::Function>(&OnTaken);

void EndAnimal() {
    if (g_animal == nullptr) return;
    g_run.animalFlags = g_animal->stateFlags;
    goBody_Destroy(g_animal, kGoDestroyInPlace);
    g_animal = nullptr;
}

void End() {
    EndAnimal();
    ConcussionHost_Install(g_host);
    if (g_enemy != nullptr) {
        (void)g_enemy->combatHitCallbacks.Remove(kCombatHitsTaken, kTaken, nullptr);
        g_run.healthDrop = g_healthBefore - g_enemy->GetHealth();
    }
    g_enemy = nullptr;
    // The client ends its controller and creature; the body goes back where it was.
    apptest::EndBehaviourClient(g_client);
    if (g_body != nullptr) {
        apptest::DeactivateNow(g_body);
        g_body->transform.local = g_bodyLocal;
        TransformGeneration_Advance();
        g_body->transform.node.MarkChanged();
    }
    g_body = nullptr;
    g_run.done = true;
}

// The pooled body, active, three metres from the level's sentinel.
bool PlaceBody(wadContext* level) {
    const goSpawnPool* pool = goSpawnPool_FindByName("goSentinelBody", level);
    const PooledListNode* node =
        pool != nullptr && pool->objects != nullptr ? PooledList::First(pool->objects) : nullptr;
    g_body = node != nullptr && node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    if (g_body == nullptr || sentinel == nullptr) return false;
    Vec4 at = Vec4_Zero();
    sentinel->GetWorldPosition(&at);
    g_bodyLocal = g_body->transform.local;
    g_body->transform.local.r[3] = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at) + 1.0f, Vec4_GetZ(at) - 3.0f, 1.0f);
    TransformGeneration_Advance();
    g_body->transform.node.MarkChanged();
    svrImmediateScope immediate;
    if (svrServerBase* server = svrGetServer(g_body->ServerId())) (void)server->Activate(g_body);
    return true;
}

// The enemy on the placed body, held still.
goSoldier* MakeEnemy(wadContext* level) {
    svrContextBase* behaviours = bhvrServer_PackageContext(level);
    if (behaviours == nullptr) return nullptr;
    EnemySaveRecord spawn;
    EnemySaveRecord_Init(&spawn);
    spawn.state.templateHash = StringHash64NoCase("CRT_Sentinel");
    EnemySaveAIFields fields;
    fields.health = 80;
    for (uint32_t& word : fields.pickupWords) word = kPickupSlotEmpty;
    EnemySaveRecord_PutAI(&spawn, fields);
    {
        goPackageScope scope(level);
        g_client = bhvrContext_CreateNamedClient(behaviours, "Enemy1", &spawn, g_body);
    }
    if (g_client != nullptr) (void)bhvrServer_Get()->Activate(g_client);
    goAI* ai = goGameObject_GetAIController(g_body);
    if (ai == nullptr || ai->creature == nullptr || ai->creature->gameObject != g_body) return nullptr;
    dc::tMotionParams still;
    if (apptest::LevelMotionParams(&still, "lampMotion") && LuaAIServices_Get().setMotionOverrides != nullptr)
        LuaAIServices_Get().setMotionOverrides(ai->creature, still);
    return ai->creature;
}

// A sphere on the body; true when its instance joined the list.
bool SpawnOnBody(wadContext* level) {
    Mat44 body = Mat44_Identity();
    g_body->transform.GetWorldMatrix(&body);
    const Vec4 at = Vec4_WithW(body.r[3], 1.0f);
    const int32_t before = ConcussionInstanceList_Count();
    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    spawn.transform.r[3] = at;
    spawn.position = at;
    spawn.package = level;
    spawn.concussion = g_description;
    ConcussionScript_Spawn(spawn);
    g_instance = nullptr;
    g_window = -1;
    for (ConcussionInstanceData* c = ConcussionInstanceList_First(); c != nullptr; c = c->next)
        if (c->description == g_description) g_instance = c;
    return ConcussionInstanceList_Count() == before + 1 && g_instance != nullptr;
}

void Start() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    g_started = true;
    g_description = static_cast<const dc::tConcussionBase*>(
        BootPackages_FindAsset(level, "CON_SampleSphere", 198, sizeof(dc::tConcussion)));
    g_run.bodyFound = g_description != nullptr && PlaceBody(level);
    g_host = ConcussionHost_Get();
    ConcussionHost counting = g_host;
    counting.queueHitEvent = &CountingQueue;
    counting.queryClients = &CountingQuery;
    ConcussionHost_Install(counting);
    g_run.bodySpawned = g_run.bodyFound && SpawnOnBody(level);
    if (!g_run.bodySpawned) End();
}

// The body's concussion is over: what its script heard, then a concussion on it as an animal.
void StartAnimal() {
    const std::string hits = apptest::SubObjectScriptValue(g_body, "concussionHits");
    g_run.scriptHits = hits.empty() ? 0 : std::atoi(hits.c_str());
    std::snprintf(g_run.scriptSeen, sizeof g_run.scriptSeen, "%s",
                  apptest::SubObjectScriptValue(g_body, "concussionHitSeen").c_str());
    g_animal = new (g_animalBlock) goWildlife(g_body);
    g_animal->moveFlags = 0; // shown
    wadContext* level = apptest::SampleLevel();
    g_run.animalSpawned = level != nullptr && SpawnOnBody(level);
    if (!g_run.animalSpawned) End();
}

// Then the creature's concussion.
void StartCreature() {
    EndAnimal();
    wadContext* level = apptest::SampleLevel();
    g_enemy = level != nullptr ? MakeEnemy(level) : nullptr;
    g_run.found = g_enemy != nullptr;
    if (!g_run.found || !g_enemy->combatHitCallbacks.Add(kCombatHitsTaken, kTaken, nullptr)) {
        g_enemy = nullptr;
        End();
        return;
    }
    g_healthBefore = g_enemy->GetHealth();
    g_run.spawned = SpawnOnBody(level);
    if (!g_run.spawned) End();
}

bool Live() {
    for (ConcussionInstanceData* c = ConcussionInstanceList_First(); c != nullptr; c = c->next)
        if (c == g_instance) return true;
    return false;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || apptest::WaitingForTheLevel()) return;
    if (!g_started) {
        if (std::strcmp(step, "KickCrossFrameGroups") == 0) Start();
        return;
    }
    // Just after the combat pass.
    if (std::strcmp(step, "DispatchRawInput") != 0) return;
    if (CombatHitQueue_Count() > g_run.leftInQueue) g_run.leftInQueue = CombatHitQueue_Count();
    const bool creaturePhase = g_enemy != nullptr;
    if (!Live()) {
        if (!creaturePhase && !g_run.bodyEnded) {
            g_run.bodyEnded = true;
            StartAnimal();
            return;
        }
        if (!creaturePhase) {
            g_run.animalEnded = true;
            StartCreature();
            return;
        }
        g_run.ended = true;
        End();
        return;
    }
    if (g_instance->hitWindow != g_window) {
        g_window = g_instance->hitWindow;
        if (g_window >= 0 && g_animal == nullptr) ++(creaturePhase ? g_run.windows : g_run.bodyWindows);
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "concussion-creature", kTurn,
     [] {
         g_run = ConcussionCreatureRun{};
         g_host = ConcussionHost{};
         g_enemy = nullptr;
         g_body = nullptr;
         g_client = nullptr;
         g_description = nullptr;
         g_instance = nullptr;
         g_window = -1;
         g_started = false;
         g_animal = nullptr;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done && g_started) End();
         record.Put("concussion-creature.run", g_run);
     }});

TEST(ConcussionCreatureBoot, TheSphereCallsTheHookOfTheBodysScriptOnceAWindow) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ConcussionCreatureRun run = record.Get<ConcussionCreatureRun>("concussion-creature.run");
    ASSERT_TRUE(run.bodyFound) << "\"CON_SampleSphere\" and the pooled \"goSentinelBody\"";
    ASSERT_TRUE(run.bodySpawned);
    EXPECT_TRUE(run.bodyEnded);
    EXPECT_EQ(run.bodyWindows, 2);
    EXPECT_GE(run.scriptHits, 1) << "an object without a controller hears its hits in its script";
    EXPECT_LE(run.scriptHits, run.bodyWindows) << "once per hit window";
    EXPECT_STREQ(run.scriptSeen, "3 nil userdata userdata") << "no source; HitFlags and Context boxed";
}

TEST(ConcussionCreatureBoot, TheSphereKillsAShownAnimalWithoutAHitEvent) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ConcussionCreatureRun run = record.Get<ConcussionCreatureRun>("concussion-creature.run");
    ASSERT_TRUE(run.animalSpawned);
    EXPECT_TRUE(run.animalEnded);
    EXPECT_EQ(run.animalFlags & (kWF_Killed | kWF_Despawn), kWF_Killed | kWF_Despawn);
    EXPECT_EQ(run.animalQueued, 0) << "an animal's hit is its hook and its flags only";
}

TEST(ConcussionCreatureBoot, TheSphereQueuesAHitEventForACreatureEachWindowAndThePassAppliesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ConcussionCreatureRun run = record.Get<ConcussionCreatureRun>("concussion-creature.run");
    ASSERT_TRUE(run.found) << "a \"CRT_Sentinel\" made on the \"goSentinelBody\"";
    ASSERT_TRUE(run.spawned);
    EXPECT_TRUE(run.ended) << "its half second is over within the turn";
    EXPECT_EQ(run.windows, 2);
    EXPECT_GT(run.candidates, 0) << "the query offers the body's box";
    EXPECT_GE(run.queued, 1) << "a creature's hit is a queued hit event";
    EXPECT_LE(run.queued, run.windows) << "at most once per hit window";
    EXPECT_EQ(run.queuedOthers, 0) << "no other creature within its 3 m";
    EXPECT_EQ(run.taken, run.queued) << "each queued hit reaches the creature once, in the same pass";
    EXPECT_EQ(run.takenOurs, run.taken) << "with the description's collision record, no attacker";
    EXPECT_EQ(run.leftInQueue, 0) << "the pass empties its queue";
    EXPECT_FLOAT_EQ(run.healthDrop, 0.0f) << "the record deals no damage";
}

} // namespace
} // namespace concussion_creature_boot
