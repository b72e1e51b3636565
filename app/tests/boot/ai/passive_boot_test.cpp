// The sample's passive creature in the running game (the shared run "level", app/tests/sample_run.h):
// a "Reactive" behaviour client made on a free pooled "goProp" with instance data naming the level's
// creature data "CRT_Critter" (passive settings). The machine waits for the client's first
// activation to make its controller, a passive AI whose creature stands on the prop; the next
// frame end plays its spawn, which the level script hears as "OnPassiveSpawned". Killed at once,
// the creature is destroyed ("OnPassiveDestroyed") and its controller removed on the fifth frame
// end after.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/hfsm_machines.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace passive_boot {
namespace {

constexpr int kTurn = 29;
constexpr uint32_t kFramesOfTheTurn = 60;
constexpr int32_t kFramesTracked = 8;

struct PassiveRun {
    bool made;             // the client, with its machine
    bool deferred;         // no controller before the client's first activation
    bool createdOnConnect; // a controller once activated
    bool connected;        // the client took its first connect
    bool passive;          // a passive AI
    bool onProp;           // its creature stands on the prop
    bool idle;             // the spawn played: the machine idles
    int32_t spawnedLines;  // "OnPassiveSpawned" of the level script
    int32_t destroyedLines;
    bool destroying;                    // the instant death reached the destroy state
    int32_t countdowns[kFramesTracked]; // the destroy state's countdown seen each frame after
    bool present[kFramesTracked];       // the controller still there that frame
    int32_t framesAfter;                // frames seen after the death
    bool propFree;                      // the prop lost its controller with the removal
    bool done;
};
PassiveRun g_run{};

tb::DebugSink g_previous = nullptr;
goGameObject* g_prop = nullptr;
bhvrClient* g_client = nullptr;
int32_t g_step = 0;
bool g_started = false;

// What the factory and the machines logged, for a failure's message (a fixed buffer: the heaps are
// checked at exit).
char g_log[2048];
size_t g_logLength = 0;

void Watch(const char* text) {
    if (!g_run.done) {
        if (std::strstr(text, "goReactiveController") != nullptr || std::strstr(text, "bhvr") != nullptr ||
            std::strstr(text, "Passive") != nullptr)
            for (const char* c = text; *c != 0 && g_logLength + 1 < sizeof g_log; ++c)
                g_log[g_logLength++] = *c;
        if (std::strstr(text, "Zez100_Uzazi: OnPassiveSpawned") != nullptr) ++g_run.spawnedLines;
        if (std::strstr(text, "Zez100_Uzazi: OnPassiveDestroyed") != nullptr) ++g_run.destroyedLines;
    }
    if (g_previous != nullptr) g_previous(text);
}

HFSM_Reactive::hfsmReactive* Machine() {
    return g_client != nullptr ? static_cast<HFSM_Reactive::hfsmReactive*>(g_client->machine) : nullptr;
}

void End();

void Start() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    g_prop = apptest::SampleFreeProp(level);
    svrContextBase* behaviours = bhvrServer_PackageContext(level);
    if (g_prop == nullptr || behaviours == nullptr) {
        g_run.done = true;
        return;
    }
    alignas(16) uint8_t instance[HFSM_Reactive::kSpawnRecordSize] = {};
    const uint64_t data = StringHash64NoCase("CRT_Critter");
    std::memcpy(instance, &data, sizeof data);
    {
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_prop->ServerId())) (void)server->Activate(g_prop);
    }
    {
        goPackageScope scope(level);
        g_client = bhvrContext_CreateNamedClient(behaviours, "Reactive", instance, g_prop);
    }
    HFSM_Reactive::hfsmReactive* machine = Machine();
    g_run.made = machine != nullptr;
    if (machine == nullptr) {
        End();
        return;
    }
    g_run.deferred = machine->reactive == nullptr;
    {
        goPackageScope scope(level);
        svrImmediateScope immediate;
        (void)bhvrServer_Get()->Activate(g_client);
    }
    g_run.connected = (g_client->behaviourState & kBhvrClientConnected) != 0;
    goReactiveController* controller = machine->reactive;
    g_run.createdOnConnect = controller != nullptr;
    g_run.passive = dynamic_cast<goPassiveAI*>(controller) != nullptr;
    g_run.onProp = controller != nullptr && controller->creature != nullptr &&
                   controller->creature->gameObject == g_prop;
}

void End() {
    apptest::EndBehaviourClient(g_client);
    if (g_prop != nullptr) apptest::DeactivateNow(g_prop);
    g_prop = nullptr;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (!g_started) {
        g_started = true;
        Start();
        return;
    }
    ++g_step;
    HFSM_Reactive::hfsmReactive* machine = g_run.createdOnConnect ? Machine() : nullptr;
    if (machine != nullptr && g_step == 3) {
        // Two frames on: spawned and idling; then killed at once.
        auto& root = machine->root;
        g_run.idle = g_client->currentState == &root.idle;
        bhvrEvent die{};
        die.number = bhvrEvents::EVT_INSTANT_DIE;
        (void)g_client->Receive(die);
        g_run.destroying = g_client->currentState == &root.destroy;
    } else if (machine != nullptr && g_step > 3 && g_run.destroying && g_run.framesAfter < kFramesTracked) {
        g_run.countdowns[g_run.framesAfter] = machine->root.destroy.countdown;
        g_run.present[g_run.framesAfter] = machine->reactive != nullptr;
        ++g_run.framesAfter;
    }
    if (g_step <= 3 + kFramesTracked) return;
    g_run.propFree = g_prop != nullptr && g_prop->controller == nullptr;
    End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "passive creature", kTurn,
     [] {
         g_run = PassiveRun{};
         g_step = 0;
         g_started = false;
         g_logLength = 0;
         g_previous = tb::SetDebugSink(&Watch);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done && g_started) End();
         tb::SetDebugSink(g_previous);
         record.Put("passive.run", g_run);
         record.PutText("passive.log", std::string(g_log, g_logLength));
     }});

TEST(PassiveBoot, TheReactiveMachineMakesItsPassiveCreatureOnFirstConnectAndRemovesItOnTheFifthFrameEnd) {
    WYRM_SAMPLE_RUN(record, "level");
    const PassiveRun run = record.Get<PassiveRun>("passive.run");
    ASSERT_TRUE(run.made) << "a \"Reactive\" client on a free pooled prop";
    EXPECT_TRUE(run.deferred) << "no spawn in progress: the controller waits for the first connect";
    ASSERT_TRUE(run.createdOnConnect)
        << "the first activation made the controller from \"CRT_Critter\": " << record.Text("passive.log")
        << " connected " << run.connected;
    EXPECT_TRUE(run.passive);
    EXPECT_TRUE(run.onProp);
    EXPECT_TRUE(run.idle) << "the first frame end played the spawn, the next reached state 3";
    EXPECT_EQ(run.spawnedLines, 1) << "the level script heard the spawn once";
    ASSERT_TRUE(run.destroying);
    EXPECT_EQ(run.destroyedLines, 1);
    ASSERT_EQ(run.framesAfter, kFramesTracked);
    // 4 at entry; each frame end counts down; the fifth finds 0, removes, and leaves -1.
    const int32_t expected[kFramesTracked] = {3, 2, 1, 0, -1, -1, -1, -1};
    for (int32_t i = 0; i < kFramesTracked; ++i) {
        EXPECT_EQ(run.countdowns[i], expected[i]) << "frame " << i + 1 << " after the death";
        EXPECT_EQ(run.present[i], i < 4) << "frame " << i + 1 << " after the death";
    }
    EXPECT_TRUE(run.propFree) << "the controller's removal released the creature";
}

} // namespace
} // namespace passive_boot
