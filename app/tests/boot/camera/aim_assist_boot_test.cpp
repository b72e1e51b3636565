// A script's aim assist in the running sample (the shared run "level"): the level script hangs a
// dynamic camera target on the shrine with "AddAimAssist" and a table of its own; the target
// comes from the pool made with the permanent package, hangs under the shrine and joins the
// camera's live targets with the table's weight, its point on the shrine and its on-screen
// interest rising. "RemoveAimAssist" then gives it back: the pool is full again and neither the
// live targets nor a state hold it any more.
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/camera_live.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_target.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace aim_assist_boot {
namespace {

constexpr int kTurn = 116;
constexpr uint32_t kFramesOfTheTurn = 90;
constexpr uint32_t kFramesLive = 20; // frames the target stays hung before it is removed
constexpr float kScriptWeight = 0.75f;

struct AimAssistRun {
    bool done;
    bool poolMade;
    int32_t freeBefore;
    bool added;
    bool returnedTarget; // the call's result is the target
    int32_t inUseAfterAdd;
    bool hungOnShrine;
    float dataWeight;        // the target's record after the add
    uint32_t framesLive;     // frames the camera's live targets held it
    float liveBaseWeight;    // its weight there
    float onScreenWeightMax; // its on-screen interest while the overview sees the shrine
    float worstPointError;   // its point against the shrine's world position
    bool removed;
    int32_t inUseAfterRemove;
    int32_t freeAfterRemove;
    bool targetOffAfterRemove;
    bool liveAfterRemove; // still among the live targets the frame after
    bool heldAfterRemove; // a state's entry still names it the frame after
    char error[160];
};
AimAssistRun g_run{};
uint32_t g_frames = 0;
camera::Target* g_target = nullptr;
uint32_t g_removedAt = 0;

int32_t FreeTargets() {
    const svrClientParm* templ = camera::DynamicTargetTemplate();
    wadContext* found = nullptr;
    const goSpawnPool* pool =
        templ != nullptr ? goSpawnPool_Find(WadStream_PermContext(), templ, &found) : nullptr;
    return pool != nullptr ? int32_t(pool->free) : -1;
}

// The dynamic target hung on the object, among the live ones.
camera::Target* DynamicTargetOn(goGameObject* object) {
    struct Search {
        goGameObject* on;
        camera::Target* found;
    } search{object, nullptr};
    camera::ForEachActiveTarget(
        [](camera::Target* target, void* arg) {
            auto* s = static_cast<Search*>(arg);
            const goGameObject* holder = target->owner;
            if (holder != nullptr && camera::IsDynamicTarget(holder) &&
                (holder->owner == s->on || holder->transform.node.parent == s->on))
                s->found = target;
        },
        &search);
    return search.found;
}

bool HeldByAState(const camera::Target* target) {
    const camera::Blender* blender = camera::Blender_Get();
    for (camera::State* s = blender != nullptr ? blender->FirstState() : nullptr; s != nullptr;
         s = blender->NextState(s))
        for (const camera::TargetEntry* e = s->Targets.First; e != nullptr; e = e->Next)
            if (e->Target == target) return true;
    return false;
}

bool RunWithShrine(const char* chunk, int results, const std::function<void(lua_State*)>& read) {
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    LuaLevelClient* level = apptest::SampleLevelClient();
    if (shrine == nullptr || level == nullptr || level->state == nullptr) {
        std::snprintf(g_run.error, sizeof g_run.error, "no shrine or level script");
        return false;
    }
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        std::snprintf(g_run.error, sizeof g_run.error, "%s", lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    const bool called = apptest::CallSampleLevelTop(
        level, top, results,
        [shrine](lua_State* state) {
            LuaPushGameObjectHandle(state, shrine);
            return 1;
        },
        read, &error);
    if (!called) std::snprintf(g_run.error, sizeof g_run.error, "%s", error.c_str());
    return called;
}

void Add() {
    g_run.poolMade = camera::DynamicTargetTemplate() != nullptr;
    g_run.freeBefore = FreeTargets();
    char chunk[160];
    std::snprintf(chunk, sizeof chunk,
                  "local shrine = ... return shrine:AddAimAssist{BaseWeight = %.2f} ~= nil",
                  double(kScriptWeight));
    g_run.added =
        RunWithShrine(chunk, 1, [](lua_State* L) { g_run.returnedTarget = lua_toboolean(L, -1) != 0; });
    g_run.inUseAfterAdd = camera::DynamicTargetsInUse();
}

// Its activation may wait for the frame's requests: found once it is live.
void FindTarget() {
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_target = DynamicTargetOn(shrine);
    if (g_target == nullptr) return;
    g_run.hungOnShrine = g_target->owner->transform.node.parent == shrine;
    g_run.dataWeight = g_target->data != nullptr ? g_target->data->BaseWeight : -1.0f;
}

void Remove() {
    g_run.removed = RunWithShrine("local shrine = ... shrine:RemoveAimAssist{}", 0, nullptr);
    g_run.inUseAfterRemove = camera::DynamicTargetsInUse();
    g_run.freeAfterRemove = FreeTargets();
    g_run.targetOffAfterRemove = g_target->State == camera::Target::kOff;
    g_removedAt = g_frames;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    ++g_frames;
    if (g_frames == 1) {
        Add();
        if (!g_run.added) g_run.done = true;
        return;
    }
    if (g_target == nullptr) {
        FindTarget();
        if (g_target == nullptr) {
            g_run.done = g_frames > kFramesLive;
            return;
        }
    }
    if (g_removedAt != 0) {
        g_run.liveAfterRemove = apptest::IsLiveTarget(g_target);
        g_run.heldAfterRemove = HeldByAState(g_target);
        g_run.done = true;
        return;
    }
    if (apptest::IsLiveTarget(g_target)) {
        ++g_run.framesLive;
        g_run.liveBaseWeight = g_target->BaseWeight;
        g_run.onScreenWeightMax = std::max(g_run.onScreenWeightMax, g_target->OnScreenWeight);
        Mat44 world;
        apptest::SampleLevelObject("GO_Shrine")->transform.GetWorldMatrix(&world);
        const Vec4 d = Vec4_Sub(g_target->Position, world.r[3]);
        const float error = std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) +
                                      Vec4_GetZ(d) * Vec4_GetZ(d));
        g_run.worstPointError = std::max(g_run.worstPointError, error);
    }
    if (g_frames > kFramesLive) Remove();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "aim assist", kTurn,
     [] {
         g_run = AimAssistRun{};
         g_frames = 0;
         g_target = nullptr;
         g_removedAt = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("aim assist.run", g_run); }});

TEST(AimAssistBoot, AScriptsAimAssistOnTheShrineIsALiveTargetWithItsWeightAndThenGivenBack) {
    WYRM_SAMPLE_RUN(record, "level");
    const AimAssistRun run = record.Get<AimAssistRun>("aim assist.run");
    ASSERT_TRUE(run.poolMade) << "no dynamic target pool in the running game";
    EXPECT_EQ(run.freeBefore, camera::kDynamicTargetCount);
    ASSERT_TRUE(run.added) << run.error;
    EXPECT_TRUE(run.returnedTarget) << "AddAimAssist answers the target";
    EXPECT_EQ(run.inUseAfterAdd, 1);
    EXPECT_TRUE(run.hungOnShrine);
    EXPECT_FLOAT_EQ(run.dataWeight, kScriptWeight);
    ASSERT_GT(run.framesLive, 0u) << "the camera's live targets never held it";
    EXPECT_FLOAT_EQ(run.liveBaseWeight, kScriptWeight);
    EXPECT_GT(run.onScreenWeightMax, 0.0f) << "the overview sees the shrine: its interest rises";
    EXPECT_LT(run.worstPointError, 1e-3f) << "no offset: its point is the shrine's root";
    ASSERT_TRUE(run.removed) << run.error;
    EXPECT_EQ(run.inUseAfterRemove, 0);
    EXPECT_EQ(run.freeAfterRemove, camera::kDynamicTargetCount);
    EXPECT_TRUE(run.targetOffAfterRemove);
    EXPECT_FALSE(run.liveAfterRemove) << "off and back in the pool, it leaves the live targets";
    EXPECT_FALSE(run.heldAfterRemove) << "a state still names the target after its removal";
    EXPECT_TRUE(run.done);
}

} // namespace
} // namespace aim_assist_boot
