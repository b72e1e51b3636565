// The sample's breakable in the running game (the shared run "level", app/tests/sample_run.h): a
// "Breakable" behaviour client on the level's pooled "goCrate" (a skeleton with a "pristine" and a
// "broken" joint) naming the record "BRK_SampleCrate" (one hit point, fading out at once once
// broken). The machine starts the crate intact; a hit breaks it, and the machine's broken state
// fades it out and disposes of it: the crate's clients are switched off and it is marked disposed.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4.h"
#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/server/go_spawn_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace breakable_boot {
namespace {

constexpr int kTurn = 43;
constexpr uint32_t kFramesOfTheTurn = 40;
constexpr int32_t kMostSteps = 20;

struct BreakableRun {
    bool made;             // the client, with its machine, on the pooled crate
    int32_t stages;        // the stages the crate's skeleton gave
    bool intact;           // the machine reached its normal state at stage 0
    bool brokeOnHit;       // the hit broke it
    bool sawBroken;        // the machine went through its broken state
    bool disposed;         // the machine's dispose state, with the breakable marked disposed
    int32_t crateClients;  // the crate's clients after the disposal
    int32_t activeClients; // of them still on
    int32_t stepsToDispose;
    bool done;
};
BreakableRun g_run{};

goGameObject* g_crate = nullptr;
bhvrClient* g_client = nullptr;
int32_t g_step = 0;
int32_t g_hitStep = -1;
bool g_started = false;

HFSM_Breakable::hfsmBreakable* Machine() {
    return g_client != nullptr ? static_cast<HFSM_Breakable::hfsmBreakable*>(g_client->machine) : nullptr;
}

void End();

void Start() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    const goSpawnPool* pool = goSpawnPool_FindByName("goCrate", level);
    const PooledListNode* node =
        pool != nullptr && pool->objects != nullptr ? PooledList::First(pool->objects) : nullptr;
    g_crate = node != nullptr && node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
    svrContextBase* behaviours = bhvrServer_PackageContext(level);
    if (g_crate == nullptr || behaviours == nullptr) {
        g_run.done = true;
        return;
    }
    alignas(16) uint8_t instance[16] = {};
    const uint64_t record = StringHash64NoCase("BRK_SampleCrate");
    std::memcpy(instance, &record, sizeof record);
    {
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_crate->ServerId())) (void)server->Activate(g_crate);
    }
    {
        goPackageScope scope(level);
        g_client = bhvrContext_CreateNamedClient(behaviours, "Breakable", instance, g_crate);
    }
    g_run.made = Machine() != nullptr;
    if (!g_run.made) {
        End();
        return;
    }
    goPackageScope scope(level);
    svrImmediateScope immediate;
    (void)bhvrServer_Get()->Activate(g_client);
}

void End() {
    apptest::EndBehaviourClient(g_client);
    if (g_crate != nullptr && g_crate->IsActive()) apptest::DeactivateNow(g_crate);
    g_crate = nullptr;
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
    HFSM_Breakable::hfsmBreakable* machine = Machine();
    if (machine == nullptr) return End();
    goBreakable& breakable = machine->breakable;
    if (g_hitStep < 0 && g_client->currentState == &machine->normal) {
        g_run.stages = breakable.stageCount;
        g_run.intact = breakable.currentStage == 0 && (breakable.stateFlags & kBreakableBroken) == 0;
        const Vec4 position = Vec4_Set(0.0f, 0.5f, 0.0f, 1.0f);
        const Vec4 direction = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
        breakable.ApplyDamage(nullptr, 5.0f, nullptr, nullptr, &position, &direction, nullptr);
        g_run.brokeOnHit = breakable.currentStage == breakable.stageCount - 1;
        g_hitStep = g_step;
    } else if (g_hitStep >= 0) {
        if (g_client->currentState == &machine->broken) g_run.sawBroken = true;
        if (g_run.disposed) {
            // The disposal queued its clients' switch-off; the frame after has run it.
            goClientIterator it = goClientIterator::Over(g_crate, 0, kGoClientListCount - 1, -1);
            for (goClient* c = it.Next(); c != nullptr; c = it.Next()) {
                ++g_run.crateClients;
                if (c->IsActive()) ++g_run.activeClients;
            }
            return End();
        }
        if (g_client->currentState == &machine->dispose) {
            g_run.disposed = (breakable.stateFlags & kBreakableDisposed) != 0;
            g_run.stepsToDispose = g_step - g_hitStep;
        }
    }
    if (g_step >= kMostSteps) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "breakable crate", kTurn,
     [] {
         g_run = BreakableRun{};
         g_step = 0;
         g_hitStep = -1;
         g_started = false;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done && g_started) End();
         record.Put("breakable.run", g_run);
     }});

TEST(BreakableBoot, TheSampleCrateBreaksOnAHitAndItsMachineDisposesOfIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const BreakableRun run = record.Get<BreakableRun>("breakable.run");
    ASSERT_TRUE(run.made) << "a \"Breakable\" client on the pooled \"goCrate\"";
    EXPECT_EQ(run.stages, 2) << "the crate's \"pristine\" and \"broken\" joints";
    ASSERT_TRUE(run.intact) << "the machine started the crate intact";
    EXPECT_TRUE(run.brokeOnHit) << "more damage than its one hit point";
    EXPECT_TRUE(run.sawBroken);
    EXPECT_TRUE(run.disposed) << "the machine's dispose state, after " << run.stepsToDispose << " frames";
    EXPECT_GT(run.crateClients, 0);
    EXPECT_EQ(run.activeClients, 0) << "the disposal switched the crate's clients off";
}

} // namespace
} // namespace breakable_boot
