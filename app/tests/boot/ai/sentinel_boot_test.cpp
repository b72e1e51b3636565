// The sample's enemy in the running game (the shared run "level", app/tests/sample_run.h): an
// "Enemy1" behaviour client made on a free pooled "goProp" with a spawn record naming the level's
// creature data "CRT_Sentinel" (cull distance 40, fade 5). Its machine's start makes the AI
// controller's creature and applies the record; its initial move runs the spawn hooks, which
// the prop's script and the level script print once each; then the frame's think budget lets
// it think about six times a second ("OnAIUpdate"), and its save item holds its creature data,
// health and spawn move.
#include "app/frame/frame_update.h"
#include "app/services/creatures/creature_status_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "core/system/save_bit_stream.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_server.h"
#include "platform/time/frame_clock.h"
#include "save/enemy_save_ai.h"
#include "save/level_stream.h"
#include "save/save_list.h"
#include "script/entity/entity_spawn.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace sentinel_boot {
namespace {

constexpr int kTurn = 21; // after the parts that build soldiers on the props and the death check
constexpr uint32_t kFramesWatched = 180;
constexpr uint32_t kFramesOfTheTurn = 600;

struct SentinelRun {
    bool made;      // the client, with its machine
    bool created;   // the machine's start made the controller's creature on the prop
    bool aiFound;   // the prop's controller is an AI
    bool dataFound; // its settings are the data's: cull 40, fade 5
    float cull, fade;
    bool listed;                          // the controller is in the AI list
    int32_t state;                        // 1: spawned
    bool spawnCompleted;                  // spawn bit 1
    int32_t preSpawn, postSpawn, spawned; // the hooks' lines
    int32_t thinkLines;                   // "OnAIUpdate" lines
    int32_t thinkFrames;                  // frames the schedule gave it a think
    int32_t allThinks;                    // thinks of every spawned AI (the level's sentinel too)
    int32_t framesWatched;
    float realSeconds; // the real time those frames took
    bool itemMade;
    uint64_t itemData; // the record's creature data hash
    int32_t itemHealth;
    float health;      // the creature's at the capture
    uint64_t itemMove; // the spawn move the record keeps
    bool released;
    bool done;
};
SentinelRun g_run{};
tb::DebugSink g_previous = nullptr;
goGameObject* g_prop = nullptr;
bhvrClient* g_client = nullptr;
goAI* g_ai = nullptr;
uint32_t g_firstFrame = 0;
uint32_t g_lastThink = 0;
// Every AI's last think as the previous frame saw it.
constexpr int32_t kThinkersTracked = 8;
struct TrackedThinker {
    goAI* ai;
    uint32_t lastThink;
};
TrackedThinker g_tracked[kThinkersTracked];
int32_t g_trackedCount = 0;

// What the spawn logged, for a failure's message (a fixed buffer: the heaps are checked at exit).
char g_log[2048];
size_t g_logLength = 0;

void Watch(const char* text) {
    // A later part's enemy (the weapon check's) is not this one.
    if (g_run.done) {
        if (g_previous != nullptr) g_previous(text);
        return;
    }
    if (std::strstr(text, "goAI") != nullptr || std::strstr(text, "bhvr") != nullptr ||
        std::strstr(text, "Enemy") != nullptr || std::strstr(text, "OnAISpawned") != nullptr)
        for (const char* c = text; *c != 0 && g_logLength + 1 < sizeof g_log; ++c) g_log[g_logLength++] = *c;
    // The level's own sentinel spawned as the level came up: only the lines from this part's start.
    if (g_prop != nullptr) {
        if (std::strstr(text, "Zez100_Uzazi: OnAIPreSpawn") != nullptr) ++g_run.preSpawn;
        if (std::strstr(text, "Zez100_Uzazi: OnAIPostSpawn") != nullptr) ++g_run.postSpawn;
        if (std::strstr(text, "Zez100_Uzazi: OnAISpawned") != nullptr) ++g_run.spawned;
        if (std::strstr(text, "Zez100_Uzazi: OnAIUpdate ") != nullptr) ++g_run.thinkLines;
    }
    if (g_previous != nullptr) g_previous(text);
}

void Start() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    g_prop = apptest::SampleFreeProp(level);
    svrContextBase* behaviours = bhvrServer_PackageContext(level);
    if (g_prop == nullptr || behaviours == nullptr) {
        g_run.done = true;
        return;
    }
    EnemySaveRecord spawn;
    EnemySaveRecord_Init(&spawn);
    spawn.state.templateHash = StringHash64NoCase("CRT_Sentinel");
    EnemySaveAIFields fields;
    fields.health = 80;
    // A spawn move that names nothing: the machine runs the spawn hooks, no move plays.
    fields.spawnMove = StringHash64NoCase("MOV_SentinelRise");
    for (uint32_t& word : fields.pickupWords) word = kPickupSlotEmpty;
    EnemySaveRecord_PutAI(&spawn, fields);
    {
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_prop->ServerId())) (void)server->Activate(g_prop);
    }
    {
        goPackageScope scope(level); // the machine and its controller come from the level's pools
        g_client = bhvrContext_CreateNamedClient(behaviours, "Enemy1", &spawn, g_prop);
    }
    g_run.made = g_client != nullptr;
    if (g_client != nullptr) (void)bhvrServer_Get()->Activate(g_client);
    g_ai = goGameObject_GetAIController(g_prop);
    g_run.aiFound = g_ai != nullptr;
    g_run.created = g_ai != nullptr && g_ai->creature != nullptr && g_ai->creature->gameObject == g_prop;
    if (g_ai != nullptr && g_ai->data != nullptr) {
        g_run.dataFound = true;
        g_run.cull = g_ai->data->CullRadius;
        g_run.fade = g_ai->data->FadeDist;
    }
    g_firstFrame = Frame_Number();
    g_lastThink = g_ai != nullptr ? g_ai->lastThinkFrame : 0;
    g_trackedCount = 0;
}

void End() {
    if (g_ai != nullptr) {
        goAI* all[64];
        const int32_t n = goAI::CollectAll(all, 64);
        for (int32_t i = 0; i < n; ++i) g_run.listed = g_run.listed || all[i] == g_ai;
        g_run.state = g_ai->state;
        g_run.spawnCompleted = (g_ai->spawnBits & kAISpawnCompleted) != 0;
        g_run.health = g_ai->creature != nullptr ? g_ai->creature->GetHealth() : -1.0f;
        Enemy_SaveListItem* item = g_ai->CreateSaveItem(g_prop, -1, 0x5E47, -1, true);
        g_run.itemMade = item != nullptr;
        if (item != nullptr) {
            EnemySaveAIFields back;
            (void)EnemySaveRecord_GetAI(item->record, 64, &back);
            g_run.itemData = item->record.state.templateHash;
            g_run.itemHealth = back.health;
            g_run.itemMove = back.spawnMove;
            delete item;
        }
    }
    // The client's end destroys the controller and its creature; the prop goes back.
    apptest::EndBehaviourClient(g_client);
    g_ai = nullptr;
    if (g_prop != nullptr) {
        apptest::DeactivateNow(g_prop);
        g_run.released = g_prop->controller == nullptr;
    }
    g_prop = nullptr;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_prop == nullptr) {
        Start();
        if (g_run.done) return;
        if (!g_run.created) End();
        return;
    }
    ++g_run.framesWatched;
    g_run.realSeconds += FrameStepRaw;
    if (g_ai != nullptr && g_ai->lastThinkFrame != g_lastThink) {
        ++g_run.thinkFrames;
        g_lastThink = g_ai->lastThinkFrame;
    }
    // The schedule's thinks this frame, of every AI whose think runs the script.
    goAI* all[kThinkersTracked];
    const int32_t n = goAI::CollectAll(all, kThinkersTracked);
    for (int32_t i = 0; i < n; ++i) {
        int32_t k = 0;
        while (k < g_trackedCount && g_tracked[k].ai != all[i]) ++k;
        if (k == g_trackedCount) {
            if (g_trackedCount == kThinkersTracked) continue;
            g_tracked[g_trackedCount++] = {all[i], all[i]->lastThinkFrame};
            continue;
        }
        if (all[i]->lastThinkFrame != g_tracked[k].lastThink && (all[i]->spawnBits & kAISpawnCompleted) != 0)
            ++g_run.allThinks;
        g_tracked[k].lastThink = all[i]->lastThinkFrame;
    }
    if (Frame_Number() >= g_firstFrame + kFramesWatched) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "sentinel", kTurn,
     [] {
         g_run = SentinelRun{};
         g_logLength = 0;
         g_previous = tb::SetDebugSink(&Watch);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done && g_prop != nullptr) End();
         tb::SetDebugSink(g_previous);
         record.Put("sentinel.run", g_run);
         record.PutText("sentinel.log", std::string(g_log, g_logLength));
     }});

TEST(SentinelBoot, TheEnemySpawnsUnderItsAIControllerThinksOnTheBudgetAndSavesItsItem) {
    WYRM_SAMPLE_RUN(record, "level");
    const SentinelRun run = record.Get<SentinelRun>("sentinel.run");
    ASSERT_TRUE(run.made) << "an \"Enemy1\" client on a free pooled prop";
    ASSERT_TRUE(run.created) << "the machine's start made the creature from \"CRT_Sentinel\": "
                             << record.Text("sentinel.log") << " ai " << run.aiFound;
    ASSERT_TRUE(run.dataFound);
    EXPECT_FLOAT_EQ(run.cull, 40.0f);
    EXPECT_FLOAT_EQ(run.fade, 5.0f);
    EXPECT_TRUE(run.listed);
    EXPECT_EQ(run.state, kAIStateSpawned);
    EXPECT_TRUE(run.spawnCompleted);
    EXPECT_EQ(run.preSpawn, 1);
    EXPECT_EQ(run.postSpawn, 1);
    EXPECT_EQ(run.spawned, 1) << record.Text("sentinel.log");
    // With the level's own sentinel, two AIs: a budget of one a frame, and a tenth of a second of
    // real time between one AI's thinks.
    EXPECT_GE(run.thinkFrames, 10) << run.framesWatched << " frames watched";
    EXPECT_LE(run.allThinks, run.framesWatched);
    EXPECT_LE(run.thinkFrames, int32_t(run.realSeconds / 0.1f) + 2) << run.realSeconds << " s";
    // A think scheduled before the spawn hooks ran runs no script.
    EXPECT_NEAR(run.thinkLines, run.allThinks, 1) << "each scheduled think ran the script once";
    ASSERT_TRUE(run.itemMade);
    EXPECT_EQ(run.itemData, StringHash64NoCase("CRT_Sentinel"));
    EXPECT_FLOAT_EQ(run.health, 80.0f) << "the spawn's health on the data's health meter";
    EXPECT_EQ(run.itemHealth, 80);
    EXPECT_EQ(run.itemMove, StringHash64NoCase("MOV_SentinelRise")) << "shown at once: the move kept";
    EXPECT_TRUE(run.released) << "the client's end unbound the prop";
}

// The level's own sentinel: "ENT_SentinelSpawn" on the physics floor makes it as the level starts,
// through the Enemy item's respawn onto a pooled "goProp" with its "Enemy1" machine, whose start
// makes the AI controller's creature. The level script prints its spawn hooks with the place, so
// its lines are told from the boot tests' own enemies'. Late in the run the hero is moved through
// its own placement (the soldier's teleport) beyond the cull distance (40) and back in steps
// across the fade range (5): culled with event 110 out there, then shown and faded in linearly.
constexpr int kWalkTurn = 36;
constexpr uint32_t kFramesOfTheWalkTurn = 240;
constexpr uint32_t kFramesPerStep = 3;
constexpr float kSpawnPlace[3] = {-11.0f, 0.0f, 6.0f};
const char* const kSpawnPlaceText = "at (-11.0, 0.0, 6.0)";
// Standing on the floor, the sentinel is stepped about its spawn place (1.4 m off by the later
// turns): it is the AI creature nearest the place within this reach.
constexpr float kSentinelReach = 3.0f;
// The distances the hero is put at (near, beyond the cull distance, back across the fade range),
// then its start again.
constexpr float kWalkDistances[] = {30.0f, 60.0f, 39.0f, 37.5f, 36.0f, 30.0f};
constexpr int32_t kWalkSteps = int32_t(sizeof kWalkDistances / sizeof kWalkDistances[0]);

struct WalkStep {
    float distance; // measured between the two as the step ended
    float alpha;
    int32_t culled;
    int32_t events; // event 110 posted to the sentinel's object so far
};
struct LevelSentinelRun {
    int32_t preSpawn, postSpawn, spawned; // the level script's lines at the spawn object's place
    bool found;                           // an AI whose creature stands on a level entity there
    bool levelEntity;
    char machine[32]; // the machine on the sentinel's object
    uint64_t spawnHash;
    int32_t state;
    bool spawnCompleted;
    float health, maxHealth; // as the creator's record left them: its own, none given
    int32_t deathState;
    int32_t markerKind;
    float cull, fade;
    bool heroFound;
    WalkStep steps[kWalkSteps];
    float heroBackDistance; // from its start once it is back
    int32_t culledBack;
    int32_t culledBackEvents;
    int32_t thinkLines; // "OnAIUpdate" lines during the turn
    int32_t thinks;     // the sentinel's thinks during the turn
    uint32_t frames;
    float realSeconds; // the frames' measured steps summed: the AI's think clock
    float longestStep;
    bool done;
};
LevelSentinelRun g_level{};
tb::DebugSink g_levelPrevious = nullptr;
goAI* g_levelAI = nullptr;
goAIHooks g_hooksBefore{};
int32_t g_culledEvents = 0;
Vec4 g_heroStart = Vec4_Zero();
Mat44 g_heroMatrix = Mat44_Identity();
Vec4 g_away = Vec4_Zero(); // from the sentinel towards the hero's start, level
uint32_t g_levelLastThink = 0;
bool g_walking = false;

void WatchLevel(const char* text) {
    if (!g_level.done && std::strstr(text, kSpawnPlaceText) != nullptr) {
        if (std::strstr(text, "Zez100_Uzazi: OnAIPreSpawn") != nullptr) ++g_level.preSpawn;
        if (std::strstr(text, "Zez100_Uzazi: OnAIPostSpawn") != nullptr) ++g_level.postSpawn;
        if (std::strstr(text, "Zez100_Uzazi: OnAISpawned") != nullptr) ++g_level.spawned;
    }
    if (g_walking && std::strstr(text, "Zez100_Uzazi: OnAIUpdate ") != nullptr) ++g_level.thinkLines;
    if (g_levelPrevious != nullptr) g_levelPrevious(text);
}

// The fade as the sentinel's last one computed it: the distance it saw, its alpha and cull.
struct FadeSeen {
    float distance;
    float alpha;
    int32_t culled;
    bool seen;
};
FadeSeen g_fade{};

goSoldier* Hero();
Vec4 PositionOf(goSoldier* creature);
float Between(Vec4 a, Vec4 b);

void RecordFade(goSoldier* creature, float alpha) {
    if (g_levelAI != nullptr && creature == g_levelAI->creature && Hero() != nullptr)
        g_fade = {Between(PositionOf(creature), PositionOf(Hero())), alpha, g_levelAI->culled, true};
    if (g_hooksBefore.setAlpha != nullptr) g_hooksBefore.setAlpha(creature, alpha);
}

// Event 110 to the sentinel's object counted, then posted as the game does.
void CountCulledEvent(goGameObject* object, int32_t event) {
    if (g_levelAI != nullptr && g_levelAI->creature != nullptr && object == g_levelAI->creature->gameObject &&
        event == kAIEventCulled)
        ++g_culledEvents;
    if (g_hooksBefore.postObjectEvent != nullptr)
        g_hooksBefore.postObjectEvent(object, event);
    else if (object != nullptr)
        goGameObject_SendEvent(object, event);
}

goSoldier* Hero() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}

Vec4 PositionOf(goSoldier* creature) {
    Vec4 at = Vec4_Zero();
    creature->GetWorldPosition(&at);
    return at;
}

float Between(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return std::sqrt(Vec4_GetX(Vec4_Dot3(d, d)));
}

void FindLevelSentinel() {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    const Vec4 place = Vec4_Set(kSpawnPlace[0], kSpawnPlace[1], kSpawnPlace[2], 1.0f);
    float nearest = kSentinelReach;
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* creature = all[i]->creature;
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        // Its height is its motion's: the place on the ground is the spawn object's.
        const Vec4 at = PositionOf(creature);
        const Vec4 level = Vec4_Set(Vec4_GetX(at), Vec4_GetY(place), Vec4_GetZ(at), 1.0f);
        const float d = Between(level, place);
        if (d < nearest) nearest = d, g_levelAI = all[i];
    }
    g_level.found = g_levelAI != nullptr;
    if (g_levelAI == nullptr) return;
    goGameObject* object = g_levelAI->creature->gameObject;
    g_level.levelEntity = Go_IsLevelEntity(object);
    if (goClient* client = object->FirstClient(kBhvrServerId))
        std::snprintf(g_level.machine, sizeof g_level.machine, "%s",
                      static_cast<bhvrClient*>(client)->GetMachineName());
    g_level.spawnHash = g_levelAI->spawnHash;
    g_level.state = g_levelAI->state;
    g_level.spawnCompleted = (g_levelAI->spawnBits & kAISpawnCompleted) != 0;
    g_level.health = g_levelAI->creature->GetHealth();
    g_level.maxHealth = g_levelAI->creature->GetMaxHealth();
    g_level.deathState = g_levelAI->creature->deathState;
    g_level.markerKind = CreatureMarkerKind(g_levelAI->creature);
    if (g_levelAI->data != nullptr) {
        g_level.cull = g_levelAI->data->CullRadius;
        g_level.fade = g_levelAI->data->FadeDist;
    }
    g_levelLastThink = g_levelAI->lastThinkFrame;
}

// Level with the sentinel (the hero's start lies off the physics floor: it falls), just before
// the behaviours' frame events, so the fade sees the hero where it was put.
void PutHero(Vec4 at) {
    Mat44 m = g_heroMatrix;
    m.r[3] = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), 1.0f);
    Hero()->Teleport(m, 0);
}

void EndWalk() {
    if (g_walking) goAIHooks_Install(&g_hooksBefore);
    g_walking = false;
    g_level.done = true;
}

void ObserveWalk(const char* list, const char* step) {
    if (g_level.done || GameFlow_State().levelStarted == 0 || std::strcmp(list, "frame") != 0 ||
        std::strcmp(step, "InputAndBanter") != 0)
        return;
    const uint32_t frame = ++g_level.frames;
    g_level.realSeconds += FrameStepRaw;
    g_level.longestStep = std::max(g_level.longestStep, FrameStepRaw);
    if (frame == 1) {
        FindLevelSentinel();
        goSoldier* hero = Hero();
        g_level.heroFound = hero != nullptr;
        if (g_levelAI == nullptr || hero == nullptr || g_levelAI->creature == nullptr) {
            EndWalk();
            return;
        }
        g_heroStart = PositionOf(hero);
        g_heroMatrix = hero->localTransform;
        Vec4 away = Vec4_Sub(g_heroStart, PositionOf(g_levelAI->creature));
        away = Vec4_Set(Vec4_GetX(away), 0.0f, Vec4_GetZ(away), 0.0f);
        const float length = std::sqrt(Vec4_GetX(Vec4_Dot3(away, away)));
        g_away = length > 1e-3f ? Vec4_Scale(away, 1.0f / length) : Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
        g_hooksBefore = goAIHooks_Installed();
        goAIHooks counting = g_hooksBefore;
        counting.postObjectEvent = &CountCulledEvent;
        counting.setAlpha = &RecordFade;
        goAIHooks_Install(&counting);
        g_walking = true;
    }
    if (g_levelAI->lastThinkFrame != g_levelLastThink) {
        ++g_level.thinks;
        g_levelLastThink = g_levelAI->lastThinkFrame;
    }
    const int32_t stepIndex = int32_t((frame - 1) / kFramesPerStep);
    const uint32_t inStep = (frame - 1) % kFramesPerStep;
    const Vec4 sentinel = PositionOf(g_levelAI->creature);
    if (stepIndex < kWalkSteps) {
        // Put there on each frame of the step; the last reads the fade of the frame before.
        if (inStep == kFramesPerStep - 1) {
            WalkStep& record = g_level.steps[stepIndex];
            record.distance = g_fade.seen ? g_fade.distance : -1.0f;
            record.alpha = g_fade.alpha;
            record.culled = g_fade.culled;
            record.events = g_culledEvents;
            g_fade = FadeSeen{};
        }
        PutHero(Vec4_Add(sentinel, Vec4_Scale(g_away, kWalkDistances[stepIndex])));
        return;
    }
    if (inStep == 0) PutHero(g_heroStart);
    if (inStep == kFramesPerStep - 1) {
        g_level.heroBackDistance = Between(PositionOf(Hero()), g_heroStart);
        g_level.culledBack = g_levelAI->culled;
        g_level.culledBackEvents = g_culledEvents;
        // A second of thinks before the turn ends.
        if (frame >= (uint32_t(kWalkSteps) + 1) * kFramesPerStep + 60) EndWalk();
    }
}

const bool kJoinedLevel =
    apptest::JoinSampleRun({"level", "level sentinel", kWalkTurn,
                            [] {
                                g_level = LevelSentinelRun{};
                                g_levelAI = nullptr;
                                g_culledEvents = 0;
                                g_fade = FadeSeen{};
                                g_walking = false;
                                g_levelPrevious = tb::SetDebugSink(&WatchLevel);
                            },
                            &ObserveWalk,
                            [] {
                                if (!g_level.done && apptest::FramesOfTurn(kWalkTurn) >= kFramesOfTheWalkTurn)
                                    EndWalk();
                                return g_level.done;
                            },
                            [](apptest::SampleRecord& record) {
                                if (!g_level.done) EndWalk();
                                tb::SetDebugSink(g_levelPrevious);
                                record.Put("levelSentinel.run", g_level);
                            }});

TEST(SentinelBoot, TheSpawnObjectsSentinelSpawnsUnderTheEnemyMachineOnceAndThinksOnTheBudget) {
    WYRM_SAMPLE_RUN(record, "level");
    const LevelSentinelRun run = record.Get<LevelSentinelRun>("levelSentinel.run");
    ASSERT_TRUE(run.found) << "no AI creature at the spawn object on the floor";
    EXPECT_TRUE(run.levelEntity) << "the creator's object, spawned as a level entity";
    EXPECT_STREQ(run.machine, "Enemy1") << "the Enemy machine made the controller";
    EXPECT_EQ(run.spawnHash, StringHash64NoCase("CRT_Sentinel"));
    EXPECT_FLOAT_EQ(run.cull, 40.0f);
    EXPECT_FLOAT_EQ(run.fade, 5.0f);
    EXPECT_EQ(run.state, kAIStateSpawned);
    EXPECT_TRUE(run.spawnCompleted);
    // Its creator's record gives no health (and it has no companion's marker): the creature keeps
    // its data's, so it is alive, not dying.
    EXPECT_NE(run.markerKind, 5) << "the creator names no marker id";
    EXPECT_FLOAT_EQ(run.maxHealth, 100.0f);
    EXPECT_FLOAT_EQ(run.health, run.maxHealth);
    EXPECT_EQ(run.deathState, 0);
    // The level script's three spawn hooks, once each, for this creature.
    EXPECT_EQ(run.preSpawn, 1);
    EXPECT_EQ(run.postSpawn, 1);
    EXPECT_EQ(run.spawned, 1);
    // Alone, a think at most every tenth of a second of real time (the frames' measured steps),
    // so at least one in every tenth and a frame; each runs "OnAIUpdate" once.
    EXPECT_GE(run.thinks, 1) << run.frames << " frames";
    EXPECT_GE(run.thinks, int32_t(run.realSeconds / (0.1f + run.longestStep)) - 1)
        << run.realSeconds << " s over " << run.frames << " frames, the longest " << run.longestStep << " s";
    EXPECT_LE(run.thinks, int32_t(run.frames));
    EXPECT_NEAR(run.thinkLines, run.thinks, 1);
}

TEST(SentinelBoot, TheHeroWalkedBeyondTheCullDistanceCullsTheSentinelAndBackFadesItInAcrossTheFadeRange) {
    WYRM_SAMPLE_RUN(record, "level");
    const LevelSentinelRun run = record.Get<LevelSentinelRun>("levelSentinel.run");
    ASSERT_TRUE(run.found);
    ASSERT_TRUE(run.heroFound);
    const WalkStep& near = run.steps[0];
    EXPECT_NEAR(near.distance, 30.0f, 0.5f) << "the fade saw the hero where it was put";
    EXPECT_EQ(near.culled, 0);
    EXPECT_FLOAT_EQ(near.alpha, 1.0f) << "inside the fade's inner edge (35)";
    const WalkStep& beyond = run.steps[1];
    EXPECT_GT(beyond.distance, 40.0f);
    EXPECT_EQ(beyond.culled, 1) << "beyond the cull distance at " << beyond.distance;
    EXPECT_FLOAT_EQ(beyond.alpha, 0.0f);
    EXPECT_EQ(beyond.events - near.events, 1) << "event 110, once";
    float previous = 0.0f;
    for (int32_t i = 2; i < kWalkSteps; ++i) {
        const WalkStep& back = run.steps[i];
        EXPECT_NEAR(back.distance, kWalkDistances[i], 0.5f);
        EXPECT_EQ(back.culled, 0) << "shown again at " << back.distance;
        EXPECT_EQ(back.events, beyond.events) << "no more event 110 coming back";
        // Linear across the fade range: (40 - d) / 5, clamped.
        const float expected = std::clamp((40.0f - back.distance) / 5.0f, 0.0f, 1.0f);
        EXPECT_NEAR(back.alpha, expected, 0.01f) << "at " << back.distance;
        EXPECT_GT(back.alpha, previous) << "rising as the hero comes back";
        previous = back.alpha;
    }
    EXPECT_FLOAT_EQ(run.steps[kWalkSteps - 1].alpha, 1.0f);
    EXPECT_LT(run.heroBackDistance, 5.0f) << "the hero back at its start (falling from it)";
}

// The level's save of the sentinel: the level stream's writer of the marker entries (the one an
// autosave runs for each element of the level's entity contexts) writes the sentinel's element
// as its live creature is, through the AI controller's save item: hurt to 60 first, then read
// back through the enemy item's reader.
constexpr int kSaveTurn = 37;

struct SentinelSaveRun {
    bool found;
    bool elementFound;
    bool elementHoldsItem;  // an item of its own
    uint32_t kind;          // the entry's respawn kind
    bool read;              // the item's reader took it back
    uint64_t templateHash;  // what the record re-creates
    int32_t health;         // the saved health
    int32_t itemHealthMade; // the health the element's own item was made with
    uint32_t bits;
    bool done;
};
SentinelSaveRun g_save{};
alignas(8) uint8_t g_saveBytes[32768];

void ObserveSave(const char* list, const char* step) {
    if (g_save.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_save.done = true;
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    goAI* sentinel = nullptr;
    float nearest = kSentinelReach;
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* creature = all[i]->creature;
        if (creature == nullptr || creature->gameObject == nullptr || !Go_IsLevelEntity(creature->gameObject))
            continue;
        const Vec4 at = PositionOf(creature);
        const float d = std::hypot(Vec4_GetX(at) - kSpawnPlace[0], Vec4_GetZ(at) - kSpawnPlace[2]);
        if (d < nearest) nearest = d, sentinel = all[i];
    }
    g_save.found = sentinel != nullptr;
    if (sentinel == nullptr) return;
    goGameObject* object = sentinel->creature->gameObject;
    UIMarkerElement* element = Go_LevelEntityMarker(object);
    g_save.elementFound = element != nullptr;
    if (element == nullptr) return;
    if (element->saveItem != nullptr && element->saveItem->GetKind() == kSaveRespawnEnemy) {
        g_save.elementHoldsItem = true;
        EnemySaveAIFields made;
        (void)EnemySaveRecord_GetAI(static_cast<Enemy_SaveListItem*>(element->saveItem)->record, 64, &made);
        g_save.itemHealthMade = made.health;
    }
    const float health = sentinel->creature->GetHealth();
    sentinel->creature->SetHealth(60.0f, false);
    SaveBitWriter out(g_saveBytes, sizeof g_saveBytes);
    const bool written = SaveLists_WriteRespawnItem(element, nullptr, out);
    out.Finish();
    sentinel->creature->SetHealth(health, false);
    g_save.bits = uint32_t(out.TotalBits());
    if (!written) return;
    SaveBitReader in(g_saveBytes, uint32_t((out.TotalBits() + 7) / 8));
    uint32_t kind = 0, high = 0, low = 0;
    if (!in.Read(2, &kind) || !in.Read(32, &high) || !in.Read(32, &low)) return;
    g_save.kind = kind;
    if (kind != kSaveRespawnEnemy) return;
    Enemy_SaveListItem* item = new Enemy_SaveListItem();
    if (item == nullptr) return;
    g_save.read = item->ReadBits(in);
    EnemySaveAIFields fields;
    (void)EnemySaveRecord_GetAI(item->record, 64, &fields);
    g_save.templateHash = item->record.state.templateHash;
    g_save.health = fields.health;
    SaveItems_Release(item);
}

const bool kJoinedSave = apptest::JoinSampleRun(
    {"level", "sentinel save item", kSaveTurn, [] { g_save = SentinelSaveRun{}; }, &ObserveSave,
     [] { return g_save.done || apptest::FramesOfTurn(kSaveTurn) >= 60; },
     [](apptest::SampleRecord& record) { record.Put("sentinelSave.run", g_save); }});

TEST(SentinelBoot, TheLevelsSaveWritesTheSentinelAsItsLiveCreatureIsThroughItsEnemyItem) {
    WYRM_SAMPLE_RUN(record, "level");
    const SentinelSaveRun run = record.Get<SentinelSaveRun>("sentinelSave.run");
    ASSERT_TRUE(run.found);
    ASSERT_TRUE(run.elementFound) << "the creator's object keeps a marker element";
    // The creator's item went into the respawn that made it: the element keeps none, so the
    // capture is what the save writes.
    EXPECT_FALSE(run.elementHoldsItem);
    ASSERT_EQ(run.kind, uint32_t(kSaveRespawnEnemy)) << run.bits << " bits written";
    EXPECT_TRUE(run.read);
    EXPECT_EQ(run.templateHash, StringHash64NoCase("CRT_Sentinel"));
    EXPECT_EQ(run.health, 60) << "the creature's health as the save was written, not the item's ("
                              << run.itemHealthMade << ")";
}

} // namespace
} // namespace sentinel_boot
