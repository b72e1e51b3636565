// A script walks a creature (the shared run "level", app/tests/sample_run.h): a goSoldier made
// from the level's "CRT_Prop" record on a pooled "goProp" stands on "GO_PhysFloor" beside
// "GO_PhysBox2", and a chunk run in the level script's state gives it a forced path of one point
// through the Lua creature API ("SetForcedPath" with a "NavPath", at 1 m/s). The request lands on
// its locomotion controller when the call's queue scope ends; the frame's motion solve walks it
// there and it stops within its stop distance, the script reading its locomotion on the way. The
// script then clears the path, sets and reads a speed cap below the creature's own maximum (the
// soldier's script slot) and walks it back on a faster path: the cap holds its measured speed. The
// cap is cleared and the object goes back deactivated.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace locomotion_lua_boot {
namespace {

constexpr int kTurn = 131;
constexpr int kFramesWatched = 360; // each leg
constexpr int kFramesStill = 10;    // stopped this long after moving: arrived
constexpr float kPathSpeed = 1.0f;  // at 1 m/s the 180°/s turn closes on the point
// The second leg: the path asks for more than the script's cap, which is below the creature's own
// maximum, so only the cap holds the walk down.
constexpr float kScriptCap = 0.6f;
constexpr float kCappedPathSpeed = 2.0f;
constexpr float kCapMargin = 0.05f;

struct LuaWalkRun {
    bool done;
    bool built;
    bool activated;
    bool controller;
    bool given; // the chunk ran without an error
    char error[160];
    int pointsAfterCall; // the controller's forced path once the scope ended
    float speedAfterCall;
    float peakSpeed;
    bool infoRead; // GetLocomotionInfo through the script while it walked
    bool infoPathing;
    float infoTargetSpeed;
    int framesMoved;
    float goalX, goalZ, endX, endZ;
    float endSpeed;
    int endState;
    float capRead;     // GetMaxSpeedOverride after the call
    float capSlot;     // the soldier's script slot
    float capAfterEnd; // the slot once the script cleared its cap
    bool cleared;      // ClearForcedPath through the script emptied the path
    float startX, startZ;
    bool backGiven;      // the capped leg's path through the script
    float ownMaxSpeed;   // the creature's motion maximum
    float cappedPeak;    // the motion's horizontal speed on the capped leg
    float cappedCurrent; // the controller's peak current speed there
    int cappedFramesMoved;
    float backEndX, backEndZ;
    int backEndState;
};
LuaWalkRun g_run{};
apptest::PropSoldier g_body;
int g_frames = 0;
int g_still = 0;
int g_leg = 0;             // 0 the first walk, 1 the capped walk back
bool g_registered = false; // the free pooled prop took an id for the script's box
Vec4 g_last = Vec4_Zero();

// The first error is the one kept.
void Note(const std::string& error) {
    if (g_run.error[0] != '\0') return;
    std::snprintf(g_run.error, sizeof g_run.error, "%s", error.c_str());
}

// Runs a chunk with the walker's box as its first argument.
bool RunWithWalker(const char* chunk, int results, const std::function<void(lua_State*)>& read,
                   const float* numbers, int count) {
    LuaLevelClient* level = apptest::SampleLevelClient();
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) {
        Note("no level script");
        return false;
    }
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        Note(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?");
        lua_settop(L, top);
        return false;
    }
    std::string error;
    const bool ran = apptest::CallSampleLevelTop(
        level, top, results,
        [&](lua_State* S) {
            LuaPushCreature(S, g_body.soldier);
            for (int i = 0; i < count; ++i) lua_pushnumber(S, numbers[i]);
            return 1 + count;
        },
        read, &error);
    if (!ran) Note(error);
    return ran;
}

void Finish() {
    if (g_body.soldier != nullptr && ms::LocomotionController::Find(g_body.soldier) != nullptr) {
        if (RunWithWalker("local walker = ... walker:ClearMaxSpeedOverride()", 0, nullptr, nullptr, 0))
            g_run.capAfterEnd = g_body.soldier->maxSpeedOverrides[ms::kSpeedLimitScript];
    }
    if (g_registered) GameObjectPool_Unregister(g_body.prop);
    g_registered = false;
    g_body.Destroy();
    g_run.done = true;
}

// The first walk has ended: clear its path, cap the speed and walk back at a faster path speed.
bool StartCappedLeg() {
    ms::LocomotionController* c =
        g_body.soldier != nullptr ? ms::LocomotionController::Find(g_body.soldier) : nullptr;
    if (c == nullptr) return false;
    g_run.endSpeed = c->currentSpeed;
    g_run.endState = c->state;
    if (RunWithWalker("local walker = ... walker:ClearForcedPath()", 0, nullptr, nullptr, 0))
        g_run.cleared = c->forcedPathCount == 0;
    const float cap = kScriptCap;
    if (RunWithWalker("local walker, cap = ... walker:SetMaxSpeedOverride(cap)", 0, nullptr, &cap, 1))
        g_run.capSlot = g_body.soldier->maxSpeedOverrides[ms::kSpeedLimitScript];
    (void)RunWithWalker(
        "local walker = ... return walker:GetMaxSpeedOverride()", 1,
        [](lua_State* L) { g_run.capRead = float(lua_tonumber(L, -1)); }, nullptr, 0);
    g_run.ownMaxSpeed = g_body.soldier->motionRecord->motion.params.maxSpeed;
    const float back[4] = {g_run.startX, 0.0f, g_run.startZ, kCappedPathSpeed};
    g_run.backGiven = RunWithWalker("local walker, x, y, z, speed = ... "
                                    "local NavPath, Vector = game.NavPath, engine.Vector "
                                    "walker:SetForcedPath(0, speed, NavPath.New({Vector.New(x, y, z)}))",
                                    0, nullptr, back, 4);
    return g_run.backGiven;
}

void End() {
    // Once the level has gone (the run ended first) its objects are not touched.
    if (apptest::SampleLevelObject("GO_PhysBox2") == nullptr) {
        g_run.done = true;
        return;
    }
    if (g_leg == 0 && StartCappedLeg()) {
        g_leg = 1;
        g_frames = 0;
        g_still = 0;
        return;
    }
    Finish();
}

void Start() {
    goGameObject* box = apptest::SampleLevelObject("GO_PhysBox2");
    g_run.built = box != nullptr && g_body.Build(true);
    if (!g_run.built || g_body.soldier->motionRecord == nullptr) {
        g_run.built = false;
        g_run.done = true;
        return;
    }
    Mat44 boxWorld;
    box->transform.GetWorldMatrix(&boxWorld);
    goSoldier* s = g_body.soldier;
    s->SetSpawnTransform(g_body.start, false);
    s->ResetToSpawn();
    g_run.activated = g_body.Activate();
    // A script names a creature by its object's id; a free pooled prop has none until spawned.
    if ((g_body.prop->state & kGoStateRegistered) == 0)
        g_registered = GameObjectPool_RegisterInPackagePool(g_body.prop, nullptr);
    ms::LocomotionController* c = ms::LocomotionController::Find(s);
    g_run.controller = c != nullptr;
    // 3 m beyond the box's face, facing −z, in line with the box's centre.
    const float x = Vec4_GetX(boxWorld.r[3]) + 3.0f, z = Vec4_GetZ(boxWorld.r[3]);
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
    CreatureMotionRecord& r = *s->motionRecord;
    r.owner = s;
    r.owned = 1;
    CreatureMotion_AttachRecord(&r, s);
    r.initialised = 1;
    s->Teleport(at, 0);
    dc::tMotionParams params;
    (void)apptest::LevelMotionParams(&params);
    // The pad drives translation and rotation.
    params.TranslationFromPad = 1.0f;
    params.TranslationFromPad_IsNull = 0;
    params.RotationFromPad = 1.0f;
    params.RotationFromPad_IsNull = 0;
    if (LuaAIServices_Get().setMotionOverrides != nullptr) LuaAIServices_Get().setMotionOverrides(s, params);
    g_run.startX = x;
    g_run.startZ = z;
    g_run.goalX = x + 2.5f;
    g_run.goalZ = z + 0.5f;
    const float goal[4] = {g_run.goalX, 0.0f, g_run.goalZ, kPathSpeed};
    g_run.given = RunWithWalker("local walker, x, y, z, speed = ... "
                                "local NavPath, Vector = game.NavPath, engine.Vector "
                                "walker:SetForcedPath(0, speed, NavPath.New({Vector.New(x, y, z)}))",
                                0, nullptr, goal, 4);
    if (c != nullptr) {
        g_run.pointsAfterCall = c->forcedPathCount;
        g_run.speedAfterCall = c->forcedPathSpeed;
    }
    g_last = r.motion.position;
}

void ReadInfo() {
    g_run.infoRead = RunWithWalker(
        "local walker = ... local info = walker:GetLocomotionInfo() "
        "return info.IsPathingEnabled, info.TargetSpeed",
        2,
        [](lua_State* L) {
            g_run.infoPathing = lua_toboolean(L, -2) != 0;
            g_run.infoTargetSpeed = float(lua_tonumber(L, -1));
        },
        nullptr, 0);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_body.soldier == nullptr) {
        Start();
        return;
    }
    goSoldier* s = g_body.soldier;
    const ms::LocomotionController* c = ms::LocomotionController::Find(s);
    if (c == nullptr) {
        End();
        return;
    }
    const Vec4 p = s->motionRecord->motion.position;
    const bool moved = Vec4_GetX(Vec4_Length3(Vec4_Sub(p, g_last))) > 1e-5f;
    g_last = p;
    int moving = 0;
    if (g_leg == 0) {
        g_run.peakSpeed = std::fmax(g_run.peakSpeed, c->currentSpeed);
        if (g_frames == 30) ReadInfo();
        if (moved) ++g_run.framesMoved;
        moving = g_run.framesMoved;
        g_run.endX = Vec4_GetX(p);
        g_run.endZ = Vec4_GetZ(p);
    } else {
        const Vec4 v = s->motionRecord->motion.velocity;
        g_run.cappedPeak = std::fmax(g_run.cappedPeak, std::hypot(Vec4_GetX(v), Vec4_GetZ(v)));
        g_run.cappedCurrent = std::fmax(g_run.cappedCurrent, c->currentSpeed);
        if (moved) ++g_run.cappedFramesMoved;
        moving = g_run.cappedFramesMoved;
        g_run.backEndX = Vec4_GetX(p);
        g_run.backEndZ = Vec4_GetZ(p);
        g_run.backEndState = c->state;
    }
    g_still = moving > 30 && c->state == 0 && c->currentSpeed == 0.0f ? g_still + 1 : 0;
    if (++g_frames >= kFramesWatched || g_still >= kFramesStill) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "locomotion-lua", kTurn,
     [] {
         g_run = LuaWalkRun{};
         g_frames = 0;
         g_still = 0;
         g_registered = false;
         g_leg = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= 2 * kFramesWatched + 100; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) Finish();
         record.Put("locomotion-lua.run", g_run);
     }});

TEST(LocomotionLuaBoot, AScriptsForcedPathWalksTheCreatureToItsPoint) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const LuaWalkRun run = record.Get<LuaWalkRun>("locomotion-lua.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" on a free pooled \"goProp\" with a motion record";
    ASSERT_TRUE(run.activated);
    ASSERT_TRUE(run.controller);
    ASSERT_TRUE(run.given) << run.error;
    EXPECT_EQ(run.pointsAfterCall, 1) << "the request ran as the call's scope ended";
    EXPECT_FLOAT_EQ(run.speedAfterCall, kPathSpeed);
    EXPECT_EQ(run.capSlot, kScriptCap) << "the script's slot of the soldier";
    EXPECT_EQ(run.capRead, kScriptCap);
    EXPECT_TRUE(run.infoRead) << run.error;
    EXPECT_TRUE(run.infoPathing);
    EXPECT_NEAR(run.infoTargetSpeed, kPathSpeed, 1e-3f) << "the path's speed replaces the tuning's";
    EXPECT_GT(run.peakSpeed, 0.9f * kPathSpeed);
    EXPECT_LE(run.peakSpeed, kPathSpeed + 1e-3f);
    EXPECT_GT(run.framesMoved, 30) << "the motion solve moved it";
    const float dx = run.endX - run.goalX, dz = run.endZ - run.goalZ;
    EXPECT_LE(std::sqrt(dx * dx + dz * dz), 0.5f + 0.1f) << "within its stop distance of the point";
    EXPECT_EQ(run.endState, 0) << "stopped";
    EXPECT_NEAR(run.endSpeed, 0.0f, 1e-3f);
    EXPECT_TRUE(run.cleared) << "ClearForcedPath through the script";
    EXPECT_EQ(run.capAfterEnd, -1.0f) << "ClearMaxSpeedOverride";
}

TEST(LocomotionLuaBoot, UnderAScriptsSpeedCapTheWalkBackStaysUnderTheCap) {
    WYRM_SAMPLE_RUN(record, "level");
    const LuaWalkRun run = record.Get<LuaWalkRun>("locomotion-lua.run");
    ASSERT_TRUE(run.backGiven) << run.error;
    ASSERT_GT(run.ownMaxSpeed, kScriptCap + 0.2f) << "the cap is below the creature's own maximum";
    EXPECT_GT(run.cappedFramesMoved, 30) << "the motion solve moved it";
    EXPECT_LE(run.cappedCurrent, kScriptCap + 1e-3f) << "the controller's speed under the cap";
    EXPECT_GT(run.cappedPeak, 0.9f * kScriptCap);
    EXPECT_LE(run.cappedPeak, kScriptCap + kCapMargin) << "the motion's speed, not the creature's maximum";
    const float dx = run.backEndX - run.startX, dz = run.backEndZ - run.startZ;
    EXPECT_LE(std::sqrt(dx * dx + dz * dz), 0.5f + 0.1f) << "back within its stop distance of the start";
    EXPECT_EQ(run.backEndState, 0) << "stopped";
}

} // namespace
} // namespace locomotion_lua_boot
