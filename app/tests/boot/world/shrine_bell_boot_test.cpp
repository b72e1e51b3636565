// The running sample (the shared run "pixels", app/tests/sample_run.h): "GO_ShrineBell" hangs under
// "GO_Shrine" (a plain object of the level's group whose record names the shrine's template as the
// one it hangs in, 1.5 above it). The shrine's script finds it by its plain name at its 90th update
// and unparents it, destroys it at its 120th, and gives the shrine the marker "ShrineMark" (again at
// its 121st, where it also asks "HasMarker"). Each frame the test
// reads the script's update count and the objects: the bell rides on the shrine (to (-4, 1.5, 21)
// once the shrine has stepped back) until the 90th update, is out of the shrine's child list after it
// with its world placement unchanged, and once the 120th has run its id resolves to nothing and its
// pool slot is empty; the shrine's package's entity context holds exactly one live marker element of
// the shrine with the id "ShrineMark", made with the script flags, and the script saw "HasMarker" true;
// it also saw the shrine's one sound emitter in "SoundEmitters" and found it by a pattern of its name.
// The shrine's script is held until the shrine script's turn (app/tests/boot/world/shrine_script_boot_test.cpp),
// so its updates count from there; this part takes the same turn.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace shrine_bell_boot {
namespace {
namespace shrine_bell {

constexpr int32_t kUnparentUpdate = 90;
constexpr int32_t kDestroyUpdate = 120;
constexpr int32_t kUpdatesWatched = 125;
constexpr int kTurn = 3;                   // the shrine script's: its hold ends then
constexpr uint32_t kFramesOfTheTurn = 240; // at most

struct BellRun {
    bool shrineFound, bellFound;
    bool bellWasChild; // in the shrine's child list before the 90th update
    float ridingAt[3]; // its world translation at the last frame before the 90th
    uint32_t framesBeforeUnparent, framesUnparented, framesDestroyed;
    uint32_t stillChild; // frames after the 90th with the bell in the shrine's child list
    uint32_t moved;      // frames after the 90th with another world placement than before it
    uint32_t resolvedAfterDestroy, slotHeldAfterDestroy;
    int32_t lastUpdates;
    // After the 121st update: the shrine's marker elements of the id, their flags, and the script's answer.
    uint32_t markerFrames;
    int32_t markerElements;
    uint32_t markerFlags;
    bool scriptHasMark;
    // The shrine's sound emitters as the script saw them: their count, whether the lookup by a
    // pattern of its name gave the first, and that one's name (the emitter of "SND_Shrine").
    int32_t scriptEmitters;
    bool scriptEmitterFound;
    char scriptEmitterName[64];
};
BellRun g_run{};
goGameObject* g_shrine = nullptr;
uint64_t g_bellId = 0;
Mat44 g_bellWorld{};

// A field of the shrine script's environment onto the stack top (nil when there is none); false
// without the script's state.
bool PushScriptField(goGameObject* shrine, const char* name) {
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return false;
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlightuserdata(L, sub);
    lua_rawget(L, -2);
    if (lua_istable(L, -1))
        lua_getfield(L, -1, name);
    else
        lua_pushnil(L);
    lua_replace(L, -3);
    lua_pop(L, 1);
    return true;
}
lua_State* ScriptState(goGameObject* shrine) {
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    return level != nullptr ? level->state : nullptr;
}
int32_t ScriptNumber(goGameObject* shrine, const char* name) {
    lua_State* L = ScriptState(shrine);
    if (L == nullptr || !PushScriptField(shrine, name)) return -1;
    const int32_t number = lua_isnumber(L, -1) ? static_cast<int32_t>(lua_tointeger(L, -1)) : -1;
    lua_pop(L, 1);
    return number;
}
void ScriptText(goGameObject* shrine, const char* name, char* out, size_t capacity) {
    out[0] = '\0';
    lua_State* L = ScriptState(shrine);
    if (L == nullptr || !PushScriptField(shrine, name)) return;
    if (lua_type(L, -1) == LUA_TSTRING) std::snprintf(out, capacity, "%s", lua_tostring(L, -1));
    lua_pop(L, 1);
}
bool ScriptFlag(goGameObject* shrine, const char* name) {
    lua_State* L = ScriptState(shrine);
    if (L == nullptr || !PushScriptField(shrine, name)) return false;
    const bool flag = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return flag;
}

bool IsChildOf(const goGameObject* parent, const goGameObject* object) {
    for (goClient* c = parent->clientLists[0]; c != nullptr; c = c->objectLink)
        if (c == object) return true;
    return false;
}

goGameObject* FindBell(goGameObject* shrine) {
    for (goClient* c = shrine->clientLists[0]; c != nullptr; c = c->objectLink)
        if (c->IsGameObject() && std::strcmp(static_cast<goGameObject*>(c)->GetName(), "GO_ShrineBell") == 0)
            return static_cast<goGameObject*>(c);
    return nullptr;
}

// The live marker elements of the object with the id in its package's entity context.
int32_t CountMarkers(const goGameObject* object, uint64_t id, uint32_t* flags) {
    struct Count {
        uint64_t id;
        int32_t count;
        uint32_t flags;
    } count{id, 0, 0};
    Marker_ForEachOfGameObject(
        object,
        [](UIMarkerElement* element, EntityContext*, void* user) {
            auto* c = static_cast<Count*>(user);
            if (element->markerId == c->id && (element->flags & (kMarker_Removed | kMarker_Dead)) == 0) {
                ++c->count;
                c->flags = element->flags;
            }
            return true;
        },
        &count);
    *flags = count.flags;
    return count.count;
}

bool SameWorld(const Mat44& a, const Mat44& b) {
    float x[4], y[4];
    for (int row = 0; row < 4; ++row) {
        Vec4_Store(a.r[row], x);
        Vec4_Store(b.r[row], y);
        for (int i = 0; i < 3; ++i)
            if (std::fabs(x[i] - y[i]) > 1e-4f) return false;
    }
    return true;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    if (g_shrine == nullptr) g_shrine = apptest::SampleLevelObject("GO_Shrine");
    if (g_shrine == nullptr) return;
    g_run.shrineFound = true;
    const int32_t updates = ScriptNumber(g_shrine, "shrineUpdates");
    if (updates < 0) return;
    g_run.lastUpdates = updates;
    if (g_bellId == 0 && updates < kUnparentUpdate) {
        goGameObject* bell = FindBell(g_shrine);
        if (bell == nullptr) return;
        g_run.bellFound = g_run.bellWasChild = true;
        g_bellId = GameObjectId_Of(bell);
    }
    if (g_bellId == 0) return;
    // The updates' requests run when the level's update ends: at the count of the update itself
    // the frame may be seen either way.
    goGameObject* bell = GameObjectId_Resolve(g_bellId);
    if (updates < kUnparentUpdate && bell != nullptr) {
        ++g_run.framesBeforeUnparent;
        bell->transform.GetWorldMatrix(&g_bellWorld);
        float t[4];
        Vec4_Store(g_bellWorld.r[3], t);
        std::memcpy(g_run.ridingAt, t, sizeof g_run.ridingAt);
    } else if (updates > kUnparentUpdate && updates < kDestroyUpdate && bell != nullptr) {
        ++g_run.framesUnparented;
        g_run.stillChild += IsChildOf(g_shrine, bell) || bell->Parent() == g_shrine ? 1 : 0;
        Mat44 world;
        bell->transform.GetWorldMatrix(&world);
        g_run.moved += SameWorld(world, g_bellWorld) ? 0 : 1;
    } else if (updates > kDestroyUpdate && g_run.framesDestroyed == 0) {
        // Read once: another object may take the slot later.
        ++g_run.framesDestroyed;
        g_run.resolvedAfterDestroy += bell != nullptr ? 1 : 0;
        const GameObjectIdParts parts = GameObjectId_Unpack(g_bellId);
        g_run.slotHeldAfterDestroy +=
            GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray) != nullptr;
    }
    if (updates > kDestroyUpdate + 1) {
        ++g_run.markerFrames;
        g_run.markerElements = CountMarkers(g_shrine, StringHash64NoCase("ShrineMark"), &g_run.markerFlags);
        g_run.scriptHasMark = ScriptFlag(g_shrine, "shrineHasMark");
        g_run.scriptEmitters = ScriptNumber(g_shrine, "shrineEmitters");
        g_run.scriptEmitterFound = ScriptFlag(g_shrine, "shrineEmitterFound");
        ScriptText(g_shrine, "shrineEmitterName", g_run.scriptEmitterName, sizeof g_run.scriptEmitterName);
    }
}

void Prepare() {
    g_run = BellRun{};
    g_shrine = nullptr;
    g_bellId = 0;
}

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "shrine bell", kTurn, &Prepare, &Observe,
     [] { return g_run.lastUpdates >= kUpdatesWatched || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("shrine bell.run", g_run); }});

TEST(ShrineBellBoot, TheShrinesScriptUnparentsItsBellKeepingItsPlaceThenDestroysItAndMarksTheShrine) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    g_run = record.Get<BellRun>("shrine bell.run");
    ASSERT_TRUE(g_run.shrineFound) << "GO_Shrine is one of the level's objects";
    ASSERT_TRUE(g_run.bellFound) << "GO_ShrineBell hangs in the shrine's child list";
    ASSERT_GE(g_run.lastUpdates, kUpdatesWatched) << "the shrine's script did not run long enough";
    ASSERT_GT(g_run.framesBeforeUnparent, 0u);
    EXPECT_NEAR(g_run.ridingAt[0], -4.0f, 1e-4f);
    EXPECT_NEAR(g_run.ridingAt[1], 1.5f, 1e-4f) << "1.5 above the shrine";
    EXPECT_NEAR(g_run.ridingAt[2], 21.0f, 1e-4f) << "the bell went with the shrine's step back";
    ASSERT_GT(g_run.framesUnparented, 0u) << "the bell went before the 90th update's request ran";
    EXPECT_EQ(g_run.stillChild, 0u) << "after the 90th update the bell is out of the shrine's child list";
    EXPECT_EQ(g_run.moved, 0u) << "unparented, the bell keeps its world placement";
    ASSERT_EQ(g_run.framesDestroyed, 1u);
    EXPECT_EQ(g_run.resolvedAfterDestroy, 0u) << "after the 120th update the bell's id names nothing";
    EXPECT_EQ(g_run.slotHeldAfterDestroy, 0u) << "its pool slot is empty";
    ASSERT_GT(g_run.markerFrames, 0u);
    EXPECT_EQ(g_run.markerElements, 1)
        << "one \"ShrineMark\" element of the shrine, though it was asked twice";
    EXPECT_EQ(g_run.markerFlags & 0x980u, 0x180u) << "a script's marker, shown, no point test";
    EXPECT_TRUE(g_run.scriptHasMark) << "\"HasMarker\" from the script";
    EXPECT_EQ(g_run.scriptEmitters, 1) << "\"SoundEmitters\": the shrine's one emitter, \"SND_Shrine\"";
    EXPECT_STREQ(g_run.scriptEmitterName, "Shrine");
    EXPECT_TRUE(g_run.scriptEmitterFound) << "FindSingleSoundEmitterByName(\"shr*\") gives that emitter";
}

} // namespace shrine_bell
} // namespace
} // namespace shrine_bell_boot
