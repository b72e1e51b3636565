// The shrine's walk from its script in the running sample (the shared run "level",
// app/tests/sample_run.h): once the part hands the scripts `shrineWalkCheck`, the shrine's script
// reads "Bells" from its Lua table and prints it, registers the level's "OnShrineWalkDone" for the
// end of its current animation and plays it once to its end; the level's hook runs through the
// animation callback queue in the frame after the clip ends, once. The shrine then walks on and
// pauses ten updates later: its left foot moves while it walks and stays put while it is paused.
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_node.h"
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"

#include <gtest/gtest.h>

#include <cmath>
#include <lua.hpp>

namespace shrine_walk_boot {
namespace {

constexpr int kTurn = 32;
constexpr uint32_t kFramesOfTheTurn = 240;
constexpr uint32_t kPausedFrames = 8;

struct ShrineWalkRun {
    bool stateFound;
    bool started;
    bool done;
    int bells;
    uint32_t endFrame;   // the first frame whose observation finds the clip at its end
    uint32_t heardFrame; // the first frame whose observation finds the level's hook run
    int heardCount;
    float walkMoved;   // the left foot's farthest step from where the walk on began
    float pausedDrift; // its farthest step from where the pause left it
    int pausedSamples;
};
ShrineWalkRun g_run{};
bool g_asked = false;
bool g_walkSeen = false;
float g_walkFrom[3] = {};
float g_pausedAt[3] = {};
uint32_t g_pauseSeenFrame = 0;

bool LeftFoot(goGameObject* shrine, float out[3]) {
    anmClient* client = anmClient_OfObject(shrine);
    anmSkeleton* skeleton = client != nullptr ? client->Skeleton() : nullptr;
    const int32_t joint = skeleton != nullptr ? anmSkeleton_FindJoint(skeleton, "LeftFoot") : -1;
    if (joint < 0) return false;
    Mat44 world;
    skeleton->GetJointWorldMatrix(&world, joint);
    out[0] = Vec4_GetX(world.r[3]);
    out[1] = Vec4_GetY(world.r[3]);
    out[2] = Vec4_GetZ(world.r[3]);
    return true;
}

float Distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A field of the check's table: a number, or -1 when it is not one.
double Field(lua_State* L, const char* name) {
    lua_getfield(L, -1, name);
    const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
    lua_pop(L, 1);
    return value;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    lua_State* L = apptest::SampleLevelLuaState();
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    if (L == nullptr || shrine == nullptr) return;
    g_run.stateFound = true;
    if (!g_asked) {
        g_asked = true;
        lua_newtable(L);
        lua_setglobal(L, "shrineWalkCheck");
        return;
    }
    const uint32_t frame = Frame_Number();
    lua_getglobal(L, "shrineWalkCheck");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    g_run.started = Field(L, "started") >= 0;
    g_run.bells = static_cast<int>(Field(L, "bells"));
    g_run.heardCount = static_cast<int>(Field(L, "heard"));
    const bool walking = Field(L, "walking") >= 0;
    const bool paused = Field(L, "pausedAt") >= 0;
    lua_getfield(L, -1, "done");
    const bool released = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    anmClient* client = anmClient_OfObject(shrine);
    if (g_run.started && g_run.endFrame == 0 && client != nullptr) {
        const float length = anmNode_MaxPlayerClipLength(&client->root);
        if (length > 0.0f && anmNode_MaxPlayerTime(&client->root) >= length - 1e-4f) g_run.endFrame = frame;
    }
    if (g_run.heardCount > 0 && g_run.heardFrame == 0) g_run.heardFrame = frame;
    float foot[3];
    const bool footed = LeftFoot(shrine, foot);
    if (walking && !paused && footed) {
        if (!g_walkSeen) {
            g_walkSeen = true;
            for (int i = 0; i < 3; ++i) g_walkFrom[i] = foot[i];
        }
        g_run.walkMoved = std::fmax(g_run.walkMoved, Distance(foot, g_walkFrom));
    }
    // The pause is a request of the shrine's update: the players hold from the next frame on.
    if (paused && footed && !released) {
        if (g_pauseSeenFrame == 0) {
            g_pauseSeenFrame = frame;
        } else if (frame == g_pauseSeenFrame + 1) {
            for (int i = 0; i < 3; ++i) g_pausedAt[i] = foot[i];
        } else {
            g_run.pausedDrift = std::fmax(g_run.pausedDrift, Distance(foot, g_pausedAt));
            if (++g_run.pausedSamples >= int(kPausedFrames)) {
                lua_pushboolean(L, 1);
                lua_setfield(L, -2, "release");
            }
        }
    }
    lua_pop(L, 1);
    if (released) {
        lua_pushnil(L);
        lua_setglobal(L, "shrineWalkCheck");
        g_run.done = true;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "shrine walk", kTurn,
     [] {
         g_run = ShrineWalkRun{};
         g_asked = false;
         g_walkSeen = false;
         g_pauseSeenFrame = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("shrine walk.run", g_run); }});

TEST(ShrineWalkBoot, TheShrinesScriptPlaysItsWalkToTheEndHearsItsEndAndPausesIt) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ShrineWalkRun run = record.Get<ShrineWalkRun>("shrine walk.run");
    ASSERT_TRUE(run.stateFound) << "no level Lua state or no shrine";
    ASSERT_TRUE(run.started) << "the shrine's script never took the check";
    EXPECT_EQ(run.bells, 3) << "\"Bells\" of LUA_ShrineTable";
    ASSERT_NE(run.endFrame, 0u) << "the clip never reached its end";
    ASSERT_NE(run.heardFrame, 0u) << "the level's OnShrineWalkDone never ran";
    EXPECT_EQ(run.heardFrame, run.endFrame + 1) << "the hook runs from the next frame's animation queue";
    EXPECT_EQ(run.heardCount, 1) << "a callback without repeat runs once";
    EXPECT_GT(run.walkMoved, 0.01f) << "the left foot moves while the shrine walks";
    EXPECT_EQ(run.pausedSamples, int(kPausedFrames));
    EXPECT_LT(run.pausedDrift, 1e-5f) << "the paused walk holds the left foot in place";
    EXPECT_TRUE(run.done) << "the shrine walked on once released";
}

} // namespace
} // namespace shrine_walk_boot
