// The sample's enemy in the running game (the shared run "level", app/tests/sample_run.h): an
// "Enemy1" behaviour client made on a free pooled "goProp" with a spawn record naming the level's
// creature data "CRT_Sentinel" (cull distance 40, fade 5). Its machine's start makes the AI
// controller's creature and applies the record; its initial move runs the spawn hooks, which
// the prop's script and the level script print once each; then the frame's think budget lets
// it think about six times a second ("OnAIUpdate"), and its save item holds its creature data,
// health and spawn move.
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"
#include "save/enemy_save_ai.h"
#include "save/save_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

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
    if (std::strstr(text, "Zez100_Uzazi: OnAIPreSpawn") != nullptr) ++g_run.preSpawn;
    if (std::strstr(text, "Zez100_Uzazi: OnAIPostSpawn") != nullptr) ++g_run.postSpawn;
    if (std::strstr(text, "Zez100_Uzazi: OnAISpawned") != nullptr) ++g_run.spawned;
    if (std::strstr(text, "Zez100_Uzazi: OnAIUpdate ") != nullptr) ++g_run.thinkLines;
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
    if (g_client != nullptr) {
        bhvrServer* server = bhvrServer_Get();
        svrImmediateScope immediate;
        (void)server->Deactivate(g_client);
        (void)server->Destroy(g_client);
    }
    g_client = nullptr;
    g_ai = nullptr;
    if (g_prop != nullptr) {
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_prop->ServerId())) (void)server->Deactivate(g_prop);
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
    // One AI: a budget of one a frame, and a tenth of a second of real time between thinks.
    EXPECT_GE(run.thinkLines, 10) << run.framesWatched << " frames watched";
    EXPECT_LE(run.thinkLines, run.framesWatched);
    EXPECT_LE(run.thinkLines, int32_t(run.realSeconds / 0.1f) + 2) << run.realSeconds << " s";
    // A think scheduled before the spawn hooks ran runs no script.
    EXPECT_NEAR(run.thinkLines, run.thinkFrames, 1) << "each scheduled think ran the script once";
    ASSERT_TRUE(run.itemMade);
    EXPECT_EQ(run.itemData, StringHash64NoCase("CRT_Sentinel"));
    EXPECT_FLOAT_EQ(run.health, 80.0f) << "the spawn's health on the data's health meter";
    EXPECT_EQ(run.itemHealth, 80);
    EXPECT_EQ(run.itemMove, StringHash64NoCase("MOV_SentinelRise")) << "shown at once: the move kept";
    EXPECT_TRUE(run.released) << "the client's end unbound the prop";
}

} // namespace
