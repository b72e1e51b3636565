// A queued creature's spawn notification in the running game (the shared run "level",
// app/tests/sample_run.h): a spawn record for "CRT_Sentinel" goes through the spawn ring, and once
// its "Enemy1" machine has made the AI, the object's body is told of the spawn once, which its AI
// hears as a fresh spawn: the behaviour profile back to the default and the meters back to their
// reset values. The check wraps the installed notification to see it; the creature then finishes
// spawning alive, is heard by the level script, and is destroyed again.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_game_object.h"
#include "resources/wad_context.h"
#include "save/async_spawn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace spawn_notice_boot {
namespace {

constexpr int kTurn = 108;
constexpr uint32_t kFramesAllowed = 240;
// Away from the sentinels' places and the one the teardown check used.
constexpr float kSpawnX = -16.0f, kSpawnZ = 17.0f;

struct NoticeRun {
    bool pushed;
    int32_t notices;     // notifications during the turn
    bool hadAI;          // the object's AI existed when it was told
    int32_t stanceAfter; // the profile index the notice left (set to 7 before it)
    float healthAfter;   // the health it left (set to 1 before it)
    float healthReset;   // what the health meter's reset gives
    bool built;          // an AI creature stood at the spawn place
    int32_t spawnedLines;
    float health; // once spawned
    bool alive;
    bool done;
};
NoticeRun g_run{};
AsyncSpawnHooks g_installed{};
tb::DebugSink g_previous = nullptr;

void Watch(const char* text) {
    if (!g_run.done && std::strstr(text, "Zez100_Uzazi: OnAISpawned") != nullptr &&
        std::strstr(text, "at (-16.0,") != nullptr && std::strstr(text, "17.0)") != nullptr)
        ++g_run.spawnedLines;
    if (g_previous != nullptr) g_previous(text);
}

void Notified(goGameObject* object);

// The game installs its hooks as it starts: the wrapper (and the line watcher) go in at the
// turn's first frame and out when it ends.
bool g_wrapped = false;
void Wrap() {
    g_installed = AsyncSpawn_InstalledHooks();
    AsyncSpawnHooks wrapped = g_installed;
    wrapped.notifySpawned = &Notified;
    AsyncSpawn_InstallHooks(&wrapped);
    g_previous = tb::SetDebugSink(&Watch);
    g_wrapped = true;
}
void Finish() {
    if (g_wrapped) {
        AsyncSpawn_InstallHooks(&g_installed);
        tb::SetDebugSink(g_previous);
    }
    g_wrapped = false;
    g_run.done = true;
}

void Notified(goGameObject* object) {
    ++g_run.notices;
    goAI* ai = goGameObject_GetAIController(object);
    g_run.hadAI = ai != nullptr && ai->creature != nullptr;
    if (!g_run.hadAI) {
        if (g_installed.notifySpawned != nullptr) g_installed.notifySpawned(object);
        return;
    }
    goSoldier* creature = ai->creature;
    ms::CreatureMeter& health = creature->meterRecords[0];
    ai->stanceIndex = 7;
    health.value = 1.0f;
    if (g_installed.notifySpawned != nullptr) g_installed.notifySpawned(object);
    g_run.stanceAfter = ai->stanceIndex;
    g_run.healthAfter = health.value;
    g_run.healthReset = health.definition != nullptr ? health.definition->Initial : -1.0f;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    if (!g_run.pushed) {
        Wrap();
        AsyncSpawnRecord record = AsyncSpawnRecord_Default();
        record.levelContext = level;
        record.templateHash = StringHash64NoCase("CRT_Sentinel");
        record.transform[3][0] = kSpawnX;
        record.transform[3][2] = kSpawnZ;
        g_run.pushed = AsyncSpawn_Push(record);
        if (!g_run.pushed) Finish();
        return;
    }
    if (g_run.spawnedLines == 0 && apptest::FramesOfTurn(kTurn) < kFramesAllowed / 2) return;
    goAI* ai = apptest::SampleAIAt(kSpawnX, kSpawnZ);
    g_run.built = ai != nullptr;
    if (ai != nullptr) {
        g_run.health = ai->creature->GetHealth();
        g_run.alive = !ai->creature->IsDeadOrDying();
        Go_DestroySpawned(ai->creature->gameObject);
    }
    Finish();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "spawn notice", kTurn,
     [] {
         g_run = NoticeRun{};
         g_wrapped = false;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) {
         if (g_wrapped) Finish();
         record.Put("spawn notice.run", g_run);
     }});

TEST(SpawnNoticeBoot, AQueuedCreaturesBodyIsToldOnceAndItsAIResetsAsAFreshSpawn) {
    WYRM_SAMPLE_RUN(record, "level");
    const NoticeRun run = record.Get<NoticeRun>("spawn notice.run");
    ASSERT_TRUE(run.pushed) << "the spawn ring took the record";
    ASSERT_EQ(run.notices, 1) << "once, its later steps tell it nothing more";
    ASSERT_TRUE(run.hadAI) << "told after its machine made the AI";
    EXPECT_EQ(run.stanceAfter, -1) << "the default behaviour profile";
    EXPECT_EQ(run.healthAfter, run.healthReset) << "the health meter reset";
    ASSERT_TRUE(run.built) << "the fiber built the creature within " << kFramesAllowed << " frames";
    EXPECT_EQ(run.spawnedLines, 1) << "the level script heard its spawn once";
    EXPECT_TRUE(run.alive);
    EXPECT_GT(run.health, 0.0f);
}

} // namespace
} // namespace spawn_notice_boot
