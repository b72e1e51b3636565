// The spawn queue in the running sample (the shared run "level", app/tests/sample_run.h): once the
// creature parts have given the pooled props back, the level script is asked (through its
// "spawnPropAt" global, read at its next update) for a prop 30 m from the game camera; it has the
// shrine spawn one from the "goProp" template through the queue with a recycle distance of 20, and
// on the queue's next update the prop is recycled: the prop's script and the shrine's both hear
// "OnSpawnedObjectDestroyed" and tell the level, and the object is back in its pool.
#include "app/services/presentation/camera_services.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace spawn_queue_boot {
namespace {

// After the saved-state part, the last to take a pooled prop.
constexpr int kTurn = 15;
constexpr uint32_t kFramesAllowed = 200;

struct SpawnQueueRun {
    bool asked;          // the point was handed to the level script
    bool spawned;        // it printed "SpawnQueuedProp true"
    bool propHeard;      // the prop's script heard the hook
    bool spawnerHeard;   // and the shrine's
    uint32_t spawnFrame; // the frame of the spawn call
    uint32_t propFrame;  // and of each hook
    uint32_t spawnerFrame;
    int32_t freeBefore; // the pool's free objects before the ask
    int32_t freeAfter;  // and once both hooks ran
    float camera[3];
};
SpawnQueueRun g_run{};
tb::DebugSink g_previous = nullptr;

int32_t FreeProps() {
    wadContext* level = apptest::SampleLevel();
    const goSpawnPool* pool = level != nullptr ? goSpawnPool_FindByName("goProp", level) : nullptr;
    if (pool == nullptr || pool->objects == nullptr) return -1;
    int32_t count = 0;
    for (const PooledListNode* node = PooledList::First(pool->objects); node != pool->objects;
         node = node->next)
        ++count;
    return count;
}

void Watch(const char* text) {
    if (g_run.asked) {
        if (std::strstr(text, "Zez100_Uzazi: SpawnQueuedProp true") != nullptr) {
            g_run.spawned = true;
            g_run.spawnFrame = Frame_Number();
        }
        if (std::strstr(text, "Zez100_Uzazi: OnSpawnedObjectDestroyed prop") != nullptr && !g_run.propHeard) {
            g_run.propHeard = true;
            g_run.propFrame = Frame_Number();
        }
        if (std::strstr(text, "Zez100_Uzazi: OnSpawnedObjectDestroyed spawner") != nullptr &&
            !g_run.spawnerHeard) {
            g_run.spawnerHeard = true;
            g_run.spawnerFrame = Frame_Number();
        }
    }
    if (g_previous != nullptr) g_previous(text);
}

// Sets the level script's global `spawnPropAt` to {x, y, z}.
bool Ask(const float at[3]) {
    wadContext* package = apptest::SampleLevel();
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return false;
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(L, at[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "spawnPropAt");
    return true;
}

void Observe(const char* list, const char* step) {
    if (g_run.asked || !apptest::AtTheLevelsFrame(list, step)) return;
    float camera[4];
    if (!CameraServices_CameraPosition(camera)) return;
    std::memcpy(g_run.camera, camera, sizeof g_run.camera);
    g_run.freeBefore = FreeProps();
    const float at[3] = {camera[0] + 30.0f, camera[1], camera[2]};
    g_run.asked = Ask(at);
}

bool Done() {
    if (g_run.propHeard && g_run.spawnerHeard && g_run.freeAfter == 0) g_run.freeAfter = FreeProps();
    return (g_run.propHeard && g_run.spawnerHeard) || apptest::FramesOfTurn(kTurn) >= kFramesAllowed;
}

const bool kJoined = apptest::JoinSampleRun({"level", "spawn queue", kTurn,
                                             [] {
                                                 g_run = SpawnQueueRun{};
                                                 g_previous = tb::SetDebugSink(&Watch);
                                             },
                                             &Observe, &Done,
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(g_previous);
                                                 if (g_run.freeAfter == 0) g_run.freeAfter = FreeProps();
                                                 record.Put("spawnqueue.run", g_run);
                                             }});

TEST(SpawnQueueBoot, TheLevelScriptsQueuedPropIsRecycledOnTheNextUpdateAndBothScriptsHearIt) {
    WYRM_SAMPLE_RUN(record, "level");
    const SpawnQueueRun run = record.Get<SpawnQueueRun>("spawnqueue.run");
    ASSERT_TRUE(run.asked) << "the level's VM and the game camera";
    EXPECT_EQ(run.freeBefore, 7)
        << "the seven pooled props the level's other parts leave free at the part's turn";
    ASSERT_TRUE(run.spawned) << "the level script found the shrine and asked for the spawn";
    ASSERT_TRUE(run.propHeard) << "\"OnSpawnedObjectDestroyed\" on the prop's script";
    ASSERT_TRUE(run.spawnerHeard) << "and on the shrine's";
    EXPECT_EQ(run.propFrame, run.spawnerFrame) << "in one recycle";
    EXPECT_GE(run.propFrame, run.spawnFrame + 1) << "spawned first, then recycled";
    EXPECT_LE(run.propFrame, run.spawnFrame + 2) << "on the queue's next update";
    EXPECT_EQ(run.freeAfter, 7) << "the prop back in its pool";
}

} // namespace
} // namespace spawn_queue_boot
