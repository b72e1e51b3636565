// The frame's soldier pass in the running game (the shared run "level", app/tests/sample_run.h):
// a goSoldier made from the level's "CRT_Prop" record on one of its pooled "goProp" objects, reset
// to its spawn placement and its object activated (spawned) for the part, is updated once a frame
// on the live path by the frame itself: its motion history takes one sample a frame until it
// holds its 60, it keeps its last position, and it still stands where it was placed. Each update
// calls the prop's sub-object script "OnCreatureUpdate" ("level.prop"), which counts it and tells
// the level script, whose output counts them ("Zez100_Uzazi: OnCreatureUpdate N", one line per 60).
// Its camera-target masks name the camera module's clients of the object ("PropTop").
// The object goes back deactivated.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace soldier_update_boot {
namespace {

// After the meter part, which takes a pooled prop and gives it back.
constexpr int kTurn = 13;
constexpr int kFramesWatched = 75;

struct SoldierUpdateRun {
    bool done;
    bool built;
    int frames;
    int onePerFrame; // frames whose history head moved by exactly one
    int historyCount;
    bool liveEveryFrame;  // lastPosition followed the creature each frame
    bool atSpawn;         // the creature and its object at the spawn placement at the end
    bool activated;       // the object was activated for the part
    int scriptUpdates;    // the prop script's count of its hooks over the frames watched
    int levelUpdates;     // the level script's count over them (all props' scripts)
    int linesSeen;        // "OnCreatureUpdate" lines the level printed over them
    int lastLineCount;    // the count the last one gave
    int levelStart;       // the level's count before them
    uint32_t propTopMask; // the mask of its camera targets named "prop*"
    uint32_t noneMask;    // and of those named "none*"
};
SoldierUpdateRun g_run{};
apptest::PropSoldier g_body;
Mat44 g_start;
int32_t g_lastHead = -1;
int g_scriptStart = 0, g_levelStart = 0;
tb::DebugSink g_previous = nullptr;
bool g_watching = false;

constexpr char kLine[] = "Zez100_Uzazi: OnCreatureUpdate ";

void Watch(const char* text) {
    if (const char* at = std::strstr(text, kLine); at != nullptr && g_watching) {
        ++g_run.linesSeen;
        g_run.lastLineCount = std::atoi(at + sizeof kLine - 1);
    }
    if (g_previous != nullptr) g_previous(text);
}

// A number the level's VM holds: a global of the level script, or (with the prop) one of the
// prop's sub-object environment; -1 when there is none.
int ScriptCount(goGameObject* prop, const char* name) {
    LuaSubObjectClient* sub = prop != nullptr ? LuaSubObjectClientOf(prop) : nullptr;
    wadContext* package = apptest::SampleLevel();
    LuaLevelClient* level = sub != nullptr       ? sub->Level()
                            : package != nullptr ? LuaLevelClientOf(package)
                                                 : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr || (prop != nullptr && sub == nullptr)) return -1;
    const int top = lua_gettop(L);
    int count = -1;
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
    if (lua_isnumber(L, -1))
        count = static_cast<int>(lua_tointeger(L, -1));
    else if (lua_isnil(L, -1))
        count = 0;
    lua_settop(L, top);
    return count;
}

bool Near(const Mat44& a, const Mat44& b) {
    for (int row = 0; row < 4; ++row)
        if (Vec4_GetX(Vec4_Length3(Vec4_Sub(a.r[row], b.r[row]))) > 1e-4f) return false;
    return true;
}

void End() {
    g_watching = false;
    if (g_body.soldier != nullptr) {
        g_run.scriptUpdates = ScriptCount(g_body.prop, "propCreatureUpdates") - g_scriptStart;
        g_run.levelUpdates = ScriptCount(nullptr, "creatureUpdates") - g_levelStart;
        Mat44 creatureWorld, objectWorld;
        g_body.soldier->GetWorldMatrix(&creatureWorld);
        g_body.prop->transform.GetWorldMatrix(&objectWorld);
        g_run.atSpawn = Near(creatureWorld, g_start) && Near(objectWorld, g_start);
        g_run.historyCount = g_body.soldier->update.history.count;
    }
    g_body.Destroy();
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_body.soldier == nullptr) {
        g_run.built = g_body.Build(false, true);
        if (!g_run.built) {
            g_run.done = true;
            return;
        }
        g_start = g_body.start;
        g_body.soldier->SetSpawnTransform(g_start, false);
        g_body.soldier->ResetToSpawn();
        g_run.activated = g_body.Activate();
        g_run.liveEveryFrame = true;
        // Masks name the camera module's own clients: the template's "PropTop".
        g_run.propTopMask = g_body.soldier->FindCameraTargetByName("prop*");
        g_run.noneMask = g_body.soldier->FindCameraTargetByName("none*");
        g_lastHead = g_body.soldier->update.history.head;
        g_scriptStart = ScriptCount(g_body.prop, "propCreatureUpdates");
        g_levelStart = ScriptCount(nullptr, "creatureUpdates");
        g_run.levelStart = g_levelStart;
        g_watching = true;
        return;
    }
    goSoldier* s = g_body.soldier;
    const int32_t head = s->update.history.head;
    if (head == (g_lastHead + 1) % kCreatureMotionHistory) ++g_run.onePerFrame;
    g_lastHead = head;
    Vec4 at;
    s->GetWorldPosition(&at);
    if (Vec4_GetX(Vec4_Length3(Vec4_Sub(at, s->lastPosition))) > 1e-4f) g_run.liveEveryFrame = false;
    if (++g_run.frames >= kFramesWatched) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "soldier update", kTurn,
     [] {
         g_run = SoldierUpdateRun{};
         g_previous = tb::SetDebugSink(&Watch);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesWatched + 200; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) End();
         tb::SetDebugSink(g_previous);
         record.Put("soldierupdate.run", g_run);
     }});

TEST(SoldierUpdateBoot, TheFrameUpdatesTheSampleCreatureOnceAFrameWhereItStands) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const SoldierUpdateRun run = record.Get<SoldierUpdateRun>("soldierupdate.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a free pooled \"goProp\" object";
    ASSERT_TRUE(run.activated);
    EXPECT_EQ(run.frames, kFramesWatched);
    EXPECT_EQ(run.onePerFrame, kFramesWatched) << "one update a frame";
    EXPECT_EQ(run.historyCount, kCreatureMotionHistory) << "the motion history filled";
    EXPECT_TRUE(run.liveEveryFrame) << "the live path each frame";
    EXPECT_TRUE(run.atSpawn) << "it stands at its spawn placement";
    EXPECT_EQ(run.propTopMask, 1u) << "its one camera target, \"PropTop\", is bit 0";
    EXPECT_EQ(run.noneMask, 0u);
    EXPECT_EQ(run.scriptUpdates, kFramesWatched) << "\"OnCreatureUpdate\" of its script once a frame";
    EXPECT_GE(run.levelUpdates, kFramesWatched) << "the level script heard each";
    EXPECT_GE(run.linesSeen, 1) << "the level's output counts them";
    EXPECT_GT(run.lastLineCount, run.levelStart) << "a line of the part's frames";
}

} // namespace
} // namespace soldier_update_boot
