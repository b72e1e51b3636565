// A queued creature's end in the running game (the shared run "level", app/tests/sample_run.h): a
// spawn record for the level's creature data "CRT_Sentinel" goes through the spawn ring; once the
// fiber has built it (a free pooled "goProp" with an "Enemy1" machine and its AI, whose initial
// move, the record's default state, runs the spawn the level script hears), a death hook is
// registered for it and the spawned object is destroyed as a finished body is. Its death-hook
// entry goes, its machine ends with its AI and creature, and the prop is back in its pool,
// switched off and out of the level's object slots.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/creature/lua_ai_death_callbacks.h"
#include "resources/wad_context.h"
#include "save/async_spawn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace spawned_teardown_boot {
namespace {

constexpr int kTurn = 64;
constexpr uint32_t kFramesAllowed = 240;
// Away from the sentinel's spawn place (x -11, z 6) and the point the later spawn uses.
constexpr float kSpawnX = -16.0f, kSpawnZ = 12.0f;

struct TeardownRun {
    bool pushed;
    bool built; // an AI creature stood at the spawn place
    int32_t framesToBuild;
    char machine[32];                            // the object's behaviour client
    bool queuedHandler;                          // the object carries the spawn's handler
    int32_t freeBefore, freeWhileOut, freeAfter; // the prop pool's free objects
    bool callbackHeld;                           // the death hook's entry was there before the destroy
    bool callbackGone;
    bool aiGone;        // no AI creature on the object, none about the place
    bool behaviourGone; // no behaviour client left on the object
    bool inactive;
    bool backInPool;
    bool unregistered;    // its object slot no longer gives it
    int32_t spawnedLines; // the level script's "OnAISpawned" for a creature at the spawn place
    bool done;
};
TeardownRun g_run{};
tb::DebugSink g_previous = nullptr;

void Watch(const char* text) {
    if (!g_run.done && std::strstr(text, "Zez100_Uzazi: OnAISpawned") != nullptr &&
        std::strstr(text, "at (-16.0,") != nullptr)
        ++g_run.spawnedLines;
    if (g_previous != nullptr) g_previous(text);
}
goGameObject* g_object = nullptr;
uint64_t g_id = 0;

const goSpawnPool* Props(wadContext* level) {
    return level != nullptr ? goSpawnPool_FindByName("goProp", level) : nullptr;
}

int32_t FreeProps(wadContext* level) {
    const goSpawnPool* pool = Props(level);
    return pool != nullptr ? int32_t(pool->free) : -1;
}

bool InPool(const goGameObject* object, wadContext* level) {
    const goSpawnPool* pool = Props(level);
    if (pool == nullptr || pool->objects == nullptr) return false;
    for (const PooledListNode* n = PooledList::First(pool->objects); n != pool->objects; n = n->next)
        if (n->value == object) return true;
    return false;
}

void Push(wadContext* level) {
    g_run.freeBefore = FreeProps(level);
    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    record.levelContext = level;
    record.templateHash = StringHash64NoCase("CRT_Sentinel");
    record.transform[3][0] = kSpawnX;
    record.transform[3][2] = kSpawnZ;
    g_run.pushed = AsyncSpawn_Push(record);
    if (!g_run.pushed) g_run.done = true;
}

void DestroyWhenBuilt(wadContext* level) {
    goAI* ai = apptest::SampleAIAt(kSpawnX, kSpawnZ);
    if (ai == nullptr) return;
    g_run.built = true;
    g_run.framesToBuild = int32_t(apptest::FramesOfTurn(kTurn));
    g_object = ai->creature->gameObject;
    g_id = GameObjectId_Of(g_object);
    if (goClient* client = g_object->FirstClient(kBhvrServerId))
        std::snprintf(g_run.machine, sizeof g_run.machine, "%s",
                      static_cast<bhvrClient*>(client)->GetMachineName());
    g_run.queuedHandler = g_object->eventCallback != nullptr;
    g_run.freeWhileOut = FreeProps(level);
    LuaCallbackDescriptor hook{};
    hook.Set({LuaCallbackTarget::kLevel, uint64_t(uint32_t(level->wadId))}, "OnTeardownDeath");
    (void)AIDeathCallbacks_Add(g_id, hook);
    g_run.callbackHeld = AIDeathCallbacks_CountFor(g_id) == 1;
    Go_DestroySpawned(g_object);
}

void CheckTheEnd(wadContext* level) {
    g_run.callbackGone = AIDeathCallbacks_CountFor(g_id) == 0;
    g_run.aiGone =
        goGameObject_GetAIController(g_object) == nullptr && apptest::SampleAIAt(kSpawnX, kSpawnZ) == nullptr;
    g_run.behaviourGone = g_object->FirstClient(kBhvrServerId) == nullptr;
    g_run.inactive = !g_object->IsActive();
    g_run.backInPool = InPool(g_object, level);
    g_run.freeAfter = FreeProps(level);
    const GameObjectIdParts id = GameObjectId_Unpack(g_id);
    g_run.unregistered = GameObjectPool_Lookup(id.poolId, id.slot, id.spawnArray) != g_object;
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    if (!g_run.pushed) {
        Push(level);
        return;
    }
    if (!g_run.built) {
        // Built and spawned: the initial move has run by the frame the level script heard it.
        if (g_run.spawnedLines > 0 || apptest::FramesOfTurn(kTurn) >= kFramesAllowed / 2)
            DestroyWhenBuilt(level);
        return;
    }
    CheckTheEnd(level);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "spawned teardown", kTurn,
     [] {
         g_run = TeardownRun{};
         g_object = nullptr;
         g_id = 0;
         g_previous = tb::SetDebugSink(&Watch);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) {
         tb::SetDebugSink(g_previous);
         record.Put("spawned teardown.run", g_run);
     }});

TEST(SpawnedTeardownBoot, AQueuedCreatureThatGoesEndsItsMachineAndItsPropIsBackInThePool) {
    WYRM_SAMPLE_RUN(record, "level");
    const TeardownRun run = record.Get<TeardownRun>("spawned teardown.run");
    ASSERT_TRUE(run.pushed) << "the spawn ring took the record";
    ASSERT_TRUE(run.built) << "the fiber built the creature within " << kFramesAllowed << " frames";
    EXPECT_STREQ(run.machine, "Enemy1");
    EXPECT_EQ(run.spawnedLines, 1) << "its initial move ran the spawn once, heard by the level script";
    EXPECT_TRUE(run.queuedHandler) << "the spawn's own handler on the object";
    EXPECT_EQ(run.freeWhileOut, run.freeBefore - 1) << "the prop came out of its pool";
    ASSERT_TRUE(run.callbackHeld);
    EXPECT_TRUE(run.callbackGone) << "its death-hook entry goes with it";
    EXPECT_TRUE(run.aiGone) << "its machine took the AI and its creature";
    EXPECT_TRUE(run.behaviourGone);
    EXPECT_TRUE(run.inactive);
    EXPECT_TRUE(run.backInPool);
    EXPECT_EQ(run.freeAfter, run.freeBefore);
    EXPECT_TRUE(run.unregistered) << "its object slot is free";
}

} // namespace
} // namespace spawned_teardown_boot
